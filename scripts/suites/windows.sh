#!/usr/bin/env bash
# The Windows x64 build: cross-builds the DLLs with mingw-w64 from the same
# tree and checks what Windows sees of them: the export table against the
# Linux library's, the import table, a build against an NPP import library
# in place of the stand-in, and, where wine runs, a load through the Windows
# loader with calls into the library, and every wrapper called through a fake
# JVM on Linux and under wine with the two outputs compared line for line.
#
#   scripts/suites/windows.sh <Linux build dir>
#
# RARARU_WINE names the wine to run; set empty, the checks under wine are not
# run (as where wine is missing). The checks under wine are reported on a
# line "ran: the DLL under wine" or "not run: the DLL under wine" before the
# last one. Ends with "N passed, N failed".
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
linux=$(cd "${1:-$top/build}" && pwd)
win=$linux/windows
so=$linux/libRararu-linux-x86_64.so
dll=$win/Rararu-windows-x86_64.dll
passed=0
failed=0

pass() { echo "ok   $1"; passed=$((passed + 1)); }
fail() { echo "FAIL $1"; [ $# -gt 1 ] && printf '%s\n' "$2" | head -20 | sed 's/^/     /'; failed=$((failed + 1)); }
finish() {
  if [ $((passed + failed)) -eq 0 ]; then
    echo "FAIL nothing was checked"
    failed=1
  fi
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
}

install() { bash "$top/scripts/install.sh" "$@"; }

objdump=x86_64-w64-mingw32-objdump
# The names of a DLL's export table, sorted.
exports_of() {
  $objdump -p "$1" | awk '/^\[Ordinal\/Name Pointer\] Table/ {t = 1; next}
    t && /^[[:space:]]*$/ {t = 0}
    t {sub(/^[[:space:]]*\[[[:space:]]*[0-9]+\][[:space:]]*/, ""); print}' | sort
}
# "DLL function" for every entry of a DLL's import table.
imports_of() {
  $objdump -p "$1" | awk '/DLL Name:/ {d = $3; next}
    /^[[:space:]]*$/ {d = ""}
    d != "" && $1 ~ /^[0-9a-f]+$/ && NF >= 3 {print d, $3}'
}
# The name a DLL's export directory gives itself.
own_name() { $objdump -p "$1" | sed -n 's/^Name[[:space:]]*[0-9a-f]* //p' | head -1; }
# System DLLs, the C run time and NPP; nothing of the compiler's run time.
allowed_dll='^(KERNEL32\.dll|msvcrt\.dll|api-ms-win-crt-[a-z0-9-]+\.dll|npp64_42_9\.dll)$'

[ -f "$so" ] || { fail "the Linux library $so is built"; finish; }
nm -D --defined-only "$so" | awk '{print $3}' | sort >"$linux/linux-exports.txt"
nm -D --undefined-only "$so" | awk '$2 ~ /^nppi/ {print $2}' | sort >"$linux/linux-npp-imports.txt"

# --- the cross build ---------------------------------------------------------
echo "== cross build into $win"
if bash "$top/scripts/build-windows.sh" "$win" >"$win.log" 2>&1; then
  pass "Rararu-windows-x86_64.dll and npp64_42_9.dll cross-built with mingw-w64"
else
  fail "cross build (log: $win.log)" "$(grep -E 'error|Error' "$win.log" | head -20)"
  finish
fi

deps=$(cat "$win"/CMakeFiles/Rararu.dir/core/*.obj.d)
if grep -q "$top/platform/windows/include/jni_md.h" <<<"$deps" && ! grep -q 'include/linux/jni_md.h' <<<"$deps"; then
  pass "the library is compiled with our Windows jni_md.h and the JDK's jni.h"
else
  fail "the library is compiled with our Windows jni_md.h" "$(grep -o '[^ ]*jni[^ ]*\.h' <<<"$deps" | sort -u)"
fi

format=$($objdump -f "$dll" | sed -n 's/.*file format //p')
name=$(own_name "$dll")
if [ "$format" = pei-x86-64 ] && [ "$name" = Rararu-windows-x86_64.dll ]; then
  pass "$name is a PE32+ x86-64 DLL"
else
  fail "Rararu-windows-x86_64.dll is a PE32+ x86-64 DLL (format '$format', name '$name')"
fi

# --- the export table ----------------------------------------------------------
exports_of "$dll" >"$win/dll-exports.txt"
count=$(wc -l <"$win/dll-exports.txt")
if [ "$count" -gt 1 ] && cmp -s "$win/dll-exports.txt" "$linux/linux-exports.txt"; then
  pass "the DLL exports exactly the Linux library's $count names, undecorated"
else
  fail "the DLL exports exactly the Linux library's names (< DLL only, > Linux only)" \
    "$(diff "$win/dll-exports.txt" "$linux/linux-exports.txt" | grep '^[<>]')"
fi

# --- the import table ----------------------------------------------------------
imports_of "$dll" >"$win/dll-imports.txt"
dlls=$(cut -d' ' -f1 "$win/dll-imports.txt" | sort -u)
unexpected=$(grep -viE "$allowed_dll" <<<"$dlls")
if [ -z "$unexpected" ] && grep -qx npp64_42_9.dll <<<"$dlls"; then
  pass "the DLL imports only $(echo $dlls)"
else
  fail "the DLL imports only system DLLs, the C run time and npp64_42_9.dll" "$dlls"
fi
awk '$1 == "npp64_42_9.dll" {print $2}' "$win/dll-imports.txt" | sort >"$win/dll-npp-imports.txt"
nnpp=$(wc -l <"$win/dll-npp-imports.txt")
if [ "$nnpp" -gt 0 ] && cmp -s "$win/dll-npp-imports.txt" "$linux/linux-npp-imports.txt"; then
  pass "it imports from npp64_42_9.dll the $nnpp NPP functions the Linux library calls"
else
  fail "it imports from npp64_42_9.dll the NPP functions the Linux library calls (< DLL only, > Linux only)" \
    "$(diff "$win/dll-npp-imports.txt" "$linux/linux-npp-imports.txt" | grep '^[<>]')"
fi

stand_in=$win/npp64_42_9.dll
stand_in_dlls=$(imports_of "$stand_in" | cut -d' ' -f1 | sort -u)
missing=$(comm -23 "$win/dll-npp-imports.txt" <(exports_of "$stand_in"))
if [ "$(own_name "$stand_in")" = npp64_42_9.dll ] && [ -z "$missing" ] \
    && [ -z "$(grep -viE "$allowed_dll" <<<"$stand_in_dlls")" ]; then
  pass "the stand-in npp64_42_9.dll exports what the library imports and needs only $(echo $stand_in_dlls)"
else
  fail "the stand-in npp64_42_9.dll exports what the library imports and needs no compiler run time" \
    "$(echo "name: $(own_name "$stand_in")"; echo "imports: $stand_in_dlls"; echo "$missing" | head -5)"
fi

# --- against an NPP import library instead of the stand-in ------------------------
# An import library for npp64_42_9.dll, as the NPP installation provides one,
# made here from the functions the DLL imports; the build must link it and
# import the same functions, with no stand-in of its own.
npp_win=$linux/windows-npp
mkdir -p "$npp_win"
{ echo "LIBRARY npp64_42_9.dll"; echo "EXPORTS"; cat "$win/dll-npp-imports.txt"; } >"$npp_win/npp.def"
if x86_64-w64-mingw32-dlltool -d "$npp_win/npp.def" -D npp64_42_9.dll -l "$npp_win/npp.lib" \
    && bash "$top/scripts/build-windows.sh" "$npp_win" -DRARARU_NPP_LIBRARY="$npp_win/npp.lib" \
      >"$npp_win.log" 2>&1; then
  npp_dll=$npp_win/Rararu-windows-x86_64.dll
  if [ ! -e "$npp_win/npp64_42_9.dll" ] \
      && cmp -s <(imports_of "$npp_dll") "$win/dll-imports.txt" \
      && cmp -s <(exports_of "$npp_dll") "$win/dll-exports.txt"; then
    pass "with RARARU_NPP_LIBRARY=npp.lib the DLL links NPP's import library, no stand-in built, same tables"
  else
    fail "with RARARU_NPP_LIBRARY the DLL links the import library, no stand-in built, same tables" \
      "$(ls "$npp_win"/*.dll; diff <(imports_of "$npp_dll") "$win/dll-imports.txt" | head -10)"
  fi
else
  fail "cross build with RARARU_NPP_LIBRARY (log: $npp_win.log)" "$(grep -E 'error|Error' "$npp_win.log" | head -20)"
fi

# --- every wrapper through the fake JVM, on Linux --------------------------------
# tests/crosscheck/: the driver, built by both builds from the same source,
# calls every export the catalog lists; its Linux output is compared with the
# Windows one below.
linux_out=$linux/crosscheck-linux.txt
if "$linux/rararu_crosscheck" "$so" "$linux_out" 2>"$linux_out.err"; then
  pass "the driver called every wrapper on Linux: $(tail -1 "$linux_out" | sed 's/^summary: //')"
else
  fail "the driver called every wrapper on Linux" "$(cat "$linux_out.err"; tail -3 "$linux_out")"
fi

# --- through the Windows loader, under wine ------------------------------------
jdk=$(dirname "$(dirname "$(readlink -f "$(command -v javac)")")")
# With the fake JVM and the proxy of the cross build's test library.
# -Wno-ignored-attributes: JNICALL's stdcall means nothing on x64, which the
# proxy's templates are told.
if x86_64-w64-mingw32-g++-posix -std=c++17 -O2 -Wall -Wextra -Werror -Wno-ignored-attributes -static \
    -I"$top/platform/windows/include" -I"$jdk/include" -I"$top/tests/crosscheck" -I"$top/tests/harness" \
    "$top/tests/windows/load_dll.cpp" "$win/librararu_testjni.a" \
    -o "$win/load_dll.exe" 2>"$win/load_dll.log"; then
  pass "the loader test program cross-built"
else
  fail "the loader test program cross-built" "$(cat "$win/load_dll.log")"
  finish
fi

find_wine() {
  if command -v wine >/dev/null; then echo wine
  elif [ -x /usr/lib/wine/wine64 ]; then echo /usr/lib/wine/wine64
  fi
}
# What did not run: one line for test.sh to collect, one for the reader.
not_run() {  # WHY
  echo "not run: the DLL under wine"
  echo "     (the load through the Windows loader and every wrapper compared with Linux: $1)"
}
if [ "${RARARU_WINE+set}" ]; then
  wine=$RARARU_WINE
else
  wine=$(find_wine)
  [ -n "$wine" ] || { install wine wine64 || true; wine=$(find_wine); }
fi
export WINEDEBUG=-all WINEPREFIX=$win/wineprefix WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
if [ -z "$wine" ] && [ "${RARARU_WINE+set}" ]; then
  not_run "RARARU_WINE is set empty"
elif [ -z "$wine" ]; then
  not_run "wine is not installed and could not be installed"
elif ! timeout 240 "$wine" cmd /c echo wine-runs </dev/null 2>/dev/null | grep -q wine-runs; then
  not_run "$wine does not run here"
else
  echo "ran: the DLL under wine"
  out=$win/load_dll.txt
  (cd "$win" && timeout 120 "$wine" load_dll.exe Rararu-windows-x86_64.dll "$linux/linux-exports.txt" \
    </dev/null >"$out" 2>&1)
  rc=$?
  tr -d '\r' <"$out" | grep -vE '^[0-9]+ passed, [0-9]+ failed' | sed 's/^/  wine: /'
  line=$(tr -d '\r' <"$out" | grep -E '^[0-9]+ passed, [0-9]+ failed' | tail -1)
  ok=$(sed -n 's/^\([0-9]*\) passed.*/\1/p' <<<"$line")
  bad=$(sed -n 's/.* \([0-9]*\) failed.*/\1/p' <<<"$line")
  passed=$((passed + ${ok:-0}))
  failed=$((failed + ${bad:-0}))
  if [ "$rc" -ne 0 ] && [ "${bad:-0}" -eq 0 ]; then
    fail "load_dll.exe under wine ended with status $rc"
  fi
  # The level set through setLogLevelNative reached the library: level 5
  # traces the allocation, and only it (the null check comes before the trace).
  traces=$(tr -d '\r' <"$out" | grep -c '^Executing ')
  if [ "$traces" -eq 1 ] && tr -d '\r' <"$out" | grep -q \
      '^Executing nppiMalloc_8u_C1(nWidthPixels=64, nHeightPixels=32, pStepBytes=[0-9A-Fa-fx]*)$'; then
    pass "after setLogLevelNative(5) the library traces its call on standard output"
  else
    fail "after setLogLevelNative(5) the library traces exactly its one call ($traces trace lines)"
  fi

  # Every wrapper under wine, in one process: the same calls as on Linux.
  win_out=$win/crosscheck-windows.txt
  rm -f "$win_out"
  if (cd "$win" && timeout 600 "$wine" rararu_crosscheck.exe Rararu-windows-x86_64.dll crosscheck-windows.txt \
      </dev/null >crosscheck-windows.err 2>&1); then
    pass "the driver called every wrapper under wine: $(tail -1 "$win_out" | sed 's/^summary: //')"
  else
    fail "the driver called every wrapper under wine" "$(tr -d '\r' <"$win/crosscheck-windows.err"; tail -3 "$win_out")"
  fi
  # Linux and Windows must agree line for line; compare.py names the wrappers that differ.
  python3 "$top/tests/crosscheck/compare.py" "$linux/generated/catalog.txt" "$linux_out" "$win_out" \
    >"$win/crosscheck-compare.txt" 2>&1
  sed 's/^/  /' "$win/crosscheck-compare.txt"
  ok=$(grep -c '^ok ' "$win/crosscheck-compare.txt")
  bad=$(grep -c '^FAIL ' "$win/crosscheck-compare.txt")
  [ "$ok" -gt 0 ] || [ "$bad" -gt 0 ] || bad=1
  passed=$((passed + ok))
  failed=$((failed + bad))
fi
# The wine server of our prefix, and so whatever still runs in it, ends here.
if [ -n "$wine" ] && command -v wineserver >/dev/null; then
  wineserver -k 2>/dev/null
fi
finish
