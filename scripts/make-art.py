#!/usr/bin/env python3
"""Draws the program's icon (res/app.ico, nine 32-bit images) and logo (res/logo.bmp, 54x54, 24-bit).

The images the notification area, the title bar and the About box show (48 pixels and less) are
uncompressed DIBs, which every loader reads; the larger ones (PNG_SIZES) are 32-bit RGBA PNG
streams inside the ICO, which the system decodes since Windows Vista and which keep the file small.

The picture: a cursor arrow held inside a rounded frame. Drawn by supersampling simple shapes,
so it needs nothing but Python. Run it again after changing the drawing; the outputs are committed.
"""
import os
import struct
import sys
import zlib

SIZES = [16, 24, 32, 48, 64, 96, 128, 192, 256]
PNG_SIZES = {64, 96, 128, 192, 256}
FRAME = (37, 99, 235)      # blue frame
INSIDE = (224, 236, 255)   # pale field inside the frame
ARROW = (255, 255, 255)
OUTLINE = (17, 24, 39)

# Cursor arrow, tip at the origin, in units of its height.
ARROW_SHAPE = [(0.0, 0.0), (0.0, 0.78), (0.19, 0.61), (0.31, 0.88), (0.43, 0.83),
               (0.31, 0.56), (0.55, 0.56)]


def inside_polygon(x, y, poly):
    hit = False
    j = len(poly) - 1
    for i in range(len(poly)):
        xi, yi = poly[i]
        xj, yj = poly[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            hit = not hit
        j = i
    return hit


def edge_distance(x, y, poly):
    best = 1e9
    for i in range(len(poly)):
        (ax, ay), (bx, by) = poly[i], poly[(i + 1) % len(poly)]
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
        best = min(best, ((x - ax - t * dx) ** 2 + (y - ay - t * dy) ** 2) ** 0.5)
    return best


def rounded_box(x, y, x0, y0, x1, y1, r):
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def scaled(poly, s, ox, oy):
    return [(ox + px * s, oy + py * s) for px, py in poly]


def sample(u, v, size):
    """Colour and alpha at point (u, v) of the unit square, for an image of the given size."""
    stroke = max(1.0 / size, 0.07)
    if not rounded_box(u, v, 0.03, 0.03, 0.97, 0.97, 0.18):
        return None
    if not rounded_box(u, v, 0.03 + stroke, 0.03 + stroke, 0.97 - stroke, 0.97 - stroke, max(0.18 - stroke, 0.01)):
        return FRAME
    line = max(1.0 / size, 0.03)
    body = scaled(ARROW_SHAPE, 0.62, 0.33, 0.18)
    near = edge_distance(u, v, body) <= line
    if inside_polygon(u, v, body):
        return OUTLINE if near else ARROW
    return OUTLINE if near else INSIDE


def render(size, opaque_background=None):
    n = 4 if size <= 64 else 3
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            acc = [0.0, 0.0, 0.0]
            cover = 0
            for sy in range(n):
                for sx in range(n):
                    c = sample((x + (sx + 0.5) / n) / size, (y + (sy + 0.5) / n) / size, size)
                    if c is None:
                        if opaque_background is None:
                            continue
                        c = opaque_background
                    cover += 1
                    for k in range(3):
                        acc[k] += c[k]
            a = cover / (n * n)
            if cover:
                rgb = tuple(int(round(acc[k] / cover)) for k in range(3))
            else:
                rgb = (0, 0, 0)
            row.append((rgb, int(round(a * 255))))
        rows.append(row)
    return rows


def dib_entry(size):
    """One icon image: BITMAPINFOHEADER, 32-bit BGRA rows bottom-up, then the 1-bit AND mask."""
    rows = render(size)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):
        for (r, g, b), a in row:
            pixels += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, (_, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(pixels) + bytes(mask)


def png_chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)


def filtered_row(kind, row, prev, bpp=4):
    """One scanline under PNG filter `kind` (0 none, 1 sub, 2 up, 3 average, 4 Paeth)."""
    out = bytearray(len(row))
    for i, x in enumerate(row):
        a = row[i - bpp] if i >= bpp else 0
        b = prev[i]
        c = prev[i - bpp] if i >= bpp else 0
        if kind == 0:
            p = 0
        elif kind == 1:
            p = a
        elif kind == 2:
            p = b
        elif kind == 3:
            p = (a + b) // 2
        else:
            pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
            p = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
        out[i] = (x - p) & 0xFF
    return out


def png_entry(size):
    """One icon image as a PNG stream: 8-bit RGBA, not interlaced, rows top-down."""
    rows = render(size)
    prev = bytearray(size * 4)
    raw = bytearray()
    for row in rows:
        line = bytearray()
        for (r, g, b), a in row:
            line += bytes((r, g, b, a))
        # The usual heuristic: the filter whose output has the smallest sum of signed bytes.
        candidates = [filtered_row(k, line, prev) for k in range(5)]
        kind = min(range(5), key=lambda k: sum(v if v < 128 else 256 - v for v in candidates[k]))
        raw.append(kind)
        raw += candidates[kind]
        prev = line
    ihdr = struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)
    return (b'\x89PNG\r\n\x1a\n' + png_chunk(b'IHDR', ihdr) + png_chunk(b'IDAT', zlib.compress(bytes(raw), 9)) +
            png_chunk(b'IEND', b''))


def write_ico(path):
    images = [png_entry(s) if s in PNG_SIZES else dib_entry(s) for s in SIZES]
    out = bytearray(struct.pack('<HHH', 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for s, data in zip(SIZES, images):
        dim = 0 if s >= 256 else s
        out += struct.pack('<BBBBHHII', dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for data in images:
        out += data
    with open(path, 'wb') as f:
        f.write(out)


def write_logo(path, size=54):
    rows = render(size, opaque_background=(255, 255, 255))
    stride = (size * 3 + 3) & ~3
    pixels = bytearray()
    for row in reversed(rows):
        line = bytearray()
        for (r, g, b), _ in row:
            line += bytes((b, g, r))
        line += bytes(stride - len(line))
        pixels += line
    info = struct.pack('<IiiHHIIiiII', 40, size, size, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    head = struct.pack('<2sIHHI', b'BM', 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    with open(path, 'wb') as f:
        f.write(head + info + pixels)


if __name__ == '__main__':
    res = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', 'res')
    write_ico(os.path.join(res, 'app.ico'))
    write_logo(os.path.join(res, 'logo.bmp'))
