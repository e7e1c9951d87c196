#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Draws the show's logo picture: VESMAR in bold chrome letters with a purple extrusion and a
striped sunset dome, on the 640 x 50 banner, in the 16 default colours.

    python3 tools/logo/draw_picture.py logo/vesmar-logo.png

The banner's frame (rows 0 and 49, columns 0 and 639 of the picture) is left black with a gap
around it, and rows 19 to 21 are black all the way across: the title's bursts seed their flood
fills on row 20, so the logo is never joined to a seed there, and letters stay separate figures.
"""
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from png_write import write_indexed_png  # noqa: E402

WIDTH, HEIGHT = 640, 50

# Letters: a box of 64 columns by 34 rows, from row TOP; polygons in box coordinates.
LETTER_W, LETTER_H = 64, 34
TOP = 4
LEFT = 22
PITCH = 74  # 64 columns of letter, 10 of space

# Black rows across everything: the horizon (19-21, where the bursts seed their fills) and the
# stripes that thicken towards the bottom.
STRIPES = {19, 20, 21, 28, 32, 33, 36}

# Face colours by row: light blue to white above the horizon, brown to yellow below it.
FACE = {}
for y in range(0, 50):
    if y < 8:
        FACE[y] = 9
    elif y < 13:
        FACE[y] = 11
    elif y < 19:
        FACE[y] = 15
    elif y < 25:
        FACE[y] = 6
    elif y < 30:
        FACE[y] = 12
    else:
        FACE[y] = 14

STARS = [(472, 6, 15, True), (489, 15, 7, False), (498, 4, 11, False), (507, 10, 15, False), (614, 5, 15, False),
         (624, 13, 15, True), (631, 4, 7, False), (606, 17, 11, False), (480, 27, 7, False), (630, 25, 7, False)]

EXTRUDE = [(1, 1, 13), (2, 2, 5), (3, 3, 5)]  # offset right, down, colour (nearest first)


def quad_between(v0, v1, left0, left1, right0, right1):
    return [(left0, v0), (right0, v0), (right1, v1), (left1, v1)]


S = 15  # stem width
B = 8   # bar height
W, H = LETTER_W, LETTER_H


LETTERS = {
    "V": [[(0, 0), (S + 1, 0), (32, 23), (W - S - 1, 0), (W, 0), (40, H), (24, H)]],
    "E": [
        [(4, 0), (W, 0), (W, B), (S, B), (S, 13), (W - 12, 13), (W - 12, 13 + B), (S, 13 + B), (S, H - B), (W, H - B), (W, H),
         (4, H), (0, H - 3), (0, 3)],
    ],
    "S": [
        [(8, 0), (W, 0), (W, B), (S, B), (S, 13), (W - 8, 13), (W, 17), (W, H - 4), (W - 8, H), (0, H), (0, H - B),
         (W - S, H - B), (W - S, 13 + B), (8, 13 + B), (0, 13 + B - 4), (0, 4)],
    ],
    "M": [[(0, 0), (S + 2, 0), (32, 13), (W - S - 2, 0), (W, 0), (W, H), (W - S, H), (W - S, 17), (32, 30), (S, 17), (S, H),
           (0, H)]],
    "A": [
        [(24, 0), (40, 0), (W, H), (W - S - 1, H), (32, 9), (S + 1, H), (0, H)],
        quad_between(21, 27, 24 - 24 * 21 / 34, 24 - 24 * 27 / 34, 40 + 24 * 21 / 34, 40 + 24 * 27 / 34),
    ],
    "R": [
        [(0, 0), (W - 4, 0), (W, 3), (W, 13 + B - 3), (W - 4, 13 + B), (S, 13 + B), (S, H), (0, H)],
        [(31, 13 + B), (47, 13 + B), (W, H), (W - S - 2, H)],
    ],
}
HOLES = {
    "R": [[(S, B), (W - S, B), (W - S, 13), (S, 13)]],
}


def inside(poly, px, py):
    hit = False
    n = len(poly)
    for i in range(n):
        x0, y0 = poly[i]
        x1, y1 = poly[(i + 1) % n]
        if (y0 > py) != (y1 > py):
            xc = x0 + (py - y0) * (x1 - x0) / (y1 - y0)
            if px < xc:
                hit = not hit
    return hit


def letter_mask(ch):
    mask = set()
    for v in range(H):
        for u in range(W):
            p = (u + 0.5, v + 0.5)
            if any(inside(poly, *p) for poly in LETTERS[ch]) and not any(inside(h, *p) for h in HOLES.get(ch, [])):
                mask.add((u, v))
    return mask


def sun_colour(y):
    if y < 11:
        return 14
    if y < 19:
        return 12
    if y < 29:
        return 13
    return 5


def draw():
    face = {}
    for i, ch in enumerate("VESMAR"):
        for (u, v) in letter_mask(ch):
            face[(LEFT + i * PITCH + u, TOP + v)] = FACE[TOP + v]
    # A dome of a setting sun, right of the name: rows 4 to 37, drawn with round pixels in mind
    # (a row is about 1.37 columns tall on the screen).
    cx, base, ry = 560, 38, 34.0
    rx = ry * 1.37
    sun = {}
    for y in range(base - int(ry), base):
        for x in range(int(cx - rx) - 1, int(cx + rx) + 2):
            dx = (x + 0.5 - cx) / rx
            dy = (y + 0.5 - base) / ry
            if dx * dx + dy * dy <= 1.0:
                sun[(x, y)] = sun_colour(y)

    rows = [[0] * WIDTH for _ in range(HEIGHT)]
    for dx, dy, colour in reversed(EXTRUDE):
        for (x, y) in face:
            rows[y + dy][x + dx] = colour
    for (x, y), colour in face.items():
        rows[y][x] = colour
    for (x, y), colour in sun.items():
        rows[y][x] = colour
    # A few stars in the sky around the sun: single pixels and small crosses.
    for x, y, colour, big in STARS:
        rows[y][x] = colour
        if big:
            for ddx, ddy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                rows[y + ddy][x + ddx] = 7
    # The ground: one line under everything.
    for x in range(16, 624):
        rows[44][x] = 5
    for y in STRIPES:
        rows[y] = [0] * WIDTH
    # Keep clear of the frame.
    for y in range(HEIGHT):
        for x in range(WIDTH):
            if x < 3 or x > WIDTH - 4 or y < 3 or y > HEIGHT - 4:
                assert rows[y][x] == 0, (x, y)
    return rows


def main():
    if len(sys.argv) != 2:
        print("usage: draw_picture.py OUT.png", file=sys.stderr)
        return 2
    write_indexed_png(sys.argv[1], draw())
    return 0


if __name__ == "__main__":
    sys.exit(main())
