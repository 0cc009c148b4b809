"""The paint designer's colour chain in the real program, through the front-end
harness on the sample tree with the paint designer's fixture (tools/paint_probe
lays it out) and a player skin of four layers written here.

A designer page holds layer button 1; a picker page holds a colour chart (a
Pillow gradient picture) and the accept button. The script clicks the layer
button, points at the chart and takes a first shot, holds and releases there,
clicks accept, returns and takes a second shot. The picked colour is read here
from the first shot's pixel under the pointer (numpy); the layer button's swatch
in the second shot and layer 1 of the skin file the rebuild wrote (read with this
script's own parser of the skin layout) must both have it.

The program's start-up and the designer's first load show a notice that holds the
screen for a few frames: the script waits those out before its first click."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.join(os.environ["SW_SOURCE_DIR"], "tests", "e2e"))
from e2e_support import find_path, make_sample_tree, tool  # noqa: E402

HARNESS = tool("frontend_harness")
PROBE = tool("paint_probe")

BUTTON = (100, 100, 60, 40)   # layer button 1, layout x, y, w, h
CHART = (300, 150, 256, 256)
ACCEPT = (600, 500, 100, 40)
POINT = (300 + 173, 150 + 61)  # on the chart
LAYERS = [(10, 0, 0), (0, 20, 0), (0, 0, 30), (40, 40, 40)]
# Long frames: the program's waits (start-up, notices, page fades) are timed, and every
# frame drawn costs the same whatever its length.
FRAME_MS = 200
# Not the layout's own size: the swatch's rectangle is rounded to screen pixels.
MODE = "1024x768"


def chart_picture():
    """The colour chart: red across, green down, blue in stripes."""
    w, h = CHART[2:]
    y, x = np.mgrid[0:h, 0:w]
    return np.stack([x * 255 // (w - 1), y * 255 // (h - 1), (x * 7 + y * 13) % 256], -1).astype(np.uint8)


def gizmo(kind, name, rect, look="LOOK", extra=""):
    return ('    GIZMO="%s"\n    {\n      NAME="%s"\n      ATTRIBUTESET="%s"\n      POS-W-H=(%d, %d, %d, %d)\n'
            '      POS2-OFFSET=(0, 0, %d, %d)\n%s    }\n' % (kind, name, look, *rect, rect[2], rect[3], extra))


def goto(page):
    return '      ACTIONS="RELEASE"\n      {\n        DO_PAGE="%s"\n      }\n' % page


def screen():
    text = 'SOURCE_MAS="FONT.MAS"\nSOURCE_MAS="SCREENS.MAS"\n'
    text += 'ATTRIBUTESET="LOOK"\n{\n' + "".join('  FONT%d="2003Tri14"\n' % i for i in range(1, 5)) + "}\n"
    text += ('ATTRIBUTESET="CHART"\n{\n' + "".join('  FONT%d="2003Tri14"\n' % i for i in range(1, 5)) +
             '  FRAME=""\n  {\n    POS-W-H=(0, 0, %d, %d)\n    SURFACE="chart.bmp"\n  }\n}\n' % CHART[2:])
    designer = gizmo("APP_Button_CreateACarColorSelect", "LAYER1", BUTTON, extra='      CAPTION1="1"\n' + goto("PICK"))
    picker = gizmo("APP_Picture_ColorSelect", "CHART", CHART, look="CHART")
    picker += gizmo("APP_Button_AcceptPaintShopColor", "ACCEPT", ACCEPT, extra=goto("DESIGN"))
    page = '  PAGE=""\n  {\n    NAME="%s"\n    SURFACE="MainBack.tga"\n%s  }\n'
    return (text + 'LAYER="NORMAL"\n{\n  NAME="MAIN"\n' + page % ("DESIGN", designer) + page % ("PICK", picker) +
            '}\n\nDOPAGE="DESIGN"\n')


def skin_text():
    layers = "".join('  Layer="white.tga"\n  {\n    Color=(%d, %d, %d)\n  }\n\n' % c for c in LAYERS)
    return ('Skin="Red"\n{\n  Model="Coupe"\n\n  Style="Red"\n\n\n' + layers +
            '  Word="86"\n  {\n    Font="Number Font"\n    Color=(0, 0, 255)\n    Pos=(0.10, 0.10)\n'
            '    Ori=(0.00)\n    Size=(0.50, 0.20)\n  }\n\n}\n')


def skin_layers(path):
    """Layer colours in file order: each Layer="..." block's Color=(r, g, b)."""
    colours, in_layer, depth = [], False, 0
    with open(path, encoding="latin-1") as f:
        for line in f:
            s = line.strip()
            if depth == 1 and re.match(r'Layer\s*=', s, re.I):
                in_layer = True
                colours.append(None)
            elif s == "{":
                depth += 1
            elif s == "}":
                depth -= 1
                if depth == 1:
                    in_layer = False
            elif in_layer and depth == 2:
                m = re.match(r'Color\s*=\s*\(\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*\)', s, re.I)
                if m:
                    colours[-1] = tuple(int(v) for v in m.groups())
    return colours


class PaintPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp()
        cls.out = tempfile.mkdtemp()
        make_sample_tree(cls.folder)
        r = subprocess.run([PROBE, cls.folder], capture_output=True, text=True, timeout=240, stdin=subprocess.DEVNULL)
        assert r.returncode == 0 and "loaded 1" in r.stdout, r.stdout + r.stderr[-2000:]
        cls.skin = os.path.join(find_path(find_path(cls.folder, "Save"), "__CreateACar"), "mine.skn")
        with open(cls.skin, "w") as f:
            f.write(skin_text())
        with open(os.path.join(find_path(cls.folder, "Options"), "optionsLayout.osc"), "w") as f:
            f.write(screen())
        Image.fromarray(chart_picture(), "RGB").save(os.path.join(cls.folder, "chart.bmp"))
        bx, by = BUTTON[0] + BUTTON[2] // 2, BUTTON[1] + BUTTON[3] // 2
        ax, ay = ACCEPT[0] + ACCEPT[2] // 2, ACCEPT[1] + ACCEPT[3] // 2
        script = ("frames 12\nmouse %d %d\nframes 2\nclick\nframes 3\n"
                  "mouse %d %d\nframes 2\nshot first\npress\nframes 3\nrelease\nframes 2\n"
                  "mouse %d %d\nframes 2\nclick\nframes 5\nmouse 790 590\nframes 3\nshot second\nquit\n"
                  % (bx, by, POINT[0], POINT[1], ax, ay))
        path = os.path.join(cls.out, "script.txt")
        with open(path, "w") as f:
            f.write(script)
        r = subprocess.run([HARNESS, "--frame-ms", str(FRAME_MS), "--mode", MODE, "--script", path,
                            "--out", cls.out],
                           cwd=cls.folder, capture_output=True, text=True, timeout=240, stdin=subprocess.DEVNULL)
        assert r.returncode == 0, r.stderr[-2000:]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, True)
        shutil.rmtree(cls.out, True)

    def shot(self, name):
        return np.asarray(Image.open(os.path.join(self.out, name + ".png")).convert("RGB")).astype(int)

    def picked(self):
        img = self.shot("first")
        h, w = img.shape[:2]
        return tuple(int(v) for v in img[int(POINT[1] * h / 600), int(POINT[0] * w * 0.00125)])

    def test_the_pointer_was_on_the_chart(self):
        # The first shot shows the picker page: the colour is the chart's (drawn scaled,
        # so one of the chart pixels around the point).
        x, y = POINT[0] - CHART[0], POINT[1] - CHART[1]
        near = chart_picture()[y - 2:y + 3, x - 2:x + 3].reshape(-1, 3)
        self.assertIn(self.picked(), [tuple(int(v) for v in c) for c in near])

    def test_the_swatch_shows_the_picked_colour(self):
        colour = self.picked()
        self.assertNotIn(colour, LAYERS)
        img = self.shot("second")
        h, w = img.shape[:2]
        r = lambda v: int(np.floor(v + 0.5))
        x0, y0 = r(BUTTON[0] * w / 800), r(BUTTON[1] * h / 600)
        x1, y1 = x0 + r(BUTTON[2] * w / 800), y0 + r(BUTTON[3] * h / 600)
        inside = img[y0:y1, x0:x1].reshape(-1, 3)
        self.assertTrue(np.all(inside == colour), (colour, np.unique(inside, axis=0)[:5]))
        # Just outside the swatch is the page, not the colour.
        self.assertFalse(np.all(img[y1 + 1, x0:x1] == colour))

    def test_the_rebuilt_skin_holds_the_colour(self):
        want = list(LAYERS)
        want[1] = self.picked()
        self.assertEqual(skin_layers(self.skin), want)


if __name__ == "__main__":
    unittest.main()
