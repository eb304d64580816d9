#!/usr/bin/env python3
"""Checks a screenshot of the badge: it sits at the default place of the work
area, shows the emblem inside its disc and a red count disc at its top right,
and nothing is drawn just outside it. Writes the screenshot as a PNG.

Usage: check_badge_shot.py SHOT.xwd OUT.png badge L T R B workarea L T R B size S
"""
import struct
import sys
import zlib


def read_xwd(path):
    data = open(path, "rb").read()
    (header_size, _version, _fmt, depth, width, height, _xoff, byte_order, _unit, _bit_order,
     _pad, bpp, bytes_per_line, _vclass, red_mask, green_mask, blue_mask, _bits_rgb, _map_entries,
     ncolors, _ww, _wh, _wx, _wy, _bw) = struct.unpack(">25I", data[:100])
    if bpp not in (24, 32) or depth < 24:
        raise SystemExit(f"unexpected screenshot format: {bpp} bits per pixel, depth {depth}")
    step = bpp // 8
    offset = header_size + ncolors * 12
    little = byte_order == 0
    shifts = [(m & -m).bit_length() - 1 for m in (red_mask, green_mask, blue_mask)]

    def pixel(x, y):
        at = offset + y * bytes_per_line + step * x
        v = int.from_bytes(data[at:at + step], "little" if little else "big")
        return tuple((v >> s) & 0xFF for s in shifts)

    return width, height, pixel


def write_png(path, width, height, pixel):
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, body):
        c = kind + body
        return struct.pack(">I", len(body)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(rows, 6)))
        f.write(chunk(b"IEND", b""))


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

    if failures:
        print("badge screenshot " + png + ":\n  " + "\n  ".join(failures), file=sys.stderr)
        sys.exit(1)
    print(f"badge screenshot {png}: badge at ({left}, {top}), {size} px, red count shown")


if __name__ == "__main__":
    main()
