"""The pace car's release and pull-off on the scripted-car bench, checked from the
rows the bench writes per frame (tests/ai/bench_pace_car_test.cpp): the lap length
from the generated waypoint file, read with the oval check's own reader and held
against the oval's geometry; the deployment frames against the release window; and
the pull-off gap recomputed here from the cars' positions and the leader's waypoint
direction."""
import csv
import math
import os
import shutil
import struct
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import test_oval_aiw as oval_check  # noqa: E402  (its reader and the oval's parameters)

BINARY = os.environ["SW_BINARY_DIR"]
NO_FLAGS = (0, 6, 7)  # green, prepare to restart, green with outside passing


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def pull_off_gap(row, lap):
    """Pace car minus leader: the short way round the lap, along the leader's
    waypoint direction when within 50 m."""
    g = math.fmod(float(row["pace_d"]) - float(row["lineup_d"]), lap)
    if g > lap / 2:
        g -= lap
    if g < -lap / 2:
        g += lap
    w = [float(row[k]) for k in ("wx", "wy", "wz")]
    n = math.sqrt(sum(x * x for x in w))
    if abs(g) <= 50.0 and n > 0.0:
        d = [float(row["p" + a]) - float(row["l" + a]) for a in "xyz"]
        g = sum(a * b for a, b in zip(d, w)) / n
    return g


class PaceCarBench(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = oval_check.generate_oval()
        cls.aiw = oval_check.read_aiw(os.path.join(cls.dir, "Oval.AIW"))
        path = os.path.join(cls.dir, "pace.csv")
        cls.bench = subprocess.run([os.path.join(BINARY, "tests/test_ai"),
                                  "--gtest_filter=BenchPaceCar.ACautionSendsThePaceCarOutPullsItOffAndBringsItIn"],
                                 env=dict(os.environ, SW_PACE_CAR_CSV=path), timeout=280, capture_output=True,
                                 text=True)
        cls.rows = []
        if os.path.exists(path):
            with open(path, newline="") as f:
                cls.rows = list(csv.DictReader(f))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def lap(self):
        return self.aiw["globals"]["lap_length"]

    def test_bench_ran(self):
        self.assertEqual(self.bench.returncode, 0, self.bench.stdout[-4000:])
        self.assertGreater(len(self.rows), 1000)

    def test_lap_length_is_the_ovals(self):
        self.assertAlmostEqual(self.lap(), 2 * oval_check.S + 2 * math.pi * oval_check.R, delta=1e-3)

    def test_deployment_is_the_first_frame_inside_the_window(self):
        lap = f32(self.lap())
        lo, hi = f32(f32(0.8) * lap), f32(f32(0.87) * lap)
        deploys = [k for k, r in enumerate(self.rows) if r["deploy"] == "1"]
        self.assertEqual(len(deploys), 2)
        entered = 0
        for k in deploys:
            with self.subTest(frame=self.rows[k]["frame"]):
                row, before = self.rows[k], self.rows[k - 1]
                self.assertNotIn(int(row["flag"]), NO_FLAGS)
                d = float(row["order_d"])
                self.assertTrue(lo < d < hi, (lo, d, hi))
                b = float(before["order_d"])
                # Either the leader just entered the window, or the caution just began.
                self.assertTrue(b <= lo or int(before["flag"]) in NO_FLAGS, (b, before["flag"]))
                entered += b <= lo
        self.assertGreaterEqual(entered, 1)

    def test_pull_off_when_the_leader_is_within_30_m(self):
        lap = self.lap()
        pulls = [k for k, r in enumerate(self.rows) if r["pulloff"] == "1"]
        self.assertEqual(len(pulls), 1)
        k = pulls[0]
        self.assertLess(pull_off_gap(self.rows[k], lap), 30.0)
        self.assertGreaterEqual(pull_off_gap(self.rows[k - 1], lap), 30.0)


if __name__ == "__main__":
    unittest.main()
