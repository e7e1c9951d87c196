#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The libretro core driven by the tests' own front-end (libretro_host), its frames and samples
# set against the recorder's files for the same start (12:00, --time 43200).
#
# Usage: host_test.sh GROUP CORE HOST RECORDER VESMAR_BIN
#   frames    every frame of the first 20 s equals the recorder's lossless video (the title's
#             palette flickers included), chosen frames (the title, a burst, the field, ten
#             minutes in) equal its PNGs at n/60 s, the sound its 48 kHz WAV; also in RGB565
#   keys      a key (keyboard or pad) in the field ends the show as --key-at does, and the core
#             asks to shut down at the frame that shows the end; a key in the title only cuts
#             a pause short, as it does in the recorder
#   calm      the calm option: no frame with a flashed background, the title and the field as
#             the recorder's --calm shows them; switched on midway, from that frame on
#   datafile  vesmar.bin from the system directory, from beside the core, none (the message
#             stays up, with the places in the log, until a key)
#   cycles    loaded, played and unloaded 100 times in one process, no thread left behind
group=$1
core=$2
host=$3
record=$4
bin=$5
work=$(mktemp -d "${TMPDIR:-/tmp}/vesmar-libretro-test.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
cp "$bin" vesmar.bin

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# The host, its report kept in host.txt and its log in log.txt; a failed check fails the test.
run_host() {
  "$host" "$core" "$@" >host.txt 2>log.txt
  status=$?
  cat host.txt
  [ "$status" -eq 0 ] || fail "libretro_host $*: status $status: $(grep FAIL host.txt | head -n 5)"
}
# The recorder at 12:00; its summary line kept in rec.txt.
rec() {
  "$record" --time 43200 "$@" 2>rec.txt >/dev/null
}
# Seconds of frame N, as the recorder reads them back to the same double.
at() { python3 -c "print(repr($1 / 60))"; }
png_at() {  # N FILE [recorder options]
  n=$1 file=$2
  shift 2
  rec --until "$(at "$n")" --png "$file" "$@" || fail "the recorder failed for $file: $(cat rec.txt)"
}
# The first frame whose time is at or after the recorder's summary's end.
end_frame() { sed -n 's/^vesmar-record: \([0-9.]*\) virtual seconds.*/\1/p' rec.txt | python3 -c "import math,sys; print(math.ceil(float(sys.stdin.read()) * 60 - 1e-4))"; }
expect_line() {  # what file line
  grep -qx "$3" "$2" || fail "$1: no line \"$3\" in: $(cat "$2")"
}

case "$group" in
frames)
  rec --until 20 --video ref.mkv || fail "the recorder's video: $(cat rec.txt)"
  rec --until 21 --rate 48000 --wav ref.wav || fail "the recorder's WAV: $(cat rec.txt)"
  for n in 60 300 480 1500 36000; do png_at "$n" "p$n.png"; done
  # The first 20 s whole, frame for frame and sample for sample; flashed backgrounds counted.
  ffmpeg -v error -i ref.mkv -f rawvideo -pix_fmt rgb24 - |
    run_host --frames 1260 --expect-video - --expect-wav ref.wav --backgrounds \
      --expect 60 p60.png --expect 300 p300.png --expect 480 p480.png
  expect_line "the video" host.txt "frames 0 to 1199 = -"
  expect_line "the sound" host.txt "samples 0 to 1007999 = ref.wav"
  flashes=$(grep -c '^background ' host.txt)
  [ "$flashes" -ge 20 ] || fail "only $flashes frames of the title and the field's first seconds show a flash"
  grep -q "^background 717 " host.txt || fail "the title's third flicker (frame 717) is not shown"
  # The field, and ten minutes in (a front-end that takes only whole frames).
  run_host --frames 36001 --no-dupe --expect 1500 p1500.png --expect 36000 p36000.png
  expect_line "ten minutes in" host.txt "frame 36000 = p36000.png"
  # A front-end that takes only RGB565.
  ffmpeg -v error -i ref.mkv -frames:v 600 -f rawvideo -pix_fmt rgb24 - | run_host --frames 600 --format rgb565 --expect-video -
  expect_line "RGB565" host.txt "frames 0 to 599 = -"
  grep -q "vesmar [0-9.]*: show 43200.00 (a fixed start)" log.txt || fail "the log does not give the start: $(cat log.txt)"
  # From the clock: the start the log gives plays the same show in the recorder.
  run_host --frames 901 --start clock --no-dupe --save 900 clock900.png
  start=$(sed -n 's/.*vesmar [0-9.]*: show \([0-9.]*\) (the clock.s time of day).*/\1/p' log.txt)
  [ -n "$start" ] || fail "the log does not give the clock's start: $(cat log.txt)"
  # Frame against frame: a flash of the dots' colour that comes and goes within the frame is
  # shown in it, as in the recorder's video, and is gone from the screen at the cut (the PNG).
  "$record" --time "$start" --until 15.02 --video rclock.mkv --scale 1 2>rec.txt ||
    fail "the recorder at --time $start: $(cat rec.txt)"
  ffmpeg -v error -i rclock.mkv -vf 'select=eq(n\,900)' -frames:v 1 rclock.png || fail "frame 900 of the recorder's video"
  "$host" --same clock900.png rclock.png || fail "frame 900 from the clock is not the recorder's at --time $start"
  ;;

keys)
  # A key in the field: the trace step in progress finishes, the show ends. The key read in
  # retro_run 1499 goes down at frame 1500's time, as --key-at 25 does.
  rec --key-at 25 --png end.png || fail "the recorder with --key-at 25: $(cat rec.txt)"
  last=$(end_frame)
  png_at 1500 k1500.png --key-at 25
  for by in keyboard pad; do
    run_host --frames 3000 --key 1500 --key-by "$by" --expect 1500 k1500.png --expect "$last" end.png
    expect_line "a key by $by" host.txt "shutdown at frame $last"
    expect_line "a key by $by: the last frame" host.txt "frame $last = end.png"
  done
  # A key in the title is thrown away, but it ends the pause it falls in: the course changes.
  png_at 900 t900.png --key-at 2
  png_at 900 p900.png
  cmp -s t900.png p900.png && fail "a key at 2 s changes nothing in the recorder: the case checks nothing"
  run_host --frames 901 --key 120 --expect 900 t900.png
  grep -q '^shutdown' host.txt && fail "a key in the title ended the show"
  ;;

calm)
  for n in 60 480 1500 36000; do png_at "$n" "c$n.png" --calm; done
  run_host --frames 1260 --calm on --backgrounds --expect 60 c60.png --expect 480 c480.png
  grep '^background ' host.txt && fail "calm mode shows flashed backgrounds"
  # In the field, where the dots' dark grey has gone black, and ten minutes in.
  run_host --frames 36001 --calm on --no-dupe --expect 1500 c1500.png --expect 36000 c36000.png
  expect_line "calm, ten minutes in" host.txt "frame 36000 = c36000.png"
  # Switched on before frame 740: the flicker at 717 shows, the one at 742 no longer.
  run_host --frames 800 --calm-from 740 --backgrounds
  grep -q "^background 717 " host.txt || fail "the flicker before calm mode went on is not shown"
  [ -z "$(awk '$1 == "background" && $2 >= 740' host.txt)" ] || fail "flashes after calm mode went on"
  ;;

datafile)
  png_at 60 p60.png
  mkdir home xdg empty system beside damaged run
  export HOME="$work/home" XDG_DATA_HOME="$work/xdg" XDG_DATA_DIRS="$work/xdg"
  unset VESMAR_DATA
  cp vesmar.bin system/
  cp vesmar.bin beside/
  cp "$core" beside/
  printf 'damaged!' >damaged/vesmar.bin
  cd run || exit 1
  # The message as the recorder shows it for a damaged file in its working directory: the
  # screen after its last call but one (the show's end, after which it writes no picture).
  mkdir ../ref && cp ../damaged/vesmar.bin ../ref/
  calls=$(cd ../ref && "$record" --time 43200 --trace - 2>/dev/null | grep -c '')
  (cd ../ref && "$record" --time 43200 --max-calls $((calls - 1)) --png ../message.png 2>../rec.txt) ||
    fail "the message's picture: $(cat ../rec.txt)"
  "$record" --time 43200 --max-calls 100 2>../rec.txt
  if grep -q "Data file missing" ../rec.txt; then missing=yes; else missing=no; fi
  # case | core | system directory | expected frame 60 | log line
  while IFS='|' read -r name use system want line; do
    [ "$name" = none ] && [ "$missing" = no ] && {
      echo "note: a copy installed for this build is found: the missing case is not checked here"
      continue
    }
    args="--frames 200"
    [ -n "$system" ] && args="$args --system $work/$system"
    # shellcheck disable=SC2086
    "$host" "$use" $args --expect 60 "../$want" >../host.txt 2>../log.txt || fail "$name: $(grep FAIL ../host.txt)"
    grep -q "^frame 60 = ../$want$" ../host.txt || fail "$name: frame 60 is not $want"
    [ -z "$line" ] || grep -qF "$line" ../log.txt || fail "$name: no \"$line\" in the log: $(cat ../log.txt)"
    if [ "$want" = message.png ]; then
      grep -q '^shutdown' ../host.txt && fail "$name: the message did not stay up"
    fi
  done <<EOF
system|$core|system|p60.png|
beside|$work/beside/vesmar_libretro.so||p60.png|
system first, damaged|$work/beside/vesmar_libretro.so|damaged|message.png|$work/damaged/vesmar.bin: 8 bytes, 11416 expected
none|$core|empty|message.png|$work/empty/vesmar.bin (the front-end's system directory)
EOF
  if [ "$missing" = yes ]; then
    "$host" "$core" --frames 200 --system "$work/empty" --key 100 >../host.txt 2>../log.txt
    grep -qx "shutdown at frame 99" ../host.txt || fail "a key did not close the message: $(cat ../host.txt)"
    grep -qF "./vesmar.bin (the working directory)" ../log.txt || fail "the log does not list the places: $(cat ../log.txt)"
  fi
  ;;

cycles)
  run_host --cycles 100
  expect_line "cycles" host.txt "cycles 100"
  # With no data file the show's thread has ended long before the unload.
  mkdir empty run && cd run && run_host --cycles 20 --system "$work/empty"
  ;;

*)
  echo "usage: host_test.sh frames|keys|calm|datafile|cycles CORE HOST RECORDER VESMAR_BIN" >&2
  exit 2
  ;;
esac

[ "$failures" -eq 0 ] || exit 1
