"""The sample racing car as the server sets it up, against numpy over the car's own
archive (read with struct and zlib): each tyre and spindle moved to the hub at the
centre of the tyre's bounds with the vertices where they were, the mark half-width
0.3675 x the tyre's width, the disc glow found on the spindle, the car models' wheel
positions at the hubs, the body's box and floor, and the two bounds boxes (the body
grown by tyres, spindles and wings; the shown panels growing a second one whose floor
is the first's), and the 13 probe segments the computer-driven model gives the body:
each from the body offset's opposite to the .hdv's feeler (the graphics' frame), the
first eight at the centre of gravity's height, the lowest above the body's floor. The
car models' support-point instances (body, tyres about their hubs, wings about their
pivots), the panels' places and the damage's wing and panel places come from the
built car; with the .hdv's feelers taken out, the probe ends come from those
instances as tests/race/probe_ends_check.py works them out. The probe is
tools/car_setup_probe."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tools"))
sys.path.insert(0, os.path.join(HERE, "..", "race"))
from test_sample_cars import read_mas, read_mts  # noqa: E402
from probe_ends_check import expected_ends  # noqa: E402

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
        folder = os.path.join(cls.tree, "Season04", "Vehicles", "Stellwyn")
        cls.mas = read_mas(os.path.join(folder, STEM + ".MAS"))
        with open(os.path.join(folder, STEM + ".GEN")) as f:
            cls.template = f.read().upper()
        hdv = os.path.join(folder, STEM + ".hdv")
        with open(hdv) as f:
            cls.hdv = f.read()
        cls.lines = cls.run_probe()
        # The same car whose .hdv names no feeler: its probe ends come from the graphics.
        with open(hdv, "w") as f:
            f.write(re.sub(r"^Feeler(%s)=.*\n" % "|".join(FEELERS), "", cls.hdv, flags=re.M))
        try:
            cls.bare = cls.run_probe()
        finally:
            with open(hdv, "w") as f:
                f.write(cls.hdv)

    @classmethod
    def run_probe(cls):
        out = subprocess.run([PROBE, cls.tree, STEM], capture_output=True, timeout=120)
        if out.returncode != 0:
            raise AssertionError("probe failed: " + out.stderr.decode(errors="replace"))
        lines = {}
        for line in out.stdout.decode().splitlines():
            words = line.split()
            keyed = ("hub", "spindle", "tyre", "glow", "rest", "probe", "instance", "part", "mount", "end")
            key = (words[0], words[1]) if words[0] in keyed else words[0]
            lines[key] = words[2:] if isinstance(key, tuple) else words[1:]
        return lines

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tree, ignore_errors=True)

    def points(self, part):
        _, surfaces = read_mts(self.mas["%s_%s.MTS" % (STEM.upper(), part)])
        return np.array([p for _, vs in surfaces for p in vs], dtype=f32)

    def floats(self, key, lines=None):
        lines = self.lines if lines is None else lines
        return np.array([float(x) for x in lines[key]], dtype=f32)  # %.9g gives each float back

    def pivot(self, part):
        """Where a loose part's origin is moved: 0.7 x its bounds' centre + 0.3 x its
        vertices' mean."""
        p = self.points(part)
        centre = (p.min(axis=0) + p.max(axis=0)) * f32(0.5)
        mean = p.astype(np.float64).mean(axis=0).astype(f32)
        return f32(0.7) * centre + (f32(1) - f32(0.7)) * mean

    def expected_instances(self):
        """{kind: (offset, vertices)} of the car models' instances, from the archive."""
        detail = int(self.lines["detail"][0])
        out = {0: (np.zeros(3, dtype=f32), self.points("BODY" + DETAILS[detail - 1]))}
        for w, corner in enumerate(CORNERS):
            tyre = self.points(corner + "TIRE")
            hub = (tyre.min(axis=0) + tyre.max(axis=0)) * f32(0.5)
            out[1 + w] = (hub, tyre - hub)
        for k, wing in ((5, "FWING"), (6, "RWING")):
            at = self.pivot(wing)
            out[k] = (at, self.points(wing) - at)
        return out

    def instance(self, k, lines=None):
        got = self.floats(("instance", str(k)), lines)
        return got[0], got[1:4], got[4:].reshape(-1, 3)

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


    def test_support_instances_and_part_places(self):
        for k, (offset, vertices) in self.expected_instances().items():
            with self.subTest(instance=k):
                present, got_offset, got = self.instance(k)
                self.assertEqual(present, 1)
                np.testing.assert_allclose(got_offset, offset, atol=1e-6)
                # In the archive's order: the first farthest vertex is the support point.
                np.testing.assert_allclose(got, vertices, atol=1e-6)
        panels = {0: self.pivot("DEBRIS0"), 1: self.pivot("DEBRIS1")}
        for n in range(12):
            with self.subTest(part=n):
                np.testing.assert_allclose(self.floats(("part", str(n))), panels.get(n, np.zeros(3)), atol=1e-6)

    def test_damage_places_from_the_graphics(self):
        # The damage file names no place: each is the graphics' plus the body offset.
        folder = os.path.join(self.tree, "Season04", "Vehicles", "Stellwyn")
        with open(os.path.join(folder, STEM + "_damage.ini")) as f:
            self.assertNotRegex(f.read(), r"(?i)WingPos|Part\d+Pos")
        offset = self.floats("offset")
        want = {"fw": self.pivot("FWING"), "rw": self.pivot("RWING"), "0": self.pivot("DEBRIS0"),
                "1": self.pivot("DEBRIS1")}
        for name in ["fw", "rw"] + [str(n) for n in range(12)]:
            with self.subTest(place=name):
                np.testing.assert_allclose(self.floats(("mount", name)), want.get(name, np.zeros(3)) + offset,
                                           atol=1e-5)

    def test_probe_ends_from_the_graphics(self):
        flags = int(re.search(r"^FeelerFlags=(\d+)", self.hdv, re.M).group(1))
        adjust = int(self.bare["adjust"][0])
        body = self.expected_instances()[0][1]
        m, M = body.min(axis=0), body.max(axis=0)
        offset = self.floats("offset", self.bare)
        want, wing = expected_ends(self.expected_instances(), m, M, flags, adjust, offset)
        got = np.array([self.floats(("end", str(n)), self.bare) for n in range(13)])
        np.testing.assert_allclose(got, want, atol=1e-5)
        self.assertEqual(int(self.bare["wingprobe"][0]), int(wing))
        half = float(np.max(np.linalg.norm(want, axis=1)))
        np.testing.assert_allclose(self.floats("half", self.bare), [half, half + 0.1], atol=1e-5)
        # Nothing else moved: the same body offset as with the feelers.
        np.testing.assert_array_equal(offset, self.floats("offset"))
        # The lowest end stays above the body's floor, which stays above the road.
        self.assertGreater(got[12][1], offset[1] + m[1])
        for n in range(13):
            with self.subTest(probe=n):
                seg = self.floats(("probe", str(n)), self.bare)
                np.testing.assert_allclose(seg[0:3], -offset, atol=1e-6)
                np.testing.assert_allclose(seg[3:6], got[n] - offset, atol=1e-5)

    def test_probe_ends_from_the_feelers(self):
        # With the .hdv's feelers the graphics give the ends nothing: each is its key
        # plus the body offset (the first eight at the centre of gravity's height).
        at_cg = re.search(r"^FeelersAtCGHeight=(\d+)", self.hdv, re.M).group(1) == "1"
        offset = self.floats("offset")
        for n, name in enumerate(FEELERS):
            with self.subTest(probe=name):
                want = self.feeler(name) + offset
                if at_cg and n < 8:
                    want[1] = 0.0
                np.testing.assert_allclose(self.floats(("end", str(n))), want, atol=1e-5)


if __name__ == "__main__":
    unittest.main()
