"""The front-end harness on the sample tree: the program's phases on a player's
machine, paced by presented frames, with a PNG of a chosen frame read back with
Pillow; bad scripts refused before anything runs; the frame limit."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import TreeTest, find_path, read_trace, tool  # noqa: E402

HARNESS = tool("frontend_harness")
# One page over the sample's plain pictures (make-sample.sh): the background, the
# title's rectangle and the exit button's frame.
BACKGROUND = (0x20, 0x30, 0x40)
BUTTON_FRAME = (0xC0, 0x80, 0x20)
TITLE = (200, 60, 600, 100)  # left, top, right, bottom
BUTTON = (300, 500, 500, 540)
LAYOUT = """SOURCE_MAS="FONT.MAS"
SOURCE_MAS="SCREENS.MAS"
ATTRIBUTESET="TitleLook"
{
  FONT1="2003Tri14"
}
ATTRIBUTESET="ExitLook"
{
  FONT1="2003Tri14"
  FRAME=NORMAL
  {
    POS-W-H=(0, 0, 200, 40)
    SURFACE="ExitButton.tga"
  }
}
LAYER="NORMAL"
{
  NAME="MAIN"
  PAGE=""
  {
    NAME="MAIN MENU"
    SURFACE="MainBack.tga"
    GIZMO="Generic_Text_Align_Center"
    {
      NAME="TITLE"
      POS-W-H=(200, 60, 400, 40)
      ATTRIBUTESET="TitleLook"
      CAPTION1="Stellwyn"
    }
    GIZMO="Generic_Button_Normal"
    {
      NAME="EXIT"
      POS-W-H=(300, 500, 200, 40)
      ATTRIBUTESET="ExitLook"
      CAPTION1="Exit"
    }
  }
}
DOPAGE="MAIN MENU"
"""


class FrontEndHarness(TreeTest):
    def lay_out(self, folder):
        super().lay_out(folder)
        with open(os.path.join(find_path(folder, "Options"), "optionsLayout.osc"), "w") as f:
            f.write(LAYOUT)

    def run_harness(self, script, *args, timeout=120):
        self.out = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.out, True)
        path = os.path.join(self.out, "script.txt")
        with open(path, "w") as f:
            f.write(script)
        return subprocess.run([HARNESS, "--script", path, "--out", self.out, *args, "--", "trace=2"],
                              cwd=self.folder, capture_output=True, text=True, timeout=timeout,
                              stdin=subprocess.DEVNULL)

    def test_a_frame_of_the_front_end(self):
        r = self.run_harness("# the first frames\nframes 2\nshot first\nquit\n")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("shot first MAIN MENU", r.stderr.splitlines())
        img = np.array(Image.open(os.path.join(self.out, "first.png")).convert("RGB"))
        self.assertEqual(img.shape, (600, 800, 3))
        outside = np.ones(img.shape[:2], bool)
        for l, t, r, b in (TITLE, BUTTON):
            outside[t:b, l:r] = False
        self.assertTrue((img[outside] == BACKGROUND).all(), "the background outside the gizmos")
        l, t, r, b = BUTTON
        button = img[t:b, l:r].reshape(-1, 3)
        self.assertGreater((button == BUTTON_FRAME).all(axis=1).mean(), 0.8, "the button's frame")
        l, t, r, b = TITLE
        title = img[t:b, l:r].reshape(-1, 3)
        self.assertTrue((title != BACKGROUND).any(axis=1).any(), "no title ink")
        save = find_path(self.folder, "Save")
        self.assertTrue(any(n.upper().endswith(".PLR") for _, _, files in os.walk(save) for n in files))
        trace = read_trace(self.folder)
        self.assertEqual(trace.count("Entered Options::Setup()"), 1)
        self.assertNotIn("Hosting on", trace)
        self.assertNotIn("dedicated server", trace.lower())

    def test_a_bad_script_runs_nothing(self):
        r = self.run_harness("shot ../x\n")
        self.assertEqual(r.returncode, 2)
        self.assertIn("line 1", r.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.out, "..", "x.png")))
        self.assertFalse(os.path.exists(os.path.join(find_path(self.folder, "Save"), "Player")))

    def test_bad_arguments_run_nothing(self):
        for args in (("--end-sessions", "1"), ("--max-frames", "0"), ("--frame-ms", "x"), ("--mode", "10x10")):
            r = self.run_harness("quit\n", *args)
            self.assertEqual(r.returncode, 2, args)
            self.assertIn("usage", r.stderr)
            self.assertFalse(os.path.exists(os.path.join(find_path(self.folder, "Save"), "Player")), args)

    def test_the_frame_limit(self):
        r = self.run_harness("frames 100\n", "--max-frames", "10")
        self.assertEqual(r.returncode, 3, r.stderr)


if __name__ == "__main__":
    unittest.main()
