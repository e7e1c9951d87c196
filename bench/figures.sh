#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The show's figures, measured in one run and printed as ratios beside their targets:
#   - the real window under a virtual X display (bench/window_pace: the window front-end with a
#     frame observer and a timestamping decorator): the title's pace, CPU during the title and
#     during a key wait, 1000 pauses of 0.1 tick, start to first frame, peak resident memory;
#   - the screensaver mode on a 1920x1080 root window: CPU of the saver and of the X server
#     through the title, peak resident memory; and over ten minutes (SAVER_SECONDS) beside
#     xscreensaver's swirl, each hack with an X server of its own (bench/saver-cost.sh);
#   - the whole show in virtual time (vesmar-record with no outputs) for a few start times:
#     CPU seconds per virtual hour;
#   - the page in headless Chromium and Firefox ESR (bench/page-cost.sh): CPU of the browser's
#     processes during the title and the field beside a blank page's, the bytes of a visit;
#   - the Windows build under Wine (bench/windows.sh): the zip's size, start to the first
#     picture, CPU during the title;
#   - the window's title through real sound servers, idle and with one busy loop per core
#     (bench/sound_servers.sh): over ten minutes through each server, every flash on screen
#     against its sound, thumps whole, CPU, first picture, real-time priority; through
#     disturbances too.
# Builds what it needs in Release. Usage: bench/figures.sh [BUILD_DIR]  (default build/figures)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/figures}
"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVESMAR_TESTS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target window_pace vesmar vesmar-record screen_probe >/dev/null

work=$(mktemp -d)
# shellcheck source=../tests/sdl/lib.sh
. "$root/tests/sdl/lib.sh"  # start_x, stop_x: a virtual X display of our own
cleanup() {
  stop_x
  rm -rf "$work"
}
trap cleanup EXIT
start_x

# The window, with its sound on SDL's disk driver (a device that keeps real time) into nothing.
cd "$root"
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null \
  "$build/bench/window_pace" --launched-at "$(date +%s%N)" >"$work/window"

# The screensaver on a full-HD root window, through the title (12.8 s from its start): CPU
# ticks of the saver and of the X server between 0.5 s and 12.5 s.
stop_x
start_x 1920x1080
mkdir -p "$work/saver"
cp "$root/vesmar.bin" "$work/saver/"
(cd "$work/saver" && exec "$build/frontends/sdl/vesmar" --root 2>/dev/null) &
saver=$!
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
sleep 0.5
s0=$(ticks "$saver") x0=$(ticks "$xpid")
sleep 12
s1=$(ticks "$saver") x1=$(ticks "$xpid")
saver_rss=$(awk '/^VmHWM/ { print $2 }' "/proc/$saver/status")
kill -TERM "$saver"
wait "$saver" 2>/dev/null || true
hz=$(getconf CLK_TCK)

# The whole show in virtual time, nothing written.
for start in 0 21600 43200 64800; do
  /usr/bin/time -f "time %U %S %M" "$build/frontends/record/vesmar-record" --time "$start" 2>"$work/record-$start"
done

get() { awk -v k="$1" '$1 == k { print $2 }' "$work/window"; }
row() {  # name value target verdict
  printf '  %-52s %12s   %-14s %s\n' "$1" "$2" "$3" "$4"
}
check() {  # value low high -> ok / MISS
  awk -v v="$1" -v lo="$2" -v hi="$3" 'BEGIN { print (v >= lo && v <= hi) ? "ok" : "MISS" }'
}
fmt() { awk -v v="$1" -v f="$2" 'BEGIN { printf f, v }'; }

echo "The window (Xvfb, $(awk '{ print $1 }' /proc/loadavg) load, $(nproc) cores):"
v=$(get title_pace)
row "title pace: banner frame drawn to wipe / 232.7 ticks" "$(fmt "$v" %.5f)" "1.000-1.003" "$(check "$v" 1.000 1.003)"
v=$(get title_pace_seen)
row "  the same, banner shown to wipe shown" "$(fmt "$v" %.5f)" "" ""
row "  title wall time, s (schedule 12.786)" "$(fmt "$(get title_wall_s)" %.4f)" "" ""
row "  frames presented per second in the title" "$(fmt "$(get title_frames_per_s)" %.1f)" "" ""
v=$(get title_cpu_per_wall)
row "CPU / wall during the title" "$(fmt "$v" %.4f)" "<= 0.05" "$(check "$v" 0 0.05)"
v=$(get keywait_cpu_per_wall)
row "CPU / wall during the key wait ($(fmt "$(get keywait_wall_s)" %.1f) s)" "$(fmt "$v" %.4f)" "<= 0.01" "$(check "$v" 0 0.01)"
v=$(get pauses_wall_over_schedule)
row "1000 pauses of 0.1 tick: wall / schedule" "$(fmt "$v" %.5f)" "1 (no drift)" "$(check "$v" 1.0 1.001)"
row "  largest single lateness, ms" "$(fmt "$(get pauses_max_late_ms)" %.2f)" "" ""
row "  CPU / wall during the pauses" "$(fmt "$(get pauses_cpu_per_wall)" %.4f)" "" ""
v=$(get start_to_first_frame_ms)
row "start to first frame, ms" "$(fmt "$v" %.1f)" "<= 200" "$(check "$v" 0 200)"
row "  start of main() to first frame, ms" "$(fmt "$(get main_to_first_frame_ms)" %.1f)" "" ""
row "  start of main() to the banner's frame shown, ms" "$(fmt "$(get main_to_banner_frame_ms)" %.1f)" "" ""
row "peak resident memory, MiB" "$(fmt "$(get peak_rss_mib)" %.1f)" "" ""

echo "The screensaver (vesmar --root on a 1920x1080 Xvfb root window, the title):"
v=$(awk -v a="$s0" -v b="$s1" -v hz="$hz" 'BEGIN { print (b - a) / hz / 12 }')
row "CPU / wall of the saver during the title" "$(fmt "$v" %.4f)" "<= 0.05" "$(check "$v" 0 0.05)"
row "  CPU / wall of the X server meanwhile" "$(fmt "$(awk -v a="$x0" -v b="$x1" -v hz="$hz" 'BEGIN { print (b - a) / hz / 12 }')" %.4f)" "" ""
row "  peak resident memory, MiB" "$(fmt "$saver_rss" "%.0f" | awk '{ printf "%.1f", $1 / 1024 }')" "" ""

echo "The screensaver beside xscreensaver's swirl (bench/saver-cost.sh, each on a 1920x1080 Xvfb of its own,"
echo "${SAVER_SECONDS:-600} s; CPU time from /proc as a share of one core):"
"$root/bench/saver-cost.sh" "$build/frontends/sdl/vesmar" "${SAVER_SECONDS:-600}" >"$work/saver-cost"
read -r v vx vt s sx st < <(sed -n 's/.*vesmar \([0-9.]*\) + X server \([0-9.]*\) = \([0-9.]*\); swirl \([0-9.]*\) + X server \([0-9.]*\) = \([0-9.]*\)$/\1 \2 \3 \4 \5 \6/p' "$work/saver-cost")
row "saver + its X server, % of a core" "$vt" "<= 2" "$(check "$vt" 0 2)"
row "  the saver; its X server" "$v; $vx" "" ""
row "  swirl + its X server (beside it)" "$st" "" ""
row "  swirl; its X server" "$s; $sx" "" ""

echo "The whole show in virtual time (vesmar-record, no outputs):"
for start in 0 21600 43200 64800; do
  f="$work/record-$start"
  virtual=$(sed -n 's/^vesmar-record: \([0-9.]*\) virtual seconds.*/\1/p' "$f")
  read -r _ user sys rss < <(grep '^time ' "$f")
  perhour=$(awk -v u="$user" -v s="$sys" -v v="$virtual" 'BEGIN { printf "%.3f", (u + s) / (v / 3600) }')
  row "--time $start: CPU s per virtual hour ($(fmt "$virtual" %.0f) s shown)" "$perhour" "" ""
  row "  peak resident memory, MiB" "$(fmt "$rss" "%.0f" | awk '{ printf "%.1f", $1 / 1024 }')" "" ""
done

# The page in headless Chromium and Firefox ESR: CPU during the title and the field beside a
# blank page's, and the bytes of a first visit (bench/page-cost.sh).
echo "The page (beside the window's CPU / wall during the title above):"
"$root/bench/page-cost.sh" | sed 's/^/  /'

# The Windows build under Wine (bench/windows.sh): the zip's size, start to first picture, CPU
# in the title.
"$root/bench/windows.sh" "$build-windows"

# Last, as it loads every core for a while: ten minutes of titles a row without a disturbance
# (SOUND_MINUTES), eight titles a row with one, the rows side by side (the busy ones after the
# rest): about 25 minutes.
stop_x
MINUTES=${SOUND_MINUTES:-10} REPEAT=8 SIDE=1 "$root/bench/sound_servers.sh" "$build/frontends/sdl/vesmar" "$build/frontends/record/vesmar-record" \
  "$build/tests/sdl/screen_probe"
