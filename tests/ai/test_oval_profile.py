"""The speed profile of the generated oval (through tools/aiwdump, on the oval's
analytic ground with a constant-grip car) against exact constant-acceleration
kinematics written here, and its curvatures against the banked bends' geometry."""
import math
import os
import shutil
import subprocess
import tempfile
import unittest

BINARY = os.environ["SW_BINARY_DIR"]

MU, BRAKE, ACCEL, TOP = 1.2, 9.0, 3.0, 80.0
G = 9.81
# The oval trackgen makes by default.
S, R, BANK = 400.0, 120.0, math.radians(12.0)
ARC = math.pi * R


def fully_banked(s):
    s = s % (2 * S + 2 * ARC) - S / 2
    if 0 <= s < ARC:
        into = s
    elif S + ARC <= s < S + 2 * ARC:
        into = s - S - ARC
    else:
        return False
    return ARC * 0.2 <= into <= ARC * 0.8


class OvalProfile(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        d = tempfile.mkdtemp()
        try:
            subprocess.run([os.path.join(BINARY, "tools/trackgen"), d, "--name", "Oval"], check=True, timeout=120,
                           stdout=subprocess.DEVNULL)
            out = subprocess.run([os.path.join(BINARY, "tools/aiwdump"), os.path.join(d, "Oval.AIW"), "--profile",
                                  f"{MU},{BRAKE},{ACCEL},{TOP}"], check=True, timeout=120, capture_output=True,
                                 text=True).stdout
        finally:
            shutil.rmtree(d)
        rows = [line.split(",") for line in out.splitlines()]
        cls.wp = {int(r[1]): r for r in rows if r[0] == "wp"}
        cls.speed = {int(r[1]): [float(x) for x in r[2:]] for r in rows if r[0] == "speed"}
        cls.ideal = float(next(r for r in rows if r[0] == "profile")[1])
        cls.misses = int(next(r for r in rows if r[0] == "profile")[2])
        # The main loop in driving order from waypoint 0.
        loop, i = [], 0
        while True:
            loop.append(i)
            i = int(cls.wp[i][23])
            if i == 0:
                break
        cls.loop = loop

    def line_pos(self, i):
        return tuple(float(x) for x in self.wp[i][7:10])

    def test_profile_against_exact_kinematics(self):
        self.assertEqual(self.misses, 0)
        n = len(self.loop)
        pos = [self.line_pos(i) for i in self.loop]
        d = [math.dist(pos[k], pos[(k + 1) % n]) for k in range(n)]
        corner = []
        for i in self.loop:
            k = abs(self.speed[i][0])
            corner.append(min(TOP, math.sqrt(MU * G / k)) if k > 0 else TOP)
        v = corner[:]
        for _ in range(3):  # round the loop until the envelopes settle
            for k in reversed(range(n)):
                v[k] = min(v[k], math.sqrt(v[(k + 1) % n] ** 2 + 2 * BRAKE * d[k]))
            for k in range(n):
                v[(k + 1) % n] = min(v[(k + 1) % n], math.sqrt(v[k] ** 2 + 2 * ACCEL * d[k]))
        worst = max(abs(self.speed[i][5] - v[k]) / v[k] for k, i in enumerate(self.loop))
        self.assertLess(worst, 0.002)
        # Time from waypoint 0 to the last main waypoint: under constant acceleration 2d/(v0+v1) is exact.
        lap = sum(2 * d[k] / (v[k] + v[k + 1]) for k in range(n - 1))
        self.assertAlmostEqual(self.ideal / lap, 1.0, delta=0.005)
        self.assertAlmostEqual(self.speed[self.loop[-1]][6], self.ideal, places=4)

    def test_banked_curvatures(self):
        checked = 0
        for k, i in enumerate(self.loop):
            # The shaped line may bend where the banking changes: three waypoints clear of it.
            ring = [self.loop[(k + j) % len(self.loop)] for j in range(-3, 4)]
            if not all(fully_banked(float(self.wp[j][3])) for j in ring):
                continue
            x, _, z = self.line_pos(i)
            rh = math.hypot(x, z - math.copysign(S / 2, z))
            self.assertAlmostEqual(self.speed[i][0] * rh / math.cos(BANK), 1.0, delta=0.005)
            self.assertAlmostEqual(-self.speed[i][1] * rh / math.sin(BANK), 1.0, delta=0.005)
            checked += 1
        self.assertGreater(checked, 60)


if __name__ == "__main__":
    unittest.main()
