#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The logo maker as a user runs it: cli_test.sh CASE TOOL SOURCE_DIR WORK_DIR
set -uo pipefail
case_name=$1 tool=$2 src=$3 work=$4
mkdir -p "$work" && cd "$work" || exit 1
picture() { python3 "$src/tests/logo/make_picture.py" "$1" "$2" || exit 1; }

# expect CODE REGEX COMMAND...: the command exits with CODE and prints something matching REGEX.
expect() {
  local code=$1 pattern=$2
  shift 2
  local out status
  out=$("$@" 2>&1)
  status=$?
  if [ "$status" -ne "$code" ]; then
    echo "FAIL: '$*' exited $status, expected $code; it said:"; echo "$out"; exit 1
  fi
  if ! grep -Eq -- "$pattern" <<<"$out"; then
    echo "FAIL: '$*' said:"; echo "$out"; echo "which does not match: $pattern"; exit 1
  fi
}
same() { cmp -- "$1" "$2" || { echo "FAIL: $1 and $2 differ"; exit 1; }; }

case $case_name in
  shipped_file_rebuilds)
    expect 0 "691 runs of colour in 1427 records" "$tool" make "$src/logo/vesmar-logo.png" rebuilt.bin
    same rebuilt.bin "$src/vesmar.bin" ;;
  picture_script_redraws_source)
    python3 "$src/tools/logo/draw_picture.py" redrawn.png || exit 1
    same redrawn.png "$src/logo/vesmar-logo.png" ;;
  round_trip_keeps_pixels)
    # make, render the banner as the spans leave it, make again: the same records.
    "$tool" make "$src/logo/vesmar-logo.png" first.bin >/dev/null || exit 1
    expect 0 "" "$tool" render first.bin shown.png --banner --no-frame
    "$tool" make shown.png second.bin >/dev/null || exit 1
    same first.bin second.bin
    # the same for a picture placed elsewhere, rendered on the whole screen
    picture small small.png
    expect 0 "30 runs of colour in 1427 records" "$tool" make small.png placed.bin --at 5 -100
    expect 0 "" "$tool" render placed.bin placed.png --no-frame
    expect 0 "30 runs" "$tool" make placed.png again.bin --at 0 -100
    same placed.bin again.bin ;;
  nearest_colours)
    picture rgba rgba.png
    expect 0 "4 runs of colour in 1427 records" "$tool" make rgba.png rgba.bin
    expect 0 "" "$tool" render rgba.bin rgba-shown.png --banner --no-frame
    "$tool" make rgba-shown.png shown.bin >/dev/null && same rgba.bin shown.bin ;;
  too_many_runs)
    picture busy busy.png
    expect 1 "busy.png has 32000 runs of colour, and at most 1427 fit" "$tool" make busy.png busy.bin
    [ ! -e busy.bin ] || { echo "FAIL: wrote a file anyway"; exit 1; } ;;
  simplify_says_what_it_changed)
    picture busy busy.png
    expect 0 "simplified 32000 runs to 142[67] by repainting [0-9]+ pixels" "$tool" make busy.png busy.bin --simplify
    [ "$(stat -c %s busy.bin)" -eq 11416 ] || exit 1 ;;
  render_refuses_bad_files)
    head -c 11415 "$src/vesmar.bin" >short.bin
    { cat "$src/vesmar.bin"; printf x; } >long.bin
    : >empty.bin
    mkdir -p dir.bin
    expect 1 "Data file missing or corrupted! short.bin is 11415 bytes, not 11416" "$tool" render short.bin out.png
    expect 1 "Data file missing or corrupted! long.bin is longer than 11416" "$tool" render long.bin out.png
    expect 1 "Data file missing or corrupted! empty.bin is 0 bytes" "$tool" render empty.bin out.png
    expect 1 "Data file missing or corrupted! cannot open missing.bin: No such file" "$tool" render missing.bin out.png
    expect 1 "Data file missing or corrupted! dir.bin is a directory" "$tool" render dir.bin out.png
    [ ! -e missing.bin ] && [ ! -e out.png ] || { echo "FAIL: left files behind"; exit 1; } ;;
  make_refuses_bad_pictures)
    picture small small.png
    printf 'not a picture' >text.png
    expect 1 "small.png is 40 x 10; a banner picture is 640 wide and at most 50 rows" "$tool" make small.png out.bin
    expect 1 "reaches past column or row 32767" "$tool" make small.png out.bin --at 32760 0
    expect 1 "cannot read text.png" "$tool" make text.png out.bin
    expect 1 "cannot read missing.png" "$tool" make missing.png out.bin ;;
  make_refuses_huge_pictures)
    # A header may claim any size: one of 30000 x 30000 in 69 bytes is refused from the header,
    # before a byte of it is decoded (decoding it took 3.5 GB). A picture a little larger than
    # the screen is refused the same way; the screen's own size is taken.
    python3 - <<'EOF_PY' || exit 1
import struct, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
def png(name, width, height):
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open(name, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"")) + chunk(b"IEND", b""))
png("huge.png", 30000, 30000)
png("wide.png", 641, 10)
EOF_PY
    [ "$(stat -c %s huge.png)" -le 69 ] || { echo "FAIL: the huge picture is $(stat -c %s huge.png) bytes"; exit 1; }
    expect 1 "huge.png is 30000 x 30000; a logo picture is at most 640 x 350" \
      prlimit --as=1000000000 "$tool" make huge.png out.bin --at 0 0
    expect 1 "wide.png is 641 x 10; a logo picture is at most 640 x 350" "$tool" make wide.png out.bin --at 0 0
    [ ! -e out.bin ] || { echo "FAIL: wrote a file anyway"; exit 1; }
    "$tool" render "$src/vesmar.bin" screen.png >/dev/null || exit 1
    expect 0 "runs of colour in 1427 records" "$tool" make screen.png screen.bin --at 0 -100 --simplify ;;
  usage_errors)
    expect 2 "icon needs --size N and --from X Y WIDTH" "$tool" icon a.bin b.png
    expect 2 "--size needs a number from 8 to 1024" "$tool" icon a.bin b.png --size 4 --from 0 0 10
    expect 2 "--from needs X, Y and a WIDTH from 1 to 32767" "$tool" icon a.bin b.png --size 48 --from 0 0 0
    expect 2 "usage: vesmar-logo make" "$tool"
    expect 2 "unknown command frobnicate" "$tool" frobnicate
    expect 2 "make needs a picture and a logo file" "$tool" make only.png
    expect 2 "--at needs X and Y" "$tool" make a.png b.bin --at 1
    expect 2 "--at needs two whole numbers" "$tool" make a.png b.bin --at 1 y
    expect 2 "unknown option --fast" "$tool" make a.png b.bin --fast
    expect 2 "--stage needs spans, glitter or bursts, not all" "$tool" render a.bin b.png --stage all
    expect 2 "--seed needs a number" "$tool" render a.bin b.png --seed x
    expect 0 "usage: vesmar-logo make" "$tool" --help ;;
  *) echo "unknown case $case_name"; exit 2 ;;
esac
echo "ok: $case_name"
