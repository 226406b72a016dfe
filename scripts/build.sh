#!/usr/bin/env bash
# Builds the library, the NPP stand-in, the Java classes, the demo and the tests into build/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/setup.sh"
# The jars are compiled by Debian's JDK 17, whatever java comes first on PATH,
# so that every JDK the tests run on (17 and later) reads the same jars.
jdk=/usr/lib/jvm/java-17-openjdk-amd64
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=Release \
  -DRARARU_JAVAC="$jdk/bin/javac" -DRARARU_JAR="$jdk/bin/jar" >/dev/null
. "$top/scripts/jobs.sh"
cmake --build "$top/build" -j "$jobs"
