"""Righting an overturned car keeps its heading: for seeded orientations the yaw the
race field keeps equals scipy's Rotation.as_euler('YXZ') yaw (the game's Euler order
M = Ry Rx Rz), and the car is set level at that yaw. Only cars tilted more than
45 degrees and slower than 5 m/s are righted, at the pass where 5 s have passed.
Runs tools/recovery_probe. Seeded; the seed is printed."""
import math
import os
import random
import subprocess
import unittest

import numpy as np
from scipy.spatial.transform import Rotation

BIN = os.path.join(os.environ.get("SW_BINARY_DIR", "build/test"), "tools", "recovery_probe")
SEED = int(os.environ.get("SW_SEED", random.randrange(1 << 30)))
print("seed", SEED)
f32 = np.float32
COS45 = f32(0.70710677)


def cases():
    rng = np.random.default_rng(SEED)
    out = []
    rots = list(Rotation.random(60, random_state=rng))
    # On the roof and on either side at seeded headings.
    for yaw in rng.uniform(-math.pi, math.pi, 12):
        for roll in (math.pi, math.pi / 2, -math.pi / 2):
            rots.append(Rotation.from_euler("YXZ", [yaw, 0.0, roll]))
    for r in rots:
        m = r.as_matrix().astype(f32)
        if abs(m[1, 1] - COS45) < 1e-4 or abs(m[1, 2]) > 0.999:
            continue  # at the threshold, or pitched straight up where yaw has no value
        out.append((m, float(rng.choice([0.0, 4.9, 6.0]))))
    return out


class RightingKeepsHeading(unittest.TestCase):
    def test_seeded_orientations(self):
        rows = cases()
        text = "".join(" ".join("%.9g" % x for x in m.reshape(9)) + " %g\n" % s for m, s in rows)
        out = subprocess.run([BIN], input=text, capture_output=True, text=True, timeout=60, check=True)
        lines = out.stdout.strip().split("\n")
        self.assertEqual(len(lines), len(rows))
        righted = 0
        for (m, speed), line in zip(rows, lines):
            v = line.split()
            passes, yaw = int(v[0]), float(v[1])
            after = np.array([float(x) for x in v[2:11]]).reshape(3, 3)
            tilted = m[1, 1] < COS45
            with self.subTest(m=m.tolist(), speed=speed):
                self.assertEqual(passes, 41 if tilted and speed < 5 else 0)
                if not passes:
                    continue
                righted += 1
                want = Rotation.from_matrix(m.astype(np.float64)).as_euler("YXZ")[0]
                d = (yaw - want + math.pi) % (2 * math.pi) - math.pi
                self.assertLess(abs(d), 2e-5)
                level = Rotation.from_euler("Y", want).as_matrix()
                np.testing.assert_allclose(after, level, atol=2e-6)
        self.assertGreater(righted, 20)


if __name__ == "__main__":
    unittest.main()
