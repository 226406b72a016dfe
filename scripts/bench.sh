#!/usr/bin/env bash
# The per-call benchmark: what a wrapper call costs beyond NPP, as ratios
# against the JNI floor measured in the same JVM run, with the exact JNI
# calls and heap allocations of each call beside them.
#
#   bash scripts/bench.sh            builds everything, then measures
#   bash scripts/bench.sh BUILD      measures an already built tree
#   bash scripts/bench.sh BUILD quick  a few short rounds (a smoke run)
#
# The report (a Markdown table) is written to BUILD/bench/report.md and
# printed. It reports; it never fails on a time.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -ge 1 ]; then
  build=$(cd "$1" && pwd)
else
  bash "$top/scripts/build.sh"
  build="$top/build"
fi
mode=${2:-}
bash "$top/bench/build.sh" "$build"
out="$build/bench"
jvm=(java -Xms1g -Xmx1g -Djava.library.path="$build:$out" -cp "$build/rararu.jar:$out/rararu-bench.jar")

echo "== counting JNI calls and heap allocations per call" >&2
# The traced case prints to standard output: /dev/null.
LD_PRELOAD="$out/libRararuBenchHeap.so" "${jvm[@]}" pelora.tavic.bench.Bench count "$out/counts.tsv" >/dev/null

echo "== timing, one JVM, every case in every round" >&2
"${jvm[@]}" pelora.tavic.bench.Bench time "$out/counts.tsv" "$out/report.md" $mode >/dev/null 2>"$out/time.log" || {
  cat "$out/time.log" >&2
  exit 1
}
cat "$out/report.md"
