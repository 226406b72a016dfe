#!/usr/bin/env bash
# The fault harness (tests/harness): a JVM started in-process, the library
# loaded by hand and called through a proxy JNIEnv that fails every JNI call
# of every wrapper in turn. Runs on the built tree given as $1. Ends with one
# line "N passed, N failed"; exits non-zero on any failure.
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
. "$top/scripts/jobs.sh"
jdk=/usr/lib/jvm/java-17-openjdk-amd64

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
[ -f /usr/include/x86_64-linux-gnu/ffi.h ] || need+=(libffi-dev)
[ -f "$jdk/lib/server/libjvm.so" ] && [ -f "$jdk/include/jni.h" ] || need+=(openjdk-17-jdk-headless)
bash "$top/scripts/install.sh" ${need[@]+"${need[@]}"}

# The harness is a target of the built tree, configured again here so that
# it finds a libffi installed just now.
if ! { cmake -S "$top" -B "$build" -DRARARU_LIBJVM="$jdk/lib/server/libjvm.so" >/dev/null \
       && cmake --build "$build" --target rararu_faults -j "$jobs" >/dev/null; }; then
  echo "the harness does not build"
  echo "0 passed, 1 failed"
  exit 1
fi

passed=0
failed=0
# One run of the harness: its name, the figures its output must report (one
# extended regular expression per line: each group it runs reports one), then
# the harness's arguments.
run() {
  local name=$1 figures=$2
  shift 2
  local out="$build/faults-$name.txt"
  local log="$build/faults-$name-jvm.log"
  rm -f "$log"
  echo "== faults: $name"
  "$build/harness/rararu_faults" "$build" "$@" -XX:+UnlockDiagnosticVMOptions -XX:+LogVMOutput \
    -XX:LogFile="$log" >"$out" 2>&1
  local rc=$?
  grep -vE '^[0-9]+ passed, [0-9]+ failed$' "$out" | grep -aE -A6 '^FAILED' | head -60
  grep -aE '^(calls|heap|load|completion|field order|ok     |    a failed|[0-9]+ wrappers|[0-9]+ wrapper calls)' "$out"
  local line ok bad
  line=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$out" | tail -1)
  ok=$(echo "$line" | sed -n 's/^\([0-9]*\) passed.*/\1/p'); ok=${ok:-0}
  bad=$(echo "$line" | sed -n 's/.* \([0-9]*\) failed$/\1/p'); bad=${bad:-0}
  if [ "$rc" -ne 0 ] && [ "$bad" -eq 0 ]; then
    echo "the harness ended with $rc"
    tail -20 "$out"
    bad=1
  fi
  # It checked something, and each group it was to run reported its figures.
  if [ $((ok + bad)) -eq 0 ]; then
    echo "FAILED the harness checked nothing ($name)"
    bad=1
  fi
  local f
  while read -r f; do
    [ -n "$f" ] || continue
    if ! grep -aqE "$f" "$out"; then
      echo "FAILED no line /$f/ in the harness's output ($name): a group did not run"
      bad=$((bad + 1))
    fi
  done <<<"$figures"
  bash "$top/scripts/jvm-warnings.sh" "$name" "$out" "$log" || bad=$((bad + 1))
  echo "   $ok passed, $bad failed ($name)"
  passed=$((passed + ok))
  failed=$((failed + bad))
}

# Every JNI call failed in turn, under the JVM's own JNI checks.
run checked '^[0-9]+ wrappers, [0-9]+ parameter layouts$
^calls: [1-9][0-9]* JNI failure points, [0-9]+ survived; [1-9][0-9]* allocation failure points
^completion: an empty result array, [1-9][0-9]* calls$
^completion: a null element of an array of pointers that NPP filled, [1-9][0-9]* calls$
^completion: a complex array whose write-back finds a null element, [1-9][0-9]* calls$
^field order: [1-9][0-9]* objects in [1-9][0-9]* calls
^heap: [1-9][0-9]* calls
^load: [1-9][0-9]* failure points$' --heap-calls 200000 -- -Xcheck:jni
# The native heap over millions of calls (without the checks, which allocate
# copies of their own and take ten times longer).
run heap '^heap: [1-9][0-9]{6,} calls' --only heap --heap-calls 3000000 --

if [ $((passed + failed)) -eq 0 ]; then
  echo "FAILED the harness checked nothing"
  failed=1
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
