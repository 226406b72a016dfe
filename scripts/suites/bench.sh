#!/usr/bin/env bash
# Smoke run of the benchmark on a built tree: the exact figures (JNI calls
# and heap allocations per call) against their targets, a short timing pass
# that must run through and report every case and every width of the
# rotation on each JDK it runs on, and the rotation's compact binding against
# the library (the same answers, exceptions, trace lines and level-6 lines).
# No time is checked: the benchmark reports times, it does not judge them.
# The timing pass on JDK 25, which runs only where that JDK is installed,
# is reported on a line "ran: ..." or "not run: ...".
# usage: scripts/suites/bench.sh BUILD; ends with "N passed, N failed".
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
out="$build/bench"
java=/usr/lib/jvm/java-17-openjdk-amd64/bin/java
jvm=(-Djava.library.path="$build:$out" -cp "$build/rararu.jar:$out/rararu-bench.jar")

. "$(dirname "$0")/../suite-lib.sh"

rm -f "$out/counts.tsv" "$out/report.md"
if bash "$top/scripts/bench.sh" "$build" quick >"$build/bench-smoke.txt" 2>&1; then
  cases=$(wc -l <"$out/counts.tsv")
  unreported=$(cut -f1 "$out/counts.tsv" | while read -r id; do
    grep -q "^| \`$id\` |" "$out/report.md" || echo "$id"; done)
  [ -z "$unreported" ] && [ "$cases" -gt 0 ]
  result $? "the timing pass reports every counted case ($cases)${unreported:+; not: $unreported}"
  # one line per width and JDK, with the three sides' times and two ratios
  jdks=$(sed -n 's/.*; JDKs: \(.*\)\.$/\1/p' "$out/report.md" | wc -w)
  widths=$(grep -cE '^\| [0-9].* \(`rotation\.[0-9]+`\) \| [0-9.]+ \| [0-9.]+ \| [0-9.]+ \| -?[0-9.]+ \(' \
    "$out/report.md")
  [ "$jdks" -ge 1 ] && [ "$widths" -eq $((4 * jdks)) ]
  result $? "the timing pass reports the rotation at every width on every JDK ($widths lines, $jdks JDKs)"
  # JDK 25 is timed where it is installed
  if sed -n 's/.*; JDKs: \(.*\)\.$/\1/p' "$out/report.md" | grep -qw 25; then
    echo "ran: the timing pass on JDK 25"
  else
    echo "not run: the timing pass on JDK 25"
  fi
  # The report opens with its targets, each with its verdict: the rotation's
  # on every JDK, the two sizes and the exact counts; then the paths' bound
  # on every JDK. A quick run says at the top that its ratios are not
  # figures, and judges none of them.
  summary=$(sed -n '/^## Targets$/,/^## The rotation/p' "$out/report.md")
  rotations=$(grep -cE '^\| the rotation: .* \(JDK [0-9]+\) \| .* \| not judged \(quick run\) \|$' <<<"$summary")
  sizes=$(grep -cE '^\| the (Linux library|DLL) at most 2 MiB \| .* \| (met|missed|not measured) \|$' <<<"$summary")
  counts=$(grep -cE '^\| (JNI calls|heap allocations): .* \| (met|missed) \|$' <<<"$summary")
  bounds=$(grep -cE '^\| every path at most [0-9.]+ x its floor \(JDK [0-9]+\) \| .* \| not judged \(quick run\) \|$' \
    <<<"$summary")
  grep -q '^\*\*A quick run: its ratios are not figures\.\*\*' "$out/report.md" \
    && [ "$rotations" -eq "$jdks" ] && [ "$sizes" -eq 2 ] && [ "$counts" -eq 2 ] && [ "$bounds" -eq "$jdks" ]
  result $? "the quick report says its ratios are not figures, and opens with its targets ($rotations rotations, \
$sizes sizes, $counts counts) and the bound ($bounds JDKs), judging no ratio"
else
  result 1 "the benchmark did not run"
  tail -20 "$build/bench-smoke.txt"
fi

# The same counted calls in a checked JVM: the floors (and the wrappers) make
# no use of JNI that it warns of, the local references of a frame included
# (a few calls per case: the checked JVM copies every array held, 16 MiB
# ones too).
"$java" -Xcheck:jni "${jvm[@]}" pelora.tavic.bench.Bench count "$out/counts-checked.tsv" few \
  >"$build/bench-checked.txt" 2>&1
rc=$?
[ "$rc" -eq 0 ] || tail -20 "$build/bench-checked.txt"
[ "$rc" -eq 0 ] && bash "$top/scripts/jvm-warnings.sh" "the counted calls under -Xcheck:jni" "$build/bench-checked.txt"
result $? "the counted calls under -Xcheck:jni: no JNI warning"

# The compact binding behaves as the library: answers and exceptions of
# every function (checked JVM), and the trace lines, the references they
# print aside.
"$java" -Xcheck:jni "${jvm[@]}" pelora.tavic.bench.Bench same >"$build/bench-same.txt" 2>&1
rc=$?
# each of its verdicts a result; a run that ended badly without one, another
said=0
while read -r verdict what; do
  [ "$verdict" = ok ]
  result $? "$what"
  said=$((said + 1))
done < <(grep -E '^(ok|FAILED) ' "$build/bench-same.txt")
[ "$said" -gt 0 ] && { [ "$rc" -eq 0 ] || grep -q '^FAILED ' "$build/bench-same.txt"; }
[ $? -eq 0 ] || result 1 "the compact binding against the library did not run to the end (status $rc)"
grep -E '^       ' "$build/bench-same.txt"
[ "$rc" -eq 0 ] || tail -5 "$build/bench-same.txt"
bash "$top/scripts/jvm-warnings.sh" "the compact binding under -Xcheck:jni" "$build/bench-same.txt"
result $? "the compact binding's calls under -Xcheck:jni: no JNI warning"
for side in library compact; do
  "$java" "${jvm[@]}" pelora.tavic.bench.Bench trace "$side" 2>&1 | sed 's/0x[0-9a-f]*/REF/g' >"$out/trace-$side.txt"
done
lines=$(grep -c '^Executing ' "$out/trace-library.txt")
cmp -s "$out/trace-library.txt" "$out/trace-compact.txt" && [ "$lines" -gt 0 ]
result $? "the compact binding prints the library's trace line for every function ($lines lines)"
# At level 6 a handful of functions, each as in the rotation, with another
# kind of pointer object and a byteOffset, with each value array short, and
# with the level changed while NPP runs: the same lines and outcomes.
for side in library compact; do
  "$java" "${jvm[@]}" pelora.tavic.bench.Bench verbose "$side" 2>&1 | sed 's/0x[0-9a-f]*/REF/g' >"$out/verbose-$side.txt"
done
cases=$(grep -c '^-- ' "$out/verbose-library.txt")
opened=$(grep -c '^Initializing pointer data' "$out/verbose-library.txt")
released=$(grep -c '^Releasing ' "$out/verbose-library.txt")
cmp -s "$out/verbose-library.txt" "$out/verbose-compact.txt" && [ "$opened" -gt 0 ] && [ "$released" -gt 0 ]
result $? "at level 6 the compact binding prints the library's lines and outcomes ($cases cases, $opened pointers read, $released released)"
cmp -s "$out/verbose-library.txt" "$out/verbose-compact.txt" \
  || diff "$out/verbose-library.txt" "$out/verbose-compact.txt" | head -20
# And on the fake JVM, where any misuse of JNI is recorded: every function
# makes the library's JNI calls in the library's order through the compact
# binding, each reading or writing the same field (or acting on the same
# class or method), and answers 0 on both sides leaving nothing pending.
"$out/rararu_rotation" "$build" order >"$out/rotation-order.txt" 2>&1
rc=$?
[ "$rc" -eq 0 ] || head -20 "$out/rotation-order.txt"
result "$rc" "on the fake JVM the compact binding makes the library's JNI calls on the same fields in its order: $(tail -1 "$out/rotation-order.txt")"
for side in library compact bare; do
  "$out/rararu_rotation" "$build" "$side" "$(grep -c . "$out/gen/rotation.txt")" 2000 >"$out/rotation-$side.txt" 2>&1
  rc=$?
  [ "$rc" -eq 0 ] || cat "$out/rotation-$side.txt"
  result "$rc" "the rotation through the $side side on the fake JVM: every call answers 0, no misuse"
done

"$java" "${jvm[@]}" pelora.tavic.bench.Bench check "$out/counts.tsv" >"$build/bench-check.txt" 2>&1
grep -v -E '^[0-9]+ passed, [0-9]+ failed' "$build/bench-check.txt"
line=$(grep -E '^[0-9]+ passed, [0-9]+ failed' "$build/bench-check.txt" | tail -1)
ok=$(echo "$line" | sed -n 's/^\([0-9]*\) passed.*/\1/p')
bad=$(echo "$line" | sed -n 's/.* \([0-9]*\) failed.*/\1/p')
if [ -z "$line" ] || [ "${ok:-0}" -eq 0 ]; then
  echo "FAILED the exact figures were not checked: no case passed ($build/bench-check.txt)"
  failed=$((failed + 1))
fi
passed=$((passed + ${ok:-0}))
failed=$((failed + ${bad:-0}))
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
