"""The pictures that follow the player's choices, in the real program through the
front-end harness on the sample tree with a page of its own.

A first start makes the profile; this script sets its "Vehicle File", "Scene
File" (the sample's car and oval) and weather with its own parser, works out from the pictures' naming rules
which file each gizmo must show, writes each as a solid colour of its own with
Pillow, and starts the program again: every gizmo's rectangle in the shot holds
exactly its colour. Then the scene's own map goes, its track folder's map is
written and the weather is set to rain in the profile: the next start shows the
folder's map and the rain picture, and leaves through the exit button: the run
ends with 0 before the script's later shot, and the profile keeps the weather."""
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
from e2e_support import find_path, make_sample_tree, read_trace, tool  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness_profile import read_profile  # noqa: E402

HARNESS = tool("frontend_harness")
MODES = ["CURNT", "PRACT", "QUICK", "GPRIX", "CHAMP", "MULTI", "DRSCH", "RPLAY", "CAREER"]
WEATHER_FILES = {2: "WeatherSun.bmp", 3: "WeatherPartSun.bmp", 4: "WeatherRain.bmp", 5: "WeatherMonsoon.bmp"}
# Gizmo name: (type, caption, left, top); pictures are 20 x 10.
GIZMOS = {
    "THEMED": ("APP_Picture_TeamThemedDisplay", "icon.tga", 50, 50),
    "MAKE": ("APP_Picture_TeamParentDirectoryDependent", "icon.tga", 100, 50),
    "TRACK": ("APP_Picture_TrackDependent", "pic.tga", 150, 50),
    "MAP": ("APP_Picture_TrackDisplay", "", 200, 50),
    "WEATHER": ("APP_Picture_WeatherDisplay", "", 250, 50),
    "TEAM": ("APP_Picture_TeamThemeBackGround", "_theme.tga", 300, 50),
}
W, H = 20, 10
LINE = re.compile(r'^([^=]+)="(.*)"')


def set_profile_value(path, key, value):
    with open(path, "rb") as f:
        lines = f.read().decode("latin-1").split("\n")
    for i, raw in enumerate(lines):
        m = LINE.match(raw.strip())
        if m and m.group(1) == key:
            lines[i] = '%s="%s"' % (key, value)
            break
    else:
        raise AssertionError("no %s in the profile" % key)
    with open(path, "wb") as f:
        f.write("\n".join(lines).encode("latin-1"))


def without_extension(path):
    """Cut at the last '.' of the file's own name only."""
    folder, _, name = path.rpartition("\\")
    stem = name.rsplit(".", 1)[0] if "." in name else name
    return folder + "\\" + stem if folder else stem


def parent_form(path):
    """A\\B\\C\\D.x -> A\\B\\B."""
    parts = path.split("\\")
    if len(parts) < 3:
        return ""
    return "\\".join(parts[:-2]) + "\\" + parts[-3]


def screen(head="", first="", last=""):
    """The pictures' page: `head` before the layer, gizmos `first` before the
    pictures and `last` after them, then the exit button."""
    text = 'SOURCE_MAS="FONT.MAS"\nSOURCE_MAS="SCREENS.MAS"\n' + head
    page = first
    for name, (kind, caption, x, y) in GIZMOS.items():
        page += ('    GIZMO="%s"\n    {\n      NAME="%s"\n      POS-W-H=(%d, %d, %d, %d)\n      CAPTION1="%s"\n    }\n'
                 % (kind, name, x, y, W, H, caption))
    page += last
    page += ('    GIZMO="APP_Button_ExitGame"\n    {\n      NAME="EXIT"\n      POS-W-H=(300, 500, 200, 40)\n'
             '    }\n')
    return (text + 'LAYER="NORMAL"\n{\n  NAME="MAIN"\n  PAGE=""\n  {\n    NAME="PICTURES"\n    SURFACE="MainBack.tga"\n' + page +
            '  }\n}\n\nDOPAGE="PICTURES"\n')


class PictureTree(unittest.TestCase):
    """A sample tree with the pictures' page, and the harness run on it."""

    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.out = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.addCleanup(shutil.rmtree, self.out, True)
        make_sample_tree(self.folder)
        with open(os.path.join(find_path(self.folder, "Options"), "optionsLayout.osc"), "w") as f:
            f.write(screen())

    def harness(self, script, options=()):
        path = os.path.join(self.out, "script.txt")
        with open(path, "w") as f:
            f.write(script)
        return subprocess.run([HARNESS, "--script", path, "--out", self.out, *options, "--", "trace=2"],
                              cwd=self.folder, capture_output=True, text=True, timeout=240, stdin=subprocess.DEVNULL)

    def on_disk(self, game_path):
        """The tree's file for a game path: folders matched without case, the name as given."""
        parts = game_path.split("\\")
        here = self.folder
        for part in parts[:-1]:
            known = os.path.isdir(here) and any(n.lower() == part.lower() for n in os.listdir(here))
            here = find_path(here, part) if known else os.path.join(here, part)
        return os.path.join(here, parts[-1])

    def picture(self, game_path, rgb):
        path = self.on_disk(game_path)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        Image.new("RGB", (W, H), rgb).save(path)
        return path

    def game_path(self, under, name):
        """The tree's file `name` (any case) below Season04's folder `under`, as a game path."""
        root = find_path(find_path(self.folder, "Season04"), under)
        for here, _, files in sorted(os.walk(root)):
            for n in files:
                if n.lower() == name:
                    return os.path.relpath(os.path.join(here, n), self.folder).replace("/", "\\")
        raise AssertionError("no %s in the sample tree" % name)

    def profile_path(self):
        save = find_path(self.folder, "Save")
        for here, _, files in os.walk(save):
            for n in files:
                if n.upper().endswith(".PLR"):
                    return os.path.join(here, n)
        raise AssertionError("no profile")


class ThemePictures(PictureTree):
    def check_shot(self, name, colours):
        img = np.array(Image.open(os.path.join(self.out, name + ".png")).convert("RGB"))
        bad = []
        for gizmo, rgb in colours.items():
            _, _, x, y = GIZMOS[gizmo]
            area = img[y:y + H, x:x + W].reshape(-1, 3)
            if not (area == rgb).all():
                bad.append("%s: %s, expected %s" % (gizmo, area[0], rgb))
        self.assertEqual(bad, [], name)

    def test_pictures_follow_the_profile_and_the_exit_button_leaves(self):
        r = self.harness("frames 2\nquit\n")
        self.assertEqual(r.returncode, 0, r.stderr[-2000:])
        plr = self.profile_path()
        p = read_profile(plr)
        mode = MODES[int(p["Settings Type"].strip('"'))]
        # The sample's player car and oval, as game paths.
        veh = self.game_path("Vehicles", "stellwyn07.veh")
        scene = self.game_path("Tracks", "oval.scn")
        set_profile_value(plr, "Vehicle File", veh)
        set_profile_value(plr, "Scene File", scene)
        set_profile_value(plr, mode + " Weather", "3")

        colours = {"THEMED": (250, 0, 0), "MAKE": (0, 250, 0), "TRACK": (0, 0, 250), "MAP": (250, 250, 0),
                   "WEATHER": (0, 250, 250), "TEAM": (250, 0, 250)}
        self.picture(without_extension(veh) + "icon.tga", colours["THEMED"])
        self.picture(parent_form(veh) + "icon.tga", colours["MAKE"])
        self.picture(without_extension(scene) + "pic.tga", colours["TRACK"])
        own_map = self.picture(without_extension(scene) + "map.tga", colours["MAP"])
        self.picture(WEATHER_FILES[3], colours["WEATHER"])
        folder = veh.rpartition("\\")[0]
        self.picture(folder + "\\" + without_extension(veh.rpartition("\\")[2]) + "_theme.tga", colours["TEAM"])
        r = self.harness("frames 3\nshot first\nquit\n")
        self.assertEqual(r.returncode, 0, r.stderr[-2000:])
        self.check_shot("first", colours)

        # The scene's own map gone, its track folder's there; rain chosen.
        os.remove(own_map)
        colours["MAP"] = (120, 60, 30)
        self.picture(parent_form(scene) + "map.tga", colours["MAP"])
        colours["WEATHER"] = (60, 30, 120)
        self.picture(WEATHER_FILES[4], colours["WEATHER"])
        set_profile_value(plr, mode + " Weather", "4")
        r = self.harness("frames 3\nshot second\nmouse 400 520\nframes 2\nclick\nframes 20\nshot later\nframes 2\n")
        self.assertEqual(r.returncode, 0, r.stderr[-2000:])
        self.check_shot("second", colours)
        # The button ended the run: the script's later shot was never taken.
        self.assertFalse(os.path.exists(os.path.join(self.out, "later.png")))
        self.assertEqual(read_profile(plr)[mode + " Weather"], '"4"')
        trace = read_trace(self.folder)
        self.assertNotIn("dedicated server", trace.lower())


if __name__ == "__main__":
    unittest.main()
