"""The career purchases' low-bank check in the real program, worked out here.

The script writes the career rules (Career.gdb and the short season's file) and a
profile's Career.ini into a sample tree, then reads the rules back with a parser
of its own: the entry costs of the three races from the current one, a band-1
car's price, the research prices (level price times the speed's multiplier, in
float32 and truncated) and the repair prices (multiplier x wear x the band's
price + 0.5 in float32, truncated). For banks it chooses at the edge and one unit
below, it decides from those alone whether each purchase goes to its low-bank
page: when the bank less the price less the three entry costs is below zero.

tools/frontend_harness then clicks the purchase buttons (all with "errorCheck")
on a fixture career page whose destination pages have distinct solid
backgrounds; each shot (numpy) must show the page decided here. The research
price box's text, printed by the harness's `rows`, must equal Python's
"${:,}".format of the price."""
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

CAREER_GDB = """SeasonTypes
{
  Short = Career_Short.gdb
}
StartingBank = 1000
NumberOfOpponents = 0
ResearchTime
{
  l1 = 4
  l2 = 6
}
ResearchTimeReductionMultiplier
{
  s0 = 0
  s1 = 0.25
  s2 = 0.5
}
ResearchCost
{
  l1 = 1
  l2 = 2
}
ResearchCostMultipliers
{
  s0 = 49999
  s1 = 50000
  s2 = 50001
}
CarCost
{
  b1 = 50000
  b2 = 80000
}
CarRepairCost
{
  b1 = 100
  b2 = 200
}
CarRepairCostMultiplier = 1
CarSellPrice
{
  b1 = 25000
  b2 = 40000
}
"""
SEASON_GDB = """SeasonRaces
{
  R = Alpha
  R = Bravo
  R = Charlie
  R = Delta
}
SeasonRacesEntryCost
{
  C = 150
  C = 250
  C = 300
  C = 5000
}
"""
# The two cars of the repair run: (name, condition).
CARS = [("Default", 50), ("Worn", 49)]

# Layout rectangles (x, y, w, h) and the pages' colours.
BUTTONS = {"RESEARCH": (100, 100, 200, 40), "NEWCAR": (100, 160, 200, 40), "REPAIR": (100, 220, 200, 40)}
COST = (100, 300, 250, 22)
CARLIST = (100, 340, 250, 22)
BACK = (600, 520, 100, 40)
AWAY = (600, 460, 100, 40)
PAGES = {"CAREER": (40, 40, 40), "RELEASED": (20, 160, 40), "2003_CAREER_RD": (90, 90, 200),
         "2003_CAREER_START_RESEARCH_LOW_BANK": (200, 40, 40), "2003_CAREER_BUILD_CAR_LOW_BANK": (200, 160, 20),
         "2003_CAREER_REPAIR_CAR_LOW_BANK": (160, 40, 200)}
LOW_BANK = {"RESEARCH": "2003_CAREER_START_RESEARCH_LOW_BANK", "NEWCAR": "2003_CAREER_BUILD_CAR_LOW_BANK",
            "REPAIR": "2003_CAREER_REPAIR_CAR_LOW_BANK"}


def parse_rules(text):
    """Our own reading of the rules: {key: value} for plain lines and {key: [child
    values in order]} for blocks of one level."""
    out, block, lines = {}, None, [line.strip() for line in text.splitlines() if line.strip()]
    i = 0
    while i < len(lines):
        line = lines[i]
        if i + 1 < len(lines) and lines[i + 1] == "{":
            block = out.setdefault(line, [])
            i += 2
            while lines[i] != "}":
                block.append(lines[i].split("=", 1)[1].strip() if "=" in lines[i] else "")
                i += 1
        else:
            key, _, value = line.partition("=")
            out[key.strip()] = value.strip()
        i += 1
    return out


def f32(v):
    return np.float32(v)


class Rules:
    def __init__(self, gdb, season):
        self.r = parse_rules(gdb)
        self.r.update(parse_rules(season))

    def entry_costs(self, race):
        costs = [int(c) for c in self.r["SeasonRacesEntryCost"]]
        return sum(costs[race:race + 3])

    def car_cost(self, levels=(0, 0, 0, 0)):
        band = min(max(int((sum(levels) + 0.5) * 0.25), 1), 5)
        return int(self.r["CarCost"][band - 1])

    def research_cost(self, level, speed):
        return int(f32(self.r["ResearchCost"][level - 1]) * f32(self.r["ResearchCostMultipliers"][speed]))

    def repair_cost(self, condition, band=1):
        worn = f32(1.0) - f32(condition) * f32(0.01)
        value = f32(self.r["CarRepairCostMultiplier"]) * worn * f32(self.r["CarRepairCost"][band - 1]) + f32(0.5)
        return int(value)


def low_bank(bank, cost, entries):
    return bank - cost - entries < 0


def solid(name, colour, folder):
    Image.new("RGB", (800, 600), colour).save(os.path.join(folder, name))


def button(kind, name, rect, extra=""):
    return ('    GIZMO="%s"\n    {\n      NAME="%s"\n      ATTRIBUTESET="LOOK"\n      POS-W-H=(%d, %d, %d, %d)\n%s'
            '    }\n' % (kind, name, *rect, extra))


def release_to(page):
    return '      ACTIONS="Release"\n      {\n        DO_PAGE="%s"\n      }\n' % page


def screen():
    text = 'SOURCE_MAS="FONT.MAS"\nATTRIBUTESET="LOOK"\n{\n' + "".join(
        '  FONT%d="2003Tri14"\n' % i for i in range(1, 5)) + "}\n"
    text += 'LAYER="NORMAL"\n{\n  NAME="MAIN"\n'
    career = ""
    types = {"RESEARCH": "APP_Button_CareerNewResearchBegin", "NEWCAR": "APP_Button_CareerNewCarBegin",
             "REPAIR": "APP_Button_CareerRepairCar"}
    for name, rect in BUTTONS.items():
        career += button(types[name], name, rect, '      CAPTION2="errorCheck"\n' + release_to("RELEASED"))
    box = '      OFFSET=(30, 0)\n      OFFSET=(220, 22)\n'
    career += button("APP_SpinBox_CareerNewResearchType", "TYPE", (400, 300, 250, 22), box)
    career += button("APP_SpinBox_CareerNewResearchCost", "COST", COST, box)
    career += button("APP_SpinBox_CareerCycleCars", "CARS", CARLIST, box)
    career += button("APP_TextInput_CareerNewCarName", "NAME", (400, 340, 200, 22))
    career += button("Generic_Button_Normal", "AWAY", AWAY, release_to("RELEASED"))
    for page, colour in PAGES.items():
        text += '  PAGE=""\n  {\n    NAME="%s"\n    SURFACE="page%d%d%d.bmp"\n' % ((page,) + colour)
        if page == "CAREER":
            text += career
        else:
            text += button("Generic_Button_Normal", "BACK", BACK, release_to("CAREER"))
        text += "  }\n"
    return text + '}\n\nDOPAGE="CAREER"\n'


def career_ini(bank):
    cars = "".join('      Car\n      {\n        Name="%s"\n        Level0=0\n        Level1=0\n        Level2=0\n'
                   '        Level3=0\n        Condition=%d\n      }\n' % c for c in CARS)
    return ("SeasonType=0\nRaceIndex=0\nSession=-1\n\nParticipant\n{\n  VehicleFile=X.VEH\n  IsPlayer=1\n  Place=1\n"
            "  CareerData\n  {\n    Bank=%d\n    Reputation=50\n    CarNumber=1\n\n    CarData\n    {\n"
            '      CurrentCar="Default"\n%s    }\n  }\n}\n' % (bank, cars))


def centre(rect):
    return rect[0] + rect[2] // 2, rect[1] + rect[3] // 2


# Long frames: the program's waits (start-up, page fades) are timed, and every
# frame drawn costs the same whatever its length.
FRAME_MS = 200


def click(rect):
    x, y = centre(rect)
    return "mouse %d %d\nframes 1\nclick\nframes 5\n" % (x, y)


# The program opens on the career page and reads the profile's career a little later: the
# page is left and entered again, which sets its choices and the new car's name.
START = "frames 12\n" + click(AWAY) + click(BACK)


def shot(name):
    """A shot once the page has settled (a purchase can take a second to show its page)."""
    return "frames 8\nshot %s\n" % name


def step_up(rect):
    return "mouse %d %d\nframes 1\nclick\nframes 2\n" % (rect[0] + 240, rect[1] + 11)


class CareerPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp()
        cls.out = tempfile.mkdtemp()
        make_sample_tree(cls.folder)
        season = find_path(cls.folder, "Season04")
        for name, text in (("Career.gdb", CAREER_GDB), ("Career_Short.gdb", SEASON_GDB)):
            with open(os.path.join(season, name), "w") as f:
                f.write(text)
        with open(os.path.join(find_path(cls.folder, "Options"), "optionsLayout.osc"), "w") as f:
            f.write(screen())
        for colour in PAGES.values():
            solid("page%d%d%d.bmp" % colour, colour, cls.folder)
        # The rules as this script reads them.
        with open(os.path.join(season, "Career.gdb")) as f, open(os.path.join(season, "Career_Short.gdb")) as g:
            cls.rules = Rules(f.read(), g.read())
        cls.run_harness("frames 2\nquit\n")  # makes the profile

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, True)
        shutil.rmtree(cls.out, True)

    @classmethod
    def run_harness(cls, script, bank=None):
        if bank is not None:
            profile = os.path.join(find_path(cls.folder, "Save"), "Player")
            with open(os.path.join(profile, "Career.ini"), "w") as f:
                f.write(career_ini(bank))
        path = os.path.join(cls.out, "script.txt")
        with open(path, "w") as f:
            f.write(script)
        r = subprocess.run([HARNESS, "--frame-ms", str(FRAME_MS), "--script", path, "--out", cls.out], cwd=cls.folder, capture_output=True,
                           text=True, timeout=240, stdin=subprocess.DEVNULL)
        assert r.returncode == 0, r.stderr[-3000:]
        return r.stdout.splitlines()

    def page_in(self, shot):
        img = np.asarray(Image.open(os.path.join(self.out, shot + ".png")).convert("RGB")).astype(int)
        # A corner no gizmo covers.
        pixel = tuple(int(v) for v in img[int(20 * img.shape[0] / 600), int(780 * img.shape[1] / 800)])
        for page, colour in PAGES.items():
            if all(abs(a - b) <= 2 for a, b in zip(pixel, colour)):
                return page
        return "unknown %s" % (pixel,)

    def expect(self, shot, name, bank, cost):
        entries = self.rules.entry_costs(0)
        want = LOW_BANK[name] if low_bank(bank, cost, entries) else "RELEASED"
        self.assertEqual(self.page_in(shot), want, "%s: bank %d, cost %d, entries %d" % (shot, bank, cost, entries))

    def test_research_and_new_car_one_unit_short_then_research_at_the_edge(self):
        entries = self.rules.entry_costs(0)
        car = self.rules.car_cost()
        slow, fast = self.rules.research_cost(1, 0), self.rules.research_cost(1, 1)
        self.assertEqual((car, fast, slow + 1), (fast, car, car), "one price for the two short purchases")
        bank = car + entries - 1
        out = self.run_harness(
            START + "rows COST\n" + click(BUTTONS["NEWCAR"]) + shot("car_short") + click(BACK) +
            step_up(COST) + "rows COST\n" + click(BUTTONS["RESEARCH"]) + shot("research_short") + click(BACK) +
            click(BUTTONS["RESEARCH"]) + shot("research_edge") + "quit\n", bank)
        money = [line for line in out if line.startswith("$")]
        self.assertEqual(money, ["${:,}".format(slow), "${:,}".format(fast)], out)
        self.expect("car_short", "NEWCAR", bank, car)
        self.expect("research_short", "RESEARCH", bank, fast)
        self.expect("research_edge", "RESEARCH", bank, slow)
        # The two short ones show their low-bank page, the last one buys.
        self.assertEqual([self.page_in(s) for s in ("car_short", "research_short", "research_edge")],
                         [LOW_BANK["NEWCAR"], LOW_BANK["RESEARCH"], "RELEASED"])

    def test_new_car_at_the_edge(self):
        car = self.rules.car_cost()
        bank = car + self.rules.entry_costs(0)
        self.run_harness(START + click(BUTTONS["NEWCAR"]) + shot("car_edge") + "quit\n", bank)
        self.expect("car_edge", "NEWCAR", bank, car)
        self.assertEqual(self.page_in("car_edge"), "RELEASED")

    def test_repair_one_unit_short_then_at_the_edge(self):
        whole, worn = self.rules.repair_cost(CARS[0][1]), self.rules.repair_cost(CARS[1][1])
        self.assertEqual(worn, whole + 1)
        bank = whole + self.rules.entry_costs(0)
        # The car list starts on the first car; one step points the repair at the second.
        self.run_harness(START + step_up(CARLIST) + click(BUTTONS["REPAIR"]) + shot("repair_short") +
                         click(BACK) + click(BUTTONS["REPAIR"]) + shot("repair_edge") + "quit\n", bank)
        self.expect("repair_short", "REPAIR", bank, worn)
        self.expect("repair_edge", "REPAIR", bank, whole)
        self.assertEqual([self.page_in(s) for s in ("repair_short", "repair_edge")], [LOW_BANK["REPAIR"], "RELEASED"])


if __name__ == "__main__":
    unittest.main()
