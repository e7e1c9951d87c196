#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Small pictures for the logo maker's tests: make_picture.py KIND OUT.png

busy    640 x 50, every pixel a colour other than its neighbours': 32000 runs
small   40 x 10, three runs on each row, for placing with --at
rgba    640 x 2, off-palette colours and transparency (nearest-colour mapping)
"""
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "logo"))
from png_write import write_indexed_png  # noqa: E402


def picture(kind):
    if kind == "busy":
        return [[1 + (x + y) % 15 for x in range(640)] for y in range(50)], None
    if kind == "small":
        return [[4 if x < 10 else 0 if x < 20 else 14 if x < 30 else 9 for x in range(40)] for _ in range(10)], None
    if kind == "rgba":
        # Palette entries that are not EGA colours: near light red, near brown, half black.
        palette = [(0, 0, 0), (250, 90, 80), (160, 90, 10), (40, 40, 40)]
        return [[(x // 160) for x in range(640)] for _ in range(2)], palette
    raise SystemExit(f"unknown kind {kind}")


def main():
    rows, palette = picture(sys.argv[1])
    if palette is None:
        write_indexed_png(sys.argv[2], rows)
    else:
        write_indexed_png(sys.argv[2], rows, palette)


if __name__ == "__main__":
    main()
