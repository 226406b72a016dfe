#!/usr/bin/env bash
# Builds everything and runs every test in a real JVM under -Xcheck:jni: once
# with the default collector and once with the serial one, which reports JNI
# calls made inside critical regions. Any JNI warning of the JVM fails the run.
# Ends with one line "N passed, N failed".
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/build.sh" || { echo "0 passed, 1 failed"; exit 1; }
build="$top/build"
junit=/usr/share/java/junit-platform-console-standalone.jar
passed=0
failed=0
status=0
for gc in default serial; do
  flags=(-Xcheck:jni)
  [ "$gc" = serial ] && flags+=(-XX:+UseSerialGC)
  log="$build/jvm-$gc.log"
  out="$build/junit-$gc.txt"
  rm -f "$log"
  echo "== tests, $gc collector, ${flags[*]}"
  java "${flags[@]}" -XX:+UnlockDiagnosticVMOptions -XX:+LogVMOutput -XX:LogFile="$log" \
    -Djava.library.path="$build" -Drararu.catalog="$build/generated/catalog.txt" \
    -Drararu.childflags="${flags[*]}" -Drararu.classpath="$build/rararu.jar:$build/rararu-tests.jar" \
    -jar "$junit" --disable-banner --disable-ansi-colors --details=tree --details-theme=ascii \
    --class-path "$build/rararu.jar:$build/rararu-tests.jar" --scan-class-path \
    ${RARARU_TEST_FILTER:+--include-classname "$RARARU_TEST_FILTER"} >"$out" 2>&1
  rc=$?
  grep -E '\[X\]|MethodSource|=>' "$out" | head -60
  ok=$(sed -n 's/.*\[ *\([0-9]*\) tests successful.*/\1/p' "$out" | tail -1)
  bad=$(sed -n 's/.*\[ *\([0-9]*\) tests failed.*/\1/p' "$out" | tail -1)
  ok=${ok:-0}; bad=${bad:-0}
  if [ "$rc" -ne 0 ] && [ "$bad" -eq 0 ]; then
    tail -30 "$out"; bad=1
  fi
  bash "$top/scripts/jvm-warnings.sh" "$gc collector" "$log" "$out" || bad=$((bad + 1))
  echo "   $ok passed, $bad failed ($gc collector)"
  passed=$((passed + ok))
  failed=$((failed + bad))
done
# Further suites: each script in scripts/suites/ runs on the built tree and
# ends with its own line "N passed, N failed".
for suite in "$top"/scripts/suites/*.sh; do
  [ -e "$suite" ] || continue
  name=$(basename "$suite" .sh)
  echo "== suite $name"
  suite_out="$build/suite-$name.txt"
  bash "$suite" "$build" >"$suite_out" 2>&1
  rc=$?
  tail -n 25 "$suite_out"
  line=$(grep -E '^[0-9]+ passed, [0-9]+ failed' "$suite_out" | tail -1)
  ok=$(echo "$line" | sed -n 's/^\([0-9]*\) passed.*/\1/p'); ok=${ok:-0}
  bad=$(echo "$line" | sed -n 's/.* \([0-9]*\) failed.*/\1/p'); bad=${bad:-0}
  if [ "$rc" -ne 0 ] && [ "$bad" -eq 0 ]; then bad=1; fi
  passed=$((passed + ok))
  failed=$((failed + bad))
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
