#!/usr/bin/env bash
# Builds everything and runs every test in a real JVM under -Xcheck:jni, on
# Debian's JDK 17 and on each further JDK of version 21 or later that is
# installed (in /usr/lib/jvm; or, when JAVA_HOMES is set, the JDK homes it
# names, separated by ':' or spaces; JAVA_HOMES= runs JDK 17 alone). On each
# JDK: the whole Java suite with the default collector and with the serial
# one, which reports JNI calls made inside critical regions; then the tests of
# pointer views, critical holds and write-backs with each further collector
# the JDK offers as a product option (parallel, ZGC, Shenandoah, and their
# generational modes). Any JNI warning of the JVM fails the run, and so does
# a run that executes no test or misses a class it should have run. Then the
# suites of scripts/suites/, each of which must check something. Ends with
# one line "N passed, N failed", or, where a check did not run, "N passed,
# N failed; not run: WHAT, WHAT": the checks a suite names on its lines
# "not run: WHAT" (the DLL under wine where wine cannot run, say; each such
# check is listed in optional_checks below, and a suite must report it
# "ran: WHAT" or "not run: WHAT"), the test classes RARARU_TEST_FILTER leaves
# out, and JUnit tests skipped or aborted.
# A further JDK that is not installed is named at the start, not there: the
# tests run on every JDK found, and 17 is required.
# What did not run never fails the run; it is named so that the run is not
# taken for a full one.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/build.sh" || { echo "0 passed, 1 failed"; exit 1; }
build="$top/build"
junit=/usr/share/java/junit-platform-console-standalone.jar
debian_jdk=/usr/lib/jvm/java-17-openjdk-amd64
# Releases with long-term support since 17: named when missing.
lts="21 25"
# The classes whose calls view pointers, hold arrays critically and write
# back (buffers, matrices, pointer arrays, bounds and buffer lifetime, at
# scale and from eight threads).
held='pelora\.tavic\.test\.(PointerView|PointerArray|Bounds|Matrix|MidCall|Scale|Concurrency)Test'
passed=0
failed=0
# What did not run, each named once, in the order found.
not_run=()
skipped() {
  local w
  for w in ${not_run[@]+"${not_run[@]}"}; do
    [ "$w" = "$1" ] && return
  done
  not_run+=("$1")
}

# The feature release of the JDK at $1 (0 when unknown).
feature() {
  local v
  v=$(sed -n 's/^JAVA_VERSION="\(.*\)"$/\1/p' "$1/release" 2>/dev/null)
  [ -n "$v" ] || v=$("$1/bin/java" -version 2>&1 </dev/null | sed -n '1s/^[^"]*"\([^"]*\)".*/\1/p')
  v=${v#1.}
  v=${v%%[!0-9]*}
  echo "${v:-0}"
}

# Whether the JVM at $1 starts with the flags that follow and says nothing of
# them; if not, sets $refusal to what it said.
refusal=
starts() {
  local java=$1/bin/java said
  shift
  if said=$("$java" "$@" -version 2>&1 </dev/null) && ! grep -qi warning <<<"$said"; then
    return 0
  fi
  refusal=$(grep -viE '^(openjdk|java) version|Runtime Environment|Server VM \(|^Error: |^Error occurred' <<<"$said" | head -1)
  return 1
}

# The JDKs to run on, as "feature home" lines: Debian's 17, then each further
# JDK of 21 or later, each once however many names it has.
jdks="17 $debian_jdk"
seen=" $(readlink -f "$debian_jdk") "
if [ "${JAVA_HOMES+set}" ]; then
  where="JAVA_HOMES"
  read -ra candidates <<<"${JAVA_HOMES//:/ }"
  named=1
else
  where=/usr/lib/jvm
  candidates=(/usr/lib/jvm/*)
  named=0
fi
for c in ${candidates[@]+"${candidates[@]}"}; do
  home=$(readlink -f "$c") || continue
  [ -n "$home" ] || continue
  case "$seen" in *" $home "*) continue ;; esac
  if [ ! -x "$home/bin/java" ]; then
    [ "$named" -eq 1 ] && echo "== $c: no bin/java there, not run"
    continue
  fi
  seen="$seen$home "
  v=$(feature "$home")
  if [ "$v" -lt 21 ]; then
    echo "== $c: JDK $v, older than 21, not run"
  elif [ ! -x "$home/bin/javac" ]; then
    # LoadTest compiles classes in the JVM under test
    echo "== $c: JDK $v without javac (a runtime only), not run"
  else
    jdks="$jdks"$'\n'"$v $home"
  fi
done
jdks=$(sort -n -s -k1,1 <<<"$jdks")
while read -r v home; do
  [ "$v" -eq 17 ] && what=" (Debian's)" || what=""
  echo "== JDK $v$what: $home"
done <<<"$jdks"
for v in $lts; do
  if ! grep -q "^$v " <<<"$jdks"; then
    echo "== JDK $v: not found in $where, not run (it is optional)"
  fi
done

# The test classes of the tests jar (every class named ...Test), and those
# each JUnit run must run: the ones RARARU_TEST_FILTER matches (JUnit matches
# the whole class name), and of them the held ones. A run that finds fewer,
# or no test at all, fails.
all_classes=$("$debian_jdk/bin/jar" tf "$build/rararu-tests.jar" 2>/dev/null | sed -n 's|^\([^$]*Test\)\.class$|\1|p' | tr / . | sort)
if [ -z "$all_classes" ]; then
  echo "no test class in $build/rararu-tests.jar"
  echo "0 passed, 1 failed"
  exit 1
fi
selected=$all_classes
if [ -n "${RARARU_TEST_FILTER:-}" ]; then
  selected=$(grep -P -x -- "$RARARU_TEST_FILTER" <<<"$all_classes")
  left=$(( $(grep -c . <<<"$all_classes") - $(grep -c . <<<"$selected") ))
  [ "$left" -gt 0 ] && skipped "the test classes RARARU_TEST_FILTER leaves out ($left of $(grep -c . <<<"$all_classes"))"
fi
selected_held=$(grep -P -x -- "$held" <<<"$selected")
# Without a filter the held runs have their classes; where none is found, the
# pattern has lost them.
if [ -z "${RARARU_TEST_FILTER:-}" ] && [ -z "$selected_held" ]; then
  echo "== no test class matches the pattern of the held runs: $held"
  failed=$((failed + 1))
fi
if [ -z "$selected" ]; then
  echo "== RARARU_TEST_FILTER='$RARARU_TEST_FILTER' matches no test class (the whole class name must match); classes:"
  sed 's/^/     /' <<<"$all_classes"
fi

# One JUnit run: JDK feature release and home, run name, the classes
# (everything, or the held ones), the collector's flags.
junit_run() {
  local v=$1 home=$2 name=$3 classes=$4
  shift 4
  local flags=(-Xcheck:jni "$@")
  local want=$selected
  [ "$classes" = held ] && want=$selected_held
  local title="JDK $v, $name collector"
  if [ -z "$want" ]; then
    if [ "$classes" = held ] && [ -n "$selected" ]; then
      echo "== pointer views, holds and write-backs, $title: not run, RARARU_TEST_FILTER selects none of their classes"
    else
      echo "== tests, $title: FAILED, no test class to run"
      failed=$((failed + 1))
    fi
    return
  fi
  starts "$home" --enable-native-access=ALL-UNNAMED && flags+=(--enable-native-access=ALL-UNNAMED)
  local filter=${RARARU_TEST_FILTER:-}
  if [ "$classes" = held ]; then
    filter="${filter:+(?=(?:$filter)\$)}(?:$held)"
  fi
  local log="$build/jvm-$v-$name.log"
  local out="$build/junit-$v-$name.txt"
  local start=$SECONDS
  rm -f "$log"
  if [ "$classes" = held ]; then
    echo "== pointer views, holds and write-backs, $title: ${flags[*]}"
  else
    echo "== tests, $title: ${flags[*]}"
  fi
  "$home/bin/java" "${flags[@]}" -XX:+UnlockDiagnosticVMOptions -XX:+LogVMOutput -XX:LogFile="$log" \
    -Djava.library.path="$build" -Drararu.catalog="$build/generated/catalog.txt" \
    -Drararu.childflags="${flags[*]}" -Drararu.classpath="$build/rararu.jar:$build/rararu-tests.jar" \
    -jar "$junit" --disable-banner --disable-ansi-colors --details=tree --details-theme=ascii \
    --class-path "$build/rararu.jar:$build/rararu-tests.jar" --scan-class-path \
    ${filter:+--include-classname "$filter"} >"$out" 2>&1 </dev/null
  local rc=$?
  grep -E '\[X\]|MethodSource|=>' "$out" | head -60
  local ok bad
  ok=$(sed -n 's/.*\[ *\([0-9]*\) tests successful.*/\1/p' "$out" | tail -1)
  bad=$(sed -n 's/.*\[ *\([0-9]*\) tests failed.*/\1/p' "$out" | tail -1)
  ok=${ok:-0}; bad=${bad:-0}
  if [ "$rc" -ne 0 ] && [ "$bad" -eq 0 ]; then
    tail -30 "$out"; bad=1
  fi
  # Tests JUnit skipped (disabled) or aborted (an assumption that failed),
  # and classes it skipped whole: not failures, but not run.
  local kind n
  for kind in "tests skipped" "tests aborted" "containers skipped" "containers aborted"; do
    n=$(sed -n "s/.*\[ *\([0-9]*\) $kind .*/\1/p" "$out" | tail -1)
    if [ "${n:-0}" -gt 0 ]; then
      echo "   not run: $n $kind ($title)"
      junit_unrun=$((junit_unrun + n))
    fi
  done
  # It ran tests, and every class it should have.
  if [ $((ok + bad)) -eq 0 ]; then
    echo "   FAILED: the run executed no test (exit $rc)"
    tail -15 "$out"
    bad=1
  fi
  local c
  for c in $want; do
    if ! grep -qE -- "-- ${c##*.} \[" "$out"; then
      echo "   FAILED: $c did not run"
      bad=$((bad + 1))
    fi
  done
  bash "$top/scripts/jvm-warnings.sh" "$title" "$log" "$out" || bad=$((bad + 1))
  echo "   $ok passed, $bad failed ($title, $((SECONDS - start)) s)"
  passed=$((passed + ok))
  failed=$((failed + bad))
}

ran=()
junit_unrun=0
while read -r v home; do
  junit_run "$v" "$home" default all
  junit_run "$v" "$home" serial all -XX:+UseSerialGC
  # the further collectors; ZGC is generational alone from 23 on, and
  # offers it as a choice in 21 and 22
  gcs="parallel -XX:+UseParallelGC"
  if [ "$v" -ge 23 ]; then
    gcs="$gcs"$'\n'"zgc-generational -XX:+UseZGC"
  else
    gcs="$gcs"$'\n'"zgc -XX:+UseZGC"
    [ "$v" -ge 21 ] && gcs="$gcs"$'\n'"zgc-generational -XX:+UseZGC -XX:+ZGenerational"
  fi
  gcs="$gcs"$'\n'"shenandoah -XX:+UseShenandoahGC"
  gcs="$gcs"$'\n'"shenandoah-generational -XX:+UseShenandoahGC -XX:ShenandoahGCMode=generational"
  while read -r name gc; do
    # shellcheck disable=SC2086
    if starts "$home" $gc; then
      # a small heap, so that the collector runs its cycles while calls
      # hold arrays (with the default heap it would seldom run at all)
      junit_run "$v" "$home" "$name" held -Xmx32m $gc
    else
      echo "== $name collector: not run on JDK $v, which refuses $gc: $refusal"
    fi
  done <<<"$gcs"
  ran+=("JDK $v")
done <<<"$jdks"
echo "== the Java tests ran on: $(IFS=,; echo "${ran[*]}" | sed 's/,/, /g')"
[ "$junit_unrun" -gt 0 ] && skipped "the JUnit tests and classes skipped or aborted ($junit_unrun in all the runs)"

# Further suites: each script in scripts/suites/ runs on the built tree and
# ends with its own line "N passed, N failed"; a suite without that line, or
# that passed and failed nothing, fails.
# The checks a suite may leave out where the machine cannot run them, as
# "suite: WHAT" (docs/checks.md tells what each needs). The suite reports each
# on a line "ran: WHAT" or "not run: WHAT"; a check it reports neither way,
# or one that is not in this list, fails, whatever else the suite printed.
optional_checks='windows: the DLL under wine
bench: the timing pass on JDK 25'
suites=0
for suite in "$top"/scripts/suites/*.sh; do
  [ -e "$suite" ] || continue
  suites=$((suites + 1))
  name=$(basename "$suite" .sh)
  echo "== suite $name"
  suite_out="$build/suite-$name.txt"
  bash "$suite" "$build" >"$suite_out" 2>&1
  rc=$?
  tail -n 25 "$suite_out"
  line=$(grep -E '^[0-9]+ passed, [0-9]+ failed' "$suite_out" | tail -1)
  ok=$(echo "$line" | sed -n 's/^\([0-9]*\) passed.*/\1/p'); ok=${ok:-0}
  bad=$(echo "$line" | sed -n 's/^[0-9]* passed, \([0-9]*\) failed.*/\1/p'); bad=${bad:-0}
  # the checks it may leave out, each reported run or not run
  mine=$(sed -n "s/^$name: //p" <<<"$optional_checks")
  while read -r what; do
    [ -n "$what" ] || continue
    if grep -qxF "not run: $what" "$suite_out"; then
      skipped "$what"
    elif ! grep -qxF "ran: $what" "$suite_out"; then
      echo "   FAILED: suite $name reported neither \"ran: $what\" nor \"not run: $what\""
      bad=$((bad + 1))
    fi
  done <<<"$mine"
  while read -r what; do
    [ -n "$what" ] || continue
    if ! grep -qxF -- "$what" <<<"$mine"; then
      echo "   FAILED: suite $name reports \"$what\", which scripts/test.sh does not know may be left out"
      bad=$((bad + 1))
    fi
  done < <(sed -n 's/^\(not run\|ran\): \(.*\)$/\2/p' "$suite_out")
  if [ -z "$line" ]; then
    echo "   FAILED: suite $name ended without its line \"N passed, N failed\" (exit $rc)"
    bad=$((bad + 1))
  elif [ $((ok + bad)) -eq 0 ]; then
    echo "   FAILED: suite $name checked nothing"
    bad=1
  fi
  if [ "$rc" -ne 0 ] && [ "$bad" -eq 0 ]; then bad=1; fi
  passed=$((passed + ok))
  failed=$((failed + bad))
done
if [ "$suites" -eq 0 ]; then
  echo "== no suite in $top/scripts/suites"
  failed=$((failed + 1))
fi
summary="$passed passed, $failed failed"
if [ ${#not_run[@]} -gt 0 ]; then
  list=${not_run[0]}
  for what in "${not_run[@]:1}"; do list="$list, $what"; done
  summary="$summary; not run: $list"
fi
echo "$summary"
[ "$failed" -eq 0 ]
