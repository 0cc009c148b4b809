"""The pit crew's placement checked with scipy: tools/crew_probe places the crew's
root at seeded pit box orientations on both pit sides, and the rotation scipy builds
from the root's angles (heading about y, then pitch about x, then roll about z, each
in the turned frame) must be the spot's own, turned half a turn about the vertical
for left-handed pits. Spots at the pole (pitch a quarter turn either way) put the
roll into the heading."""
import math
import os
import random
import struct
import subprocess
import unittest

import numpy as np
from scipy.spatial.transform import Rotation

BINARY = os.environ.get("SW_BINARY_DIR", "")
PROBE = os.path.join(BINARY, "tools", "crew_probe")


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


class CrewPlacement(unittest.TestCase):
    def test_root_angles_rebuild_the_spot(self):
        rng = random.Random(62)
        spots = []
        for i in range(200):
            pitch = rng.uniform(-1.5, 1.5)
            if i % 20 == 0:
                pitch = math.copysign(math.pi / 2, rng.uniform(-1, 1))  # the pole
            spots.append((i % 2, f32(pitch), f32(rng.uniform(-math.pi, math.pi)), f32(rng.uniform(-math.pi, math.pi))))
        text = "".join("%d %.9g %.9g %.9g\n" % s for s in spots) + "1 2 x\n"
        out = subprocess.run([PROBE], input=text, capture_output=True, text=True, timeout=60, check=True).stdout
        lines = out.splitlines()
        self.assertEqual(len(lines), len(spots) + 1)
        self.assertEqual(lines[-1], "bad line %d" % (len(spots) + 1))
        half_turn = Rotation.from_euler("y", math.pi).as_matrix()
        poles = 0
        for (left, pitch, heading, roll), line in zip(spots, lines):
            word, *angles = line.split()
            self.assertEqual(word, "root")
            p, h, r = (float(a) for a in angles)
            want = Rotation.from_euler("YXZ", [heading, pitch, roll]).as_matrix()
            if left:
                want = want @ half_turn
            got = Rotation.from_euler("YXZ", [h, p, r]).as_matrix()
            np.testing.assert_allclose(got, want, atol=1e-5, err_msg=line)
            if abs(pitch) == f32(math.pi / 2) and not left:
                poles += 1
                self.assertEqual(r, 0.0, line)
        self.assertGreater(poles, 0)


if __name__ == "__main__":
    unittest.main()
