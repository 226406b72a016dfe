#!/usr/bin/env bash
# Smoke run of the per-call benchmark on a built tree: the exact figures (JNI
# calls and heap allocations per call) against their targets, and a short
# timing pass that must run through and report every case. No time is
# checked: the benchmark reports times, it does not judge them.
# usage: scripts/suites/bench.sh BUILD; ends with "N passed, N failed".
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
out="$build/bench"
passed=0
failed=0

rm -f "$out/counts.tsv" "$out/report.md"
if bash "$top/scripts/bench.sh" "$build" quick >"$build/bench-smoke.txt" 2>&1; then
  cases=$(wc -l <"$out/counts.tsv")
  unreported=$(cut -f1 "$out/counts.tsv" | while read -r id; do
    grep -q "^| \`$id\` |" "$out/report.md" || echo "$id"; done)
  if [ -z "$unreported" ] && [ "$cases" -gt 0 ]; then
    echo "ok     the timing pass reports every counted case ($cases)"
    passed=$((passed + 1))
  else
    echo "FAILED the timing pass does not report: $unreported"
    failed=$((failed + 1))
  fi
else
  echo "FAILED the benchmark did not run:"
  tail -20 "$build/bench-smoke.txt"
  failed=$((failed + 1))
fi

java -cp "$build/rararu.jar:$out/rararu-bench.jar" pelora.tavic.bench.Bench check "$out/counts.tsv" \
  >"$build/bench-check.txt" 2>&1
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
