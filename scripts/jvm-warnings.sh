#!/usr/bin/env bash
# Fails (exit 1) when a JVM's output or log holds a warning of its JNI
# checks, and prints them under the title given as $1.
set -u
title=$1
shift
pattern='WARNING|FATAL|Warning: Calling other JNI'
grep -aqE "$pattern" "$@" 2>/dev/null || exit 0
echo "JVM warnings ($title):"
grep -aE -A3 "$pattern" "$@" 2>/dev/null | head -40
exit 1
