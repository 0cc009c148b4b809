"""The high-detail car's fuel feed, fuel noise and fuel pressure, and the engine's
failure tree, each beside a transcription written here from the rules, over the same
seeded random tables: every value equal to the bit."""
import os
import struct
import subprocess
import sys
import unittest

import numpy as np

BIN = os.environ.get("SW_BINARY_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build", "ci"))
PROBE = os.path.join(BIN, "tools", "hdcar_probe")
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
