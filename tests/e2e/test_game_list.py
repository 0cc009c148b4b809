"""The game list in the real program: a dedicated server runs on its own tree and
Debian's quakestat reads its answer; the front-end harness, on a copy of the
sample tree whose front end is one fixture lobby page, types the server's query
address into the address field, adds it and prints the list. The row's host,
map and players/limit cells equal quakestat's; the row's glyphs (Pillow, numpy)
have the colour of the font quakestat's answer calls for: the fixture fonts draw
grey, red and black glyphs (grey unless "openplaying", else red with a password,
else black). Two runs: without a password, then with one. In the second the
harness also tries to join: a click on the row, a wrong password typed and Join
clicked; the server refuses, and the failure page (told by its solid background)
shows the reason in its text (glyphs in the text's rectangle)."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "frontend"))
from e2e_support import Program, TreeTest, find_path, tool  # noqa: E402
from test_dedicated_server import SETTINGS, make_tree  # noqa: E402
from test_server_list import quakestat  # noqa: E402
from test_text_inputs import FONT_BACKGROUND, INK, font_picture  # noqa: E402

HARNESS = tool("frontend_harness")
GREY, RED, BLACK = (128, 128, 128), (255, 0, 0), (0, 0, 0)
FONTS = {"FTCH14GRY.BMP": GREY, "FTCH14RED.BMP": RED, "FTCH14BLK.BMP": BLACK, "LISTFONT.BMP": (255, 255, 255)}
# The fixture fonts' own background, so that black ink stays ink.
KEYED = (0, 0, 255)

ADDRESS_FIELD = (100, 60, 400, 20)
ADD_BUTTON = (550, 60, 150, 30)
PASSWORD_FIELD = (100, 100, 400, 20)
JOIN_BUTTON = (550, 100, 150, 30)
GAME_LIST = (50, 150, 700, 300)
# The failure page's background (a solid picture in the fixture archive) and text.
BACKGROUNDS = {"FAILBACK.BMP": (0, 160, 160)}
FAIL_TEXT = (100, 200, 600, 40)

SCREEN = """SOURCE_MAS="MPFONTS.MAS"
SOURCE_MAS="SCREENS.MAS"

ATTRIBUTESET="Look"
{
  FONT1="LISTFONT"
}

LAYER="NORMAL"
{
  NAME="MAIN"
  PAGE=""
  {
    NAME="MPLOBBY"
    SURFACE="MainBack.tga"
    GIZMO="ZQ_TextInput_Multi_Host_IP_Address"
    {
      NAME="ADDRESS"
      POS-W-H=(%(address)s)
      POS2-OFFSET=(0, 0, 400, 20)
      ATTRIBUTESET="Look"
    }
    GIZMO="APP_Button_Multiplayer_AddServer"
    {
      NAME="ADD"
      POS-W-H=(%(add)s)
      ATTRIBUTESET="Look"
    }
    GIZMO="APP_Unique_Selbox_Multiplayer_GameList"
    {
      NAME="GAMELIST"
      POS-W-H=(%(list)s)
      ATTRIBUTESET="Look"
      CAPTION1="0 300 500 600"
    }
    GIZMO="ZQ_TextInput_MultiGamePassword"
    {
      NAME="PASSWORD"
      POS-W-H=(%(password)s)
      POS2-OFFSET=(0, 0, 400, 20)
      ATTRIBUTESET="Look"
    }
    GIZMO="APP_Button_Multiplayer_Join"
    {
      NAME="JOIN"
      POS-W-H=(%(join)s)
      ATTRIBUTESET="Look"
    }
  }
  PAGE=""
  {
    NAME="JOIN FAILURE PAGE"
    SURFACE="FAILBACK.BMP"
    GIZMO="APP_TextValue_MP_Join_Failure_Message"
    {
      NAME="FAILTEXT"
      POS-W-H=(%(fail)s)
      ATTRIBUTESET="Look"
    }
  }
}

DOPAGE="MPLOBBY"
""" % {k: ", ".join(map(str, v)) for k, v in {"address": ADDRESS_FIELD, "add": ADD_BUTTON, "list": GAME_LIST,
                                                "password": PASSWORD_FIELD, "join": JOIN_BUTTON,
                                                "fail": FAIL_TEXT}.items()}

# Scan codes of the address's characters (0x8000 Shift).
KEYS = {str(d): 0x01 + d for d in range(1, 10)}
KEYS["0"] = 0x0B
KEYS["."] = 0x34
KEYS[":"] = 0x8000 | 0x27
KEYS.update({"w": 0x11, "r": 0x13, "o": 0x18, "n": 0x31, "g": 0x22})


def click(rect):
    l, t, w, h = rect
    return ["mouse %d %d" % (l + w // 2, t + h // 2), "frames 1", "click", "frames 2"]


def type_into(rect, text):
    l, t, w, h = rect
    lines = ["mouse %d %d" % (l + 20, t + h // 2), "click", "frames 2"]
    for c in text:
        lines += ["key %d" % KEYS[c], "frames 1"]  # a repeated key needs a frame up
    return lines


def font_in(colour):
    """The text fields' fixture font with its ink in `colour` over a keyed background."""
    img = font_picture()
    ink = (img == INK).all(axis=2)
    background = (img == FONT_BACKGROUND).all(axis=2)
    img[background] = KEYED
    img[ink] = colour
    return img


def expected_colour(rules):
    if rules.get("gamemode") != "openplaying":
        return GREY
    return RED if rules.get("password") == "1" else BLACK


class GameList(TreeTest):
    def lay_out(self, folder):
        super().lay_out(folder)
        options = find_path(folder, "Options")
        pictures = tempfile.mkdtemp()
        try:
            for name, colour in FONTS.items():
                Image.fromarray(font_in(colour)).save(os.path.join(pictures, name))
            for name, colour in BACKGROUNDS.items():
                Image.new("RGB", (800, 600), colour).save(os.path.join(pictures, name))
            subprocess.run([tool("maswrite"), "create", os.path.join(os.path.abspath(options), "MPFONTS.MAS"),
                            *FONTS, *BACKGROUNDS], cwd=pictures, check=True, stdout=subprocess.DEVNULL, timeout=60)
        finally:
            shutil.rmtree(pictures, True)
        with open(os.path.join(options, "optionsLayout.osc"), "w") as f:
            f.write(SCREEN)
        # A profile that leaves the list alone on entry (no LAN search to wait out).
        profile = os.path.join(find_path(folder, "Save"), "Lister")
        os.makedirs(profile, exist_ok=True)
        with open(os.path.join(profile, "Lister.PLR"), "w") as f:
            f.write('Gamelist AutoRefresh (LAN)="0"\n')

    def start_server(self, password):
        tree = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tree, True)
        make_tree(tree)
        with open(os.path.join(tree, "Save", "DedicatedServer.ini"), "w") as f:
            f.write(SETTINGS.replace('Password="pw42"', 'Password="%s"' % password) + "\n[TRACKS]\nAlpha 300\n")
        self.server = Program(tree)
        port = int(self.server.wait_for(r"^Answering server queries on UDP port (\d+)$").group(1))
        self.server.wait_for(r"^\[status\] E2E Cup \|")
        return port

    def run_harness(self, port, join=False):
        out = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, out, True)
        lines = ["frames 3"] + type_into(ADDRESS_FIELD, "127.0.0.1:%d" % port) + click(ADD_BUTTON)
        lines += ["frames 40", "shot list", "rows ADDRESS", "rows GAMELIST"]
        if join:
            # The row (its top line), a wrong password, Join: the refusal's page.
            l, t, w, h = GAME_LIST
            lines += ["mouse %d %d" % (l + 20, t + 3), "frames 1", "click", "frames 2"]
            lines += type_into(PASSWORD_FIELD, "wrong") + click(JOIN_BUTTON)
            lines += ["frames 100", "shot refused"]
        lines += ["quit"]
        script = os.path.join(out, "script.txt")
        with open(script, "w") as f:
            f.write("\n".join(lines) + "\n")
        r = subprocess.run([HARNESS, "--script", script, "--out", out], cwd=self.folder, capture_output=True,
                           text=True, timeout=240, stdin=subprocess.DEVNULL)
        self.assertEqual(r.returncode, 0, r.stderr[-3000:])
        return r.stdout.splitlines()[1:], out  # after the banner

    def check_run(self, password):
        port = self.start_server(password)
        server, rules, _ = quakestat(port)
        rows, out = self.run_harness(port, join=bool(password))
        png = os.path.join(out, "list.png")
        self.server.kill()
        self.server = None
        self.assertEqual(rows[0], "127.0.0.1:%d" % port)
        if password:
            # Refused: the failure page, its text showing a reason (the list font's
            # white ink; an empty reason draws none).
            img = np.array(Image.open(os.path.join(out, "refused.png")).convert("RGB"))
            corner = img[550:600, 0:50].reshape(-1, 3)
            self.assertTrue((corner == BACKGROUNDS["FAILBACK.BMP"]).all(), corner[0])
            l, t, w, h = FAIL_TEXT
            ink = (img[t:t + h, l:l + w] == FONTS["LISTFONT.BMP"]).all(axis=2)
            self.assertGreater(int(ink.sum()), 50)
        self.assertEqual(len(rows), 2, rows)
        cells = rows[1].split("\t")
        self.assertEqual(len(cells), 5, cells)  # four cells, each followed by a tab
        self.assertEqual(cells[0], server.findtext("name"))
        self.assertEqual(cells[1], server.findtext("map"))
        self.assertEqual(cells[2], "%s/%s" % (server.findtext("numplayers"), server.findtext("maxplayers")))
        self.assertTrue(cells[3].isdigit(), cells)
        self.assertEqual(rules.get("password"), "1" if password else "0")

        # The row's glyphs: only the expected colour among the three fonts' inks.
        l, t, w, h = GAME_LIST
        area = np.array(Image.open(png).convert("RGB"))[t:t + h, l:l + w]
        counts = {c: int((area == c).all(axis=2).sum()) for c in (GREY, RED, BLACK)}
        want = expected_colour(rules)
        self.assertGreater(counts[want], 50, counts)
        for c in (GREY, RED, BLACK):
            if c != want:
                self.assertEqual(counts[c], 0, counts)
        return want

    def test_rows_match_quakestat_and_fonts_follow_the_answer(self):
        self.assertEqual(self.check_run(""), BLACK)
        self.assertEqual(self.check_run("pw42"), RED)


if __name__ == "__main__":
    unittest.main()
