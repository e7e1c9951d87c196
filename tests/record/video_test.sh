#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# End-to-end checks of vesmar-record --video, one group of cases per run:
#   video_test.sh CASE RECORDER VIDEO_PROBE SOURCE_DIR
# Each run works in a fresh temporary folder. Exit 0: passed, 77: skipped, anything else: failed.
set -u
case_name=$1
rec=$2
probe=$3
src=$4

. "$(dirname "$0")/lib.sh"
record() {
  "$rec" "$@" >out.txt 2>err.txt
  status=$?
  if [ "$status" != 0 ]; then cat err.txt >&2; fi
}
need_ffprobe() {
  command -v ffprobe >/dev/null 2>&1 || {
    echo "skipped: no ffprobe (package ffmpeg)"
    exit 77
  }
}
# The repository's picture, or blocks of the 15 colours: 40 x 30 pixels each in the banner.
real_picture() { cp "$src/vesmar.bin" vesmar.bin; }
colour_blocks() {
  python3 -c '
import struct, sys
records = []
for i in range(1427):
    k = i % 450
    a, y = 1 + k // 30, 10 + k % 30
    records.append(struct.pack("<4h", a, 20 + 40 * (a - 1), 59 + 40 * (a - 1), y))
sys.stdout.buffer.write(b"".join(records))' >vesmar.bin
}
# One value of a stream: probe FILE STREAM ENTRY
probe_entry() {
  ffprobe -v error -select_streams "$2" -show_entries "stream=$3" -of default=noprint_wrappers=1:nokey=1 "$1"
}

case "$case_name" in

mp4)
  # 30 s of the show as .mp4 from several workers, with the sound as a WAV at the same rate.
  need_ffprobe
  colour_blocks
  record --time 43200 --until 30 --workers 3 --video show.mp4 --wav show.wav --rate 48000
  expect_eq "status" 0 "$status"
  expect_eq "streams" "video|audio" "$(ffprobe -v error -show_entries stream=codec_type -of csv=p=0 show.mp4 | paste -s -d '|')"
  expect_eq "video stream" "h264|High|1280|700|35:48|4:3|yuv420p|tv|smpte170m|smpte170m|smpte170m|60/1" \
    "$(ffprobe -v error -select_streams v -show_entries \
      stream=codec_name,profile,pix_fmt,width,height,sample_aspect_ratio,display_aspect_ratio,color_range,color_space,color_transfer,color_primaries,avg_frame_rate \
      -of default=noprint_wrappers=1:nokey=1 show.mp4 | paste -s -d '|')"
  expect_eq "decoded video frames" 1800 \
    "$(ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames -of csv=p=0 show.mp4)"
  expect_eq "audio stream" "aac|48000|1" "$(probe_entry show.mp4 a codec_name,sample_rate,channels | paste -s -d '|')"
  vdur=$(probe_entry show.mp4 v duration)
  adur=$(probe_entry show.mp4 a duration)
  awk -v v="$vdur" -v a="$adur" 'BEGIN { d = v - a; if (d < 0) d = -d; exit !(v == 30 && d <= 1024 / 48000) }' ||
    fail "durations: video $vdur s, audio $adur s (30 s, the same within one AAC frame)"
  # Every colour of the screen, where it fills an area, within 2 levels of the EGA colour.
  record --time 43200 --until 1 --png at1.png
  "$probe" frame show.mp4 1 at1.png flat >colours.txt || fail "frame at 1 s not decoded"
  expect_eq "colours in flat areas at 1 s" "colours 16" "$(tail -n 1 colours.txt | cut -d' ' -f1-2)"
  worst=$(tail -n 1 colours.txt | cut -d' ' -f4)
  [ "${worst:-99}" -le 2 ] || fail "flat colours off by $worst levels: $(cat colours.txt)"
  # Quality 0 is lossless, in the one profile that allows it.
  record --time 43200 --until 2 --quality 0 --video lossless.mp4
  expect_eq "quality 0: status" 0 "$status"
  expect_eq "quality 0: profile" "High 4:4:4 Predictive" "$(probe_entry lossless.mp4 v profile)"
  # The title's 147 thumps (after its two-second pauses) where the recorder's WAV has them.
  set -- $("$probe" onsets show.mp4 show.wav 3.5 12.9)
  expect_eq "thumps in the WAV" 147 "$2"
  expect_eq "thumps in the video" 147 "$4"
  awk -v w="$6" 'BEGIN { exit !(w <= 1.0) }' || fail "thump onsets differ by up to $6 ms"
  ;;

master)
  # The lossless master: pictures and sound exactly as the recorder's PNG and WAV.
  need_ffprobe
  real_picture
  record --time 43200 --until 21 --workers 3 --video show.mkv --wav show.wav --rate 48000
  expect_eq "status" 0 "$status"
  expect_eq "streams" "ffv1|640|350|35:48|flac|48000" \
    "$(ffprobe -v error -show_entries stream=codec_name,width,height,sample_aspect_ratio,sample_rate -of default=noprint_wrappers=1:nokey=1 show.mkv | grep -v '^N/A$' | paste -s -d '|')"
  for t in 1.0 8.0 20.0; do
    record --time 43200 --until "$t" --png "at$t.png"
    expect_eq "frame at $t s against the PNG" "differ 0" "$("$probe" frame show.mkv "$t" "at$t.png" exact)"
  done
  expect_eq "sound against the WAV" "samples 1008000 wav 1008000 differ 0" "$("$probe" sound show.mkv show.wav)"
  ;;

joined)
  # Stretches from several workers join into the video that one worker makes, frame for frame
  # and sample for sample; keys and the cut are the same for every worker.
  real_picture
  record --time 45296.12 --until 12 --key-at 5.5 --workers 1 --video one.mkv
  expect_eq "one worker" 0 "$status"
  grep -q 'one.mkv: 720 frames, 12.000 s, .* 1 workers, 3 stretches' err.txt || fail "one worker: $(cat err.txt)"
  record --time 45296.12 --until 12 --key-at 5.5 --workers 4 --video many.mkv
  expect_eq "four workers" 0 "$status"
  grep -q 'many.mkv: 720 frames, .* 4 workers, 3 stretches' err.txt || fail "four workers: $(cat err.txt)"
  expect_eq "joined against one" "frames 720 720 differ 0 in-order yes samples 576000 576000 differ 0" \
    "$("$probe" same one.mkv many.mkv)"
  # Without --time the clock is read once, and every worker starts from that reading.
  record --until 3 --workers 3 --video clock.mkv
  expect_eq "without --time" 0 "$status"
  # The other lossless kind decodes to the same pictures and sound.
  record --time 45296.12 --until 12 --key-at 5.5 --workers 3 --video many.avi
  expect_eq "avi" 0 "$status"
  expect_eq "avi against mkv" "frames 720 720 differ 0 in-order yes samples 576000 576000 differ 0" \
    "$("$probe" same one.mkv many.avi)"
  ;;

same)
  # The same options give the same file, whatever the number of workers: the stretches (where
  # the key frames fall) and the encoders' settings are the recording's own. 20 s is four
  # stretches, so that workers side by side meet every kind of seam: one encoder (an H.264
  # encoder takes four processors), two, and the machine's own number.
  need_ffprobe
  real_picture
  for workers in 1 8 default; do
    case $workers in
    default) record --time 43200 --until 20 --video "w$workers.mp4" ;;
    *) record --time 43200 --until 20 --workers "$workers" --video "w$workers.mp4" ;;
    esac
    expect_eq "$workers workers: status" 0 "$status"
  done
  cmp w1.mp4 w8.mp4 || fail "1 and 8 workers made different files"
  cmp w1.mp4 wdefault.mp4 || fail "1 worker and the default made different files"
  # A key frame opens every stretch of five seconds.
  keys=$(ffprobe -v error -select_streams v -skip_frame nokey -show_entries frame=pts_time -of default=nw=1:nk=1 w1.mp4 |
    paste -s -d ' ')
  for start in 0 5 10 15; do
    case " $keys " in *" $start.000000 "*) ;; *) fail "no key frame at $start s: $keys" ;; esac
  done
  ;;

calm)
  # Calm mode's video: the show's background never lit, and every frame as the calm PNG of that
  # moment. Each stretch's worker plays the show from its start, so a stretch that opens long
  # after attribute 8 first went black (13.5 s in) still shows it black through its later
  # flashes: the frames at 25.3 and 28.7 s, where the plain show lights it.
  need_ffprobe
  real_picture
  record --time 43200 --until 30 --workers 3 --video plain.mkv
  expect_eq "plain status" 0 "$status"
  record --time 43200 --until 30 --workers 3 --calm --video calm.mkv
  expect_eq "calm status" 0 "$status"
  lit=$("$probe" colours plain.mkv 0 0 | wc -l)
  [ "$lit" -ge 10 ] || fail "the plain video's background shows only $lit colours"
  expect_eq "the calm video's background" "000000 1800" "$("$probe" colours calm.mkv 0 0)"
  for frame in 120 750 1516 1720; do
    t=$(awk -v n=$frame 'BEGIN { printf "%.6f", n / 60 }')
    record --time 43200 --until "$t" --calm --png calm.png
    record --time 43200 --until "$t" --png plain.png
    expect_eq "calm frame $frame against the calm PNG" "differ 0" "$("$probe" frame calm.mkv "$t" calm.png exact)"
    if [ "$frame" -gt 1500 ] && [ "$("$probe" frame calm.mkv "$t" plain.png exact)" = "differ 0" ]; then
      fail "frame $frame: calm mode changes nothing there"
    fi
  done
  ;;

browser)
  # The .mp4 plays in Chromium's <video>: time runs, and a drawn frame shows the banner's blue.
  modules="$src/tests/web/node_modules"
  if ! [ -d "$modules/puppeteer-core" ] || ! command -v chromium >/dev/null 2>&1 || ! command -v node >/dev/null 2>&1; then
    echo "skipped: needs node, chromium and tests/web/node_modules (scripts/test-web.sh installs them)"
    exit 77
  fi
  colour_blocks
  record --time 43200 --until 8 --workers 2 --video show.mp4
  expect_eq "status" 0 "$status"
  node "$src/tests/web/video_play.mjs" "$work/show.mp4" >play.txt 2>&1 || fail "playing in Chromium: $(cat play.txt)"
  cat play.txt
  ;;

faults)
  # Bad names and a full disk: a clear message, a failing status, nothing left under the name.
  real_picture
  record --time 43200 --until 2 --video show.mov
  expect_eq "unknown kind: status" 2 "$status"
  grep -q -F "a file ending in .mp4, .webm, .mkv or .avi" err.txt || fail "unknown kind: $(cat err.txt)"
  : >plain
  for target in no-such-folder/show.mp4 plain/show.mp4; do
    record --time 43200 --until 2 --video "$target"
    expect_eq "$target: status" 1 "$status"
    grep -q -F "vesmar-record: $target: " err.txt || fail "$target: $(cat err.txt)"
  done
  # A folder of the name is found before the show: no other output comes about, the path is
  # said once.
  mkdir isdir.mp4
  record --time 43200 --until 4800 --png still.png --video isdir.mp4
  expect_eq "folder: status" 1 "$status"
  expect_eq "folder: the message" "vesmar-record: isdir.mp4: Is a directory" "$(cat err.txt)"
  [ ! -e still.png ] || fail "folder: the PNG was written"
  rmdir isdir.mp4
  # A file size limit stands for a full disk, for root as for anyone; an older file of the
  # same name stays as it was.
  echo old >show.mp4
  mkdir out
  (
    ulimit -f 64 # blocks of 512 bytes
    exec "$rec" --time 43200 --until 30 --workers 2 --video show.mp4 --png out/still.png
  ) >out.txt 2>err.txt
  status=$?
  expect_eq "full disk: status" 1 "$status"
  grep -q -F "vesmar-record: show.mp4: writing failed: File too large" err.txt || fail "full disk: $(cat err.txt)"
  expect_eq "full disk: the older file" old "$(cat show.mp4)"
  expect_eq "full disk: files left" "out plain show.mp4 vesmar.bin" "$(ls -A | grep -v -x -e out.txt -e err.txt | paste -s -d ' ')"
  # A recording ended by a signal takes its unfinished file with it.
  "$rec" --time 43200 --until 600 --workers 2 --video long.mp4 2>/dev/null &
  pid=$!
  tries=0
  while ! ls -A | grep -q '^\.long\.mp4\.' && [ $tries -lt 600 ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
  ls -A | grep -q '^\.long\.mp4\.' || fail "signal: no file being written"
  kill -TERM "$pid"
  wait "$pid"
  expect_eq "signal: status" 143 "$?"
  expect_eq "signal: files left" "" "$(ls -A | grep 'long\.mp4')"
  ;;

progress)
  # On a terminal a long recording draws a progress line; elsewhere only the summary is written.
  command -v script >/dev/null 2>&1 || {
    echo "skipped: no script (package util-linux)"
    exit 77
  }
  real_picture
  for what in "--video show.mkv" "--gif show.gif" "--trace show.txt"; do
    # shellcheck disable=SC2086
    script -q -e -c "'$rec' --time 43200 --until 20 $what" term.txt >/dev/null </dev/null
    expect_eq "$what on a terminal: status" 0 "$?"
    tr '\r' '\n' <term.txt | grep -E '^vesmar-record: [0-9:]+ of ~?[0-9:]+ virtual \([0-9]+ %\), [0-9.]+x real time, [0-9:?]+ left, [0-9]+ [kM]?B' >lines.txt ||
      fail "$what: no progress line in $(od -c term.txt | head -n 5)"
    grep -q -E '^vesmar-record: 0:20 of (0:20|~1:20:00) virtual' lines.txt || fail "$what: the last line: $(tail -n 1 lines.txt)"
    # shellcheck disable=SC2086
    record --time 43200 --until 20 $what
    expect_eq "$what elsewhere" "" "$(grep -v -e '^vesmar-record: [0-9.]* virtual seconds' -e '^vesmar-record: show.mkv: 1200 frames' err.txt)"
  done
  ;;

*)
  echo "unknown case $case_name" >&2
  exit 2
  ;;
esac
[ "$failures" = 0 ]
