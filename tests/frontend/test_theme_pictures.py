"""The pictures that follow the player's choices, in the real program through the
front-end harness on the sample tree with a page of its own.

A first start makes the profile; this script sets its "Vehicle File", "Scene
File" (the sample's car and oval) and weather with its own parser, works out from the pictures' naming rules
which file each gizmo must show, writes each as a solid colour of its own with
Pillow, and starts the program again: every gizmo's rectangle in the shot holds
exactly its colour. Then the scene's own map goes, its track folder's map is
written and the weather is set to rain in the profile: the next start shows the
folder's map and the rain picture, and leaves through the exit button: the run
ends with 0 before the script's later shot, and the profile keeps the weather.

The walk: the page also holds the driver, track and weather boxes and the
team-coloured background. The harness clicks each box once (the car to one of two
cars the script adds, the track to the road course, which has no map of its own,
the weather one step) and takes a shot after each click: every picture's
rectangle must equal Pillow's reading of the file the rules name for the choices
made so far, and the background the movie's first frame times the chosen car's
colour (white for a car not listed). The run leaves through the exit button with
the executable pointed at a recording script and a dedicated relaunch asked for:
the profile keeps the three choices and the script never runs, while a run that
quits without the button does start it."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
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
RECORDER = os.path.join(os.environ["SW_SOURCE_DIR"], "tests", "frontend", "dump_args.py")
# The walk's boxes: (type, left, top), 300 x 30 with the value between x + 30 and
# x + 270 (a press right of it steps to the next entry).
BOXES = {"DBOX": ("APP_SpinBox_DriverSelect", 100, 300), "TBOX": ("APP_SpinBox_TrackSelect", 100, 350),
         "WBOX": ("APP_SpinBox_RaceCond_Weather", 100, 400)}
# Two cars the driver box lists (the profile's allowed classes): (folder, number, colour).
RIVALS = [("Rival40", "40", (200, 120, 40)), ("Rival41", "41", (40, 200, 120))]
ALLOWED = "VARNOK ClosedWheel 2003"
# The weather box: its own value for a profile weather and back.
OWN_FROM_PROFILE = {0: 2, 2: 0, 3: 1, 4: 3}
PROFILE_FROM_OWN = {1: 3, 2: 0, 3: 4}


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


def walk_gizmos():
    """The background first (drawn under everything), then the three boxes."""
    page = ('    GIZMO="APP_Picture_TeamColoredBink"\n    {\n      NAME="BACK"\n      POS-W-H=(0, 0, 800, 600)\n'
            '      CAPTION1="team.bik"\n      CAPTION2="off"\n    }\n')
    boxes = ""
    for name, (kind, x, y) in BOXES.items():
        boxes += ('    GIZMO="%s"\n    {\n      NAME="%s"\n      ATTRIBUTESET="LOOK"\n      POS-W-H=(%d, %d, 300, 30)\n'
                  '      OFFSET=(30, 0)\n      OFFSET=(270, 30)\n    }\n' % (kind, name, x, y))
    return page, boxes


def screen(walk=False):
    text = 'SOURCE_MAS="FONT.MAS"\nSOURCE_MAS="SCREENS.MAS"\n'
    page = ""
    if walk:
        text += 'ATTRIBUTESET="LOOK"\n{\n' + "".join('  FONT%d="2003Tri14"\n' % i for i in range(1, 5)) + "}\n"
        page, boxes = walk_gizmos()
    for name, (kind, caption, x, y) in GIZMOS.items():
        page += ('    GIZMO="%s"\n    {\n      NAME="%s"\n      POS-W-H=(%d, %d, %d, %d)\n      CAPTION1="%s"\n    }\n'
                 % (kind, name, x, y, W, H, caption))
    if walk:
        page += boxes
    page += ('    GIZMO="APP_Button_ExitGame"\n    {\n      NAME="EXIT"\n      POS-W-H=(300, 500, 200, 40)\n'
             '    }\n')
    return (text + 'LAYER="NORMAL"\n{\n  NAME="MAIN"\n  PAGE=""\n  {\n    NAME="PICTURES"\n    SURFACE="MainBack.tga"\n' + page +
            '  }\n}\n\nDOPAGE="PICTURES"\n')


class ThemePictures(unittest.TestCase):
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

    def expected_picture(self, game_path):
        """Pillow's reading of the file a game path names (None when there is none)."""
        path = self.on_disk(game_path)
        return np.array(Image.open(path).convert("RGB")) if os.path.exists(path) else None

    def check_walk_shot(self, name, state, frame0):
        img = np.array(Image.open(os.path.join(self.out, name + ".png")).convert("RGB"))
        veh, scene, weather, colour = state["veh"], state["scene"], state["weather"], state["colour"]
        stem = without_extension(veh)
        team = stem + "_theme.tga" if state["listed"] else "DFCarIcon.bmp"
        if self.expected_picture(team) is None:
            team = "DFCarIcon.bmp"
        own_map, folder_map = without_extension(scene) + "map.tga", parent_form(scene) + "map.tga"
        shown_map = own_map if self.expected_picture(own_map) is not None else folder_map
        names = {"THEMED": stem + "icon.tga", "MAKE": parent_form(veh) + "icon.tga",
                 "TRACK": without_extension(scene) + "pic.tga", "MAP": shown_map, "WEATHER": WEATHER_FILES[weather],
                 "TEAM": team}
        bad = []
        for gizmo, file in names.items():
            _, _, x, y = GIZMOS[gizmo]
            want = self.expected_picture(file)
            self.assertIsNotNone(want, "%s: the script wrote no %s" % (name, file))
            if not (img[y:y + H, x:x + W] == want[:H, :W]).all():
                bad.append("%s: %s, expected %s from %s" % (gizmo, img[y, x], want[0, 0], file))
        # Between the pictures' row and the boxes only the background shows.
        got = img[80:280].astype(int)
        want = frame0[80:280].astype(int) * np.array(colour) // 255
        worst = int(np.abs(got - want).max())
        if worst > 1:
            bad.append("background off by %d (colour %s)" % (worst, colour))
        self.assertEqual(bad, [], name)

    def test_the_boxes_change_the_pictures_and_the_exit_button_skips_the_relaunch(self):
        with open(os.path.join(find_path(self.folder, "Options"), "optionsLayout.osc"), "w") as f:
            f.write(screen(walk=True))
        relaunch = ["--exe", RECORDER, "--relaunch-dedicated"]
        recorded = os.path.join(self.folder, "relaunch_args.txt")
        # A run that quits without the button starts the recording script.
        r = self.harness("frames 2\nquit\n", relaunch)
        self.assertEqual(r.returncode, 0, r.stderr[-2000:])
        deadline = time.monotonic() + 30
        while not os.path.exists(recorded) and time.monotonic() < deadline:
            time.sleep(0.1)
        with open(recorded) as f:
            self.assertEqual(f.read().split("\n")[:-1], ["(unset)", "+dedicated"])
        os.remove(recorded)

        p = read_profile(self.profile_path())
        mode_index = int(p["Settings Type"].strip('"'))
        mode = MODES[mode_index]
        weather = int(p[mode + " Weather"].strip('"'))
        self.assertIn(weather, WEATHER_FILES, "the walk starts from a fixed weather")
        veh = p["Vehicle File"].strip('"')
        scene = p["Scene File"].strip('"')

        # Two cars the driver box lists, with colours of their own.
        vehicles = find_path(find_path(self.folder, "Season04"), "Vehicles")
        for folder, number, rgb in RIVALS:
            os.makedirs(os.path.join(vehicles, "Rival", folder))
            with open(os.path.join(vehicles, "Rival", folder, folder + ".veh"), "w") as f:
                f.write('Number="%s"\nDescription="%s"\nClasses="%s"\nColor=(%d, %d, %d)\n' % (number, folder, ALLOWED,
                                                                                            *rgb))
        listed = any(veh.lower().endswith("\\%s.veh" % r[0].lower()) for r in RIVALS)
        self.assertFalse(listed, "the profile's car is not one of the listed ones, so the box steps to the first")
        rival = ("Season04\\Vehicles\\Rival\\%s\\%s.veh" % (RIVALS[0][0], RIVALS[0][0])).upper()
        # The other track: the road course, whose folder has no map of its own.
        tracks = find_path(find_path(self.folder, "Season04"), "Tracks")
        road = [n for n in os.listdir(tracks) if n.lower() == "stellwyn_road"][0]
        self.assertNotEqual(scene.lower().split("\\")[-2], road.lower())
        road_scene = "Season04\\Tracks\\%s\\%s.scn" % (road, road)
        own = OWN_FROM_PROFILE[weather]
        chosen_weather = PROFILE_FROM_OWN.get(own + 1, 2)
        self.assertIn(chosen_weather, WEATHER_FILES)

        # Every picture the walk can name, each a solid colour of its own.
        rgb = iter([(250, 10, 10), (10, 250, 10), (10, 10, 250), (250, 250, 10), (10, 250, 250), (120, 60, 30),
                    (60, 30, 120), (30, 120, 60), (200, 100, 150), (150, 200, 100), (100, 150, 200), (90, 90, 90),
                    (220, 180, 60), (60, 180, 220)])
        for car in (veh, rival):
            self.picture(without_extension(car) + "icon.tga", next(rgb))
            self.picture(parent_form(car) + "icon.tga", next(rgb))
        self.picture(without_extension(rival) + "_theme.tga", next(rgb))
        self.picture("DFCarIcon.bmp", next(rgb))
        for s in (scene, road_scene):
            self.picture(without_extension(s) + "pic.tga", next(rgb))
        self.picture(without_extension(scene) + "map.tga", next(rgb))
        self.picture(parent_form(road_scene) + "map.tga", next(rgb))
        for w in (weather, chosen_weather):
            self.picture(WEATHER_FILES[w], next(rgb))
        # The background movie: a gradient first frame, a flat second one.
        movies = os.path.join(find_path(self.folder, "Options"), "Movies")
        os.makedirs(movies, exist_ok=True)
        yy, xx = np.mgrid[0:600, 0:800]
        frame0 = np.dstack([xx * 255 // 799, yy * 255 // 599, np.full_like(xx, 128)]).astype(np.uint8)
        Image.fromarray(frame0).save(os.path.join(self.out, "f0.bmp"))
        Image.new("RGB", (800, 600), (10, 20, 30)).save(os.path.join(self.out, "f1.bmp"))
        subprocess.run([tool("movwrite"), os.path.join(movies, "team.bik"), "--fps", "10", "--key", "1",
                        os.path.join(self.out, "f0.bmp"), os.path.join(self.out, "f1.bmp")], check=True,
                       stdout=subprocess.DEVNULL)

        def click(box):
            _, x, y = BOXES[box]
            return "mouse %d %d\nframes 2\nclick\nframes 4\n" % (x + 285, y + 15)

        r = self.harness("frames 3\nshot start\n" + click("DBOX") + "shot car\n" + click("TBOX") + "shot track\n" +
                         click("WBOX") + "shot weather\nmouse 400 520\nframes 2\nclick\nframes 20\nshot later\n"
                         "frames 2\n", relaunch)
        self.assertEqual(r.returncode, 0, r.stderr[-2000:])
        white = (255, 255, 255)
        state = {"veh": veh, "scene": scene, "weather": weather, "colour": white, "listed": False}
        self.check_walk_shot("start", state, frame0)
        state.update(veh=rival, colour=RIVALS[0][2], listed=True)
        self.check_walk_shot("car", state, frame0)
        state.update(scene=road_scene)
        self.check_walk_shot("track", state, frame0)
        state.update(weather=chosen_weather)
        self.check_walk_shot("weather", state, frame0)
        # The button ended the run: no later shot, the choices saved, no relaunch.
        self.assertFalse(os.path.exists(os.path.join(self.out, "later.png")))
        p = read_profile(self.profile_path())
        self.assertEqual(p["Vehicle File"].strip('"').lower(), rival.lower())
        self.assertEqual(p["Scene File"].strip('"').lower(), road_scene.lower())
        self.assertEqual(p[mode + " Weather"], '"%d"' % chosen_weather)
        time.sleep(3)  # a relaunch would have started the script by now
        self.assertFalse(os.path.exists(recorded))
        self.assertFalse(os.path.exists(os.path.join(self.folder, "relaunch_args.tmp")))


if __name__ == "__main__":
    unittest.main()
