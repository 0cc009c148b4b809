"""A quick race of computer drivers in the real program on the sample tree: the
front-end harness (tools/frontend_harness) names a profile, this script sets QUICK
"Opponents" and "Allowed Vehicles" in it, and the second start walks into a quick
race. The race monitor's "Race" button (an APP_Button_ToRealtime) starts the
countdown, the pace lap behind the pace car, the green and the racing. The harness's
--cars prints every car's lap distance, line-up place, AI state and so on twice a
second of race clock.

The player's car gets no input: on the pace lap the program drives it in the
line-up like the others; at the green it is handed back and, undriven, rolls to a
stop on the track short of the line, where the computer drivers pass it every lap.

Checked against figures worked out here from the tree's own files (the body's
length from the car's mesh, the lap's length from the waypoint file):
- from 20 s into the pace lap until the green no car moves from its line-up place or
  past the car ahead in its line, and every car's centre stays more than a body
  length from the car ahead in its line (the line's first from the pace car);
- no contact on the pace lap;
- the green comes; after it every computer driver stays in the field, completes two
  laps and is not retired; none stands (each 10 s of race clock takes it 100 m or
  more) or goes into a recovery mode. Contacts (a
  grip-restore timer starting) are printed with the nearest car, so AI-to-AI
  contacts show.
Two of these fail on the present build and are marked so (see the tests)."""
import math
import os
import re
import shutil
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import test_frontend_whole as whole  # noqa: E402
from e2e_support import TreeTest, find_path, read_trace  # noqa: E402

OPPONENTS = 7
PACE_SLOT = 48
PRINT_EVERY = 5  # frames of 100 ms: twice a second of race clock
RACE_FRAMES = 2200  # the countdown, a pace lap of about 70 s and two laps and more of racing
SETTLE = 20.0  # seconds into the pace lap before the line-up is held to its spacing
LAPS_AFTER_GREEN = 2
STAND_WINDOW, STAND_METRES = 10.0, 100.0
RACE_SESSION = 7
PACE_LAP, GREEN = 3, 5
RECOVERY_WORDS = 4  # line words 0..4 are the recovery modes
BUTTON = "MONITOR RACE"  # the sample monitor's button into the car
CAR_FIELDS = ("slot", "control", "state", "line", "laps", "dist", "x", "y", "z", "speed", "place", "ahead",
              "finish", "damage", "grip", "branch")


def body_length(folder, veh_name):
    """The length (along z) of the car's most detailed body mesh: its .veh names the
    graphics template, which names the archive and the mesh."""
    veh = whole.find_file(folder, veh_name)
    with open(veh, encoding="latin-1") as f:
        gen = re.search(r'^Graphics\s*=\s*"([^"]+)"', f.read(), re.M).group(1)
    with open(whole.find_file(folder, gen), encoding="latin-1") as f:
        text = f.read()
    mas = re.search(r"^MASFILE=<TEAMDIR>(\S+)", text, re.M).group(1)
    mesh = re.search(r"^\s*<MAX>MESHFILE=(\S+)", text, re.M).group(1)
    files = whole.read_mas(whole.find_file(folder, mas))
    _, surfaces = whole.read_mts(files[mesh])
    zs = [p[2] for _, points in surfaces for p in points]
    return max(zs) - min(zs)


def lap_length(folder):
    """The lap length the race's waypoint file (named in the trace) gives."""
    names = re.findall(r"Read waypoint file (\S+):", read_trace(folder))
    assert names, "no waypoint file read"
    with open(whole.find_file(folder, names[-1].split("\\")[-1]), encoding="latin-1") as f:
        return float(re.search(r"^lap_length=([0-9.]+)", f.read(), re.M).group(1))


def read_samples(stderr):
    """[(clock, session, race phase, paused, {slot: car})] from the --cars lines."""
    out = []
    for line in stderr.splitlines():
        cells = line.split()
        if cells[:1] == ["cars"] and len(cells) == 5:
            out.append((float(cells[1]), int(cells[2]), int(cells[3]), int(cells[4]), {}))
        elif cells[:1] == ["car"] and len(cells) == len(CAR_FIELDS) + 1 and out:
            car = {k: (float(v) if "." in v else int(v)) for k, v in zip(CAR_FIELDS, cells[1:])}
            out[-1][4][car["slot"]] = car
    return out


def unwrap(samples, lap):
    """Each car's distance run since the first sample: the lap distance with its wraps
    counted, a start past half the lap counted as behind the line."""
    runs, last = {}, {}
    for _, _, _, _, cars in samples:
        for slot, c in cars.items():
            d = c["dist"]
            if slot not in last:
                runs[slot] = d - lap if d > lap / 2 else d
            else:
                step = d - last[slot]
                step += -lap if step > lap / 2 else lap if step < -lap / 2 else 0.0
                runs[slot] += step
            last[slot] = d
            c["run"] = runs[slot]
    return samples


class ComputerRace(unittest.TestCase):
    """One race, run once; each test reads its samples."""

    @classmethod
    def setUpClass(cls):
        tree = TreeTest("setUp")
        tree.setUp()
        cls.addClassCleanup(tree.tearDown)
        cls.folder = tree.folder
        out = tempfile.mkdtemp()
        cls.addClassCleanup(shutil.rmtree, out, True)
        w = whole.FrontEndWhole("test_the_walk")
        w.folder, w.out = cls.folder, out
        w.options = find_path(cls.folder, "Options")
        w.pictures = whole.read_mas(find_path(w.options, "SCREENS.MAS"))
        with open(os.path.join(w.options, "optionsLayout.osc")) as f:
            w.screens = whole.Screens(f.read())
        cls.result = cls.race(w)
        cls.lap = lap_length(cls.folder)
        cls.car_len = body_length(cls.folder, whole.SAMPLE_CAR)
        cls.pace_len = body_length(cls.folder, "Pace99.veh")
        print("lap %.2f m, car body %.2f m, pace car body %.2f m" % (cls.lap, cls.car_len, cls.pace_len))
        cls.samples = unwrap(read_samples(cls.result.stderr), cls.lap)

    @staticmethod
    def race(w):
        profile = w.first_start()
        whole.set_profile_value(profile, "QUICK Opponents", OPPONENTS)
        s = whole.Script(w.screens)
        s.text += "frames %d\n" % whole.FADE_FRAMES
        for page, gizmo in (("MAIN MENU", "QUICK RACE"), ("TEAMDRIVERPAGE", "DRIVE"), ("SELECTCIRCUITPAGE", "RACE")):
            s.click(page, gizmo)
            s.text += "frames %d\n" % whole.FADE_FRAMES
        s.text += "rows GRID\n"
        s.click("2003_SLPLYR_MONITOR", BUTTON)
        s.text += "frames %d\n" % RACE_FRAMES
        started = time.monotonic()
        r = w.run_harness(s, "--cars", str(PRINT_EVERY))
        print("harness run into the race: %.0f s wall" % (time.monotonic() - started))
        w.assertEqual(r.returncode, 0, r.stdout[-2000:] + r.stderr[-3000:])
        grid = [line.split("\t") for line in r.stdout.splitlines() if re.match(r"^\d+\t#", line)]
        w.assertEqual(len(grid), OPPONENTS + 1, r.stdout)
        return r

    def field(self):
        """(the player's slot, the computer drivers' slots), the race session checked."""
        samples = self.samples
        self.assertTrue(samples, self.result.stderr[-2000:])
        self.assertTrue(all(s[1] == RACE_SESSION for s in samples), "not the race session")
        cars = set(samples[0][4])
        self.assertIn(PACE_SLOT, cars)
        players = {slot for s in samples for slot, c in s[4].items() if c["control"] == 0}
        self.assertEqual(len(players), 1, players)
        player = players.pop()
        ai = sorted(cars - {PACE_SLOT, player})
        self.assertEqual(len(ai), OPPONENTS, cars)
        return player, ai

    def times(self):
        """The race clock at the pace lap's start and at the green."""
        pace_start = next((s[0] for s in self.samples if s[2] == PACE_LAP), None)
        self.assertIsNotNone(pace_start, "no pace lap")
        green = next((s[0] for s in self.samples if s[2] == GREEN), None)
        self.assertIsNotNone(green, "no green by %.0f s" % self.samples[-1][0])
        return pace_start, green

    def pace_lap(self):
        self.field()
        pace_start, green = self.times()
        print("pace lap at %.1f s, green at %.1f s" % (pace_start, green))
        return self.line_up([s for s in self.samples if s[2] == PACE_LAP and s[0] >= pace_start + SETTLE])

    def test_pace_lap_keeps_the_line_up_order(self):
        moved, order, _ = self.pace_lap()
        self.assertEqual(moved, [], "line-up places changed (time, car, from, to)")
        self.assertEqual(order[:10], [], "a car past the one ahead in its line (time, car, ahead, m)")

    def test_pace_lap_bodies_stay_apart(self):
        _, _, overlaps = self.pace_lap()
        self.assertEqual(overlaps[:10], [], "bodies overlap (time, car, car ahead, gap m), %d samples"
                         % len(overlaps))

    # Fails today: the player's car, driven last in the outside line, runs about 1.3 m
    # further back and 1 m/s faster than the line's other cars when the line slows
    # behind the pace car turning off; it brakes about 0.5 s after car 6 ahead of it and
    # touches it 0.5 s before the green (centres 4.91 m apart, docs/decisions.md).
    @unittest.expectedFailure
    def test_pace_lap_without_contact(self):
        player, ai = self.field()
        pace_start, green = self.times()
        pace = [s for s in self.samples if pace_start <= s[0] < green]
        self.assertEqual(self.contacts(pace, ai + [player], player), [], "pace-lap contacts")

    def test_after_the_green_computer_drivers_complete_laps(self):
        player, ai = self.field()
        _, green = self.times()
        racing = [s for s in self.samples if s[0] >= green]
        self.assertGreater(len(racing), 2)
        gone = sorted({(s[0], slot) for s in racing for slot in ai if slot not in s[4]})
        self.assertEqual(gone[:10], [], "cars out of the field (time, car)")
        start, end = racing[0][4], racing[-1][4]
        laps = {slot: end[slot]["laps"] - start[slot]["laps"] for slot in ai}
        print("laps after the green: %s (to %.1f s)" % (laps, racing[-1][0]))
        self.assertTrue(all(n >= LAPS_AFTER_GREEN for n in laps.values()), laps)
        retired = sorted({(slot, s[4][slot]["finish"]) for s in racing for slot in ai if s[4][slot]["finish"]})
        self.assertEqual(retired, [], "finish status set (car, status)")
        self.print_contacts(racing, ai, player)

    # Fails today: computer drivers slide in traffic after the green (passing the
    # stopped player's car, or side by side into a turn), go into a recovery mode and
    # stand for some seconds (docs/decisions.md).
    @unittest.expectedFailure
    def test_after_the_green_no_computer_driver_stands(self):
        _, ai = self.field()
        _, green = self.times()
        racing = [s for s in self.samples if s[0] >= green]
        stood = []
        for i, (t, _, _, _, cars) in enumerate(racing):
            later = next((s for s in racing[i:] if s[0] >= t + STAND_WINDOW), None)
            if later is None:
                break
            stood += [(t, slot) for slot in ai if slot in cars and slot in later[4] and
                      later[4][slot]["run"] - cars[slot]["run"] < STAND_METRES]
        recovering = sorted({(s[0], slot, s[4][slot]["dist"], s[4][slot]["x"], s[4][slot]["z"])
                             for s in racing for slot in ai if slot in s[4] and s[4][slot]["line"] <= RECOVERY_WORDS})
        print("after the green, in a recovery mode (time, car, lap distance, x, z): %s" % recovering[:12])
        self.assertEqual(stood[:10], [], "cars that stood (window start, car), %d windows" % len(stood))
        self.assertEqual(recovering[:10], [], "recovery modes")

    def line_up(self, samples):
        """(places changed, cars past the one ahead in their line, bodies closer than a
        body length centre to centre to the one ahead: the pace car for a line's first
        while both are on the main path)."""
        self.assertGreater(len(samples), 40, "a short pace lap")
        first = {slot: c["place"] for slot, c in samples[0][4].items() if slot != PACE_SLOT}
        self.assertTrue(all(p >= 0 for p in first.values()), first)
        closest, to_pace, moved, overlaps, order = math.inf, math.inf, [], [], []
        for t, _, _, _, cars in samples:
            pace = cars.get(PACE_SLOT)
            for slot, c in cars.items():
                if slot == PACE_SLOT:
                    continue
                if c["place"] != first[slot]:
                    moved.append((t, slot, first[slot], c["place"]))
                ahead = cars.get(c["ahead"])
                if ahead is None and pace and pace["branch"] == 0 and c["branch"] == 0:
                    ahead = pace
                if ahead is None:
                    continue
                gap = math.dist((c["x"], c["z"]), (ahead["x"], ahead["z"]))
                limit = self.car_len if ahead is not pace else (self.car_len + self.pace_len) / 2
                if ahead is pace:
                    to_pace = min(to_pace, gap)
                else:
                    closest = min(closest, gap)
                if gap <= limit:
                    overlaps.append((t, slot, ahead["slot"], round(gap, 2)))
                if ahead["run"] < c["run"]:
                    order.append((t, slot, ahead["slot"], round(ahead["run"] - c["run"], 2)))
        print("pace lap: closest in a line %.2f m, closest to the pace car %.2f m (bodies %.2f m); overlaps %s"
              % (closest, to_pace, self.car_len, overlaps[:10]))
        return moved, order, overlaps

    @staticmethod
    def contacts(samples, slots, player):
        """Contacts (a grip-restore timer starting) of the cars in slots, with the nearest
        car: (time, car, nearest car, its kind, distance m)."""
        found, last_grip = [], {slot: samples[0][4][slot]["grip"] for slot in slots}
        for t, _, _, _, cars in samples[1:]:
            for slot in slots:
                if slot not in cars:
                    continue
                c = cars[slot]
                if c["grip"] > last_grip[slot]:
                    near = min((math.dist((c["x"], c["z"]), (o["x"], o["z"])), other)
                               for other, o in cars.items() if other != slot)
                    kind = "player's car" if near[1] == player else "pace car" if near[1] == PACE_SLOT else "AI"
                    found.append((t, slot, near[1], kind, round(near[0], 2)))
                last_grip[slot] = c["grip"]
        return found

    def print_contacts(self, samples, ai, player):
        damage = max(s[4][slot]["damage"] for s in samples for slot in ai if slot in s[4])
        contacts = self.contacts(samples, ai, player)
        print("after the green: highest damage level %.2f" % damage)
        print("contacts (time, car, nearest car, its kind, distance m): %s" % contacts)
        print("AI-to-AI contacts: %d" % sum(1 for c in contacts if c[3] == "AI"))


if __name__ == "__main__":
    unittest.main()
