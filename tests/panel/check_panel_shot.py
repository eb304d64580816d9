#!/usr/bin/env python3
"""Checks a screenshot of the card panel: it sits at the bottom right of the
work area, each card shows its blue header and its light body, the headings
are drawn in white, and the row titles are legible: Latin titles that differ
look different (missing glyphs would all be the same box), Chinese ones are
drawn. Writes the screenshot as a PNG.

Usage: check_panel_shot.py SHOT.xwd OUT.png panel X Y W H workarea L T R B scale S cards KEY TOP H...
"""
import sys

from shot_check import read_xwd, report, write_png


def scaled(base, s):
    return int(base * s + 0.5)


def main():
    shot, png = sys.argv[1], sys.argv[2]
    f = sys.argv[3:]
    x0, y0, pw, ph = map(int, f[1:5])
    wl, wt, wr, wb = map(int, f[6:10])
    s = float(f[11])
    cards = [(f[i], int(f[i + 1]), int(f[i + 2])) for i in range(13, len(f), 3)]
    width, height, pixel = read_xwd(shot)
    write_png(png, width, height, pixel)
    failures = []

    card_w, pad, row_h, head_h, margin = (scaled(b, s) for b in (360, 14, 46, 44, 14))
    want = (max(wl, wr - pw - 10), max(wt, wb - ph - 10))
    if (x0, y0) != want or pw != 2 * margin + card_w:
        failures.append(f"panel at ({x0}, {y0}) {pw}x{ph}, want {want} width {2 * margin + card_w}")
    if [c[0] for c in cards] != ["approval", "notice", "news"]:
        failures.append(f"cards {cards}, want approval, notice, news")

    def region(l, t, r, b):
        return [pixel(x, y) for y in range(t, b) for x in range(l, r) if 0 <= x < width and 0 <= y < height]

    def blue(p):
        return p[2] >= 90 and p[2] >= p[0] + 60

    def light(p):
        return min(p) >= 170 and max(p) - min(p) <= 30

    t = x0 + margin + card_w  # the right edge of the text area, as the drawing takes it
    for key, top, h in cards:
        header = [pixel(x0 + card_w // 2 + dx, y0 + top + 3) for dx in (-40, 0, 40)]
        if not all(blue(p) for p in header):
            failures.append(f"{key}: no blue header: {header}")
        body = pixel(t - pad - 22 + 3, y0 + top + head_h + 2 + 3)
        if not light(body):
            failures.append(f"{key}: no light body: {body}")
        heading = region(x0 + margin + pad, y0 + top + 10, x0 + margin + pad + 70, y0 + top + 38)
        if sum(1 for p in heading if min(p) >= 200) < 20:
            failures.append(f"{key}: no white heading text")
        # Just outside the card's left edge the screen is not the panel's.
        outside = pixel(x0 - 3, y0 + top + h // 2)
        if blue(outside) or light(outside):
            failures.append(f"{key}: panel colour outside the panel at x {x0 - 3}: {outside}")

    def ink(j, top):
        y = y0 + top + head_h + 2 + j * row_h
        l = x0 + margin + pad
        return [min(p) <= 110 for p in region(l, y + 5, l + 120, y + 25)]

    approval_top = cards[0][1] if cards else 0
    latin_a, chinese, latin_b = ink(0, approval_top), ink(1, approval_top), ink(2, approval_top)
    if sum(latin_a) < 30 or sum(latin_b) < 30:
        failures.append(f"Latin row titles not drawn: {sum(latin_a)} and {sum(latin_b)} dark pixels")
    elif latin_a == latin_b:
        failures.append("two different Latin titles look the same: their glyphs are missing")
    if sum(chinese) < 30:
        failures.append(f"Chinese row title not drawn: {sum(chinese)} dark pixels")

    report("panel", png, failures, f"panel at ({x0}, {y0}) {pw}x{ph}, {len(cards)} cards, texts drawn")


if __name__ == "__main__":
    main()
