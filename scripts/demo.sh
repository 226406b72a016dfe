#!/usr/bin/env bash
# Builds everything and runs the demo: the typical calls against the NPP
# stand-in with the trace on, and what NPP received for each.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/build.sh" >/dev/null
build="$top/build"
exec java -Djava.library.path="$build" -cp "$build/rararu.jar:$build/rararu-tests.jar:$build/rararu-demo.jar" pelora.tavic.demo.Demo
