#!/usr/bin/env bash
# The window's title through real sound servers, each of its own with a null sink, run as an
# unprivileged user (tests/sdl/sound_server.sh), idle and with one busy loop per core: the
# thumps the sink's monitor heard whole, their pace against the recorder's, how far the sound
# of each frame's moment trails the frame, and the window's CPU during the title; a row
# without sound gives the picture's own CPU. A figure, not a test: it prints what it measures.
#
# Usage: bench/sound_servers.sh VESMAR VESMAR_RECORD [OUTDIR]   (both programs built)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 2 ] || { echo "usage: bench/sound_servers.sh VESMAR VESMAR_RECORD [OUTDIR]" >&2; exit 2; }
vesmar=$(realpath "$1")
VESMAR_RECORD=$(realpath "$2")
export VESMAR_RECORD VESMAR_BIN="$root/vesmar.bin"
keep=${3:-}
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
start_x

echo "The window's title through sound servers ($(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg) at the start;"
echo "sound behind picture: median [least, most] over the title's frames):"
printf '  %-28s %-5s %-7s %-7s %-8s %-26s %s\n' "server / SDL driver" load thumps pace damaged "sound behind picture, ms" CPU
# server | SDL driver | load
while read -r server driver load; do
  out="$work/$server-$driver-$load"
  (
    trap stop_sound_server EXIT
    title_through "$server" "$driver" "$vesmar" "$out" "$([ "$load" = busy ] && echo 1)"
  ) >/dev/null 2>"$work/err"
  name="$([ "$server" = pulse ] && echo PulseAudio || echo PipeWire) / $driver"
  if [ "$driver" = dummy ]; then
    name="no sound"
    result="{}"
  elif [ -s "$out/capture.wav" ] && [ -s "$out/timing" ]; then
    result=$(python3 "$root/tests/sdl/speaker_tap.py" sync "$out/capture.wav" "$out/stamps" "$out/timing" \
      --against "$out/record.wav" --no-check 2>/dev/null | head -1)
  else
    result='{"error": "no capture"}'
  fi
  python3 - "$name" "$load" "$(cat "$out/cpu" 2>/dev/null || echo nan)" "${result:-{\}}" <<'PY'
import json, sys
name, load, cpu, raw = sys.argv[1:5]
try:
    r = json.loads(raw)
except ValueError:
    r = {'error': 'no analysis'}
def f(key, fmt):
    v = r.get(key)
    return fmt.format(v) if isinstance(v, (int, float)) else '-'
b = r.get('sound_behind_picture_ms')
sync = f"{b['median']:.1f} [{b['min']:.1f}, {b['max']:.1f}]" if b else '-'
print(f"  {name:<28} {load:<5} {f('thumps', '{}'):<7} {f('pace', '{:.4f}'):<7} {f('damaged_thumps', '{}'):<8} {sync:<26} {float(cpu) * 100:.1f} %")
PY
  if [ -n "$keep" ]; then
    mkdir -p "$keep"
    cp -r "$out" "$keep/"
  fi
done <<'EOF_ROWS'
pulse dummy idle
pulse pulseaudio idle
pulse pulseaudio busy
pipewire pulseaudio idle
pipewire pulseaudio busy
pipewire pipewire idle
pipewire pipewire busy
EOF_ROWS
