"""The draft, transcribed here from its description alone: the wake table in
numpy float32, the bilinear lookup against scipy's RegularGridInterpolator, and
every car's wind for seeded fields on straight and curved paths in numpy, against
the race field's own code run by tools/draft_probe. Seeded; the seed is printed."""
import math
import os
import random
import subprocess
import sys
import unittest

import numpy as np
from scipy.interpolate import RegularGridInterpolator

BIN = os.path.join(os.environ.get("SW_BINARY_DIR", "build/test"), "tools", "draft_probe")
f32 = np.float32
SEED = int(os.environ.get("SW_SEED", random.randrange(1 << 30)))
print("seed", SEED)


def probe(text):
    out = subprocess.run([BIN], input=text, capture_output=True, text=True, timeout=60, check=True)
    return out.stdout.split("\n")


def wake_table():
    t = np.zeros((128, 16), dtype=f32)
    for r in range(128):
        rf = f32(r)
        w = f32(1) + rf / f32(15)
        a = rf / f32(16) if r < 16 else f32(1) - (rf - f32(16)) / f32(112)
        m = f32(0.195) * (a * a)
        p = min(m, f32(3) * m / w)
        for c in range(16):
            cf = f32(c)
            if r == 127 or c == 15:
                v = f32(0)
            elif cf < w:
                v = m * (f32(1) - cf / w)
            elif cf < w + f32(2.5):
                v = f32(-0.4) * p * (cf - w)
            elif cf < w + f32(5):
                v = f32(-0.4) * p * (w + f32(5) - cf)
            else:
                v = f32(0)
            t[r, c] = v
    return t


TABLE = wake_table()


def lookup(row, col):
    r0, c0 = math.floor(row), math.floor(col)
    fr, fc = row - r0, col - c0
    t = TABLE.astype(np.float64)
    lo = t[r0, c0] + fr * (t[r0 + 1, c0] - t[r0, c0])
    hi = t[r0, c0 + 1] + fr * (t[r0 + 1, c0 + 1] - t[r0, c0 + 1])
    return lo + fc * (hi - lo)


def draft(cars):
    """cars: rows of float32 px py pz vx vy vz ax ay az. Returns each car's wind."""
    wakes = []
    for c in cars:
        px, py, pz, vx, _vy, vz, ax, _ay, az = (float(x) for x in c)
        s = math.sqrt(vx * vx + vz * vz)
        if s == 0:
            wakes.append(None)
            continue
        L, W = 1.39 * s, 0.825 * math.sqrt(s)
        ux, uz = vx / s, vz / s
        t = 0.25 * (uz * ax - ux * az)
        R = 1000000.0 if t == 0 else min(s * s / abs(t), 1000000.0)
        if t < 0:
            C, signed = (px - uz * R, pz + ux * R), -s
        else:
            C, signed = (px + uz * R, pz - ux * R), s
        wakes.append(dict(P=(px, py, pz), reach=L * L + W * W, rs=128 / L, cs=16 / W, R=R, C=C,
                          signed=signed, angle=math.atan2(px - C[0], pz - C[1])))
    out = []
    for i, c in enumerate(cars):
        T = [float(x) for x in c[:3]]
        fx = fz = s1 = s2 = 0.0
        for j, k in enumerate(wakes):
            if j == i or k is None:
                continue
            if sum((T[n] - k["P"][n]) ** 2 for n in range(3)) >= k["reach"]:
                continue
            phi = math.atan2(T[0] - k["C"][0], T[2] - k["C"][1])
            d = k["angle"] - phi if k["signed"] > 0 else phi - k["angle"]
            if abs(d) > math.pi:
                d = d - 2 * math.pi if d >= 0 else d + 2 * math.pi
            row = 16 + d * k["R"] * k["rs"]
            if not 0 <= row < 127:
                continue
            col = abs(k["R"] - math.hypot(T[0] - k["C"][0], T[2] - k["C"][1])) * k["cs"]
            if not col < 15:
                continue
            f = lookup(row, col) * k["signed"]
            fx += f * math.cos(phi)
            fz -= f * math.sin(phi)
            s1 += abs(f)
            s2 += f * f
        kk = math.sqrt(s2) / s1 if s1 > 0 else 0.0
        out.append((fx * kk, 0.0, fz * kk))
    return out


class Draft(unittest.TestCase):
    def test_wake_table_element_for_element(self):
        lines = probe("table\n")
        ours = np.array([[f32(float(x)) for x in lines[r].split()] for r in range(128)], dtype=f32)
        self.assertEqual(ours.shape, (128, 16))
        bad = np.argwhere(ours.view(np.uint32) != TABLE.view(np.uint32))
        self.assertEqual(len(bad), 0, "first differing cells %s" % bad[:5].tolist())
        # The profile's shape: a push on the line, a pull beside it, nothing at the end.
        self.assertAlmostEqual(float(TABLE[16, 0]), 0.195, places=6)
        self.assertLess(float(TABLE[40].min()), 0)

    def test_lookup_against_scipy(self):
        rng = random.Random(SEED)
        interp = RegularGridInterpolator((np.arange(128), np.arange(16)), TABLE.astype(np.float64), method="linear")
        points = [(rng.uniform(0, 127), rng.uniform(0, 15)) for _ in range(400)]
        points += [(16.0, 0.0), (126.999, 14.999), (0.0, 0.0), (17.5, 3.25)]
        points = [(r, c) for r, c in points if r < 127 and c < 15]
        text = "".join("lookup %.17g %.17g\n" % p for p in points)
        ours = [float(x) for x in probe(text)[:len(points)]]
        want = interp(np.array(points))
        for (r, c), o, w in zip(points, ours, want):
            self.assertAlmostEqual(o, w, delta=1e-6 + 1e-6 * abs(w), msg="row %r col %r" % (r, c))

    def fields(self, rng, curved):
        for _ in range(30):
            n = rng.randint(2, 8)
            speed = rng.uniform(15, 80)
            heading = rng.uniform(-math.pi, math.pi)
            radius = rng.uniform(80, 400) * rng.choice((-1, 1))
            along = 0.0
            cars = []
            for _k in range(n):
                along -= rng.uniform(1.5, 25)
                lateral = rng.uniform(-4, 4)
                v = speed * rng.uniform(0.9, 1.1) if rng.random() > 0.05 else 0.0
                if curved:
                    a = heading + along / radius
                    r = radius + lateral
                    # Circle centre at the origin; travel along increasing angle for radius > 0.
                    x, z = r * math.sin(a), r * math.cos(a)
                    dx, dz = math.cos(a), -math.sin(a)
                    if radius < 0:
                        dx, dz = -dx, -dz
                    acc = v * v / abs(r)
                    ax, az = -x / abs(r) * acc, -z / abs(r) * acc
                else:
                    dx, dz = math.sin(heading), math.cos(heading)
                    x, z = dx * along + dz * lateral, dz * along - dx * lateral
                    ax, az = (rng.choice((0.0, rng.uniform(-3, 3))), rng.choice((0.0, rng.uniform(-3, 3))))
                y = rng.uniform(-0.5, 0.5)
                cars.append([f32(x), f32(y), f32(z), f32(v * dx), f32(rng.uniform(-1, 1)), f32(v * dz),
                             f32(ax), f32(rng.uniform(-2, 2)), f32(az)])
            rng.shuffle(cars)
            yield cars

    def check_fields(self, curved):
        rng = random.Random(SEED + (1 if curved else 0))
        fields = list(self.fields(rng, curved))
        # One run of the probe for all fields; every pass overwrites the wind an earlier field left.
        text = "".join("field %d\n" % len(cars) + "".join(" ".join(repr(float(x)) for x in c) + "\n" for c in cars)
                       for cars in fields)
        lines = probe(text)
        felt = 0
        for cars in fields:
            ours = [[float(x) for x in line.split()] for line in lines[:len(cars)]]
            lines = lines[len(cars):]
            want = draft(cars)
            for i, (o, w) in enumerate(zip(ours, want)):
                length = math.sqrt(w[0] ** 2 + w[2] ** 2)
                felt += length > 0
                msg = "car %d of %s: ours %s, numpy %s" % (i, [[float(x) for x in c] for c in cars], o, w)
                self.assertEqual(o[1], 0.0, msg)
                for n in (0, 2):
                    self.assertAlmostEqual(o[n], w[n], delta=1e-4 * max(length, 1e-3), msg=msg)
        self.assertGreater(felt, 20)  # the fields draft, not only compare zeros

    def test_fields_on_straight_paths(self):
        self.check_fields(curved=False)

    def test_fields_on_curved_paths(self):
        self.check_fields(curved=True)


if __name__ == "__main__":
    sys.exit(0 if unittest.main(exit=False).result.wasSuccessful() else 1)
