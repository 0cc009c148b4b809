"""The player's car driven as a player drives it, in the real program on the sample
tree: the front-end harness (tools/frontend_harness) walks into a quick race with one
computer opponent, the race monitor's "Race" button starts it, the program drives the
player's car on the pace lap and hands it back at the green. Then scripted keys, the
ones the profile binds to the pedals and the wheel, drive it: the accelerator held (automatic shifting, the
profile's default), a right steer, the brake. The harness's --cars lines (every 0.5 s
of race clock) give the car's place and speed, and the player line its gear, engine
speed, inputs, heading, retire reason and the model's failed ticks.

Checked:
- under the accelerator it moves forward (along its own heading) and shifts up through
  the gears, the engine in its range;
- the brake stops it from speed, the brakes working, nothing retired, no tick of the
  car's model failed;
- away again, a right steer turns its heading to its right (clockwise seen from above),
  and it moves to the right of where it was heading;
- the --cars lines show it in the race, on the track's ground, throughout."""
import math
import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import test_frontend_whole as whole  # noqa: E402
from e2e_support import TreeTest, find_path  # noqa: E402

OPPONENTS = 1
PRINT_EVERY = 5  # frames of 100 ms: twice a second of race clock
TO_GREEN = 815  # the countdown and the pace lap: the green comes near 81 s of race clock
# Flat out down the front straight and a stop, then away again, a tap of right steer and
# straight on (a right turn at speed there meets the outer wall), and a stop. The brake is
# let go once the car stands: held a second at rest, automatic reverse takes the gearbox
# into reverse and swaps the pedals.
THROTTLE_S, BRAKE_S, AWAY_S, STEER_S, COAST_S, STOP_S = 8, 4.5, 3, 0.3, 1.0, 2.5
GREEN = 5
BUTTON = "MONITOR RACE"
CAR_FIELDS = ("slot", "control", "state", "line", "laps", "dist", "x", "y", "z", "speed", "place", "ahead",
              "finish", "damage", "grip", "branch")
PLAYER_FIELDS = ("slot", "gear", "rpm", "throttle", "brake", "steering", "fx", "fz", "retire", "failed")


def read_samples(stderr):
    """[(clock, race phase, the player's car line, its player line)] from --cars."""
    out = []
    clock = phase = None
    car = None
    for line in stderr.splitlines():
        cells = line.split()
        if cells[:1] == ["cars"] and len(cells) == 5:
            clock, phase, car = float(cells[1]), int(cells[3]), None
        elif cells[:1] == ["car"] and len(cells) == len(CAR_FIELDS) + 1:
            c = {k: float(v) for k, v in zip(CAR_FIELDS, cells[1:])}
            if c["control"] == 0:
                car = c
        elif cells[:1] == ["player"] and len(cells) == len(PLAYER_FIELDS) + 1 and car is not None:
            p = {k: float(v) for k, v in zip(PLAYER_FIELDS, cells[1:])}
            out.append((clock, phase, car, p))
    return out


class PlayerDrive(unittest.TestCase):
    """One race, driven once; each test reads its part of the samples."""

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
        profile = w.first_start()
        whole.set_profile_value(profile, "QUICK Opponents", OPPONENTS)
        # A player who drives without the helps that steer or brake for him.
        for key in ("Steering Help", "Brake Help", "Stability Control"):
            whole.set_profile_value(profile, key, 0)
        # The keys the profile binds to the pedals and the wheel: "(0, code)" for a key.
        keys = {}
        for control in ("Accelerate", "Brake", "Steer Right"):
            kind, code = (int(v) for v in whole.profile_value(profile, "Control - " + control).strip("()").split(","))
            assert kind == 0, (control, kind)
            keys[control] = code
        s = whole.Script(w.screens)
        s.text += "frames %d\n" % whole.FADE_FRAMES
        for page, gizmo in (("MAIN MENU", "QUICK RACE"), ("TEAMDRIVERPAGE", "DRIVE"), ("SELECTCIRCUITPAGE", "RACE")):
            s.click(page, gizmo)
            s.text += "frames %d\n" % whole.FADE_FRAMES
        s.click("2003_SLPLYR_MONITOR", BUTTON)
        s.text += "frames %d\n" % TO_GREEN
        frames = lambda seconds: int(seconds * 10)  # noqa: E731
        s.text += "down %d\nframes %d\nup %d\n" % (keys["Accelerate"], frames(THROTTLE_S), keys["Accelerate"])
        s.text += "down %d\nframes %d\nup %d\n" % (keys["Brake"], frames(BRAKE_S), keys["Brake"])
        s.text += "down %d\nframes %d\n" % (keys["Accelerate"], frames(AWAY_S))
        s.text += "down %d\nframes %d\nup %d\n" % (keys["Steer Right"], frames(STEER_S), keys["Steer Right"])
        s.text += "frames %d\nup %d\n" % (frames(COAST_S), keys["Accelerate"])
        s.text += "down %d\nframes %d\nup %d\nframes 10\n" % (keys["Brake"], frames(STOP_S), keys["Brake"])
        r = w.run_harness(s, "--cars", str(PRINT_EVERY))
        w.assertEqual(r.returncode, 0, r.stdout[-2000:] + r.stderr[-3000:])
        cls.result = r
        cls.samples = read_samples(r.stderr)
        # Where the keys begin: the first of three samples in a row under full throttle
        # after the green (a shift's blip at the hand-back is one sample), and the phases
        # from there (0.5 s a sample).
        full = [phase == GREEN and p["throttle"] > 0.9 for _, phase, _, p in cls.samples]
        cls.start = next((i for i in range(len(full) - 2) if full[i] and full[i + 1] and full[i + 2]), None)

    def part(self, begin_s, end_s):
        self.assertIsNotNone(self.start, "no green, or the accelerator never reached the car: "
                             + self.result.stderr[-1500:])
        a = self.start + int(begin_s * 2)
        return self.samples[a:self.start + int(end_s * 2)]

    def test_the_accelerator_drives_it_forward_through_the_gears(self):
        run = self.part(0, THROTTLE_S - 0.5)
        first, last = run[0], run[-1]
        moved = (last[2]["x"] - first[2]["x"], last[2]["z"] - first[2]["z"])
        along = moved[0] * first[3]["fx"] + moved[1] * first[3]["fz"]
        self.assertGreater(along, 100.0, "metres along its heading under the accelerator")
        self.assertGreater(last[2]["speed"], 30.0)
        gears = [p["gear"] for _, _, _, p in run]
        self.assertGreaterEqual(max(gears), 3, gears)
        self.assertEqual(gears, sorted(gears), "it shifted down under full throttle: %s" % gears)
        self.assertTrue(all(500 < p["rpm"] < 9000 for _, _, _, p in run[4:]), [p["rpm"] for _, _, _, p in run])

    def test_a_right_steer_turns_it_right(self):
        t = THROTTLE_S + BRAKE_S + AWAY_S
        before = self.part(t - 0.5, t)[0]
        after = self.part(t + STEER_S + COAST_S - 0.5, t + STEER_S + COAST_S)[0]
        self.assertGreater(before[2]["speed"], 5.0, "under way when the wheel turned")
        f0 = (before[3]["fx"], before[3]["fz"])
        f1 = (after[3]["fx"], after[3]["fz"])
        # The car's right, seen from above, is up x forward = (fz, -fx) in (x, z).
        right = (f0[1], -f0[0])
        turned = math.degrees(math.asin(max(-1.0, min(1.0, f1[0] * right[0] + f1[1] * right[1]))))
        self.assertGreater(turned, 3.0, "heading turned %.1f degrees to the right" % turned)
        moved = (after[2]["x"] - before[2]["x"], after[2]["z"] - before[2]["z"])
        self.assertGreater(moved[0] * right[0] + moved[1] * right[1], 0.1, "metres to the right of its heading")

    def test_the_brake_stops_it_without_a_failure(self):
        stop = self.part(THROTTLE_S, THROTTLE_S + BRAKE_S)
        self.assertGreater(stop[0][2]["speed"], 25.0, "at speed when the brake went on")
        stopped = [i for i, (_, _, c, _) in enumerate(stop) if c["speed"] < 1.0]
        self.assertTrue(stopped, [round(c["speed"], 1) for _, _, c, _ in stop])
        self.assertTrue(all(p["brake"] > 0.5 for _, _, _, p in stop[1:stopped[0]]))
        last = self.samples[-1]
        self.assertLess(last[2]["speed"], 1.0, "the second stop")
        self.assertEqual(last[3]["retire"], 0, "retired")
        self.assertEqual(last[2]["finish"], 0)
        self.assertEqual(last[3]["failed"], 0, "ticks of the car's model failed")

    def test_the_cars_lines_show_it_on_the_track(self):
        driven = self.part(0, THROTTLE_S + BRAKE_S + AWAY_S + STEER_S + COAST_S + STOP_S)
        self.assertGreater(len(driven), 2 * (THROTTLE_S + BRAKE_S + AWAY_S + COAST_S + STOP_S) - 2)
        for clock, _, car, _ in driven:
            self.assertEqual(car["control"], 0, clock)
            self.assertLess(car["damage"], 2, clock)
            # The sample oval's ground lies within a few metres of height 0 (banked turns).
            self.assertLess(abs(car["y"]), 5.0, (clock, car))


if __name__ == "__main__":
    unittest.main()
