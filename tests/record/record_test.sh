#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# End-to-end checks of vesmar-record, one group of cases per run:
#   record_test.sh CASE RECORDER PROBE
# Each run works in a fresh temporary folder holding a logo fixture (probe logo) unless the case
# is about the data file. Exit 0: passed, 77: skipped, anything else: failed.
set -u
case_name=$1
rec=$2
probe=$3

. "$(dirname "$0")/lib.sh"
logo_fixture() { "$probe" logo vesmar.bin 11416 || exit 1; }
# Runs the recorder; stdout to out.txt, stderr to err.txt, status in $status.
record() {
  "$rec" "$@" >out.txt 2>err.txt
  status=$?
}
summary() { tail -n 1 err.txt; }
# Line number of the first line that is exactly $1 in file $2.
line_of() { grep -n -x -F -- "$1" "$2" | head -n 1 | cut -d: -f1; }
# Display colour c (0..63) as RRGGBB.
ega_rgb() {
  awk -v c="$1" 'function bit(n) { return int(c / 2 ^ n) % 2 }
    BEGIN { printf "%02X%02X%02X\n", 170 * bit(2) + 85 * bit(5), 170 * bit(1) + 85 * bit(4), 170 * bit(0) + 85 * bit(3) }'
}
# The trace ends as a show can end: endShow, or three empty polls (waiting for a key).
check_ending() {  # label file
  last=$(tail -n 1 "$2")
  if [ "$last" = "endShow" ]; then return 0; fi
  polls=$(tail -n 3 "$2" | grep -c -x -F 'pollKey -> ""')
  expect_eq "$1: ends with endShow or three empty polls" 3 "$polls"
}

case "$case_name" in

startup)
  logo_fixture
  # The clock's start seeds the show: the timer reads it to 1/100 s, as a single, and the seed
  # is that single widened to a double.
  for row in "43200 43200 43200" "0 0 0" "45296.12 45296.12 45296.12109375" "45296.129 45296.12 45296.12109375" \
    "86399.999 86399.99 86399.9921875" "3600.5 3600.5 3600.5"; do
    set -- $row
    record --time "$1" --max-calls 5 --trace -
    expect_eq "--time $1 status" 0 "$status"
    expect_eq "--time $1 start-up" "openScreen|timerSeconds -> $2|seedRandom $3|setForegroundMusic|drawLine 0 100 639 149 1 box" \
      "$(paste -s -d '|' out.txt)"
  done
  # Then one drawLine per record of the logo, in file order, then the pause and the low tone.
  record --time 43200 --max-calls 1434 --trace -
  expect_eq "first logo span" "drawLine 0 100 30 100 0 line" "$(sed -n 6p out.txt)"
  expect_eq "last logo span" "drawLine 382 126 412 126 2 line" "$(sed -n 1432p out.txt)"
  expect_eq "after the logo" "sleepSeconds 2|tone 50 0.1" "$(sed -n '1433,1434p' out.txt | paste -s -d '|')"
  expect_eq "spans" 1427 "$(grep -c ' line$' out.txt)"
  # Without --time the system clock seeds the show: still a well-formed start.
  record --max-calls 3 --trace -
  expect_eq "system clock start" "openScreen" "$(sed -n 1p out.txt)"
  sed -n 2p out.txt | grep -q -E '^timerSeconds -> [0-9.e+]+$' || fail "system clock timer line: $(sed -n 2p out.txt)"
  ;;

cuts)
  logo_fixture
  record --time 43200 --max-calls 120000 --trace ref.txt
  expect_eq "reference lines" 120000 "$(wc -l <ref.txt)"
  expect_eq "reference summary" "vesmar-record: 120000 calls" "$(summary | sed 's/: [0-9.]* virtual seconds,/:/; s/, cut.*//')"
  # A cut after N calls is the first N lines of a longer recording, and says so.
  for n in 0 1 7 1433 119999; do
    record --time 43200 --max-calls "$n" --trace -
    expect_eq "--max-calls $n status" 0 "$status"
    expect_eq "--max-calls $n lines" "$n" "$(wc -l <out.txt)"
    head -n "$n" ref.txt | cmp -s - out.txt || fail "--max-calls $n is not a prefix of the longer recording"
    summary | grep -q ", $n calls, cut at --max-calls$" || fail "--max-calls $n summary: $(summary)"
  done
  # A cut by virtual time: a prefix too, at exactly that time.
  for s in 1 10 25.5; do
    record --time 43200 --until "$s" --trace -
    expect_eq "--until $s status" 0 "$status"
    summary | grep -q -E "^vesmar-record: $s(\.0*)?0* virtual seconds, [0-9]+ calls, cut at --until$" ||
      fail "--until $s summary: $(summary)"
    n=$(wc -l <out.txt)
    head -n "$n" ref.txt | cmp -s - out.txt || fail "--until $s is not a prefix of the longer recording"
    [ "$(tail -n 1 out.txt)" != "endShow" ] || fail "--until $s: a cut recording must not end with endShow"
  done
  # The 2-second pause of the title lasts 36 ticks; the tone after it starts when it ends.
  at=$(line_of "tone 50 0.1" ref.txt)
  record --time 43200 --max-calls "$at"
  summary | grep -q "^vesmar-record: 1.978022 virtual seconds, $at calls," || fail "title pause: $(summary)"
  ;;

keys)
  logo_fixture
  record --time 43200 --max-calls 120000 --trace plain.txt
  # A key waiting at the first poll is flushed by the start-up: two more polls, then the same show.
  record --time 43200 --max-calls 120002 --key-at-poll 1 --trace flushed.txt
  expect_eq "flushed key polls" 'pollKey -> "k"|pollKey -> ""|pollKey -> ""' \
    "$(grep '^pollKey' flushed.txt | head -n 3 | paste -s -d '|')"
  first=$(grep -n -m 1 '^pollKey' flushed.txt | cut -d: -f1)
  sed "${first},$((first + 1))d" flushed.txt | cmp -s - plain.txt || fail "a flushed key changed the show"
  # A key during the growth loop: it is the N-th poll's result, and the show then ends by itself.
  for n in 2 10 40; do
    record --time 43200 --key-at-poll "$n" --trace key.txt
    expect_eq "--key-at-poll $n status" 0 "$status"
    expect_eq "--key-at-poll $n: the poll with the key" 'pollKey -> "k"' "$(grep '^pollKey' key.txt | sed -n "${n}p")"
    expect_eq "--key-at-poll $n: keys seen" 1 "$(grep -c -x -F 'pollKey -> "k"' key.txt)"
    expect_eq "--key-at-poll $n: end" "endShow" "$(tail -n 1 key.txt)"
    summary | grep -q ", the show ended$" || fail "--key-at-poll $n summary: $(summary)"
  done
  # Two keys for the same poll: the second waits for the next poll.
  record --time 43200 --key-at-poll 1 --key-at-poll 1 --max-calls 120000 --trace two.txt
  expect_eq "two keys at one poll" 'pollKey -> "k"|pollKey -> "k"|pollKey -> ""' \
    "$(grep '^pollKey' two.txt | head -n 3 | paste -s -d '|')"
  # A key going down during the title's 2-second pause ends it at once and stays in the buffer.
  at=$(line_of "tone 50 0.1" plain.txt)
  record --time 43200 --key-at 1 --max-calls "$at"
  summary | grep -q "^vesmar-record: 1.000000 virtual seconds, $at calls," || fail "--key-at 1 in the pause: $(summary)"
  record --time 43200 --key-at 1 --max-calls 120002 --trace early.txt
  expect_eq "--key-at 1 waits for the first poll" 'pollKey -> "k"' "$(grep -m 1 '^pollKey' early.txt)"
  # A key going down later in the show ends it.
  record --time 43200 --key-at 200 --trace late.txt
  expect_eq "--key-at 200 status" 0 "$status"
  expect_eq "--key-at 200: keys seen" 1 "$(grep -c -x -F 'pollKey -> "k"' late.txt)"
  check_ending "--key-at 200" late.txt
  seconds=$(summary | sed 's/^vesmar-record: \([0-9.]*\) virtual.*/\1/')
  awk -v s="$seconds" 'BEGIN { exit !(s >= 200) }' || fail "--key-at 200 ended at $seconds s"
  ;;

full)
  logo_fixture
  # The whole show twice: the same trace and the same last screen.
  "$rec" --time 43200 --trace - --png a.png 2>err.txt | sha256sum >a.sum
  expect_eq "full run summary" 1 "$(grep -c -E 'virtual seconds, [0-9]+ calls, (the show ended|stopped: the show polls for a key)' err.txt)"
  "$rec" --time 43200 --trace - --png b.png 2>/dev/null | sha256sum >b.sum
  cmp -s a.sum b.sum || fail "two runs with --time 43200 wrote different traces"
  cmp -s a.png b.png || fail "two runs with --time 43200 left different screens"
  "$rec" --time 43200 --trace full.txt 2>err.txt
  expect_eq "trace file and standard output" "$(cat a.sum)" "$(sha256sum <full.txt)"
  check_ending "full run" full.txt
  if [ "$(tail -n 1 full.txt)" != "endShow" ]; then
    # It waits for a key at the end: a key bound to a later poll still comes and ends the show.
    polls=$(grep -c '^pollKey' full.txt)
    grep -q "stopped: the show polls for a key" err.txt || fail "waiting stop not reported: $(summary)"
    record --time 43200 --key-at-poll $((polls + 3)) --trace keyed.txt
    expect_eq "late key ends the wait" 'pollKey -> ""|pollKey -> "k"|endShow' "$(tail -n 3 keyed.txt | paste -s -d '|')"
    expect_eq "late key polls" $((polls + 3)) "$(grep -c '^pollKey' keyed.txt)"
  fi
  ;;

picture)
  logo_fixture
  # Just after the banner's frame: the default palette, the frame in colour 1.
  record --time 43200 --max-calls 5 --png s.png
  "$probe" png s.png >p.txt
  expect_eq "png size" "size 640 350" "$(sed -n 1p p.txt)"
  expect_eq "png depth" "depth 8" "$(sed -n 2p p.txt)"
  expect_eq "png type" "type palette" "$(sed -n 3p p.txt)"
  expect_eq "default palette" "palette 000000 0000AA 00AA00 00AAAA AA0000 AA00AA AA5500 AAAAAA 555555 5555FF 55FF55 55FFFF FF5555 FF55FF FFFF55 FFFFFF" \
    "$(sed -n 4p p.txt)"
  expect_eq "frame pixels" "counts 0:222624 1:1376" "$(sed -n 5p p.txt)"
  # At any setPalette the picture's entry shows the colour just set. A few from the trace.
  record --time 43200 --max-calls 120000 --trace ref.txt
  grep -n '^setPalette' ref.txt | awk -F: 'NR == 1 || NR % 97 == 0' | head -n 6 >sets.txt
  [ -s sets.txt ] || fail "no setPalette in the first 120000 calls"
  while IFS=: read -r at text; do
    set -- $text
    record --time 43200 --max-calls "$at" --png s.png
    entry=$("$probe" png s.png | sed -n 4p | cut -d' ' -f$(($2 + 2)))
    expect_eq "palette after call $at ($text)" "$(ega_rgb "$3")" "$entry"
  done <sets.txt
  ;;

sound)
  logo_fixture
  record --time 43200 --until 10 --wav s.wav
  "$probe" wav s.wav >w.txt
  expect_eq "wav format" "format 1|channels 1|rate 44100|bits 16|samples 441000|bytes-after-header 882000|riff 882036" \
    "$(head -n 7 w.txt | paste -s -d '|')"
  # The title's tones are heard.
  record --time 43200 --until 30 --wav s.wav
  peak=$("$probe" wav s.wav | sed -n 's/^peak //p')
  [ "$peak" -gt 0 ] || fail "the title's tones are silent in the WAV"
  # A cut by calls covers the virtual time reached, to the nearest sample.
  record --time 43200 --max-calls 5000 --wav s.wav
  seconds=$(summary | sed 's/^vesmar-record: \([0-9.]*\) virtual.*/\1/')
  expected=$(awk -v s="$seconds" 'BEGIN { printf "%d", s * 44100 + 0.5 }')
  samples=$("$probe" wav s.wav | sed -n 's/^samples //p')
  expect_eq "wav length for $seconds s" "$expected" "$samples"
  ;;

animation)
  logo_fixture
  # Frames at 0, 1/fps, ... up to the stop and the last screen: the delays add up to them, and
  # the frames composed show what the PNG of the same stop shows.
  for row in "10 8 810" "4 8 825" "10 2.05 220" "25 3 304"; do
    set -- $row
    record --time 43200 --until "$2" --fps "$1" --gif s.gif --png s.png
    expect_eq "--fps $1 --until $2 status" 0 "$status"
    "$probe" gif s.gif s.png >g.txt
    expect_eq "--fps $1 --until $2 gif" "size 640 350|delay $3|differ 0" "$(sed -n '2,4p' g.txt | paste -s -d '|')"
  done
  # Mid-show, with palette flashes: still the same picture at the stop.
  record --time 43200 --max-calls 20000 --gif s.gif --png s.png
  expect_eq "cut gif" "differ 0" "$("$probe" gif s.gif s.png | sed -n 4p)"
  ;;

calm)
  logo_fixture
  # The title with and without calm mode: the same show (the same trace, every flicker of the
  # background still called), but in the calm GIF, whose frames show each palette change made
  # between two of them, nothing above the banner is ever anything but black.
  record --time 43200 --until 12.5 --trace plain.txt --gif plain.gif
  expect_eq "plain status" 0 "$status"
  record --time 43200 --until 12.5 --trace calm.txt --gif calm.gif --calm
  expect_eq "calm status" 0 "$status"
  cmp -s plain.txt calm.txt || fail "calm mode changed the show's calls"
  flickers=$(grep -c -E '^setPalette 0 [1-9]' calm.txt)
  [ "$flickers" -ge 10 ] || fail "only $flickers flickers of the background in the title's trace"
  lit() { convert "$1" -coalesce -crop 640x100+0+0 +repage -format '%[max]\n' info: | grep -c -v '^0$'; }
  plain=$(lit plain.gif)
  calm=$(lit calm.gif)
  echo "the title: $flickers flickers called; frames with a lit background: $plain plain, $calm calm"
  [ "$plain" -ge 10 ] || fail "the plain GIF shows only $plain flickers"
  expect_eq "calm frames with a lit background" 0 "$calm"
  # Calm mode's attribute 8 is the show's: black from the show's first flash event on, in the
  # PNG as in the GIF, also when the picture is taken in the middle of a later flash (8 is
  # dark grey again for a moment, call 56866 with the fixture). The calm PNG is the GIF's last frame.
  record --time 43200 --max-calls 56866 --calm --png mid.png --gif mid.gif --trace mid.txt
  expect_eq "calm mid-flash status" 0 "$status"
  expect_eq "8 left black, then flashed" "0|56" "$(grep -E '^setPalette 8 (0|56)$' mid.txt | tail -n 2 | cut -d' ' -f3 | paste -s -d '|')"
  expect_eq "calm PNG = the GIF's last frame" "differ 0" "$("$probe" gif mid.gif mid.png | sed -n 4p)"
  expect_eq "calm PNG's 8" "000000" "$("$probe" png mid.png | sed -n 's/^palette //p' | cut -d' ' -f9)"
  ;;

datafile)
  # The failure: clearScreen, the message, endShow; exit 1 and the reason on stderr. Only the
  # working directory takes part: home and XDG directories are the test's own, empty.
  mkdir "$work/home" "$work/xdg"
  export HOME="$work/home" XDG_DATA_HOME="$work/xdg" XDG_DATA_DIRS="$work/xdg"
  unset VESMAR_DATA
  mkdir run && cd run || exit 1
  check_failure() {  # label expected-reason
    expect_eq "$1 status" 1 "$status"
    expect_eq "$1 reason" "vesmar-record: Data file missing or corrupted! ($2)" "$(head -n 1 err.txt)"
    expect_eq "$1 trace" 'clearScreen|printLine "Data file missing or corrupted!"|endShow' \
      "$(tail -n 3 out.txt | paste -s -d '|')"
    summary | grep -q ", the data file failed$" || fail "$1 summary: $(summary)"
  }
  # Nothing anywhere: every place is listed, and nothing is made. (A copy installed where
  # this build looks after the test's places would be found instead, rightly.)
  record --time 43200 --max-calls 100 --trace -
  if [ "$status" -eq 0 ]; then
    echo "note: a copy installed for this build was found: the missing case is not checked here"
  else
    check_failure "missing file" "vesmar.bin not found"
    expect_eq "missing file: the list" "vesmar-record: looked in these places, in this order:|vesmar-record:   ./vesmar.bin (the working directory)|vesmar-record:   $work/xdg/vesmar/vesmar.bin (\$XDG_DATA_HOME)|vesmar-record:   $work/xdg/games/vesmar/vesmar.bin (\$XDG_DATA_DIRS)" \
      "$(sed -n 2,5p err.txt | paste -s -d '|')"
  fi
  rm -f out.txt err.txt
  [ -z "$(ls -A)" ] || fail "a missing data file left something behind: $(ls -A)"
  # A recording of a failed start is not a recording: the files asked for are not written,
  # and older ones of those names stay as they were.
  echo old >../s.png
  for bytes in 11415 11417 8; do
    "$probe" logo vesmar.bin "$bytes"
    record --time 43200 --trace - --png ../s.png --gif ../s.gif
    check_failure "$bytes bytes" "./vesmar.bin: $bytes bytes, 11416 expected"
    expect_eq "$bytes bytes: one line on stderr and the summary" 2 "$(grep -c '' err.txt)"
    expect_eq "$bytes bytes: the older PNG" old "$(cat ../s.png)"
    expect_eq "$bytes bytes: files beside it" "run s.png" "$(ls -A .. | grep -v -x -e xdg -e home | paste -s -d ' ')"
  done
  rm -f vesmar.bin
  mkdir vesmar.bin
  record --time 43200 --trace -
  check_failure "a folder" "./vesmar.bin: Is a directory"
  rmdir vesmar.bin
  # Nothing of that name is passed over, and nothing that is not a plain file is read: a pipe
  # (its open would wait for a writer for ever), a broken link, a device of endless zeros.
  mkfifo vesmar.bin
  timeout 60 "$rec" --time 43200 --trace - >out.txt 2>err.txt
  status=$?
  check_failure "a pipe" "./vesmar.bin: not a regular file"
  rm -f vesmar.bin
  ln -s nothing.bin vesmar.bin
  record --time 43200 --trace -
  check_failure "a link to nothing" "./vesmar.bin: a broken link (to a file that does not exist)"
  rm -f vesmar.bin
  VESMAR_DATA=/dev/zero "$rec" --time 43200 --trace - >out.txt 2>err.txt
  status=$?
  check_failure "VESMAR_DATA=/dev/zero" "/dev/zero: not a regular file"
  ;;

usage)
  for args in "--bogus" "extra" "--fps 0" "--fps 101" "--key-at-poll 0" "--time abc" "--time 86400" "--time -1" \
    "--max-calls -1" "--until" "--key-at -1" "--trace" "--help=yes" "--until 1e400"; do
    # shellcheck disable=SC2086
    record $args
    expect_eq "'$args' status" 2 "$status"
    grep -q '^usage: vesmar-record ' err.txt || fail "'$args': no usage line on stderr"
    [ ! -s out.txt ] || fail "'$args': wrote to stdout"
  done
  # The day's seconds run from 0 up to, not including, 86400, and the message says so.
  record --time 86400
  grep -q -F -- "--time wants seconds since midnight, at least 0 and less than 86400, not '86400'" err.txt ||
    fail "--time 86400: $(head -n 1 err.txt)"
  for args in "--video x.mov" "--video x" "--scale 3" "--rate 7999" "--video x.mp4 --quality 52" \
    "--video x.webm --preset veryfast" "--video x.mkv --quality 10" "--workers 0"; do
    # shellcheck disable=SC2086
    record $args
    expect_eq "'$args' status" 2 "$status"
  done
  [ ! -e x.mov ] && [ ! -e x.mp4 ] || fail "a refused video left a file"
  record --help
  expect_eq "--help status" 0 "$status"
  grep -q '^usage: vesmar-record ' out.txt || fail "--help: no usage"
  record --version
  expect_eq "--version status" 0 "$status"
  grep -q -E '^vesmar-record [0-9]+\.[0-9]+\.[0-9]+$' out.txt || fail "--version: $(cat out.txt)"
  # Options in the --name=value form read the same as --name value.
  logo_fixture
  record --time=43200 --max-calls=5 --trace=-
  expect_eq "--name=value" 5 "$(wc -l <out.txt)"
  ;;

*)
  echo "unknown case $case_name" >&2
  exit 2
  ;;
esac

[ "$failures" -eq 0 ]
