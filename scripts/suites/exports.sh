#!/usr/bin/env bash
# The library exports JNI_OnLoad, setLogLevelNative and the wrappers of the
# tables, and nothing else.
set -uo pipefail
build=${1:-build}
lib="$build/libRararu-linux-x86_64.so"
nm -D --defined-only "$lib" | awk '{print $3}' | sort > "$build/exports-actual.txt"
if diff -u "$build/generated/exports.txt" "$build/exports-actual.txt"; then
  echo "exports: $(wc -l < "$build/exports-actual.txt") symbols, as the tables give them"
  echo "1 passed, 0 failed"
else
  echo "0 passed, 1 failed"
  exit 1
fi
