"""Lap distances of seeded points on the generated oval's racing surface (through
tools/aiwdump) against the arc length of their projection on the oval's analytic
centre line."""
import math
import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.environ["SW_SOURCE_DIR"], "tests", "ai"))
from test_oval_aiw import ARC, LAP, S, W, BINARY, SOURCE, centre, cross, direction, surface_up  # noqa: E402


def on_straight(s):
    s %= LAP
    h = S / 2
    return s < h or h + ARC <= s < h + ARC + S or s >= h + 2 * ARC + S


class OvalLapDistance(unittest.TestCase):
    def test_lap_distance_is_the_arc_length_of_the_projection(self):
        d = tempfile.mkdtemp()
        try:
            shutil.copy(os.path.join(SOURCE, "data/sample/Season04/Tracks/Oval/Oval.gdb"), d)
            subprocess.run([os.path.join(BINARY, "tools/trackgen"), d, "--name", "Oval"], check=True, timeout=120,
                           stdout=subprocess.DEVNULL)
            seed = 35
            rng = random.Random(seed)
            points = []
            for _ in range(400):
                # Clear of the start line, where the distance wraps.
                s = rng.uniform(3.0, LAP - 3.0)
                lateral = rng.uniform(-0.45, 0.45) * W
                across = cross(surface_up(s), direction(s))
                points.append((s, tuple(c + lateral * a for c, a in zip(centre(s), across))))
            text = "".join("%.6f %.6f %.6f\n" % p for _, p in points)
            out = subprocess.run([os.path.join(BINARY, "tools/aiwdump"), os.path.join(d, "Oval.AIW"), "--lapdist"],
                                 input=text, check=True, timeout=120, capture_output=True, text=True).stdout
        finally:
            shutil.rmtree(d)
        rows = [line.split(",") for line in out.splitlines() if line.startswith("lapdist,")]
        self.assertEqual(len(rows), len(points))
        for (s, p), row in zip(points, rows):
            with self.subTest(seed=seed, s=s, point=p):
                self.assertAlmostEqual(float(row[4]), s, delta=0.1 if on_straight(s) else 0.5)


if __name__ == "__main__":
    unittest.main()
