#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The show's rhythm and course as the recorder sees them, with the repository's own vesmar.bin:
#   show_test.sh pace|course RECORDER VESMAR_BIN
set -u
case_name=$1
rec=$2
bin=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/vesmar-show-test.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
cp "$bin" vesmar.bin
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
wipe='drawLine 0 100 639 149 0 fill'

case $case_name in
pace)
  # Two pauses of 36 ticks, then 21 bursts of 7 passes of 0.1 + 1 tick; the wipe comes when
  # the last 1-tick pause starts: (72 + 147 x 1.1 - 1) ticks = 12.78571 s (0.1 as a single).
  "$rec" --time 43200 --until 12.7856 --trace before.txt 2>/dev/null
  "$rec" --time 43200 --until 12.7858 --trace after.txt 2>/dev/null
  grep -q -x -F "$wipe" before.txt && fail "the banner wipe came before 12.7856 s"
  grep -q -x -F "$wipe" after.txt || fail "no banner wipe by 12.7858 s"
  n=$(grep -c '^floodFill ' after.txt)
  [ "$n" = 21 ] || fail "bursts in the title: $n, 21 expected"
  n=$(grep -c -x 'tone 32000 1' after.txt)
  [ "$n" = 147 ] || fail "1-tick pauses in the title: $n, 147 expected"
  n=$(grep -c -E '^tone (3[7-9]|4[0-7]) 0.1$' after.txt)
  [ "$n" = 147 ] || fail "burst thumps in the title: $n, 147 expected"
  # The first thump comes after both two-second pauses (72 ticks = 3.956 s), not before.
  "$rec" --time 43200 --until 3.9559 --trace early.txt 2>/dev/null
  grep -q -E '^tone (3[7-9]|4[0-7]) ' early.txt && fail "a burst thump before the two pauses had passed"
  ;;
course)
  # Whole shows for several start times: each ends by itself (the 1000th trapping, or the wait
  # for a key after the last generation), with the traps' rings, bursts and swirls on the way.
  for t in 600 43200 80000.5; do
    "$rec" --time "$t" --trace trace.txt 2>err.txt
    status=$?
    [ "$status" = 0 ] || fail "--time $t: exit $status"
    last=$(tail -n 1 trace.txt)
    rings=$(grep -c -E '^drawCircle [^ ]+ [^ ]+ 1 8$' trace.txt)
    if [ "$last" = endShow ]; then
      [ "$rings" = 1000 ] || fail "--time $t: ended by itself after $rings trappings, not 1000"
    elif [ "$last" != 'pollKey -> ""' ]; then
      fail "--time $t: the trace ends with [$last]"
    fi
    [ "$rings" -le 1000 ] || fail "--time $t: $rings trappings, the show ends at the 1000th"
    # Every fill the show asks for blacks out (fill 0, border 0).
    n=$(grep '^floodFill ' trace.txt | grep -c -v ' 0 0$')
    [ "$n" = 0 ] || fail "--time $t: $n fills that are not fill 0 border 0"
    # Wanderer bursts: 300 steps give 101 passes, each with its thump.
    bursts=$(grep -c '^floodFill ' trace.txt)
    [ "$bursts" -gt 21 ] || fail "--time $t: no wanderer burst in a whole show"
    # A swirl's tones lie 1 to 20 Hz above the pauses' 32000 Hz.
    swirl=$(grep -c -E '^tone 320(0[1-9]|1[0-9]|20) 0.1$' trace.txt)
    [ "$swirl" -gt 0 ] || fail "--time $t: no swirl in a whole show"
    # Nothing is ever drawn in a colour outside 0..15 by the show itself.
    n=$(grep -E '^plot ' trace.txt | awk '$4 < 0 || $4 > 15' | wc -l)
    [ "$n" = 0 ] || fail "--time $t: $n plots in a colour outside 0..15"
    echo "--time $t: $rings trappings, $((bursts - 21)) wanderer bursts, ends with [$last]"
  done
  ;;
*)
  echo "unknown case $case_name" >&2
  exit 2
  ;;
esac
[ "$failures" = 0 ]
