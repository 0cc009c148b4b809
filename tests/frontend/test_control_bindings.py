"""Rebinding on the controls page in the real program: the front-end harness runs
the sample tree with the fixture controls page (the list and its
"POPUP_CONTROL_SET" popup, whose Escape target would leave the page if a key
reached it while a binding is awaited), scrolls to Brake, clicks its name, presses B (which
the profile gives "Control - Look Right", as the keyboard layout does), then
does the same for Steer Left with Escape, and quits. The saved profile, read
with the parser here: Brake (0, 48), Look Right and Steer Left unbound (0, 89),
"Basic Controls" 0, and every other control as the profile written before."""
import os
import re
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from harness_profile import LINE, HarnessTest, profile_lines, read_profile  # noqa: E402

# The fixture page of the in-process tests, its font from the sample's archive.
with open(os.path.join(HERE, "data", "controls_page.osc")) as f:
    LAYOUT = 'SOURCE_MAS="FONT.MAS"\n' + f.read()

# Each scroll notch in a frame of its own moves the list one row, so the row wanted
# is the first one shown and a click just below the list's top lands on it.
def rebind_next_row(key):
    """One notch down, a click on the first row shown, the key."""
    return "mouse 60 60\nwheel -1\nframes 2\nmouse 60 53\nclick\nframes 3\nkey %d\nframes 3\n" % key


REBIND = "frames 3\n" + rebind_next_row(48) + rebind_next_row(1) + "quit\n"

PAIR = re.compile(r'^"?\((-?\d+),\s*(-?\d+)\)"?$')


def pairs(profile):
    """The control bindings: name to (kind, code)."""
    got = {}
    for key, value in profile.items():
        if key.startswith("Control - "):
            m = PAIR.match(value)
            if m:
                got[key] = (int(m.group(1)), int(m.group(2)))
    return got


class ControlBindings(HarnessTest):
    def test_rebinding_brake_and_steer_left(self):
        self.write_layout(LAYOUT)
        # A first run makes the profile; it is then rewritten with bindings of our choice.
        self.run_harness("frames 2\nquit\n")
        path = self.profile_path()
        before = pairs(read_profile(path))
        self.assertIn("Control - Brake", before)
        self.assertGreaterEqual(len(before), 38)
        chosen = {"Control - Brake": (0, 208), "Control - Look Right": (0, 48), "Control - Steer Left": (0, 203),
                  "Control - Accelerate": (0, 30), "Control - Pause": (0, 25)}
        lines = []
        for raw in profile_lines(path):
            m = LINE.match(raw)
            key = m.group(1) if m else None
            if key in chosen:
                raw = '%s="(%d, %d)"' % ((key,) + chosen[key])
            elif key == "Basic Controls":
                raw = "Basic Controls=1"
            lines.append(raw)
        with open(path, "wb") as f:
            f.write(("\n".join(lines) + "\n").encode("latin-1"))
        written = pairs(read_profile(path))
        for key, pair in chosen.items():
            self.assertEqual(written[key], pair)

        self.run_harness(REBIND)
        after_profile = read_profile(self.profile_path())
        after = pairs(after_profile)
        self.assertEqual(after["Control - Brake"], (0, 48))
        self.assertEqual(after["Control - Look Right"], (0, 89), "taken, not swapped")
        self.assertEqual(after["Control - Steer Left"], (0, 89), "Escape unbinds")
        self.assertEqual(after_profile["Basic Controls"].strip('"'), "0")
        changed = {"Control - Brake", "Control - Look Right", "Control - Steer Left"}
        for key, pair in written.items():
            if key not in changed:
                self.assertEqual(after.get(key), pair, key)
        self.assertEqual(set(after), set(written))


if __name__ == "__main__":
    unittest.main()
