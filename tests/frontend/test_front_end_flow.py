"""The front end's click path in the real program: tools/frontend_harness on a copy
of the sample tree whose screen file holds the path's pages, each on a solid
picture of its own colour, with one captioned button each.

With no profile the program opens on the add-profile page; "Arlo" is typed into
the name field and Add clicked; then Quick Race, the driver page, the circuit
(which starts the quick race: it loads, and its monitor page is shown over the
running session), the monitor's button back to the main menu, and Escape, which
clicks the main menu's exit button over the session. Each page's shot must show
that page's colour around its button and a caption's ink inside it (numpy over
Pillow); the program must quit cleanly from within the session, and the profile
it saved, read by this script's own parser, must be the typed name's, back in
the main menu's mode, with the first-run placeholder gone."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness_profile import read_profile  # noqa: E402
from e2e_support import TreeTest, find_path, read_trace, tool  # noqa: E402

HARNESS = tool("frontend_harness")

# Each page: its colour, and its one button (type, caption, rectangle x y w h).
PAGES = {
    "2003_PLAYERS_GENERAL": ((60, 60, 60), None),
    "PROFILE ADD": ((150, 40, 40), ("APP_Button_AddProfile", "Add", (100, 300, 240, 40))),
    "MAIN MENU": ((40, 120, 40), ("APP_Button_Quickrace", "Quick Race", (100, 160, 240, 40))),
    "TEAMDRIVERPAGE": ((40, 40, 150), ("APP_Button_TeamDriver", "Drive", (100, 220, 240, 40))),
    "SELECTCIRCUITPAGE": ((150, 120, 30), ("APP_Button_CircuitSelect", "Race", (300, 260, 240, 40))),
    "2003_SLPLYR_MONITOR": ((30, 130, 140),
                            ("APP_Button_ReturnToMain_PageSelectable", "Main Menu", (420, 400, 240, 40))),
}
NAME_FIELD = (100, 200, 240, 24)
EXIT_BUTTON = (560, 520, 200, 40)  # the main menu's escape target
NAME = "Arlo"
# Scan codes (0x8000 Shift) of the typed name, and Escape.
KEYS = [0x8000 | 0x1E, 0x13, 0x26, 0x18]
ESCAPE = 1
# Long frames: start-up and page fades are timed, and every frame costs the same.
FRAME_MS = 100


def solid(colour):
    return "page%d_%d_%d.bmp" % colour


def gizmo(kind, name, rect, extra=""):
    return ('    GIZMO="%s"\n    {\n      NAME="%s"\n      ATTRIBUTESET="LOOK"\n      POS-W-H=(%d, %d, %d, %d)\n%s'
            '    }\n' % ((kind, name) + tuple(rect) + (extra,)))


def screen():
    text = 'SOURCE_MAS="FONT.MAS"\nATTRIBUTESET="LOOK"\n{\n' + "".join(
        '  FONT%d="2003Tri14"\n' % i for i in range(1, 5)) + "}\n"
    text += 'LAYER="NORMAL"\n{\n  NAME="MAIN"\n'
    for page, (colour, button) in PAGES.items():
        text += '  PAGE=""\n  {\n    NAME="%s"\n    SURFACE="%s"\n' % (page, solid(colour))
        if page == "MAIN MENU":
            text += '    ESCTARGET="EXIT"\n'
            text += gizmo("APP_Button_ExitGame", "EXIT", EXIT_BUTTON, '      CAPTION1="Exit"\n')
        if page == "PROFILE ADD":
            text += gizmo("ZQ_TextInput_NewProfileName", "NAME", NAME_FIELD,
                          "      POS2-OFFSET=(0, 0, %d, %d)\n" % NAME_FIELD[2:])
        if button:
            kind, caption, rect = button
            actions = '      ACTIONS="RELEASE"\n      {\n        DO_PAGE="MAIN MENU"\n      }\n' \
                if page == "PROFILE ADD" else ""
            text += gizmo(kind, "BUTTON", rect, '      CAPTION1="%s"\n%s' % (caption, actions))
        text += "  }\n"
    return text + '}\n\nDOPAGE="MAIN MENU"\n'


def centre(rect):
    return rect[0] + rect[2] // 2, rect[1] + rect[3] // 2


def click(rect):
    x, y = centre(rect)
    return "mouse %d %d\nframes 2\nclick\nframes 3\n" % (x, y)


def shot(name):
    """A shot once the page's fade is over."""
    return "frames 12\nshot %s\n" % name


class FrontEndFlow(TreeTest):
    def lay_out(self, folder):
        super().lay_out(folder)
        with open(os.path.join(find_path(folder, "Options"), "optionsLayout.osc"), "w") as f:
            f.write(screen())
        for colour, _ in PAGES.values():
            Image.new("RGB", (800, 600), colour).save(os.path.join(folder, solid(colour)))

    def setUp(self):
        super().setUp()
        self.out = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.out, True)
        self.save = find_path(self.folder, "Save")
        self.assertEqual([f for _, _, files in os.walk(self.save) for f in files if f.upper().endswith(".PLR")], [])

    def run_harness(self, script):
        path = os.path.join(self.out, "script.txt")
        with open(path, "w") as f:
            f.write(script)
        return subprocess.run([HARNESS, "--frame-ms", str(FRAME_MS), "--script", path, "--out", self.out, "--", "trace=2"],
                              cwd=self.folder, capture_output=True, text=True, timeout=280,
                              stdin=subprocess.DEVNULL)

    def picture(self, name):
        return np.asarray(Image.open(os.path.join(self.out, name + ".png")).convert("RGB")).astype(int)

    def page_of(self, img, rect):
        """The page colour on a ring just outside the rectangle, or None when the ring is mixed."""
        h, w = img.shape[:2]
        sx, sy = w / 800.0, h / 600.0
        x, y, rw, rh = rect
        l, t, r, b = int((x - 6) * sx), int((y - 6) * sy), int((x + rw + 6) * sx), int((y + rh + 6) * sy)
        ring = np.concatenate([img[t, l:r], img[b, l:r], img[t:b, l], img[t:b, r]])
        for page, (colour, _) in PAGES.items():
            if (np.abs(ring - np.array(colour)).max(axis=1) <= 2).all():
                return page
        return None

    def inked(self, img, rect, page):
        """Pixels inside the rectangle far from the page's colour: the caption's ink."""
        h, w = img.shape[:2]
        sx, sy = w / 800.0, h / 600.0
        x, y, rw, rh = rect
        area = img[int((y + 2) * sy):int((y + rh - 2) * sy), int((x + 2) * sx):int((x + rw - 2) * sx)]
        return int((np.abs(area - np.array(PAGES[page][0])).max(axis=2) > 24).sum())

    def expect_page(self, name, page, rect):
        img = self.picture(name)
        self.assertEqual(self.page_of(img, rect), page, name)
        self.assertGreater(self.inked(img, rect, page), 20, "%s: no caption ink in the button" % name)

    def test_the_click_path(self):
        script = "frames 3\n" + shot("add")
        x, y = centre(NAME_FIELD)
        script += "mouse %d %d\nframes 1\nclick\nframes 2\n" % (x, y)
        script += "".join("key %d\nframes 1\n" % k for k in KEYS)
        script += "rows NAME\n" + shot("typed")
        script += click(PAGES["PROFILE ADD"][1][2]) + shot("main")
        script += click(PAGES["MAIN MENU"][1][2]) + shot("teamdriver")
        script += click(PAGES["TEAMDRIVERPAGE"][1][2]) + shot("circuit")
        script += click(PAGES["SELECTCIRCUITPAGE"][1][2]) + shot("monitor")
        script += click(PAGES["2003_SLPLYR_MONITOR"][1][2]) + shot("main_again")
        script += "key %d\nframes 30\n" % ESCAPE
        # Reached only when Escape did not quit: the harness's own quit ends the run.
        script += "shot after_escape\nquit\n"
        r = self.run_harness(script)
        self.assertEqual(r.returncode, 0, r.stdout[-2000:] + r.stderr[-3000:])

        # The typed name, as the field shows it.
        self.assertIn(NAME, r.stdout.splitlines(), r.stdout)

        self.expect_page("add", "PROFILE ADD", PAGES["PROFILE ADD"][1][2])
        self.expect_page("typed", "PROFILE ADD", NAME_FIELD)
        self.expect_page("main", "MAIN MENU", PAGES["MAIN MENU"][1][2])
        self.expect_page("teamdriver", "TEAMDRIVERPAGE", PAGES["TEAMDRIVERPAGE"][1][2])
        self.expect_page("circuit", "SELECTCIRCUITPAGE", PAGES["SELECTCIRCUITPAGE"][1][2])
        self.expect_page("monitor", "2003_SLPLYR_MONITOR", PAGES["2003_SLPLYR_MONITOR"][1][2])
        self.expect_page("main_again", "MAIN MENU", EXIT_BUTTON)
        # Escape quit before the script's later shot.
        self.assertFalse(os.path.exists(os.path.join(self.out, "after_escape.png")))

        # The profile on disk: the typed name's own folder and file, the placeholder gone.
        found = sorted(os.path.relpath(os.path.join(d, f), self.save)
                       for d, _, files in os.walk(self.save) for f in files if f.upper().endswith(".PLR"))
        self.assertEqual(found, [os.path.join(NAME, NAME + ".PLR")])
        self.assertFalse(os.path.exists(os.path.join(self.save, "Player")))
        profile = read_profile(os.path.join(self.save, NAME, NAME + ".PLR"))
        # The main menu over the session set the mode back to 3.
        self.assertEqual(profile.get("Settings Type"), '"3"')
        # One session, loaded on the sample oval; the front end ran over it until the
        # quit, which ended the program from the Run phase.
        trace = read_trace(self.folder)
        self.assert_in_order(trace, [
            "Entered Options::Setup()", "Entered Game::Init()", "TRACKS\\Oval\\Oval.AIW", "Entered Game::Restart()",
            "Entered Game::Post()", "Entered Game::Exit()"])
        self.assertEqual(trace.count("Entered Game::Setup()"), 1, trace[-3000:])
        self.assertEqual(trace.count("Entered Game::Init()"), 1)

    def assert_in_order(self, text, parts):
        at = 0
        for part in parts:
            found = text.find(part, at)
            self.assertGreaterEqual(found, 0, "%r not found after offset %d" % (part, at))
            at = found + len(part)


if __name__ == "__main__":
    unittest.main()
