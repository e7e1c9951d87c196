#!/usr/bin/env bash
# How fast a whole show becomes a video: vesmar-record --video for a whole show (--time 43200,
# 4720 virtual seconds), on all processors and on two (taskset -c 0,1), with the real time,
# the speed against real time, the peak memory and the file's size.
#   bench/video.sh [--until S] [--cpus all|LIST]... [BUILD_DIR [KIND ...]]
#       kinds: mp4 (default), webm, mkv, avi; --until cuts the show (to measure a slow case in
#       less time); --cpus chooses the processor sets (default: all, then 0,1)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cut=()
sets=()
while [ $# -gt 0 ]; do
  case $1 in
    --until) cut=(--until "$2"); shift 2 ;;
    --cpus) sets+=("$2"); shift 2 ;;
    *) break ;;
  esac
done
[ ${#sets[@]} -gt 0 ] || sets=(all 0,1)
build=$(cd "${1:-$root/build}" && pwd)
shift || true
kinds=("${@:-mp4}")
rec=$build/frontends/record/vesmar-record
work=$(mktemp -d "${TMPDIR:-/tmp}/vesmar-video-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$root/vesmar.bin" "$work/"
cd "$work"
for kind in "${kinds[@]}"; do
  for cpus in "${sets[@]}"; do
    pin=()
    if [ "$cpus" != all ]; then pin=(taskset -c "$cpus"); fi
    if ! /usr/bin/time -f '%e %M' -o time.txt "${pin[@]}" "$rec" --time 43200 "${cut[@]}" --video "show.$kind" 2>err.txt; then
      cat err.txt >&2
      exit 1
    fi
    read -r seconds peak <time.txt
    length=$(sed -n 's/^vesmar-record: [^:]*: [0-9]* frames, \([0-9.]*\) s.*/\1/p' err.txt)
    bytes=$(stat -c %s "show.$kind")
    awk -v k="$kind" -v c="$cpus" -v s="$seconds" -v l="$length" -v p="$peak" -v b="$bytes" 'BEGIN {
      printf "%s, processors %s: %.0f s of show in %.1f s = %.1fx real time, peak %.0f MB, %.0f MB file\n",
        k, c, l, s, l / s, p / 1024, b / 1e6 }'
    rm -f "show.$kind"
  done
done
