#!/usr/bin/env bash
# The window front-end as a person meets it, on a virtual X display: the window opens at 4:3
# and shows the title, keys and the window's close button and signals end it, its sound lands
# in a file through SDL's disk audio driver, a broken data file leaves its message on screen.
# Screenshots are kept in OUTDIR for a look.
#
# Usage: window_test.sh VESMAR CLOSE_WINDOW OUTDIR CASE
#   CASE: cli | window | close | keys | datafile | nosound
set -uo pipefail
vesmar=$1 closer=$2 out=$3 case=$4
mkdir -p "$out"
work=$(mktemp -d)
xpid="" wmpid="" vpid=""

cleanup() {
  [ -n "$vpid" ] && kill -KILL "$vpid" 2>/dev/null
  [ -n "$wmpid" ] && kill "$wmpid" 2>/dev/null
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null && wait "$xpid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL ($case): $*" >&2
  [ -s "$work/stderr" ] && { echo "--- its stderr:" >&2; cat "$work/stderr" >&2; }
  exit 1
}
ms() { echo $(($(date +%s%N) / 1000000)); }

# A display of our own: Xvfb picks a free number and tells it on fd 3.
start_x() {
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  xpid=$!
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
  done
  [ -s "$work/display" ] || fail "Xvfb did not start"
  export DISPLAY=":$(head -1 "$work/display")"
}

# A window manager, for what only one can do (full screen).
start_wm() {
  openbox >/dev/null 2>&1 &
  wmpid=$!
  for _ in $(seq 50); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return
    sleep 0.1
  done
  fail "the window manager did not start"
}

# Starts the show in $work/run (made by the caller), sound to $work/sound.raw.
start_show() {
  t_start=$(ms)
  (cd "$work/run" && exec env SDL_AUDIODRIVER="${audio_driver:-disk}" SDL_DISKAUDIOFILE="$work/sound.raw" \
    "$vesmar" 2>"$work/stderr" >"$work/stdout") &
  vpid=$!
}

# A valid data file: 1427 spans, every one a black pixel.
valid_data() {
  mkdir -p "$work/run"
  head -c 11416 /dev/zero >"$work/run/vesmar.bin"
}

wait_window() {
  wid=$(timeout 10 xdotool search --sync --onlyvisible --name '^vesmar$' 2>/dev/null | head -1)
  [ -n "$wid" ] || fail "no window appeared"
}

# Waits for the show to end, at most $1 seconds; sets rc and took (ms).
wait_end() {
  local t0 watchdog
  t0=$(ms)
  (sleep "$1" && kill -KILL "$vpid" 2>/dev/null) &
  watchdog=$!
  wait "$vpid"
  rc=$?
  took=$(($(ms) - t0))
  kill "$watchdog" 2>/dev/null
  wait "$watchdog" 2>/dev/null
  vpid=""
}

alive() { kill -0 "$vpid" 2>/dev/null; }

shot() { import -window root "$out/$1.png" || fail "screenshot $1"; }

# How many pixels of the screenshot have colour $2 (as ImageMagick writes it, e.g. #0000AA).
pixels_of() {
  convert "$out/$1.png" -format %c histogram:info:- | awk -v c="$2" '$0 ~ c { n += $1 } END { print n + 0 }'
}

lines_of() { grep -c '' "$1"; }

geometry() { eval "$(xdotool getwindowgeometry --shell "$wid")"; }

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
  # No display at all: one clear line, status 1.
  mkdir -p "$work/run" && cd "$work/run" || exit 1
  env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$vesmar" >"$work/out" 2>"$work/err"; rc=$?
  [ $rc -eq 1 ] || fail "no display: status $rc, 1 expected"
  [ "$(lines_of "$work/err")" -eq 1 ] && grep -qi 'display' "$work/err" || fail "no display: $(cat "$work/err")"
  ;;

window)
  start_x
  valid_data
  start_show
  wait_window
  geometry
  [ $((WIDTH * 3)) -eq $((HEIGHT * 4)) ] || fail "window ${WIDTH}x${HEIGHT} is not 4:3"
  [ "$WIDTH" -ge 640 ] && [ "$WIDTH" -le 1024 ] || fail "window ${WIDTH} wide on a 1280 desktop"
  # The title: the banner's frame in colour 1 (dark blue) across the middle.
  sleep 3
  shot title
  frame=$(pixels_of title '#0000AA')
  [ "$frame" -gt 1500 ] || fail "no banner frame on the screen ($frame blue pixels)"
  alive || fail "the show ended during the title"
  t_stop=$(ms)
  kill -TERM "$vpid"
  wait_end 5
  [ $rc -eq 0 ] || fail "SIGTERM: status $rc"
  [ "$took" -lt 1000 ] || fail "SIGTERM took $took ms"
  ! xdotool search --name '^vesmar$' >/dev/null 2>&1 || fail "the window is still there"
  [ ! -s "$work/stderr" ] || fail "wrote on stderr"
  # The sound: as long as the show ran, silent through the first pause of the title, then the
  # logo's short low tone, at a moderate level.
  python3 - "$work/sound.raw" "$(((t_stop - t_start)))" <<'EOF' || fail "sound"
import array, sys
rate = 48000
samples = array.array('f')
with open(sys.argv[1], 'rb') as f:
    samples.frombytes(f.read())
seconds = len(samples) / rate
ran = int(sys.argv[2]) / 1000
print(f"sound: {seconds:.2f} s recorded over {ran:.2f} s")
assert seconds > ran - 1.0 and seconds < ran + 1.0, "recording does not match the running time"
first = next((i for i, v in enumerate(samples) if v != 0.0), None)
assert first is not None, "nothing but silence"
print(f"first sound at {first / rate:.3f} s")
assert first / rate > 1.5, "sound during the title's first pause"
window = samples[first:first + rate // 10]
peak = max(abs(v) for v in samples)
print(f"peak {peak:.3f}")
assert 0.2 < peak < 0.71, "level"
assert all(v == 0.0 for v in samples[first + rate // 2:first + rate]), "the thump did not die away"
EOF
  ;;

close)
  start_x
  valid_data
  start_show
  wait_window
  sleep 1
  "$closer" "$wid" || fail "could not send the close request"
  wait_end 5
  [ $rc -eq 0 ] || fail "window close: status $rc"
  [ "$took" -lt 1000 ] || fail "window close took $took ms"
  ;;

keys)
  start_x
  start_wm
  valid_data
  start_show
  wait_window
  xdotool windowfocus --sync "$wid" 2>/dev/null
  # Keys during the title are dropped, and do not end the show.
  sleep 1
  xdotool key space
  sleep 1
  alive || fail "a key during the title ended the show"
  # Wait for the field: the banner's frame is wiped when the title is over.
  for i in $(seq 60); do
    shot field
    [ "$(pixels_of field '#0000AA')" -lt 200 ] && break
    sleep 1
  done
  [ "$(pixels_of field '#0000AA')" -lt 200 ] || fail "the title never ended"
  alive || fail "the show ended on its own"
  # Full screen and back, by F11 and by Alt+Enter: not keys of the show. Nor is a modifier alone.
  geometry
  small="${WIDTH}x${HEIGHT}"
  for toggle in F11 alt+Return; do
    xdotool key "$toggle"
    sleep 1
    geometry
    [ "${WIDTH}x${HEIGHT}" = "1280x1024" ] || fail "$toggle: window ${WIDTH}x${HEIGHT}, not the full screen"
    shot "fullscreen-$toggle"
    xdotool key "$toggle"
    sleep 1
    geometry
    [ "${WIDTH}x${HEIGHT}" = "$small" ] || fail "$toggle again: window ${WIDTH}x${HEIGHT}, not $small"
  done
  xdotool key shift
  xdotool key ctrl
  sleep 0.5
  alive || fail "F11, Alt+Enter or a modifier ended the show"
  # A key ends the show at the growth loop's next poll, which a running burst holds off for
  # a few seconds.
  xdotool windowfocus --sync "$wid" 2>/dev/null
  xdotool key q
  wait_end 90
  [ $rc -eq 0 ] || fail "a key during the growth: status $rc"
  echo "a key ended the show after $took ms"
  ;;

datafile)
  start_x
  # No data file: it is made, empty; the message stays on the screen for three seconds.
  mkdir -p "$work/run"
  audio_driver=dummy
  start_show
  wait_window
  sleep 0.5
  shot message
  white=$(pixels_of message '#FFFFFF')
  [ "$white" -gt 100 ] || fail "no message on the screen"
  # A still picture costs no CPU: measure the process over a second of the message.
  cpu() { awk '{ print $14 + $15 }' "/proc/$vpid/stat"; }
  c0=$(cpu)
  sleep 1
  c1=$(cpu)
  echo "CPU over one second of the message: $((c1 - c0)) ticks of $(getconf CLK_TCK)"
  [ $((c1 - c0)) -le $(($(getconf CLK_TCK) / 20)) ] || fail "the still message used $((c1 - c0)) ticks of CPU"
  wait_end 10
  [ $rc -eq 1 ] || fail "missing file: status $rc, 1 expected"
  [ "$took" -gt 500 ] && [ "$took" -lt 4000 ] || fail "the message stayed $took ms more"
  [ -f "$work/run/vesmar.bin" ] && [ ! -s "$work/run/vesmar.bin" ] || fail "no empty vesmar.bin left behind"
  [ "$(lines_of "$work/stderr")" -eq 1 ] || fail "more than one line on stderr"
  grep -qx 'vesmar: Data file missing or corrupted! (vesmar.bin: .*)' "$work/stderr" || fail "message"
  # A truncated file: a key ends the message early, and the line names the length.
  head -c 11415 /dev/zero >"$work/run/vesmar.bin"
  start_show
  wait_window
  sleep 0.5
  xdotool windowfocus --sync "$wid" 2>/dev/null
  xdotool key Return
  wait_end 5
  [ $rc -eq 1 ] || fail "short file: status $rc, 1 expected"
  [ "$took" -lt 1000 ] || fail "the key took $took ms to end the message"
  grep -q '11415' "$work/stderr" || fail "the line does not name the length"
  ;;

nosound)
  start_x
  valid_data
  audio_driver=no-such-driver
  start_show
  wait_window
  sleep 3
  shot nosound
  [ "$(pixels_of nosound '#0000AA')" -gt 1500 ] || fail "no title without sound"
  alive || fail "the show did not run without sound"
  kill -TERM "$vpid"
  wait_end 5
  [ $rc -eq 0 ] || fail "status $rc"
  [ "$(lines_of "$work/stderr")" -eq 1 ] && grep -q 'no sound' "$work/stderr" || fail "not one line about the sound"
  ;;

*)
  fail "unknown case"
  ;;
esac
echo "ok ($case)"
