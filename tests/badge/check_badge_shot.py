#!/usr/bin/env python3
"""Checks a screenshot of the badge: it sits at the default place of the work
area, shows the emblem inside its disc and a red count disc at its top right,
and nothing is drawn just outside it. Writes the screenshot as a PNG.

Usage: check_badge_shot.py SHOT.xwd OUT.png badge L T R B workarea L T R B size S
"""
import sys

from shot_check import read_xwd, report, write_png


def main():
    shot, png = sys.argv[1], sys.argv[2]
    f = sys.argv[3:]
    left, top, right, bottom = map(int, f[1:5])
    wl, wt, wr, wb = map(int, f[6:10])
    size = int(f[11])
    width, height, pixel = read_xwd(shot)
    write_png(png, width, height, pixel)
    failures = []

    want = (wr - size - 24, wb - size - 440)
    if (left, top) != want or (right - left, bottom - top) != (size, size):
        failures.append(f"badge at ({left}, {top}) size {right - left}x{bottom - top}, "
                        f"want {want} size {size}x{size}")

    def red(p):
        return p[0] >= 180 and p[1] <= 90 and p[2] <= 90

    # The red disc is centred 12 px from the top and right edges; row 3 above
    # the digits is disc colour only.
    disc = [pixel(left + size - 12 + dx, top + 4) for dx in (-3, 0, 3)]
    if not all(red(p) for p in disc):
        failures.append(f"no red count disc at the top right: {disc}")
    # The digits are white dots inside the disc.
    glyph = [pixel(x, y) for y in range(top + 5, top + 19) for x in range(left + size - 17, left + size - 7)]
    if not any(min(p) >= 230 for p in glyph):
        failures.append("no white digits in the red disc")
    # The emblem: the disc's centre is neither background black nor red.
    centre = pixel(left + size // 2, top + size // 2)
    if centre == (0, 0, 0) or red(centre):
        failures.append(f"no emblem at the badge's centre: {centre}")
    # Outside the badge the screen is untouched.
    for (x, y) in ((left - 3, top + size // 2), (right + 2, top + size // 2), (left + size // 2, bottom + 2)):
        if 0 <= x < width and 0 <= y < height and red(pixel(x, y)):
            failures.append(f"red outside the badge at ({x}, {y})")

    report("badge", png, failures, f"badge at ({left}, {top}), {size} px, red count shown")


if __name__ == "__main__":
    main()
