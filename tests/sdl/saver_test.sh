#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The screensaver mode as a user meets it, on a virtual X display of its own:
#   window-id    in a 320x200 window of another program, as the settings dialog's preview, on
#                an X server without shared memory:
#                the title letterboxed at 4:3, redrawn when the window grows to 600x400, no
#                flicker of the background through the title in calm mode, silent, SIGTERM ends
#                it within a second and the window stays; "", 0 and other non-ids refused;
#   xscreensaver the real xscreensaver, run as an unprivileged user with only vesmar, as
#                installed, in its list: activated, the banner at 4:3 within 10 s, the hack still alive and
#                silent at 10 s with nothing about a crash in the log; deactivated (the pointer
#                moving meanwhile), the hack gone within 5 s; picked again, it is killed by its SIGTERM
#                and the log says nothing of it.
# Usage: saver_test.sh CASE OUTDIR
# Environment: VESMAR (the program), VESMAR_BIN (the repository's vesmar.bin), FOREIGN_WINDOW
# (the helper that makes a plain window), VESMAR_BUILD (the build, installed for xscreensaver).
set -uo pipefail
case=$1 out=$2
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
work=$(mktemp -d)
chmod 755 "$work"
vesmar=$VESMAR
# shellcheck source=tests/sdl/lib.sh
. "$here/lib.sh"

cleanup() {
  # Only what still runs: a number of one that has ended may be another program's by now.
  jobs -p | xargs -r kill -KILL 2>/dev/null
  stop_x
  [ -n "${KEEP:-}" ] && echo "kept $work" >&2 || rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL ($case): $*" >&2
  for f in "$work"/*.stderr "$work"/home/xss.log; do
    [ -s "$f" ] && { echo "--- $(basename "$f"):" >&2; tail -n 30 "$f" >&2; }
  done
  exit 1
}

# gone PID: true once the process is no more, or only a zombie waiting for its parent.
gone() {
  local state
  state=$(sed 's/^.*) \(.\).*$/\1/' "/proc/$1/stat" 2>/dev/null) || return 0
  [ "$state" = Z ] || [ "$state" = X ]
}

# foreign_window NAME WIDTH HEIGHT: a plain window of another program; sets wid and wpid.
foreign_window() {
  "$FOREIGN_WINDOW" "$2" "$3" >"$work/$1.id" 2>"$work/$1-window.stderr" &
  wpid=$!
  for _ in $(seq 100); do
    [ -s "$work/$1.id" ] && break
    sleep 0.1
  done
  wid=$(cat "$work/$1.id")
  [ -n "$wid" ] || fail "no window to draw in"
}

# saver NAME ARGS...: the saver in a folder with the picture file, its sound (if it opened any)
# to NAME.raw; sets vpid and t0.
saver() {
  local name=$1
  shift
  mkdir -p "$work/$name"
  cp "$VESMAR_BIN" "$work/$name/vesmar.bin"
  t0=$(ms)
  (cd "$work/$name" && exec env SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/$name.raw" "$vesmar" "$@" \
    2>"$work/$name.stderr" >"$work/$name.stdout") &
  vpid=$!
}

case "$case" in
window-id)
  # What is not a window is refused at once, before any display is opened: status 2, one
  # message and the usage line.
  for bad in "" 0 notanumber 0x 12abc 0x20000000; do
    (env -u DISPLAY "$vesmar" --window-id "$bad" >"$work/bad.out" 2>"$work/bad.err")
    rc=$?
    [ "$rc" -eq 2 ] || fail "--window-id \"$bad\": status $rc, 2 expected"
    grep -qxF "vesmar: not a window id: \"$bad\"" "$work/bad.err" && [ "$(lines_of "$work/bad.err")" -eq 2 ] ||
      fail "--window-id \"$bad\": $(cat "$work/bad.err")"
  done
  echo "--window-id refused \"\", 0, notanumber, 0x, 12abc and 0x20000000"
  # A server without shared memory, as a remote one is: the pictures go through the connection
  # (the xscreensaver case below draws through shared memory).
  start_x 1280x1024 -extension MIT-SHM
  foreign_window window 320 200
  # As the settings dialog runs its preview: --window-id wins over --root and the variable.
  XSCREENSAVER_WINDOW=0x1 saver run --calm --root -window-id "$wid"
  # The frame and the logo come at once, and the title's first pause holds them for two seconds.
  title_series "$wid" "$out/window-320x200.png" 15000 || fail "no title letterboxed in the 320x200 window"
  xdotool windowsize "$wid" 600 400
  until_shot frame "$wid" "$out/window-600x400.png" $(($(ms) - t0 + 5000)) ||
    fail "not redrawn at 4:3 in the window grown to 600x400"
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  [ "${WIDTH}x${HEIGHT}" = 600x400 ] || fail "the window is ${WIDTH}x${HEIGHT}"
  # Through the rest of the title (the glitter, the bursts: 12.8 s) the background stays black.
  calm_series "$wid" 12000
  kill -0 "$vpid" 2>/dev/null || fail "the saver ended by itself"
  kill -TERM "$vpid"
  ends_within "$vpid" 5
  echo "SIGTERM: status $rc after $took ms"
  [ "$took" -lt 1000 ] || fail "SIGTERM took $took ms"
  # Killed by the signal, as hacks end (the shell says 128 + 15): xscreensaver takes an exit of
  # its own, even with status 0, for a crash.
  [ "$rc" -eq 143 ] || fail "SIGTERM: status $rc, not killed by the signal (143)"
  xwininfo -id "$wid" >/dev/null 2>&1 || fail "the window went with the saver"
  [ ! -e "$work/run.raw" ] || fail "an audio device was opened"
  [ ! -s "$work/run.stderr" ] || fail "wrote on stderr"
  # A window destroyed under the saver, as xscreensaver does before its SIGTERM: the saver goes.
  foreign_window gone 400 300
  saver gone --window-id "$wid"
  until_shot frame "$wid" "$work/gone.png" 15000 || fail "no banner in the second window"
  kill -KILL "$wpid"
  ends_within "$vpid" 5
  echo "the window destroyed: the saver gone $took ms later, status $rc"
  [ "$took" -lt 1000 ] || fail "the saver outlived its window by $took ms"
  [ ! -s "$work/gone.stderr" ] || fail "wrote on stderr: $(cat "$work/gone.stderr")"
  ;;

xscreensaver)
  command -v xscreensaver >/dev/null || fail "xscreensaver is not installed"
  # This build installed into a folder of its own that the unprivileged user can reach (the
  # clone may be private): xscreensaver runs as nobody, for it launches no hacks as root.
  run=$work/saver
  prefix=$run/prefix
  home=$run/home
  mkdir -p "$home"
  cmake --install "$VESMAR_BUILD" --prefix "$prefix" >"$work/install.log" 2>&1 || fail "cmake --install: $(cat "$work/install.log")"
  chmod -R a+rX "$run"
  hacks=$prefix/libexec/xscreensaver
  [ -L "$hacks/vesmar" ] && [ "$(readlink -f "$hacks/vesmar")" = "$(readlink -f "$prefix/games/vesmar")" ] ||
    fail "libexec/xscreensaver/vesmar is not a link to the installed program"
  # The settings dialog's page: the command and the calm checkbox.
  python3 - "$prefix/share/xscreensaver/config/vesmar.xml" <<'EOF' || fail "vesmar.xml is not the dialog's page"
import sys, xml.etree.ElementTree as et
root = et.parse(sys.argv[1]).getroot()
assert root.tag == 'screensaver' and root.get('name') == 'vesmar' and root.get('_label')
assert [c.get('arg') for c in root.iter('command')] == ['--root']
assert [b.get('arg-set') for b in root.iter('boolean')] == ['--calm']
assert root.find('_description').text.strip()
EOF
  # Not 4:3, so the picture has bars above and below.
  start_x 960x900
  # The hack by its name, as the README writes it: xscreensaver finds it in its folder of hacks
  # (on its PATH), and the hack finds the installed data from its own place. The list ends as
  # the README's does, and the line after it stays out of it.
  cat >"$home/.xscreensaver" <<EOF
mode:		one
selected:	0
lock:		False
fade:		False
unfade:		False
splash:		False
timeout:	60:00:00
cycle:		0
programs:	\\
	"Vesmar"  vesmar --root  \n
pointerHysteresis: 10
EOF
  chown -R 65534:65534 "$home"
  as_nobody=(env -i DISPLAY="$DISPLAY" HOME="$home" PATH="$hacks:/usr/bin:/bin" XDG_DATA_DIRS="$run/none"
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$home/sound.raw" setpriv --reuid=65534 --regid=65534 --clear-groups)
  (cd "$home" && exec "${as_nobody[@]}" xscreensaver --no-splash --log "$home/xss.log" >/dev/null 2>&1) &
  ready=""
  for _ in $(seq 300); do
    "${as_nobody[@]}" xscreensaver-command -time >/dev/null 2>&1 && { ready=1; break; }
    sleep 0.1
  done
  [ -n "$ready" ] || fail "xscreensaver did not start"
  hack_pid() {
    for p in /proc/[0-9]*; do
      [ "$(readlink -f "$p/exe" 2>/dev/null)" = "$(readlink -f "$prefix/games/vesmar")" ] && ! gone "${p#/proc/}" && { echo "${p#/proc/}"; return; }
    done
  }
  t0=$(ms)
  "${as_nobody[@]}" xscreensaver-command -activate >/dev/null || fail "-activate failed"
  # xscreensaver runs its hacks at nice 10: on a loaded machine their start waits behind every
  # busier process, so the bound is a fault's (a hack that draws nothing), not a start's pace.
  until_shot frame root "$out/xscreensaver.png" 10000 || fail "no banner at 4:3 within 10 s of -activate"
  hack=$(hack_pid)
  [ -n "$hack" ] || fail "no hack running"
  python3 "$here/saver_check.py" title "$out/xscreensaver.png" "$VESMAR_BIN" | tail -n +2
  sleep_until $((t0 + 10000))
  gone "$hack" && fail "the hack ended within 10 s"
  [ "$(hack_pid)" = "$hack" ] || fail "the hack was started again"
  # The log's lines about the hack: its launch, and nothing after it (no exit, no crash).
  grep -F "in pid $hack " "$home/xss.log" | grep -q forked || fail "the log does not show the hack's launch"
  grep -Ei 'crash|did not die' "$home/xss.log" && fail "the log tells of a crash"
  grep -E "pid $hack:" "$home/xss.log" && fail "the log tells of the hack's end"
  [ ! -e "$home/sound.raw" ] || fail "the hack opened an audio device"
  echo "hack $hack alive at $(($(ms) - t0)) ms, silent; the log is clean"
  shot root "$out/xscreensaver-10s.png"
  # Picked again (as the dialog does, or a cycle): xscreensaver ends this hack with SIGTERM and
  # starts another. It logs a hack that exits by itself, with status 0 too, as "exited
  # abnormally"; one its SIGTERM killed goes unremarked.
  "${as_nobody[@]}" xscreensaver-command -select 1 >/dev/null || fail "-select failed"
  t1=$(ms)
  while [ "$(hack_pid)" = "$hack" ] || [ -z "$(hack_pid)" ]; do
    [ $(($(ms) - t1)) -lt 15000 ] || fail "-select 1 started no new hack within 15 s"
    xdotool mousemove_relative 1 0 mousemove_relative -- -1 0 2>/dev/null
    sleep 0.05
  done
  # xscreensaver starts the next without waiting for the last to be gone: on a busy machine a
  # window's SIGTERM takes some time to end it (a second is the window tests' bound idle).
  t1=$(ms)
  until gone "$hack"; do
    [ $(($(ms) - t1)) -lt 5000 ] || fail "the hack picked again is still there 5 s after the next started"
    sleep 0.05
  done
  sleep 0.5
  grep -F "$hack" "$home/xss.log" | grep -Ei 'abnormal|crash|status' && fail "the log tells of the hack's end as abnormal"
  hack=$(hack_pid)
  echo "picked again: the hack ended by its SIGTERM, unremarked in the log; the next is $hack"
  t1=$(ms)
  "${as_nobody[@]}" xscreensaver-command -deactivate >/dev/null || fail "-deactivate failed"
  # As a user would: the pointer moves meanwhile.
  while ! gone "$hack" && [ $(($(ms) - t1)) -lt 6000 ]; do
    xdotool mousemove_relative 1 0 mousemove_relative -- -1 0 2>/dev/null
    sleep 0.05
  done
  took=$(($(ms) - t1))
  gone "$hack" || fail "the hack is still there $took ms after -deactivate"
  echo "the hack was gone $took ms after -deactivate"
  [ "$took" -lt 5000 ] || fail "the hack took $took ms to go"
  ;;

*)
  fail "unknown case"
  ;;
esac
echo "ok ($case)"
