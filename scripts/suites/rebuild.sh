#!/usr/bin/env bash
# The build graph, on a copy of the source tree built as scripts/build.sh
# builds (with RARARU_JOBS jobs): a clean parallel build runs the generator
# once; a second build, and a build after a table was saved unchanged,
# rebuild nothing; a table removed leaves none of its wrappers in the
# generated files or the library, and put back brings them back. The built
# tree given as $1 is not used. Ends with one line "N passed, N failed".
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
. "$top/scripts/suite-lib.sh"
. "$top/scripts/jobs.sh"
jdk=/usr/lib/jvm/java-17-openjdk-amd64
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tree
out=$tree/build
gen=$out/generated
said="Generating wrappers from the tables"

mkdir "$tree"
tar -C "$top" --exclude=./build --exclude=./.git -cf - . | tar -C "$tree" -xf -
if ! cmake -S "$tree" -B "$out" -DCMAKE_BUILD_TYPE=Release \
    -DRARARU_JAVAC="$jdk/bin/javac" -DRARARU_JAR="$jdk/bin/jar" >"$work/configure.txt" 2>&1; then
  tail -20 "$work/configure.txt"
  echo "0 passed, 1 failed"
  exit 1
fi

# build NAME: builds the copy into $work/NAME.txt, after a mark that
# changed() compares with; prints the build's output where it fails.
build() {
  touch "$work/mark"
  cmake --build "$out" -j "$jobs" >"$work/$1.txt" 2>&1
  local rc=$?
  [ "$rc" -eq 0 ] || tail -30 "$work/$1.txt"
  return "$rc"
}
# How many times the generator ran in the build NAME.
runs() {
  grep -c "$said" "$work/$1.txt"
}
# What the last build rewrote: objects, libraries, programs, jars and
# generated files (but the generator's stamp) newer than its mark.
changed() {
  local files
  files=$(find "$out" -type f -newer "$work/mark" \
    \( -name '*.o' -o -name '*.so' -o -name '*.jar' -o -path "$gen/*" -o -name rararu_crosscheck \) \
    ! -name generated.stamp \
    | sed "s|^$out/||" | sort)
  [ -n "$files" ] && echo "$(grep -c . <<<"$files") files, such as $(head -4 <<<"$files" | tr '\n' ' ')"
}

build clean
result $? "a clean build with $jobs jobs builds"
n=$(runs clean)
[ "$n" -eq 1 ]
rc=$?
[ "$rc" -eq 0 ] || echo "   the generator ran $n times"
result $rc "a clean build with $jobs jobs runs the generator once"

build again
rc=$?
rebuilt=$(changed)
[ "$rc" -eq 0 ] && [ "$(runs again)" -eq 0 ] && [ -z "$rebuilt" ]
result $? "a second build runs nothing${rebuilt:+; it rewrote $rebuilt}"

touch "$tree/wrappers/memory/copy.tbl"
build touched
rc=$?
rebuilt=$(changed)
[ "$rc" -eq 0 ] && [ "$(runs touched)" -eq 1 ] && [ -z "$rebuilt" ]
result $? "a table saved unchanged: the generator runs, nothing is rebuilt${rebuilt:+; it rewrote $rebuilt}"

# A table removed, then put back: its wrappers (names and exports, from the
# catalog) in each generated file that lists every wrapper, its two
# per-table sources, and the library's exports.
table=statistics_filtering/filter_morphology.tbl
stem=statistics_filtering_filter_morphology
lib=$out/libRararu-linux-x86_64.so
grep -v '^#' "$gen/catalog.txt" | awk -F'|' -v t="$table" '$2 == t { print $1 > "'"$work/names"'"; print $5 > "'"$work/exports"'" }'
count=$(grep -c . "$work/names" 2>/dev/null)
# present FILE PATTERNS: how many of the patterns occur in the file as words
present() {
  grep -owF -f "$2" "$1" | sort -u | wc -l
}
# found: one line "PLACE|N" per place: how many of the table's wrappers it
# names (a per-table source, PLACE ending in "/": 1 where it is there)
found() {
  local f d
  for f in catalog.txt java/pelora/tavic/Rararu.java include/npp_functions.h crosscheck/calls.cpp; do
    echo "$f|$(present "$gen/$f" "$work/names")"
  done
  echo "exports.txt|$(present "$gen/exports.txt" "$work/exports")"
  echo "the library's exports|$(nm -D --defined-only "$lib" | awk '{ print $3 }' | grep -cxF -f "$work/exports")"
  for d in exports stub; do
    if [ -e "$gen/$d/$stem.cpp" ]; then echo "$d/$stem.cpp/|1"; else echo "$d/$stem.cpp/|0"; fi
  done
}
# holds N: every place names all N wrappers of the table (0: none of them)
holds() {
  local want=$1 where n bad=""
  while IFS='|' read -r where n; do
    if [ "$want" -eq 0 ]; then
      [ "$n" -eq 0 ] || bad="$bad, ${where%/}: $n"
    elif [ "${where%/}" != "$where" ]; then
      [ "$n" -eq 1 ] || bad="$bad, ${where%/}: missing"
    else
      [ "$n" -eq "$want" ] || bad="$bad, $where: $n of $want"
    fi
  done < <(found)
  [ -z "$bad" ] || echo "   ${bad#, }"
  [ -z "$bad" ]
}
if [ "${count:-0}" -gt 0 ]; then
  holds "$count"
  result $? "before the removal, the $count wrappers of $table are generated and exported"
  mv "$tree/wrappers/$table" "$work/table"
  build removed
  rc=$?
  [ "$rc" -eq 0 ] && [ "$(runs removed)" -eq 1 ] && holds 0
  result $? "$table removed: none of its $count wrappers is generated or exported"
  mv "$work/table" "$tree/wrappers/$table"
  build restored
  rc=$?
  [ "$rc" -eq 0 ] && [ "$(runs restored)" -eq 1 ] && holds "$count"
  result $? "$table put back: its $count wrappers are generated and exported again"
else
  result 1 "the catalog lists no wrapper of $table"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
