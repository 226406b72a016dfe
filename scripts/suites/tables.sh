#!/usr/bin/env bash
# The generator refuses a table that does not hold before it writes
# anything: each case below changes a copy of what the generator reads (the
# tables, core/driver.h and core/npp_types.h, or the generator itself) and
# wants both `gen.py --check` and `gen.py --out` to end with status 1, the
# message naming the table and the line (or the file that lacks what is
# needed), no Python traceback, and nothing written. What it accepts it must
# be able to compile: the copy unchanged, and the tables at the core's
# limits, pass, and the files generated from them compile against the copy's
# headers; a generator whose sizes differ from the core's makes files that
# do not.
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0
jdk=$(dirname "$(dirname "$(readlink -f "$(command -v javac || echo /usr/lib/jvm/java-17-openjdk-amd64/bin/javac)")")")

# A fresh copy of what the generator reads and the generated code includes, in $work/tree.
fresh() {
  rm -rf "$work/tree"
  mkdir -p "$work/tree/tools" "$work/tree/core" "$work/tree/stand_in"
  cp "$top/tools/gen.py" "$work/tree/tools/"
  cp "$top"/core/*.h "$work/tree/core/"
  cp "$top"/stand_in/*.h "$work/tree/stand_in/"
  cp -r "$top/wrappers" "$work/tree/"
  what=""
}

# edit FILE LINE NEW-TEXT: line LINE of the copy's FILE becomes NEW-TEXT
edit() {
  sed -i "${2}s|.*|${3}|" "$work/tree/$1"
  what="$what${what:+, }$1:$2 '$3'"
}

# put FILE TEXT: the copy's FILE holds TEXT (printf's escapes) alone;
# add FILE TEXT: TEXT is added at its end
put() {
  printf "$2" >"$work/tree/$1"
  what="$what${what:+, }$1 holding '$2'"
}
add() {
  printf "$2" >>"$work/tree/$1"
  what="$what${what:+, }$1 + '$2'"
}

# The line of FILE (in the tree at $top) that matches the extended regular expression.
line_of() {
  grep -nE "$2" "$top/$1" | head -1 | cut -d: -f1
}

ok() {
  echo "ok: $1"
  passed=$((passed + 1))
}
not_ok() {
  echo "FAILED: $1"
  sed 's/^/    /' "$work/said" | head -8
  failed=$((failed + 1))
}

# refused EXPECTED-MESSAGE (an extended regular expression): for the edited copy
refused() {
  local want=$1 mode rc good=1 why=""
  for mode in --check --out; do
    rm -rf "$work/out"
    if [ "$mode" = --out ]; then
      python3 "$work/tree/tools/gen.py" --out "$work/out" >"$work/said" 2>&1
    else
      python3 "$work/tree/tools/gen.py" --check >"$work/said" 2>&1
    fi
    rc=$?
    if [ "$rc" -ne 1 ]; then good=0; why="$why; $mode ended with $rc"; fi
    if ! grep -qE "^$want" "$work/said"; then good=0; why="$why; $mode did not say /$want/"; fi
    if grep -q "Traceback" "$work/said"; then good=0; why="$why; $mode died with a traceback"; fi
    if [ -e "$work/out" ]; then good=0; why="$why; $mode wrote $(find "$work/out" -type f | wc -l) files"; fi
  done
  if [ "$good" -eq 1 ]; then
    ok "$what refused: $(grep -E "^$want" "$work/said" | head -1)"
  else
    not_ok "$what${why}"
  fi
}

# case FILE LINE NEW-TEXT EXPECTED-MESSAGE: one line changed, and refused
case_() {
  fresh
  edit "$1" "$2" "$3"
  refused "$4"
}

# Compiles the generated exports and stand-in of the table stems that follow
# against the copy's headers.
compile() {
  local stem
  for stem in "$@"; do
    g++ -std=c++17 -fsyntax-only -Werror=switch -I"$work/tree/core" -I"$work/out/include" \
      -I"$jdk/include" -I"$jdk/include/linux" "$work/out/exports/$stem.cpp" >>"$work/said" 2>&1 || return 1
    g++ -std=c++17 -fsyntax-only -I"$work/tree/core" -I"$work/tree/stand_in" -I"$work/out/include" \
      "$work/out/stub/$stem.cpp" >>"$work/said" 2>&1 || return 1
  done
}

# accepted STEM...: the edited copy passes --check and --out, and what it
# generated for the tables named by their stems compiles
accepted() {
  rm -rf "$work/out"
  if python3 "$work/tree/tools/gen.py" --check >"$work/said" 2>&1 &&
      python3 "$work/tree/tools/gen.py" --out "$work/out" >>"$work/said" 2>&1 &&
      [ -s "$work/out/catalog.txt" ] && compile "$@"; then
    ok "${what:-the tables as they are} accepted, and $* compile"
  else
    not_ok "${what:-the tables as they are} not accepted, or $* do not compile"
  fi
}

# uncompiled STEM...: the edited copy passes --out, but what it generated
# for the tables named does not compile
uncompiled() {
  rm -rf "$work/out"
  if python3 "$work/tree/tools/gen.py" --out "$work/out" >"$work/said" 2>&1 && ! compile "$@"; then
    ok "$what: $* do not compile: $(grep -m1 -E 'error' "$work/said")"
  else
    not_ok "$what: $* compile, or --out refused"
  fi
}

fresh
accepted memory_copy geometry_transform_queries

copy=wrappers/memory/copy.tbl
driver=core/driver.h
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

# every C type is one the core and the stand-in know: NPP's types of
# core/npp_types.h (an enumeration where the kind is one) and C's own
case_ $copy 9 '  pDst  pointer  device  const Npp8x*' "wrappers/memory/copy.tbl:9: .*pDst: 'Npp8x' of 'const Npp8x\*' is no type"
case_ $copy 10 '  nDstStep  enum  NppFooMode' "wrappers/memory/copy.tbl:10: .*'NppFooMode' is no enumeration"
case_ $copy 10 '  nDstStep  enum  NppiSize' "wrappers/memory/copy.tbl:10: .*'NppiSize' is no enumeration"
case_ $copy 10 '  nDstStep  pointers[3]  device  const Npp8x* const*' "wrappers/memory/copy.tbl:10: .*'Npp8x' of .* is no type"
case_ $copy 10 '  nDstStep  values[4]  int**' "wrappers/memory/copy.tbl:10: .*kind 'values' is passed as a pointer to its elements"
case_ $copy 10 '  nDstStep  pointers[4]  device  Npp8u*' "wrappers/memory/copy.tbl:10: .*kind 'pointers' is passed as a pointer to its pointers"
case_ $copy 10 '  nDstStep  pointer  device  unsigned char*' "wrappers/memory/copy.tbl:10: .*cannot read the C type 'unsigned char\\*'"
case_ $copy 6 'shape Copy -> status NppStatus junk' \
  "wrappers/memory/copy.tbl:6: a status shape answers NppStatus: it names no C return type"
case_ wrappers/memory/malloc_free.tbl "$(line_of wrappers/memory/malloc_free.tbl '^shape Malloc')" \
  'shape Malloc -> typedpointer T* junk' "wrappers/memory/malloc_free.tbl:[0-9]+: .*cannot read the C type 'Npp8u\* junk'"
case_ wrappers/memory/malloc_free.tbl "$(line_of wrappers/memory/malloc_free.tbl '^  nppiFree$')" '  nppiFreeImage' \
  "wrappers/memory/malloc_free.tbl:[0-9]+: nppiMalloc_8u_C1, .*: its export calls nppiFree, which no table makes"
case_ wrappers/memory/malloc_free.tbl 10 'members Malloc T=Npp8u CH=one' \
  "wrappers/memory/malloc_free.tbl:10: nppiMalloc_8u_C1: an allocation's CH is its count of channels, not 'one'"

# every count within the field of the core's Param that holds it: 300
# bytes fit the storage, 300 does not fit Param.cols
case_ $copy 10 '  nDstStep  values[300] Npp8u*' \
  "wrappers/memory/copy.tbl:10: .*nDstStep: 300 does not fit the core's Param.cols \(core/driver.h: 0 to 255\)"
case_ $copy 9 '  pDst  pointer  device  T* uses 5000000000' \
  "wrappers/memory/copy.tbl:9: .*pDst: 5000000000 does not fit the core's Param.usesCount"

# no parameter name the generated code or a language takes for itself
for name in a env n call pitch rararu_stub Kind W_x jobject NppiSize Npp8u class native delete x__y NSTEP 7up; do
  case_ $copy 10 "  $name  step" "wrappers/memory/copy.tbl:10: parameter name '$name' is"
done

# every binding used, every table, family, shape and members block makes a member
case_ $copy "$(line_of $copy '^members Copy T=Npp8s')" 'members Copy T=Npp8s Q=5' \
  "wrappers/memory/copy.tbl:[0-9]+: .*Q bound but not used by shape Copy"
case_ $copy "$(line_of $copy '^members Copy T=Npp8s')" 'members Copy T=Npp8s T=Npp8u' \
  "wrappers/memory/copy.tbl:[0-9]+: T bound twice"
case_ $copy "$(line_of $copy '^members Copy T=Npp8s')" 'members Cpy T=Npp8s' \
  "wrappers/memory/copy.tbl:[0-9]+: members of an unknown shape 'Cpy'"
fresh
put wrappers/memory/empty.tbl ''
refused "wrappers/memory/empty.tbl:1: the table makes no wrapper"
fresh
put wrappers/memory/empty.tbl '# nothing yet\n'
refused "wrappers/memory/empty.tbl:1: the table makes no wrapper"
fresh
put wrappers/memory/empty.tbl 'family Nothing yet\n'
refused "wrappers/memory/empty.tbl:1: the family makes no wrapper"
fresh
add $copy '\nshape Lonely\n  pSrc  pointer  device  const Npp8u*\n'
refused "wrappers/memory/copy.tbl:$(($(wc -l <"$top/$copy") + 2)): shape Lonely has no members"
fresh
add $copy '\nmembers Copy T=Npp8u\n'
refused "wrappers/memory/copy.tbl:$(($(wc -l <"$top/$copy") + 2)): members Copy lists no NPP function"

# the limits are core/driver.h's: lowered there, tables that held no longer do
case_ $driver "$(line_of $driver 'constexpr std::size_t maxArrayBytes')" \
  'constexpr std::size_t maxArrayBytes = 128;' \
  "wrappers/geometry/transform_queries.tbl:[0-9]+: nppiGetPerspectiveTransform: its arrays need 136 bytes .*than the core's 128"
case_ $driver "$(line_of $driver 'constexpr int maxParameters')" \
  'constexpr int maxParameters = 12;' \
  "wrappers/color_graphcut/graphcut.tbl:[0-9]+: nppiGraphcut8_32s8u: 15 parameters, more than the core's 12"
# a limit met exactly holds, one over does not: 128 ints are 512 bytes
fresh
edit $copy 10 '  nDstStep  values[128] int*'
accepted memory_copy
edit $driver "$(line_of $driver 'constexpr std::size_t maxArrayBytes')" 'constexpr std::size_t maxArrayBytes = 511;'
refused "wrappers/memory/copy.tbl:10: nppiCopy_8s_C1R, .*: its arrays need 512 bytes .*than the core's 511"
fresh
edit $driver "$(line_of $driver 'constexpr int maxParameters')" 'constexpr int maxParameters = 15;'
accepted color_graphcut_graphcut
edit $driver "$(line_of $driver 'constexpr int maxParameters')" 'constexpr int maxParameters = 14;'
refused "wrappers/color_graphcut/graphcut.tbl:[0-9]+: nppiGraphcut8_32s8u: 15 parameters, more than the core's 14"
# what the generated code relies on is core/driver.h's
case_ $driver "$(line_of $driver '^    Matrix,')" '    Grid,' \
  "core/driver.h: no Kind::Matrix for the kind 'matrix'"
case_ $driver "$(line_of $driver 'std::uint8_t cols;')" '    std::uint8_t columns;' \
  "core/driver.h: no integer field 'cols' in struct Param"

# what the generator says of each kind it has for all of them: a Java type
# without its descriptor, a text over a field it is not given
gen=tools/gen.py
case_ $gen "$(line_of $gen '^    "NppiRect": ')" '    "Npp16sc": "Lpelora/tavic/types/Npp16sc;",' \
  "tools/gen.py: kind 'rect': no JNI descriptor for its Java type NppiRect \(JAVA_DESCRIPTORS\)"
case_ $gen "$(line_of $gen 'a row step in bytes, passed unchanged')" \
  '              "NPP'"'"'s {{@code {decl}}}: a row step of {unit}.",' \
  "wrappers/[a-z_/]+\.tbl:[0-9]+: .*the generator cannot write it: KeyError 'unit'"

# the element sizes are the core's: a generator that counts another size
# makes exports that do not compile
fresh
edit $gen "$(line_of $gen '_scalar\("Npp32f", "float"')" \
  '    _scalar("Npp32f", "float", "Float", 4, False), _scalar("Npp64f", "double", "Double", 4, False),'
uncompiled geometry_transform_queries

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
