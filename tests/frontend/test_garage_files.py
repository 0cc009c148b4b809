"""The garage's setup files in the real program, through the front-end harness on
the sample tree with a garage screen of its own: folders and files clicked and
dragged, setups saved and deleted, and crafted file names in "Road" that unescape
to paths leading elsewhere. The tree is walked with os.walk before and after:
only the expected names under Settings change, every victim keeps its bytes
(sha256), a copy has its source's bytes, and a saved setup has the setup file's
sections and keys in order. A shot of a drag hovering "Oval" shows the outline."""
import hashlib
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

FOLDERS = (100, 100, 250, 120)  # left, top, width, height; scroll column from x 330
FILES = (100, 260, 250, 200)
SCROLL_LEFT = 330
BUTTONS = ["TODELETESETUP", "DELETESETUP", "SETSETUPASDEFAULT", "NAVIGATETOSAVEGARAGESETUP"]
TYPES = {"TODELETESETUP": "ToDeleteSetup", "DELETESETUP": "DeleteSetup",
         "SETSETUPASDEFAULT": "SetSetupAsDefault", "NAVIGATETOSAVEGARAGESETUP": "NavigateToSaveGarageSetup"}
CLOSED, OPEN, FILE, SELECTED = (10, 200, 30), (10, 30, 200), (200, 200, 20), (200, 20, 200)


def button_y(name):
    return 110 + 40 * BUTTONS.index(name)


def gizmo(kind, name, x, y, w, h, page=None, extra=""):
    actions = ('      ACTIONS="Release"\n      {\n        DO_PAGE="%s"\n      }\n' % page) if page else ""
    return ('    GIZMO="%s"\n    {\n      NAME="%s"\n      ATTRIBUTESET="LOOK"\n      POS-W-H=(%d, %d, %d, %d)\n%s%s'
            '    }\n' % (kind, name, x, y, w, h, extra, actions))


def screen():
    fl, ft, fw, fh = FOLDERS
    xl, xt, xw, xh = FILES
    garage = gizmo("APP_Unique_Selbox_GarageSettingsFolderList", "FOLDERS", fl, ft, fw, fh,
                   extra="      POS2-OFFSET=(%d, 0, %d, %d)\n" % (SCROLL_LEFT - fl, fw, fh))
    garage += gizmo("APP_Unique_Selbox_GarageSettingsFolderContentDisplay", "FILES", xl, xt, xw, xh,
                    extra="      POS2-OFFSET=(%d, 0, %d, %d)\n" % (SCROLL_LEFT - xl, xw, xh))
    for b in BUTTONS:
        garage += gizmo("APP_Button_Garage_" + TYPES[b], b, 500, button_y(b) - 15, 200, 30,
                        "SAVE PAGE" if b == "NAVIGATETOSAVEGARAGESETUP" else None)
    pages = {"GARAGE": garage,
             "SAVE PAGE": gizmo("APP_Button_Garage_SaveSetup", "SAVE", 300, 200, 200, 40, "DONE"),
             "GARAGE_SAVE_FILE_OVERWRITE_CONFIRMATION":
                 gizmo("APP_Button_Garage_SaveSetupConfirmation", "YES", 300, 200, 200, 40, "DONE"),
             "2003_SLPLYR_CAR_MANAGER": gizmo("Generic_Button_Normal", "BACK", 300, 500, 200, 40, "GARAGE"),
             "DONE": gizmo("Generic_Button_Normal", "BACK", 300, 500, 200, 40, "GARAGE")}
    text = 'SOURCE_MAS="FONT.MAS"\nSOURCE_MAS="SCREENS.MAS"\nATTRIBUTESET="LOOK"\n{\n'
    text += "".join('  FONT%d="2003Tri14"\n' % i for i in range(1, 5)) + "}\n\n"
    text += 'LAYER="NORMAL"\n{\n  NAME="MAIN"\n'
    for name, body in pages.items():
        text += '  PAGE=""\n  {\n    NAME="%s"\n    SURFACE="MainBack.tga"\n%s  }\n' % (name, body)
    return text + '}\n\nDOPAGE="GARAGE"\n'


def tree(root):
    """Every file below root: relative path -> sha256."""
    out = {}
    for here, _, files in os.walk(root):
        for f in files:
            p = os.path.join(here, f)
            if os.path.islink(p):
                continue
            with open(p, "rb") as fh:
                out[os.path.relpath(p, root)] = hashlib.sha256(fh.read()).hexdigest()
    return out


# The setup file's layout: each section with its keys in order (gear lines as
# written for the available gears), every section followed by one empty line.
SETUP_LAYOUT = [
    ("GENERAL", ["Notes", "Symmetric", "CGRightSetting", "CGRearSetting", "WedgeSetting", "TireCompoundSetting",
                 "FuelSetting", "NumPitstopsSetting", "Pitstop1Setting", "Pitstop2Setting", "Pitstop3Setting"]),
    ("LEFTFENDER", ["FenderFlareSetting"]), ("RIGHTFENDER", ["FenderFlareSetting"]),
    ("FRONTWING", ["FWSetting"]), ("REARWING", ["RWSetting"]), ("BODYAERO", ["RadiatorSetting", "BrakeDuctSetting"]),
    ("SUSPENSION", [k + "Setting" for k in (
        "FrontAntiSway", "RearAntiSway", "FrontToeIn", "RearToeIn", "LeftCaster", "RightCaster", "LeftTrackBar",
        "RightTrackBar", "Front3rdPacker", "Front3rdSpring", "Front3rdSlowBump", "Front3rdFastBump",
        "Front3rdSlowRebound", "Front3rdFastRebound", "Rear3rdPacker", "Rear3rdSpring", "Rear3rdSlowBump",
        "Rear3rdFastBump", "Rear3rdSlowRebound", "Rear3rdFastRebound")]),
    ("CONTROLS", ["SteerLockSetting", "RearBrakeSetting", "BrakePressureSetting", "HandbrakePressSetting"]),
    ("ENGINE", ["RevLimitSetting", "EngineMapSetting", "EngineBrakingMapSetting"]),
    ("DRIVELINE", ["FinalDriveSetting", "ReverseSetting", "GEARS", "DiffPumpSetting", "DiffPowerSetting",
                   "DiffCoastSetting", "DiffPreloadSetting"]),
] + [(c, ["CamberSetting", "PressureSetting", "PackerSetting", "SpringSetting", "RideHeightSetting",
          "SlowBumpSetting", "FastBumpSetting", "SlowReboundSetting", "FastReboundSetting", "BrakeDiscSetting",
          "BrakePadSetting"]) for c in ("FRONTLEFT", "FRONTRIGHT", "REARLEFT", "REARRIGHT")] + [
    ("BASIC", ["Downforce", "Balance", "Ride", "Gearing", "Custom"])]


def read_setup(data):
    """The sections and keys of a setup file in order; fails on anything else."""
    lines = data.decode("ascii").split("\n")
    assert lines[-1] == "", "no line break at the end"
    sections, i = [], 0
    lines = lines[:-1]
    while i < len(lines):
        m = re.fullmatch(r"\[([A-Z]+)\]", lines[i])
        assert m, "line %d: %r is no section header" % (i + 1, lines[i])
        keys = []
        i += 1
        while lines[i] != "":
            key, value = lines[i].split("=", 1)
            if key == "Notes":
                assert re.fullmatch(r'"[^"]*"', value), lines[i]
            elif key in ("Downforce", "Balance", "Ride", "Gearing"):
                assert re.fullmatch(r"-?\d+\.\d{6}", value), lines[i]
            else:
                assert re.fullmatch(r"-?\d+", value), lines[i]
            if re.fullmatch(r"Gear[1-7]Setting", key):
                key = "GEARS"
            if key not in ("Notes", "GEARS") or not keys or keys[-1] != key:
                keys.append(key)
            i += 1
        sections.append((m.group(1), keys))
        i += 1
    return sections


class GarageFiles(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp()
        cls.out = tempfile.mkdtemp()
        make_sample_tree(cls.folder)
        with open(os.path.join(find_path(cls.folder, "Options"), "optionsLayout.osc"), "w") as f:
            f.write(screen())
        for name, colour in (("G_Folder0000", CLOSED), ("G_Folder0100", OPEN), ("G_File0000", FILE),
                             ("G_File0100", SELECTED)):
            Image.new("RGB", (12, 8), colour).save(os.path.join(cls.folder, name + ".bmp"))
        # Two folders for the first shot's icons; the first run makes the profile beside them.
        save = find_path(cls.folder, "Save")
        for name in ("Oval", "Road"):
            os.makedirs(os.path.join(save, "Player", "Settings", name))
        before = tree(cls.folder)
        # The first run makes the player's profile and shows the folders at the root.
        cls.run_script("frames 3\nshot start\nquit\n")
        # What a run changes by itself (its log, the profile) is no victim.
        after = tree(cls.folder)
        cls.volatile = {p for p in after if before.get(p) != after[p]}
        profiles = [d for d in os.listdir(save) if os.path.isdir(os.path.join(save, d))
                    and any(f.upper().endswith(".PLR") for f in os.listdir(os.path.join(save, d)))]
        assert len(profiles) == 1, profiles
        cls.profile = os.path.join(save, profiles[0])
        cls.settings = os.path.join(cls.profile, "Settings")
        cls.row = cls.row_height()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, True)
        shutil.rmtree(cls.out, True)

    @classmethod
    def run_script(cls, script):
        path = os.path.join(cls.out, "script.txt")
        with open(path, "w") as f:
            f.write("frames 5\n" + script)  # the garage page shown before the first input
        r = subprocess.run([HARNESS, "--script", path, "--out", cls.out, "--", "trace=2"], cwd=cls.folder,
                           capture_output=True, text=True, timeout=240, stdin=subprocess.DEVNULL)
        assert r.returncode == 0, r.stderr[-2000:]

    @classmethod
    def shot(cls, name):
        return np.array(Image.open(os.path.join(cls.out, name + ".png")).convert("RGB")).astype(int)

    @classmethod
    def row_height(cls):
        """The rows' pitch: the distance between the first two closed-folder icons of
        the first shot ("[General]", "Oval" and "Road" at the root)."""
        img = cls.shot("start")
        ys = np.unique(np.nonzero((img == CLOSED).all(axis=2))[0])
        tops = [y for y in ys if y - 1 not in ys]
        assert len(tops) == 3, tops
        return int(tops[1] - tops[0])

    def folder_y(self, row):
        return FOLDERS[1] + row * self.row + self.row // 2

    def file_y(self, row):
        return FILES[1] + row * self.row + self.row // 2

    # The pointer rests a frame before a button goes down, as a hand does.
    def click(self, x, y):
        return "mouse %d %d\nframes 1\nclick\nframes 2\n" % (x, y)

    def drag(self, file_row, x, y, shot=None):
        # Long enough over the target for the drag icon (and the outline) when a shot is taken.
        s = "mouse 200 %d\nframes 1\npress\nframes 2\nmouse %d %d\nframes %d\n" % (
            self.file_y(file_row), x, y, 20 if shot else 2)
        if shot:
            s += "shot %s\n" % shot
        return s + "release\nframes 2\n"

    def setUp(self):
        if os.path.exists(self.settings):
            shutil.rmtree(self.settings)
        for rel, data in (("Oval/short.svm", b"[GENERAL]\nWedgeSetting=1\n\n"),
                          ("Oval/long.svm", b"[GENERAL]\nWedgeSetting=2\n\n"),
                          ("Road/fast.svm", b"[GENERAL]\nWedgeSetting=3\n\n"),
                          ("Road/wet.svm", b"[GENERAL]\nWedgeSetting=4\n\n"),
                          ("Road/..+~5C..+~5Cvictim.svm", b"crafted up"),
                          ("Road/+~2Ftmp+~2Fvictim.svm", b"crafted absolute"),
                          ("Road/C+~3Avictim.svm", b"crafted drive"),
                          ("Road/back\\slash.svm", b"a literal backslash")):
            p = os.path.join(self.settings, rel)
            os.makedirs(os.path.dirname(p), exist_ok=True)
            with open(p, "wb") as f:
                f.write(data)
        self.victims = {}
        for p in (os.path.join(self.profile, "victim.svm"), os.path.join(os.path.dirname(self.profile), "victim.svm"),
                  os.path.join(self.folder, "victim.svm")):
            with open(p, "wb") as f:
                f.write(b"victim " + p.encode())
            self.victims[p] = hashlib.sha256(b"victim " + p.encode()).hexdigest()
        self.outside = {p: h for p, h in tree(self.folder).items()
                        if not p.startswith(os.path.relpath(self.profile, self.folder) + os.sep)
                        and p not in self.volatile}
        self.tmp_victim = os.path.exists("/tmp/victim.svm")
        self.before = tree(self.settings)

    def check_outside(self):
        for p, h in self.victims.items():
            with open(p, "rb") as f:
                self.assertEqual(hashlib.sha256(f.read()).hexdigest(), h, p)
        now = {p: h for p, h in tree(self.folder).items()
               if not p.startswith(os.path.relpath(self.profile, self.folder) + os.sep) and p not in self.volatile}
        self.assertEqual(now, self.outside, "files outside the profile's folder")
        self.assertEqual(os.path.exists("/tmp/victim.svm"), self.tmp_victim)

    def changes(self):
        after = tree(self.settings)
        return ({p for p in after if p not in self.before}, {p for p in self.before if p not in after},
                {p for p in after if p in self.before and after[p] != self.before[p]})

    def test_drags_crafted_names_and_saving(self):
        # Road's rows by their unescaped names: "..\..\victim", "/tmp/victim",
        # "C:victim", "back\slash", "fast", "wet".
        s = self.click(200, self.folder_y(2))
        s += self.drag(4, 200, self.folder_y(1))                     # fast onto Oval: copied
        s += self.drag(5, 200, self.folder_y(1), shot="hover")       # wet hovering Oval, then copied
        s += "mouse 200 %d\nframes 2\nshot still\n" % self.folder_y(1)
        for row in range(4):                                         # every crafted row onto Oval
            s += self.drag(row, 200, self.folder_y(1))
        # The one leading two folders up onto [General], the delete and default buttons, and deleted.
        s += self.drag(0, 200, self.folder_y(0))
        s += self.drag(0, 600, button_y("TODELETESETUP")) + self.drag(0, 600, button_y("SETSETUPASDEFAULT"))
        s += self.click(200, self.file_y(0)) + self.click(600, button_y("DELETESETUP"))
        # Saving under the crafted row's name: the typed-name rule makes it one file in Road.
        s += self.click(200, self.file_y(0)) + self.click(600, button_y("NAVIGATETOSAVEGARAGESETUP"))
        s += self.click(400, 220) + self.click(400, 520)             # save, then back to the garage
        # Saving over "fast" stops at the confirmation page.
        s += self.click(200, self.file_y(5)) + self.click(600, button_y("NAVIGATETOSAVEGARAGESETUP"))
        s += self.click(400, 220) + "quit\n"
        self.run_script(s)

        added, removed, changed = self.changes()
        self.assertEqual(added, {"Oval/fast.svm", "Oval/wet.svm", "Road/______victim.svm"})
        self.assertEqual(removed, set())
        self.assertEqual(changed, set())
        self.assertEqual(tree(self.settings)["Oval/fast.svm"], self.before["Road/fast.svm"])
        self.assertEqual(tree(self.settings)["Oval/wet.svm"], self.before["Road/wet.svm"])
        with open(os.path.join(self.settings, "Road", "______victim.svm"), "rb") as f:
            self.assertEqual(read_setup(f.read()), SETUP_LAYOUT)
        self.check_outside()
        self.check_outline()

    def check_outline(self):
        hover, still = self.shot("hover"), self.shot("still")
        top = FOLDERS[1] + self.row  # "Oval"
        bottom = top + self.row
        # The drag icon (12 x 8, left of the mouse) aside, only the outline differs.
        differs = (hover != still).any(axis=2)
        differs[self.folder_y(1):self.folder_y(1) + 8, 200 - 12:200] = False
        ys, xs = np.nonzero(differs)
        self.assertTrue(len(ys), "no outline drawn")
        left = xs.min()
        allowed = np.zeros_like(differs)
        allowed[[top, bottom], :] = True
        allowed[top:bottom + 1, left] = True
        self.assertFalse((differs & ~allowed).any(), "pixels off the outline differ")
        self.assertTrue((hover[top:bottom + 1, left] == 0).all(), "the black left edge")
        for y in (top, bottom):
            line = hover[y, left + 1:xs[ys == y].max() + 1]
            self.assertTrue((line[:, 0] == line[:, 1]).all() and (line[:, 1] == line[:, 2]).all(), "grey")
            levels = np.concatenate([[0], line[:, 0]])  # the edge's pixel is the first run's
            runs = [len(g) for g in np.split(levels, np.nonzero(np.diff(levels))[0] + 1)]
            self.assertTrue(all(r == 3 for r in runs), runs)
            self.assertTrue((np.diff(levels) >= 0).all(), levels)
            self.assertEqual(levels[0], 0)
            self.assertGreater(levels[-1], 200)
            # Three quarters of the way from the painted left to the scroll column.
            self.assertAlmostEqual(len(levels), (SCROLL_LEFT - left) * 3 / 4, delta=3)

    def test_confirming_deleting_and_the_default(self):
        s = self.click(200, self.folder_y(2))
        s += self.click(200, self.file_y(4)) + self.click(600, button_y("NAVIGATETOSAVEGARAGESETUP"))
        s += self.click(400, 220) + self.click(400, 220)             # save: asks; yes: written
        s += self.click(400, 520)                                    # back to the garage, in Road
        s += self.click(200, self.file_y(5)) + self.click(600, button_y("DELETESETUP"))
        s += self.drag(4, 600, button_y("SETSETUPASDEFAULT"))
        s += "quit\n"
        self.run_script(s)
        added, removed, changed = self.changes()
        self.assertEqual(added, set())
        self.assertEqual(removed, {"Road/wet.svm"})
        self.assertEqual(changed, {"Road/fast.svm"})
        with open(os.path.join(self.settings, "Road", "fast.svm"), "rb") as f:
            self.assertEqual(read_setup(f.read()), SETUP_LAYOUT)
        gal = [f for f in os.listdir(self.profile) if f.lower().endswith(".gal")]
        self.assertEqual(len(gal), 1)
        with open(os.path.join(self.profile, gal[0])) as f:
            self.assertIn('File="', f.read())
        self.check_outside()


if __name__ == "__main__":
    unittest.main()
