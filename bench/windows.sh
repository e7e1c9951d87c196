#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The Windows build's figures: the zip's size, and under Wine (a fresh prefix of its own, a
# virtual X display) the window's start to its first picture and its CPU during the title.
# Builds with scripts/build-windows.sh. Usage: bench/windows.sh [BUILD_DIR]  (default
# build/figures-windows)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/figures-windows}
"$root/scripts/build-windows.sh" "$build" >/dev/null || exit 1
zip=$(echo "$build"/vesmar-*-windows-x64.zip)

work=$(mktemp -d)
# shellcheck source=../tests/sdl/lib.sh
. "$root/tests/sdl/lib.sh" # start_x, stop_x, ms, frame_row
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winealsa.drv,winepulse.drv=d"
cleanup() {
  wineserver -k 2>/dev/null
  stop_x
  rm -rf "$work"
}
trap cleanup EXIT
env -u DISPLAY wineboot -i >/dev/null 2>&1
wineserver -w
start_x
mkdir -p "$work/show"
(cd "$work/show" && cmake -E tar xf "$zip")

row() { printf '  %-52s %12s\n' "$1" "$2"; }
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }

# The launch to the banner's frame on the screen (a bound: the shot that first shows it ended
# then), twice: Wine starting, then with Wine's server up.
firsts=()
for run in 1 2; do
  [ "$run" = 2 ] && wineserver -p # stays up, as on a desktop where other Windows programs run
  t0=$(ms)
  (cd "$work/show" && exec wine vesmar.exe >/dev/null 2>&1 </dev/null) &
  pid=$!
  id=""
  while :; do
    [ -z "$id" ] && id=$(xdotool search --onlyvisible --name '^vesmar$' 2>/dev/null | head -1)
    [ -n "$id" ] && import -window "$id" "$work/shot.png" 2>/dev/null && [ "$(frame_row "$work/shot.png" 100)" -ge 600 ] && break
    [ $(($(ms) - t0)) -lt 60000 ] || break
  done
  first=$(($(ms) - t0))
  firsts+=("$first")
  # CPU of the program and of Wine's server from 1 s to 13 s after the banner appeared: the title.
  server=$(pgrep -n -x wineserver64 || pgrep -n wineserver)
  sleep 1
  p0=$(ticks "$pid") w0=$(ticks "$server")
  sleep 12
  p1=$(ticks "$pid") w1=$(ticks "$server")
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  [ "$run" = 1 ] && wineserver -w
done
hz=$(getconf CLK_TCK)

echo "Windows (MinGW-w64, under Wine $(wine --version 2>/dev/null | sed 's/^wine-//'), Xvfb, $(awk '{ print $1 }' /proc/loadavg) load):"
row "zip, bytes" "$(stat -c %s "$zip")"
row "vesmar.exe, vesmar.scr, bytes" "$(stat -c %s "$work/show/vesmar.exe"), $(stat -c %s "$work/show/vesmar.scr")"
row "start to the banner's frame on screen, ms (Wine starting)" "${firsts[0]}"
row "  the same with Wine's server up, ms" "${firsts[1]}"
row "CPU / wall of vesmar.exe during the title" "$(awk -v a="$p0" -v b="$p1" -v hz="$hz" 'BEGIN { printf "%.4f", (b - a) / hz / 12 }')"
row "  of Wine's server meanwhile" "$(awk -v a="$w0" -v b="$w1" -v hz="$hz" 'BEGIN { printf "%.4f", (b - a) / hz / 12 }')"
