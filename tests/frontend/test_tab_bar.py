#!/usr/bin/python3
"""The tab bar against a reader and a layout written here from the block's format
and the bar's layout rules: the block the bar writes back (tools/screen_probe
--tabs) parsed into settings and a tree; the rows laid out; and the program
itself (tools/frontend_harness) at 800 x 600 and 1024 x 768, where each shown tab
must be found at its rectangle scaled to the screen, in its colour blended at
its alpha over the page's background."""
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
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from e2e_support import TreeTest, find_path, tool  # noqa: E402

BACKGROUND = (0x20, 0x30, 0x40)  # the sample's MainBack.tga

# The fixture's block: every setting but the two tab colours differs from its default.
SETTINGS = {
    "TabWidth": 90, "TabHeight": 30, "TabSpaceHorizontal": 10, "TabSpaceVertical": 6,
    "ColorNotSelected_ARGB": 0x80000000, "ColorSelected_ARGB": 0x80FFFF00, "ColorRollover_ARGB": 0x800000FF,
    "RolloverPulseTime": 0.25, "Texture": "", "TabFontScale": 1.5,
    "TabFontColorNotSelected": 0xFFFFFFFF, "TabFontColorSelected": 0xFF000000, "TabFontColorRollover": 0xFF00FF00,
}
# (name, page, auto child, children)
TREE = ("Root", "", "", [
    ("A", "PAGE A", "A1", [("A1", "PAGE A1", "", []), ("A2", "PAGE A2", "", [])]),
    ("B", "PAGE B", "", []),
    ("C", "", "", []),
])
BAR_LEFT, BAR_TOP = 100, 200

PAGES = ["MAIN MENU", "PAGE A", "PAGE A1", "PAGE A2", "PAGE B"]


def screen_file():
    def tab(t, pad):
        name, page, auto, children = t
        out = '%sTab="%s"\n%s{\n%s  Page="%s"\n' % (pad, name, pad, pad, page)
        if auto:
            out += '%s  AutoSelectChild="%s"\n' % (pad, auto)
        return out + "".join(tab(c, pad + "  ") for c in children) + "%s}\n" % pad

    def colour(v):
        return "(%d, %d, %d, %d)" % (v >> 24, (v >> 16) & 255, (v >> 8) & 255, v & 255)

    lines = []
    for key, v in SETTINGS.items():
        if key.startswith("Color") or key.startswith("TabFontColor"):
            lines.append("    %s=%s" % (key, colour(v)))
        elif key == "Texture":
            lines.append('    %s="%s"' % (key, v))
        else:
            lines.append("    %s=%s" % (key, v))
    pages = "".join(' PAGE=""\n {\n  NAME="%s"\n  SURFACE="MainBack.tga"\n }\n' % p for p in PAGES)
    return ('SOURCE_MAS="FONT.MAS"\nSOURCE_MAS="SCREENS.MAS"\n'
            'ATTRIBUTESET="TabLook"\n{\n FONT1="2003Tri14"\n}\n'
            'LAYER="NORMAL"\n{\n NAME="MAIN"\n' + pages +
            ' GIZMO="Generic_Tab_NavBar"\n {\n  NAME="TABS"\n  POS-W-H=(%d, %d, 600, 50)\n'
            '  ATTRIBUTESET="TabLook"\n  CUSTOMDATA\n  {\n' % (BAR_LEFT, BAR_TOP) +
            "\n".join(lines) + "\n" + tab(TREE, "    ") + "  }\n }\n}\n" + 'DOPAGE="MAIN MENU"\n')


# ---- The block's reader, from its written form: "  KEY=value" settings,
# Tab="name" { Page="..." [AutoSelectChild="..."] children }.

def read_block(text):
    lines = [l.strip() for l in text.splitlines() if l.strip()]
    assert lines[0] == "CUSTOMDATA" and lines[1] == "{" and lines[-1] == "}", lines[:2]
    settings, pos, root = {}, 2, None

    def value(v):
        m = re.fullmatch(r"\((\d+), (\d+), (\d+), (\d+)\)", v)
        if m:
            a, r, g, b = (int(x) for x in m.groups())
            return a << 24 | r << 16 | g << 8 | b
        if v.startswith('"'):
            return v[1:-1]
        return float(v) if "." in v else int(v)

    def tab(i):
        name = re.fullmatch(r'Tab="(.*)"', lines[i]).group(1)
        assert lines[i + 1] == "{"
        i += 2
        page, auto, children = "", "", []
        while lines[i] != "}":
            if lines[i].startswith("Tab="):
                child, i = tab(i)
                children.append(child)
                continue
            key, v = lines[i].split("=", 1)
            if key == "Page":
                page = v[1:-1]
            elif key == "AutoSelectChild":
                auto = v[1:-1]
            i += 1
        return (name, page, auto, children), i + 1

    while pos < len(lines) - 1:
        if lines[pos].startswith("Tab="):
            root, pos = tab(pos)
            continue
        key, v = lines[pos].split("=", 1)
        settings[key] = value(v)
        pos += 1
    return settings, root


# ---- The layout, in layout units: a row starts at x (centred: x - pitch * ((n - 1) // 2)),
# is moved left to end inside 800, then right of the bar's left by 1 .. 99 pitches.

def cdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def layout(tab, x, y, centred, out, left):
    pitch = SETTINGS["TabWidth"] + SETTINGS["TabSpaceHorizontal"]
    children = tab[3]
    n = len(children)
    start = x - pitch * cdiv(n - 1, 2) if centred else x
    if start + n * pitch > 800:
        start -= pitch * (cdiv(start + n * pitch - 800, pitch) + 1)
    if start < left:
        start += pitch * min(max(cdiv(left - start, pitch), 1), 99)
    for i, c in enumerate(children):
        layout(c, start + i * pitch, y + SETTINGS["TabHeight"] + SETTINGS["TabSpaceVertical"], True, out, left)
    if centred:
        out[tab[0]] = (x, y, SETTINGS["TabWidth"], SETTINGS["TabHeight"])
    return out


def blend(argb):
    a = (argb >> 24) / 255.0
    src = ((argb >> 16) & 255, (argb >> 8) & 255, argb & 255)
    return np.array([s * a + d * (1 - a) for s, d in zip(src, BACKGROUND)])


class TabBarBlock(unittest.TestCase):
    def test_the_written_block_reads_back_to_the_fixture(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder, True)
        with open(os.path.join(folder, "optionsLayout.osc"), "w") as f:
            f.write(screen_file())
        r = subprocess.run([tool("screen_probe"), "--tabs", folder], capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        settings, root = read_block(r.stdout)
        self.assertEqual(settings, SETTINGS)
        self.assertEqual(root, TREE)
        # The written form's own details: two blanks before each key, a child two deeper.
        self.assertIn("\n    RolloverPulseTime=0.250\n", r.stdout)
        self.assertIn('\n        Tab="A1"\n', r.stdout)

    def test_the_layout_rules(self):
        rects = layout(TREE, BAR_LEFT, BAR_TOP, False, {}, BAR_LEFT)
        self.assertEqual(rects["A"], (100, 236, 90, 30))
        self.assertEqual(rects["C"], (300, 236, 90, 30))
        self.assertEqual(rects["A1"], (100, 272, 90, 30))  # centred under A: (2 - 1) // 2 = 0 pitches left
        # Ten tabs of pitch 100 from 400 end inside 800: moved left by 7 pitches.
        wide = ("R", "", "", [("T%d" % i, "", "", []) for i in range(10)])
        self.assertEqual(layout(wide, 400, 0, False, {}, -1000)["T0"][0], -300)


class TabBarOnScreen(TreeTest):
    def run_harness(self, mode, script):
        out = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, out, True)
        path = os.path.join(out, "script.txt")
        with open(path, "w") as f:
            f.write(script)
        r = subprocess.run([tool("frontend_harness"), "--script", path, "--out", out, "--mode", mode],
                           cwd=self.folder, capture_output=True, text=True, timeout=180, stdin=subprocess.DEVNULL)
        self.assertEqual(r.returncode, 0, r.stderr)
        return out

    def check_tabs(self, img, shown, selected, what):
        h, w = img.shape[:2]
        sx, sy = w / 800.0, h / 600.0
        rects = layout(TREE, BAR_LEFT, BAR_TOP, False, {}, BAR_LEFT)
        for name in shown:
            x, y, tw, th = rects[name]
            x0, y0 = int(x * sx + 0.5), int(y * sy + 0.5)
            x1, y1 = x0 + int(tw * sx + 0.5), y0 + int(th * sy + 0.5)
            want = blend(SETTINGS["ColorSelected_ARGB"] if name in selected else SETTINGS["ColorNotSelected_ARGB"])
            # The top band holds no text (the name sits at the bottom, centred).
            band = img[y0 + 1:y0 + 4, x0 + 1:x1 - 1].reshape(-1, 3).astype(float)
            self.assertLessEqual(np.abs(band - want).max(), 1.0, "%s: %s's colour" % (what, name))
            # Just outside the rectangle: the page's background.
            for px, py in ((x0 - 2, y0 + 2), (x1 + 1, y0 + 2), (x0 + 2, y0 - 2)):
                self.assertEqual(tuple(img[py, px]), BACKGROUND, "%s: outside %s at %d,%d" % (what, name, px, py))
        return rects

    def test_the_program_draws_the_tabs_where_they_are_laid_out(self):
        with open(os.path.join(find_path(self.folder, "Options"), "optionsLayout.osc"), "w") as f:
            f.write(screen_file())
        for mode in ("800x600", "1024x768"):
            w, h = (int(v) for v in mode.split("x"))
            # A's middle in layout units: clicking it opens its row and selects A1.
            script = "frames 3\nshot before\nmouse 145 250\nclick\nframes 4\nshot after\nquit\n"
            out = self.run_harness(mode, script)
            before = np.array(Image.open(os.path.join(out, "before.png")).convert("RGB"))
            after = np.array(Image.open(os.path.join(out, "after.png")).convert("RGB"))
            self.assertEqual(before.shape, (h, w, 3))
            rects = self.check_tabs(before, ["A", "B", "C"], [], mode + " before")
            # No second row before the click.
            x, y, tw, th = rects["A1"]
            self.assertTrue((before[int(y * h / 600) + 2, int(x * w / 800) + 2] == BACKGROUND).all())
            self.check_tabs(after, ["A", "B", "C", "A1", "A2"], ["A", "A1"], mode + " after")


if __name__ == "__main__":
    unittest.main()
