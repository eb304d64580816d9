#!/usr/bin/env python3
"""Draws the program's artwork: the badge emblem and the multi-size tray icon.

The emblem is a deep blue disc with a white ring, a white open book and a white
check mark above the book. Every picture is rendered from shape distance functions, so each size
is drawn for its own pixel grid instead of being scaled from a larger picture.

Usage: python3 tools/make_assets.py [--out DIR]   (default: assets/ beside tools/)
Output is deterministic: the same interpreter gives byte-identical files.
"""

import argparse
import math
import os
import struct
import zlib

EMBLEM_SIZE = (159, 160)
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)

# Disc gradient: lighter towards the top left, as if lit from there.
BLUE_LIGHT = (34, 96, 196)
BLUE_DEEP = (10, 46, 118)
WHITE = (255, 255, 255)

SUBSAMPLES = 4  # per axis, only for pixels near an edge


# ---------------------------------------------------------------- distances
# Signed distances in pixels: negative inside the shape.


def sd_circle(x, y, cx, cy, r):
    return math.hypot(x - cx, y - cy) - r


def sd_segment(x, y, ax, ay, bx, by, half_w):
    px, py = x - ax, y - ay
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, (px * dx + py * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - dx * t, py - dy * t) - half_w


class Polygon:
    """A simple polygon with an exact signed distance and a bounding-box shortcut."""

    def __init__(self, pts):
        self.pts = pts
        xs = [p[0] for p in pts]
        ys = [p[1] for p in pts]
        self.box = (min(xs), min(ys), max(xs), max(ys))

    def sd(self, x, y, far):
        # Far from the box the exact value is not needed, only that it is outside.
        x0, y0, x1, y1 = self.box
        bx = max(x0 - x, 0.0, x - x1)
        by = max(y0 - y, 0.0, y - y1)
        if bx > far or by > far:
            return max(bx, by)
        pts = self.pts
        n = len(pts)
        best = float("inf")
        sign = 1.0
        jx, jy = pts[n - 1]
        for ix, iy in pts:
            ex, ey = jx - ix, jy - iy
            wx, wy = x - ix, y - iy
            t = max(0.0, min(1.0, (wx * ex + wy * ey) / (ex * ex + ey * ey)))
            qx, qy = wx - ex * t, wy - ey * t
            d = qx * qx + qy * qy
            if d < best:
                best = d
            # Even-odd crossing test along a horizontal ray.
            if (iy > y) != (jy > y) and x < ix + (y - iy) * ex / ey:
                sign = -sign
            jx, jy = ix, iy
        return sign * math.sqrt(best)


class Ring:
    def __init__(self, cx, cy, r_outer, width):
        self.cx, self.cy = cx, cy
        self.mid, self.half = r_outer - width * 0.5, width * 0.5

    def sd(self, x, y):
        return abs(math.hypot(x - self.cx, y - self.cy) - self.mid) - self.half


class Stroke:
    """A round-capped polyline of half width `half`."""

    def __init__(self, pts, half):
        self.pts, self.half = pts, half

    def sd(self, x, y):
        best = float("inf")
        for (ax, ay), (bx, by) in zip(self.pts, self.pts[1:]):
            best = min(best, sd_segment(x, y, ax, ay, bx, by, self.half))
        return best


class Filled:
    def __init__(self, pts):
        self.poly = Polygon(pts)

    def sd(self, x, y):
        return self.poly.sd(x, y, 2.0)


# ---------------------------------------------------------------- the motif


def rise(t, lift):
    """Top edge of a page: climbs quickly off the spine, flattens towards the outer edge."""
    return lift * (1.0 - (1.0 - t) ** 2)


def book_pages(cx, cy, gap, width, top, bottom, top_lift, bottom_lift, steps):
    """Two pages either side of a spine gap; their bottom edges meet the spine in a V."""
    pages = []
    for side in (-1, 1):
        pts = []
        for i in range(steps + 1):
            t = i / steps
            pts.append((cx + side * (gap + (width - gap) * t), cy + top - rise(t, top_lift)))
        for i in range(steps, -1, -1):
            t = i / steps
            pts.append((cx + side * (gap + (width - gap) * t), cy + bottom - bottom_lift * t))
        pages.append(Filled(pts))
    return pages


def full_motif(cx, cy, u):
    """Ring, open book on its cover, check mark above: for 32 px and up."""
    ring_w = max(0.065 * u, 1.2)
    gap = max(0.035 * u, 0.6)
    width, top, bottom = 0.58 * u, -0.02 * u, 0.40 * u
    top_lift, bottom_lift = 0.12 * u, 0.08 * u
    shapes = [Ring(cx, cy, 0.86 * u, ring_w)]
    shapes += book_pages(cx, cy, gap, width, top, bottom, top_lift, bottom_lift, 24)

    # The cover shows as a band under the pages, a little wider, following their V.
    space, band, reach = max(0.045 * u, 0.8), max(0.055 * u, 1.0), width + 0.04 * u

    def under(x):
        t = max(0.0, min(1.0, (abs(x) - gap) / (width - gap)))
        return cy + bottom + space - bottom_lift * t

    xs = [cx - reach + reach * i / 24 for i in range(49)]
    upper = [(x, under(x - cx)) for x in xs]
    lower = [(x, under(x - cx) + band) for x in reversed(xs)]
    shapes.append(Filled(upper + lower))

    check = [(-0.20, -0.41), (-0.06, -0.27), (0.22, -0.55)]
    shapes.append(Stroke([(cx + px * u, cy + py * u) for px, py in check], 0.075 * u))
    return shapes


def small_motif():
    """24 px, in pixel coordinates: a one-pixel ring, plain pages and a bolder check."""
    return [
        Ring(12.0, 12.0, 10.0, 1.0),  # lies on whole pixels where it crosses the axes
        Filled([(5.0, 12.0), (11.0, 13.0), (11.0, 17.0), (5.0, 16.0)]),
        Filled([(19.0, 12.0), (13.0, 13.0), (13.0, 17.0), (19.0, 16.0)]),
        Stroke([(8.6, 7.6), (10.9, 9.9), (15.4, 5.4)], 1.2),
    ]


def tiny_motif():
    """16 px, in pixel coordinates: no ring; page edges sit on whole pixels to stay crisp."""
    return [
        Filled([(2.0, 8.0), (7.0, 9.0), (7.0, 13.0), (2.0, 12.0)]),
        Filled([(14.0, 8.0), (9.0, 9.0), (9.0, 13.0), (14.0, 12.0)]),
        Stroke([(4.9, 5.0), (6.9, 7.0), (10.9, 3.0)], 0.95),
    ]


class Emblem:
    """A blue disc of radius r (pixels) centred at (cx, cy) with white shapes on it."""

    def __init__(self, cx, cy, r, shapes):
        self.cx, self.cy, self.r = cx, cy, r
        self.shapes = shapes

    def blue_at(self, x, y):
        # Linear gradient along the top-left to bottom-right diagonal of the disc.
        t = ((x - self.cx) + (y - self.cy)) / (2.0 * math.sqrt(2.0) * self.r) + 0.5
        t = max(0.0, min(1.0, t))
        return tuple(BLUE_LIGHT[i] + (BLUE_DEEP[i] - BLUE_LIGHT[i]) * t for i in range(3))

    def distances(self, x, y):
        """(disc distance, white distance) at (x, y)."""
        disc = sd_circle(x, y, self.cx, self.cy, self.r)
        return disc, min(s.sd(x, y) for s in self.shapes)


def coverage(sd, cell):
    """Area of a cell of side `cell` covered by a shape, from its distance at the centre."""
    return max(0.0, min(1.0, 0.5 - sd / cell))


def shade(emblem, x, y, cell):
    """Premultiplied (r, g, b, a) of the emblem over a square cell centred at (x, y)."""
    d_disc, d_white = emblem.distances(x, y)
    a = coverage(d_disc, cell)
    if a == 0.0:
        return (0.0, 0.0, 0.0, 0.0), min(abs(d_disc), abs(d_white))
    wcov = coverage(d_white, cell)
    blue = emblem.blue_at(x, y)
    rgb = [(blue[i] * (1.0 - wcov) + WHITE[i] * wcov) * a for i in range(3)]
    return (rgb[0], rgb[1], rgb[2], a), min(abs(d_disc), abs(d_white))


def render(emblem, width, height):
    """Straight-alpha RGBA rows of the emblem."""
    rows = []
    n = SUBSAMPLES
    cell = 1.0 / n
    for py in range(height):
        row = bytearray()
        for px in range(width):
            cx, cy = px + 0.5, py + 0.5
            value, nearest = shade(emblem, cx, cy, 1.0)
            if nearest < 1.0:
                # Near an edge: average sub-cells, each with its own analytic coverage.
                acc = [0.0, 0.0, 0.0, 0.0]
                for sy in range(n):
                    for sx in range(n):
                        v, _ = shade(emblem, px + (sx + 0.5) * cell, py + (sy + 0.5) * cell, cell)
                        for i in range(4):
                            acc[i] += v[i]
                value = [c / (n * n) for c in acc]
            row += to_straight(value)
        rows.append(bytes(row))
    return rows


def to_straight(value):
    r, g, b, a = value
    alpha = int(a * 255.0 + 0.5)
    if alpha == 0:
        return bytes(4)  # fully transparent pixels carry no colour
    return bytes(min(255, int(c / a + 0.5)) for c in (r, g, b)) + bytes((alpha,))


# ---------------------------------------------------------------- files


def png_bytes(rows, width, height):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\x00" + r for r in rows)  # filter type None on every row
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", ihdr)
        + chunk(b"IDAT", zlib.compress(raw, 9))
        + chunk(b"IEND", b"")
    )


def ico_bytes(images):
    """images: list of (size, png bytes), written as an ICO whose entries hold PNGs."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries = b""
    for size, data in images:
        side = 0 if size >= 256 else size  # 0 stands for 256 in the one-byte fields
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return header + entries + b"".join(d for _, d in images)


def emblem_png():
    width, height = EMBLEM_SIZE
    # Pixels of alpha >= 12 span x 2..156 and y 1..155: a transparent margin on every
    # side, and a 155 px square crop (2, 1)-(157, 156) around them for the badge.
    cx, cy, r = 79.5, 78.5, 77.3
    emblem = Emblem(cx, cy, r, full_motif(cx, cy, r))
    return png_bytes(render(emblem, width, height), width, height)


def icon_emblem(size):
    # Half a pixel of margin keeps the rim antialiased instead of cut by the image edge.
    c, r = size / 2.0, size / 2.0 - 0.5
    if size == 16:
        shapes = tiny_motif()
    elif size == 24:
        shapes = small_motif()
    else:
        shapes = full_motif(c, c, r)
    return Emblem(c, c, r, shapes)


def tray_ico():
    images = []
    for size in ICON_SIZES:
        images.append((size, png_bytes(render(icon_emblem(size), size, size), size, size)))
    return ico_bytes(images)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)
    print(f"{path}: {len(data)} bytes")


def main():
    default_out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets")
    parser = argparse.ArgumentParser(description="Draw the emblem and the tray icon.")
    parser.add_argument("--out", default=default_out, help="output folder (default: assets/)")
    args = parser.parse_args()
    out = os.path.normpath(args.out)
    os.makedirs(out, exist_ok=True)
    write(os.path.join(out, "emblem.png"), emblem_png())
    write(os.path.join(out, "tray.ico"), tray_ico())


if __name__ == "__main__":
    main()
