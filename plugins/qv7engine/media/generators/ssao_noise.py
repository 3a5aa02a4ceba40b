#!/usr/bin/env python3
"""Writes the ambient occlusion's three noise images into a directory.

Each texel's rgb holds a direction mapped from [-1, 1] to [0, 255]: unit
vectors in the 4 by 4 rotation image, directions of lengths up to one in
the 8 by 4 interleaved image (none near the hemisphere's base), and 32
random values in the 1 by 32 image.
A fixed seed keeps the images the same from build to build.
"""
import math
import random
import struct
import sys
import zlib


def png(path, width, height, texels):
    rows = b"".join(b"\0" + bytes(v for t in texels[y * width:(y + 1) * width] for v in t) for y in range(height))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(rows)))
        f.write(chunk(b"IEND", b""))


def encode(v):
    return tuple(max(0, min(255, round((c + 1.0) * 0.5 * 255.0))) for c in v)


def unit(rng):
    while True:
        v = [rng.uniform(-1.0, 1.0) for _ in range(3)]
        n = math.sqrt(sum(c * c for c in v))
        if 0.1 < n <= 1.0:
            return [c / n for c in v]


def main(out):
    rng = random.Random(110)
    png(out + "/regularSphereJittered4.png", 4, 4, [encode(unit(rng)) for _ in range(16)])
    # Directions of the hemisphere facing the viewer, at least 0.3 above its
    # base: positions are read per texel, so samples grazing a flat surface
    # fall behind it as often as not and would darken open ground. Lengths
    # are the square root of a uniform value.
    def hemisphere():
        while True:
            v = unit(rng)
            if abs(v[2]) >= 0.3:
                return [v[0], v[1], abs(v[2])]
    png(out + "/importance4InterleavedSphereHemisphere8x4.png", 8, 4,
        [encode([c * math.sqrt(rng.random()) for c in hemisphere()]) for _ in range(32)])
    png(out + "/rand1x32.png", 1, 32, [encode([rng.uniform(-1.0, 1.0) for _ in range(3)]) for _ in range(32)])


if __name__ == "__main__":
    main(sys.argv[1])
