"""The replay page's gizmos checked outside the program's own code.

The list: the real program, run by the front-end harness on the sample tree with a
fixture replay page, lists the replay folder made here (escaped names, dotted
names, other extensions, a folder named like a replay and a sub-folder holding
c.Vcr); its rows, printed by the harness, must be this script's own reading:
the folder's own files matching *.Vcr without regard to case, in the byte order
of their names, "+~xx" escapes undone, cut at the last dot, empty names left out.

The picture: tests/frontend/replay_gizmos_test.cpp draws the position slider on a
mid-grey track and the replay picture over a plain background at 800 x 600 and
1024 x 768, once without and once with bookmarks, and writes both PNGs beside the
replay's start, length, bookmark times and the layout rectangles. From those
alone the script works out each tick's column and rows (float32 position,
screen scaling rounded half up), and finds exactly the two black columns and the
white one there, nothing else changed on the track, the background untouched
outside the two gizmos, and the scene's colour filling the picture's rectangle."""
import math
import os
import re
import subprocess
import sys
import tempfile
import unittest

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from e2e_support import BINARY_DIR, TreeTest, find_path, tool  # noqa: E402

HARNESS = tool("frontend_harness")

# The controls page's fixture with the replay list in place of the first control
# list: its page is the one the program opens on.
with open(os.path.join(HERE, "data", "controls_page.osc")) as f:
    LAYOUT = 'SOURCE_MAS="FONT.MAS"\n' + f.read().replace('"APP_Unique_SelBox_ControlConfigList"',
                                                            '"APP_Unique_Selbox_ReplayFileList"')

ESCAPE = re.compile(rb"\+~([0-9A-Fa-f]{2})")


def listed(folder):
    """The rows the list must show for the folder, worked out here."""
    names = sorted(os.fsencode(n) for n in os.listdir(folder)
                   if os.path.isfile(os.path.join(folder, n)) and n.lower().endswith(".vcr"))
    rows = []
    for n in names:
        plain = ESCAPE.sub(lambda m: bytes([int(m.group(1), 16)]), n)
        cut = plain[:plain.rfind(b".")]
        if cut:
            rows.append(cut.decode("latin-1"))
    return rows


class ReplayList(TreeTest):
    def test_rows_are_the_folders_own_replays(self):
        with open(os.path.join(find_path(self.folder, "Options"), "optionsLayout.osc"), "w") as f:
            f.write(LAYOUT)
        replays = os.path.join(self.folder, "VCR")
        os.makedirs(os.path.join(replays, "sub"), exist_ok=True)
        os.makedirs(os.path.join(replays, "dir.Vcr"), exist_ok=True)
        for name in ["b.Vcr", "a.b.Vcr", "Sunday+~20Race.Vcr", "notes.txt", "Zed.VCR", "plain", ".Vcr",
                     "x+~2Ey.Vcr", "sub/c.Vcr"]:
            with open(os.path.join(replays, name), "wb") as f:
                f.write(b"VCR")
        out = tempfile.mkdtemp()
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", out]))
        script = os.path.join(out, "script.txt")
        # The first run makes the profile; the second opens on the main menu.
        for commands in ("frames 2\nquit\n", "frames 3\nrows LIST\nquit\n"):
            with open(script, "w") as f:
                f.write(commands)
            r = subprocess.run([HARNESS, "--script", script, "--out", out], cwd=self.folder, capture_output=True,
                               text=True, timeout=200, stdin=subprocess.DEVNULL)
            self.assertEqual(r.returncode, 0, r.stderr[-3000:])
        want = listed(replays)
        self.assertEqual(want, ["Sunday Race", "Zed", "a.b", "b", "x.y"])
        # The program's own banner comes first.
        lines = r.stdout.splitlines()
        self.assertEqual(lines[-len(want):], want)
        self.assertFalse(any(line in want for line in lines[:-len(want)]), lines)


def scaled(v, pixels, layout):
    """v x pixels / layout rounded half up."""
    return int(math.floor(v * pixels / layout + 0.5))


def read_manifest(path):
    m = {"bookmarks": []}
    with open(path) as f:
        for line in f:
            w = line.split()
            if w[0] == "screen":
                m["screen"] = (int(w[1]), int(w[2]))
            elif w[0] in ("start", "length"):
                m[w[0]] = np.float32(float.fromhex(w[1]))
            elif w[0] == "bookmark":
                m["bookmarks"].append(np.float32(float.fromhex(w[1])))
            elif w[0] in ("slider", "track", "picture"):
                m[w[0]] = tuple(int(v) for v in w[1:5])
            elif w[0] in ("background", "scene"):
                m[w[0]] = tuple(int(v) for v in w[1:4])
            elif w[0] in ("plain", "ticked"):
                m[w[0]] = w[1]
    return m


class ReplayPicture(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.run_result = subprocess.run(
            [os.path.join(BINARY_DIR, "tests/test_frontend"), "--gtest_filter=Sizes/ReplayPageShots.*"],
            env=dict(os.environ, SW_REPLAY_OUT=cls.tmp.name), timeout=250, capture_output=True, text=True)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def check_size(self, width):
        self.assertEqual(self.run_result.returncode, 0, self.run_result.stdout[-3000:])
        m = read_manifest(os.path.join(self.tmp.name, "replay_%d.txt" % width))
        w, h = m["screen"]
        self.assertEqual((w, h), (width, width * 3 // 4))
        plain = np.array(Image.open(os.path.join(self.tmp.name, m["plain"])).convert("RGB")).astype(int)
        ticked = np.array(Image.open(os.path.join(self.tmp.name, m["ticked"])).convert("RGB")).astype(int)
        self.assertEqual(plain.shape, (h, w, 3))
        sx, sy = w / 800.0, h / 600.0

        # The ticks: each bookmark inside the replay's span at its column.
        tl, tt, tr, tb = m["track"]
        sl, st, sr, sb = m["slider"]
        y0 = max(int(math.floor((tt + 0.1 * (tb - tt)) * sy + 0.5)), scaled(st, h, 600))
        y1 = min(int(math.floor((tt + 0.9 * (tb - tt)) * sy + 0.5)), scaled(sb, h, 600))
        want = plain.copy()
        columns = []
        for t in m["bookmarks"]:
            if not (m["start"] <= t <= m["start"] + m["length"]):
                continue
            frac = np.float32(t - m["start"]) / m["length"]
            x = int(math.floor((tl + float(frac) * (tr - tl)) * sx + 0.5))
            columns.append(x)
            for dx, colour in ((-1, (0, 0, 0)), (0, (0, 0, 0)), (1, (255, 255, 255))):
                if scaled(sl, w, 800) <= x + dx <= scaled(sr, w, 800):
                    want[y0:y1 + 1, x + dx] = colour
        self.assertEqual(len(columns), 2, "two of the four marks lie in the replay")
        # Ticks show on the track: grey under them before.
        for x in columns:
            self.assertTrue((np.abs(plain[y0:y1 + 1, x - 1:x + 2] - 128) <= 1).all(), "a mid-grey track under %d" % x)
        diff = np.argwhere((ticked != want).any(axis=2))
        self.assertEqual(len(diff), 0, "first differences (y, x): %s" % diff[:10].tolist())
        changed = np.argwhere((ticked != plain).any(axis=2))
        self.assertEqual(sorted(set(changed[:, 1].tolist())), sorted(c + d for c in columns for d in (-1, 0, 1)))

        # The picture: the scene inside its rectangle, the background elsewhere.
        # The view's viewport: the rectangle's float32 screen fractions times the
        # screen size, truncated.
        pl, pt, pr, pb = m["picture"]
        f32 = np.float32
        px0 = int(f32(pl) / f32(800) * f32(w))
        py0 = int(f32(pt) / f32(600) * f32(h))
        px1 = px0 + int(f32(pr - pl) / f32(800) * f32(w))
        py1 = py0 + int(f32(pb - pt) / f32(600) * f32(h))
        inside = plain[py0:py1, px0:px1]
        self.assertTrue((inside == m["scene"]).all(), "the scene fills the picture")
        outside = np.ones((h, w), bool)
        outside[py0:py1, px0:px1] = False
        outside[scaled(st, h, 600) - 12:scaled(sb, h, 600) + 12, scaled(sl, w, 800) - 12:scaled(sr, w, 800) + 12] = False
        self.assertTrue((plain[outside] == m["background"]).all(), "the background outside the gizmos")

    def test_800(self):
        self.check_size(800)

    def test_1024(self):
        self.check_size(1024)


if __name__ == "__main__":
    unittest.main()
