#!/usr/bin/python3
"""The car and track displays in the program on the sample tree: the front-end
harness shows a fixture screen whose first page holds the car display and whose
second holds the track display. Nothing is refused on the way (no scene that
fails to load, no template that cannot be opened, no paint that cannot be put
on), no temporary scene is left in the save folder, and after the fade each
display's rectangle shows its view's clear colour at its corners and something
else (the model) in its middle. The car's picture is centred in its display. The
map, after its camera's flight (its turn stopped in the tree's settings), shows
road-coloured pixels wherever the script's own projection puts the sample oval's
centre line, seen from the eye the sample's settings name, grass in the infield
and the clear colour beyond the track. Frames are 50 ms long, so the map's
two-second countdown, its flight and its fade take few frames."""
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from e2e_support import TreeTest, find_path, read_trace, tool  # noqa: E402

# (x, y, w, h) in layout units and the view's clear colour in the sample's scenes.
CAR = ((100, 100, 400, 300), (30, 60, 90))
MAP = ((200, 150, 400, 300), (70, 20, 60))
# The oval make-sample.sh builds with trackgen's defaults: straights of S along z
# at x = +-R joined by half circles of radius R.
S, R = 400.0, 120.0
# The view's field of view (degrees), as the display sets it.
FOV_H, FOV_V = 60.0, 45.0


def centre_line(n=400):
    lap = 2 * S + 2 * math.pi * R
    out = []
    for k in range(n):
        s = lap * k / n
        if s < S:
            out.append((R, 0.0, -S / 2 + s))
            continue
        s -= S
        if s < math.pi * R:
            a = s / R
            out.append((R * math.cos(a), 0.0, S / 2 + R * math.sin(a)))
            continue
        s -= math.pi * R
        if s < S:
            out.append((-R, 0.0, S / 2 - s))
            continue
        a = math.pi + (s - S) / R
        out.append((R * math.cos(a), 0.0, -S / 2 + R * math.sin(a)))
    return out


def project(eye, point, rect):
    """Pixel of a world point seen from eye looking at the origin (left-handed, y
    up), in the display's rectangle; None behind the eye."""
    f = [-c / math.sqrt(sum(e * e for e in eye)) for c in eye]
    r = [f[2], 0.0, -f[0]]  # up x forward
    lr = math.sqrt(sum(c * c for c in r))
    r = [c / lr for c in r]
    u = [f[1] * r[2] - f[2] * r[1], f[2] * r[0] - f[0] * r[2], f[0] * r[1] - f[1] * r[0]]
    d = [p - e for p, e in zip(point, eye)]
    x, y, z = (sum(a * b for a, b in zip(d, axis)) for axis in (r, u, f))
    if z <= 0:
        return None
    gx, gy, w, h = rect
    px = gx + w / 2 * (1 + x / (z * math.tan(math.radians(FOV_H / 2))))
    py = gy + h / 2 * (1 - y / (z * math.tan(math.radians(FOV_V / 2))))
    return int(round(px)), int(round(py))


def settings_triple(text, key):
    m = re.search(r"^\s*" + key + r"\s*=\s*\(([^)]*)\)", text, re.M | re.I)
    return [float(v) for v in m.group(1).split(",")]


class Displays(TreeTest):
    def check_display(self, img, display, what):
        (x, y, w, h), clear = display
        inset = 6
        for px, py in ((x + inset, y + inset), (x + w - inset, y + inset), (x + inset, y + h - inset),
                       (x + w - inset, y + h - inset)):
            got = img[py, px].astype(int)
            self.assertLessEqual(np.abs(got - clear).max(), 3, "%s: corner %d,%d is %s" % (what, px, py, got))
        # The model sits on the middle column.
        middle = img[y + inset:y + h - inset, x + w // 2 - 20:x + w // 2 + 20].reshape(-1, 3).astype(int)
        model = np.abs(middle - clear).max(axis=1) > 10
        self.assertGreater(model.mean(), 0.1, "%s: no model in the middle" % what)

    def check_car_centred(self, img):
        (x, y, w, h), clear = CAR
        ink = np.abs(img[y:y + h, x:x + w].astype(int) - clear).max(axis=2) > 10
        ys, xs = np.nonzero(ink)
        box = ((xs.min() + xs.max()) / 2, (ys.min() + ys.max()) / 2)
        for what, (cx, cy) in (("box", box), ("centroid", (xs.mean(), ys.mean()))):
            self.assertLess(abs(cx - w / 2), w * 0.05, "car's %s at x %.1f of %d" % (what, cx, w))
            self.assertLess(abs(cy - h / 2), h * 0.05, "car's %s at y %.1f of %d" % (what, cy, h))

    def check_map_shows_the_oval(self, img, eye):
        rect, clear = MAP

        def near(px, py, test):
            patch = img[py - 2:py + 3, px - 2:px + 3].reshape(-1, 3).astype(int)
            return any(test(p) for p in patch)

        def road(p):  # lit grey, far from the clear colour
            return np.abs(p - clear).max() > 30 and p.max() - p.min() < 20

        points = [project(eye, p, rect) for p in centre_line()]
        self.assertTrue(all(points), "the oval lies behind the eye")
        on_road = sum(near(px, py, road) for px, py in points)
        self.assertGreater(on_road, 0.97 * len(points), "only %d of %d centre-line points on the road"
                           % (on_road, len(points)))
        # The infield is grass; beyond the track nothing is drawn.
        for at, grass in (((0.0, 0.0, 0.0), True), ((R * 0.5, 0.0, S * 0.25), True), ((R + 60.0, 0.0, 0.0), False),
                          ((-R - 60.0, 0.0, 0.0), False), ((0.0, 0.0, S / 2 + R + 60.0), False)):
            px, py = project(eye, at, rect)
            if grass:
                self.assertTrue(near(px, py, lambda p: p[1] > p[0] + 30 and p[1] > p[2] + 30), "no grass at %s" % (at,))
            else:
                self.assertFalse(near(px, py, lambda p: np.abs(p - clear).max() > 3), "map drawn at %s" % (at,))

    def test_the_displays_show_their_scenes(self):
        with open(os.path.join(find_path(self.folder, "Options"), "optionsLayout.osc"), "w") as f:
            with open(os.path.join(HERE, "data", "displays.osc")) as screen:
                f.write(screen.read())
        # The map stands still at its start heading, so its picture is known.
        options = find_path(self.folder, "Options")
        with open(os.path.join(options, "trackDisplay.ini")) as f:
            settings = f.read()
        self.assertIn("tvkCam", settings)
        eye = [-v for v in settings_triple(settings, "View Position")]
        still = re.sub(r"(?mi)^Instance Velocity=.*$", "Instance Velocity=0.0", settings)
        self.assertNotEqual(still, settings)
        with open(os.path.join(options, "trackDisplay.ini"), "w") as f:
            f.write(still)
        out = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, out, True)
        script = os.path.join(out, "script.txt")
        with open(script, "w") as f:
            f.write("frames 40\nshot car\nmouse 650 520\nclick\nframes 100\nshot map\nquit\n")
        harness = [tool("frontend_harness"), "--frame-ms", "50", "--script", script, "--out", out, "--", "trace=1"]
        r = subprocess.run(harness, cwd=self.folder, capture_output=True, text=True, timeout=240,
                           stdin=subprocess.DEVNULL)
        self.assertEqual(r.returncode, 0, r.stderr)
        trace = read_trace(self.folder)
        for bad in ("VORN error loading scene file", "Could not open", "Unable to adjust texture"):
            self.assertNotIn(bad, trace)
        left = [os.path.join(d, n) for d, _, names in os.walk(self.folder) for n in names
                if n.lower() in ("tmpvehicle.scn", "tmptrack.scn")]
        self.assertEqual(left, [])
        for name, display in (("car", CAR), ("map", MAP)):
            img = np.array(Image.open(os.path.join(out, name + ".png")).convert("RGB"))
            self.assertEqual(img.shape, (600, 800, 3))
            self.check_display(img, display, name)
            if name == "car":
                self.check_car_centred(img)
            else:
                self.check_map_shows_the_oval(img, eye)


if __name__ == "__main__":
    unittest.main()
