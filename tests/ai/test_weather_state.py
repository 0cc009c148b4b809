"""The weather state against references made here: the state message's bytes from
Python's struct, and the track temperature's approach to its target from numpy."""
import math
import os
import struct
import subprocess
import unittest

import numpy as np

BINARY = os.environ.get("SW_BINARY_DIR", "")
PROBE = os.path.join(BINARY, "tools", "weather_probe")


def probe(requests):
    out = subprocess.run([PROBE], input="".join(r + "\n" for r in requests), capture_output=True, text=True,
                         timeout=120, check=True).stdout
    return out.splitlines()


class WeatherState(unittest.TestCase):
    def setUp(self):
        self.assertTrue(os.path.exists(PROBE), "tools/weather_probe is not built")

    def test_state_bytes(self):
        # (cloudiness, rain, racing line, off line, ambient C, track C)
        cases = [(1, 0.45, 0, 0, 20, 20), (0.4, 0, 0.1234, 0.9999, -3.3, 41.7), (2, -1, 1, 0, 255.99, -255.99),
                 (0.5, 0.25, 0.75, 1, 0.00390625, -0.00390625)]
        got = probe(["pack %r %r %r %r %r %r" % c for c in cases])
        for c, line in zip(cases, got):
            with self.subTest(c):
                # Each value as float32, as the server holds it.
                f = [float(np.float32(x)) for x in c]
                units = [int(np.float32(min(max(x, 0.0), 1.0)) * np.float32(65535)) for x in f[:4]]
                # Rounded half away from zero.
                temps = [int(math.copysign(math.floor(abs(float(np.float32(x) * np.float32(128))) + 0.5), x))
                         for x in f[4:]]
                want = struct.pack("<4H2h", *units, *temps)
                self.assertEqual(line, " ".join("%02X" % b for b in want))
                back = struct.unpack("<4H2h", bytes.fromhex(line.replace(" ", "")))
                self.assertAlmostEqual(back[4] / 128, f[4], delta=1 / 256)

    def test_track_temperature_approach(self):
        # (start C, conditions, ambient C, cars, steps)
        cases = [(20.0, 0.35, 20.0, 0, 600), (35.0, 0.5, 12.0, 20, 3000), (-5.0, 0.65, 30.0, 43, 200)]
        for t0, c, a, cars, n in cases:
            with self.subTest((t0, c, a, cars)):
                got = np.array([float(x) for x in probe(["track %r %r %r %d %d" % (t0, c, a, cars, n)])])
                self.assertEqual(len(got), n)
                target = 2 + 7 * (1 - c) + 0.1 * cars + a
                want = target - (target - t0) * 0.998 ** np.arange(1, n + 1)
                # Float32 steps: a few units in the last place per step at most.
                np.testing.assert_allclose(got, want, rtol=0, atol=2e-4 + 1e-7 * n * abs(target))


if __name__ == "__main__":
    unittest.main()
