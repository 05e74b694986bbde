#!/usr/bin/env python3
"""Draws the BRELQ application icons: a teal two-peaked mark on a white field.

Writes icons/16x16.png, 24x24, 32x32, 48x48, 64x64, 128x128 and
icons/128x128@2x.png (256 x 256) as 8-bit RGBA PNGs, every pixel fully opaque;
icons/BRELQ.svg, the same picture as a scalable SVG; and
icons/BRELQ-symbolic.svg, the mark alone as one filled outline in a 16 x 16
box for the desktop to recolour (a symbolic icon is filled, never stroked).
Needs only the Python standard library, so the pictures can be redrawn anywhere:

    python3 tools/make_icons.py [icons directory]

The mark is drawn from a resolution-independent description and antialiased
by the distance of each pixel centre from the stroke, blended into the white
field, which keeps every size sharp and alpha at 255.
"""

import math
import os
import struct
import sys
import zlib

TEAL = (16, 150, 130)
WHITE = (255, 255, 255)

# The mark, in units of the icon's side: a polyline rising to two peaks with a
# valley between them, drawn with a round-capped stroke.
PEAKS = [(0.16, 0.78), (0.34, 0.25), (0.50, 0.58), (0.66, 0.25), (0.84, 0.78)]
STROKE = 0.14

SIZES = {
    "16x16.png": 16,
    "24x24.png": 24,
    "32x32.png": 32,
    "48x48.png": 48,
    "64x64.png": 64,
    "128x128.png": 128,
    "128x128@2x.png": 256,
}


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)
    t = max(0.0, min(1.0, t))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def coverage(size, x, y):
    # Pixel centre in icon units; one pixel spans 1/size of them.
    px, py = (x + 0.5) / size, (y + 0.5) / size
    d = min(segment_distance(px, py, *PEAKS[i], *PEAKS[i + 1]) for i in range(len(PEAKS) - 1))
    edge = (STROKE / 2 - d) * size  # signed distance to the stroke edge, in pixels
    return max(0.0, min(1.0, edge + 0.5))


def render(size):
    rows = []
    for y in range(size):
        row = bytearray([0])  # filter type: none
        for x in range(size):
            a = coverage(size, x, y)
            row += bytes(round(w + (t - w) * a) for t, w in zip(TEAL, WHITE))
            row.append(255)
        rows.append(bytes(row))
    return b"".join(rows)


def png(size, raw):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def number(value):
    return f"{value:.3f}".rstrip("0").rstrip(".")


def svg(side):
    # The field and a round-capped, round-joined stroke: what coverage() draws.
    points = " ".join(f"{number(x * side)},{number(y * side)}" for x, y in PEAKS)
    teal = "#{:02x}{:02x}{:02x}".format(*TEAL)
    white = "#{:02x}{:02x}{:02x}".format(*WHITE)
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{side}" height="{side}" '
            f'viewBox="0 0 {side} {side}">\n'
            f'  <rect width="{side}" height="{side}" fill="{white}"/>\n'
            f'  <polyline points="{points}" fill="none" stroke="{teal}" '
            f'stroke-width="{number(STROKE * side)}" stroke-linecap="round" '
            f'stroke-linejoin="round"/>\n'
            f'</svg>\n')


def symbolic_svg(side):
    # The stroke as fills (GTK recolours a symbolic icon's fills only): one
    # rectangle per segment and one disc per point, all wound the same way so
    # that the nonzero rule joins them into the mark.
    r = STROKE * side / 2
    parts = []
    for (ax, ay), (bx, by) in zip(PEAKS, PEAKS[1:]):
        ax, ay, bx, by = ax * side, ay * side, bx * side, by * side
        length = math.hypot(bx - ax, by - ay)
        nx, ny = -(by - ay) / length * r, (bx - ax) / length * r
        corners = [(ax + nx, ay + ny), (bx + nx, by + ny), (bx - nx, by - ny), (ax - nx, ay - ny)]
        parts.append("M" + " L".join(f"{number(x)},{number(y)}" for x, y in corners) + " Z")
    for x, y in PEAKS:
        x, y = x * side, y * side
        parts.append(f"M{number(x - r)},{number(y)} a{number(r)},{number(r)} 0 1,0 "
                     f"{number(2 * r)},0 a{number(r)},{number(r)} 0 1,0 {number(-2 * r)},0 Z")
    path = " ".join(parts)
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{side}" height="{side}" '
            f'viewBox="0 0 {side} {side}">\n'
            f'  <path fill="#2e3436" fill-rule="nonzero" d="{path}"/>\n'
            f'</svg>\n')


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "icons")
    os.makedirs(out_dir, exist_ok=True)
    for name, size in SIZES.items():
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(png(size, render(size)))
    with open(os.path.join(out_dir, "BRELQ.svg"), "w") as f:
        f.write(svg(128))
    with open(os.path.join(out_dir, "BRELQ-symbolic.svg"), "w") as f:
        f.write(symbolic_svg(16))


if __name__ == "__main__":
    main()
