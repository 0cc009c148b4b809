#!/usr/bin/python3
"""Recomputes calibrated axis values in numpy float32, in the order of operations the
controller uses, and compares them with the table the C++ test wrote (within 2 ulp).
Lines: range-min range-max centre dead-zone profile-sensitivity raw value (floats as
hex bit patterns)."""
import struct
import sys

import numpy as np

f32 = np.float32


def from_hex(h):
    return f32(struct.unpack("<f", struct.pack("<I", int(h, 16)))[0])


def ordered(x):
    i = struct.unpack("<i", struct.pack("<f", float(x)))[0]
    return i if i >= 0 else -(i & 0x7FFFFFFF)


def expected(lo, hi, centre, dz, profile_s, raw):
    m, M = f32(lo), f32(hi)
    span = f32(M - m)
    cr = f32(m + f32(centre * span))
    h = f32(f32(span * dz) / f32(2))
    below = f32(cr - f32(m + h))
    neg = f32(f32(1) / below) if below != 0 else f32(0)
    above = f32(f32(M - h) - cr)
    pos = f32(f32(1) / above) if above != 0 else f32(0)
    s = f32(f32(2) * profile_s)

    def curve(v):
        return v if s == f32(1) else f32(f32(f32(f32(1) - s) * v) + s) * v

    r = f32(raw)
    if r == 0:
        return f32(-1)
    if r < cr:
        t = f32(r + h)
        if t > cr:
            return f32(0)
        return f32(-curve(min(f32(f32(cr - t) * neg), f32(1))))
    t = f32(r - h)
    if t < cr:
        return f32(0)
    return f32(curve(min(f32(f32(t - cr) * pos), f32(1))))


def main():
    bad = 0
    rows = 0
    with open(sys.argv[1]) as f:
        for line in f:
            lo, hi, c, d, s, raw, got = line.split()
            rows += 1
            want = expected(int(lo), int(hi), from_hex(c), from_hex(d), from_hex(s), int(raw))
            g = from_hex(got)
            if abs(ordered(g) - ordered(want)) > 2:
                bad += 1
                print("mismatch:", line.strip(), "numpy", repr(want), "ours", repr(g))
    print(rows, "rows,", bad, "mismatches")
    return 1 if bad or rows < 100 else 0


if __name__ == "__main__":
    sys.exit(main())
