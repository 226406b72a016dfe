#!/usr/bin/env bash
# Builds everything and runs the demo: the typical calls against the NPP
# stand-in with the trace on, and what NPP received for each.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/build.sh" >/dev/null
build="$top/build"
# From JDK 24 on the JVM warns when code on the class path loads a native
# library unless native access is enabled for it; JDKs that know the option
# get it.
flags=()
if java --enable-native-access=ALL-UNNAMED -version >/dev/null 2>&1; then
  flags+=(--enable-native-access=ALL-UNNAMED)
fi
exec java ${flags[@]+"${flags[@]}"} -Djava.library.path="$build" -cp "$build/rararu.jar:$build/rararu-tests.jar:$build/rararu-demo.jar" pelora.tavic.demo.Demo
