#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Checks a screenshot of the window's picture against what the show has drawn by then.

  picture_check.py title|bursts|field SHOT.png vesmar.bin

The screenshot is the window's inside at any 4:3 size; it is sampled back to 640 x 350 (one
point in the middle of every screen pixel's block). The model of the title is made here from
vesmar.bin itself: the banner's frame (rows 100 and 149, columns 0 and 639, colour 1), then
every span in file order. Stdlib only; ImageMagick's convert reads the PNG.
"""
import struct
import subprocess
import sys

W, H = 640, 350
TOP, BOTTOM = 100, 149
PALETTE = [0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63]


def ega(c):
    def channel(hi, lo):
        return 0xAA * ((c >> hi) & 1) + 0x55 * ((c >> lo) & 1)
    return (channel(2, 5), channel(1, 4), channel(0, 3))


COLOUR = [ega(PALETTE[a]) for a in range(16)]
BLACK, FRAME, GREY, DARK_GREY, WHITE = COLOUR[0], COLOUR[1], COLOUR[7], COLOUR[8], COLOUR[15]


def hexc(rgb):
    return '#%02X%02X%02X' % rgb


def read_ppm(path, *options):
    """The picture through ImageMagick's options: width, height and its packed RGB bytes."""
    ppm = subprocess.run(['convert', path, *options, '-depth', '8', 'ppm:-'], check=True, capture_output=True).stdout
    fields, at = [], 0
    while len(fields) < 4:  # P6, width, height, maxval, single whitespace, data
        while ppm[at:at + 1].isspace():
            at += 1
        end = at
        while not ppm[end:end + 1].isspace():
            end += 1
        fields.append(ppm[at:end])
        at = end
    assert fields[0] == b'P6'
    return int(fields[1]), int(fields[2]), ppm[at + 1:]


def load(path):
    width, height, data = read_ppm(path, '-sample', f'{W}x{H}!')
    assert width == W and height == H
    return [[tuple(data[(y * W + x) * 3:(y * W + x) * 3 + 3]) for x in range(W)] for y in range(H)]


def title_model(bin_path):
    screen = [[BLACK] * W for _ in range(H)]
    for x in range(W):
        screen[TOP][x] = screen[BOTTOM][x] = FRAME
    for y in range(TOP, BOTTOM + 1):
        screen[y][0] = screen[y][W - 1] = FRAME
    data = open(bin_path, 'rb').read()
    for colour, x1, x2, y in struct.iter_unpack('<hhhh', data):
        row = (TOP + y + 32768) % 65536 - 32768
        if not 0 <= row < H:
            continue
        rgb = COLOUR[min(colour & 0xFF, 15)]
        for x in range(max(0, min(x1, x2)), min(W - 1, max(x1, x2)) + 1):
            screen[row][x] = rgb
    return screen


def differences(shot, model, xs, ys):
    return [(x, y) for y in ys for x in xs if shot[y][x] != model[y][x]]


def count(shot, rgb, xs=range(W), ys=range(H)):
    return sum(1 for y in ys for x in xs if shot[y][x] == rgb)


def main(phase, shot_path, bin_path):
    shot = load(shot_path)
    model = title_model(bin_path)
    faults = []

    def want(ok, what):
        if not ok:
            faults.append(what)

    frame_rows = [count(shot, FRAME, ys=[r]) for r in (TOP, BOTTOM)]
    banner = range(TOP, BOTTOM + 1)
    colours = sorted({shot[y][x] for y in banner for x in range(W)} - {BLACK})
    print(f"{phase}: rows {TOP} and {BOTTOM} hold {frame_rows[0]} and {frame_rows[1]} pixels of {hexc(FRAME)}; "
          f"the banner shows {', '.join(hexc(c) for c in colours)}")

    if phase == 'title':
        # Frame and logo, nothing else: the picture is the model, pixel for pixel.
        diff = differences(shot, model, range(W), range(H))
        print(f"  {len(diff)} pixels differ from the frame and spans of vesmar.bin")
        want(frame_rows == [W, W], "the banner's frame rows are not whole")
        want(not diff, f"{len(diff)} pixels differ from the logo, first at {diff[:5]}")
        logo = {model[y][x] for y in banner for x in range(1, W - 1)} - {BLACK}
        want(len(logo) >= 3 and logo <= set(colours), "the logo's colours are not on the screen")
    elif phase == 'bursts':
        # The bursts run left to right: their grey spirals and the fills that black out what
        # they touch are on the left, the right end is still the logo. Nothing outside the
        # banner but the glitter just under it.
        left = differences(shot, model, range(0, 240), banner)
        right = differences(shot, model, range(480, W), range(0, H))
        outside = [(x, y) for y in list(range(0, TOP)) + list(range(BOTTOM + 4, H)) for x in range(W)
                   if shot[y][x] != BLACK]
        greys = count(shot, DARK_GREY, ys=banner)
        print(f"  {greys} pixels of {hexc(DARK_GREY)} in the banner; {len(left)} pixels of the left third "
              f"changed, {len(right)} of the right quarter")
        want(frame_rows[0] > W * 0.9 and frame_rows[1] > W * 0.9, "the banner's frame is gone during the bursts")
        want(greys >= 50, "no grey spirals in the banner")
        want(len(left) >= 500, "the left of the banner still shows the logo")
        want(not right, f"the right end of the banner changed before its bursts: {right[:5]}")
        want(not outside, f"drawing outside the banner: {outside[:5]}")
    elif phase == 'field':
        # The banner is wiped; dots over the whole field, traces growing.
        greys = count(shot, GREY)
        dark = count(shot, DARK_GREY)
        quarters = [count(shot, GREY, range(qx * W // 2, (qx + 1) * W // 2), range(qy * H // 2, (qy + 1) * H // 2))
                    for qy in (0, 1) for qx in (0, 1)]
        others = sum(1 for y in range(H) for x in range(W) if shot[y][x] not in (BLACK, GREY, DARK_GREY, WHITE))
        print(f"  {greys} dots of {hexc(GREY)} (by quarter {quarters}), {dark} of {hexc(DARK_GREY)}, "
              f"{others} pixels of traces and sparkles")
        want(max(frame_rows) < W // 4, "the banner's frame is still there")
        want(greys >= 150 and min(quarters) >= 20, "the dots are not spread over the field")
        want(others >= 20, "no traces on the field")
    else:
        faults.append(f"unknown phase {phase}")
    return verdict(faults)


def verdict(faults):
    for f in faults:
        print(f"FAULT: {f}")
    return 1 if faults else 0


def command(main, doc):
    """Runs main(PHASE, SHOT, BIN) from the command line."""
    if len(sys.argv) != 4:
        print(doc, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))


if __name__ == '__main__':
    command(main, __doc__)
