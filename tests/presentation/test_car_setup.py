"""The sample racing car as the server sets it up, against numpy over the car's own
archive (read with struct and zlib): each tyre and spindle moved to the hub at the
centre of the tyre's bounds with the vertices where they were, the mark half-width
0.3675 x the tyre's width, the disc glow found on the spindle, the car models' wheel
positions at the hubs, the body's box and floor, and the two bounds boxes (the body
grown by tyres, spindles and wings; the shown panels growing a second one whose floor
is the first's), and the 13 probe segments the computer-driven model gives the body:
each from the body offset's opposite to the .hdv's feeler (the graphics' frame), the
first eight at the centre of gravity's height, the lowest above the body's floor. The
probe is tools/car_setup_probe."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from test_sample_cars import read_mas, read_mts  # noqa: E402

SRC = os.environ["SW_SOURCE_DIR"]
BIN = os.environ["SW_BINARY_DIR"]
PROBE = os.path.join(BIN, "tools", "car_setup_probe")
STEM = "Stellwyn07"
CORNERS = ("LF", "RF", "LR", "RR")
DETAILS = ("LOW", "MED", "HIGH", "MAX")
FEELERS = ("FrontLeft", "FrontRight", "RearLeft", "RearRight", "Front", "Rear", "Right", "Left", "TopFrontLeft",
           "TopFrontRight", "TopRearLeft", "TopRearRight", "Bottom")
f32 = np.float32


class SampleCarSetup(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tree = tempfile.mkdtemp()
        subprocess.run(["bash", os.path.join(SRC, "tools", "make-sample.sh"), BIN, cls.tree], check=True,
                       stdout=subprocess.DEVNULL, timeout=300)
        out = subprocess.run([PROBE, cls.tree, STEM], capture_output=True, timeout=120)
        if out.returncode != 0:
            raise AssertionError("probe failed: " + out.stderr.decode(errors="replace"))
        cls.lines = {}
        for line in out.stdout.decode().splitlines():
            words = line.split()
            key = (words[0], words[1]) if words[0] in ("hub", "spindle", "tyre", "glow", "rest", "probe") else words[0]
            rest = words[2:] if isinstance(key, tuple) else words[1:]
            cls.lines[key] = rest
        folder = os.path.join(cls.tree, "Season04", "Vehicles", "Stellwyn")
        cls.mas = read_mas(os.path.join(folder, STEM + ".MAS"))
        with open(os.path.join(folder, STEM + ".GEN")) as f:
            cls.template = f.read().upper()
        with open(os.path.join(folder, STEM + ".hdv")) as f:
            cls.hdv = f.read()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tree, ignore_errors=True)

    def points(self, part):
        _, surfaces = read_mts(self.mas["%s_%s.MTS" % (STEM.upper(), part)])
        return np.array([p for _, vs in surfaces for p in vs], dtype=f32)

    def floats(self, key):
        return np.array([float(x) for x in self.lines[key]], dtype=f32)  # %.9g gives each float back

    def shown(self, instance):
        block = self.template.split("INSTANCE=%s\n" % instance, 1)[1].split("}", 1)[0]
        return "RENDER=FALSE" not in block

    def test_wheels_turn_about_their_hubs(self):
        for w, corner in enumerate(CORNERS):
            with self.subTest(wheel=corner):
                tyre = self.points(corner + "TIRE")
                lo, hi = tyre.min(axis=0), tyre.max(axis=0)
                hub = (lo + hi) * f32(0.5)
                np.testing.assert_array_equal(self.floats(("hub", str(w))), hub)
                np.testing.assert_array_equal(self.floats(("spindle", str(w))), hub)
                np.testing.assert_array_equal(self.floats(("rest", str(w))), hub)
                # The vertices moved by minus the hub: the bounds about it, the width kept.
                moved = tyre - hub
                width = moved[:, 0].max() - moved[:, 0].min()
                got = self.floats(("tyre", str(w)))
                self.assertEqual(got[0], f32(0.3675) * width)
                np.testing.assert_array_equal(got[1:4], moved.min(axis=0))
                np.testing.assert_array_equal(got[4:7], moved.max(axis=0))
                self.assertEqual(self.lines[("glow", str(w))], ["spindle", "none"])

    def test_body_and_bounds_boxes(self):
        detail = int(self.lines["detail"][0])
        body = self.points("BODY" + DETAILS[detail - 1])
        lo, hi = body.min(axis=0), body.max(axis=0)
        got = self.floats("body")
        np.testing.assert_array_equal(got[0:3], lo)
        np.testing.assert_array_equal(got[3:6], hi)
        self.assertEqual(got[6], lo[1])
        self.assertEqual(got[7], lo[1])
        grown = [self.points(c + p) for c in CORNERS for p in ("TIRE", "SPINDLE")]
        grown += [self.points("FWING"), self.points("RWING")]
        every = np.concatenate([body] + grown)
        full_lo, full_hi = every.min(axis=0), every.max(axis=0)
        full = self.floats("full")
        np.testing.assert_allclose(full[0:3], full_lo, atol=1e-5)
        np.testing.assert_allclose(full[3:6], full_hi, atol=1e-5)
        panels = [self.points(p) for p in ("DEBRIS0", "DEBRIS1") if self.shown(p)]
        self.assertEqual(len(panels), 1, "the sample car hides one of its two panels")
        with_panels = np.concatenate([every] + panels)
        panel = self.floats("panel")
        np.testing.assert_allclose(panel[0:3], [with_panels[:, 0].min(), full_lo[1], with_panels[:, 2].min()],
                                   atol=1e-5)
        np.testing.assert_allclose(panel[3:6], with_panels.max(axis=0), atol=1e-5)

    def feeler(self, name):
        m = re.search(r"^Feeler%s=\(([^)]*)\)" % name, self.hdv, re.M)
        return np.array([float(x) for x in m.group(1).split(",")], dtype=f32)

    def test_probe_segments(self):
        at_cg = re.search(r"^FeelersAtCGHeight=(\d+)", self.hdv, re.M).group(1) == "1"
        offset = self.floats("offset")
        detail = int(self.lines["detail"][0])
        floor = self.points("BODY" + DETAILS[detail - 1])[:, 1].min()
        for n, name in enumerate(FEELERS):
            with self.subTest(probe=name):
                got = self.floats(("probe", str(n)))
                # Each from the car's centre of gravity, where the body offset leads.
                np.testing.assert_allclose(got[0:3], -offset, atol=1e-6)
                want = self.feeler(name)
                if at_cg and n < 8:
                    want[1] = -offset[1]
                np.testing.assert_allclose(got[3:6], want, atol=1e-5)
        # The lowest stays above the floor: below it, it would meet the road.
        self.assertGreater(self.floats(("probe", "12"))[4], floor)
        # The car hangs from its floor: the centre of gravity above it.
        self.assertGreater(-offset[1], floor)


if __name__ == "__main__":
    unittest.main()
