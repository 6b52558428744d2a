#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Draws zerdix.ico: an optical disc with an upward arrow (a new firmware going in), 16, 32 and 48
# pixels, 32-bit colour with alpha. Run it again after changing the drawing.
import math
import struct
import sys


def pixel(x, y, size):
    c = (size - 1) / 2.0
    r = math.hypot(x - c, y - c) / (size / 2.0)
    # The arrow: a shaft and a head in the right half of the disc.
    ax = (x - size * 0.62) / size
    ay = (y - size * 0.18) / size
    in_head = 0 <= ay <= 0.28 and abs(ax) <= ay * 0.9
    in_shaft = 0.28 < ay <= 0.62 and abs(ax) <= 0.09
    if in_head or in_shaft:
        edge = (0 <= ay <= 0.28 and abs(ax) > ay * 0.9 - 0.06) or (in_shaft and abs(ax) > 0.05)
        return (0, 120, 0, 255) if edge else (60, 200, 60, 255)
    if r > 0.98:
        return (0, 0, 0, 0)
    if r > 0.90:
        return (0, 0, 96, 255)
    if r < 0.14:
        return (0, 0, 0, 0)
    if r < 0.22:
        return (0, 0, 96, 255)
    shade = int(150 + 80 * math.cos(math.atan2(y - c, x - c) * 2))
    return (min(255, shade + 20), min(255, shade), 128 + shade // 4, 255)


def image(size):
    rows = []
    for y in reversed(range(size)):  # bottom-up rows
        row = b"".join(bytes((b, g, r, a)) for (r, g, b, a) in (pixel(x, y, size) for x in range(size)))
        rows.append(row)
    mask_row = b"\0" * (((size + 31) // 32) * 4)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    return header + b"".join(rows) + mask_row * size


def main(path):
    sizes = [16, 32, 48]
    images = [image(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "zerdix.ico")
