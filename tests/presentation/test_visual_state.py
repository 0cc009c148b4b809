"""A car's 18-byte packed visual state, encoded here from its byte table alone
(struct little-endian, numpy float32 for the game's float products, round half up,
each value clamped to its field with NaN as 0), against the game's own packing run by
tools/visual_state_probe over seeded states. The seed is printed."""
import math
import os
import random
import struct
import subprocess
import sys

import numpy as np

BIN = os.path.join(os.environ.get("SW_BINARY_DIR", "build/test"), "tools", "visual_state_probe")
f32 = np.float32
EMITTERS = 17


def half_up(level, scale, top):
    v = f32(level) * f32(scale)
    if math.isnan(v) or v <= 0:
        return 0
    return min(math.floor(float(v) + 0.5), top)


def velocity_code(v):
    v = f32(v)
    if math.isnan(v):
        return 0
    if v > f32(511.98):
        return 32767
    if v < -f32(511.98):
        return -32767
    return max(-32767, min(32767, math.floor(float(v * f32(64)) + 0.5)))


def encode(s):
    wheels = 0
    glow = 0
    for w, (code, skid, soft, disc) in enumerate(s["wheels"]):
        top = 0 if code <= 0 else (3 if code >= 24 else code // 8)
        byte = top << 6 | half_up(skid, 7, 7) << 3 | half_up(soft, 7, 7)
        wheels |= byte << (8 * (3 - w))
        glow |= half_up(disc, 15, 15) << (4 * (3 - w))
    flames, black, white = s["engine"]
    engine = half_up(flames, 7, 7) << 5 | half_up(black, 7, 7) << 2 | half_up(white, 3, 3)
    out = struct.pack("<IHB", wheels, glow, engine)
    if not s["active"]:
        return out + bytes(11)
    mask, last = 0, None
    for n, e in enumerate(s["emitters"]):
        if e is not None and e[0] != 0:
            mask |= 1 << n
            last = e
    if last is None:
        return out + struct.pack("<BIhhh", 0, mask, 0, 0, 0)
    particles, spread, vel = last
    return out + struct.pack("<BIhhh", min(particles, 15) << 4 | min(spread, 15), mask,
                             *(velocity_code(v) for v in vel))


def level(rng):
    r = rng.random()
    if r < 0.05:
        return float("nan")
    if r < 0.25:
        return rng.randrange(0, 31) / 14.0  # halves of the 7ths and 15ths, and past 1
    if r < 0.35:
        return rng.uniform(-2.0, 3.0)
    return rng.random()


def speed(rng):
    r = rng.random()
    if r < 0.1:
        return rng.choice([600.0, -600.0, 511.98, -511.98, 512.0, -512.0, float("nan")])
    if r < 0.3:
        return rng.randrange(-4000, 4000) / 128.0  # ties at the 64ths
    return rng.uniform(-520.0, 520.0)


def random_state(rng):
    s = {
        "wheels": [(rng.randrange(-10, 64), level(rng), level(rng), level(rng)) for _ in range(4)],
        "engine": [level(rng) for _ in range(3)],
        "active": rng.random() < 0.7,
        "emitters": [None] * EMITTERS,
        "list": [],
    }
    for _ in range(rng.randrange(0, 4)):
        n = rng.randrange(EMITTERS)
        e = (rng.choice([0, 1, 8, 15, 16, 200, 255]), rng.choice([0, 3, 8, 15, 16, 255]),
             [float(f32(speed(rng))) for _ in range(3)])
        s["emitters"][n] = e
        s["list"].append((n, e))
    return s


def text(s):
    f = lambda x: repr(float(f32(x)))
    parts = []
    for code, skid, soft, disc in s["wheels"]:
        parts += [str(code), f(skid), f(soft), f(disc)]
    parts += [f(x) for x in s["engine"]]
    parts += ["1" if s["active"] else "0", str(len(s["list"]))]
    for n, (particles, spread, vel) in s["list"]:
        parts += [str(n), str(particles), str(spread)] + [f(v) for v in vel]
    return " ".join(parts)


def main():
    seed = int(os.environ.get("SW_TEST_SEED", "57"))
    print("seed", seed)
    rng = random.Random(seed)
    states = [random_state(rng) for _ in range(400)]
    lines = [text(s) for s in states]
    got = subprocess.run([BIN], input="\n".join(lines) + "\n", capture_output=True, text=True,
                         check=True).stdout.splitlines()
    assert len(got) == len(states), (len(got), len(states))
    for line, s, theirs in zip(lines, states, got):
        ours = encode(s).hex()
        assert theirs == ours, (line, theirs, ours)
    print("%d packed states agree" % len(states))
    return 0


if __name__ == "__main__":
    sys.exit(main())
