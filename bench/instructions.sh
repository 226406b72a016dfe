#!/usr/bin/env bash
# Deterministic counts on the fake JVM of tests/crosscheck (no JIT, no
# collector), beside the timings of scripts/bench.sh:
#
# - the rotation (bench/native/rotation.cpp): instructions, first-level
#   instruction-cache misses and mispredicted indirect branches of one call
#   through the library, the compact binding and the empty natives, at each
#   width, counted by callgrind with a fixed cache (32 KiB, 8-way first
#   level; 8 MiB last level) and its branch predictor model, and the JNI
#   calls of one call; for the typical call, the instructions of each
#   function of the binding;
# - nppiAdd_8u_C1RSfs's wrapper and the floor of each of its paths
#   (bench/native/instructions.cpp): instructions of one call by callgrind.
#
# Each figure is the difference of two runs of different lengths, divided
# by the difference of their calls, so that what a run does once (loading,
# the fixtures) falls out. Installs valgrind when it is missing.
#
#   bash bench/instructions.sh [BUILD]     BUILD as built by scripts/build.sh
#                                          and bench/build.sh
# Prints Markdown tables.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/jobs.sh"
build=$(cd "${1:-$top/build}" && pwd)
command -v valgrind >/dev/null || bash "$top/scripts/install.sh" valgrind
[ -x "$build/bench/rararu_rotation" ] || bash "$top/bench/build.sh" "$build"
# jni.h of the JDK the tree was built with, as the test library's
javac_path=$(sed -n 's/^RARARU_JAVAC:FILEPATH=//p' "$build/CMakeCache.txt" 2>/dev/null)
javac_path=$(readlink -f "${javac_path:-$(command -v javac)}")
jdk=$(dirname "$(dirname "$javac_path")")
tool=$build/bench/rararu_instructions
# the fake JVM from the tree's test library, the export's name from the catalog
g++ -std=c++17 -O2 -I"$jdk/include" -I"$jdk/include/linux" -I"$top/tests/crosscheck" -I"$top/tests/harness" \
  -I"$build/bench/gen" -o "$tool" "$top/bench/native/instructions.cpp" "$build/librararu_testjni.a" -ldl
rotation=$build/bench/rararu_rotation
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# --- the rotation ---------------------------------------------------------------------------
count=$(grep -c . "$build/bench/gen/rotation.txt")
widths="1 16 256 $count"
sides="library compact bare"
# Two lengths per width: two and six passes of the widest rotation.
short=$((2 * count))
long=$((6 * count))
cache="--I1=32768,8,64 --D1=32768,8,64 --LL=8388608,16,64"
# One run: SIDE WIDTH CALLS; its instructions, I1 misses and mispredicted
# indirect branches by function (and object) into the work folder.
cat >"$work/one.sh" <<EOF
valgrind --tool=callgrind --cache-sim=yes --branch-sim=yes $cache --callgrind-out-file="$work/\$1-\$2-\$3.cg" \\
  "$rotation" "$build" "\$1" "\$2" "\$3" >"$work/\$1-\$2-\$3.log" 2>&1 \\
  || { echo "the rotation failed: \$*" >&2; cat "$work/\$1-\$2-\$3.log" >&2; exit 255; }
callgrind_annotate --inclusive=no --threshold=100 --show=Ir,I1mr,Bim "$work/\$1-\$2-\$3.cg" >"$work/\$1-\$2-\$3.out"
EOF
for side in $sides; do
  for w in $widths; do
    echo "$side $w $short"
    echo "$side $w $long"
  done
done | xargs -P "$jobs" -n 3 bash "$work/one.sh"
# A run's figures: Ir, I1 misses and mispredicted indirect branches of the
# whole program and of one object.
sums() {  # FILE OBJECT -> "Ir I1mr Bim ownIr ownI1mr ownBim"
  python3 - "$1" "$2" <<'EOF'
import re, sys
total = own = None
t = [0, 0, 0]
o = [0, 0, 0]
for line in open(sys.argv[1]):
    tokens = re.sub(r"\([^)]*\)", " ", line).split()
    if len(tokens) < 4 or not all(re.fullmatch(r"[0-9,.]+", x) for x in tokens[:3]):
        continue
    v = [0 if x == "." else int(x.replace(",", "")) for x in tokens[:3]]
    if "PROGRAM TOTALS" in line:
        t = v
    elif line.rstrip().endswith("/" + sys.argv[2] + "]"):
        o = [a + b for a, b in zip(o, v)]
print(*t, *o)
EOF
}
object() {  # SIDE: the object of its code
  [ "$1" = library ] && echo libRararu-linux-x86_64.so || echo libRararuBenchCompact.so
}
per_call() {  # SIDE WIDTH: "instructions own-instructions I1 own-I1 own-Bim" per call
  local a b
  a=$(sums "$work/$1-$2-$short.out" "$(object "$1")")
  b=$(sums "$work/$1-$2-$long.out" "$(object "$1")")
  awk -v a="$a" -v b="$b" -v n=$((long - short)) 'BEGIN {
    split(a, x, " "); split(b, y, " ")
    printf "%.0f %.1f %.2f %.2f %.2f", (y[1] - x[1]) / n, (y[4] - x[4]) / n, (y[2] - x[2]) / n, (y[5] - x[5]) / n,
      (y[6] - x[6]) / n }'
}
jni() {  # SIDE WIDTH: JNI calls per call
  local a b
  a=$("$rotation" "$build" "$1" "$2" "$short" count | sed -n 's/^jni-calls //p')
  b=$("$rotation" "$build" "$1" "$2" "$long" count | sed -n 's/^jni-calls //p')
  awk -v a="$a" -v b="$b" -v n=$((long - short)) 'BEGIN { printf "%.2f", (b - a) / n }'
}
echo "The rotation on the fake JVM, per call: the instructions and first-level instruction-cache misses"
echo "(callgrind, 32 KiB 8-way) of the binding's own code (its .so) and of the whole call (the fake"
echo "JVM's JNI functions and the stand-in's NPP included), and the indirect branches of the binding's"
echo "own code that callgrind's branch model mispredicts; the empty natives are the call alone:"
echo
echo "| width | own instructions: library / compact / empty | own I1 misses: library / compact | all instructions: library / compact / empty | all I1 misses: library / compact / empty | own indirect branches mispredicted: library / compact | JNI calls: library / compact |"
echo "|---|---|---|---|---|---|---|"
for w in $widths; do
  read -r li lo lm lom lb <<<"$(per_call library "$w")"
  read -r ci co cm com cb <<<"$(per_call compact "$w")"
  read -r bi bo bm bom bb <<<"$(per_call bare "$w")"
  echo "| $w | $lo / $co / $bo | $lom / $com | $li / $ci / $bi | $lm / $cm / $bm | $lb / $cb | $(jni library "$w") / $(jni compact "$w") |"
done
echo

# --- nppiAdd_8u_C1RSfs, path by path ----------------------------------------------------------
count_add() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$tool" "$build" "$1" "$2" "$3" 2>&1 \
    | sed -n 's/.*refs: *//p' | tr -d ,
}
echo "nppiAdd_8u_C1RSfs, instructions per call (callgrind):"
echo
echo "| path | wrapper | floor | wrapper - floor |"
echo "|---|---|---|---|"
for path in device direct array view view64; do
  declare -A per=()
  for side in wrapper floor; do
    s=$(count_add "$path" 1000 "$side")
    l=$(count_add "$path" 3000 "$side")
    per[$side]=$(( (l - s) / 2000 ))
  done
  echo "| $path | ${per[wrapper]} | ${per[floor]} | $(( per[wrapper] - per[floor] )) |"
done
echo

# --- the typical call, function by function -------------------------------------------------
# The binding's own instructions of one call of nppiAdd_8u_C1RSfs with three
# device pointers, by function: the library's and the compact binding's from
# the rotation of width 1 above, the floor's from two runs of its device path.
for n in 1000 3000; do
  valgrind --tool=callgrind --callgrind-out-file="$work/floor-$n.cg" "$tool" "$build" device "$n" floor >/dev/null 2>&1
  callgrind_annotate --inclusive=no --threshold=100 "$work/floor-$n.cg" >"$work/floor-$n.out"
done
by_function() {  # SHORT.out LONG.out CALLS OBJECT: "own-instructions|name count, name count, ..."
  python3 - "$@" <<'EOF'
import re, sys
short, long_, calls, obj = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]

def name(f):
    # the function's own name: no namespaces of its own, template arguments
    # or parameters
    f = f.replace("(anonymous namespace)::", "")
    out, depth = "", 0
    for c in f:
        if c == "<":
            depth += 1
            if depth == 1:
                out += "<…>"
        elif c == ">":
            depth -= 1
        elif depth == 0:
            out += c
    out = out.split("(")[0].split()[-1]
    return out

def read(path):
    ir = {}
    for line in open(path):
        m = re.match(r"\s*([0-9,]+) .*\?\?\?:(.*) \[(.*)\]\s*$", line)
        if m and m.group(3).endswith("/" + obj):
            n = name(m.group(2))
            ir[n] = ir.get(n, 0) + int(m.group(1).replace(",", ""))
    return ir

a, b = read(short), read(long_)
per = {n: (b.get(n, 0) - a.get(n, 0)) / calls for n in set(a) | set(b)}
per = sorted(((v, n) for n, v in per.items() if v >= 0.5), reverse=True)
print("%.0f|%s" % (sum(v for v, _ in per), ", ".join("`%s` %.0f" % (n, v) for v, n in per)))
EOF
}
echo "nppiAdd_8u_C1RSfs with three device pointers (the rotation of width 1), the binding's own instructions"
echo "of one call by function (callgrind; the JNI calls are the same 11 on every side):"
echo
echo "| side | own instructions | by function |"
echo "|---|---|---|"
IFS='|' read -r total parts <<<"$(by_function "$work/library-1-$short.out" "$work/library-1-$long.out" $((long - short)) libRararu-linux-x86_64.so)"
echo "| the library | $total | $parts |"
IFS='|' read -r total parts <<<"$(by_function "$work/compact-1-$short.out" "$work/compact-1-$long.out" $((long - short)) libRararuBenchCompact.so)"
echo "| the compact binding | $total | $parts |"
IFS='|' read -r total parts <<<"$(by_function "$work/floor-1000.out" "$work/floor-3000.out" 2000 libRararuBench.so)"
echo "| the floor of the device path | $total | $parts |"
