"""The controls page's four test bars as the program paints them
(tests/frontend/input_test_bars_test.cpp writes four frames at 800 x 600 and at
1024 x 768 with controller 1's raw readings beside them), checked against values
worked out here: each control from its raw reading through the axis calibration
model (tests/shell/calibration_check.py, numpy float32) and the half-axis it is
bound to; each bar's rectangle from its layout points scaled and rounded, corners
ordered; then in the PNG (Pillow): the one-pixel black frame, and inside exactly
round(value x inner height) red rows from the bottom (throttle, brake, clutch), or
the blue centre column and round(|value| x half width) red columns on the value's
side (steering), and nothing but the page's background elsewhere."""
import math
import os
import subprocess
import sys
import tempfile
import unittest

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "shell"))
import calibration_check  # noqa: E402

BINARY = os.environ["SW_BINARY_DIR"]
RED, BLUE, BLACK = (255, 0, 0), (0, 0, 255), (0, 0, 0)
BACKGROUND = (64, 96, 128)
AXIS_OF_BAR = {"STEERING": 0, "THROTTLE": 1, "BRAKE": 2, "CLUTCH": 3}


def scaled(v, pixels, layout):
    """v x pixels / layout rounded half up, in exact integers."""
    return (2 * v * pixels + layout) // (2 * layout)


def share(value, span):
    """round(value x span), within 0..span."""
    if not value > 0 or span <= 0:
        return 0
    return min(span, int(math.floor(float(value) * span + 0.5)))


def read_manifest(path):
    bars, axes, frames = {}, {}, []
    with open(path) as f:
        for line in f:
            w = line.split()
            if w[0] == "screen":
                screen = (int(w[1]), int(w[2]))
            elif w[0] == "bar":
                bars[w[1]] = tuple(int(v) for v in w[2:6])
            elif w[0] == "axis":
                axes[int(w[1])] = (int(w[2]), int(w[3])) + tuple(np.float32(float.fromhex(v)) for v in w[4:7])
            elif w[0] == "frame":
                frames.append((w[1], [int(v) for v in w[2:]]))
    return screen, bars, axes, frames


class InputBars(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.run_result = subprocess.run(
            [os.path.join(BINARY, "tests/test_frontend"), "--gtest_filter=Sizes/InputTestBarFrames.*"],
            env=dict(os.environ, SW_BARS_OUT=cls.tmp.name), timeout=250, capture_output=True, text=True)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def check_size(self, width):
        self.assertEqual(self.run_result.returncode, 0, self.run_result.stdout[-3000:])
        (w, h), bars, axes, frames = read_manifest(os.path.join(self.tmp.name, "bars_%d.txt" % width))
        self.assertEqual((w, h), (width, width * 3 // 4))
        self.assertEqual(len(frames), 4)
        steering_seen = []
        for png, raws in frames:
            img = np.array(Image.open(os.path.join(self.tmp.name, png)).convert("RGB")).astype(int)
            self.assertEqual(img.shape, (h, w, 3))
            calibrated = [calibration_check.expected(*axes[a], raws[a]) for a in range(4)]
            # Steering: its left half-axis when the axis lies below centre, else its right one.
            values = {"STEERING": calibrated[0],
                      "THROTTLE": max(calibrated[1], np.float32(0)),
                      "BRAKE": max(calibrated[2], np.float32(0)),
                      "CLUTCH": max(calibrated[3], np.float32(0))}
            steering_seen.append(float(values["STEERING"]))
            for name, (lx0, ly0, lx1, ly1) in bars.items():
                with self.subTest(size=width, frame=png, bar=name):
                    self.check_bar(img, name, values[name], (lx0, ly0, lx1, ly1), w, h)
        self.assertLess(steering_seen[0], -0.3)
        self.assertEqual(steering_seen[1], 0.0)
        self.assertGreater(steering_seen[2], 0.3)
        self.assertEqual(steering_seen[3], 1.0)

    def check_bar(self, img, name, value, layout, w, h):
        lx0, ly0, lx1, ly1 = layout
        x0, x1 = sorted((scaled(lx0, w, 800), scaled(lx1, w, 800)))
        y0, y1 = sorted((scaled(ly0, h, 600), scaled(ly1, h, 600)))
        x0, x1 = min(max(x0, 0), w - 1), min(max(x1, 0), w - 1)
        y0, y1 = min(max(y0, 0), h - 1), min(max(y1, 0), h - 1)
        for edge in (img[y0, x0:x1 + 1], img[y1, x0:x1 + 1], img[y0:y1 + 1, x0], img[y0:y1 + 1, x1]):
            self.assertTrue((edge == BLACK).all(), "the frame")
        inside = img[y0 + 1:y1, x0 + 1:x1]
        ih, iw = inside.shape[:2]
        want = np.zeros(inside.shape, int)
        want[:] = BACKGROUND
        if name == "STEERING":
            c = iw // 2
            want[:, c] = BLUE
            if value > 0:
                n = share(value, iw - 1 - c)
                want[:, c + 1:c + 1 + n] = RED
            elif value < 0:
                n = share(-value, c)
                want[:, c - n:c] = RED
        else:
            n = share(value, ih)
            if n:
                want[ih - n:] = RED
            self.assertGreater(n, 0)
        bad = (inside != want).any(axis=2)
        self.assertFalse(bad.any(), "%d pixels differ inside, first at %s; value %r" %
                         (bad.sum(), tuple(np.argwhere(bad)[0]) if bad.any() else None, float(value)))

    def test_800_by_600(self):
        self.check_size(800)

    def test_1024_by_768(self):
        self.check_size(1024)


if __name__ == "__main__":
    unittest.main()
