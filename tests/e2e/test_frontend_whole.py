"""The front end whole, in the real program: tools/frontend_harness runs the sample
tree's reference pages (data/sample/Options/optionsLayout.osc, pictures from
tools/make-sample.sh) twice, by scripted clicks and keys on the harness's frame
clock.

The first start names the profile and quits from the main menu; this script then
sets QUICK "Opponents" to 3 in the profile with its own reader and writer. The
second start walks main menu, options and back, Quick Race, the driver and the
circuit pages into a quick race, whose monitor shows over the paused race; the
garage over it (a step of the brake balance), the mode's monitor page on leaving
it, the main menu over the running session, a second quick race (the first session
posted, the front end set up again), its monitor, and the main menu
to quit: the phases Enter, Setup, Init, Restart, Post, Setup, Init, Restart, Post,
Exit and the profile in mode 3. The same walk runs again at 1024 x 768.

Every shot is checked against the screen file as this script reads it (its own
reader: LAYER, PAGE and GIZMO blocks, SURFACE, POS-W-H, POSITION, WIDTH_HEIGHT,
attribute-set sizes) and the page's background picture taken from the archive
with Pillow: outside the page's gizmo rectangles the shot is the background
(exactly at 800 x 600, within 1 per channel of Pillow's nearest-neighbour scaling
at 1024 x 768), and at 800 x 600 every gizmo has ink inside its rectangle. The
garage's boxes show the setup this script works out from the sample car's own
files, and its brake-bias bar is the rectangle the bar's rule gives. Around
the runs the data tree is hashed: only files under Save and the log folder (and the
tree's instance lock) may change."""
import importlib.util
import io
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
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "support"))
from car_files import gear_file, keys, nums  # noqa: E402
from e2e_support import TreeTest, find_path, read_trace, tool, tree_hashes  # noqa: E402

# The archive reader of the sample tree's own checks (tests/tools; the name is taken here).
_spec = importlib.util.spec_from_file_location("sample_tree_files", os.path.join(HERE, "..", "tools",
                                                                                 "test_sample_cars.py"))
_module = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_module)
read_mas = _module.read_mas
read_mts = _module.read_mts

HARNESS = tool("frontend_harness")
NAME = "Arlo"
# Scan codes of the typed name (0x8000 Shift).
NAME_KEYS = [0x8000 | 0x1E, 0x13, 0x26, 0x18]
# Long frames: a page's fade takes 0.35 s, and every frame costs the same.
FRAME_MS = 100
FADE_FRAMES = 6
LOCK_FILE = "Stellwyn_APP_MUTEX_.lock"
CHART_RED = (255, 0, 0)
# Gizmos that may rightly draw nothing on the walk: the garage's file list shows the
# chosen folder's setups, and the sample's general folder holds none.
NO_INK_YET = {"SETUP FILES"}
# The monitor's texts that must draw at every mode (the event's name is read from
# the current scene, which a second start used to leave unset).
MONITOR_TEXTS = ("EVENT", "SESSION")
# The font picture's layout: 6 rows of cells, each with a grid line and an
# end-signal row above its glyphs.
FONT_ROWS, FONT_ROW_EXTRA = 6, 2
GRID_FONT = "2003TRI14."  # the grid's attribute set's FONT1
# The profile's quick-race starting place: 0 draws one, 44 takes the qualifying order.
RANDOM_PLACE, AS_QUALIFIED = 0, 44


# ---- The screen file, read from its grammar

def normalise(raw):
    """A line as the screen reader sees it: comment gone, upper case and no blanks
    inside parentheses outside quotes."""
    out, quoted, depth = [], False, 0
    i = 0
    while i < len(raw):
        c = raw[i]
        if not quoted and raw.startswith("//", i):
            break
        if c == '"':
            quoted = not quoted
        elif not quoted:
            if c == "(":
                depth += 1
            elif c == ")":
                depth -= 1
            elif depth > 0 and c in " \t":
                i += 1
                continue
            c = c.upper()
        out.append(c)
        i += 1
    return "".join(out).strip()


def key_value(line):
    key, _, value = line.partition("=")
    return key.strip(), value.strip()


def text_of(value):
    m = re.match(r'^"([^"]*)"', value)
    return m.group(1) if m else None


def numbers_of(value):
    m = re.match(r"^\(([^)]*)\)", value)
    return [int(float(x)) for x in m.group(1).split(",")] if m else []


class Screens:
    """Pages by name: {"name", "layer", "surface", "gizmos": [{"type", "name",
    "rect" (l, t, r, b), "caption3"}]}; attribute sets' sizes."""

    def __init__(self, text):
        self.lines = [normalise(l) for l in text.splitlines()]
        self.lines = [l for l in self.lines if l]
        self.at = 0
        self.pages, self.set_sizes = {}, {}
        self.top()

    def block(self):
        """The statements of the block that opens on the next line; nested blocks
        come back as (statement, [their lines])."""
        assert "{" in self.lines[self.at], self.lines[self.at]
        self.at += 1
        out = []
        while self.at < len(self.lines):
            line = self.lines[self.at]
            self.at += 1
            if "}" in line:
                return out
            if self.at < len(self.lines) and "{" in self.lines[self.at] and "}" not in self.lines[self.at]:
                out.append((line, self.block()))
            else:
                out.append((line, None))
        return out

    def top(self):
        while self.at < len(self.lines):
            line = self.lines[self.at]
            self.at += 1
            key, value = key_value(line)
            opens = self.at < len(self.lines) and "{" in self.lines[self.at]
            if not opens:
                continue
            body = self.block()
            if key == "ATTRIBUTESET":
                for l, _ in body:
                    k, v = key_value(l)
                    if k == "SIZE":
                        self.set_sizes[text_of(value)] = numbers_of(v)
            elif key == "LAYER":
                self.layer(body)

    def layer(self, body):
        name = ""
        for line, inner in body:
            key, value = key_value(line)
            if key == "NAME":
                name = text_of(value).upper()
            elif key == "PAGE" and inner is not None:
                self.page(name, inner)

    def page(self, layer, body):
        page = {"name": "", "layer": layer, "surface": None, "gizmos": []}
        for line, inner in body:
            key, value = key_value(line)
            if key == "NAME":
                page["name"] = text_of(value).upper()
            elif key == "SURFACE":
                page["surface"] = text_of(value)
            elif key == "GIZMO" and inner is not None:
                page["gizmos"].append(self.gizmo(text_of(value), inner))
        self.pages[page["name"]] = page

    def gizmo(self, kind, body):
        l = t = r = b = 0
        sized = False
        g = {"type": kind.upper(), "name": "", "caption3": "", "offsets": []}
        for line, _ in body:
            key, value = key_value(line)
            n = numbers_of(value)
            if key == "NAME":
                g["name"] = text_of(value).upper()
            elif key == "OFFSET" and len(n) >= 2:
                g["offsets"].append((n[0], n[1]))
            elif key == "POS-W-H" and len(n) >= 4:
                l, t, r, b, sized = n[0], n[1], n[0] + n[2], n[1] + n[3], True
            elif key == "POSITION" and len(n) >= 2:
                l, t, r, b = n[0], n[1], n[0] + r - l, n[1] + b - t
            elif key == "WIDTH_HEIGHT" and len(n) >= 2:
                r, b, sized = l + n[0], t + n[1], True
            elif key == "ATTRIBUTESET" and not sized and text_of(value) in self.set_sizes:
                w, h = self.set_sizes[text_of(value)][:2]
                r, b = l + w, t + h
            elif key == "CAPTION3":
                g["caption3"] = text_of(value)
        if r <= l or b <= t:
            r, b = l + 100, t + 100
        g["rect"] = (l, t, r, b)
        return g


# ---- Pictures

def background(pictures, surface, size):
    """The page's background picture at the shot's size, as an int array."""
    for name, data in pictures.items():
        if name.upper() == surface.upper():
            img = Image.open(io.BytesIO(data)).convert("RGB")
            if img.size != size:
                img = img.resize(size, Image.NEAREST)
            return np.asarray(img).astype(int)
    raise AssertionError("no picture " + surface)


def screen_rect(rect, w, h):
    """A layout rectangle on a w x h shot, grown by a pixel where scaling rounds."""
    l, t, r, b = rect
    sx, sy = w / 800.0, h / 600.0
    grow = 0 if (w, h) == (800, 600) else 1
    return (max(0, int(l * sx) - grow), max(0, int(t * sy) - grow),
            min(w, -int(-r * sx) + grow), min(h, -int(-b * sy) + grow))


# ---- The profile, read and written here

def set_profile_value(path, key, value):
    """Rewrites the one Key="value" line of key (plain text profile)."""
    with open(path, "rb") as f:
        lines = f.read().decode("latin-1").split("\n")
    pattern = re.compile(r'^%s\s*=' % re.escape(key))
    hits = [i for i, l in enumerate(lines) if pattern.match(l)]
    assert len(hits) == 1, (key, hits)
    lines[hits[0]] = '%s="%s"' % (key, value)
    with open(path, "wb") as f:
        f.write("\n".join(lines).encode("latin-1"))


def profile_value(path, key):
    with open(path, "rb") as f:
        for line in f.read().decode("latin-1").split("\n"):
            m = re.match(r'^%s\s*=\s*"([^"]*)"' % re.escape(key), line)
            if m:
                return m.group(1)
    return None


# ---- The sample car's setup, read here

SAMPLE_CAR = "Stellwyn07.veh"  # the tree's one racing car, which the field gives the player
GARAGE_BOXES = ("BRAKE BALANCE", "FUEL LEVEL", "GEAR FINAL")
LITRES_TO_GALLONS = 0.26417203728418465
BAR_INK = (1, 1, 1)


def find_file(root, name):
    hits = [os.path.join(d, f) for d, _, files in os.walk(root) for f in files if f.lower() == name.lower()]
    assert len(hits) == 1, (name, hits)
    return hits[0]


def setting(car, stem):
    """(min, step, count, index) of a range and its setting (their first lines)."""
    lo, step, count = nums(car[stem.lower() + "range"][0])
    return lo, step, int(count), int(car[stem.lower() + "setting"][0])


def balance_text(lo, step, _count, index):
    v = lo + index * step
    return "%4.1f:%4.1f" % (100 - v * 100, v * 100)


def half_up(x):
    return int(np.floor(x + 0.5))


def bar_rect(gizmo, record, w, h):
    """The brake-bias bar on a w x h screen: from offset point 0's x and the bar top
    to the gizmo's right and bottom, the fraction value / width of the range held to
    0..1 and the top held inside the gizmo; layout to pixels rounded."""
    lo, step, count, index = record
    l, t, r, b = gizmo["rect"]
    (px0, py0), (_, py1) = gizmo["offsets"][:2]
    x0, y0, y1 = l + px0, t + py0, t + py1
    width = (count - 1) * step
    f = 0.0 if width == 0 else min(max((lo + index * step) / width, 0.0), 1.0)
    top, left = max(int(y1 - (y1 - y0) * f), t), max(x0, l)
    sx, sy = w / 800.0, h / 600.0
    return half_up(left * sx), half_up(top * sy), half_up(r * sx), half_up(b * sy)
def vehicle_keys(folder):
    """Every .veh file below folder: [{key: value}] of its Key="value" lines."""
    out = []
    for here, _, files in os.walk(folder):
        for f in files:
            if f.lower().endswith(".veh"):
                with open(os.path.join(here, f), "rb") as fh:
                    text = fh.read().decode("latin-1")
                out.append(dict(re.findall(r'^\s*([^=/\s][^=]*?)\s*=\s*"([^"]*)"', text, re.M)))
    return out


def ink_bands(mask):
    """(first, last) of each run of consecutive rows of mask that hold ink."""
    rows = np.nonzero(mask.any(axis=1))[0]
    bands = []
    for y in rows.tolist():
        if bands and y == bands[-1][1] + 1:
            bands[-1][1] = y
        else:
            bands.append([y, y])
    return [tuple(b) for b in bands]


# ---- Scripts

def centre(page, gizmo):
    l, t, r, b = gizmo["rect"]
    return (l + r) // 2, (t + b) // 2


class Script:
    def __init__(self, screens):
        self.screens, self.text, self.shots = screens, "", []

    def click(self, page, gizmo):
        g = next(g for g in self.screens.pages[page]["gizmos"] if g["name"] == gizmo)
        self.text += "mouse %d %d\nframes 2\nclick\nframes 3\n" % centre(page, g)

    def shot(self, name, page):
        self.text += "frames %d\nshot %s\n" % (FADE_FRAMES, name)
        self.shots.append((name, page))

    def step_up(self, page, gizmo):
        """A press right of a spin box's value: one step up."""
        g = next(g for g in self.screens.pages[page]["gizmos"] if g["name"] == gizmo)
        l, t, r, b = g["rect"]
        self.text += "mouse %d %d\nframes 2\nclick\nframes 3\n" % (r - 5, (t + b) // 2)

    def key(self, code):
        self.text += "key %d\nframes 1\n" % code


class FrontEndWhole(TreeTest):
    def setUp(self):
        super().setUp()
        self.out = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.out, True)
        self.options = find_path(self.folder, "Options")
        with open(os.path.join(self.options, "optionsLayout.osc")) as f:
            self.screens = Screens(f.read())
        self.pictures = read_mas(find_path(self.options, "SCREENS.MAS"))

    def run_harness(self, script, *args):
        path = os.path.join(self.out, "script.txt")
        with open(path, "w") as f:
            f.write(script.text)
        return subprocess.run([HARNESS, "--frame-ms", str(FRAME_MS), "--script", path, "--out", self.out, *args,
                               "--", "trace=2"], cwd=self.folder, capture_output=True, text=True, timeout=420,
                              stdin=subprocess.DEVNULL)

    def check_shots(self, script, stderr, size):
        shown = dict(re.findall(r"^shot (\S+) (.+)$", stderr, re.M))
        for name, page in script.shots:
            with self.subTest(shot=name, size=size):
                self.assertEqual(shown.get(name), page, stderr[-2000:])
                self.check_picture(name, self.screens.pages[page], size)

    def check_picture(self, name, page, size):
        img = np.asarray(Image.open(os.path.join(self.out, name + ".png")).convert("RGB")).astype(int)
        w, h = size
        self.assertEqual(img.shape, (h, w, 3))
        back = background(self.pictures, page["surface"], size)
        outside = np.ones((h, w), bool)
        rects = [screen_rect(g["rect"], w, h) for g in page["gizmos"]]
        for l, t, r, b in rects:
            outside[t:b, l:r] = False
        diff = np.abs(img - back).max(axis=2)
        if any(g["type"] == "APP_PICTURE_GEARRATIOS" for g in page["gizmos"]):
            # The gear chart's red lines run past its plot for speeds above 100 units.
            outside &= ~(img == CHART_RED).all(axis=2)
        limit = 0 if size == (800, 600) else 1
        bad = np.argwhere(outside & (diff > limit))
        self.assertEqual(len(bad), 0, "%s: %d pixels off the background outside the gizmos, first (y, x) %s"
                         % (name, len(bad), bad[:3].tolist()))
        if size != (800, 600):
            return  # ink is counted at the layout's own size
        for g, (l, t, r, b) in zip(page["gizmos"], rects):
            if g["name"] in NO_INK_YET:
                continue
            ink = int((diff[t:b, l:r] > 1).sum())
            self.assertGreater(ink, 0, "%s: no ink in %s" % (name, g["name"]))

    def first_start(self):
        s = Script(self.screens)
        s.shot("add", "PROFILE ADD")
        s.click("PROFILE ADD", "PROFILE NAME")
        for k in NAME_KEYS:
            s.key(k)
        s.text += "rows PROFILE NAME\n"
        s.click("PROFILE ADD", "PROFILE ADD BUTTON")
        s.shot("main", "MAIN MENU")
        s.click("MAIN MENU", "EXIT")
        s.text += "frames 10\nshot after_exit\n"
        r = self.run_harness(s)
        self.assertEqual(r.returncode, 0, r.stdout[-2000:] + r.stderr[-3000:])
        self.assertIn(NAME, r.stdout.splitlines())
        self.assertFalse(os.path.exists(os.path.join(self.out, "after_exit.png")), "Exit did not quit")
        self.check_shots(s, r.stderr, (800, 600))
        profile = os.path.join(find_path(self.folder, "Save"), NAME, NAME + ".PLR")
        set_profile_value(profile, "QUICK Opponents", 3)
        self.allow_sample_opponents(profile)
        self.assertEqual(profile_value(profile, "QUICK Opponents"), "3")
        self.assertEqual(profile_value(profile, "Record Replays"), "0")
        return profile

    def walk(self, *args):
        s = Script(self.screens)
        s.shot("w_main", "MAIN MENU")
        s.click("MAIN MENU", "OPTIONS")
        s.shot("w_options", "GAME OPTIONS")
        s.text += "rows OPPONENTS\n"
        s.click("GAME OPTIONS", "OPTIONS BACK")
        s.shot("w_back", "MAIN MENU")
        self.into_race(s, "1")
        s.click("2003_SLPLYR_MONITOR", "GARAGE")
        s.shot("w_garage", "GARAGE SETUP")
        self.ask_garage_rows(s, False)
        s.step_up("GARAGE SETUP", "BRAKE BALANCE")
        s.shot("w_garage_step", "GARAGE SETUP")
        self.ask_garage_rows(s, True)
        s.click("GARAGE SETUP", "GARAGE EXIT")
        s.shot("w_mode_monitor", "MONITORPAGE")
        s.click("MONITORPAGE", "MODE MONITOR MAIN")
        s.shot("w_main_over_race", "MAIN MENU")
        self.into_race(s, "2")
        s.click("2003_SLPLYR_MONITOR", "MONITOR MAIN")
        s.shot("w_main_last", "MAIN MENU")
        s.click("MAIN MENU", "EXIT")
        s.text += "frames 10\nshot after_exit\n"
        for n, _ in s.shots:
            if os.path.exists(os.path.join(self.out, n + ".png")):
                os.remove(os.path.join(self.out, n + ".png"))
        shutil.rmtree(find_path(self.folder, "Log"), ignore_errors=True)
        r = self.run_harness(s, *args)
        self.assertEqual(r.returncode, 0, r.stdout[-2000:] + r.stderr[-3000:])
        self.assertFalse(os.path.exists(os.path.join(self.out, "after_exit.png")), "Exit did not quit")
        size = (1024, 768) if "--mode" in args else (800, 600)
        self.check_shots(s, r.stderr, size)
        # The options page shows the opponents this script wrote.
        self.assertEqual(r.stdout.splitlines()[1:2], ["3"], r.stdout)  # after the banner
        self.check_garage(r.stdout, size)
        trace = read_trace(self.folder)
        self.check_monitor(s, r.stdout, size, trace)
        phases = re.findall(r"Entered Game::(\w+)\(\)", trace)
        self.assertEqual(phases, ["Enter", "Setup", "Init", "Restart", "Post", "Setup", "Init", "Restart", "Post",
                                  "Exit"], phases)
        self.assertNotIn("dedicated server", trace.lower())
        return r

    def into_race(self, s, n):
        s.click("MAIN MENU", "QUICK RACE")
        s.shot("w_driver_" + n, "TEAMDRIVERPAGE")
        s.click("TEAMDRIVERPAGE", "DRIVE")
        s.shot("w_circuit_" + n, "SELECTCIRCUITPAGE")
        s.click("SELECTCIRCUITPAGE", "RACE")
        s.shot("w_monitor_" + n, "2003_SLPLYR_MONITOR")
        s.text += "rows GRID\n"

    # ---- The race monitor

    def racing_class(self):
        """The first class of the sample's first racing car (not the pace car's NotAI)."""
        classes = [v["Classes"] for v in vehicle_keys(self.folder) if "NotAI" not in v.get("Classes", "NotAI")]
        self.assertTrue(classes, "no racing car in the sample")
        return classes[0].split()[0]

    def allow_sample_opponents(self, profile):
        """The profile's quick-race field takes its opponents from the sample's racing
        cars (the default class filter names a class no sample car has)."""
        set_profile_value(profile, "QUICK Allowed Vehicles", "AND: " + self.racing_class())

    def check_monitor(self, script, stdout, size, trace):
        """Each race's monitor: its grid's rows are the player and the three
        opponents at their starting places, drawn as four rows of glyph ink at the
        select box's pitch (the font's glyph height and CAPTION3); the event and
        session texts draw at every mode; no frame is presented inside the second
        Setup, which runs no front-end frame."""
        profile = os.path.join(find_path(self.folder, "Save"), NAME, NAME + ".PLR")
        grids = []
        for line in stdout.splitlines():
            cells = line.split("\t")
            if len(cells) > 2 and cells[0].isdigit() and cells[1].startswith("#"):
                if cells[0] == "1":
                    grids.append([])
                if grids:
                    grids[-1].append(cells)
        self.assertEqual(len(grids), 2, stdout)
        cls = self.racing_class()
        drivers = {v.get("Driver") for v in vehicle_keys(self.folder) if cls in v.get("Classes", "").split()}
        self.assertTrue(drivers)
        setting = int(profile_value(profile, "Quick Race Starting Pos"))
        n = 4
        own = None if setting in (RANDOM_PLACE, AS_QUALIFIED) else min(max(setting, 1), n)
        for k, rows in enumerate(grids):
            with self.subTest(race=k + 1, size=size):
                self.assertEqual([r[0] for r in rows], [str(p) for p in range(1, n + 1)], rows)
                mine = [int(r[0]) for r in rows if r[2] == NAME]
                self.assertEqual(len(mine), 1, rows)
                if own is not None:
                    self.assertEqual(mine[0], own, rows)
                self.assertTrue(all(r[2] in drivers for r in rows if r[2] != NAME), (rows, drivers))
        page = self.screens.pages["2003_SLPLYR_MONITOR"]
        gizmos = {g["name"]: g for g in page["gizmos"]}
        grid = gizmos["GRID"]
        fonts = read_mas(find_path(self.options, "FONT.MAS"))
        font = Image.open(io.BytesIO(next(v for k, v in fonts.items() if k.upper().startswith(GRID_FONT))))
        glyph = font.size[1] // FONT_ROWS - FONT_ROW_EXTRA
        pitch = glyph + int(grid["caption3"])
        w, h = size
        sy = h / 600.0
        back = background(self.pictures, page["surface"], size)
        for name, shown in script.shots:
            if shown != "2003_SLPLYR_MONITOR":
                continue
            with self.subTest(shot=name, size=size):
                img = np.asarray(Image.open(os.path.join(self.out, name + ".png")).convert("RGB")).astype(int)
                diff = np.abs(img - back).max(axis=2)
                for text in MONITOR_TEXTS:
                    l, t, r, b = screen_rect(gizmos[text]["rect"], w, h)
                    self.assertGreater(int((diff[t:b, l:r] > 1).sum()), 0, "%s: no ink in %s" % (name, text))
                l, t, r, b = screen_rect(grid["rect"], w, h)
                bands = ink_bands(diff[t:b, l:r] > 1)
                self.assertEqual(len(bands), n, "%s: ink rows %s" % (name, bands))
                top = grid["rect"][1]
                for d, (first, last) in enumerate(bands):
                    # Each row's ink lies in its slot, one pitch below the last one's.
                    slot = (top + d * pitch) * sy - t
                    self.assertGreaterEqual(first, int(slot) - 1, (name, d, bands, pitch))
                    self.assertLessEqual(last, slot + glyph * sy + 1, (name, d, bands, pitch))
                starts = [first for first, _ in bands]
                for a, b2 in zip(starts, starts[1:]):
                    self.assertLessEqual(abs(b2 - a - pitch * sy), 1, (name, starts, pitch))
        # The second Setup runs no front-end frame: the harness traces the first frame
        # presented in each phase, and none falls between it and the next Init.
        presented = "frontend_harness: frames presented in game phase"
        self.assertIn(presented + " 2", trace)  # the first Setup's front end
        setups = [m.start() for m in re.finditer(r"Entered Game::Setup\(\)", trace)]
        self.assertEqual(len(setups), 2)
        init = trace.index("Entered Game::Init()", setups[1])
        self.assertNotIn(presented, trace[setups[1]:init])

    def ask_garage_rows(self, s, stepped):
        for g in GARAGE_BOXES if not stepped else GARAGE_BOXES[:1]:
            s.text += "rows %s\n" % g

    def sample_setup(self):
        """The garage boxes' texts before the step, the brake balance's after it, and
        the brake-balance record before and after, from the car's own files."""
        veh = keys(find_file(self.folder, SAMPLE_CAR))
        hdv = keys(find_file(self.folder, veh["hdvehicle"][0]))
        brake = setting(hdv, "RearBrake")
        fuel_lo, fuel_step, fuel_count, _ = setting(hdv, "Fuel")
        # A race under the car's rules starts on a full tank.
        self.assertEqual(hdv["rules"], ["1"])
        litres = fuel_lo + (fuel_count - 1) * fuel_step
        profile = os.path.join(find_path(self.folder, "Save"), NAME, NAME + ".PLR")
        if profile_value(profile, "Measurement Units") == "1":
            fuel = "%4.1f gal" % (litres * LITRES_TO_GALLONS)
        else:
            fuel = "%d L" % half_up(litres)
        _, finals, bevel = gear_file(find_file(self.folder, hdv["gearfile"][0] + ".ini"))
        first, second = finals[int(hdv["finaldrivesetting"][0])]
        final = "%.2f:1" % (bevel[1] * second / (bevel[0] * first))
        stepped = brake[:3] + (min(brake[3] + 1, brake[2] - 1),)
        texts = [balance_text(*brake), fuel, final, balance_text(*stepped)]
        return texts, brake, stepped

    def check_garage(self, stdout, size):
        """The boxes' texts (rows), and the brake-bias bar in the two garage shots:
        its rectangle all bar ink, the rest of the gizmo the page's background."""
        texts, before, after = self.sample_setup()
        lines = stdout.splitlines()
        self.assertTrue(any(lines[i:i + 4] == texts for i in range(len(lines))), (texts, lines))
        page = self.screens.pages["GARAGE SETUP"]
        gizmo = next(g for g in page["gizmos"] if g["name"] == "BRAKE BIAS")
        w, h = size
        back = background(self.pictures, page["surface"], size)
        limit = 0 if size == (800, 600) else 1
        for shot, record in (("w_garage", before), ("w_garage_step", after)):
            with self.subTest(shot=shot, size=size):
                img = np.asarray(Image.open(os.path.join(self.out, shot + ".png")).convert("RGB")).astype(int)
                l, t, r, b = bar_rect(gizmo, record, w, h)
                self.assertTrue(r > l and b > t, (l, t, r, b))
                self.assertTrue((img[t:b, l:r] == BAR_INK).all(), (shot, (l, t, r, b)))
                gl, gt, gr, gb = screen_rect(gizmo["rect"], w, h)
                rest = np.ones((h, w), bool)
                rest[:gt], rest[gb:], rest[:, :gl], rest[:, gr:] = False, False, False, False
                rest[t:b, l:r] = False
                off = np.argwhere(rest & (np.abs(img - back).max(axis=2) > limit))
                self.assertEqual(len(off), 0, "%s: the bar reaches (y, x) %s" % (shot, off[:3].tolist()))

    def test_the_walk(self):
        save = find_path(self.folder, "Save")
        before = tree_hashes(self.folder)
        profile = self.first_start()
        for args in ((), ("--mode", "1024x768")):
            self.walk(*args)
        self.assertEqual(profile_value(profile, "Settings Type"), "3")
        after = tree_hashes(self.folder)
        changed = sorted(p for p in set(before) | set(after) if before.get(p) != after.get(p))
        log = os.path.relpath(find_path(self.folder, "Log"), self.folder)
        saved = os.path.relpath(save, self.folder)
        self.assertIn(os.path.relpath(profile, self.folder), changed)
        # The one-program-per-tree lock, an empty file, is the only other file made.
        strays = [p for p in changed if not (p.startswith(saved + os.sep) or p.startswith(log + os.sep))]
        self.assertEqual(strays, [LOCK_FILE])
        self.assertEqual(os.path.getsize(os.path.join(self.folder, LOCK_FILE)), 0)
        self.assertFalse([p for p in changed if p.upper().endswith(".VCR")], "a replay was written")


if __name__ == "__main__":
    unittest.main()
