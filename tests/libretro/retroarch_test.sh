#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The core in the real RetroArch on a virtual X display: `retroarch -L vesmar_libretro.so` with a
# configuration of the test's own (OpenGL on Mesa's software rasteriser, sound into ALSA's null
# device, no menu, the show at the core's own pace of 60 frames a second) shows the title, then
# the field; a key ends the show and RetroArch with it, status 0. RetroArch's log names the core
# and its version and holds no error. The shots stay in OUT to be looked at.
#
# Usage: retroarch_test.sh CORE VESMAR_BIN OUT KEY
#   KEY x: RetroArch's key for the first RetroPad's A button, which the core reads as a button;
#   KEY b: a key bound to nothing, which reaches the core through its keyboard callback.
set -uo pipefail
core=$1
bin=$2
out=$3
key=$4
here=$(cd "$(dirname "$0")" && pwd)
command -v retroarch >/dev/null || { echo "retroarch is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
mkdir -p "$out"
rm -f "$out"/*.png "$out"/retroarch.log
work=$(mktemp -d "${TMPDIR:-/tmp}/vesmar-retroarch-test.XXXXXX") || exit 1
rpid=""
# shellcheck disable=SC2317  # called by the trap
cleanup() {
  # RetroArch and its session bus are dbus-run-session's children; it ends once they have.
  if [ -n "$rpid" ]; then
    pkill -P "$rpid" 2>/dev/null
    wait "$rpid" 2>/dev/null
  fi
  stop_x
  rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=tests/sdl/lib.sh
. "$here/../sdl/lib.sh"  # start_x, stop_x, ms, sleep_until, shot, frame_row, fail

# RetroArch keeps its files under the home and the runtime directory: both the test's own.
mkdir -p "$work/home" "$work/runtime" "$work/system" "$work/info"
chmod 700 "$work/runtime"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_RUNTIME_DIR=$work/runtime
unset VESMAR_DATA
cp "$bin" "$work/system/"
cp "$(dirname "$core")/vesmar_libretro.info" "$work/info/"
cat >"$work/retroarch.cfg" <<EOF
config_save_on_exit = "false"
system_directory = "$work/system"
libretro_info_path = "$work/info"
savefile_directory = "$work/home"
savestate_directory = "$work/home"
video_driver = "gl"
video_context_driver = "x"
video_fullscreen = "false"
video_window_custom_size_enable = "true"
video_window_width = "1280"
video_window_height = "960"
video_window_save_positions = "true"
video_windowed_position_width = "1280"
video_windowed_position_height = "960"
video_smooth = "false"
video_font_enable = "false"
menu_enable_widgets = "false"
audio_driver = "alsa"
audio_device = "null"
audio_sync = "false"
vrr_runloop_enable = "true"
midi_driver = "null"
input_driver = "x"
input_joypad_driver = "null"
input_autodetect_enable = "false"
input_player1_a = "x"
pause_nonactive = "false"
suspend_screensaver_enable = "false"
gamemode_enable = "false"
network_cmd_enable = "false"
load_dummy_on_core_shutdown = "false"
log_verbosity = "true"
EOF

start_x 1920x1200
# The session bus is the test's own, and ends with RetroArch.
(cd "$work" && exec dbus-run-session -- retroarch --config "$work/retroarch.cfg" -L "$core" --verbose \
  >"$work/retroarch.log" 2>&1) &
rpid=$!
lstart=$(ms)

wid=""
until=$(($(ms) + 30000))
while [ -z "$wid" ] && [ "$(ms)" -lt "$until" ] && kill -0 "$rpid" 2>/dev/null; do
  wid=$(xdotool search --onlyvisible --name '^RetroArch' 2>/dev/null | head -1)
  [ -n "$wid" ] || sleep 0.1
done
cp "$work/retroarch.log" "$out/retroarch.log"
[ -n "$wid" ] || fail "no RetroArch window within 30 s: $(tail -n 20 "$work/retroarch.log")"
echo "window $(xwininfo -id "$wid" | awk '/Width|Height/ { printf "%s ", $2 }')after $(($(ms) - lstart)) ms"

# The banner's frame is the show's first drawing; the frame and the logo then stand for the
# first pause, 1.98 s of the show's clock, which advances one frame per frame RetroArch runs.
until=$(($(ms) + 30000))
t0=""
while [ "$(ms)" -lt "$until" ]; do
  shot "$wid" "$work/start.png"
  if [ "$(frame_row "$work/start.png" 100)" -ge 600 ]; then t0=$(ms) && break; fi
  sleep 0.05
done
[ -n "$t0" ] || fail "the banner's frame did not appear"
# check PHASE DEADLINE-MS: shots until one passes; a shot begun DEADLINE-MS after the banner
# appeared or later that does not pass fails.
check() {
  local begun
  while :; do
    begun=$(($(ms) - t0))
    shot "$wid" "$out/$1.png"
    python3 "$here/../sdl/picture_check.py" "$1" "$out/$1.png" "$bin" && echo "shot $1 at $begun ms" && return
    [ "$begun" -lt "$2" ] || fail "$1: the picture is wrong (shot at $begun ms)"
    sleep 0.2
  done
}
check title 1500
# The field begins about 14 s in and shows its first traces within 26 s in every course tried
# (of the show's clock, which a busy machine's RetroArch may run behind the wall clock's).
sleep_until $((t0 + 14000))
check field 90000

# A key in the field ends the show; the core asks RetroArch to shut down, and it does.
# Held for a while: RetroArch reads the keyboard's state once a frame as well as its events.
xdotool windowfocus --sync "$wid" 2>/dev/null
xdotool keydown "$key"
sleep 0.2
xdotool keyup "$key"
kt=$(ms)
status=""
until=$(($(ms) + 15000))
while [ "$(ms)" -lt "$until" ]; do
  if ! kill -0 "$rpid" 2>/dev/null; then
    wait "$rpid"
    status=$?
    rpid=""
    break
  fi
  sleep 0.1
done
cp "$work/retroarch.log" "$out/retroarch.log"
[ -n "$status" ] || fail "RetroArch still runs 15 s after the key"
echo "RetroArch ended $(($(ms) - kt)) ms after the key, status $status"
[ "$status" -eq 0 ] || fail "RetroArch ended with status $status"

log=$out/retroarch.log
grep -q 'Loading dynamic libretro core from: ".*vesmar_libretro.so"' "$log" || fail "the log does not show the core loaded"
grep -qE '^\[libretro INFO\] vesmar [0-9]+\.[0-9]+\.[0-9]+: show [0-9]+\.[0-9]{2} \(the clock.s time of day\)' "$log" ||
  fail "the log does not give the core's name and version"
grep -q 'vesmar: the show ended at frame' "$log" || fail "the log does not show the show's end"
if grep -nE '\[ERROR\]|^error' "$log"; then fail "RetroArch's log holds errors"; fi
echo "the log: $(grep -F '[libretro' "$log" | tr '\n' '|')"
exit 0
