"""The option sliders in the real program: the front-end harness runs the sample
tree with the fixture page naming every slider type (tests/frontend/data/sliders.osc)
plus controller 1's sensitivity lock box, drags a few sliders and quits, which saves
the profile. The profile is read with the parser here (Key="value" lines, the keys
typed from the table of slider types) and checked against the profile this script
wrote (as a run without moves saves it again):

- the FFB strength dragged below its centre: "FFB steer force input max" and "FFB
  rumble strip pull factor" negative, "FFB Gain" positive;
- the quick race's length at its left end: QUICK, CURNT, PRACT and GPRIX "Race
  Length" 0.03, the other modes' as they were, "Basic Rules" 0 (the press);
- controller 1's X sensitivity to its right end with the lock on: all eight 1.0
  (with the lock box not built, only X);
- controller 2's all-axis dead zone dragged and released: its eight dead zones,
  written all different, equal to the place of release;
- controller 2's all-axis sensitivity clicked through the page's Enter target and
  then moved by keys: all eight equal to the X axis's value written here (keys write
  nothing);
- the AI aggression to its middle: "AI Realism" 0.5, "Difficulty" 0 (the press);
- every other setting the page's sliders do not bind unchanged."""
import os
import re
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from harness_profile import LINE, HarnessTest, profile_lines, read_profile  # noqa: E402

TRACK_LEFT, TRACK = 20, 150  # the fixture's tracks: x + 20 .. x + 170

with open(os.path.join(HERE, "data", "sliders.osc")) as f:
    FIXTURE = f.read()

# Where each slider lies: name to (x, y).
PLACES = {m.group(1): (int(m.group(2)), int(m.group(3)))
          for m in re.finditer(r'NAME="(APP_Slider_\w+)"\s*POS-W-H=\((\d+), (\d+),', FIXTURE)}

LOCK_BOX = "APP_SpinBox_JoyOneSensitivityLock"
LOCK_AT = (560, 530)
# The page's Enter target takes the focus (keys go to the focused gizmo); the lock
# box steps up when pressed right of its value.
LAYOUT = 'SOURCE_MAS="FONT.MAS"\n' + FIXTURE.replace(
    'NAME="SLIDERS"\n',
    'NAME="SLIDERS"\n    ENTERTARGET="APP_Slider_GameOpt_Joystick2SensAllAxis"\n'
    '    GIZMO="%s"\n    {\n      NAME="%s"\n      POS-W-H=(%d, %d, 230, 22)\n      ATTRIBUTESET="LOOK"\n'
    '      OFFSET=(30, 0)\n      OFFSET=(200, 22)\n    }\n' % (LOCK_BOX, LOCK_BOX, LOCK_AT[0], LOCK_AT[1]), 1)

MODES = ["CURNT", "PRACT", "QUICK", "GPRIX", "CHAMP", "MULTI", "DRSCH", "RPLAY", "CAREER"]


def axis_key(controller, axis, kind):
    return "Axis [%2.2d, %2.2d] %s" % (controller, axis, kind)


# The settings the page's sliders bind, typed from the table of slider types.
BOUND = {
    "Speed Sensitive Steering", "Lookahead Angle", "Head Physics", "FFB brake vibe zero magnitude",
    "FFB brake vibe slope", "FFB brake vibe freq mult", "FFB jolt magnitude", "FFB rumble strip freq mult",
    "FFB rumble strip magnitude", "FFB rumble strip pull factor", "FFB steer damper coefficient",
    "FFB steer damper saturation", "FFB steer force exponent", "FFB steer force input max",
    "FFB steer vibe zero magnitude", "FFB steer vibe slope", "FFB steer vibe freq mult",
    "FFB throttle vibe zero magnitude", "FFB throttle vibe slope", "FFB throttle vibe freq mult", "FFB strength",
    "AI Driver Strength", "AI Driver Strength Career", "AI Driver Strength Championship", "Damage Multiplier",
    "AI Realism", "AI Realism Career", "AI Realism Championship", "Keyboard Steering", "Keyboard Throttle",
    "Keyboard Brake", "Keyboard Clutch",
    "FFB Joy[00] Axis[00] Spring Coefficient Neg", "FFB Joy[01] Axis[00] Spring Coefficient Neg",
    "FFB Joy[00] Axis[01] Spring Coefficient Pos", "FFB Joy[01] Axis[01] Spring Coefficient Pos",
} | {m + " Race Length" for m in ("QUICK", "CURNT", "PRACT", "GPRIX", "CHAMP", "CAREER", "MULTI")} | {
    axis_key(c, a, k) for c in (0, 1) for a in range(8) for k in ("Sensitivity", "Dead Zone")}
# And what the moves' rules write besides.
RULES_WRITE = {"FFB Gain", "Difficulty", "Basic Rules"}

def values(path):
    """Key to value text, quotes removed."""
    return {key: value.strip('"') for key, value in read_profile(path).items()}


def number(profile, key):
    return float(profile[key])


def knob_x(name, knob):
    x, _ = PLACES[name]
    return x + TRACK_LEFT + knob


def drag(name, start, end):
    """Press on the track at knob pixel start, move to end, release."""
    x, y = PLACES[name]
    return ("mouse %d %d\npress\nframes 2\nmouse %d %d\nframes 3\nrelease\nframes 2\n" %
            (knob_x(name, start), y + 10, max(0, min(799, knob_x(name, end))), y + 10))


DEAD_ALL = "APP_Slider_GameOpt_Joystick2DeadAllAxis"
DEAD_RELEASE = 105  # knob pixel: 0.35 on 0 .. 0.5

SCRIPT = (
    "frames 3\n"
    # Controller 1's sensitivity lock On.
    "mouse %d %d\nclick\nframes 3\nrows %s\n" % (LOCK_AT[0] + 215, LOCK_AT[1] + 11, LOCK_BOX) +
    # The focus to controller 2's all-axis sensitivity, the pointer well away from it.
    "mouse 400 595\nframes 1\nkey 28\nframes 3\n" +
    "".join("key 203\nframes 2\n" for _ in range(4)) +
    drag("APP_Slider_ForceFeedBackStrength", 75, 40) +
    drag("APP_Slider_GameOpt_RaceLength", 75, -40) +
    drag("APP_Slider_GameOpt_JoystickSensXAxis", 75, TRACK + 40) +
    drag(DEAD_ALL, 20, DEAD_RELEASE) +
    drag("APP_Slider_GameOpt_AIDriverAggression", 20, TRACK // 2) +
    "quit\n")


class SliderProfile(HarnessTest):
    def test_drags_saved(self):
        self.write_layout(LAYOUT)
        self.run_harness("frames 2\nquit\n")
        path = self.profile_path()
        # "Difficulty" and the two rules presets keep the levels the program chose
        # (not Custom, 0), which a level of our own would apply at the next load.
        chosen = {"FFB steer force input max": "11500.00000", "FFB rumble strip pull factor": "1.50000",
                  "FFB Gain": "0.80000", "AI Realism": "0.20000"}
        chosen.update({m + " Race Length": "0.50000" for m in MODES})
        for a in range(8):
            chosen[axis_key(0, a, "Sensitivity")] = "%.5f" % (0.1 * a)
            chosen[axis_key(1, a, "Dead Zone")] = "%.5f" % (0.05 * a)
            chosen[axis_key(1, a, "Sensitivity")] = "%.5f" % (0.2 + 0.1 * a)
        lines, seen = [], set()
        for raw in profile_lines(path):
            m = LINE.match(raw)
            key = m.group(1) if m else None
            if key in chosen:
                quoted = m.group(2).startswith('"')
                raw = '%s=%s' % (key, '"%s"' % chosen[key] if quoted else chosen[key])
                seen.add(key)
            lines.append(raw)
        self.assertEqual(seen, set(chosen), "keys missing from the profile")
        with open(path, "wb") as f:
            f.write(("\n".join(lines) + "\n").encode("latin-1"))
        # A load copies the Settings Type's family into CURNT and works its laps out
        # from the race length: a run without moves makes the profile to compare with.
        self.run_harness("frames 3\nquit\n")
        before = values(self.profile_path())
        dead_before = [number(before, axis_key(1, a, "Dead Zone")) for a in range(8)]
        self.assertEqual(len(set(dead_before)), 8, dead_before)
        self.assertAlmostEqual(number(before, axis_key(1, 0, "Sensitivity")), 0.2, places=4)
        self.assertGreater(number(before, "FFB steer force input max"), 0)
        for key in ("Difficulty", "Basic Rules", "Championship Basic Rules"):
            self.assertNotEqual(before[key], "0", key)

        shown = self.run_harness(SCRIPT)
        after = values(self.profile_path())
        locked = "On" in shown.splitlines()  # the box's value, from "rows"

        # The strength below its centre.
        self.assertLess(number(after, "FFB steer force input max"), 0)
        self.assertLess(number(after, "FFB rumble strip pull factor"), 0)
        self.assertGreater(number(after, "FFB Gain"), 0)
        self.assertLess(number(after, "FFB strength"), 0)
        # The quick race's length at its left end, copied to three modes.
        for mode in MODES:
            want = 0.03 if mode in ("QUICK", "CURNT", "PRACT", "GPRIX") else 0.5
            self.assertAlmostEqual(number(after, mode + " Race Length"), want, places=4, msg=mode)
        self.assertEqual(after["Basic Rules"], "0")
        self.assertEqual(after["Championship Basic Rules"], before["Championship Basic Rules"])
        # Controller 1's X sensitivity at its right end: all eight with the lock on.
        for a in range(8):
            want = 1.0 if a == 0 or locked else 0.1 * a
            self.assertAlmostEqual(number(after, axis_key(0, a, "Sensitivity")), want, delta=0.006,
                                   msg="axis %d, lock %s" % (a, locked))
        if not locked:
            print("the lock box is not built: only the unlocked copy checked")
        # Controller 2's dead zones: all eight at the place of release. The pointer
        # reaches the game through the window's pixels: two pixels either way.
        pixel = 0.5 / TRACK
        dead = [number(after, axis_key(1, a, "Dead Zone")) for a in range(8)]
        self.assertEqual(len(set(dead)), 1, dead)
        self.assertAlmostEqual(dead[0], 0.5 * DEAD_RELEASE / TRACK, delta=2 * pixel + 0.005)
        # Controller 2's sensitivities: the click wrote X's 0.2 to all eight; the keys
        # that moved the slider after it wrote nothing.
        for a in range(8):
            self.assertAlmostEqual(number(after, axis_key(1, a, "Sensitivity")), 0.2, places=4, msg=a)
        # The aggression at its middle (0.9 of 0.8 .. 1.0) and its press's reset.
        self.assertAlmostEqual(number(after, "AI Realism"), 0.5, delta=2 * (0.2 / TRACK) / 0.2 + 0.005)
        self.assertEqual(after["Difficulty"], "0")
        # Nothing else moved.
        moved = [(key, value, after.get(key)) for key, value in before.items()
                 if key not in BOUND and key not in RULES_WRITE and after.get(key) != value]
        self.assertEqual(moved, [])
        self.assertEqual(set(after), set(before))


if __name__ == "__main__":
    unittest.main()
