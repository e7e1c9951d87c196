# SPDX-License-Identifier: GPL-2.0-or-later
# shellcheck shell=bash
# Sourced: $work, $vesmar, $here and $out are the caller's, and the results (lpid, rc, took...)
# are variables the caller reads.
# shellcheck disable=SC2154,SC2034
# Shared by window_test.sh and scripts/soak.sh: a virtual X display of our own, the show
# started in a folder, waits with a deadline, screenshots. Needs $work (a scratch folder) and
# $vesmar; `fail` may be redefined by the caller.
xpid=""

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
ms() { echo $(($(date +%s%N) / 1000000)); }

# start_x [WIDTHxHEIGHT [XVFB-OPTIONS...]]: Xvfb (1280x1024 unless told) picks a free display number and tells it
# on fd 3 once it takes clients. -noreset: an X server resets when its last client leaves, and
# drops whoever is connecting at that moment; with xdotool coming and going beside the show,
# that would be a window now and then turned away.
start_x() {
  local size=${1:-1280x1024}
  [ $# -gt 0 ] && shift
  rm -f "$work/display"  # a display number from an earlier server here would be taken for this one
  Xvfb -displayfd 3 -noreset -screen 0 "${size}x24" -nolisten tcp "$@" 3>"$work/display" >/dev/null 2>"$work/xvfb.log" &
  xpid=$!
  # The number and its newline come in one write.
  until [ -s "$work/display" ] && [ -z "$(tail -c 1 "$work/display")" ]; do
    kill -0 "$xpid" 2>/dev/null || fail "Xvfb ended: $(tail -n 3 "$work/xvfb.log")"
    sleep 0.05
  done
  DISPLAY=":$(head -1 "$work/display")"
  export DISPLAY
}

stop_x() {
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null && wait "$xpid" 2>/dev/null
  xpid=""
}

# launch DIR AUDIO-FILE [env ...]: starts the show in DIR with its sound in AUDIO-FILE through
# SDL's disk driver (the window opens float32, mono, 48000 Hz, 512 frames; SDL's
# SDL_AUDIO_FREQUENCY and friends only fill in what a program leaves open, so they change
# nothing here) and its stderr in DIR.stderr; sets lpid and lstart (ms).
launch() {
  local dir=$1 sound=$2
  shift 2
  lstart=$(ms)
  (cd "$dir" && exec env SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$sound" "$@" "$vesmar" 2>"$dir.stderr" >"$dir.stdout") &
  lpid=$!
}

# window_of PID: the id of its visible window, waiting up to 30 s (a window is up in well under a
# second; a loaded machine may take a few). $work/unseen.PID holds the time (ms) of the last look
# that did not find it.
window_of() {
  local id="" before until=$(($(ms) + 30000))
  while [ "$(ms)" -lt "$until" ] && kill -0 "$1" 2>/dev/null; do
    before=$(ms)
    id=$(xdotool search --onlyvisible --pid "$1" 2>/dev/null | head -1)
    [ -n "$id" ] && break
    echo "$before" >"$work/unseen.$1"
    sleep 0.1
  done
  [ -z "$id" ] && kill -0 "$1" 2>/dev/null && no_window "$1" >&2
  echo "$id"
}

# no_window PID: what a program without a window is doing, and the display's windows.
no_window() {
  local t
  echo "window_of: process $1 is running and has no visible window; its threads (state, wait, syscall):"
  for t in /proc/"$1"/task/*; do
    echo "  $(sed 's/^[0-9]* (\(.*\)) \(.\).*/\1 \2/' "$t/stat" 2>/dev/null) $(cat "$t/wchan" 2>/dev/null) $(cut -d' ' -f1 "$t/syscall" 2>/dev/null)"
  done
  echo "window_of: the windows of $DISPLAY:"
  xwininfo -root -tree 2>&1 | grep -E '^ +0x' | head -n 20
}

# ends_within PID SECONDS: waits for PID (a child of this shell) at most SECONDS, then kills it;
# sets rc and took (ms). The watchdog takes its sleep with it when it is called off, so that
# nothing is left holding the test's output open.
ends_within() {
  local t0 watchdog
  t0=$(ms)
  # Started with no EXIT trap: a child of this shell signalled before it has made itself anew
  # (before its exec, or in a subshell that sets a trap of its own) may run the script's EXIT
  # trap, the clean-up, taking the display and the scratch folder from under the test.
  # In a subshell of the script (a case run in the background) the trap is the script's, not
  # this shell's: cleared and not set again, or this shell's end would run the clean-up.
  local saved=""
  [ "$BASHPID" = "$$" ] && saved=$(trap -p EXIT)
  trap - EXIT
  # shellcheck disable=SC2016
  sh -c 'sleep "$1" & nap=$!; trap "kill \$nap 2>/dev/null; exit 0" TERM; wait "$nap"; kill -KILL "$2" 2>/dev/null' \
    watchdog "$2" "$1" >/dev/null 2>&1 &
  watchdog=$!
  [ -z "$saved" ] || eval "$saved"
  wait "$1"
  rc=$?
  took=$(($(ms) - t0))
  kill "$watchdog" 2>/dev/null
  wait "$watchdog" 2>/dev/null
}

# sleep_until MS: sleeps until the ms clock reads MS.
sleep_until() {
  local left=$(($1 - $(ms)))
  [ "$left" -gt 0 ] && sleep "$(printf '%d.%03d' $((left / 1000)) $((left % 1000)))"
  return 0
}

# shot WINDOW FILE: the window's inside, as the user sees it.
shot() { import -window "$1" "$2" 2>/dev/null || fail "screenshot $2"; }

# How many pixels of screen row $2 (of 350) the shot $1 shows in the banner's frame colour.
frame_row() {
  convert "$1" -sample '640x350!' -crop 640x1+0+"$2" +repage -format %c histogram:info:- |
    awk '/#0000AA/ { n += $1 } END { print n + 0 }'
}

# Times below are bounds that hold however late the machine runs: a shot shows the window as it
# was at some moment between the clock readings before and after it.

# show_started WID PID: waits for the banner's frame, the show's first drawing, and sets s_lo and
# s_hi: it was drawn after s_lo and before s_hi (ms). The show starts once its window is up.
show_started() {
  local until=$(($(ms) + 30000)) before
  s_lo=$lstart
  [ -s "$work/unseen.$2" ] && s_lo=$(cat "$work/unseen.$2")
  while [ "$(ms)" -lt "$until" ]; do
    before=$(ms)
    shot "$1" "$work/start.png"
    if [ "$(frame_row "$work/start.png" 100)" -ge 600 ]; then
      s_hi=$(ms)
      echo "the show started $((s_lo - lstart)) to $((s_hi - lstart)) ms after the launch"
      return
    fi
    s_lo=$before
    sleep 0.05
  done
  fail "the banner's frame did not appear"
}

lines_of() { grep -c '' "$1"; }

# until_shot PHASE WINDOW FILE DEADLINE-MS: screenshots of WINDOW until one passes
# saver_check.py PHASE; false once a shot begun at $t0 + DEADLINE-MS or later does not (what it
# shows was on the screen after the deadline, however slowly the shot was taken).
until_shot() {
  local n=0 at
  while :; do
    n=$((n + 1))
    at=$(($(ms) - t0))
    shot "$2" "$3"
    if python3 "$here/saver_check.py" "$1" "$3" "$VESMAR_BIN" >"$work/check.txt"; then
      echo "shot $n at $at ms: $(head -1 "$work/check.txt")"
      return 0
    fi
    [ "$at" -lt "$4" ] || { cat "$work/check.txt"; return 1; }
    sleep 0.1
  done
}

# calm_series WINDOW UNTIL-MS: screenshots of WINDOW until $t0 + UNTIL-MS, in each nothing but
# black above and below the banner (calm mode: the background never flickers); the fifth is
# kept in $out. The shots are taken as fast as they come and judged after the last (a check
# takes seconds on a busy machine, and would leave the title nearly unwatched). Needs $here, $out
# and VESMAR_BIN.
calm_series() {
  local n=0 i
  while [ $(($(ms) - t0)) -lt "$2" ]; do
    n=$((n + 1))
    shot "$1" "$work/calm-$n.png"
    sleep 0.1
  done
  for i in $(seq "$n"); do
    python3 "$here/saver_check.py" calm "$work/calm-$i.png" "$VESMAR_BIN" >"$work/check.txt" || {
      cp "$work/calm-$i.png" "$out/calm-fault.png"
      cat "$work/check.txt"
      fail "the background flickered in calm mode (shot $i of $n)"
    }
  done
  [ "$n" -lt 5 ] || cp "$work/calm-5.png" "$out/calm.png"
  echo "$n shots of the title in calm mode: the background black in every one"
  [ $n -ge 3 ] || fail "only $n shots"
}

# The window's own clock, from its timing log (VESMAR_TIMING_FD, see frontends/sdl/timing_log.h):
# frame lines give, for every frame presented, when it was taken from the screen (what it shows
# is the show at that moment) and when it was presented, in seconds of CLOCK_MONOTONIC.

# mono_ms: CLOCK_MONOTONIC now, ms: the wall clock less the two clocks' difference, read once (by
# the first call of mono_start in this shell).
mono_start() {
  mono_offset_ms=$(python3 -c 'import time; print(round((time.clock_gettime(time.CLOCK_REALTIME) - time.clock_gettime(time.CLOCK_MONOTONIC)) * 1000))')
}
mono_ms() { echo $(($(ms) - mono_offset_ms)); }

# log_origin LOG: the show's zero on the monotonic clock, ms, once the log has its first tone
# (the logo's, 36 ticks of 1193182 / 65536 Hz = 1977.326 ms into the show on its own schedule,
# when no key has cut the first pause); empty before.
log_origin() {
  awk '$1 == "tone" { printf "%d\n", $2 * 1000 - 1977.326; exit }' "$1"
}

# log_shows LOG ORIGIN-MS FROM-MS TO-MS: "LO HI", the show's moments (ms of the show's clock) that
# a screenshot begun at FROM-MS and ended at TO-MS (monotonic) can show: from the moment of the
# last frame presented before it began (a frame shows the screen as of its stamp or later) to the
# shot's end (nothing shown is newer than the moment it is seen). LO is -1 when no frame was
# presented before it began.
log_shows() {
  awk -v o="$2" -v a="$3" -v b="$4" '
    $1 == "frame" && $4 * 1000 <= a { lo = $2 * 1000 - o }
    END { printf "%d %d\n", lo == "" ? -1 : lo, b - o }' "$1"
}

# log_wait_show LOG ORIGIN-MS AT-MS LIMIT-MS: waits (at most LIMIT-MS) until the window has
# presented a frame that shows the show at AT-MS of its clock or later.
log_wait_show() {
  local until=$(($(ms) + $4))
  until awk -v o="$2" -v t="$3" '$1 == "frame" && $2 * 1000 - o >= t { found = 1; exit } END { exit !found }' "$1"; do
    [ "$(ms)" -lt "$until" ] || return 1
    sleep 0.02
  done
}

# title_series WINDOW FILE DEADLINE-MS: the title's first pause holds the frame and the logo for
# 1977 ms, from a start that a busy machine may slow by seconds. Screenshots of WINDOW as fast as
# they come (nothing checked meanwhile, so that a slow check does not step over the pause) until
# one shows the banner's frame and 2.5 s after it; then each from that one on is checked against
# saver_check.py title until one passes (kept in FILE). False when none does, or when no frame
# shows by $t0 + DEADLINE-MS.
title_series() {
  local n=0 first="" first_at=0 at i
  while :; do
    n=$((n + 1))
    at=$(($(ms) - t0))
    shot "$1" "$work/series-$n.png"
    if [ -z "$first" ]; then
      if [ "$(convert "$work/series-$n.png" -format %c histogram:info:- | awk '/#0000AA/ { n += $1 } END { print n + 0 }')" -ge 100 ]; then
        first=$n first_at=$at
      elif [ "$at" -ge "$3" ]; then
        echo "no banner's frame in $n shots by $at ms"
        return 1
      fi
    elif [ $((at - first_at)) -ge 2500 ]; then
      break
    fi
  done
  for i in $(seq "$first" "$n"); do
    if python3 "$here/saver_check.py" title "$work/series-$i.png" "$VESMAR_BIN" >"$work/check.txt"; then
      cp "$work/series-$i.png" "$2"
      echo "shot $i of $n (the frame first in shot $first at $first_at ms): $(head -1 "$work/check.txt")"
      return 0
    fi
  done
  cp "$work/series-$first.png" "$2"
  cat "$work/check.txt"
  echo "none of shots $first to $n (the frame first at $first_at ms, the last at $at ms) shows the title"
  return 1
}
