#!/usr/bin/python3
"""The graphics boxes' warning colour against this script's own reading of the
machine-limit rules, in the program itself (tools/frontend_harness on the sample
tree at 800 x 600).

The tree's Config.ini says OBJDETAIL 0, TEXDETAIL 3 and SYSTEMRAM 128; a profile
sets each box's starting value; the script steps some boxes with clicks on their
arrows. Each box's value text is then drawn in the normal font (white ink) or,
past the machine's limit, in the warning font (red ink): the shot must show only
the expected colour's glyph pixels inside each box's value area, and the harness's
`rows` the expected label."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
sys.path.insert(0, HERE)
from e2e_support import TreeTest, find_path, tool  # noqa: E402
from test_text_inputs import FONT_BACKGROUND, INK, font_picture  # noqa: E402

import unittest  # noqa: E402

WHITE, RED = (255, 255, 255), (255, 0, 0)
KEYED = (0, 0, 255)
OBJDETAIL, TEXDETAIL, SYSTEMRAM = 0, 3, 128

DETAIL = ["Low", "Medium", "High", "Full"]
OFF_ON = ["Off", "On"]
# (type, profile key, min, max, labels, checked, start value, steps: +1 up, -1 down)
BOXES = [
    ("APP_SpinBox_GraphOpt_OpponentDetail", "Opponent Detail", 0, 3, DETAIL, True, 1, [1]),
    ("APP_SpinBox_GraphOpt_PlayerDetail", "Player Detail", 0, 3, DETAIL, True, 2, [-1]),
    ("APP_SpinBox_GraphOpt_Shadows", "Shadows", 0, 2, ["Off", "Low", "High"], True, 1, [1]),
    ("APP_SpinBox_GraphOpt_PitCrewAnimDetail", "Pitcrew Detail", -1, 2, ["Off", "Low", "Medium", "High"], True, 1,
     [1]),
    ("APP_SpinBox_GraphOpt_SpecialFX", "Special FX", 0, 4, ["Off", "Low", "Medium", "High", "Full"], True, 4, []),
    ("APP_SpinBox_Video_TextureDetail", "Texture Detail", 1, 3, ["Low", "Medium", "High"], True, 2, [1]),
    ("APP_SpinBox_GraphOpt_DustDetail", "Dust Detail", 0, 3, DETAIL, True, 0, [1]),
    ("APP_SpinBox_Video_TrackDetail", "Track Detail", 0, 3, DETAIL, True, 1, [-1]),
    ("APP_SpinBox_GraphOpt_Lighting", "Dynamic Lighting", 0, 3, ["Off", "Low", "Medium", "High"], True, 3, [1]),
    ("APP_SpinBox_GraphOpt_SkidDetail", "Skid Detail", 0, 3, DETAIL, True, 2, [-1]),
    ("APP_SpinBox_GraphOpt_CockPit", "In Car Dash", 0, 1, ["Low", "High"], True, 1, []),
    ("APP_SpinBox_GraphOpt_BroadcastOverlay", "Broadcast Overlay", 0, 1, OFF_ON, False, 0, [1]),
    ("APP_SpinBox_GraphOpt_StartingView", "Starting View", 0, 3, ["Cockpit", "Roof", "Chase", "Nose"], False, 2, []),
    ("APP_SpinBox_GameOpt_PlayMovies", "Play Movies", 0, 1, OFF_ON, True, 1, []),
]
BOX_W, BOX_H, VALUE_LEFT, VALUE_RIGHT = 250, 22, 30, 220


def position(i):
    return 10 + (i % 3) * 265, 10 + (i // 3) * 40


def wrap(v, lo, hi):
    return lo if v > hi else hi if v < lo else v


def limit(box):
    """The highest value the configured machine carries, or None: never a warning."""
    obj = min(max(OBJDETAIL, 0), 3)
    if box in ("APP_SpinBox_GraphOpt_OpponentDetail", "APP_SpinBox_GraphOpt_PlayerDetail"):
        return {0: 1, 1: 1, 2: 2, 3: 3}[obj]
    if box == "APP_SpinBox_GraphOpt_Shadows":
        return 1 if obj < 2 else 2
    if box in ("APP_SpinBox_GraphOpt_PitCrewAnimDetail", "APP_SpinBox_GraphOpt_SpecialFX"):
        return None
    if box == "APP_SpinBox_Video_TextureDetail":
        tex = TEXDETAIL
        if SYSTEMRAM < 249:
            tex = 0 if tex == 1 else 2 if tex > 2 else tex
        return 2 if 0 <= tex <= 2 else 3 if tex == 3 else 100
    return OBJDETAIL


def expected():
    """Each box's (label, warns) after the script's steps."""
    out = {}
    for box, _, lo, hi, labels, checked, start, steps in BOXES:
        v = wrap(start, lo, hi)
        for s in steps:
            v = wrap(v + s, lo, hi)
        lim = limit(box) if checked else None
        out[box] = (labels[v - lo], lim is not None and v > lim)
    return out


SCREEN_HEAD = """SOURCE_MAS="BOXFONTS.MAS"
SOURCE_MAS="SCREENS.MAS"

ATTRIBUTESET="Look"
{
  FONT1="WHITE"
  FONT2="WHITE"
  FONT3="RED"
}

LAYER="NORMAL"
{
  NAME="MAIN"
  PAGE=""
  {
    NAME="GRAPHICS"
    SURFACE="MainBack.tga"
"""


def screen_file():
    gizmos = ""
    for i, (box, *_rest) in enumerate(BOXES):
        x, y = position(i)
        gizmos += ('    GIZMO="%s"\n    {\n      NAME="%s"\n      POS-W-H=(%d, %d, %d, %d)\n'
                   '      ATTRIBUTESET="Look"\n      OFFSET=(%d, 0)\n      OFFSET=(%d, %d)\n    }\n'
                   % (box, box, x, y, BOX_W, BOX_H, VALUE_LEFT, VALUE_RIGHT, BOX_H))
    return SCREEN_HEAD + gizmos + '  }\n}\n\nDOPAGE="GRAPHICS"\n'


def font_in(colour):
    img = font_picture()
    ink = (img == INK).all(axis=2)
    img[(img == FONT_BACKGROUND).all(axis=2)] = KEYED
    img[ink] = colour
    return img


class DisplayBoxWarnings(TreeTest):
    def lay_out(self, folder):
        super().lay_out(folder)
        options = find_path(folder, "Options")
        pictures = tempfile.mkdtemp()
        try:
            for name, colour in (("WHITE.BMP", WHITE), ("RED.BMP", RED)):
                Image.fromarray(font_in(colour)).save(os.path.join(pictures, name))
            subprocess.run([tool("maswrite"), "create", os.path.join(os.path.abspath(options), "BOXFONTS.MAS"),
                            "WHITE.BMP", "RED.BMP"], cwd=pictures, check=True, stdout=subprocess.DEVNULL, timeout=60)
        finally:
            shutil.rmtree(pictures, True)
        with open(os.path.join(options, "optionsLayout.osc"), "w") as f:
            f.write(screen_file())
        config = os.path.join(folder, "Config.ini")
        with open(config) as f:
            text = f.read()
        for key, value in (("OBJDETAIL", OBJDETAIL), ("TEXDETAIL", TEXDETAIL), ("SYSTEMRAM", SYSTEMRAM),
                           ("RUNBENCHMARKS", 0)):
            text, n = re.subn(r"(?m)^%s=.*$" % key, "%s=%d" % (key, value), text)
            assert n == 1, key
        with open(config, "w") as f:
            f.write(text)
        # Custom display detail: loading the profile applies no preset over the boxes' values.
        profile = os.path.join(find_path(folder, "Save"), "Boxes")
        os.makedirs(profile, exist_ok=True)
        with open(os.path.join(profile, "Boxes.PLR"), "w") as f:
            f.write('Basic Display="0"\n')
            for _, key, _, _, _, _, start, _ in BOXES:
                f.write('%s="%d"\n' % (key, start))

    def run_harness(self):
        out = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, out, True)
        lines = ["frames 3"]
        for i, (box, *_rest, steps) in enumerate(BOXES):
            x, y = position(i)
            for s in steps:
                lines += ["mouse %d %d" % (x + (240 if s > 0 else 10), y + BOX_H // 2), "click", "frames 2"]
        lines += ["mouse 795 595", "frames 3", "shot boxes"]
        lines += ["rows %s" % box for box, *_rest in BOXES]
        lines += ["quit"]
        path = os.path.join(out, "script.txt")
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")
        r = subprocess.run([tool("frontend_harness"), "--script", path, "--out", out, "--mode", "800x600"],
                           cwd=self.folder, capture_output=True, text=True, timeout=240, stdin=subprocess.DEVNULL)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout.splitlines()[1:], os.path.join(out, "boxes.png")  # after the banner

    def test_warning_colour_only_where_the_limits_say(self):
        want = expected()
        # The fixture holds both cases, or it shows nothing.
        self.assertTrue(any(w for _, w in want.values()) and not all(w for _, w in want.values()))
        rows, png = self.run_harness()
        self.assertEqual(rows, [want[box][0] for box, *_rest in BOXES])
        img = np.array(Image.open(png).convert("RGB"))
        self.assertEqual(img.shape, (600, 800, 3))
        for i, (box, *_rest) in enumerate(BOXES):
            x, y = position(i)
            area = img[y:y + BOX_H, x + VALUE_LEFT:x + VALUE_RIGHT]
            red = int((area == RED).all(axis=2).sum())
            white = int((area == WHITE).all(axis=2).sum())
            label, warns = want[box]
            if warns:
                self.assertTrue(red > 0 and white == 0, "%s %r: red %d, white %d" % (box, label, red, white))
            else:
                self.assertTrue(white > 0 and red == 0, "%s %r: red %d, white %d" % (box, label, red, white))


if __name__ == "__main__":
    unittest.main()
