"""Geometry of the dynamics object and the state interpolator against numpy and scipy,
run through tools/snapshot_probe: the angles taken from the high-detail model's
matrix (poles included), the Catmull-Rom segment against the textbook basis matrix,
and the blended angles against scipy's Slerp. Seeded; the seed is printed."""
import math
import os
import random
import subprocess
import sys

import numpy as np
from scipy.spatial.transform import Rotation, Slerp

BIN = os.path.join(os.environ.get("SW_BINARY_DIR", "build/test"), "tools", "snapshot_probe")

# The textbook Catmull-Rom basis: p(u) = [1 u u^2 u^3] M [P0 P1 P2 P3].
CATMULL_ROM = 0.5 * np.array([[0, 2, 0, 0], [-1, 0, 1, 0], [2, -5, 4, -1], [-1, 3, -3, 1]], dtype=float)


def run(lines):
    out = subprocess.run([BIN], input="".join(l + "\n" for l in lines), capture_output=True, text=True,
                         check=True).stdout.splitlines()
    assert len(out) == len(lines), out
    return [[float(x) for x in l.split()] for l in out]


def nums(values):
    return " ".join(repr(float(np.float32(v))) for v in values)


def matrix_of(pitch, yaw, roll):
    return Rotation.from_euler("YXZ", [yaw, pitch, roll]).as_matrix()


def check_hd_angles(rng):
    mats = [np.eye(3), matrix_of(0, math.pi / 2, 0), matrix_of(0, math.pi, 0)]
    # Poles: |R[1][2]| = 1 exactly, any yaw and roll folded into the yaw.
    for pitch in (math.pi / 2, -math.pi / 2):
        for yaw, roll in ((0.0, 0.0), (0.7, 0.0), (-2.5, 1.1), (3.0, -0.4)):
            m = matrix_of(pitch, yaw, roll)
            m[1] = [0.0, 0.0, -math.sin(pitch)]
            mats.append(m)
    mats += list(Rotation.random(200, random_state=rng.randrange(1 << 30)).as_matrix())
    got = run(["hdangles " + nums(m.reshape(9)) for m in mats])
    for m, (pitch, yaw, roll) in zip(mats, got):
        m32 = m.astype(np.float32).astype(float)
        back = matrix_of(pitch, yaw, roll)
        assert np.allclose(back, m32, atol=3e-6), ("hdangles", m32, (pitch, yaw, roll), back)
        if abs(m32[1][2]) >= 1.0:
            assert roll == 0.0, ("pole roll", m32, roll)
    # A pole entry just past 1 (float rounding): clamped, no NaN.
    (pitch, yaw, roll), = run(["hdangles 1 0 0 0 0 -1.00000012 0 1 0"])
    assert np.float32(pitch) == np.float32(math.pi / 2) and roll == 0.0 and math.isfinite(yaw), (pitch, yaw, roll)
    return len(mats) + 1


def catmull_expected(pa, va, pb, vb, u):
    d = np.linalg.norm(pb - pa)
    if d == 0.0 or u == 0.0:
        return pa
    if u == 1.0:
        return pb

    def unit(v):
        n = np.linalg.norm(v)
        return v / n if n > 0 else np.zeros(3)

    p = np.array([pa - d * unit(va), pa, pb, pb + d * unit(vb)])
    return np.array([1.0, u, u * u, u ** 3]) @ CATMULL_ROM @ p


def check_catmull(rng):
    cases = []
    for _ in range(200):
        pa = np.array([rng.uniform(-500, 500) for _ in range(3)])
        pb = pa + np.array([rng.uniform(-20, 20) for _ in range(3)])
        va = np.array([rng.uniform(-60, 60) for _ in range(3)])
        vb = np.array([rng.uniform(-60, 60) for _ in range(3)])
        cases.append((pa, va, pb, vb, rng.random()))
    pa, pb, v = np.array([1.0, 2.0, 3.0]), np.array([4.0, 2.0, -1.0]), np.array([3.0, 0.0, -4.0])
    zero = np.zeros(3)
    cases += [(pa, v, pb, v, 0.0), (pa, v, pb, v, 1.0),  # the ends
              (pa, v, pa, v, 0.5),                       # no distance: the older point
              (pa, zero, pb, zero, 0.5),                 # at rest: the outer points are the ends
              (pa, zero, pb, v, 0.25)]
    cases = [tuple(np.float32(x).astype(float) if np.ndim(x) == 0 else x.astype(np.float32).astype(float)
                   for x in c) for c in cases]
    got = run(["catmull " + nums(np.concatenate([pa, va, pb, vb, [u]])) for pa, va, pb, vb, u in cases])
    for (pa, va, pb, vb, u), g in zip(cases, got):
        want = catmull_expected(pa, va, pb, vb, u)
        assert np.allclose(g, want, rtol=2e-6, atol=1e-4), ("catmull", pa, va, pb, vb, u, g, want)
    return len(cases)


def check_blend(rng):
    cases = []
    for _ in range(200):
        a = [rng.uniform(-1.2, 1.2), rng.uniform(-math.pi, math.pi), rng.uniform(-1.2, 1.2)]
        b = [x + rng.uniform(-1.0, 1.0) for x in a]
        t0 = rng.uniform(0, 100)
        gap = rng.uniform(0.02, 0.5)
        cases.append((t0 + rng.random() * gap, t0, t0 + gap, a, b))
    # Across yaw +-pi the shorter arc runs through pi, not through 0.
    cases += [(10.5, 10.0, 11.0, [0.0, 3.0, 0.0], [0.0, -3.0, 0.0]),
              (10.25, 10.0, 11.0, [0.2, -3.1, 0.1], [-0.1, 2.9, 0.0]),
              (9.0, 10.0, 11.0, [0.1, 0.5, 0.0], [0.0, 1.0, 0.0]),   # before the older: the older
              (12.0, 10.0, 11.0, [0.1, 0.5, 0.0], [0.0, 1.0, 0.0])]  # after the newer: the newer
    cases = [(float(np.float32(t)), float(np.float32(t0)), float(np.float32(t1)),
              [float(np.float32(x)) for x in a], [float(np.float32(x)) for x in b]) for t, t0, t1, a, b in cases]
    got = run(["blend " + nums([t, t0, t1] + a + b) for t, t0, t1, a, b in cases])
    slerped = 0
    for (t, t0, t1, a, b), g in zip(cases, got):
        rots = Rotation.from_euler("YXZ", [[a[1], a[0], a[2]], [b[1], b[0], b[2]]])
        tc = min(max(t, t0), t1)
        qa, qb = rots.as_quat()
        d = abs(float(np.dot(qa, qb)))
        if abs((1.0 - d) - 0.02) < 1e-4:
            continue  # float and double may take different sides of the threshold
        if 1.0 - d > 0.02:
            want = Slerp([t0, t1], rots)(tc).as_matrix()
            slerped += 1
        else:
            # Close orientations blend with linear weights, normalised (the shorter arc too).
            lam = (tc - t0) / (t1 - t0)
            q = (1.0 - lam) * qa + lam * np.sign(np.dot(qa, qb)) * qb
            want = Rotation.from_quat(q / np.linalg.norm(q)).as_matrix()
        back = matrix_of(*g)
        # Near a pole the float angle extraction alone loses a few 1e-5.
        tol = 1e-4 if abs(want[1][2]) > 0.999 else 3e-5
        assert np.allclose(back, want, atol=tol), ("blend", t, t0, t1, a, b, g, back, want)
    assert slerped > len(cases) // 2, slerped
    half = got[len(cases) - 4]
    assert abs(abs(half[1]) - math.pi) < 1e-5, ("shorter arc", half)
    return len(cases)


def main():
    seed = int(os.environ.get("SW_SEED", random.randrange(1 << 30)))
    print("seed", seed)
    rng = random.Random(seed)
    n = check_hd_angles(rng)
    n += check_catmull(rng)
    n += check_blend(rng)
    print("%d cases agree" % n)
    return 0


if __name__ == "__main__":
    sys.exit(main())
