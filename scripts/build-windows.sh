#!/usr/bin/env bash
# Cross-builds the Windows x64 DLLs on Debian with mingw-w64: the library
# Rararu-windows-x86_64.dll and, unless a real NPP is named, the NPP stand-in
# npp64_42_9.dll beside it.
#
#   scripts/build-windows.sh [build dir] [cmake options...]
#
# The build dir defaults to build/windows. Options go to the configure step,
# for example -DRARARU_NPP_LIBRARY=/path/to/npp.lib to link NPP's import
# library instead of the stand-in.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$top/build/windows}
[ $# -gt 0 ] && shift
bash "$top/scripts/setup.sh"
command -v x86_64-w64-mingw32-g++-posix >/dev/null || bash "$top/scripts/install.sh" g++-mingw-w64-x86-64
# jni.h is the JDK's platform-independent one; the Windows part (jni_md.h)
# is ours.
jdk=$(dirname "$(dirname "$(readlink -f "$(command -v javac)")")")
cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" \
  -DRARARU_JNI_INCLUDE="$top/platform/windows/include;$jdk/include" "$@" >/dev/null
. "$top/scripts/jobs.sh"
cmake --build "$dir" -j "$jobs"
