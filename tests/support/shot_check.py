"""What the window screenshot checkers share: reading the X server's whole-screen
picture (xwd) pixel by pixel, writing it as a PNG, and reporting the verdict.
tests/support/window_shot.sh puts this folder on PYTHONPATH for them.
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


def report(name, png, failures, passed):
    """Prints the failures and exits 1, or prints the passed line."""
    if failures:
        print(f"{name} screenshot {png}:\n  " + "\n  ".join(failures), file=sys.stderr)
        sys.exit(1)
    print(f"{name} screenshot {png}: {passed}")
