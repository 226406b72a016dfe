#!/usr/bin/env bash
# The benchmark: the rotation over every wrapper with plain parameters
# against a compact binding of the same functions; every path against the
# JNI floor of that path, with the exact JNI calls and heap allocations of
# each call beside it; the library's size and the code size of its exports;
# and, in a full run, the clean build's time and the deterministic counts of
# bench/instructions.sh (instructions and instruction-cache misses per call).
# Times are measured on JDK 17 and on JDK 25 where it is installed.
#
#   bash scripts/bench.sh            builds everything, then measures
#   bash scripts/bench.sh BUILD      measures an already built tree
#   bash scripts/bench.sh BUILD quick  a few short rounds (a smoke run): no
#                                    clean build, no instruction counts, and
#                                    its ratios judge no target
#
# The report (Markdown) is written to BUILD/bench/report.md and printed. It
# opens with the targets (the rotation at most 1.05 x the compact binding's
# time at every width, judged in a full run over the rounds of seven JVMs,
# each binary at most 2 MiB, the exact JNI and heap
# counts) and the bound the design keeps on every path against its floor. It
# reports; it never fails on a time.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/jobs.sh"
if [ $# -ge 1 ]; then
  build=$(cd "$1" && pwd)
else
  bash "$top/scripts/build.sh"
  build="$top/build"
fi
mode=${2:-}
bash "$top/bench/build.sh" "$build"
out="$build/bench"
jdk17=/usr/lib/jvm/java-17-openjdk-amd64
jdk25=/usr/lib/jvm/temurin-25-jdk-amd64
jdks=("$jdk17")
[ -x "$jdk25/bin/java" ] && jdks+=("$jdk25")
# --enable-native-access: JDK 25 warns of System.loadLibrary without it.
flags=(-Xms1g -Xmx1g --enable-native-access=ALL-UNNAMED -Djava.library.path="$build:$out"
  -cp "$build/rararu.jar:$out/rararu-bench.jar")
rm -f "$out"/report*.md
# The JVMs beyond the first that a full run times the rotation in.
rotation_jvms=6
# The targets' bound on each binary's size.
max_size=$((2 * 1048576))

echo "== counting JNI calls and heap allocations per call" >&2
# The traced case prints to standard output: /dev/null.
LD_PRELOAD="$out/libRararuBenchHeap.so" "$jdk17/bin/java" "${flags[@]}" pelora.tavic.bench.Bench count \
  "$out/counts.tsv" >/dev/null

names=()
for home in "${jdks[@]}"; do
  v=$(sed -n 's/^JAVA_VERSION="\([0-9]*\).*/\1/p' "$home/release" 2>/dev/null)
  v=${v:-$(basename "$home")}
  names+=("$v")
  echo "== timing on JDK $v, one JVM: every path, then the rotation" >&2
  "$home/bin/java" "${flags[@]}" pelora.tavic.bench.Bench time "$out/counts.tsv" "$out/report-$v" $mode \
    >/dev/null 2>"$out/time-$v.log" || {
    cat "$out/time-$v.log" >&2
    exit 1
  }
  # A full run times the rotation again in further JVMs of their own and
  # judges it over the rounds of all of them: each JVM lays out its code
  # and makes its JIT's choices its own way, which moves one JVM's ratios
  # more than its rounds scatter.
  if [ "$mode" != quick ]; then
    echo "== the rotation on JDK $v in $rotation_jvms further JVMs" >&2
    times=("$out/report-$v-rotation-0.tsv")
    for i in $(seq 1 "$rotation_jvms"); do
      "$home/bin/java" "${flags[@]}" pelora.tavic.bench.Bench rotation "$out/report-$v-rotation-$i.tsv" \
        >/dev/null 2>>"$out/time-$v.log" || { cat "$out/time-$v.log" >&2; exit 1; }
      times+=("$out/report-$v-rotation-$i.tsv")
    done
    "$home/bin/java" "${flags[@]}" pelora.tavic.bench.Bench pooled "$out/report-$v" "${times[@]}" \
      >/dev/null 2>>"$out/time-$v.log" || { cat "$out/time-$v.log" >&2; exit 1; }
  fi
done

echo "== the library's figures" >&2
mib() { awk -v b="$1" 'BEGIN { printf "%.1f MiB (%.0f bytes)", b / 1048576, b }'; }
# The code size of each export of a binary whose name starts with PREFIX.
# ELF: the symbol table's sizes, with the part the compiler moved out of its
# way (NAME.cold). PE: the DLL is linked without a symbol table, so its own
# tables tell: the export table gives each export's address, the exception
# directory (.pdata) the begin and end of every function, an export's code
# being the function that begins at its address (a part moved out of the
# function's way is a function of its own there, not counted). Prints
# "median largest name count".
exports() {  # FILE PREFIX elf|pe
  if [ "$3" = elf ]; then nm -S --defined-only -n "$1"; else x86_64-w64-mingw32-objdump -p "$1"; fi \
    | python3 -c '
import re, statistics, sys
prefix, kind = sys.argv[1], sys.argv[2]
size = {}
if kind == "elf":
    for r in (line.split() for line in sys.stdin):
        if len(r) == 4 and r[2] in "Tt" and r[3].startswith(prefix):
            size[r[3]] = size.get(r[3], 0) + int(r[1], 16)
else:
    base, table, rva, index, function = 0, None, {}, {}, {}
    for line in sys.stdin:
        if line.startswith("ImageBase"):
            base = int(line.split()[1], 16)
        elif line.startswith("Export Address Table --"):
            table = "addresses"
        elif line.startswith("[Ordinal/Name Pointer] Table"):
            table = "names"
        elif line.startswith("The Function Table"):
            table = "functions"
        elif table == "addresses" and (m := re.match(r"\s*\[\s*(\d+)\] \+base\[\s*\d+\]\s+([0-9a-f]+) Export RVA", line)):
            rva[int(m.group(1))] = int(m.group(2), 16)
        elif table == "names" and (m := re.match(r"\s*\[\s*(\d+)\] (\S+)$", line)):
            index[m.group(2)] = int(m.group(1))
        elif table == "functions" and (m := re.match(r"\s*[0-9a-f]+:\s+([0-9a-f]+) ([0-9a-f]+) [0-9a-f]+", line)):
            function[int(m.group(1), 16) - base] = int(m.group(2), 16) - int(m.group(1), 16)
    for name, i in index.items():
        if name.startswith(prefix) and rva.get(i) in function:
            size[name] = function[rva[i]]
exported = {n for n in size if not n.endswith(".cold")}
sizes = [(size[n] + size.get(n + ".cold", 0), n) for n in exported]
if not sizes:
    print("n/a n/a n/a 0")
else:
    big = max(sizes)
    print("%g %d %s %d" % (statistics.median(s for s, _ in sizes), big[0], big[1], len(sizes)))
' "$2" "$3"
}
# A size's row of the table of targets, into targets-size.md.
size_target() {  # WHAT FILE
  local bytes
  if [ -f "$2" ]; then
    bytes=$(stat -c %s "$2")
    echo "| $1 at most 2 MiB | $(mib "$bytes") | $([ "$bytes" -le "$max_size" ] && echo met || echo missed) |"
  else
    echo "| $1 at most 2 MiB | not built (\`scripts/build-windows.sh\`) | not measured |"
  fi >>"$out/targets-size.md"
}
rm -f "$out/targets-size.md"
{
  echo "| binary | size | exports | export code, median | largest |"
  echo "|---|---|---|---|---|"
  so="$build/libRararu-linux-x86_64.so"
  read -r med big name n <<<"$(exports "$so" Java_pelora_tavic_Rararu_ elf)"
  echo "| the library, \`libRararu-linux-x86_64.so\` | $(mib "$(stat -c %s "$so")") | $n | $med bytes | $big bytes (\`$name\`) |"
  size_target "the Linux library" "$so"
  dll="$build/windows/Rararu-windows-x86_64.dll"
  if [ -f "$dll" ] && command -v x86_64-w64-mingw32-objdump >/dev/null; then
    read -r med big name n <<<"$(exports "$dll" Java_pelora_tavic_Rararu_ pe)"
    echo "| the library, \`Rararu-windows-x86_64.dll\` | $(mib "$(stat -c %s "$dll")") | $n | $med bytes | $big bytes (\`$name\`) |"
  else
    echo "| the library, \`Rararu-windows-x86_64.dll\` | not built (\`scripts/build-windows.sh\`) | | | |"
  fi
  size_target "the DLL" "$dll"
  compact="$out/libRararuBenchCompact.so"
  read -r med big name n <<<"$(exports "$compact" Java_pelora_tavic_bench_Compact_ elf)"
  echo "| the compact binding of the rotation, \`libRararuBenchCompact.so\` (with its empty natives) | $(mib "$(stat -c %s "$compact")") | $n | $med bytes | $big bytes (\`$name\`) |"
  echo
  if [ "$mode" != quick ]; then
    # A clean configure and build of the library alone (the stand-in and the
    # generated sources it needs), as scripts/build.sh configures it.
    scratch=$(mktemp -d)
    start=$(date +%s.%N)
    cmake -S "$top" -B "$scratch" -DCMAKE_BUILD_TYPE=Release -DRARARU_JAVAC="$jdk17/bin/javac" \
      -DRARARU_JAR="$jdk17/bin/jar" >/dev/null
    cmake --build "$scratch" --target Rararu -j "$jobs" >/dev/null
    end=$(date +%s.%N)
    rm -rf "$scratch"
    awk -v s="$start" -v e="$end" -v j="$jobs" 'BEGIN {
      printf "A clean configure and build of the library (with the generated sources and the stand-in it links): %.1f s with %d jobs.\n", e - s, j }'
  else
    echo "The clean build is timed in a full run only."
  fi
} >"$out/library.md"

if [ "$mode" != quick ]; then
  echo "== the deterministic counts (valgrind)" >&2
  bash "$top/bench/instructions.sh" "$build" >"$out/instructions.md"
else
  echo "Counted in a full run only (\`bash bench/instructions.sh\`)." >"$out/instructions.md"
fi

"$jdk17/bin/java" "${flags[@]}" pelora.tavic.bench.Bench targets "$out/counts.tsv" >"$out/targets-counts.md"

{
  echo "# Per-call benchmark"
  echo
  echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) processors${mode:+, $mode mode}; JDKs: ${names[*]}."
  echo
  if [ "$mode" = quick ]; then
    echo "**A quick run: its ratios are not figures.** Its rounds are short (each section says how many), so"
    echo "its times and ratios show that every case runs, not what it costs, and no target or bound is judged"
    echo "on them. It leaves out the clean build's time and the deterministic counts (instructions,"
    echo "instruction-cache misses and mispredicted branches under valgrind). The sizes and the exact JNI"
    echo "and heap counts are the same as in a full run, and judged. \`bash scripts/bench.sh\` measures"
    echo "everything."
    echo
  fi
  echo "## Targets"
  echo
  echo "| target | figure in this run | met |"
  echo "|---|---|---|"
  for v in "${names[@]}"; do cat "$out/report-$v-target.md"; done
  cat "$out/targets-size.md" "$out/targets-counts.md"
  echo
  echo "Every path against its floor is held to a bound the design keeps, not to a target: one call path"
  echo "shared by every wrapper costs each path a few nanoseconds over a native written for that path alone."
  echo
  echo "| bound | figure in this run | kept |"
  echo "|---|---|---|"
  for v in "${names[@]}"; do cat "$out/report-$v-bound.md"; done
  echo
  echo "## The rotation: the library against a compact binding"
  echo
  for v in "${names[@]}"; do cat "$out/report-$v-rotation.md"; done
  echo "## Every path against its floor"
  echo
  for v in "${names[@]}"; do cat "$out/report-$v-paths.md"; done
  echo "## The library"
  echo
  cat "$out/library.md"
  echo
  echo "## Deterministic counts"
  echo
  cat "$out/instructions.md"
  echo
  echo "## Every case"
  echo
  for v in "${names[@]}"; do cat "$out/report-$v-cases.md"; done
} >"$out/report.md"
cat "$out/report.md"
