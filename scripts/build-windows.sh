#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Cross-builds the Windows programs with MinGW-w64 (after installing what it needs) into
# build-windows/, or DIR: vesmar.exe (the window), vesmar.scr (the screensaver) and
# vesmar-trace.exe (the call trace on the virtual clock), each linked statically, and packs
# DIR/vesmar-<version>-windows-x64.zip.
#   --no-setup   do not install packages (the tests' build: they are there or it fails)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
setup=1
out="$root/build-windows"
while [ $# -gt 0 ]; do
  case $1 in
    --no-setup) setup=0 ;;
    -h | --help)
      sed -n '3,7s/^# \{0,1\}//p' "$0"
      exit 0
      ;;
    -*)
      echo "usage: build-windows.sh [--no-setup] [DIR]" >&2
      exit 2
      ;;
    *) out=$1 ;;
  esac
  shift
done
if [ "$setup" = 1 ]; then
  "$root/scripts/setup.sh" windows
fi
if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  echo "build-windows: MinGW-w64 is not installed (scripts/setup.sh windows installs it)" >&2
  exit 1
fi
cmake -S "$root" -B "$out" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DVESMAR_SDL=OFF -DVESMAR_TOOLS=OFF -DVESMAR_TESTS=OFF -DVESMAR_BENCH=OFF >/dev/null
cmake --build "$out" -j"$(nproc)"

# Static through and through: a program that needs a DLL of the toolchain (libstdc++,
# libgcc, winpthread) would not start from the zip on a machine without MinGW.
for program in "$out"/frontends/windows/*.exe "$out"/frontends/windows/*.scr; do
  [ -e "$program" ] || continue
  imports=$(x86_64-w64-mingw32-objdump -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p')
  while read -r dll; do
    case ${dll,,} in
      kernel32.dll | user32.dll | gdi32.dll | winmm.dll | advapi32.dll | shell32.dll | comctl32.dll | msvcrt.dll | \
        ole32.dll | api-ms-win-*.dll) ;;
      *)
        echo "build-windows: $(basename "$program") needs $dll, which Windows does not have" >&2
        exit 1
        ;;
    esac
  done <<<"$imports"
done
find "$out" -maxdepth 1 -name 'vesmar-*-windows-x64.zip' -newer "$out/CMakeCache.txt" -printf 'build-windows: %p\n' 2>/dev/null || true
