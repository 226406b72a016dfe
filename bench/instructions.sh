#!/usr/bin/env bash
# The native instructions of one call of nppiAdd_8u_C1RSfs's wrapper and of
# its floor, path by path, counted by callgrind on the fake JVM of
# tests/crosscheck: the two make the same JNI calls, so the difference is
# the difference of their own code. Deterministic, unlike the timings of
# scripts/bench.sh; a development aid, run by hand (it installs valgrind
# when it is missing, as the other commands install what they need).
#
#   bash bench/instructions.sh [BUILD]     BUILD as built by scripts/build.sh
#                                          and bench/build.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
command -v valgrind >/dev/null || bash "$top/scripts/install.sh" valgrind
[ -f "$build/bench/libRararuBench.so" ] || bash "$top/bench/build.sh" "$build"
javac_path=$(readlink -f "$(command -v javac)")
jdk=$(dirname "$(dirname "$javac_path")")
tool=$build/bench/rararu_instructions
g++ -std=c++17 -O2 -I"$jdk/include" -I"$jdk/include/linux" -I"$top/tests/crosscheck" -I"$top/tests/harness" \
  -o "$tool" "$top/bench/native/instructions.cpp" "$top/tests/crosscheck/fake_jvm.cpp" \
  "$top/tests/harness/jni_proxy.cpp" -ldl
# Instructions of the whole run; two lengths, so that what the run does
# once falls out of the difference.
count() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$tool" "$build" "$1" "$2" "$3" 2>&1 \
    | sed -n 's/.*refs: *//p' | tr -d ,
}
echo "| path | wrapper | floor | wrapper - floor |"
echo "|---|---|---|---|"
for path in device direct array view view64; do
  declare -A per=()
  for side in wrapper floor; do
    short=$(count "$path" 1000 "$side")
    long=$(count "$path" 3000 "$side")
    per[$side]=$(( (long - short) / 2000 ))
  done
  echo "| $path | ${per[wrapper]} | ${per[floor]} | $(( per[wrapper] - per[floor] )) |"
done
