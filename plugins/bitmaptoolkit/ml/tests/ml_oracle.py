#!/usr/bin/env python3
"""The classifier's training step written out afresh in Python and numpy,
the oracle of ml_test.cpp.

Reads from standard input:
    W MODE CATEGORIES
    then per category: SAMPLES, then per sample W lines "x y z time"
    then QUERIES COLS and that many rows of floats (may be 0 0)
Writes:
    T G LARGEST SMALLEST
    per category and feature list: "list C J N" and N lines "x y z time"
    ROWS COLS, then per row its 3W floats and its label
    per query the 3-nearest vote ("-2" when no label has two votes)
Floats are written with repr, which reads back exactly.
"""
import math
import sys

import numpy as np


def trunc_div2(a):
    """a / 2 truncating toward zero, as C++ integer division does."""
    return -((-a) // 2) if a < 0 else a // 2


def wrap32(a):
    """a as a 32-bit signed integer (time differences wrap)."""
    a &= 0xFFFFFFFF
    return a - (1 << 32) if a & 0x80000000 else a


def midpoint(a, b):
    return ((a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2, wrap32(a[3] + trunc_div2(wrap32(b[3] - a[3]))))


def merged(a, b):
    return ((a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2, trunc_div2(a[3] + b[3]))


def distance(a, b):
    return math.sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]))


def angle(a, b):
    """atan2(b, a) in degrees as a float, raised by 360 when negative; a
    tiny negative angle that rounds to 360 once raised is 0."""
    v = np.float32(math.atan2(b, a) * 57.29577791868204)
    if v < 0:
        v = np.float32(v + np.float32(360))
    if v >= 360:
        v = np.float32(0)
    return float(v)


ZERO = (0.0, 0.0, 0.0, 0)


def compute_data(samples, w, total, mode):
    target = total + 1
    lists = [[s[j] if j < len(s) else ZERO for s in samples] for j in range(w)]
    for j, l in enumerate(lists):
        if len(l) < target:
            if len(l) <= 1:
                l.insert(0, ZERO)
            while len(l) <= target:
                grown = []
                for i in range(len(l) - 1):
                    grown += [l[i], midpoint(l[i], l[i + 1])]
                grown.append(l[-1])
                l = grown
        while len(l) > target:
            at = 1
            if len(l) > 3:
                best = math.inf
                for i in range(1, len(l) - 2):
                    d = distance(l[i], l[i + 1])
                    if d < best:
                        best, at = d, i
            l[at:at + 2] = [merged(l[at], l[at + 1])]
        lists[j] = l
    if mode == 1:
        for j, l in enumerate(lists):
            steps = []
            for p, d in zip(l, l[1:]):
                dt = wrap32(d[3] - p[3])
                steps.append((angle(d[0] - p[0], d[1] - p[1]), angle(d[2] - p[2], d[1] - p[1]), float(dt), dt))
            lists[j] = steps
    return lists


def main():
    words = sys.stdin.read().split()
    pos = 0

    def take(kind):
        nonlocal pos
        pos += 1
        return kind(words[pos - 1])

    w, mode, ncat = take(int), take(int), take(int)
    data = []
    for _ in range(ncat):
        data.append([[(take(float), take(float), take(float), take(int)) for _ in range(w)] for _ in range(take(int))])
    nq, qcols = take(int), take(int)
    queries = np.array([[take(float) for _ in range(qcols)] for _ in range(nq)], dtype=np.float32).reshape(nq, qcols)

    counts = [len(s) for s in data if s]
    largest = max(counts, default=0)
    smallest = min(counts, default=0)
    total = sum(counts)
    gaps = 0
    for samples in data:
        for earlier, later in zip(samples, samples[1:]):
            if earlier[0][3] != 0:
                gaps += wrap32(later[0][3] - earlier[0][3])
    gap = (gaps // total if gaps >= 0 else -((-gaps) // total)) if total else 0
    out = ["%d %d %d %d" % (total, gap or 30, largest, smallest)]

    rows = total * ncat
    matrix = np.zeros((rows, 3 * w), dtype=np.float32)
    labels = np.full(rows, -1, dtype=np.int32)
    for c, samples in enumerate(data):
        if not samples or (mode == 1 and len(samples) <= 1):
            continue
        r = compute_data(samples, w, total, mode)
        for j, l in enumerate(r):
            out.append("list %d %d %d" % (c, j, len(l)))
            out += ["%r %r %r %d" % f for f in l]
            for y in range(min(total, len(l))):
                matrix[c * total + y, 3 * j:3 * j + 3] = l[y][:3]
                if j == 0:
                    labels[c * total + y] = c if r[0][y][3] != 0 else -1
    out.append("%d %d" % matrix.shape)
    for row, label in zip(matrix, labels):
        out.append(" ".join(repr(float(v)) for v in row) + " %d" % label)

    # k = 3 nearest training rows by squared Euclidean distance; the label
    # with at least two of the three votes.
    for q in queries:
        d = ((matrix.astype(np.float64) - q.astype(np.float64)) ** 2).sum(axis=1)
        nearest = np.argsort(d, kind="stable")[:3]
        values, votes = np.unique(labels[nearest], return_counts=True)
        out.append("%d" % (values[votes.argmax()] if votes.max() >= 2 else -2))
    print("\n".join(out))


main()
