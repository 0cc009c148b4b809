"""The driver pickers and the season event list in the real program, through the
front-end harness on the sample tree with a page of its own.

The cars' .veh files are read here with this script's own parser; both sort keys
are built from the pickers' rules and ordered with this script's transcription of
the front end's merge sort (of two equal keys the one from the second half comes
first; the fixture has two equal list keys). The harness's `rows` output for the
driver list and the driver box must match those orders.

The season event list's frames 6..9 are solid colours. After a click on the first
event (excluded) and one on the second (the last included: it stays), the shot
shows the first item's frame in the excluded colour and the second in the
included one (Pillow, numpy)."""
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

# The profile's default allowed-vehicles expression: every term a substring of the classes.
ALLOWED = ("VARNOK", "ClosedWheel", "2003")
CLASSES = "VARNOK ClosedWheel 2003 "
# (number, description, series words); two list keys are equal ("CSolRay").
CARS = [("30", "Abe, Zed", "Halvercup tamrel"), ("31", "Vale, Ada", "tAmReL Series"), ("32", "Moss, Ben", "HALVERCUP"),
        ("33", "Ray,Sol", "legend"), ("34", "SolRay", "Legend Tour"), ("35", "Quinn, Cy", "")]
LOOKS = {6: (30, 60, 160), 7: (60, 190, 60), 8: (140, 30, 30), 9: (200, 200, 0)}
LIST = (450, 100, 300, 400)
SEASON = (100, 100, 300, 300)


def veh_fields(path):
    out = {}
    with open(path, encoding="latin-1") as f:
        for line in f:
            m = re.match(r'\s*(\w+)\s*=\s*"([^"]*)"', line)
            if m:
                out[m.group(1).lower()] = m.group(2)
    return out


def series(classes):
    low = classes.lower()
    for word, letter in (("tamrel", "B"), ("halvercup", "A"), ("legend", "C")):
        if word in low:
            return letter
    return ""


def split(description):
    before, comma, after = description.partition(",")
    return before, after


def merge_sort(items, key):
    """The front end's list sort: halves split after n // 2 items, and of two equal
    keys the second half's item is taken first."""
    if len(items) < 2:
        return items
    half = len(items) // 2
    a, b = merge_sort(items[:half], key), merge_sort(items[half:], key)
    out = []
    while a and b:
        out.append(a.pop(0) if key(a[0]) < key(b[0]) else b.pop(0))
    return out + a + b


def gizmo(kind, name, rect, extra=""):
    return ('    GIZMO="%s"\n    {\n      NAME="%s"\n      ATTRIBUTESET="%s"\n      POS-W-H=(%d, %d, %d, %d)\n'
            '      POS2-OFFSET=(0, 0, %d, %d)\n%s    }\n' % (kind, name, "SEASON" if name == "SEASON" else "LOOK",
                                                           *rect, rect[2], rect[3], extra))


def screen():
    text = 'SOURCE_MAS="FONT.MAS"\nSOURCE_MAS="SCREENS.MAS"\n'
    for name in ("LOOK", "SEASON"):
        text += 'ATTRIBUTESET="%s"\n{\n' % name + "".join('  FONT%d="2003Tri14"\n' % i for i in range(1, 5))
        if name == "SEASON":
            for i in range(10):
                text += '  FRAME=""\n  {\n    POS-W-H=(0, 0, %d, 24)\n    SURFACE="look%d.bmp"\n  }\n' % (
                    SEASON[2], i if i in LOOKS else 0)
        text += "}\n"
    page = gizmo("APP_Unique_ScrollBox_SeasonEventSelect", "SEASON", SEASON, '      FRIENDGIZMO="START"\n')
    page += gizmo("Generic_Button_Normal", "START", (600, 520, 100, 40))
    page += gizmo("APP_ScrollBox_DriverSelect", "DLIST", LIST)
    page += gizmo("APP_SpinBox_DriverSelect", "DBOX", (100, 480, 300, 30))
    return (text + 'LAYER="NORMAL"\n{\n  NAME="MAIN"\n  PAGE=""\n  {\n    NAME="PICKERS"\n'
            '    SURFACE="MainBack.tga"\n' + page + '  }\n}\n\nDOPAGE="PICKERS"\n')


class Pickers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp()
        cls.out = tempfile.mkdtemp()
        make_sample_tree(cls.folder)
        with open(os.path.join(find_path(cls.folder, "Options"), "optionsLayout.osc"), "w") as f:
            f.write(screen())
        for i in range(10):
            Image.new("RGB", (SEASON[2], 24), LOOKS.get(i, (0, 0, 0))).save(os.path.join(cls.folder, "look%d.bmp" % i))
        cls.vehicles = find_path(find_path(cls.folder, "Season04"), "Vehicles")
        for n, (number, description, words) in enumerate(CARS):
            folder = os.path.join(cls.vehicles, "Pick%d" % n)
            os.makedirs(folder)
            with open(os.path.join(folder, "Pick%d.veh" % n), "w") as f:
                f.write('Number="%s"\nDescription="%s"\nClasses="%s%s"\n' % (number, description, CLASSES, words))
        y0, y1 = SEASON[1] + 8, SEASON[1] + 24 + 8
        script = ("frames 5\nrows DLIST\nrows DBOX\n"
                  "mouse 250 %d\nframes 2\nclick\nframes 2\nmouse 250 %d\nframes 2\nclick\nframes 2\n"
                  "mouse 780 590\nframes 3\nshot season\nquit\n" % (y0, y1))
        path = os.path.join(cls.out, "script.txt")
        with open(path, "w") as f:
            f.write(script)
        r = subprocess.run([HARNESS, "--script", path, "--out", cls.out], cwd=cls.folder, capture_output=True,
                           text=True, timeout=240, stdin=subprocess.DEVNULL)
        assert r.returncode == 0, r.stderr[-2000:]
        cls.stdout = r.stdout.split("\n")[:-1]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, True)
        shutil.rmtree(cls.out, True)

    def listed_cars(self):
        cars = []
        for here, _, files in os.walk(self.vehicles):
            for name in files:
                if name.lower().endswith(".veh"):
                    v = veh_fields(os.path.join(here, name))
                    classes = v.get("classes", "").lower()
                    if all(t.lower() in classes for t in ALLOWED):
                        cars.append(v)
        numbers = [int(re.match(r"\d*", c.get("number", "")).group(0) or 0) for c in cars]
        self.assertEqual(len(set(numbers)), len(numbers), "listed cars need distinct numbers for a known order")
        # The vehicle list (and so its filter) is in car-number order.
        return [c for _, c in sorted(zip(numbers, cars), key=lambda p: p[0])], sorted(numbers)

    def test_driver_rows(self):
        cars, numbers = self.listed_cars()
        self.assertEqual(len(cars), len(CARS))
        number_of = {id(c): n for c, n in zip(cars, numbers)}

        def list_key(c):
            before, after = split(c["description"])
            return series(c["classes"]) + after + before

        def box_key(c):
            before, after = split(c["description"])
            return series(c["classes"]) + "%03d" % number_of[id(c)] + after + before

        want_list = [c["description"] for c in merge_sort(cars, list_key)]
        want_box = [c["description"].replace(",", "") for c in merge_sort(cars, box_key)]
        # The fixture's equal keys come out against their input order.
        self.assertLess(want_list.index("SolRay"), want_list.index("Ray,Sol"))
        got = self.stdout[-2 * len(cars):]
        self.assertEqual(got[:len(cars)], want_list)
        self.assertEqual(got[len(cars):], want_box)

    def test_season_frames(self):
        img = np.asarray(Image.open(os.path.join(self.out, "season.png")).convert("RGB")).astype(int)
        sy, sx = img.shape[0] / 600.0, img.shape[1] / 800.0

        def colour(layout_y):
            return tuple(int(v) for v in img[int((layout_y) * sy), int(250 * sx)])

        # Item 0 excluded (look 8), item 1 still included (look 6): the last included stays.
        self.assertEqual(colour(SEASON[1] + 12), LOOKS[8])
        self.assertEqual(colour(SEASON[1] + 24 + 12), LOOKS[6])


if __name__ == "__main__":
    unittest.main()
