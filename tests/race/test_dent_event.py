"""Dent events (category 2, subtype 7, 10 payload bytes) encoded here from the event's
description alone: struct for the words, numpy float32 for the game's float products
(the 2/3 and 2/7 fractions taken in single precision), Python's ties-to-even round,
each byte's value clamped to -1..1 before converting and NaN giving 0. Compared byte
for byte with what tools/dent_probe posts for a seeded table of contacts, with rows
on the rounding ties, the clamps, a zero impulse and the damage multiplier 0.
Seeded; the seed is printed."""
import math
import os
import random
import struct
import subprocess
import sys

import numpy as np

BIN = os.path.join(os.environ.get("SW_BINARY_DIR", "build/test"), "tools", "dent_probe")
f32 = np.float32
SLOT = 5


def byte(v):
    v = f32(v)
    if math.isnan(v):
        return 0
    if v > f32(1):
        return 127
    if v < f32(-1):
        return -127
    return round(float(v * f32(127)))


def encode(row):
    """Header, time word and payload of the dent event for one contact, or None."""
    mult, J, aero_div, vert_mult, aero_min, P, Jl, step, clock = row
    J = f32(J)
    D = f32(f32(f32(mult) * J) * f32(0.01))
    if not J > f32(aero_min):
        return None
    a = D * f32(aero_div)
    a = a if not f32(1) < a else f32(1)
    P = [f32(x) for x in P]
    b = [byte(P[0] * f32(0.5)), byte(P[1] * (f32(2) / f32(3))), byte(P[2] * (f32(2) / f32(7)))]
    av = a * f32(vert_mult)
    with np.errstate(invalid="ignore"):
        s = np.sqrt(av if not f32(1) < av else f32(1))
    for x in Jl:
        b.append(0 if J == 0 else byte(f32(x) * s / J))
    header = (((2 * 4 + 0) * 16 + 0) * 64 + 7) * 1024 + 10
    header = header * 64 + SLOT
    return struct.pack("<If", header, float(f32(clock))) + struct.pack("<6b", *b) + struct.pack("<f", float(f32(step)))


def ties():
    """Float32 values v with v x 127 exactly halfway between two integers."""
    out = []
    for n in range(-127, 127):
        for k in range(-3, 4):
            v = np.nextafter(f32((n + 0.5) / 127), f32(np.inf * k), dtype=f32) if k else f32((n + 0.5) / 127)
            if abs(v) <= 1 and float(v * f32(127)) % 1 == 0.5:
                out.append(float(v))
    return out


def table(rng):
    rows = []
    base = lambda: [100, rng.uniform(100, 4000), rng.uniform(0, 0.001), rng.uniform(0, 3), 0.0]
    for _ in range(300):
        r = base()
        r[0] = rng.choice([0, 1, 50, 100, 150, 200])
        P = [rng.uniform(-3, 3), rng.uniform(-2, 2), rng.uniform(-5, 5)]
        d = [rng.gauss(0, 1) for _ in range(3)]
        n = math.sqrt(sum(x * x for x in d)) or 1.0
        Jl = [r[1] * x / n for x in d]
        rows.append(r + [P, Jl, rng.uniform(0, 5000), rng.uniform(0, 5000)])
    # Rounding ties in every position byte's own scale, and in the direction bytes.
    t = ties()
    assert len(t) >= 24, t
    for v in rng.sample(t, 24):
        P = [v / 0.5, float(f32(v) / (f32(2) / f32(3))), float(f32(v) / (f32(2) / f32(7)))]
        rows.append([100, 1000.0, 0.001, 1.0, 0.0, P, [v * 1000.0, -v * 1000.0, v], 1.0, 2.0])
    # Clamps, non-finite values, a zero impulse let through by a negative AeroMin, the
    # multiplier 0 (zero direction), impulses at AeroMin (no event), a negative VertMult.
    big = 1.0e30
    rows += [
        [100, 500.0, 0.002, 1.0, 0.0, [big, -big, 4.0], [big, -big, 0.0], 3.0, 4.0],
        [100, 500.0, 0.002, 1.0, 0.0, [2.0, 1.5, 3.5], [500.0, 0.0, 0.0], 3.0, 4.0],
        [100, 500.0, 0.002, 1.0, 0.0, [2.0001, -1.5001, -3.5001], [0.0, -500.0, 0.0], 3.0, 4.0],
        [100, 500.0, 0.002, 1.0, 0.0, [math.nan, math.inf, -math.inf], [math.nan, 1.0, 2.0], 3.0, 4.0],
        [100, 0.0, 0.002, 1.0, -1.0, [1.0, 1.0, 1.0], [0.0, 0.0, 0.0], 3.0, 4.0],
        [100, 0.0, 0.002, 1.0, 0.0, [1.0, 1.0, 1.0], [0.0, 0.0, 0.0], 3.0, 4.0],
        [0, 800.0, 0.002, 1.0, 0.0, [1.0, 1.0, 1.0], [800.0, 0.0, 0.0], 3.0, 4.0],
        [100, 800.0, 0.002, 1.0, 800.0, [1.0, 1.0, 1.0], [800.0, 0.0, 0.0], 3.0, 4.0],
        [100, 800.0, 0.002, -1.0, 0.0, [1.0, 1.0, 1.0], [800.0, 0.0, 0.0], 3.0, 4.0],
        [100, 800.0, 0.002, math.nan, 0.0, [1.0, 1.0, 1.0], [800.0, 0.0, 0.0], 3.0, 4.0],
        [200, 9000.0, 1.0, 5.0, 0.0, [0.3, -0.2, -1.2], [1.0e6, 2.0e6, -3.0e6], -1.0, 7.5],
    ]
    return rows


def line(row):
    mult, J, aero_div, vert_mult, aero_min, P, Jl, step, clock = row
    words = [mult, J, aero_div, vert_mult, aero_min, *P, *Jl, step, clock]
    return "dent " + " ".join(repr(float(w)) if isinstance(w, float) else str(w) for w in words)


def main():
    seed = int(os.environ.get("SW_SEED", random.randrange(1 << 30)))
    print("seed", seed)
    rng = random.Random(seed)
    rows = table(rng)
    text = "\n".join(line(r) for r in rows) + "\n"
    out = subprocess.run([BIN], input=text, capture_output=True, text=True, check=True).stdout.split()
    assert len(out) == len(rows), (len(out), len(rows))
    events = 0
    for row, got in zip(rows, out):
        want = encode(row)
        if want is None:
            assert got == "none", (row, got)
            continue
        events += 1
        b = bytes.fromhex(got)
        # The session-type field (bits 22-25) is the game's, not the event's.
        header = struct.unpack_from("<I", b, 0)[0] & ~(15 << 22)
        assert struct.pack("<I", header) + b[4:] == want, (row, got, want.hex())
    assert events > 300, events
    print("ok", len(rows), "contacts,", events, "dent events")


if __name__ == "__main__":
    main()
