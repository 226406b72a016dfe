#!/usr/bin/env bash
# The generator refuses a table that does not hold before it writes
# anything: each case below changes one line of a copy of the tables (or of
# core/driver.h, whose limits the generator reads) and wants both
# `gen.py --check` and `gen.py --out` to end with status 1, the message
# naming the table and the line (or core/driver.h, where that is what does
# not hold), no Python traceback, and nothing written. The copy unchanged
# must pass.
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

# A fresh copy of what the generator reads, in $work/tree.
fresh() {
  rm -rf "$work/tree"
  mkdir -p "$work/tree/tools" "$work/tree/core"
  cp "$top/tools/gen.py" "$work/tree/tools/"
  cp "$top/core/driver.h" "$top/core/messages.h" "$work/tree/core/"
  cp -r "$top/wrappers" "$work/tree/"
}

# case FILE LINE NEW-TEXT EXPECTED-MESSAGE (an extended regular expression)
case_() {
  local file=$1 line=$2 text=$3 want=$4 mode out rc ok=1 why=""
  fresh
  sed -i "${line}s|.*|${text}|" "$work/tree/$file"
  for mode in --check --out; do
    rm -rf "$work/out"
    if [ "$mode" = --out ]; then
      python3 "$work/tree/tools/gen.py" --out "$work/out" >"$work/said" 2>&1
    else
      python3 "$work/tree/tools/gen.py" --check >"$work/said" 2>&1
    fi
    rc=$?
    if [ "$rc" -ne 1 ]; then ok=0; why="$why; $mode ended with $rc"; fi
    if ! grep -qE "^$want" "$work/said"; then ok=0; why="$why; $mode did not say /$want/"; fi
    if grep -q "Traceback" "$work/said"; then ok=0; why="$why; $mode died with a traceback"; fi
    if [ -e "$work/out" ]; then ok=0; why="$why; $mode wrote $(find "$work/out" -type f | wc -l) files"; fi
  done
  if [ "$ok" -eq 1 ]; then
    echo "ok: $file:$line '$text' refused: $(grep -E "^$want" "$work/said" | head -1)"
    passed=$((passed + 1))
  else
    echo "FAILED: $file:$line '$text'${why}"
    sed 's/^/    /' "$work/said" | head -8
    failed=$((failed + 1))
  fi
}

fresh
if python3 "$work/tree/tools/gen.py" --check >"$work/said" 2>&1 &&
    python3 "$work/tree/tools/gen.py" --out "$work/out" >>"$work/said" 2>&1 &&
    [ -s "$work/out/catalog.txt" ]; then
  echo "ok: the tables as they are pass --check and --out"
  passed=$((passed + 1))
else
  echo "FAILED: the tables as they are do not pass"
  sed 's/^/    /' "$work/said" | head -8
  failed=$((failed + 1))
fi

copy=wrappers/memory/copy.tbl
# an array the core's native storage cannot hold: 200 ints are 800 bytes
case_ $copy 10 '  nDstStep  values[200] int*' \
  "wrappers/memory/copy.tbl:10: nppiCopy_8s_C1R, .*: its arrays need 800 bytes .*maxArrayBytes"
case_ $copy 10 '  nDstStep  widget' "wrappers/memory/copy.tbl:10: unknown kind 'widget'"
case_ $copy 10 '  nDstStep  values[N] int*' "wrappers/memory/copy.tbl:10: .*count 'N' of nDstStep is not bound"
case_ $copy 10 '  nDstStep  values[4] Npp33u*' "wrappers/memory/copy.tbl:10: .*'Npp33u\*' has no Java array type"
case_ $copy 10 '  nDstStep  pointer device T**' "wrappers/memory/copy.tbl:10: .*a pointer to pointers says how many NPP uses"
case_ $copy 6 'shape Copy -> maybe' "wrappers/memory/copy.tbl:6: unknown result kind 'maybe'"
case_ wrappers/memory/malloc_free.tbl 10 'members Malloc T=Npp8u' \
  "wrappers/memory/malloc_free.tbl:10: nppiMalloc_8u_C1: an allocation binds CH"
# the limits are core/driver.h's: lowered there, tables that held no longer do
case_ core/driver.h "$(grep -n 'constexpr std::size_t maxArrayBytes' "$top/core/driver.h" | cut -d: -f1)" \
  'constexpr std::size_t maxArrayBytes = 128;' \
  "wrappers/geometry/transform_queries.tbl:[0-9]+: nppiGetPerspectiveTransform: its arrays need 136 bytes .*than the core's 128"
case_ core/driver.h "$(grep -n 'constexpr int maxParameters' "$top/core/driver.h" | cut -d: -f1)" \
  'constexpr int maxParameters = 12;' \
  "wrappers/color_graphcut/graphcut.tbl:[0-9]+: nppiGraphcut8_32s8u: 15 parameters, more than the core's 12"
# every kind's core Kind is one of core/driver.h's
case_ core/driver.h "$(grep -n '^    Matrix,' "$top/core/driver.h" | cut -d: -f1)" '    Grid,' \
  "core/driver.h: no Kind::Matrix for the kind 'matrix'"

# --- the memory a pointer names, the variables of a doc text, the messages
# the doc comments quote
case_ $copy 7 '  pSrc      pointer  const T*' \
  "wrappers/memory/copy.tbl:7: pSrc: 'pointer' is followed by the memory NPP uses behind it: device, host or any"
case_ wrappers/memory/copy_planar.tbl 8 '  aDst      pointers[N]  host  T* const*' \
  "wrappers/memory/copy_planar.tbl:8: aDst: 'pointers\[N\]' takes device or any memory, not host"
case_ $copy 8 '  nSrcStep  step  device' "wrappers/memory/copy.tbl:8: nSrcStep: only a pointer names its memory"
# nppiFree binds no T, though the allocations of its table do
case_ wrappers/memory/malloc_free.tbl "$(grep -n '^# Gives an image back' "$top/wrappers/memory/malloc_free.tbl" | cut -d: -f1)" \
  '# Gives a T image back.' \
  "wrappers/memory/malloc_free.tbl:[0-9]+: nppiFree: the description of shape Free keeps the variable T, which the member does not bind"
case_ wrappers/memory/malloc_free.tbl 1 'family Device T images: allocation and release' \
  "wrappers/memory/malloc_free.tbl:1: nppiFree: the family title keeps the variable T"
case_ core/messages.h "$(grep -n '^#define RARARU_ARRAY_TOO_SHORT ' "$top/core/messages.h" | cut -d: -f1)" '' \
  "core/messages.h: no RARARU_ARRAY_TOO_SHORT"

# The generated doc comments, from the unchanged tables: no line keeps a
# variable of the tables (a name a members block binds, as a whole word not
# glued to a hyphen), and a pointer's doc says the memory its table names.
docs() {
  local what=$1
  shift
  if "$@" >"$work/said" 2>&1; then
    echo "ok: $what"
    passed=$((passed + 1))
  else
    echo "FAILED: $what"
    sed 's/^/    /' "$work/said" | head -8
    failed=$((failed + 1))
  fi
}
fresh
rm -rf "$work/out"
python3 "$work/tree/tools/gen.py" --out "$work/out" >/dev/null 2>&1
java="$work/out/java/pelora/tavic/Rararu.java"
docs "no doc line keeps a variable of the tables" python3 -c '
import glob, re, sys
top, java = sys.argv[1], sys.argv[2]
names = set()
for path in glob.glob(top + "/wrappers/*/*.tbl"):
    for line in open(path):
        if line.startswith("members "):
            names.update(re.findall(r"\b([A-Z][A-Z0-9]*)=", line))
bad = [f"{n}: {l.strip()}" for n, l in enumerate(open(java), 1)
       if re.match(r"\s*(/\*\*|\*)", l)
       and any(v in names for v in re.findall(r"(?<![\w-])[A-Z][A-Z0-9]*(?!\w)", l))]
print(f"{len(bad)} doc lines keep one of {sorted(names)}", *bad[:5], sep="\n")
sys.exit(1 if bad or not names else 0)' "$top" "$java"
# method, parameter, what its doc says of the memory behind it
docs "each pointer's doc says the memory its table names" python3 -c '
import re, sys
text = open(sys.argv[1]).read()
cases = [
    ("nppiAndC_8u_C3R", "pConstants", "in host memory: {@code Pointer.to}"),
    ("nppiRShiftC_16u_AC4IR", "pConstants", "in host memory: {@code Pointer.to}"),
    ("nppiEvenLevelsHost_32s", "hpLevels", "in host memory: {@code Pointer.to}"),
    ("nppiAndC_8u_C3R", "pSrc1", "in device memory: a {@link TypedPointer}"),
    ("nppiMean_StdDev_8u_C1R", "pMean", "in the memory the pointer object designates"),
    ("nppiCopy_8u_C3P3R", "aDst", "elements that carry device addresses"),
    ("nppiYCbCrToRGB_8u_P3R", "pSrc", "an array of addresses of device memory"),
]
wrong = []
for method, param, want in cases:
    m = re.search(r"/\*\*((?:(?!\*/).)*)\*/\s*public static native \S+ " + method + r"Native\(", text, re.S)
    doc = re.sub(r"\s*\n\s*\*\s*", " ", m.group(1)) if m else ""
    p = re.search(r"@param " + param + r" (.*?)(?= @param | @return | @throws |$)", doc)
    if not p or want not in p.group(1):
        wrong.append(f"{method} {param}: {p.group(1) if p else chr(63)}")
print(*wrong, sep="\n")
sys.exit(1 if wrong else 0)' "$java"
docs "an allocation's doc names the OutOfMemoryError of its TypedPointer" python3 -c '
import re, sys
m = re.search(r"/\*\*((?:(?!\*/).)*)\*/\s*public static native TypedPointer nppiMalloc_8u_C1Native\(",
              open(sys.argv[1]).read(), re.S)
sys.exit(0 if m and re.search(r"@throws OutOfMemoryError where the JVM has no memory for the\s+\{@link\s+TypedPointer\}",
                              re.sub(r"\n\s*\*", " ", m.group(1))) else 1)' "$java"
# a changed message is the doc comments' text at the next run
fresh
sed -i 's|^#define RARARU_ARRAY_TOO_SHORT .*|#define RARARU_ARRAY_TOO_SHORT "Array " "shorter than NPP uses"|' \
  "$work/tree/core/messages.h"
rm -rf "$work/out"
python3 "$work/tree/tools/gen.py" --out "$work/out" >/dev/null 2>&1
docs "a changed message of core/messages.h is the Javadoc's text" python3 -c '
import re, sys
text = re.sub(r"\n\s*\*\s*", " ", open(sys.argv[1]).read())
new, old = text.count("\"Array shorter than NPP uses\""), text.count("insufficient size")
print(f"the new text {new} times, the old one {old} times")
sys.exit(0 if new > 400 and old == 0 else 1)' "$work/out/java/pelora/tavic/Rararu.java"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
