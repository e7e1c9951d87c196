#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# What the screensaver costs beside a stock hack: vesmar --root and xscreensaver's swirl, side by
# side, each on a full-HD virtual X display of its own (so that each X server's CPU is its
# client's), for SECONDS (600 unless told: ten minutes, the title and much of the growth). CPU
# time from /proc (user + system ticks of the hack and of its X server), as a share of one core
# over the wall time measured; the machine may be busy, which lengthens neither.
# Usage: bench/saver-cost.sh VESMAR [SECONDS] [WIDTHxHEIGHT]   (prints one line per hack and the
# verdict against the goal: hack + X server at most 2 % of a core)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
vesmar=${1:?usage: saver-cost.sh VESMAR [SECONDS] [WIDTHxHEIGHT]}
seconds=${2:-600}
size=${3:-1920x1080}
swirl=/usr/libexec/xscreensaver/swirl
[ -x "$swirl" ] || { echo "saver-cost: $swirl is not installed (xscreensaver-data)" >&2; exit 2; }
work=$(mktemp -d)
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

# display NAME: an Xvfb of SIZE; sets disp and xp.
display() {
  Xvfb -displayfd 3 -noreset -screen 0 "${size}x24" -nolisten tcp 3>"$work/$1.display" >/dev/null 2>&1 &
  xp=$!
  pids+=("$xp")
  until [ -s "$work/$1.display" ] && [ -z "$(tail -c 1 "$work/$1.display")" ]; do sleep 0.05; done
  disp=":$(head -1 "$work/$1.display")"
}
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

display vesmar
vx=$xp
mkdir -p "$work/show"
cp "$root/vesmar.bin" "$work/show/"
(cd "$work/show" && DISPLAY=$disp exec "$vesmar" --root 2>"$work/vesmar.stderr") &
vh=$!
pids+=("$vh")
display swirl
sx=$xp
DISPLAY=$disp "$swirl" -root 2>"$work/swirl.stderr" &
sh=$!
pids+=("$sh")

sleep 1
t0=$(date +%s%N)
a0=$(ticks "$vh") b0=$(ticks "$vx") c0=$(ticks "$sh") d0=$(ticks "$sx")
sleep "$seconds"
a1=$(ticks "$vh") b1=$(ticks "$vx") c1=$(ticks "$sh") d1=$(ticks "$sx")
t1=$(date +%s%N)
hz=$(getconf CLK_TCK)
share() { awk -v t="$1" -v hz="$hz" -v ns=$((t1 - t0)) 'BEGIN { printf "%.2f", 100 * t / hz / (ns / 1e9) }'; }
v=$(share $((a1 - a0))) vxs=$(share $((b1 - b0))) s=$(share $((c1 - c0))) sxs=$(share $((d1 - d0)))
vt=$(share $((a1 - a0 + b1 - b0))) st=$(share $((c1 - c0 + d1 - d0)))
echo "over $seconds s at $size (% of one core): vesmar $v + X server $vxs = $vt; swirl $s + X server $sxs = $st"
awk -v t="$vt" 'BEGIN { if (t <= 2.0) print "goal (hack + X server <= 2 %): met"; else print "goal (hack + X server <= 2 %): NOT met" }'
