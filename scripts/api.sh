#!/usr/bin/env bash
# Prints the public API of rararu.jar: each class of the jar, in the order of
# their names, as javap lists its public and protected members with their
# signatures (and the values of its constants). java/api.txt keeps this
# listing, and scripts/suites/jars.sh compares the built jar with it.
#
#   bash scripts/api.sh [JAR]       JAR defaults to build/rararu.jar
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jar=${1:-$top/build/rararu.jar}
jdk=/usr/lib/jvm/java-17-openjdk-amd64
[ -f "$jar" ] || { echo "no jar at $jar" >&2; exit 1; }
classes=$("$jdk/bin/jar" tf "$jar" | sed -n 's|\.class$||p' | tr / . | LC_ALL=C sort)
[ -n "$classes" ] || { echo "no class in $jar" >&2; exit 1; }
# shellcheck disable=SC2086
"$jdk/bin/javap" -protected -constants -cp "$jar" $classes | grep -v '^Compiled from '
