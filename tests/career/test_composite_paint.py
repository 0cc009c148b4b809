"""The paint designer's composite checked from outside: tools/paint_probe composes
the fixture skin (a 300 composite: a white layer in (255, 0, 128), the word "86" in
(0, 0, 255) at (0.1, 0.1) size (0.5, 0.2), an alpha stamp whose left half is
transparent) and saves "_createACar.tga". Pillow reads the file, numpy checks its
pixels against the skin's description, and ImageMagick's identify reads its size."""
import os
import shutil
import subprocess
import tempfile
import unittest

import numpy as np
from PIL import Image

BINARY = os.environ.get("SW_BINARY_DIR", "")
PROBE = os.path.join(BINARY, "tools", "paint_probe")

PINK = (255, 0, 128)
BLUE = (0, 0, 255)
SIDE = 512
# The word's rectangle in pixels: (0.1, 0.1) to (0.6, 0.3) of the side.
X0, X1, Y0, Y1 = 0.1 * SIDE, 0.6 * SIDE, 0.1 * SIDE, 0.3 * SIDE


class CompositePaint(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="stellwyn-paint-")
        out = subprocess.run([PROBE, cls.dir], capture_output=True, text=True, timeout=120)
        assert out.returncode == 0, out.stdout + out.stderr
        cls.lines = dict(line.split(" ", 1) for line in out.stdout.splitlines())
        cls.tga = os.path.join(cls.dir, cls.lines["tga"])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_probe_built_a_512_composite(self):
        self.assertEqual(self.lines["loaded"], "1")
        self.assertEqual(self.lines["side"], "512")
        self.assertEqual(self.lines["built"], "1")

    def test_pixels(self):
        with Image.open(self.tga) as img:
            self.assertEqual(img.format, "TGA")
            self.assertEqual(img.size, (SIDE, SIDE))
            self.assertEqual(img.mode, "RGBA")
            px = np.asarray(img).astype(int)
        rgb, alpha = px[:, :, :3], px[:, :, 3]
        ys, xs = np.mgrid[0:SIDE, 0:SIDE]
        # Pixel centres wholly outside the word's rectangle (a pixel's edge of slack).
        outside = (xs + 0.5 < X0 - 1) | (xs + 0.5 > X1 + 1) | (ys + 0.5 < Y0 - 1) | (ys + 0.5 > Y1 + 1)
        inside = (xs > X0 + 1) & (xs < X1 - 1) & (ys > Y0 + 1) & (ys < Y1 - 1)
        self.assertTrue(np.all(rgb[outside] == PINK), "a pixel outside the word is not the layer's colour")
        in_rgb = rgb[inside]
        blue = np.all(in_rgb == BLUE, axis=1).sum()
        pink = np.all(in_rgb == PINK, axis=1).sum()
        self.assertGreater(blue, 100, "the word drew no ink")
        self.assertGreater(pink, 100, "the word covered its whole rectangle")
        # The alpha stamp: transparent on the left half, opaque on the right.
        self.assertTrue(np.all(alpha[:, : SIDE // 2] == 0))
        self.assertTrue(np.all(alpha[:, SIDE // 2 :] == 255))
        # The word stands in the upper part: the rows were not turned over.
        rows = np.where(np.any(np.all(rgb == BLUE, axis=2), axis=1))[0]
        self.assertGreaterEqual(rows.min(), int(Y0) - 1)
        self.assertLessEqual(rows.max(), int(Y1) + 1)

    def test_identify(self):
        out = subprocess.run(["identify", "-format", "%wx%h", self.tga], capture_output=True, text=True, timeout=60)
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertEqual(out.stdout.strip(), "512x512")


if __name__ == "__main__":
    unittest.main()
