"""The race simulator's lap times and failure rates checked outside the program.
The lap time is rebuilt from its rule (the rand()-compatible generator 214013 /
2531011, float32 arithmetic) and compared with tools/sim_probe; the failure checks
run on fresh uniform values from Python's random, none used twice, and their rates
must fit 5 % per race each under scipy's binomial test."""
import os
import random
import subprocess
import unittest

import numpy as np
from scipy.stats import binomtest

PROBE = os.path.join(os.environ["SW_BINARY_DIR"], "tools", "sim_probe")
F = np.float32


class Rand:
    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def __call__(self):
        self.state = (self.state * 214013 + 2531011) & 0xFFFFFFFF
        return (self.state >> 16) & 0x7FFF


def lap_time(target, variance, ability, concentration, position, seed):
    rand = Rand(seed)
    t, v = F(target), F(variance)
    a = F(F(F(rand() % 40) * F(0.01)) - F(0.01)) + F(F(1) - F(ability))
    a = min(max(a, F(0)), F(1))
    d = np.power(F(a), F(1.334))
    m = min(F(F(rand() % 50) * F(0.01)) + F(0.5), F(1))
    lap = t + (F(F(F(t * v) * d) * m) - F(0.15))
    if position == 1:
        c = F(concentration)
        c = F(F(c * c) * c)
        if F(F(rand() % 100) * F(0.01)) > c:
            lap = F(lap * F(F(2.5) - c))
    if rand() % 60 == 0:
        lap = F(lap * F(1.7))
    return float(lap), rand()


class RaceSimulatorOutside(unittest.TestCase):
    def run_probe(self, lines):
        out = subprocess.run([PROBE], input="\n".join(lines) + "\n", capture_output=True, text=True,
                             timeout=600, check=True).stdout.split("\n")
        return [l for l in out if l]

    def test_lap_times(self):
        seed = random.randrange(1 << 30)
        print("seed", seed)
        rng = random.Random(seed)
        cases = [(30.0, 0.1, 0.9, 0.9, 1, 12345), (120.0, 0.1, 0.94, 1.0, 2, 0), (47.0, 6 / 47, 0.5, 0.2, 1, 1)]
        for _ in range(400):
            cases.append((rng.uniform(20, 130), rng.uniform(0.01, 0.3), rng.uniform(0, 1), rng.uniform(0, 1),
                          rng.choice([1, 1, 2, 7]), rng.randrange(1 << 31)))
        # The probe reads the values as text: feed it what float32 holds.
        cases = [tuple(float(F(x)) if i < 4 else x for i, x in enumerate(c)) for c in cases]
        out = self.run_probe(["lap %r %r %r %r %d %d" % c for c in cases])
        self.assertEqual(len(out), len(cases))
        slow = 0
        for c, line in zip(cases, out):
            got, nxt = line.split()
            want, want_next = lap_time(*c)
            self.assertEqual(int(nxt), want_next, c)  # the same number of draws
            self.assertAlmostEqual(float(got) / want, 1.0, delta=2e-6, msg=str(c))
            slow += want > c[0] * 1.6
        self.assertGreater(slow, 0)  # the 1-in-60 factor and the leader's rule were met

    def test_failure_rates(self):
        seed = random.randrange(1 << 30)
        print("seed", seed)
        rng = random.Random(seed)
        calls = accidents = failures = 0
        while calls < 200_000:
            lines = ["table " + " ".join("%.9g" % float(F(rng.random())) for _ in range(256)) for _ in range(200)]
            for line in self.run_probe(lines):
                c, a, f = map(int, line.split())
                calls, accidents, failures = calls + c, accidents + a, failures + f
        print("calls", calls, "accidents", accidents, "failures", failures)
        # 5 % per race each over ten laps; a failure is checked only without an accident.
        self.assertGreater(binomtest(accidents, calls, 0.005).pvalue, 0.001)
        self.assertGreater(binomtest(failures, calls, 0.995 * 0.005).pvalue, 0.001)


if __name__ == "__main__":
    unittest.main()
