#!/usr/bin/env bash
# Installs what the build and the tests need, when it is missing (Debian).
set -euo pipefail
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v make >/dev/null || need+=(make)
command -v python3 >/dev/null || need+=(python3)
# Debian's JDK 17 builds the Java classes and always runs the tests.
# Its javadoc writes the API reference (the same package).
{ [ -x /usr/lib/jvm/java-17-openjdk-amd64/bin/javac ] && [ -x /usr/lib/jvm/java-17-openjdk-amd64/bin/javadoc ]; } \
  || need+=(openjdk-17-jdk-headless)
[ -f /usr/share/java/junit-platform-console-standalone.jar ] || need+=(junit5)
bash "$(dirname "$0")/install.sh" ${need[@]+"${need[@]}"}
