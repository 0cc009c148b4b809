"""The pictures that follow the player's choices, changed through the page's own
boxes in the real program (the front-end harness on the sample tree).

The pictures' page of test_theme_pictures.py also holds the driver, track and
weather boxes and the team-coloured background. The harness clicks each box once
(the car to one of two cars the script adds, the track to the road course, which
has no map of its own, the weather one step) and takes a shot after each click:
every picture's rectangle must equal Pillow's reading of the file the naming rules
give for the choices made so far, and the background the movie's first frame
times the chosen car's colour (white for a car not listed), within 1. The run
leaves through the exit button with the executable pointed at a recording script
and a dedicated relaunch asked for: the profile keeps the three choices and the
script never runs, while a run that quits without the button does start it."""
import os
import subprocess
import sys
import time
import unittest

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.join(os.environ["SW_SOURCE_DIR"], "tests", "e2e"))
from e2e_support import find_path, tool  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness_profile import read_profile  # noqa: E402
from test_theme_pictures import (GIZMOS, H, MODES, WEATHER_FILES, W, PictureTree, parent_form, screen,  # noqa: E402
                                 without_extension)

RECORDER = os.path.join(os.environ["SW_SOURCE_DIR"], "tests", "frontend", "dump_args.py")
# The boxes: (type, left, top), 300 x 30 with the value between x + 30 and x + 270
# (a press right of it steps to the next entry).
BOXES = {"DBOX": ("APP_SpinBox_DriverSelect", 100, 300), "TBOX": ("APP_SpinBox_TrackSelect", 100, 350),
         "WBOX": ("APP_SpinBox_RaceCond_Weather", 100, 400)}
# Two cars the driver box lists (the profile's allowed classes): (folder, number, colour).
RIVALS = [("Rival40", "40", (200, 120, 40)), ("Rival41", "41", (40, 200, 120))]
ALLOWED = "VARNOK ClosedWheel 2003"
# The weather box: its own value for a profile weather and back.
OWN_FROM_PROFILE = {0: 2, 2: 0, 3: 1, 4: 3}
PROFILE_FROM_OWN = {1: 3, 2: 0, 3: 4}


def walk_screen():
    """The background first (drawn under everything), the boxes after the pictures."""
    look = 'ATTRIBUTESET="LOOK"\n{\n' + "".join('  FONT%d="2003Tri14"\n' % i for i in range(1, 5)) + "}\n"
    back = ('    GIZMO="APP_Picture_TeamColoredBink"\n    {\n      NAME="BACK"\n      POS-W-H=(0, 0, 800, 600)\n'
            '      CAPTION1="team.bik"\n      CAPTION2="off"\n    }\n')
    boxes = ""
    for name, (kind, x, y) in BOXES.items():
        boxes += ('    GIZMO="%s"\n    {\n      NAME="%s"\n      ATTRIBUTESET="LOOK"\n      POS-W-H=(%d, %d, 300, 30)\n'
                  '      OFFSET=(30, 0)\n      OFFSET=(270, 30)\n    }\n' % (kind, name, x, y))
    return screen(look, back, boxes)


class ThemeWalk(PictureTree):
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
            f.write(walk_screen())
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
