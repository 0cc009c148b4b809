"""The high-detail car's fuel feed, fuel noise and fuel pressure, and the engine's
failure tree, each beside a transcription written here from the rules, over the same
seeded random tables: every value equal to the bit."""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

import numpy as np

BIN = os.environ.get("SW_BINARY_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build", "ci"))
PROBE = os.path.join(BIN, "tools", "hdcar_probe")
SRC = os.environ.get("SW_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
CAR = "Season04\\Vehicles\\Stellwyn\\Stellwyn07.hdv"
SETUP = "Season04\\Vehicles\\Stellwyn\\ai.svm"
RPM = 0.10471975511965977
WORN = 2.2250738585072014e-308


def probe(mode, text):
    out = subprocess.run([PROBE, mode], input=text.encode(), capture_output=True, timeout=240)
    if out.returncode != 0:
        raise AssertionError("%s failed: %s" % (mode, out.stderr.decode(errors="replace")))
    return out.stdout


def table_text(values):
    return " ".join(repr(float(v)) for v in values) + "\n"


class FuelTables(unittest.TestCase):
    def test_fuel_feed_noise_and_pressure(self):
        rng = np.random.default_rng(67)
        uniform = rng.random(256).astype(np.float32)
        raw = probe("fuel", table_text(uniform))
        got = np.frombuffer(raw, dtype=np.float64).reshape(101, 10241, 3)
        u = uniform.astype(np.float64)
        t = np.arange(10241) / 160.0
        p = t * 4
        i = np.rint(p - 0.5)  # the nearest integer, ties to even
        a = np.mod(i.astype(np.int64), 256)
        b = np.mod(a + 1, 256)
        noise = u[a] + (p - i) * (u[b] - u[a])
        for k in range(101):
            fuel = k * 0.05
            if fuel >= 0.9:
                feed = np.full_like(noise, 1.0)
            elif not fuel > 0:
                feed = np.zeros_like(noise)
            else:
                lo = fuel + 0.1
                feed = np.minimum(1.0, lo + noise * ((fuel + 1.6) - lo))
            if fuel >= 4.4:
                pressure = np.full_like(noise, 58.5)
            elif not fuel > 0:
                pressure = np.zeros_like(noise)
            else:
                lo = max(0.0, fuel - 0.4) * 0.25
                hi = min(fuel, 4.0) * 0.25
                pressure = (lo + noise * (hi - lo)) * 58.5
            want = np.stack([feed, noise, pressure], axis=1)
            self.assertTrue(np.array_equal(got[k].view(np.uint64), want.view(np.uint64)), "fuel %g" % fuel)
            if 0.45 < fuel < 0.55:
                self.assertTrue(np.all((got[k][:, 0] >= 0.6) & (got[k][:, 0] <= 1.0)))


def read_numbers(text):
    return [float(x) for x in text.strip().strip("()").split(",")]


def engine_keys(path):
    """The engine file's lines up to its first empty one: key -> [values per line]."""
    out = {}
    with open(path, encoding="latin-1") as f:
        for line in f:
            line = line.split("//")[0]
            if not line.strip():
                if out:
                    break
                continue
            for m in re.finditer(r"([A-Za-z]+)\s*=\s*(\([^)]*\)|\S+)", line):
                out.setdefault(m.group(1).lower(), []).append(m.group(2))
    return out


TREE = None


def sample_tree():
    """The sample tree, made once for the classes that build the car from it."""
    global TREE
    if TREE is None:
        TREE = tempfile.mkdtemp()
        subprocess.run(["bash", os.path.join(SRC, "tools", "make-sample.sh"), BIN, TREE], check=True,
                       stdout=subprocess.DEVNULL)
    return TREE


def tearDownModule():
    if TREE is not None:
        shutil.rmtree(TREE, ignore_errors=True)


def sample_engine_file():
    folder = os.path.join(sample_tree(), "Season04", "Vehicles", "Stellwyn")
    with open(os.path.join(folder, "Stellwyn07.hdv"), encoding="latin-1") as f:
        hdv = f.read()
    return hdv, os.path.join(folder, re.search(r'Normal\s*=\s*"([^"]+)"', hdv).group(1) + ".ini")


class TorqueTable(unittest.TestCase):
    """The sample car's torque table from this script's own reading of its files: the
    curve at 32 rad/s steps to the first entry past twice the last point, as float
    pairs, and the career torque upgrades in single precision."""

    @classmethod
    def setUpClass(cls):
        cls.tree = sample_tree()
        hdv, engine = sample_engine_file()
        rev = re.search(r"RevMultiplier\s*=\s*([-0-9.eE+]+)", hdv)
        tq = re.search(r"TorqueMultiplier\s*=\s*([-0-9.eE+]+)", hdv)
        rev = float(np.float32(rev.group(1))) if rev else 1.0
        tq = float(np.float32(tq.group(1))) if tq else 1.0
        k = engine_keys(engine)
        cls.points = [(v[0] * rev * RPM, v[1] * tq, v[2] * tq) for v in map(read_numbers, k["rpmtorque"])]
        with open(os.path.join(cls.tree, *SETUP.split("\\")), encoding="latin-1") as f:
            index = int(re.search(r"RevLimitSetting\s*=\s*(\d+)", f.read()).group(1))
        lo, step, _ = read_numbers(k["revlimitrange"][0])
        cls.rev_limit = (lo + index * step) * rev * RPM

    def torque_at(self, w):
        pts = self.points
        n = len(pts)
        if n == 0:
            return 0.0, 0.0
        if n == 1:
            return pts[0][1], pts[0][2]
        e = 0
        while e < n and not pts[e][0] > w:
            e += 1
        k = 0 if e == 0 else (n - 2 if e == n else e - 1)
        t = (w - pts[k][0]) / (pts[k + 1][0] - pts[k][0])
        closed = pts[k][1] + t * (pts[k + 1][1] - pts[k][1])
        full = pts[k][2] + t * (pts[k + 1][2] - pts[k][2])
        if full < closed:
            closed = full = (closed + full) / 2
        return closed, full

    def plain_table(self):
        top = 2 * self.points[-1][0]
        rows = []
        for i in range(2 + int(np.floor(top / 32))):
            c, full = self.torque_at(32.0 * i)
            rows.append((np.float32(c), np.float32(full - c)))
        return top, rows

    def upgraded(self, rows, t1, t2):
        f = np.float32
        t1, t2 = f(t1), f(t2)
        if t1 == f(1) and t2 == f(1):
            return rows
        best, R = f(-np.finfo(np.float32).max), f(0)
        for i, (c, t) in enumerate(rows):
            x = f(32) * f(i)
            power = (c + t) * x
            if power > best:
                best, R = power, x
        X = f(self.rev_limit)
        out = []
        for i, (c, t) in enumerate(rows):
            x = f(32) * f(i)
            T = c + t
            if T > 0:
                s = f(1) - (x / R) * (x / R) * (x / R) * (x / R)
                if s > 0:
                    T = ((t1 - f(1)) * s + f(1)) * T
                T = T * ((t2 - f(1)) * x / X + f(1))
                t = T - c
            out.append((c, t))
        return out

    def probe_table(self, t1, t2):
        out = subprocess.run([PROBE, "torque", self.tree, CAR, SETUP, repr(t1), repr(t2)], capture_output=True,
                             timeout=240)
        self.assertEqual(out.returncode, 0, out.stderr.decode(errors="replace"))
        lines = out.stdout.decode().split("\n")
        self.assertEqual(lines[0], "built 1")
        top = float.fromhex(lines[1].split()[1])
        rev = float.fromhex(lines[2].split()[1])
        rows = [tuple(float.fromhex(x) for x in line.split()[2:4]) for line in lines[3:] if line]
        return top, rev, rows

    def test_the_table_and_its_upgrades_to_the_bit(self):
        top, plain = self.plain_table()
        self.assertGreater(len(plain), 20)
        for t1, t2 in ((1.0, 1.0), (1.1, 1.0), (1.0, 1.1), (0.9, 1.2)):
            with self.subTest(t1=t1, t2=t2):
                got_top, got_rev, got = self.probe_table(t1, t2)
                self.assertEqual(got_top, top)
                self.assertEqual(got_rev, self.rev_limit)
                want = self.upgraded(plain, t1, t2)
                self.assertEqual(len(got), len(want))
                for i, (g, w) in enumerate(zip(got, want)):
                    self.assertEqual(struct.pack("<2d", *g), struct.pack("<2d", float(w[0]), float(w[1])), "entry %d" % i)
                if (t1, t2) != (1.0, 1.0):
                    self.assertNotEqual([tuple(map(float, w)) for w in want], [tuple(map(float, p)) for p in plain])


class OilAndWater(unittest.TestCase):
    """The engine's oil and water, stepped by the game at rest with the engine off,
    against the exact solution of their linear pair (scipy's matrix exponential) with
    the coefficients read here from the engine file; the pressures' relaxation and the
    temperature factors of their targets against the closed form."""

    @classmethod
    def setUpClass(cls):
        _, engine = sample_engine_file()
        k = engine_keys(engine)
        cls.k0 = read_numbers(k["oilwaterheattransfer"][0])[0]
        cls.oil_cooling = float(k["oilminimumcooling"][0])
        cls.water_cooling = float(k["waterminimumcooling"][0])
        cls.optimum = float(k["optimumoiltemp"][0]) + 273.16

    def run_probe(self, half_rate, speed, oil, water, oilp, waterp, seconds, hold):
        args = [PROBE, "heat", sample_tree(), CAR, SETUP] + [repr(float(x)) for x in
                                                            (half_rate, speed, oil, water, oilp, waterp, seconds)]
        args[5] = str(half_rate)
        out = subprocess.run(args + [str(hold)], capture_output=True, timeout=240)
        self.assertEqual(out.returncode, 0, out.stderr.decode(errors="replace"))
        lines = out.stdout.decode().split("\n")
        self.assertEqual(lines[0], "built 1")
        ambient = float(lines[1].split()[1]) + 273.16
        rows = np.array([[float(x) for x in line.split()[1:]] for line in lines[3:] if line])
        return ambient, rows

    def test_at_rest_the_pair_follows_its_linear_system(self):
        from scipy.linalg import expm
        for half_rate in (0, 1):
            with self.subTest(half_rate=half_rate):
                ambient, rows = self.run_probe(half_rate, 0, 293.16 + 60, 293.16 + 40, 300, 200, 600, 0)
                self.assertEqual(ambient, 293.16)
                self.assertAlmostEqual(rows[-1, 0], 600, delta=1e-9)
                self.assertTrue(np.all(rows[:, 1] < self.optimum - 10))
                M = np.array([[-self.oil_cooling - self.k0, self.k0], [self.k0, -self.water_cooling - self.k0]])
                y0 = np.array([60.0, 40.0])
                want = np.array([expm(M * t) @ y0 for t in rows[:, 0]])
                got = rows[:, 1:3] - ambient
                self.assertTrue(np.all(np.abs(got - want) <= 0.005 * np.abs(want)),
                                np.max(np.abs(got - want) / np.abs(want)))
                # Water first warms (oil passes it heat faster than it cools), then both fall.
                self.assertGreater(rows[:, 2].max(), 293.16 + 40 + 0.3)
                if half_rate == 0:
                    t = rows[:, 0]
                    self.assertTrue(np.all(np.abs(rows[:, 3] - 300 * np.exp(-4 * t)) <= 0.005 * 300))
                    self.assertTrue(np.all(np.abs(rows[:, 4] - 200 * np.exp(-4 * t)) <= 0.005 * 200))

    def test_pressure_targets_take_their_sine_only_when_hot(self):
        w = 400.0
        for oil in (self.optimum - 8, self.optimum + 10, self.optimum + 60):
            for water in (363.16, 433.16):
                with self.subTest(oil=oil, water=water):
                    _, rows = self.run_probe(0, w, oil, water, 0, 0, 2, 1)
                    oil_target = w * 0.5358549222797928
                    if oil > self.optimum:
                        oil_target *= max(0.0, np.sin(np.pi * self.optimum / (2 * oil)))
                    water_target = w * 0.30162500000000003
                    if water > 373.16:
                        water_target *= max(0.0, np.sin(np.pi * 373.16 / (2 * water)))
                    t = rows[:, 0]
                    for col, target in ((3, oil_target), (4, water_target)):
                        want = target * (1 - np.exp(-4 * t))
                        self.assertTrue(np.all(np.abs(rows[:, col] - want) <= 0.005 * target),
                                        np.max(np.abs(rows[:, col] - want)) / target)


class FailureTree(unittest.TestCase):
    def test_levels_life_wear_and_draws(self):
        rng = np.random.default_rng(41)
        uniform = rng.permutation(np.linspace(0.001, 0.999, 256)).astype(np.float32)
        signed = (rng.random(256) * 2 - 1).astype(np.float32)
        lines = probe("failure", table_text(uniform) + table_text(signed)).decode().split("\n")
        U = [float(x) for x in uniform]
        S = [float(x) for x in signed]
        sets = [(0.0, 0.0, 0.0), (-0.3, 0.0, 0.0), (0.0, 0.2, 0.0), (0.0, 0.0, 0.1)]
        count = 0
        for line in lines:
            if not line:
                continue
            f = line.split()
            start, s, worn, speed, final = (int(x) for x in f[1:6])
            got = [float.fromhex(x) for x in f[6:12]]
            want_final, want = self.transcribe(U, S, start, list(sets[s]), worn, speed)
            self.assertEqual(final, want_final, line)
            self.assertEqual(got, want, line)
            count += 1
        self.assertEqual(count, 256 * 4 * 2 * 2)

    @staticmethod
    def transcribe(U, S, start, v, worn, speed):
        n = [start]

        def uni():
            x = U[n[0] % 256]
            n[0] += 1
            return x

        def sig():
            x = S[n[0] % 256]
            n[0] += 1
            return x

        life = 0.0
        extra = 0.125
        before = WORN if worn else 0.5
        f = True if before != WORN else sig() > 0.3
        u = uni()
        final = True
        if v == [0.0, 0.0, 0.0]:
            if u < 0.5 and f:
                w = u + 0.04 if speed else u - 0.04
                if w < 0:
                    w = 0.0
                if w < 0.3:
                    v[0] = sig() * 0.4 - 0.1
                    life = w * 1000 + 1
                elif w < 0.4:
                    v[1] = sig() * 0.4 - 0.1
                    life = (w - 0.3) * 450 + 1
                else:
                    v[2] = sig() * 0.4 - 0.1
                    life = (min(w, 0.5) - 0.4) * 50 + 1
                extra = sig() * 0.1 + 0.15
                final = False
            elif u >= 0.5 and f:
                r = uni()
                if r < 0.4:
                    v[0] = 1.0
                elif r < 0.65:
                    v[1] = 1.0
                elif r < 0.9:
                    v[2] = 1.0
        if final:
            if v[0] != 0:
                v[0] = 1 - uni() * 0.3
                r = uni()
                if r < 0.2:
                    v[1] = r + 0.1
            elif v[1] != 0:
                v[1] = 1 - uni() * 0.3
                r = uni()
                if r < 0.2:
                    v[0] = r + 0.1
                elif r < 0.8:
                    v[2] = 1 - uni() * 0.3
            elif v[2] != 0:
                v[2] = 1 - uni() * 0.3
                v[1] = 1 - uni() * 0.3
            extra = 0.0
        return (1 if final else 0), [v[0], v[1], v[2], life, extra, uni()]


class Yaw(unittest.TestCase):
    def test_yaw_factor(self):
        rng = np.random.default_rng(3)
        rows = []
        for _ in range(400):
            s = rng.random() * 0.5
            y = rng.choice([0.0, rng.random() * 0.3])
            m = rng.choice([1.0, 1.0 + rng.random()])
            u, w = rng.normal(size=2) * 30
            rows.append((s, y, m, u, w))
        # The peak at the peak yaw, 1 again at twice it; no air: the peak term alone.
        rows += [(0.0, 0.2, 1.5, np.sin(0.2), -np.cos(0.2)), (0.0, 0.2, 1.5, np.sin(0.4), -np.cos(0.4)),
                 (0.3, 0.2, 1.5, 0.0, 0.0)]
        text = "".join("%r %r %r %r %r\n" % tuple(float(x) for x in r) for r in rows)
        got = [float.fromhex(x) for x in probe("yaw", text).decode().split()]
        for r, g in zip(rows, got):
            s, y, m, u, w = (float(x) for x in r)
            half = (m - 1) * 0.5
            piy = np.pi / y if y > 0 else 0.0
            v = 1.0
            if half != 0:
                e = abs(np.arctan2(u, -w))
                v = half * (1 - np.cos(e * piy)) + 1 if e < 2 * y else 1.0
            q = w * w + u * u
            if q > 0:
                c = w * w / q
                want = v * (1 - (1 - (c * c) ** 2) * s)
            else:
                want = v
            self.assertAlmostEqual(g, want, delta=1e-12 * max(1.0, abs(want)), msg=str(r))
        self.assertAlmostEqual(got[-3], 1.5, delta=1e-12)
        self.assertAlmostEqual(got[-2], 1.0, delta=1e-12)
        self.assertEqual(got[-1], 1.0)


if __name__ == "__main__":
    unittest.main()
