#!/usr/bin/env python3
"""Draws the program's small white-on-transparent PNG images into resources/images.

The images are committed; run this again only to change them. Shapes are sampled 8 x 8
times per pixel, so edges are smooth. Needs nothing beyond Python's standard library.
"""
import math
import os
import struct
import zlib

SAMPLES = 8


def write_png(path, width, height, alpha):
    rows = b"".join(b"\x00" + b"".join(bytes((255, 255, 255, a)) for a in alpha[y * width:(y + 1) * width])
                    for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")

    with open(path, "wb") as out:
        out.write(png)


def render(width, height, inside):
    alpha = []
    for y in range(height):
        for x in range(width):
            hits = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    if inside(x + (sx + 0.5) / SAMPLES, y + (sy + 0.5) / SAMPLES):
                        hits += 1
            alpha.append(round(255 * hits / (SAMPLES * SAMPLES)))
    return alpha


def distance_to_segment(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def near_polyline(points, half_width):
    segments = list(zip(points, points[1:]))
    return lambda x, y: any(distance_to_segment(x, y, *a, *b) <= half_width for a, b in segments)


def in_polygon(points):
    def test(x, y):
        inside = False
        for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
            if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                inside = not inside
        return inside
    return test


def star_points(cx, cy, outer, inner):
    points = []
    for k in range(10):
        radius = outer if k % 2 == 0 else inner
        angle = -math.pi / 2 + k * math.pi / 5
        points.append((cx + radius * math.cos(angle), cy + radius * math.sin(angle)))
    return points


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "images")
    os.makedirs(folder, exist_ok=True)

    # Previous and next arrows: a thick chevron with round ends, 45 x 84.
    left = [(34.0, 8.0), (11.0, 42.0), (34.0, 76.0)]
    write_png(os.path.join(folder, "chevron_left.png"), 45, 84, render(45, 84, near_polyline(left, 4.5)))
    right = [(45.0 - x, y) for x, y in left]
    write_png(os.path.join(folder, "chevron_right.png"), 45, 84, render(45, 84, near_polyline(right, 4.5)))

    # Favourite stars, 100 x 100: filled, and drawn as an outline only.
    star = star_points(50.0, 53.0, 47.0, 19.0)
    write_png(os.path.join(folder, "star_filled.png"), 100, 100, render(100, 100, in_polygon(star)))
    outline = near_polyline(star + star[:1], 3.5)
    write_png(os.path.join(folder, "star_outline.png"), 100, 100, render(100, 100, outline))

    # The logo, 60 x 57: the letter Q as a ring crossed by its tail, holding five sample bars.
    def logo(x, y):
        ring = abs(math.hypot(x - 29.0, y - 27.0) - 23.0) <= 3.2
        tail = distance_to_segment(x, y, 37.0, 38.0, 51.0, 53.0) <= 3.2
        bars = any(abs(x - bx) <= 1.6 and 27.0 - h <= y <= 27.0 + h
                   for bx, h in ((17.0, 3.0), (23.0, 8.0), (29.0, 12.0), (35.0, 7.0), (41.0, 3.0)))
        return ring or tail or bars

    write_png(os.path.join(folder, "logo.png"), 60, 57, render(60, 57, logo))


if __name__ == "__main__":
    main()
