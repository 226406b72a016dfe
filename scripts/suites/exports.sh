#!/usr/bin/env bash
# The library exports JNI_OnLoad, setLogLevelNative and the wrappers of the
# tables, and nothing else: one wrapper for every line of the catalog.
set -uo pipefail
build=${1:-build}
lib="$build/libRararu-linux-x86_64.so"
nm -D --defined-only "$lib" | awk '{print $3}' | sort > "$build/exports-actual.txt"
wrappers=$(grep -vc '^#' "$build/generated/catalog.txt" 2>/dev/null)
count=$(wc -l < "$build/exports-actual.txt")
if [ "${wrappers:-0}" -eq 0 ]; then
  echo "the catalog $build/generated/catalog.txt lists no wrapper"
  echo "0 passed, 1 failed"
  exit 1
fi
if diff -u "$build/generated/exports.txt" "$build/exports-actual.txt" && [ "$count" -eq $((wrappers + 2)) ]; then
  echo "exports: $count symbols, as the tables give them ($wrappers wrappers)"
  echo "1 passed, 0 failed"
else
  echo "exports: $count symbols, want the $wrappers wrappers of the catalog and 2 more"
  echo "0 passed, 1 failed"
  exit 1
fi
