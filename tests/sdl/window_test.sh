#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The window front-end as a person meets it, on a virtual X display of its own: the real
# `vesmar` in a folder with the repository's vesmar.bin, looked at through screenshots of its
# window, played to with keys, closed and signalled, its sound taken from SDL's disk driver and
# measured. Screenshots and measurements are kept in OUTDIR for a look.
#
# Usage: window_test.sh CASE OUTDIR
#   CASE: cli | window | title | calm | show | stops:TRIALS:PARALLEL:LATEST | datafile | message |
#         nosound:DRIVER | sound | key | server:SERVER:DRIVER[:busy|suspend|stop|switch|restart]
# Environment: VESMAR (the window binary), VESMAR_RECORD (the recorder), VESMAR_BIN (the
# repository's vesmar.bin), CLOSE_WINDOW (the close-button helper), FOREIGN_WINDOW (a plain
# window of another program).
set -uo pipefail
case=$1 out=$2
here=$(cd "$(dirname "$0")" && pwd)
vesmar=$VESMAR
mkdir -p "$out"
work=$(mktemp -d)
chmod 755 "$work"
# shellcheck source=tests/sdl/lib.sh
. "$here/lib.sh"
# shellcheck source=tests/sdl/sound_server.sh
. "$here/sound_server.sh"
vpid="" wmpid=""

cleanup() {
  # What still runs of ours only (the show is one of them): the number of a process that has
  # ended and been waited for may be another program's by now (pid_max is 32768 on a Debian).
  jobs -p | xargs -r kill -KILL 2>/dev/null
  [ -n "$wmpid" ] && kill "$wmpid" 2>/dev/null
  stop_sound_server
  stop_x
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL ($case): $*" >&2
  for f in "$work"/*.stderr; do
    [ -s "$f" ] && { echo "--- $(basename "$f"):" >&2; cat "$f" >&2; }
  done
  exit 1
}

# A window manager, for what only one can do (focus for keys, full screen). Openbox names itself
# on the root window before it is ready, and a window mapped in its first moments may never be
# taken in (and so never shown: about one start in a hundred on a busy machine): it is ready once
# it has taken in a small window of our own, tried again until one is.
start_wm() {
  local until probe id
  openbox >/dev/null 2>&1 &
  wmpid=$!
  until=$(($(ms) + 30000))
  until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    [ "$(ms)" -lt "$until" ] && alive "$wmpid" || fail "the window manager did not start"
    sleep 0.1
  done
  while :; do
    "$FOREIGN_WINDOW" 16 16 >"$work/probe" 2>/dev/null &
    probe=$!
    for _ in $(seq 20); do
      id=$(head -1 "$work/probe")
      [ -n "$id" ] && xprop -id "$id" WM_STATE 2>/dev/null | grep -q 'window state' && break
      id=""
      sleep 0.1
    done
    kill "$probe" 2>/dev/null
    wait "$probe" 2>/dev/null
    [ -n "$id" ] && return
    [ "$(ms)" -lt "$until" ] && alive "$wmpid" || fail "the window manager takes in no window"
  done
}

# A folder with the repository's picture file.
show_dir() {
  mkdir -p "$work/$1"
  cp "$VESMAR_BIN" "$work/$1/vesmar.bin"
  echo "$work/$1"
}

alive() { kill -0 "$1" 2>/dev/null; }

# wait_geometry WID SIZE: waits up to 10 s for the window to take SIZE (WxH).
wait_geometry() {
  local until=$(($(ms) + 10000))
  while :; do
    eval "$(xdotool getwindowgeometry --shell "$1")"
    [ "${WIDTH}x${HEIGHT}" = "$2" ] && return 0
    [ "$(ms)" -lt "$until" ] || return 1
    sleep 0.1
  done
}

white_of() { convert "$1" -format %c histogram:info:- | awk '/#FFFFFF/ { n += $1 } END { print n + 0 }'; }

# message_shown WID SHOT: waits up to 10 s for the message's white text; sets m_hi, a moment
# after it was on the screen.
message_shown() {
  local until=$(($(ms) + 10000))
  while [ "$(ms)" -lt "$until" ]; do
    shot "$1" "$2"
    if [ "$(white_of "$2")" -gt 100 ]; then
      m_hi=$(ms)
      return
    fi
    sleep 0.05
  done
  fail "no message on the screen"
}

# The window's own clock (a timing log on fd 3 into $log, read by lib.sh's log_* helpers) for
# the cases below that time the show: launch_logged DIR AUDIO-FILE [env ...] starts the show so.
launch_logged() {
  log=$work/timing
  mono_start
  exec 3>"$log"
  launch "$@" VESMAR_TIMING_FD=3
  exec 3>&-
}

# snap NAME: a screenshot of $wid in $work/NAME.png; sets a and b, the monotonic clock (ms)
# before and after it, and lo and hi, the first and last moment of the show's clock (ms) that it
# may show (see log_shows).
snap() {
  a=$(mono_ms)
  shot "$wid" "$work/$1.png"
  b=$(mono_ms)
  lo="" hi=""
  [ -z "$origin" ] || read -r lo hi < <(log_shows "$log" "$origin" "$a" "$b")
}

# first_pause_title FILE: the first pause (1977 ms of the show's clock) shows the frame and the
# logo. Shots as fast as they come until the log tells that the pause is over, then the ones
# taken wholly inside it are checked until one passes (kept in FILE). The zero read from the tone
# is the show's within some ms (the title is drawn in the frame taken at -5 to 15 ms by it, the
# black one before it some ms earlier): a shot counts from -100 ms to 1950 ms, and one of them
# has to show the title. Sets origin.
first_pause_title() {
  local n=0 until=$(($(ms) + 30000)) verdict="" i
  origin=""
  : >"$work/pause-times"
  while :; do
    n=$((n + 1))
    [ -n "$origin" ] || origin=$(log_origin "$log")
    snap "pause-$n"
    echo "$n $a $b" >>"$work/pause-times"
    [ -n "$origin" ] && [ "$lo" -ge 1977 ] && break
    [ "$(ms)" -lt "$until" ] || fail "the title's first pause did not end within 30 s (no tone in the log)"
  done
  while read -r i a b; do
    echo "$i $(log_shows "$log" "$origin" "$a" "$b")"
  done <"$work/pause-times" >"$work/pause-shots"
  cp "$log" "$out/timing.txt"
  cp "$work/pause-shots" "$out/pause-shots.txt"
  while read -r i lo hi; do
    if [ "$lo" -lt -100 ] || [ "$hi" -ge 1950 ]; then continue; fi
    if python3 "$here/picture_check.py" title "$work/pause-$i.png" "$VESMAR_BIN" >"$work/check.txt"; then
      cp "$work/pause-$i.png" "$1"
      verdict="shot $i, showing $lo to $hi ms: $(head -1 "$work/check.txt")"
      break
    fi
    verdict="wrong"
    cp "$work/pause-$i.png" "${1%.png}-wrong.png"
    cp "$work/check.txt" "${1%.png}-wrong.txt"
  done <"$work/pause-shots"
  case $verdict in
    "") fail "no screenshot fell wholly inside the first pause ($(wc -l <"$work/pause-shots") taken; the machine is too slow to judge)" ;;
    wrong) cat "${1%.png}-wrong.txt"; fail "title: the picture is wrong in every shot inside the first pause" ;;
  esac
  echo "title: $verdict"
}

case "$case" in
cli)
  "$vesmar" --help >"$work/out" 2>"$work/err"; rc=$?
  [ $rc -eq 0 ] && grep -q '^Usage: vesmar' "$work/out" && [ ! -s "$work/err" ] || fail "--help: status $rc"
  "$vesmar" --version >"$work/out" 2>"$work/err"; rc=$?
  [ $rc -eq 0 ] && grep -q '^vesmar [0-9]' "$work/out" || fail "--version: status $rc"
  for args in "--bogus" "extra" "--help more"; do
    # shellcheck disable=SC2086
    "$vesmar" $args >"$work/out" 2>"$work/err"; rc=$?
    [ $rc -eq 2 ] || fail "'$args': status $rc, 2 expected"
    [ "$(lines_of "$work/err")" -eq 1 ] && grep -q '^usage: vesmar' "$work/err" || fail "'$args': no usage line"
    [ ! -s "$work/out" ] || fail "'$args': wrote on stdout"
  done
  # No display at all: one clear line, status 1, nothing shown anywhere.
  dir=$(show_dir nodisplay)
  (cd "$dir" && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$vesmar" >"$work/out" 2>"$work/err"); rc=$?
  [ $rc -eq 1 ] || fail "no display: status $rc, 1 expected"
  [ "$(lines_of "$work/err")" -eq 1 ] && grep -qi 'display' "$work/err" || fail "no display: $(cat "$work/err")"
  echo "no display: $(cat "$work/err")"
  # A display named that nobody answers on (unix: no TCP; a number no X server takes): a few
  # tries over a second and a half, then one clear line and status 1.
  t0=$(ms)
  (cd "$dir" && env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=unix:65000 "$vesmar" >"$work/out" 2>"$work/err"); rc=$?
  took=$(($(ms) - t0))
  [ $rc -eq 1 ] || fail "a silent display: status $rc, 1 expected"
  [ "$(lines_of "$work/err")" -eq 1 ] && grep -q 'X display "unix:65000"' "$work/err" ||
    fail "a silent display: $(cat "$work/err")"
  [ "$took" -ge 1000 ] || fail "a silent display: given up after $took ms, without trying again"
  echo "a silent display, after $took ms: $(cat "$work/err")"
  ;;

window)
  # The window opens at 4:3 on the desktop and SIGTERM takes it away, cleanly.
  start_x
  dir=$(show_dir run)
  launch "$dir" "$work/sound.raw"
  vpid=$lpid
  wid=$(window_of "$vpid")
  [ -n "$wid" ] || fail "no window appeared"
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  echo "window ${WIDTH}x${HEIGHT} on a 1280x1024 desktop"
  [ $((WIDTH * 3)) -eq $((HEIGHT * 4)) ] || fail "window ${WIDTH}x${HEIGHT} is not 4:3"
  [ "$WIDTH" -ge 640 ] && [ "$WIDTH" -le 1024 ] || fail "window ${WIDTH} wide on a 1280 desktop"
  [ "$(xdotool getwindowname "$wid")" = vesmar ] || fail "the window is not called vesmar"
  # Made far larger than the desktop (no window manager here to refuse it), it takes the
  # desktop's size back: a picture scaled to 16384 x 16384 would cost a gigabyte and seconds a
  # frame, for nothing any screen shows.
  xdotool windowsize "$wid" 16384 16384
  wait_geometry "$wid" 1280x1024 || fail "made 16384x16384, the window stays ${WIDTH}x${HEIGHT}"
  sleep 1
  kill -TERM "$vpid"
  ends_within "$vpid" 5
  vpid=""
  [ $rc -eq 0 ] || fail "SIGTERM: status $rc"
  [ "$took" -lt 1000 ] || fail "SIGTERM took $took ms"
  ! xdotool search --name '^vesmar$' >/dev/null 2>&1 || fail "the window is still there"
  [ ! -s "$dir.stderr" ] || fail "wrote on stderr"
  ;;

title)
  # The show as it unfolds: the frame and the logo during the first pause, the bursts under
  # way, the field with its dots; keys during the title change nothing, F11 and Alt+Enter
  # are the window's, a key in the growth phase ends the show.
  # Every moment is the show's own, from the window's timing log: what a screenshot shows is
  # known from the frames presented before it began and before it ended, however late the
  # machine runs the show, the window or the shot.
  start_x
  start_wm
  dir=$(show_dir run)
  launch_logged "$dir" "$work/sound.raw"
  vpid=$lpid
  wid=$(window_of "$vpid")
  [ -n "$wid" ] || fail "no window appeared"
  echo "window after $(($(ms) - lstart)) ms"
  xdotool windowfocus --sync "$wid" 2>/dev/null
  first_pause_title "$out/title.png"
  # The space key cuts the second pause (1977 ms) by what is left of it when the show sees it
  # (on a busy machine, maybe nothing): the bursts run left to right from their first tone,
  # 3957 ms uncut; their spirals show 0.55 s after it and the glitter first reaches the banner's
  # right quarter 5.79 s after it (9.75 s uncut, the recorder's clock). A shot showing 5 s to
  # 5.72 s past the bursts' start shows the bursts under way and their right end untouched.
  xdotool key space
  log_wait_show "$log" "$origin" 5000 30000 || fail "no frame of the show's fifth second within 30 s"
  bursts_at=$(awk -v o="$origin" '$1 == "tone" && ++n == 2 { printf "%d\n", $2 * 1000 - o; exit }' "$log")
  [ -n "$bursts_at" ] || fail "bursts: no tone of theirs in the log"
  # Each pass of the bursts may light the background for a refresh (a flash): a shot that
  # caught one shows nothing to judge the drawing by, and the next is taken at once. A
  # background that stays lit is still judged, and fails.
  for _ in 1 2 3 4 5; do
    snap bursts
    [ "$(convert "$work/bursts.png" -format '%[hex:p{0,0}]' info:)" = 000000 ] && break
    echo "bursts: a shot during a flash (the background $(convert "$work/bursts.png" -format '#%[hex:p{0,0}]' info:)), another"
  done
  cp "$work/bursts.png" "$out/bursts.png"
  echo "bursts: from $bursts_at ms, the shot shows $lo to $hi ms"
  [ "$hi" -lt $((bursts_at + 5720)) ] || {
    cp "$log" "$out/timing.txt"
    fail "bursts: the shot took too long to judge (it shows up to $hi ms of the show, the bursts from $bursts_at ms)"
  }
  python3 "$here/picture_check.py" bursts "$out/bursts.png" "$VESMAR_BIN" || fail "bursts: the picture is wrong"
  xdotool key Return
  # The field's dots come at once; its first traces, by the course a start time sets, some
  # seconds later (the recorder's clock: by 15.6 s in 98 of 100 courses, by 26 s in 200 others
  # tried, but one seen took from 31 to 40 s), and the wanderer's flash events give the dots'
  # colour to a random one for a moment: the field is looked at from 15.5 s until it shows its
  # traces. From 30 s on, a shot without them is set against the recorder's picture of the same
  # start (the time of day the window's log says the show read) at the moment the shot shows
  # at the least (on the recorder's clock: the key's cut of the second pause added back): where
  # that has its traces, the window's picture is wrong; where it has none, the course is slow,
  # and the field is looked at again, up to 90 s.
  log_wait_show "$log" "$origin" 15500 60000 || fail "no frame of the show's 16th second"
  started=$(awk '$1 == "start" { print $2; exit }' "$log")
  wrong=0
  while :; do
    snap field
    cp "$work/field.png" "$out/field.png"
    echo "field: the shot shows $lo to $hi ms"
    python3 "$here/picture_check.py" field "$out/field.png" "$VESMAR_BIN" | tee "$work/field-check.txt"
    [ "${PIPESTATUS[0]}" -eq 0 ] && break
    [ "$lo" -lt 90000 ] || fail "field: the picture is wrong (by 90 s)"
    if [ "$lo" -ge 30000 ] && grep -q "no traces on the field" "$work/field-check.txt"; then
      at=$(awk -v lo="$lo" -v b="$bursts_at" 'BEGIN { printf "%.3f", (lo + 3957 - b) / 1000 }')
      (cd "$dir" && "$VESMAR_RECORD" --time "$started" --until "$at" --png "$work/field-record.png" 2>/dev/null) ||
        fail "field: the recorder failed"
      if python3 "$here/picture_check.py" field "$work/field-record.png" "$VESMAR_BIN" >"$work/record-check.txt"; then
        # Twice in a row, so that no passing moment of the field's colours decides it.
        wrong=$((wrong + 1))
        cp "$work/field-record.png" "$out/field-record.png"
        [ "$wrong" -lt 2 ] || fail "field: no traces, where the recorder's picture at $at s (--time $started) has them"
      else
        wrong=0
        echo "field: the recorder's picture at $at s has no traces either: a slow course"
      fi
    fi
    cp "$out/field.png" "$out/field-before.png"
    sleep 0.3
  done
  alive "$vpid" || fail "a key during the title ended the show"
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  small="${WIDTH}x${HEIGHT}"
  for toggle in F11 alt+Return; do
    xdotool key "$toggle"
    wait_geometry "$wid" 1280x1024 || fail "$toggle: window ${WIDTH}x${HEIGHT}, not the full screen"
    xdotool key "$toggle"
    wait_geometry "$wid" "$small" || fail "$toggle again: window ${WIDTH}x${HEIGHT}, not $small"
  done
  xdotool key shift ctrl
  sleep 0.5
  alive "$vpid" || fail "F11, Alt+Enter or a modifier ended the show"
  # The key is seen at the growth loop's next poll and acted on when that trace step is done,
  # which a burst of the wanderer can hold off for some seconds.
  xdotool windowfocus --sync "$wid" 2>/dev/null
  xdotool key q
  ends_within "$vpid" 60
  vpid=""
  echo "a key in the growth phase ended the show after $took ms, status $rc"
  [ $rc -eq 0 ] || fail "a key during the growth: status $rc"
  [ ! -s "$dir.stderr" ] || fail "wrote on stderr"
  ;;

stops:*)
  # The window's close button, SIGINT and SIGTERM at random moments of the first LATEST
  # seconds, PARALLEL shows at a time: each ends with status 0 within a second, leaving no
  # window, no core and nothing on stderr.
  IFS=: read -r _ trials parallel latest <<<"$case"
  seed=${STOP_SEED:-$((RANDOM * 32768 + RANDOM))}
  echo "seed $seed (STOP_SEED=$seed repeats these moments)"
  RANDOM=$((seed % 32768))
  start_x
  trial() {  # trial N KIND AT-MS
    local dir rc took id
    dir=$(show_dir "trial$1")
    ulimit -c unlimited
    launch "$dir" /dev/null
    local pid=$lpid
    # The moments count from the window's appearing: a start that the machine slows down is
    # not what is tried here.
    id=$(window_of "$pid")
    [ -n "$id" ] || { echo "$1 $2 $3 nowindow"; return; }
    sleep_until $(($(ms) + $3))
    if ! alive "$pid"; then
      echo "$1 $2 $3 ended-early"
      return
    fi
    case $2 in
      close) "$CLOSE_WINDOW" "$id" ;;
      int) kill -INT "$pid" ;;
      term) kill -TERM "$pid" ;;
    esac
    ends_within "$pid" 10
    local cores
    cores=$(find "$dir" -name 'core*' | wc -l)
    echo "$1 $2 $3 rc=$rc took=$took cores=$cores stderr=$(wc -c <"$dir.stderr")"
  }
  kinds=(close int term)
  running=()
  for n in $(seq "$trials"); do
    at=$((300 + (RANDOM * 32768 + RANDOM) % (latest * 1000 - 300)))
    trial "$n" "${kinds[$((n % 3))]}" "$at" >>"$work/trials" &
    running+=($!)
    while [ ${#running[@]} -ge "$parallel" ]; do
      wait -n "${running[@]}"
      still=()
      for p in "${running[@]}"; do alive "$p" && still+=("$p"); done
      running=("${still[@]}")
    done
  done
  wait "${running[@]}"
  sort -n "$work/trials" | tee "$out/stops.txt"
  bad=$(grep -cv 'rc=0 took=[0-9]* cores=0 stderr=0$' "$work/trials")
  worst=$(sed -n 's/.*took=\([0-9]*\).*/\1/p' "$work/trials" | sort -n | tail -1)
  slow=$(awk '{ split($5, t, "="); if (t[2] >= 1000) n++ } END { print n + 0 }' "$work/trials")
  echo "$trials trials: $bad not clean, $slow took a second or more; slowest $worst ms"
  [ "$(lines_of "$work/trials")" -eq "$trials" ] || fail "trials missing"
  [ "$bad" -eq 0 ] && [ "$slow" -eq 0 ] || fail "not every stop was clean and quick"
  ! xdotool search --name '^vesmar$' >/dev/null 2>&1 || fail "a window is still there"
  ;;

datafile)
  # The table of picture files, run side by side on one display: what each one ends with,
  # what it says, and that the file's bytes are what they were.
  start_x
  as_user=() user_vesmar=$vesmar no_user=""
  if [ "$(id -u)" -ne 0 ]; then
    :  # the rows for an unprivileged user run as me
  elif ! command -v setpriv >/dev/null || ! id nobody >/dev/null 2>&1; then
    no_user="no setpriv or no user nobody to run as (root reads anything)"
  else
    as_user=(setpriv --reuid=nobody --regid="$(id -gn nobody)" --clear-groups)
    # The user runs a copy of the program from a folder anyone may enter: the build may well sit
    # in a private one (a clone in a mktemp -d folder or a home of mode 0700).
    user_vesmar=$work/bin/vesmar
    mkdir -p "$work/bin" && cp "$vesmar" "$user_vesmar" && chmod 755 "$work/bin" "$user_vesmar" ||
      fail "could not copy the program for nobody"
    if ! "${as_user[@]}" test -x "$user_vesmar"; then
      no_user="nobody cannot reach $work (TMPDIR=${TMPDIR:-unset} is private?)"
    fi
  fi
  # Only the working directory takes part: home and XDG directories are the test's own, empty.
  mkdir -p "$work/home" && chmod 755 "$work/home"
  export HOME="$work/home" XDG_DATA_HOME="$work/home" XDG_DATA_DIRS="$work/home"
  unset VESMAR_DATA
  # name | how the file is made | run as (me, user) | status | stderr's first line (an extended
  # regex; empty: none)
  table=$(cat <<'EOF'
exact|cp "$VESMAR_BIN" vesmar.bin|me|0|
short|head -c 11415 "$VESMAR_BIN" >vesmar.bin|me|1|^vesmar: Data file missing or corrupted! \(\./vesmar.bin: 11415 bytes, 11416 expected\)$
long|{ cat "$VESMAR_BIN"; printf x; } >vesmar.bin|me|1|^vesmar: Data file missing or corrupted! \(\./vesmar.bin: 11417 bytes, 11416 expected\)$
empty|: >vesmar.bin|me|1|^vesmar: Data file missing or corrupted! \(\./vesmar.bin: the file is empty, 11416 bytes expected\)$
missing|:|me|1|^vesmar: Data file missing or corrupted! \(vesmar.bin not found\)$
directory|mkdir vesmar.bin|me|1|^vesmar: Data file missing or corrupted! \(\./vesmar.bin: .*[Dd]irectory.*\)$
unreadable|cp "$VESMAR_BIN" vesmar.bin && chmod 000 vesmar.bin|user|1|^vesmar: Data file missing or corrupted! \(\./vesmar.bin: .*[Pp]ermission denied.*\)$
readonly|cp "$VESMAR_BIN" vesmar.bin && chmod 444 vesmar.bin|user|0|
pipe|mkfifo vesmar.bin|me|1|^vesmar: Data file missing or corrupted! \(\./vesmar.bin: not a regular file\)$
dangling|ln -s nothing.bin vesmar.bin|me|1|^vesmar: Data file missing or corrupted! \(\./vesmar.bin: a broken link \(to a file that does not exist\)\)$
EOF
)
  declare -A pid_of want_rc want_err before
  while IFS='|' read -r name make who status err; do
    if [ "$who" = user ] && [ -n "$no_user" ]; then
      echo "$name: skipped, $no_user"
      continue
    fi
    dir="$work/$name"
    mkdir -p "$dir" && chmod 755 "$dir"
    (cd "$dir" && eval "$make") || fail "$name: could not make the file"
    before[$name]=$( [ -f "$dir/vesmar.bin" ] && sha256sum <"$dir/vesmar.bin" | cut -c1-64 )
    runner=()
    [ "$who" = user ] && runner=("${as_user[@]}")
    vesmar=$user_vesmar launch "$dir" /dev/null "${runner[@]}" env
    pid_of[$name]=$lpid want_rc[$name]=$status want_err[$name]=$err
  done <<<"$table"
  # Each one opens its window, with the show or with the message. All are looked for at once:
  # one after another, a message's three seconds could be over before its turn came.
  watchers=()
  for name in "${!pid_of[@]}"; do
    window_of "${pid_of[$name]}" >"$work/window.$name" &
    watchers+=($!)
  done
  wait "${watchers[@]}"
  for name in "${!pid_of[@]}"; do
    [ -s "$work/window.$name" ] || fail "$name: no window appeared"
  done
  printf '%-11s %-7s %-6s %s\n' case status sha256 stderr | tee "$out/datafile.txt"
  for name in "${!pid_of[@]}"; do
    dir="$work/$name" pid=${pid_of[$name]}
    if [ "${want_rc[$name]}" -eq 0 ]; then
      alive "$pid" || fail "$name: the show ended by itself"
      kill -TERM "$pid"
    fi
    # A bad file's message stays on the screen for three seconds.
    ends_within "$pid" 8
    after=$( [ -f "$dir/vesmar.bin" ] && sha256sum <"$dir/vesmar.bin" | cut -c1-64 )
    same=$([ "${before[$name]}" = "$after" ] && echo same || echo CHANGED)
    printf '%-11s %-7s %-6s %s\n' "$name" "$rc" "$same" "$(cat "$dir.stderr")" | tee -a "$out/datafile.txt"
    [ "$rc" -eq "${want_rc[$name]}" ] || fail "$name: status $rc, ${want_rc[$name]} expected"
    if [ -z "${want_err[$name]}" ]; then
      [ ! -s "$dir.stderr" ] || fail "$name: wrote on stderr"
    else
      # A file found is named on one line; none found lists every place looked in after it.
      [ "$name" = missing ] || [ "$(lines_of "$dir.stderr")" -eq 1 ] || fail "$name: not one line on stderr"
      head -n 1 "$dir.stderr" | grep -Eq "${want_err[$name]}" || fail "$name: stderr says $(cat "$dir.stderr")"
    fi
    case $name in
      missing)
        [ -z "$(ls -A "$dir")" ] || fail "missing: something was made: $(ls -A "$dir")"
        sed -n 3p "$dir.stderr" | grep -qx 'vesmar:   ./vesmar.bin (the working directory)' || fail "missing: places not listed" ;;
      directory) [ -d "$dir/vesmar.bin" ] && [ -z "$(ls -A "$dir/vesmar.bin")" ] || fail "directory: changed" ;;
      pipe) [ -p "$dir/vesmar.bin" ] || fail "pipe: it is gone" ;;
      *) [ "$same" = same ] || fail "$name: the file's bytes changed" ;;
    esac
  done
  # A pipe of that name holds nothing up: SIGTERM ends the window at once, message or not.
  dir="$work/pipe-signalled"
  mkdir -p "$dir" && mkfifo "$dir/vesmar.bin" || fail "pipe, signalled: could not make the pipe"
  launch "$dir" /dev/null
  [ -n "$(window_of "$lpid")" ] || fail "pipe, signalled: no window appeared"
  kill -TERM "$lpid"
  ends_within "$lpid" 5
  echo "a pipe named vesmar.bin: SIGTERM ended the window in $took ms, status $rc"
  [ "$took" -lt 1000 ] || fail "pipe, signalled: SIGTERM took $took ms"
  ;;

message)
  # A bad file's message as the user sees it: on the screen, still (no CPU), for three seconds
  # or until a key.
  start_x
  start_wm
  mkdir -p "$work/run"
  launch "$work/run" /dev/null
  vpid=$lpid
  wid=$(window_of "$vpid")
  [ -n "$wid" ] || fail "no window appeared"
  message_shown "$wid" "$out/message.png"
  # Its CPU over the second after it was seen, or over what was left of its three seconds (a
  # busy machine may have shown it late): at most a twentieth of a processor.
  cpu() { awk '{ print $14 + $15 }' "/proc/$vpid/stat" 2>/dev/null; }
  c0=$(cpu) t0=$(ms) c1="" t1=$t0
  while [ $((t1 - t0)) -lt 1000 ]; do
    sleep 0.1
    c=$(cpu)
    [ -n "$c" ] || break
    c1=$c t1=$(ms)
  done
  [ -n "$c0" ] || fail "the message was gone as soon as it was seen"
  if [ -n "$c1" ] && [ $((t1 - t0)) -ge 300 ]; then
    tck=$(getconf CLK_TCK)
    echo "CPU over $((t1 - t0)) ms of the message: $((c1 - c0)) ticks of $tck a second"
    [ $((c1 - c0)) -le $((((t1 - t0) * tck + 19999) / 20000)) ] || fail "the still message used $((c1 - c0)) ticks of CPU"
  else
    echo "CPU of the message not measured: it went $((t1 - t0)) ms or less after it was seen"
  fi
  ends_within "$vpid" 10
  [ $rc -eq 1 ] || fail "missing file: status $rc, 1 expected"
  # Three seconds: no less since the launch, no more since the message was seen.
  gone=$(ms)
  echo "the message stayed $((gone - m_hi)) to $((gone - lstart)) ms"
  [ $((gone - lstart)) -ge 3000 ] || fail "the message stayed less than three seconds"
  # Late on a busy machine is the machine's; a message that never goes, or stays twice as
  # long, is not.
  [ $((gone - m_hi)) -lt 6000 ] || fail "the message stayed more than three seconds"
  head -c 11415 "$VESMAR_BIN" >"$work/run/vesmar.bin"
  launch "$work/run" /dev/null
  vpid=$lpid
  wid=$(window_of "$vpid")
  [ -n "$wid" ] || fail "no window appeared"
  message_shown "$wid" "$work/short.png"
  xdotool windowfocus --sync "$wid" 2>/dev/null
  xdotool key Return
  ends_within "$vpid" 5
  vpid=""
  [ $rc -eq 1 ] || fail "short file: status $rc, 1 expected"
  echo "a key ended the message after $took ms"
  [ "$took" -lt 1000 ] || fail "the key took $took ms to end the message"
  ;;

calm)
  # Calm mode in the window: through the whole title the background never flickers (the
  # screen outside the banner stays black), while the banner is drawn as ever.
  start_x
  dir=$(show_dir run)
  (cd "$dir" && exec env SDL_AUDIODRIVER=dummy "$vesmar" --calm 2>"$dir.stderr" >"$dir.stdout") &
  vpid=$!
  wid=$(window_of "$vpid")
  [ -n "$wid" ] || fail "no window appeared"
  # The show starts once its window is up, so by now (or a moment later); its title lasts
  # 12.78 s.
  t0=$(ms)
  until_shot frame "$wid" "$out/calm-banner.png" 10000 || fail "no banner"
  calm_series "$wid" 11500
  kill -TERM "$vpid"
  ends_within "$vpid" 5
  vpid=""
  [ $rc -eq 0 ] || fail "status $rc"
  ;;

show)
  # A show replayed by its number: `vesmar --show S` plays the tones the recorder's --time S
  # plays, pitch for pitch and length for length (the bursts' pitches come from the random
  # sequence the number seeds), from its timing log. Without sound: the show's own calls are
  # what is compared, not what a device makes of them.
  start_x
  dir=$(show_dir run)
  number=34103.52
  # The log is there before the show starts: looked at before the show's shell had opened it, a
  # log not yet made ended the wait at once, and the show, signalled before its exec, ran the
  # script's clean-up.
  : >"$work/timing"
  (cd "$dir" && exec env SDL_AUDIODRIVER=dummy VESMAR_TIMING_FD=3 "$vesmar" --show "$number" \
    3>>"$work/timing" 2>"$dir.stderr" >"$dir.stdout") &
  vpid=$!
  until=$(($(ms) + 60000))
  while tones=$(grep -c '^tone ' "$work/timing"); [ "${tones:-0}" -lt 120 ]; do
    alive "$vpid" || fail "the window ended before its 120th tone"
    [ "$(ms)" -lt "$until" ] || fail "no 120 tones within 60 s"
    sleep 0.2
  done
  kill -TERM "$vpid"
  ends_within "$vpid" 5
  vpid=""
  awk '/^tone / { printf "%d %.2f\n", $3, $4 * 18.2; if (++n == 120) exit }' "$work/timing" >"$work/window-tones"
  (cd "$dir" && "$VESMAR_RECORD" --time "$number" --max-calls 60000 --trace -) |
    awk '/^tone / { printf "%d %.2f\n", $2, $3; if (++n == 120) exit }' >"$work/record-tones"
  cmp -s "$work/window-tones" "$work/record-tones" ||
    fail "the window's tones for --show $number are not the recorder's: $(diff "$work/window-tones" "$work/record-tones" | head -5)"
  [ "$(sort -u "$work/window-tones" | wc -l)" -gt 10 ] || fail "too few different tones to tell shows apart"
  echo "show $number: the window's first 120 tones are the recorder's"
  ;;

nosound:*)
  # No sound: SDL's dummy driver or one that is not there. The show plays on at its pace
  # (the title's wipe comes on time), says so once on stderr, and ends cleanly.
  driver=${case#nosound:}
  start_x
  dir=$(show_dir run)
  launch_logged "$dir" /dev/null SDL_AUDIODRIVER="$driver"
  vpid=$lpid
  wid=$(window_of "$vpid")
  [ -n "$wid" ] || fail "no window appeared"
  first_pause_title "$out/nosound-$driver-title.png"
  # The title lasts 36 + 36 ticks of pauses and 147 passes of 1.1 ticks; the banner's frame goes
  # 12785 ms into the show (the recorder's clock says so). The window's log says what each shot
  # can show: the frame went after what the last shot showing it shows, and no later than what
  # the first one without it shows. On the show's clock, then, whatever the shots' delays; the
  # show's clock is the real one, so a wipe that comes early is a fault load cannot cause, and
  # one late by more than 2 s one it does not (a show held up by a missing sound device is late
  # by every tone it waits for).
  log_wait_show "$log" "$origin" 11500 30000 || fail "no frame of the show's 12th second"
  seen="" gone=""
  while :; do
    snap poll
    if [ "$(frame_row "$work/poll.png" 100)" -lt 320 ]; then
      gone=$hi
      break
    fi
    seen=$lo
    [ "$lo" -lt 20000 ] || fail "the title did not end by 20 s of the show"
    sleep 0.05
  done
  echo "the banner's frame went between $seen and $gone ms of the show's clock (12785 ms on the recorder's)"
  [ "$gone" -gt $((12785 - 200)) ] || fail "the title ended early without sound"
  [ "$seen" -lt $((12785 + 2000)) ] || fail "the title ended late without sound"
  alive "$vpid" || fail "the show did not run without sound"
  kill -TERM "$vpid"
  ends_within "$vpid" 5
  vpid=""
  [ $rc -eq 0 ] || fail "status $rc"
  echo "stderr: $(cat "$dir.stderr")"
  [ "$(lines_of "$dir.stderr")" -eq 1 ] && grep -q '^vesmar: no sound, the show plays silently (.*)$' "$dir.stderr" ||
    fail "not one line about the sound"
  ;;

sound)
  # The first 18 seconds of the window's sound (the title's 12.84 s, and room for a start that a
  # busy machine slows), taken in real time (see speaker_tap.py), measured, and set against the
  # recorder's WAV of the title.
  start_x
  dir=$(show_dir run)
  mkfifo "$work/sound.fifo"
  python3 "$here/speaker_tap.py" capture "$work/sound.fifo" "$work/window.raw" 18 >"$work/capture.txt" &
  tap=$!
  # The reader alone paces SDL's disk driver (see speaker_tap.py).
  launch_logged "$dir" "$work/sound.fifo" SDL_DISKAUDIODELAY=0
  vpid=$lpid
  wait "$tap" || fail "the capture failed"
  cat "$work/capture.txt"
  alive "$vpid" || fail "the show ended during the capture"
  kill -TERM "$vpid"
  ends_within "$vpid" 5
  vpid=""
  [ $rc -eq 0 ] || fail "SIGTERM: status $rc"
  (cd "$dir" && "$VESMAR_RECORD" --until 15 --wav "$work/record.wav" 2>/dev/null) || fail "the recorder failed"
  python3 "$here/speaker_tap.py" title "$work/window.raw" --held "$work/window.raw.held" --against "$work/record.wav" \
    --json "$out/sound.json" |
    tee "$out/sound.txt"
  status=${PIPESTATUS[0]}
  cp "$log" "$out/timing.txt"
  if [ "$status" -ne 0 ]; then
    # What the window's own log says of the moment: the show's thread handing tones over late,
    # and the device asking for samples late.
    awk '$1 == "tone" && NF >= 5 && $5 - $2 > 0.02 { n++; if ($5 - $2 > worst) { worst = $5 - $2; at = $2 } }
      $1 == "render" { if (last && $2 - last > gap) { gap = $2 - last; gap_at = last } last = $2 }
      END { printf "window log: %d tones handed over more than 20 ms late (the latest %.1f ms, at %.3f);", n, worst * 1000, at
        printf " the longest wait between renders %.1f ms, from %.3f\n", gap * 1000, gap_at }' "$log"
    cp "$work/window.raw" "$work/window.raw.held" "$out/"
    fail "the sound is wrong"
  fi
  ;;

key)
  # A key in the growth field, through a real sound server: the show finishes the trace step in
  # progress by its rules, but what the viewer sees and hears ends at once: the window gone
  # and the sink silent within 100 ms of the key. The key's moment is when it reached the
  # window (its timing log): how late a busy machine's X server hands a key on is not the
  # window's. The window counts as gone by the last look that still found it (the watch of
  # its point, however late it looked), the sound by the sink's monitor.
  start_x
  start_wm
  start_sound_server pulse
  start_capture "$work/capture.wav" "$work/stamps"
  sleep 3
  dir=$(show_dir run)
  cp "$vesmar" "$dir/vesmar"
  chmod 755 "$dir" "$dir/vesmar"
  chmod 644 "$dir/vesmar.bin"
  (cd "$dir" && exec "${as_user[@]}" env "${client_env[@]}" DISPLAY="$DISPLAY" VESMAR_TIMING_FD=3 ./vesmar \
    3>"$work/timing" 2>"$dir.stderr" >/dev/null) &
  vpid=$!
  wid=$(window_of "$vpid")
  [ -n "$wid" ] || fail "no window appeared"
  t0=$(ms)
  "$SCREEN_PROBE" "$wid" 50 50 60 >"$work/probe" &
  probe=$!
  xdotool windowfocus --sync "$wid" 2>/dev/null
  # The field's trace steps from 13 s on; one in ten of them holds a burst of seconds.
  sleep_until $((t0 + ${KEY_AT_MS:-17000}))
  at=$(monotonic)
  xdotool key q
  ends_within "$vpid" 10
  vpid=""
  wait "$probe"
  probed=$?
  sleep 0.5
  stop_captures
  [ $rc -eq 0 ] || fail "a key during the growth: status $rc"
  [ ! -s "$dir.stderr" ] || fail "wrote on stderr"
  read -r gone seen < <(awk '$2 == "gone" { print $1, $3 }' "$work/probe")
  [ -n "$gone" ] || fail "the window never went (the watch of its point: status $probed, last: $(tail -n 2 "$work/probe"))"
  heard=$(python3 "$here/speaker_tap.py" last-sound "$work/capture.wav" "$work/stamps")
  cp "$work/capture.wav" "$work/stamps" "$work/probe" "$work/timing" "$out/"
  reached=$(awk '$1 == "key" { print $2; exit }' "$work/timing")
  [ -n "$reached" ] || fail "the window's log has no key"
  awk -v k="$at" -v r="$reached" -v s="$seen" -v g="$gone" -v h="$heard" -v took="$took" 'BEGIN {
    printf "the key sent, then at the window %.1f ms later; from there: window last seen %.1f ms, gone by %.1f ms,", (r - k) * 1000, (s - r) * 1000, (g - r) * 1000
    printf " last sound %.1f ms; program ended %d ms after the key was sent\n", (h - r) * 1000, took
    exit !(s - r <= 0.1 && h - r <= 0.1)
  }' || fail "the window or its sound outlasted the key by more than 100 ms"
  ;;

server:*)
  # The title through a real sound server of its own (PulseAudio or PipeWire, a null sink, as
  # an unprivileged user), its sink's monitor captured and a point of the window watched on the
  # screen: every flash seen when the sound of its moment is heard (within 20 ms at the 95th
  # percentile, none beyond 40), idle, with every core busy, and through a disturbance (then
  # from a second after it); undisturbed, every flash the show made presented. The same
  # flashes shifted 30 ms must fail the check; through PulseAudio idle, every thump whole and
  # in time.
  IFS=: read -r _ server driver how <<<"$case"
  start_x
  loaded="" disturb=""
  case ${how:-} in
  busy) loaded=1 ;;
  suspend | stop | switch | restart) disturb=$how ;;
  esac
  title_through "$server" "$driver" "$vesmar" "$work/run" "$loaded" "$disturb"
  cp "$work/run/timing" "$out/timing.txt"
  cp "$work/run/probe" "$out/probe.txt"
  cp "$work/run"/capture*.wav "$work/run"/stamps* "$work/run"/quiet "$out/" 2>/dev/null
  [ "$(cat "$work/run/status")" -eq 0 ] || fail "SIGTERM: status $(cat "$work/run/status")"
  if [ "$disturb" = restart ]; then
    # One line at most, and only if the sound was gone a second.
    [ "$(lines_of "$work/run/stderr")" -le 1 ] || fail "wrote on stderr: $(cat "$work/run/stderr")"
  else
    [ ! -s "$work/run/stderr" ] || fail "wrote on stderr: $(cat "$work/run/stderr")"
  fi
  flashes() {  # flashes CAPTURE STAMPS LEAST [options]
    python3 "$here/speaker_tap.py" flashes "$work/run/$1" "$work/run/$2" "$work/run/timing" "$work/run/probe" \
      --least "$3" "${@:4}"
  }
  # judged STATUS WHAT: the flashes' verdict. 77: the machine held the window up beyond its
  # stream's buffer, and the run cannot judge them (the judgement says where); the test is
  # skipped, not passed.
  judged() {
    [ "$1" -eq 0 ] && return 0
    [ "$1" -eq 77 ] && { echo "not judged ($case): $2" >&2; exit 77; }
    fail "$2"
  }
  case $disturb in
  "")
    flashes capture.wav stamps 18 --json "$out/flashes.json" | tee "$out/flashes.txt"
    judged "${PIPESTATUS[0]}" "a flash out of step with its sound"
    # Every flash the show made (the recorder's calls of the same show) presented, each on its own.
    cp "$work/run/trace" "$out/trace.txt"
    python3 "$here/speaker_tap.py" title-flashes "$work/run/trace" "$work/run/timing" | tee -a "$out/flashes.txt"
    [ "${PIPESTATUS[0]}" -eq 0 ] || fail "a flash of the title not presented"
    # The check can fail: the same picture 30 ms later is out of step.
    flashes capture.wav stamps 18 --shift 30 >"$out/shifted.txt" && fail "flashes 30 ms late passed the check"
    # PipeWire's capture of a monitor drops a block now and then: the sound's wholeness is
    # judged through PulseAudio only.
    if [ -z "$loaded" ] && [ "$server" = pulse ]; then
      python3 "$here/speaker_tap.py" sync "$work/run/capture.wav" "$work/run/stamps" "$work/run/timing" \
        --against "$work/run/record.wav" --json "$out/sync.json" --no-check >"$out/sync.txt"
      # A train can only run long where the machine held the window up, as its own log tells:
      # a tone handed over 10 ms or more after its start (a hold-up: a show on time hands each
      # tone over a fraction of a millisecond after it, which the tones' lead covers) is played
      # from when it came, and the output's
      # writes apart by more than its buffer leave the server without sound for the rest. That
      # much the train may run long by; never short.
      python3 - "$out/sync.json" "$work/run/timing" <<'PY' || fail "the sound is not whole: $(cat "$out/sync.txt")"
import json, sys
r = json.load(open(sys.argv[1]))
tones, writes, buffer = [], [], None
for line in open(sys.argv[2]):
    f = line.split()
    if f[0] == 'sound':
        buffer = int(f[2]) / int(f[1])
    elif f[0] == 'tone' and int(f[2]) < 20000 and float(f[3]) > 0:
        tones.append((float(f[1]), float(f[4])))
    elif f[0] == 'render':
        writes.append(float(f[1]))
train = tones[1:148]
held = 0.0
if len(train) == 147 and buffer:
    first, last = train[0][0], train[-1][0]
    held += sum(handed - start for start, handed in train[1:] if handed - start >= 0.010)
    held += sum(max(0.0, b - a - buffer) for a, b in zip(writes, writes[1:]) if first <= b <= last)
span = 146 * 1.1 / 18.2
allowed = 0.001 + held / span
print(f"pace {r['pace']:.5f}; the window held up {held * 1000:.1f} ms in the train: up to {1 + allowed:.5f} let pass")
sys.exit(0 if r['thumps'] == 147 and r['damaged_thumps'] == 0 and -0.001 < r['pace'] - 1 < allowed else 1)
PY
    fi
    ;;
  switch)
    read -r from until <"$work/run/quiet"
    # Judged in two parts, the 95th percentile over both: of the few flashes before the switch
    # it would be the worst of them.
    flashes capture.wav stamps 3 --quiet "$from" 1e9 --json "$out/before.json" --percentile-later |
      tee "$out/flashes.txt"
    judged "${PIPESTATUS[0]}" "a flash out of step with its sound before the switch"
    # A switch stops nothing of the window's: a skip of its writer then is the machine's too.
    flashes capture2.wav stamps2 6 --quiet 0 "$until" --prior "$work/run/capture.wav" "$work/run/stamps" \
      --skips-anywhere --also "$out/before.json" | tee -a "$out/flashes.txt"
    judged "${PIPESTATUS[0]}" "a flash out of step with its sound after the switch"
    ;;
  restart | suspend)
    read -r from until <"$work/run/quiet"
    flashes capture2.wav stamps2 6 --quiet 0 "$until" --prior "$work/run/capture.wav" "$work/run/stamps" |
      tee "$out/flashes.txt"
    judged "${PIPESTATUS[0]}" "the sound did not come back in step within a second"
    ;;
  *)
    read -r from until <"$work/run/quiet"
    flashes capture.wav stamps 8 --quiet "$from" "$until" | tee "$out/flashes.txt"
    judged "${PIPESTATUS[0]}" "a flash out of step with its sound"
    ;;
  esac
  echo "CPU during the title: $(cat "$work/run/cpu") of a core"
  ;;

*)
  fail "unknown case"
  ;;
esac
echo "ok ($case)"
