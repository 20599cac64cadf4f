#!/usr/bin/env python3
"""Draws the Pelorin icon: a teal rounded square with a white "P".

Writes, relative to the repository root:
  icons/default_window_icon.rgba   the 32 x 32 window icon as raw straight RGBA
                                   (compiled into the program)
  icons/32x32.png                  the same pixels as a PNG
  icons/128x128.png, icons/256x256.png, icons/icon.png (512 x 512)
                                   the same design drawn at those sizes

  generate_icon.py            regenerate the files
  generate_icon.py --check    exit 1 if a committed file differs from what this draws

Only the standard library is used, so the script runs wherever python3 does.
"""

import math
import struct
import sys
import zlib
from pathlib import Path

TEAL = (14, 107, 99)
WHITE = (255, 255, 255)

# The design lives on a 32-unit canvas; other sizes scale every length.
CANVAS = 32
CORNER_RADIUS = 7.0
STROKE_HALF_WIDTH = 2.0  # strokes are 4 units wide with round ends and joins

# At 32 x 32 the corner alphas are fixed pixel by pixel rather than computed, so
# that the small icon is identical on every machine and in every revision. Each
# corner lists its rows from the canvas edge inwards and, in each row, its pixels
# from the side edge inwards; unlisted pixels are opaque.
CORNER_ALPHA_32 = {
    "top_left": [
        [0, 0, 0, 27, 120, 204, 243, 254], [0, 0, 64, 198, 252], [0, 64, 223], [28, 197],
        [120, 251], [203], [242], [254]],
    "top_right": [
        [0, 0, 0, 30, 124, 206, 244, 254], [0, 0, 69, 202, 252], [0, 71, 228], [33, 203],
        [130, 253], [212], [249], [255]],
    "bottom_left": [
        [0, 0, 0, 33, 130, 213, 249, 255], [0, 0, 70, 204, 253], [0, 70, 228], [31, 201],
        [124, 252], [205], [243], [254]],
    "bottom_right": [
        [0, 0, 0, 36, 135, 215, 250, 255], [0, 1, 76, 208, 254], [0, 76, 231], [36, 207],
        [134, 253], [215], [249], [255]],
}

# The letter mark, in canvas units. A stem with round ends, and a bowl that leaves
# the stem's top, turns down through a half circle and stops short of the stem
# again (an open bowl keeps the mark light enough for its 24-unit width).
#
# The numbers are tuned against what the 32 x 32 raster must show:
#  - the stem's left edge (4.1) and the half circle's outer edge (28.05) put the
#    mark's middle at 16.08, between columns 15 and 16; the outer edge crosses
#    x = 28 only by a sliver, leaving a faint trace in column 28 and no fully
#    white pixel in column 27;
#  - the stem's top cap peaks at 9.85, just into row 9, and is round enough that
#    no pixel of row 10 is fully covered; the bowl's top edge (10.05) stays below
#    the first sample row of row 10 for the same reason;
#  - the stem's bottom cap ends at 22.4, inside row 22;
#  - the half circle's centre sits on a row boundary (y = 15), so the sliver in
#    column 28 is shared by rows 14 and 15 and stays faint in both.
STEM_X = 6.1
STEM_TOP = 11.85
STEM_BOTTOM = 20.4
BOWL_RADIUS = 2.95
BOWL_TOP = 12.05
BOWL_CENTRE_X = 28.05 - STROKE_HALF_WIDTH - BOWL_RADIUS
BOWL_CENTRE_Y = BOWL_TOP + BOWL_RADIUS
BOWL_BOTTOM = BOWL_TOP + 2 * BOWL_RADIUS
BOWL_END_X = 21.0

# Coverage is measured on a 16 x 16 grid of sample points in every pixel that an
# edge passes through.
SAMPLES = 16

BUNDLE_SIZES = {"32x32.png": 32, "128x128.png": 128, "256x256.png": 256, "icon.png": 512}


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length_sq = dx * dx + dy * dy
    t = 0.0 if length_sq == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length_sq))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def right_half_circle_distance(px, py, cx, cy, radius):
    # The half circle from the top (cx, cy - r) clockwise through the right to the
    # bottom (cx, cy + r).
    if px >= cx:
        return abs(math.hypot(px - cx, py - cy) - radius)
    return min(math.hypot(px - cx, py - (cy - radius)), math.hypot(px - cx, py - (cy + radius)))


def mark_distance(px, py):
    """Distance in canvas units from (px, py) to the centre line of the mark."""
    return min(
        segment_distance(px, py, STEM_X, STEM_TOP, STEM_X, STEM_BOTTOM),
        segment_distance(px, py, STEM_X, BOWL_TOP, BOWL_CENTRE_X, BOWL_TOP),
        right_half_circle_distance(px, py, BOWL_CENTRE_X, BOWL_CENTRE_Y, BOWL_RADIUS),
        segment_distance(px, py, BOWL_CENTRE_X, BOWL_BOTTOM, BOWL_END_X, BOWL_BOTTOM),
    )


def square_outside_distance(px, py):
    """How far (px, py) lies outside the rounded square; negative inside."""
    qx = max(CORNER_RADIUS - px, px - (CANVAS - CORNER_RADIUS), 0.0)
    qy = max(CORNER_RADIUS - py, py - (CANVAS - CORNER_RADIUS), 0.0)
    if qx > 0 and qy > 0:
        return math.hypot(qx, qy) - CORNER_RADIUS
    # Along the straight sides the square reaches the canvas edge.
    return -min(px, py, CANVAS - px, CANVAS - py)


def coverage(inside, outside_distance, x, y, scale):
    """Fraction of pixel (x, y) that is inside a shape.

    outside_distance is a distance bound in canvas units (negative inside); a
    pixel whose centre is further from the edge than half its diagonal is wholly
    on one side, every other pixel is sampled.
    """
    centre = outside_distance((x + 0.5) / scale, (y + 0.5) / scale) * scale
    if centre <= -0.75:
        return 1.0
    if centre >= 0.75:
        return 0.0
    hits = 0
    for j in range(SAMPLES):
        py = (y + (j + 0.5) / SAMPLES) / scale
        for i in range(SAMPLES):
            if inside((x + (i + 0.5) / SAMPLES) / scale, py):
                hits += 1
    return hits / (SAMPLES * SAMPLES)


def mark_coverage(x, y, scale):
    return coverage(lambda px, py: mark_distance(px, py) <= STROKE_HALF_WIDTH,
                    lambda px, py: mark_distance(px, py) - STROKE_HALF_WIDTH, x, y, scale)


def square_alpha(x, y, scale):
    c = coverage(lambda px, py: square_outside_distance(px, py) <= 0.0,
                 square_outside_distance, x, y, scale)
    return math.floor(c * 255 + 0.5)


def corner_alpha_32():
    alpha = [[255] * CANVAS for _ in range(CANVAS)]
    last = CANVAS - 1
    place = {
        "top_left": lambda row, col: (col, row),
        "top_right": lambda row, col: (last - col, row),
        "bottom_left": lambda row, col: (col, last - row),
        "bottom_right": lambda row, col: (last - col, last - row),
    }
    for corner, rows in CORNER_ALPHA_32.items():
        for row, values in enumerate(rows):
            for col, value in enumerate(values):
                x, y = place[corner](row, col)
                alpha[y][x] = value
    return alpha


def blend(c):
    """Teal blended linearly towards white by coverage c, rounded half up."""
    return tuple(math.floor(t + c * (255 - t) + 0.5) for t in TEAL)


def draw(size):
    scale = size / CANVAS
    alpha_32 = corner_alpha_32() if size == CANVAS else None
    pixels = bytearray()
    last = size - 1
    for y in range(size):
        for x in range(size):
            if alpha_32 is not None:
                alpha = alpha_32[y][x]
                if (x, y) in ((0, 0), (last, 0), (0, last), (last, last)):
                    pixels += bytes((0, 0, 0, 0))
                    continue
            else:
                alpha = square_alpha(x, y, scale)
            c = mark_coverage(x, y, scale) if alpha == 255 else 0.0
            pixels += bytes(blend(c) + (alpha,))
    return bytes(pixels)


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def encode_png(size, rgba):
    stride = size * 4
    raw = b"".join(b"\x00" + rgba[row * stride:(row + 1) * stride] for row in range(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header)
            + png_chunk(b"IDAT", zlib.compress(raw, 9)) + png_chunk(b"IEND", b""))


def decode_png_rgba(data):
    """Pixels of an 8-bit RGBA PNG as (width, height, bytes), or None."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    pos, width, height, idat = 8, 0, 0, b""
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if (depth, colour, interlace) != (8, 6, 0):
                return None
        elif kind == b"IDAT":
            idat += body
    raw = zlib.decompress(idat)
    stride = width * 4
    out = bytearray()
    previous = bytearray(stride)
    for row in range(height):
        line = raw[row * (stride + 1):(row + 1) * (stride + 1)]
        kind, cur = line[0], bytearray(line[1:])
        for i in range(stride):
            a = cur[i - 4] if i >= 4 else 0
            b = previous[i]
            c = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                cur[i] = (cur[i] + a) & 0xFF
            elif kind == 2:
                cur[i] = (cur[i] + b) & 0xFF
            elif kind == 3:
                cur[i] = (cur[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                predictor = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                cur[i] = (cur[i] + predictor) & 0xFF
        out += cur
        previous = cur
    return width, height, bytes(out)


def main(argv):
    check = argv[1:] == ["--check"]
    if argv[1:] and not check:
        print(__doc__, file=sys.stderr)
        return 2
    root = Path(__file__).resolve().parents[2]
    icons = root / "icons"
    drawn = {size: draw(size) for size in sorted(set(BUNDLE_SIZES.values()))}

    if not check:
        icons.mkdir(exist_ok=True)
        (icons / "default_window_icon.rgba").write_bytes(drawn[CANVAS])
        for name, size in BUNDLE_SIZES.items():
            (icons / name).write_bytes(encode_png(size, drawn[size]))
        return 0

    stale = []
    raw = icons / "default_window_icon.rgba"
    if not raw.exists() or raw.read_bytes() != drawn[CANVAS]:
        stale.append(raw.name)
    for name, size in BUNDLE_SIZES.items():
        path = icons / name
        decoded = decode_png_rgba(path.read_bytes()) if path.exists() else None
        if decoded != (size, size, drawn[size]):
            stale.append(name)
    for name in stale:
        print(f"icons/{name} differs from what tools/icon/generate_icon.py draws", file=sys.stderr)
    return 1 if stale else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
