#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The window's title through real sound servers, each of its own with a null sink, run as an
# unprivileged user (tests/sdl/sound_server.sh), idle, with one busy loop per core, and through
# the disturbances the window is meant to ride out: every flash of the title seen on the screen
# (a point of the window watched) against the sound of its moment in the sink's monitor, its
# offset (+: the picture late) as median, 95th percentile and largest; the thumps the monitor
# heard whole, the window's CPU during the title, the first picture after the show's start, and
# whether the sound's thread had real-time priority. A figure, not a test: it prints what it
# measures. Each row runs REPEAT titles (about 25 s each with the servers' start; 10 make four
# minutes); with MINUTES, a row without a disturbance runs titles until that many minutes have
# passed (24 or so make ten), and one with a disturbance REPEAT. ROWS picks rows, one
# "SERVER DRIVER LOAD DISTURBANCE" a line (as in `rows` below, e.g. ROWS='pipewire pipewire idle
# -'); SIDE=1 runs them side by side, each with an X display of its own, the busy ones after the
# rest. "in bounds": the runs whose flashes pass the window test's check (95th percentile within
# 20 ms, none beyond 40, every flash seen and heard).
#
# Usage: bench/sound_servers.sh VESMAR VESMAR_RECORD SCREEN_PROBE [OUTDIR]   (all built)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 3 ] || { echo "usage: bench/sound_servers.sh VESMAR VESMAR_RECORD SCREEN_PROBE [OUTDIR]" >&2; exit 2; }
vesmar=$(realpath "$1")
VESMAR_RECORD=$(realpath "$2")
SCREEN_PROBE=$(realpath "$3")
export VESMAR_RECORD SCREEN_PROBE VESMAR_BIN="$root/vesmar.bin"
keep=${4:-}
repeat=${REPEAT:-1}
work=$(mktemp -d)
# shellcheck source=../tests/sdl/lib.sh
. "$root/tests/sdl/lib.sh"
# shellcheck source=../tests/sdl/sound_server.sh
. "$root/tests/sdl/sound_server.sh"
fail() {
  echo "sound_servers: $*" >&2
  exit 1
}
cleanup() {
  stop_x
  rm -rf "$work"
}
trap cleanup EXIT
rows() {
  if [ -n "${ROWS:-}" ]; then echo "$ROWS"; else
    cat <<'EOF_ROWS'
pulse pulseaudio idle -
pulse pulseaudio busy -
pulse pulseaudio idle stop
pulse pulseaudio idle suspend
pulse pulseaudio idle switch
pulse pulseaudio idle restart
pipewire pulseaudio idle -
pipewire pulseaudio busy -
pipewire pulseaudio idle suspend
pipewire pulseaudio idle restart
pipewire pipewire idle -
pipewire pipewire busy -
pipewire pipewire idle stop
pipewire pipewire idle restart
EOF_ROWS
  fi
}
header() {
  printf '  %-26s %-13s %-7s %-7s %-7s %-7s %-9s %-8s %-7s %-9s %s\n' "server / driver" load flashes median p95 max \
    "in bounds" thumps CPU "1st pic" "real-time"
}
footer() {
  echo "  (in bounds: the runs that pass the window test's check of the flashes; thumps: of the title's 147,"
  echo "   those the monitor heard whole, fewest-most of a run; 1st pic: the first frame presented after the show"
  echo "   read its start time; real-time: whether the sound's thread had it)"
}
if [ -n "${SIDE:-}" ]; then
  # Each row a copy of this script of its own: the idle ones all at once, then the busy ones
  # (a busy row beside an idle one would load it); their rows in the order asked.
  i=0 busy_rows=$(rows | awk '$3 == "busy"' | wc -l)
  for pass in idle busy; do
    pids=()
    # Together the busy rows keep one loop a core busy.
    [ "$busy_rows" -gt 0 ] && export BUSY_LOOPS=$((($(nproc) + busy_rows - 1) / busy_rows))
    while read -r row; do
      read -r _ _ load _ <<<"$row"
      { [ "$load" = busy ] && [ $pass = busy ]; } || { [ "$load" != busy ] && [ $pass = idle ]; } || continue
      i=$((i + 1))
      ROWS=$row SIDE="" "$0" "$vesmar" "$VESMAR_RECORD" "$SCREEN_PROBE" ${keep:+"$keep"} >"$work/row-$i" 2>&1 &
      pids+=($!)
    done < <(rows | grep .)
    [ ${#pids[@]} -eq 0 ] || wait "${pids[@]}"
  done
  echo "The window's title through sound servers ($(nproc) cores), the rows side by side (the busy ones after the rest);"
  echo "flash on screen against its sound, ms (+: picture late): median, 95th percentile, largest; from a second after a disturbance:"
  header
  for k in $(seq "$i"); do grep -v -E '^(The window|flash on|  server / driver|  \(|   )' "$work/row-$k"; done
  footer
  exit 0
fi
start_x

echo "The window's title through sound servers ($(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg) at the start, ${MINUTES:+$MINUTES minutes or }$repeat run(s) a row);"
echo "flash on screen against its sound, ms (+: picture late): median, 95th percentile, largest; from a second after a disturbance:"
header
# server | driver | load | disturbance
while read -r server driver load disturb; do
  name="$([ "$server" = pulse ] && echo PulseAudio || echo PipeWire) / $driver"
  results=() run=0 began=$(date +%s)
  while :; do
    run=$((run + 1))
    if [ -n "${MINUTES:-}" ] && [ "$disturb" = - ]; then
      [ $(($(date +%s) - began)) -lt $((MINUTES * 60)) ] || break
    else
      [ "$run" -le "$repeat" ] || break
    fi
    out="$work/$server-$driver-$load-$disturb-$run"
    (
      trap stop_sound_server EXIT
      title_through "$server" "$driver" "$vesmar" "$out" "$([ "$load" = busy ] && echo 1)" \
        "$([ "$disturb" = - ] || echo "$disturb")"
    ) >/dev/null 2>"$work/err"
    capture=capture.wav stamps=stamps quiet=()
    if [ -s "$out/quiet" ]; then
      read -r from until <"$out/quiet"
      case $disturb in
      suspend | restart | switch)
        capture=capture2.wav stamps=stamps2 quiet=(--quiet 0 "$until" --prior "$out/capture.wav" "$out/stamps")
        ;;
      *) quiet=(--quiet "$from" "$until") ;;
      esac
    fi
    if [ -s "$out/$capture" ] && [ -s "$out/timing" ] && [ -s "$out/probe" ]; then
      python3 "$root/tests/sdl/speaker_tap.py" flashes "$out/$capture" "$out/$stamps" "$out/timing" "$out/probe" \
        "${quiet[@]}" --json "$out/flashes.json" --no-check >/dev/null 2>&1
    fi
    results+=("$out")
    if [ -n "$keep" ]; then
      mkdir -p "$keep"
      cp -r "$out" "$keep/"
    fi
  done
  python3 - "$name" "$load${disturb/-/}" "$root/tests/sdl" "${results[@]}" <<'PY'
import json, os, sys
name, load, here = sys.argv[1:4]
sys.path.insert(0, here)
import speaker_tap
offsets, thumps, cpus, first, rt, good = [], [], [], [], set(), 0
for out in sys.argv[4:]:
    try:
        r = json.load(open(os.path.join(out, 'flashes.json')))
        offsets += r['offsets_ms']
        good += not speaker_tap.check_flashes(r, 1)
    except (OSError, ValueError, KeyError):
        pass
    try:
        cpus.append(float(open(os.path.join(out, 'cpu')).read()))
    except (OSError, ValueError):
        pass
    try:
        start = frame = None
        for line in open(os.path.join(out, 'timing')):
            f = line.split()
            if f[0] == 'start':
                start = float(f[2])
            elif f[0] == 'sound' and len(f) >= 7:
                rt.add('yes' if f[6] == '1' else 'no')
            elif f[0] == 'frame' and frame is None and start is not None and float(f[3]) >= start:
                frame = float(f[3])
        if start is not None and frame is not None:
            first.append((frame - start) * 1000)
    except (OSError, ValueError, IndexError):
        pass
    try:
        r = speaker_tap.sync(os.path.join(out, 'capture.wav'), os.path.join(out, 'stamps'),
                             os.path.join(out, 'timing'), os.path.join(out, 'record.wav'))
        thumps.append(r['thumps'] - r['damaged_thumps'])
    except Exception:
        pass
o = sorted(offsets)
q = lambda p: f"{o[min(len(o) - 1, int(p * len(o)))]:+.1f}" if o else '-'
cpu = f"{sum(cpus) / len(cpus) * 100:.1f} %" if cpus else '-'
pic = f"{sorted(first)[len(first) // 2]:.0f} ms" if first else '-'
print(f"  {name:<26} {load:<13} {len(o):<7} {q(0.5):<7} {q(0.95):<7} {(f'{o[-1]:+.1f}' if o else '-'):<7} "
      f"{f'{good}/{len(sys.argv) - 4}':<9} {(f'{min(thumps)}-{max(thumps)}' if thumps else '-'):<8} {cpu:<7} {pic:<9} {'/'.join(sorted(rt)) or '-'}")
PY
done < <(rows)
footer
