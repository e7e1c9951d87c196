#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The long proof, not for CI: many stops of the window at random moments, then the real show
# under Xvfb for a long time, its resident memory and CPU sampled with ps and its pace taken
# from its sound (the trains of burst thumps, one pass every 1.1 ticks), with a summary.
#
# Usage: scripts/soak.sh [MINUTES [TRIALS]]     (defaults: 30 minutes, 200 trials)
#   BUILD=dir   an existing build (default: build/, made by scripts/build.sh)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
minutes=${1:-30}
trials=${2:-200}
build=${BUILD:-$root/build}
if [ -z "${BUILD:-}" ]; then
  "$root/scripts/build.sh" || exit 1
fi
export VESMAR=$build/frontends/sdl/vesmar VESMAR_RECORD=$build/frontends/record/vesmar-record
export VESMAR_BIN=$root/vesmar.bin CLOSE_WINDOW=$build/tests/sdl/close_window
vesmar=$VESMAR
out=${OUT:-$root/build/soak}
mkdir -p "$out"

echo "== $trials stops at random moments of the first minute, 8 at a time"
if [ "$trials" -gt 0 ]; then
  "$root/tests/sdl/window_test.sh" "stops:$trials:8:60" "$out/stops" | tail -2 || echo "soak: the stops FAILED"
fi

echo "== the show for $minutes minutes"
work=$(mktemp -d)
# shellcheck source=tests/sdl/lib.sh
. "$root/tests/sdl/lib.sh"
tap="" pid=""
trap 'kill $pid $tap 2>/dev/null; stop_x; rm -rf "$work"' EXIT
start_x
mkdir -p "$work/run" && cp "$VESMAR_BIN" "$work/run/"
mkfifo "$work/sound.fifo"
seconds=$((minutes * 60))
python3 "$root/tests/sdl/speaker_tap.py" capture "$work/sound.fifo" "$work/sound.raw" "$seconds" >"$work/capture.txt" &
tap=$!
launch "$work/run" "$work/sound.fifo"
pid=$lpid t0=$lstart
samples="$out/samples.txt"
echo "# seconds rss_kib cpu_seconds" >"$samples"
every=$((seconds / 120 > 5 ? seconds / 120 : 5))
while [ $(($(ms) - t0)) -lt $((seconds * 1000)) ] && kill -0 "$pid" 2>/dev/null; do
  line=$(ps -o rss=,times= -p "$pid" 2>/dev/null) || break
  [ -n "$line" ] || break
  echo "$((($(ms) - t0) / 1000)) $line" >>"$samples"
  sleep "$every"
done
ended=""
if kill -0 "$pid" 2>/dev/null; then
  kill -TERM "$pid"
  ends_within "$pid" 5
  stop_status=$rc
else
  wait "$pid"
  ended="the show ended by itself after $((($(ms) - t0) / 1000)) s with status $?"
  stop_status=0
fi
wait "$tap"
cat "$work/capture.txt"
python3 "$root/tests/sdl/speaker_tap.py" bursts "$work/sound.raw" >"$out/bursts.json"
python3 - "$samples" "$out/bursts.json" "$stop_status" "$ended" <<'EOF'
import json, sys
rows = [l.split() for l in open(sys.argv[1]) if not l.startswith('#')]
t = [int(r[0]) for r in rows]
rss = [int(r[1]) for r in rows]
cpu = [int(r[2]) for r in rows]
b = json.load(open(sys.argv[2]))
print(f"ran {t[-1]} s, {len(rows)} samples")
print(f"resident memory: first {rss[0]} KiB, after a minute {rss[min(len(rss) - 1, next((i for i, s in enumerate(t) if s >= 60), 0))]} KiB, "
      f"min {min(rss)}, max {max(rss)}, last {rss[-1]} KiB")
if t[-1] > 0:
    print(f"CPU: {cpu[-1]} s over {t[-1]} s of wall time ({100.0 * cpu[-1] / t[-1]:.2f} %)")
if b['pace'] is not None:
    print(f"pace: {b['trains']} trains of burst thumps ({sum(b['train_lengths'])} thumps); passes {b['pass_mean'] * 1000:.3f} ms "
          f"apart on average, {b['pace']:.5f} of the 1.1 ticks they should take; worst single pass off by "
          f"{b['worst_pass_error'] * 1000:.3f} ms")
else:
    print("pace: no burst trains in the sound")
print(f"stop: status {sys.argv[3]}" + (f"; {sys.argv[4]}" if sys.argv[4] else ""))
EOF
