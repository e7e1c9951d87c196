#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The Windows programs (scripts/build-windows.sh's) run under Wine: windows_test.sh CASE OUT.
# Needs $WINDOWS_BUILD (the cross build), $WINE_PREFIX_FILE (prefix.sh's), $VESMAR_RECORD,
# $VESMAR_BIN, $CLOSE_WINDOW and $FOREIGN_WINDOW (tests/sdl's helpers). The cases with a window
# each have a virtual X display of their own with a window manager; they take turns in the one
# Wine prefix of the run (ctest's lock) and end its Wine server when done, so that the next one
# starts Wine on its own display.
# shellcheck disable=SC2015 # "A && B || fail": fail runs when either is false, as meant
set -uo pipefail
case_=$1 out=$2
rm -rf "$out"
mkdir -p "$out"
work=$(mktemp -d "${TMPDIR:-/tmp}/vesmar-windows-test.XXXXXX")
here=$(cd "$(dirname "$0")/../sdl" && pwd) # saver_check.py and the window tests' helpers
programs="$WINDOWS_BUILD/frontends/windows"
zip=$(echo "$WINDOWS_BUILD"/vesmar-*-windows-x64.zip)
WINEPREFIX=$(cat "$WINE_PREFIX_FILE")
# No sound device unless a case gives one: ALSA's and PulseAudio's drivers off.
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winealsa.drv,winepulse.drv=d"
# shellcheck source=tests/sdl/lib.sh
. "$here/lib.sh"

wmpid=""
watch_pid=""
cleanup() {
  [ -n "$wmpid" ] && kill "$wmpid" 2>/dev/null
  [ -n "$watch_pid" ] && kill "$watch_pid" 2>/dev/null
  wineserver -k 2>/dev/null && wineserver -w 2>/dev/null
  stop_x
  rm -rf "$work"
}
trap cleanup EXIT

alive() { kill -0 "$1" 2>/dev/null; }

# Openbox, ready once it has taken in a small window of ours (as the window tests start it).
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

desktop() {
  start_x 1280x1024
  start_wm
}

# The zip unpacked into an empty folder, as a user would: $work/NAME.
unpack() {
  mkdir -p "$work/$1"
  (cd "$work/$1" && cmake -E tar xf "$zip") || fail "cannot unpack $zip"
}

# run DIR PROGRAM ARGS...: starts a program of DIR in DIR; sets wpid and lstart (ms).
run() {
  local dir=$1 program=$2
  shift 2
  # The last program's Wine server stays a few seconds after it; a program started as it goes
  # may find neither it nor a new one: the next starts once it has gone.
  wineserver -w 2>/dev/null
  lstart=$(ms)
  (cd "$dir" && exec wine "$program" "$@" >"$dir.stdout" 2>"$dir.stderr" </dev/null) &
  wpid=$!
}

# window_named NAME [SECONDS]: the id of the visible window of that title, waiting for it (Wine's
# first start of a program in a run takes seconds).
window_named() {
  local id="" until=$(($(ms) + ${2:-60} * 1000))
  while [ "$(ms)" -lt "$until" ]; do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1)
    [ -n "$id" ] && break
    sleep 0.1
  done
  echo "$id"
}

# focus WINDOW [ending]: gives it the keyboard, and waits until it has it; with "ending", returns
# 1 if the window goes meanwhile (a key sent before ended it).
focus() {
  local until=$(($(ms) + 10000))
  while :; do
    xdotool windowactivate --sync "$1" >/dev/null 2>&1
    if [ "$(xdotool getwindowfocus 2>/dev/null)" = "$(($1))" ]; then
      # Wine takes in the keyboard's state as the focus comes, and may lose the first key after
      # it: a Shift (which the show ignores) goes first.
      sleep 0.3
      xdotool key shift
      sleep 0.2
      return
    fi
    # With "ending": a window that has gone meanwhile took the key before it.
    [ "${2:-}" = ending ] && ! shown "$1" && return 1
    [ "$(ms)" -lt "$until" ] || fail "window $1 does not take the keyboard"
    sleep 0.1
  done
}

# shown WINDOW: whether it is still there and mapped (Wine unmaps a window it ends before it
# destroys it).
shown() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }

# gone NAME MS: true when no window of that title is left within MS; sets took (ms).
gone() {
  local t0 until
  t0=$(ms)
  until=$((t0 + $2))
  while xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; do
    [ "$(ms)" -lt "$until" ] || return 1
    sleep 0.01
  done
  took=$(($(ms) - t0))
}

# screen_shot WINDOW FILE: what the screen shows where the window is (a window laid over it
# included, which a shot of the window alone leaves out).
screen_shot() {
  local geometry
  geometry=$(xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
    /Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h "+" x "+" y }')
  import -window root -crop "$geometry" +repage "$2" 2>/dev/null || fail "screenshot $2"
}

# exits_within SECONDS: waits for the program started by run, killing it after SECONDS; sets
# rc and took (ms). (Not lib.sh's ends_within: its watchdog, a subshell with a trap of its own,
# runs this script's EXIT trap as it is called off, which would take the display and the
# scratch folder with it.)
exits_within() {
  local t0
  t0=$(ms)
  while alive "$wpid" && [ $(($(ms) - t0)) -lt $(($1 * 1000)) ]; do sleep 0.05; done
  took=$(($(ms) - t0))
  alive "$wpid" && kill -KILL "$wpid" 2>/dev/null
  wait "$wpid"
  rc=$?
  [ "$took" -lt $(($1 * 1000)) ] || fail "still running $1 s after it should have ended"
}

# The trace of the show built for Windows, run under Wine, against the recorder's on Linux: the
# whole show, byte for byte, from start times that seed it differently (midnight, noon, a
# fraction of a second, the last second of the day), one of them with a key that ends the
# growth early.
case_trace() {
  local runs=("0" "43200" "3600.5" "86399.99" "52000 --key-at 40")
  local run first line
  cp "$VESMAR_BIN" "$work/vesmar.bin"
  for run in "${runs[@]}"; do
    read -r -a args <<<"--time $run"
    (cd "$work" && "$VESMAR_RECORD" "${args[@]}" --trace linux.trace 2>linux.stderr) ||
      fail "the recorder failed: $(cat "$work/linux.stderr")"
    (cd "$work" && wine "$programs/vesmar-trace.exe" "${args[@]}" --trace windows.trace 2>"$work/windows.stderr" </dev/null) ||
      fail "vesmar-trace.exe failed: $(cat "$work/windows.stderr")"
    [ -s "$work/linux.trace" ] || fail "--time $run: no trace"
    if ! first=$(cmp "$work/linux.trace" "$work/windows.trace" 2>&1); then
      line=$(echo "$first" | sed -n 's/.* line \([0-9]*\).*/\1/p')
      echo "--time $run: $first" >&2
      [ -n "$line" ] && diff <(sed -n "$((line > 3 ? line - 3 : 1)),$((line + 3))p" "$work/linux.trace") \
        <(sed -n "$((line > 3 ? line - 3 : 1)),$((line + 3))p" "$work/windows.trace") >&2
      fail "--time $run: the Windows trace differs from the Linux one"
    fi
    echo "--time $run: $(wc -l <"$work/linux.trace") lines, the same"
    rm -f "$work/linux.trace" "$work/windows.trace"
  done
}

# The zip: exactly its seven files, the texts with Windows' line ends, the programs needing no DLL
# that Windows lacks; --help and --version from the unpacked programs.
case_zip() {
  local listed dll
  listed=$(cmake -E tar tf "$zip" | sort | tr '\n' ' ')
  [ "$listed" = "COPYING.txt LGPL-2.1.txt README.txt Terminus-Font-OFL.txt vesmar.bin vesmar.exe vesmar.scr " ] ||
    fail "the zip holds: $listed"
  echo "zip: $(stat -c %s "$zip") bytes: $listed"
  unpack z
  cmp "$work/z/vesmar.bin" "$VESMAR_BIN" || fail "the zip's vesmar.bin is not the repository's"
  for text in README.txt COPYING.txt; do
    [ "$(grep -c $'\r$' "$work/z/$text")" = "$(grep -c '' "$work/z/$text")" ] || fail "$text has lines without CR LF"
  done
  grep -qi 'right-click vesmar.scr' "$work/z/README.txt" || fail "README.txt does not say how to install the screensaver"
  for program in vesmar.exe vesmar.scr; do
    dll=$(x86_64-w64-mingw32-objdump -p "$work/z/$program" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '\n' ' ')
    echo "$program imports: $dll"
    case " ${dll,,}" in
      *libstdc++* | *libgcc* | *libwinpthread* | *sdl*) fail "$program needs a DLL of the toolchain: $dll" ;;
    esac
  done
  [ "$(cd "$work/z" && wine vesmar.exe --version 2>/dev/null </dev/null | tr -d '\r')" = "vesmar $VESMAR_VERSION" ] ||
    fail "vesmar.exe --version"
  (cd "$work/z" && wine vesmar.exe --help 2>/dev/null </dev/null | tr -d '\r') >"$work/help.txt"
  grep -q -- '--calm' "$work/help.txt" && grep -q 'LOCALAPPDATA' "$work/help.txt" || fail "vesmar.exe --help: $(cat "$work/help.txt")"
  [ "$(cd "$work/z" && wine vesmar.scr --version 2>/dev/null </dev/null | tr -d '\r')" = "vesmar.scr $VESMAR_VERSION" ] ||
    fail "vesmar.scr --version"
}

# The window, from the unpacked zip: it appears, the title at 4:3 exactly as the Linux window
# shows it (saver_check.py's checks of every pixel of the frame and the logo), letterboxed in a
# window of another shape; a key during the title is ignored, one during the growth field ends
# the show.
case_window() {
  local id
  desktop
  unpack w
  run "$work/w" vesmar.exe
  id=$(window_named vesmar)
  [ -n "$id" ] || fail "no window: $(cat "$work/w.stderr")"
  echo "window up $(($(ms) - lstart)) ms after the start"
  t0=$lstart
  title_series "$id" "$out/title.png" 30000 || fail "the title is not shown at 4:3 as it should be"
  focus "$id"
  xdotool key space
  xdotool windowsize "$id" 900 400
  sleep 1
  t0=$(ms)
  until_shot frame "$id" "$out/wide.png" 3000 || fail "the picture is not letterboxed in a 900x400 window"
  alive "$wpid" || fail "a key during the title ended the show"
  # The growth field begins within 26 s of the start (the title's own schedule); a key then
  # ends the show after the trace step in progress.
  sleep_until $((lstart + 30000))
  # A key Wine lost as the focus came (see toggled_to) is sent again after 3 s, twice at most.
  # A key taken ends the window first: a process that is still ending then (Wine's, on a busy
  # machine, seconds after its window went) took it, and is not sent another.
  local try k0
  k0=$(ms)
  for try in 1 2 3; do
    focus "$id" ending || break
    xdotool key space
    local until=$(($(ms) + 3000))
    while alive "$wpid" && shown "$id" && [ "$(ms)" -lt "$until" ]; do sleep 0.05; done
    alive "$wpid" && shown "$id" || break
    echo "the key went nowhere (try $try)"
  done
  exits_within 15
  [ "$rc" = 0 ] || fail "exit status $rc after the key: $(cat "$work/w.stderr")"
  echo "a key 30 s in ended it in $(($(ms) - k0)) ms"
}

# A close ends the window at once, with status 0. (F11 and Alt+Enter are not tried here: under
# Wine and this window manager the keys sent as the window changes between framed and full
# screen are lost now and then, so no check of them would hold.)
case_close() {
  local id
  desktop
  unpack c
  run "$work/c" vesmar.exe --calm
  id=$(window_named vesmar)
  [ -n "$id" ] || fail "no window"
  sleep 2
  "$CLOSE_WINDOW" "$id"
  gone vesmar 1000 || fail "the window is still there 1 s after the close"
  echo "the window went $took ms after the close"
  exits_within 10
  [ "$rc" = 0 ] || fail "exit status $rc after a close"
}

# A missing data file, then a damaged one: the window says what is wrong (and where it looked)
# in a message box and on stderr, and ends with status 1 once the box is closed.
case_datafile() {
  local id
  desktop
  for kind in missing damaged; do
    mkdir -p "$work/$kind"
    cp "$programs/vesmar.exe" "$work/$kind/"
    [ "$kind" = damaged ] && head -c 1000 "$VESMAR_BIN" >"$work/$kind/vesmar.bin"
    run "$work/$kind" vesmar.exe
    local until=$(($(ms) + 60000))
    until grep -q 'Data file missing or corrupted' "$work/$kind.stderr" 2>/dev/null; do
      [ "$(ms)" -lt "$until" ] && alive "$wpid" || fail "$kind: no report: $(cat "$work/$kind.stderr")"
      sleep 0.1
    done
    sleep 0.5
    tr -d '\r' <"$work/$kind.stderr" | grep '^vesmar:' >"$out/$kind.txt" || true
    cat "$out/$kind.txt"
    if [ "$kind" = missing ]; then
      grep -q 'vesmar: Data file missing or corrupted! (vesmar.bin not found)' "$out/$kind.txt" || fail "missing: the report"
      grep -q 'vesmar.bin (beside the program)' "$out/$kind.txt" && grep -q 'LOCALAPPDATA' "$out/$kind.txt" ||
        fail "missing: the places looked in"
    else
      grep -q 'vesmar.bin: 1000 bytes, 11416 expected' "$out/$kind.txt" || fail "damaged: the report"
    fi
    # The message box, over the window; Enter closes it.
    id=$(xdotool search --onlyvisible --name '^vesmar$' 2>/dev/null | tail -1)
    [ -n "$id" ] || fail "$kind: no message box"
    shot root "$out/$kind.png"
    alive "$wpid" || fail "$kind: ended before the message was closed"
    focus "$id"
    xdotool key Return
    exits_within 10
    [ "$rc" = 1 ] || fail "$kind: exit status $rc, 1 expected"
  done
}

# The screensaver full screen: the title letterboxed on the whole 1280x1024 screen; the first
# jitter of the mouse leaves it, a key ends it, and a real move of the mouse, within a second.
case_saver() {
  local id
  desktop
  unpack s
  for ender in key mouse; do
    run "$work/s" vesmar.scr /s
    id=$(window_named vesmar)
    [ -n "$id" ] || fail "no saver window"
    [ "$(xwininfo -id "$id" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }')" = 1280x1024 ] ||
      fail "the saver's window is not the screen's size"
    if [ "$ender" = key ]; then
      t0=$lstart
      title_series root "$out/saver.png" 30000 || fail "the saver's title is not shown at 4:3 on the screen"
      t0=$(ms)
      xdotool key x
    else
      sleep 2
      xdotool mousemove_relative 2 1
      sleep 1
      alive "$wpid" && xdotool search --onlyvisible --name '^vesmar$' >/dev/null || fail "a 2-pixel jitter ended the saver"
      t0=$(ms)
      xdotool mousemove_relative 40 30
    fi
    gone vesmar 1000 || fail "the saver is still up 1 s after the $ender"
    echo "the $ender ended the saver in $took ms"
    exits_within 10
    [ "$rc" = 0 ] || fail "exit status $rc"
  done
  # Without its data file the saver shows the show's message on the screen (its first text
  # line, at the top of the picture) and goes on.
  mkdir -p "$work/bare"
  cp "$programs/vesmar.scr" "$work/bare/"
  run "$work/bare" vesmar.scr /S
  id=$(window_named vesmar)
  [ -n "$id" ] || fail "no saver window without the data file"
  local until=$(($(ms) + 30000)) lit=0
  while [ "$(ms)" -lt "$until" ]; do
    shot root "$out/bare.png"
    # The picture's first text line: screen rows 0-13, window rows 32 to 70.
    lit=$(convert "$out/bare.png" -crop 1280x38+0+32 +repage -format %c histogram:info:- |
      awk '!/#000000/ { n += $1 } END { print n + 0 }')
    [ "$lit" -ge 500 ] && break
    sleep 0.2
  done
  [ "$lit" -ge 500 ] || fail "without the data file: no message on the screen"
  echo "without the data file: $lit pixels of the message's line lit"
  sleep 2
  alive "$wpid" || fail "the saver ended without its data file"
  xdotool mousedown 1 mouseup 1
  gone vesmar 1000 || fail "a click did not end the saver"
  exits_within 10
}

# The preview: in a host window of our own (as the settings dialog's little preview is), the
# show drawn in the host's client area, following it to another size, ending when the host
# closes.
case_preview() {
  local id
  desktop
  cp "$programs/preview_host.exe" "$programs/vesmar.scr" "$programs/vesmar.bin" "$work/"
  mkdir -p "$work/p"
  run "$work" preview_host.exe vesmar.scr 400 300
  id=$(window_named 'preview host')
  [ -n "$id" ] || fail "no host window"
  t0=$(ms)
  # The shots are of the screen where the host's inside is (see runPreview: under Wine the
  # preview is laid over it).
  shot() { screen_shot "$@"; }
  until_shot frame "$id" "$out/small.png" 30000 || fail "the preview is not drawn in the host's 400x300"
  xdotool windowsize "$id" 640 360
  t0=$(ms)
  until_shot frame "$id" "$out/resized.png" 3000 || fail "the preview did not follow the host to 640x360"
  alive "$wpid" || fail "the host ended"
  "$CLOSE_WINDOW" "$id"
  exits_within 15
  tr -d '\r' <"$work.stdout" >"$out/host.txt"
  cat "$out/host.txt"
  grep -q '^saver ended 0 after [0-9]*$' "$out/host.txt" || fail "the saver did not end with the host"
  [ "$(sed -n 's/^saver ended 0 after //p' "$out/host.txt")" -lt 1000 ] || fail "the saver took a second or more to end"
}

# The settings: /c opens the dialog; Calm set there is kept (the registry, for this user) and
# the next /s is calm (the background above and below the banner black in every shot of the
# title). /c:HWND and no argument open the same dialog.
case_settings() {
  local id calm
  desktop
  unpack st
  WINEPREFIX=$WINEPREFIX wine reg delete 'HKCU\Software\vesmar' /f >/dev/null 2>&1 || true
  run "$work/st" vesmar.scr /c
  id=$(window_named 'vesmar settings')
  [ -n "$id" ] || fail "no settings dialog"
  shot "$id" "$out/settings.png"
  focus "$id"
  # The first control has the focus: Space ticks Calm, Enter is OK.
  xdotool key space
  sleep 0.3
  xdotool key Return
  exits_within 10
  calm=$(wine reg query 'HKCU\Software\vesmar\Screensaver' /v Calm 2>/dev/null | tr -d '\r' | awk '$1 == "Calm" { print $3 }')
  [ "$calm" = 0x1 ] || fail "Calm is not kept: $calm"
  echo "Calm kept in the registry: $calm"
  for form in "" "/C:0" "-c"; do
    # shellcheck disable=SC2086
    run "$work/st" vesmar.scr $form
    id=$(window_named 'vesmar settings')
    [ -n "$id" ] || fail "no settings dialog for '$form'"
    focus "$id"
    xdotool key Escape
    exits_within 10
  done
  run "$work/st" vesmar.scr /s
  id=$(window_named vesmar)
  [ -n "$id" ] || fail "no saver window"
  t0=$lstart
  until_shot frame root "$work/first.png" 30000 || fail "no title"
  t0=$(ms)
  calm_series root 8000
  xdotool key x
  exits_within 10
}

# The window's sound under Wine through a real PulseAudio of our own (tests/sdl/sound_server.sh):
# the null sink's monitor captured, then the title's sound measured as the Linux window's is
# (speaker_tap.py: the logo's tone, the second pause silent, every one of the 147 thumps whole
# and one pass apart) and set against the recorder's, thump by thump.
case_sound() {
  local id cut
  # shellcheck source=tests/sdl/sound_server.sh
  . "$here/sound_server.sh"
  desktop
  unpack snd
  start_sound_server pulse
  start_capture "$out/capture.wav" "$out/stamps"
  # The monitor of an idle null sink takes a while to reach the capture.
  sleep 3
  # Wine as this user (root can reach the server's socket), through its PulseAudio driver, and
  # as ahead of ordinary work as the server (as the window tests run the show: a desktop gives
  # its sound that much).
  # Beside it, at the same priority, a watch of how long the machine holds such a process up.
  "${ss_nice[@]}" python3 "$here/speaker_tap.py" watch "$out/held-up" &
  watch_pid=$!
  lstart=$(ms)
  (cd "$work/snd" && exec "${ss_nice[@]}" env "${client_env[@]/HOME=*/HOME=$HOME}" WINEDLLOVERRIDES="mscoree,mshtml=;winealsa.drv=d" \
    wine vesmar.exe >"$work/snd.stdout" 2>"$work/snd.stderr" </dev/null) &
  wpid=$!
  id=$(window_named vesmar)
  [ -n "$id" ] || fail "no window: $(cat "$work/snd.stderr")"
  sleep_until $(($(ms) + 16000))
  "$CLOSE_WINDOW" "$id"
  exits_within 10
  kill -TERM "$watch_pid"
  wait "$watch_pid"
  watch_pid=""
  stop_sound_server
  grep -v "^ALSA" "$work/snd.stderr" >"$out/stderr"
  grep "no sound" "$out/stderr" && fail "the window found no sound output"
  # The capture's clock and the launch's are apart by the capture's own delay: the title is
  # taken from 2 s before the first sound (the logo's tone, which the first pause precedes).
  cut=$(python3 -c 'import sys, wave, array
w = wave.open(sys.argv[1]); x = array.array("h", w.readframes(w.getnframes()))
first = next((i for i, v in enumerate(x) if abs(v) > 0.15 * 32768), None)
print("none" if first is None else "%.4f" % max(0.0, first / w.getframerate() - 2.0))' "$out/capture.wav")
  [ "$cut" != none ] || fail "no sound in the capture"
  sox "$out/capture.wav" "$out/title.wav" trim "$cut" || fail "cannot cut the capture"
  (cd "$work/snd" && "$VESMAR_RECORD" --time 43200 --until 16 --wav "$out/record.wav" 2>/dev/null) || fail "the recorder failed"
  python3 "$here/speaker_tap.py" title "$out/title.wav" --against "$out/record.wav" --json "$out/title.json" \
    >"$out/measured.txt"
  cat "$out/measured.txt"
  # Every thump there, whole, and in its place: the title's 147 one pass apart, none lost or
  # merged into the next (a thump off its length by more than 3 ms, half its length), the pauses
  # silent, the train thump by thump where the recorder's is. Wine's sound path on a machine as
  # busy as this one's test runs now and then leaves a gap of a millisecond or two in a thump (a
  # starved moment of its mixing): that much is let pass.
  python3 - "$out/title.json" "$out/measured.txt" <<'PY' && return
import json, sys
r = json.load(open(sys.argv[1]))
text = open(sys.argv[2]).read()
faults = []
if r['train_thumps'] != 147: faults.append(f"{r['train_thumps']} thumps, 147 expected")
if not (abs(r['thump_length_min'] - 0.1 / 18.2) < 0.003 and abs(r['thump_length_max'] - 0.1 / 18.2) < 0.003):
    faults.append(f"thumps {r['thump_length_min'] * 1000:.2f} to {r['thump_length_max'] * 1000:.2f} ms long")
if r['first_pause_peak'] != 0.0 or r['second_pause_peak'] >= 1e-6 or r['onsets_between_pauses'] != 0:
    faults.append("sound in a pause")
if sum(abs(v) for v in r['slips']) >= 0.100: faults.append(f"passes off their length by {sum(abs(v) for v in r['slips']) * 1000:.1f} ms")
if "ms off the recorder's" in text: faults.append("a thump off the recorder's")
for f in faults: print("FAULT:", f)
sys.exit(1 if faults else 0)
PY
  # A train broken where the watch beside Wine was held up 20 ms or more (in the second before
  # the break reached the capture) is the machine's, not the program's: that run cannot judge the
  # train, and says so. Sound in a pause, or a break with no hold-up there, is a fault.
  python3 - "$out/title.json" "$out/capture.wav" "$out/stamps" "$cut" "$out/held-up" "$here/speaker_tap.py" <<'PY' ||
import importlib.util, json, sys
spec = importlib.util.spec_from_file_location('tap', sys.argv[6])
tap = importlib.util.module_from_spec(spec)
spec.loader.exec_module(tap)
r = json.load(open(sys.argv[1]))
if r['first_pause_peak'] != 0.0 or r['second_pause_peak'] >= 1e-6 or r['onsets_between_pauses'] != 0:
    sys.exit(1)
rate, _ = tap.read_samples(sys.argv[2])
marks = [tuple(map(float, line.split())) for line in open(sys.argv[3]) if line.strip()]
at = tap.local_time(float(sys.argv[4]) + r['train_ends_at'] - tap.PASS, marks, rate)
near = [(t, d) for t, d in (map(float, line.split()) for line in open(sys.argv[5]) if line.strip())
        if at - 1.0 <= t <= at + 0.05 and d >= 0.020]
if not near:
    sys.exit(1)
t, d = max(near, key=lambda e: e[1])
print(f"not judged: the train broke at {at:.3f} s, where the machine held a process at Wine's priority up "
      f"{d * 1000:.0f} ms (at {t:.3f} s)")
PY
    fail "the title's sound under Wine is not what it should be"
  exit 77
}

"case_${case_//-/_}"
