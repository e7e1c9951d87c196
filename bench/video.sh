#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# How fast a whole show becomes a video: vesmar-record --video for a whole show (--time 43200,
# 4720 virtual seconds), on all processors and on two (taskset -c 0,1): the real time and the
# speed against real time, the processor time (user + system, what counts on a busy machine),
# the peak memory, the file's size and the machine's load around the run.
#   bench/video.sh [--until S] [--cpus all|LIST]... [--limit] [BUILD_DIR [KIND ...]]
#       kinds: mp4 (default), webm, mkv, avi; --until cuts the show (to measure in less time);
#       --cpus chooses the processor sets (default: all, then 0,1); --limit also measures the
#       limit for .mp4: x264 alone encoding the same frames with the same settings (raw frames
#       piped into the ffmpeg program, from a lossless twin of the video made first and not
#       counted), and the recorder's processor time against it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cut=()
sets=()
limit=false
while [ $# -gt 0 ]; do
  case $1 in
    --until) cut=(--until "$2"); shift 2 ;;
    --cpus) sets+=("$2"); shift 2 ;;
    --limit) limit=true; shift ;;
    *) break ;;
  esac
done
[ ${#sets[@]} -gt 0 ] || sets=(all "0,1")
build=$(cd "${1:-$root/build}" && pwd)
shift || true
kinds=("${@:-mp4}")
rec=$build/frontends/record/vesmar-record
work=$(mktemp -d "${TMPDIR:-/tmp}/vesmar-video-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$root/vesmar.bin" "$work/"
cd "$work"
load() { cut -d' ' -f1 /proc/loadavg; }

for kind in "${kinds[@]}"; do
  for cpus in "${sets[@]}"; do
    pin=()
    if [ "$cpus" != all ]; then pin=(taskset -c "$cpus"); fi
    before=$(load)
    if ! /usr/bin/time -f '%e %U %S %M' -o time.txt "${pin[@]}" "$rec" --time 43200 "${cut[@]}" \
      --video "show.$kind" 2>err.txt; then
      cat err.txt >&2
      exit 1
    fi
    read -r seconds user system peak <time.txt
    length=$(sed -n 's/^vesmar-record: [^:]*: [0-9]* frames, \([0-9.]*\) s.*/\1/p' err.txt)
    bytes=$(stat -c %s "show.$kind")
    awk -v k="$kind" -v c="$cpus" -v s="$seconds" -v l="$length" -v u="$user" -v y="$system" -v p="$peak" \
      -v b="$bytes" -v l0="$before" -v l1="$(load)" 'BEGIN {
      printf "%s, processors %s: %.0f s of show in %.1f s = %.1fx real time; CPU %.0f s (%.0f user + %.0f system)", k, c, l, s, l / s, u + y, u, y
      printf "; peak %.0f MB; %.0f MB file; load %s to %s\n", p / 1024, b / 1e6, l0, l1 }'
    echo "$user $system" >"cpu.$kind.$cpus"
    rm -f "show.$kind"
  done
done

if $limit && printf '%s\n' "${kinds[@]}" | grep -q -x mp4; then
  # The same frames, exactly: a lossless twin (the same stretches, quality 0), decoded again.
  "$rec" --time 43200 "${cut[@]}" --quality 0 --video twin.mp4 2>/dev/null
  for cpus in "${sets[@]}"; do
    pin=()
    if [ "$cpus" != all ]; then pin=(taskset -c "$cpus"); fi
    before=$(load)
    # The recorder's settings: veryfast, tune animation, High, quality 16, 4 threads, the look-
    # ahead in the calling thread, a key frame every 300 frames (where its stretches start).
    ffmpeg -v error -i twin.mp4 -map 0:v -f rawvideo -pix_fmt yuv420p - |
      /usr/bin/time -f '%e %U %S %M' -o limit.txt "${pin[@]}" ffmpeg -v error -f rawvideo -pix_fmt yuv420p \
        -s 1280x700 -r 60 -i - -c:v libx264 -preset veryfast -tune animation -profile:v high -crf 16 -threads 4 \
        -x264-params sync-lookahead=0:keyint=300 -force_key_frames 'expr:eq(mod(n,300),0)' -f mp4 -y limit.mp4
    read -r seconds user system peak <limit.txt
    read -r ruser rsystem <"cpu.mp4.$cpus"
    awk -v c="$cpus" -v s="$seconds" -v u="$user" -v y="$system" -v ru="$ruser" -v ry="$rsystem" \
      -v l0="$before" -v l1="$(load)" 'BEGIN {
      printf "limit (x264 alone), processors %s: CPU %.0f s (%.0f user + %.0f system) in %.1f s; the recorder %.2fx of it; load %s to %s\n",
        c, u + y, u, y, s, (ru + ry) / (u + y), l0, l1 }'
  done
fi
