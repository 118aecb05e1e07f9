#!/usr/bin/env python3
"""Draws the application's notification-area icon and writes it as velmoapp.png and velmoapp.ico.

The artwork is a rounded square filled with the product's cyan-to-violet gradient, carrying a dark "V" whose two
strokes meet in a white node dot. Shapes are sampled 4 x 4 times per pixel for smooth edges. The ICO holds the same
128 x 128 image once, stored in PNG form. The output is deterministic; run this script again only when the artwork
changes and commit both files (the build embeds them).
"""
import math
import os
import struct
import sys
import zlib

SIZE = 128
SAMPLES = 4
CYAN = (0x6C, 0xE7, 0xE4)
VIOLET = (0x8F, 0x4A, 0xE3)
DARK = (0x11, 0x1A, 0x26)
WHITE = (0xFF, 0xFF, 0xFF)


def in_rounded_square(x, y, inset=4.0, radius=28.0):
    lo, hi = inset, SIZE - inset
    if x < lo or x > hi or y < lo or y > hi:
        return False
    cx = min(max(x, lo + radius), hi - radius)
    cy = min(max(y, lo + radius), hi - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def segment_distance(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy))


def in_v(x, y):
    half_width = 9.5
    bottom = (64.0, 94.0)
    return (segment_distance(x, y, 34.0, 36.0, *bottom) <= half_width or
            segment_distance(x, y, 94.0, 36.0, *bottom) <= half_width)


def in_dot(x, y):
    return math.hypot(x - 64.0, y - 94.0) <= 12.5


def blend(under, over, alpha):
    return tuple(u + (o - u) * alpha for u, o in zip(under, over))


def pixel(px, py):
    square = v = dot = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x = px + (sx + 0.5) / SAMPLES
            y = py + (sy + 0.5) / SAMPLES
            if in_rounded_square(x, y):
                square += 1
                if in_dot(x, y):
                    dot += 1
                elif in_v(x, y):
                    v += 1
    total = SAMPLES * SAMPLES
    if square == 0:
        return (0, 0, 0, 0)
    # Diagonal gradient, cyan at the top left to violet at the bottom right.
    t = min(1.0, max(0.0, (px + py) / (2.0 * (SIZE - 1))))
    colour = blend(CYAN, VIOLET, t)
    colour = blend(colour, DARK, v / square)
    colour = blend(colour, WHITE, dot / square)
    return tuple(round(c) for c in colour) + (round(255 * square / total),)


def png(width, height, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def ico(png_bytes):
    # One directory entry; a width and height of 0 would mean 256, 128 is stored as is.
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(png_bytes), 6 + 16)
    return directory + entry + png_bytes


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    rows = []
    for py in range(SIZE):
        row = []
        for px in range(SIZE):
            row.extend(pixel(px, py))
        rows.append(row)
    image = png(SIZE, SIZE, rows)
    with open(os.path.join(out_dir, "velmoapp.png"), "wb") as f:
        f.write(image)
    with open(os.path.join(out_dir, "velmoapp.ico"), "wb") as f:
        f.write(ico(image))


if __name__ == "__main__":
    main()
