#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Checks a screenshot of a window that the screensaver mode draws in.

  saver_check.py title|frame|calm SHOT.png vesmar.bin

The screen belongs at 4:3, as large as the window allows, centred, scaled nearest-neighbour
(each window pixel shows the screen pixel under its middle); everything around it black.
  title  the banner's frame and the logo, exactly: every window pixel against the screen pixel
         it samples (or one next to it, so that rounding at block edges does not count);
  frame  the banner's frame rows where they belong (they last through the whole title);
  calm   besides the frame, the background above and below the banner black: a flicker
         colours all of it (the dots that rain at the title's end are a few pixels).
"""
import picture_check as pc


def layout(width, height):
    """The picture's place in a window: x, y, w, h."""
    if width * 3 >= height * 4:
        h = height
        w = min(width, max(1, round(height * 4 / 3)))
    else:
        w = width
        h = min(height, max(1, round(width * 3 / 4)))
    return (width - w) // 2, (height - h) // 2, w, h


def load_rows(path):
    """The picture as it is: width, height and its rows of packed RGB bytes."""
    width, height, data = pc.read_ppm(path)
    return width, height, [data[y * width * 3:(y + 1) * width * 3] for y in range(height)]


def main(phase, shot_path, bin_path):
    width, height, rows = load_rows(shot_path)
    x0, y0, w, h = layout(width, height)
    sx = [(2 * d + 1) * pc.W // (2 * w) for d in range(w)]
    sy = [(2 * d + 1) * pc.H // (2 * h) for d in range(h)]
    faults = []

    def want(ok, what):
        if not ok:
            faults.append(what)

    def unlit(y, a, b):
        """Window pixels a..b-1 of row y that are not black."""
        segment = rows[y][a * 3:b * 3]
        return 0 if segment.count(0) == len(segment) else sum(
            1 for x in range(b - a) if segment[x * 3:x * 3 + 3] != b'\0\0\0')

    def pixel(x, y):
        return tuple(rows[y][x * 3:x * 3 + 3])

    bars = sum(unlit(y, 0, width) for y in list(range(y0)) + list(range(y0 + h, height)))
    bars += sum(unlit(y, 0, x0) + unlit(y, x0 + w, width) for y in range(y0, y0 + h))
    print(f"{phase}: window {width}x{height}, picture {w}x{h} at {x0},{y0}; {bars} pixels of the bars not black")
    want(bars == 0, f"{bars} pixels around the picture are not black")

    for row in (pc.TOP, pc.BOTTOM):
        lines = [d for d in range(h) if sy[d] == row]
        want(lines, f"no window row shows screen row {row} at this size")
        for d in lines:
            blue = sum(1 for x in range(w) if pixel(x0 + x, y0 + d) == pc.FRAME)
            want(blue >= 0.9 * w, f"window row {y0 + d} (screen row {row}) shows {blue} of {w} pixels of the frame")

    if phase == 'title':
        model = pc.title_model(bin_path)
        wrong = []
        for d in range(h):
            for e in range(w):
                got = pixel(x0 + e, y0 + d)
                if got == model[sy[d]][sx[e]]:
                    continue
                near = any(got == model[yy][xx]
                           for yy in range(max(0, sy[d] - 1), min(pc.H, sy[d] + 2))
                           for xx in range(max(0, sx[e] - 1), min(pc.W, sx[e] + 2)))
                if not near:
                    wrong.append((x0 + e, y0 + d))
        print(f"  {len(wrong)} window pixels differ from the frame and logo of vesmar.bin")
        want(not wrong, f"{len(wrong)} pixels differ from the title, first at {wrong[:5]}")
    elif phase == 'calm':
        lines = [y0 + d for d in range(h) if sy[d] < pc.TOP or sy[d] > pc.BOTTOM + 4]
        lit = sum(unlit(y, x0, x0 + w) for y in lines)
        print(f"  {lit} of {len(lines) * w} pixels above and below the banner not black")
        want(lit <= len(lines) * w // 2, f"the background is lit: {lit} pixels")
    elif phase != 'frame':
        faults.append(f"unknown phase {phase}")
    return pc.verdict(faults)


if __name__ == '__main__':
    pc.command(main, __doc__)
