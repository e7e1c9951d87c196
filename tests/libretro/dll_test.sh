#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The Windows build of the core (vesmar_libretro.dll) under Wine, driven by a front-end of the
# tests' own (libretro_dll_check.exe): every frame of the first 20 s and its samples hash the
# same as the Linux core's in libretro_host, for the same start (12:00).
# Needs $WINDOWS_BUILD (the cross build), $WINE_PREFIX_FILE (tests/windows/prefix.sh's).
# Usage: dll_test.sh CORE HOST VESMAR_BIN
set -euo pipefail
core=$1 host=$2 bin=$3
dll=$WINDOWS_BUILD/frontends/libretro/vesmar_libretro.dll
check=$WINDOWS_BUILD/frontends/libretro/libretro_dll_check.exe
if [ ! -f "$dll" ] || [ ! -f "$check" ]; then
  echo "FAIL: no $dll or $check in the Windows build" >&2
  exit 1
fi
WINEPREFIX=$(cat "$WINE_PREFIX_FILE")
# No sound device: ALSA's and PulseAudio's drivers off, as in the Windows tests.
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winealsa.drv,winepulse.drv=d"
work=$(mktemp -d "${TMPDIR:-/tmp}/vesmar-libretro-dll.XXXXXX")
# The prefix is shared by turns: its Wine server ends with the case.
trap 'wineserver -k 2>/dev/null && wineserver -w 2>/dev/null; rm -rf "$work"' EXIT
mkdir "$work/system"
cp "$bin" "$work/system/"
cd "$work"
frames=1200
env -u DISPLAY wine "$check" "$dll" "$frames" "$work/system" </dev/null 2>windows.err | tr -d '\r' >windows.txt ||
  { echo "FAIL: libretro_dll_check.exe: $(cat windows.err)" >&2; exit 1; }
"$host" "$core" --frames "$frames" --hashes --system "$work/system" 2>linux.err | grep '^frame [0-9]' >linux.txt ||
  { echo "FAIL: libretro_host: $(cat linux.err)" >&2; exit 1; }
[ "$(grep -c '' windows.txt)" -eq "$frames" ] || { echo "FAIL: the DLL played $(grep -c '' windows.txt) frames" >&2; exit 1; }
if ! cmp -s windows.txt linux.txt; then
  echo "FAIL: the DLL's frames differ from the Linux core's, the first:" >&2
  diff windows.txt linux.txt | head -n 4 >&2
  exit 1
fi
grep -q "vesmar [0-9.]*: show 43200.00 (a fixed start)" windows.err || { echo "FAIL: the DLL's log: $(cat windows.err)" >&2; exit 1; }
echo "$frames frames and their samples the same from vesmar_libretro.dll under Wine as from vesmar_libretro.so"
