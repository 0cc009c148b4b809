#!/usr/bin/python3
"""The option pages' spin boxes against this script's own reading of their rules.

Runs OptionBoxChecks.TextsProfileAndPicture of the front-end test program with
SW_OPTION_BOXES_OUT naming a temporary folder, then checks what it left there:

- temperatures.txt: the temperature box's text for 39..100 Fahrenheit in both
  units, against texts computed here: 39 "Random"; imperial "%d F"; metric
  "%.1f C" of (F + 40) x 0.5555555555555556 - 40 truncated to whole degrees.
- profile.plr: the profile saved after a Difficulty step up from Veteran and
  its release, three steps down of the quick race's opponents, Clear to Cloudy
  on the weather box and a step of the Invulnerability aid, parsed here from its
  Key="value" lines: QUICK and GPRIX "Opponents" equal, CHAMP and CAREER
  "Weather" as they were (0 and 2) while every other mode's is 3, "Difficulty" 0
  after the aid step, and the Beginner level's values.
- display4.png / display2.png with layout.txt: the "Basic Display" box's text
  area with OBJDETAIL 1 drawn red (the warning font) at level 4, white at 2."""
import os
import re
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
BIN = os.environ.get("SW_BINARY_DIR", os.path.join(HERE, "..", "..", "build", "ci"))
FAILURES = []
MODES = ["CURNT", "PRACT", "QUICK", "GPRIX", "CHAMP", "MULTI", "DRSCH", "RPLAY", "CAREER"]


def check(ok, what):
    if not ok:
        FAILURES.append(what)


def temperature_text(f, units):
    if f == 39:
        return "Random"
    if units == 1:
        return "%d F" % f
    return "%.1f C" % float(int((f + 40) * 0.5555555555555556 - 40))


def check_temperatures(folder):
    seen = set()
    with open(os.path.join(folder, "temperatures.txt")) as lines:
        for line in lines:
            f, units, text = line.rstrip("\n").split("\t")
            f, units = int(f), int(units)
            want = temperature_text(f, units)
            check(text == want, "%d F in units %d: %r, expected %r" % (f, units, text, want))
            seen.add((f, units))
    check(seen == {(f, u) for f in range(39, 101) for u in (0, 1)}, "temperatures missing: %d seen" % len(seen))


LINE = re.compile(r'^([^=]+)="(.*)"')


def read_profile(path):
    out = {}
    with open(path, "rb") as f:
        for raw in f.read().decode("latin-1").splitlines():
            m = LINE.match(raw.split("//", 1)[0].strip())
            if m:
                out[m.group(1)] = m.group(2)
    return out


def check_profile(folder):
    p = read_profile(os.path.join(folder, "profile.plr"))
    check(p.get("QUICK Opponents") == p.get("GPRIX Opponents") == "39",
          "opponents: QUICK %r, GPRIX %r" % (p.get("QUICK Opponents"), p.get("GPRIX Opponents")))
    for mode in MODES:
        want = {"CHAMP": "0", "CAREER": "2"}.get(mode, "3")
        check(p.get(mode + " Weather") == want, "%s Weather %r, expected %s" % (mode, p.get(mode + " Weather"), want))
    check(p.get("Difficulty") == "0", "Difficulty %r after an aid step" % p.get("Difficulty"))
    check(p.get("Invulnerability") == "0", "Invulnerability %r: Beginner's 1 stepped" % p.get("Invulnerability"))
    for key, want in (("Steering Help", "2"), ("Throttle Control", "2"), ("Brake Help", "2"),
                      ("AI Driver Strength", "80"), ("Shift Mode", "3")):
        check(p.get(key) == want, "%s %r, expected %s (Beginner)" % (key, p.get(key), want))


def check_pictures(folder):
    with open(os.path.join(folder, "layout.txt")) as f:
        x0, y0, x1, y1 = (int(v) for v in f.read().split())
    for level, red in ((4, True), (2, False)):
        img = np.asarray(Image.open(os.path.join(folder, "display%d.png" % level)).convert("RGB")).astype(int)
        area = img[y0:y1, x0:x1]
        n_red = int(np.sum(np.all(area == (255, 0, 0), axis=2)))
        n_white = int(np.sum(np.all(area == (255, 255, 255), axis=2)))
        if red:
            check(n_red > 20 and n_white == 0, "level %d: %d red, %d white pixels; expected red ink" % (level, n_red, n_white))
        else:
            check(n_white > 20 and n_red == 0, "level %d: %d red, %d white pixels; expected white ink" % (level, n_red, n_white))


def main():
    exe = os.path.join(BIN, "tests", "test_frontend")
    with tempfile.TemporaryDirectory() as folder:
        env = dict(os.environ, SW_OPTION_BOXES_OUT=folder)
        run = subprocess.run([exe, "--gtest_filter=OptionBoxChecks.TextsProfileAndPicture"], env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=240)
        if run.returncode != 0:
            print(run.stdout[-4000:])
            print("test program failed")
            return 1
        check_temperatures(folder)
        check_profile(folder)
        check_pictures(folder)
    for f in FAILURES:
        print(f)
    print("%d failures" % len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
