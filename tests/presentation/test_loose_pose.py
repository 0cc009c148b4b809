"""A cone spinning at 2 rad/s about a tilted axis, played back from poses 0.3 s apart
(tests/presentation/replay_loose_pose_test.cpp): every interpolated orientation lies
within 0.005 rad of scipy's rotation of the true spin, R(axis, 2 t) R0, with R0 from
the start angles (M = Ry(yaw) Rx(pitch) Rz(roll))."""
import os
import subprocess
import tempfile
import unittest

import numpy as np
from scipy.spatial.transform import Rotation

BINARY = os.environ["SW_BINARY_DIR"]
AXIS = np.array([0.3, 1.0, 0.4])
START = {"pitch": 0.4, "yaw": 1.1, "roll": -0.7}


class LoosePose(unittest.TestCase):
    def test_between_snapshots_follows_the_true_spin(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "poses.txt")
            run = subprocess.run(
                [os.path.join(BINARY, "tests/test_presentation"),
                 "--gtest_filter=ReplayLoosePose.ASpinningConeMeetsEachSnapshot"],
                env=dict(os.environ, SW_LOOSE_OUT=path), timeout=250, capture_output=True, text=True)
            self.assertEqual(run.returncode, 0, run.stdout[-3000:])
            rows = np.loadtxt(path)
        self.assertEqual(rows.shape, (35, 5))
        r0 = Rotation.from_euler("YXZ", [START["yaw"], START["pitch"], START["roll"]])
        unit = AXIS / np.linalg.norm(AXIS)
        worst = 0.0
        for t, w, x, y, z in rows:
            truth = Rotation.from_rotvec(unit * 2.0 * t) * r0
            got = Rotation.from_quat([x, y, z, w])
            worst = max(worst, (got * truth.inv()).magnitude())
        self.assertLess(worst, 0.005)


if __name__ == "__main__":
    unittest.main()
