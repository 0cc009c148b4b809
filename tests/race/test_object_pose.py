"""Loose-object pose messages (category 1, subtypes 1-6, 26 payload bytes) decoded
here from the message and payload tables alone: struct for the words, numpy float32
for the game's float products, Python's ties-to-even round, and the vehicle-state
test's packed position and quaternion; orientations compared as matrices with scipy.
The bytes come from tools/object_pose_probe. Seeded; the seed is printed."""
import math
import os
import random
import struct
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_snapshot_forms import dec_pos, dec_quat, euler_matrix, quat_matrix  # noqa: E402

BIN = os.path.join(os.environ.get("SW_BINARY_DIR", "build/test"), "tools", "object_pose_probe")
f32 = np.float32


def pose_code(v, scale, limit):
    """The 16-bit code of one velocity component: clamps before the product, NaN 0."""
    v = f32(v)
    if math.isnan(v):
        return 0
    if v > f32(limit):
        return 32767
    if v < -f32(limit):
        return -32767
    return round(float(f32(v) * f32(scale)))


def header_fields(word):
    return {"slot": word & 63, "length": word >> 6 & 1023, "subtype": word >> 16 & 63,
            "delivery": word >> 26 & 3, "category": word >> 28}


def check(state, hexbytes):
    kind, index, post, t, p, a, v, w = state
    b = bytes.fromhex(hexbytes)
    assert len(b) == 34, hexbytes
    h = header_fields(struct.unpack_from("<I", b, 0)[0])
    assert h["category"] == 1 and h["subtype"] == kind + 1 and h["length"] == 26, (state, h)
    # The server's own poses carry the pace car's slot; the delivery is the post state.
    assert h["slot"] == 48 and h["delivery"] == post, (state, h)
    assert struct.unpack_from("<f", b, 4)[0] == float(f32(t)), (state, b[4:8].hex())
    assert struct.unpack_from("<h", b, 8)[0] == index, state
    pos = dec_pos(b, 10)
    for i in range(3):
        # Packed position: 1/64 m across, 1/128 m up (half a step of rounding).
        step = 1 / 128 if i == 1 else 1 / 64
        assert abs(float(pos[i]) - float(f32(p[i]))) <= step / 2 + 1e-6, (state, pos)
    m_ours = quat_matrix(dec_quat(struct.unpack_from("<I", b, 18)[0]))
    m_want = euler_matrix([float(f32(x)) for x in a])
    assert np.abs(m_ours - m_want).max() < 4e-3, (state, m_ours, m_want)
    vel = struct.unpack_from("<3h", b, 22)
    ang = struct.unpack_from("<3h", b, 28)
    for i in range(3):
        assert vel[i] == pose_code(v[i], 64, 511.98), ("velocity", state, vel)
        assert ang[i] == pose_code(w[i], 128, 255.99), ("angular velocity", state, ang)


def text(state):
    kind, index, post, t, p, a, v, w = state
    return " ".join(str(x) for x in [kind, index, post, repr(t)] + list(p) + list(a) + list(v) + list(w))


def main():
    seed = int(os.environ.get("SW_SEED", random.randrange(1 << 30)))
    print("seed", seed)
    rng = random.Random(seed)
    states = []
    for _ in range(300):
        states.append((rng.randrange(6), rng.randrange(32768), rng.randrange(3), rng.uniform(0, 5000),
                       [rng.uniform(-3000, 3000), rng.uniform(-100, 400), rng.uniform(-3000, 3000)],
                       [rng.uniform(-1.5, 1.5), rng.uniform(-3.1, 3.1), rng.uniform(-3.1, 3.1)],
                       [rng.uniform(-600, 600) for _ in range(3)], [rng.uniform(-300, 300) for _ in range(3)]))
    nan = float("nan")
    # Ties go to even; the clamps sit at +-511.98 and +-255.99; NaN and infinities.
    edge_v = [[0.5 / 64, 1.5 / 64, -2.5 / 64], [511.98, 511.99, -511.99], [nan, float("inf"), float("-inf")],
              [511.97, -511.97, 0.0]]
    edge_w = [[0.5 / 128, 1.5 / 128, -2.5 / 128], [255.99, 256.0, -256.0], [nan, float("inf"), -1e30],
              [255.98, -255.98, -0.0]]
    for v, w in zip(edge_v, edge_w):
        states.append((0, 7, 0, 1.25, [1.0, 2.0, 3.0], [0.1, 0.2, 0.3], v, w))
    inp = "".join("pose %s\n" % text(s) for s in states)
    out = subprocess.run([BIN], input=inp, capture_output=True, text=True, check=True).stdout.splitlines()
    assert len(out) == len(states), out[:3]
    for s, line in zip(states, out):
        check(s, line)
    print("checked", len(states), "poses")


if __name__ == "__main__":
    main()
