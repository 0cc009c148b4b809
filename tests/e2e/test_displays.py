#!/usr/bin/python3
"""The car and track displays in the program on the sample tree: the front-end
harness shows a fixture screen whose first page holds the car display and whose
second holds the track display. Nothing is refused on the way (no scene that
fails to load, no template that cannot be opened, no paint that cannot be put
on), no temporary scene is left in the save folder, and after the fade each
display's rectangle shows its view's clear colour at its corners and something
else (the model) in its middle."""
import os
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


class Displays(TreeTest):
    def check_display(self, img, display, what):
        (x, y, w, h), clear = display
        inset = 6
        for px, py in ((x + inset, y + inset), (x + w - inset, y + inset), (x + inset, y + h - inset),
                       (x + w - inset, y + h - inset)):
            got = img[py, px].astype(int)
            self.assertLessEqual(np.abs(got - clear).max(), 3, "%s: corner %d,%d is %s" % (what, px, py, got))
        # The model sits on the middle column (the car a little above the middle).
        middle = img[y + inset:y + h - inset, x + w // 2 - 20:x + w // 2 + 20].reshape(-1, 3).astype(int)
        model = np.abs(middle - clear).max(axis=1) > 10
        self.assertGreater(model.mean(), 0.1, "%s: no model in the middle" % what)

    def test_the_displays_show_their_scenes(self):
        with open(os.path.join(find_path(self.folder, "Options"), "optionsLayout.osc"), "w") as f:
            with open(os.path.join(HERE, "data", "displays.osc")) as screen:
                f.write(screen.read())
        out = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, out, True)
        script = os.path.join(out, "script.txt")
        with open(script, "w") as f:
            f.write("frames 90\nshot car\nmouse 650 520\nclick\nframes 90\nshot map\nquit\n")
        r = subprocess.run([tool("frontend_harness"), "--script", script, "--out", out, "--", "trace=1"],
                           cwd=self.folder, capture_output=True, text=True, timeout=240, stdin=subprocess.DEVNULL)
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


if __name__ == "__main__":
    unittest.main()
