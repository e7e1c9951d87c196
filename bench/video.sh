#!/usr/bin/env bash
# How fast a whole show becomes a video: vesmar-record --video for a whole show (--time 43200,
# 4720 virtual seconds), on all processors and on two (taskset -c 0,1), with the real time,
# the speed against real time, the peak memory and the file's size.
#   bench/video.sh [BUILD_DIR] [KIND ...]     kinds: mp4 (default), webm, mkv, avi
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
shift || true
kinds=("${@:-mp4}")
rec=$build/frontends/record/vesmar-record
work=$(mktemp -d "${TMPDIR:-/tmp}/vesmar-video-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$root/vesmar.bin" "$work/"
cd "$work"
for kind in "${kinds[@]}"; do
  for cpus in all 0,1; do
    pin=()
    if [ "$cpus" != all ]; then pin=(taskset -c "$cpus"); fi
    /usr/bin/time -f '%e %M' -o time.txt "${pin[@]}" "$rec" --time 43200 --video "show.$kind" 2>err.txt
    read -r seconds peak <time.txt
    length=$(sed -n 's/^vesmar-record: [^:]*: [0-9]* frames, \([0-9.]*\) s.*/\1/p' err.txt)
    bytes=$(stat -c %s "show.$kind")
    awk -v k="$kind" -v c="$cpus" -v s="$seconds" -v l="$length" -v p="$peak" -v b="$bytes" 'BEGIN {
      printf "%s, processors %s: %.0f s of show in %.1f s = %.1fx real time, peak %.0f MB, %.0f MB file\n",
        k, c, l, s, l / s, p / 1024, b / 1e6 }'
    rm -f "show.$kind"
  done
done
