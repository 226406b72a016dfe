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
  cp "$top/core/driver.h" "$work/tree/core/"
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
case_ $copy 10 '  nDstStep  pointer T**' "wrappers/memory/copy.tbl:10: .*a pointer to pointers says how many NPP uses"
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

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
