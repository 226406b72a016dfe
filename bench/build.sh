#!/usr/bin/env bash
# Builds the benchmark beside a built tree: the baseline and counting natives
# (libRararuBench.so), the preloaded heap counter (libRararuBenchHeap.so), the
# rotation's compact binding generated from the catalog (libRararuBenchCompact.so,
# bench/compact.py), the rotation on the fake JVM (rararu_rotation) and the
# Java harness (rararu-bench.jar), all into BUILD/bench. None of it is part of
# the product library. The fake JVM and the counting JNI proxy come from the
# tree's test library (the CMake target rararu_testjni, librararu_testjni.a).
# usage: bench/build.sh BUILD
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
out="$build/bench"
mkdir -p "$out"
# jni.h of the JDK the tree was built with, as the test library's
javac_path=$(sed -n 's/^RARARU_JAVAC:FILEPATH=//p' "$build/CMakeCache.txt" 2>/dev/null)
javac_path=$(readlink -f "${javac_path:-$(command -v javac)}")
jdk=$(dirname "$(dirname "$javac_path")")
jni=(-I"$jdk/include" -I"$jdk/include/linux")
flags=(-std=c++17 -O2 -fPIC -Wall -Wextra -Wno-unused-parameter)
cmake --build "$build" --target rararu_testjni >/dev/null
testjni="$build/librararu_testjni.a"
# The floors are compiled as the product library is (its Release flags).
floor_flags=(-std=c++17 -O3 -DNDEBUG -fPIC -fvisibility=hidden -fvisibility-inlines-hidden -fno-exceptions -fno-rtti
  -Wall -Wextra -Wno-unused-parameter)

# The rotation: the compact binding and the call sites, and the wrappers the
# floors call, from the catalog; the rotation's two native builds run beside
# the others.
gen="$out/gen"
python3 "$top/bench/compact.py" "$build/generated/catalog.txt" "$gen"
g++ "${floor_flags[@]}" -shared "${jni[@]}" -I"$top/core" -o "$out/libRararuBenchCompact.so" "$gen/compact.cpp" \
  -L"$build" -l:libnpp64_42_9.so -Wl,-rpath,"$build" -Wl,--no-undefined &
compact=$!
g++ "${flags[@]}" "${jni[@]}" -I"$top/tests/crosscheck" -I"$top/tests/harness" -I"$top/bench/native" \
  -o "$out/rararu_rotation" "$top/bench/native/rotation.cpp" "$gen/rotation_calls.cpp" "$testjni" -ldl &
rotation=$!

g++ "${flags[@]}" -shared -o "$out/libRararuBenchHeap.so" "$top/bench/native/heap_counter.cpp"
# The JNI calls are counted by the fault harness's proxy, in its counting mode.
g++ "${floor_flags[@]}" -c "${jni[@]}" -I"$top/core" -I"$top/stand_in" -I"$gen" -o "$out/floors.o" \
  "$top/bench/native/floors.cpp"
g++ "${flags[@]}" -shared "${jni[@]}" -I"$top/core" -I"$top/stand_in" -I"$top/tests/harness" -I"$gen" \
  -o "$out/libRararuBench.so" \
  "$out/floors.o" "$top/bench/native/count_natives.cpp" "$testjni" \
  -L"$build" -l:libRararu-linux-x86_64.so -l:libnpp64_42_9.so -ldl -Wl,-rpath,"$build" -Wl,--no-undefined

rm -rf "$out/classes"
javac -nowarn --release 8 -Xlint:-options -cp "$build/rararu.jar" -d "$out/classes" \
  $(find "$top/bench/java" "$gen/java" -name '*.java')
jar cf "$out/rararu-bench.jar" -C "$out/classes" .
wait "$compact"
wait "$rotation"
