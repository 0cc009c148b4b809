#!/usr/bin/python3
"""Slider and spin box values against this script's own float32 arithmetic.

Runs ValueGizmoChecks.ReadOutsPageAndProfile of the front-end test program with
SW_VALUE_GIZMO_OUT naming a temporary folder, then checks what it left there:

- readouts.txt: for each (low, high, value, integer flag) the percentage
  read-out, "%d%%" of value x 100 + 0.5 truncated, and the force-feedback
  read-out, "%d%%" of value / (high - low) x 100 truncated toward zero, both
  computed here with numpy.float32 in that order.
- page.png with layout.txt: each slider's knob (cyan, 10 x 20) centred on
  GetLeft + trunc(track x fraction + 0.5), the value first rounded to hundredths
  when a float in 0..1, and written back from the knob when the knob moved; the
  fill (yellow) from the gizmo's left to the knob's centre; the read-out (red)
  centred between points 3 and 4 and equal to the percentage of the written-back
  value; the spin box's value (white) centred between its arrows. Glyph widths
  come from the font picture itself.
- before.plr / after.plr: this script's own reader of Key="value" lines finds
  "Spin Recovery" wrapped from 2 to 0 (a box over 0..1), "Speed Sensitive
  Steering" rounded from 0.4567 to hundredths, and every other line unchanged."""
import os
import re
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from select_box_check import glyph_widths, text_width  # noqa: E402  (the font picture's own widths)

BIN = os.environ.get("SW_BINARY_DIR", os.path.join(HERE, "..", "..", "build", "ci"))
F = np.float32
FAILURES = []


def check(ok, what):
    if not ok:
        FAILURES.append(what)


def trunc(x):
    """float32 to int, toward zero."""
    return int(np.trunc(np.float64(x)))


def app_percent(v):
    return "%d%%" % trunc(F(v) * F(100) + F(0.5))


def ffb_percent(v, low, high):
    return "%d%%" % trunc(F(v) / (F(high) - F(low)) * F(100))


def check_readouts(folder):
    n = 0
    for line in open(os.path.join(folder, "readouts.txt")):
        low, high, value, integer, app, ffb = line.split()
        low, high, value = F(float(low)), F(float(high)), F(float(value))
        if integer == "1":
            value = F(int(value))
        check(app == app_percent(value), "app read-out of %r: %s, expected %s" % (value, app, app_percent(value)))
        want = ffb_percent(value, low, high)
        check(ffb == want, "ffb read-out of %r on %r..%r: %s, expected %s" % (value, low, high, ffb, want))
        n += 1
    check(n >= 60, "only %d read-outs" % n)
    return n


def settle(low, high, value, integer, track, frames):
    """The knob and the variable after `frames` frames, from knob 0."""
    low, high, track = F(low), F(high), F(track)
    v = F(int(value)) if integer else F(value)
    knob = 0
    for _ in range(frames):
        if not integer and F(0) <= v <= F(1):
            v = F(trunc((v + F(0.005)) * F(100))) * F(0.01)
        fraction = (v - low) / (high - low)
        k = trunc(track * fraction + F(0.5))
        if k != knob:
            knob = min(max(k, 0), int(track))
            w = low + (high - low) * F(knob) / track
            v = F(trunc(w + F(0.5))) if integer else w
    return knob, v


def ink_span(mask):
    cols = np.nonzero(mask.any(0))[0]
    return (int(cols.min()), int(cols.max()) + 1) if len(cols) else (None, None)


def check_page(folder):
    img = np.asarray(Image.open(os.path.join(folder, "page.png")).convert("RGB")).astype(int)
    widths, _ = glyph_widths(os.path.join(folder, "font1.bmp"))
    colour = lambda rgb: (img == rgb).all(-1)
    cyan, yellow, red, white = colour((0, 255, 255)), colour((255, 255, 0)), colour((255, 0, 0)), colour((255, 255, 255))
    sliders = 0
    for line in open(os.path.join(folder, "layout.txt")):
        parts = line.split()
        if parts[0] == "spinbox":
            l, t, r, b = map(int, parts[1:5])
            text = " ".join(parts[5:])
            w = text_width(widths, text)
            lo, hi = ink_span(white[t:b, :])
            check(lo is not None, "spin box: no ink")
            if lo is not None:
                check(abs((lo + hi + 1) / 2 - (l + r) / 2) <= 1, "spin box value %d..%d not centred on %d..%d" %
                      (lo, hi, l, r))
                check(abs((hi + 1 - lo) - w) <= 1, "spin box value %d wide, %r is %d" % (hi + 1 - lo, text, w))
            continue
        left, top, right, gl, gt, gr, gb = map(int, parts[1:8])
        low, high, value = float(parts[8]), float(parts[9]), float(parts[10])
        integer = parts[11] == "1"
        x3, y3, x4, y4 = map(int, parts[12:16])
        caption = parts[16] if len(parts) > 16 else ""
        what = "slider at (%d, %d)" % (left, top)
        knob, v = settle(low, high, value, integer, gr - gl, 2)
        centre = gl + knob
        # The knob: 10 x 20, rows from the track's top (a track 20 high).
        ys, xs = np.nonzero(cyan[gt - 2:gb + 2, left:right + 10])
        check(len(xs) == 200, "%s: %d knob pixels" % (what, len(xs)))
        if len(xs):
            xs = xs + left
            check(xs.min() == centre - 5 and xs.max() == centre + 4,
                  "%s: knob %d..%d, expected centred on %d" % (what, xs.min(), xs.max(), centre))
            check(ys.min() + gt - 2 == gt and ys.max() + gt - 2 == gt + 19, "%s: knob rows" % what)
        # The fill: the frame's 8 rows from the gizmo's top, to the knob's centre.
        fy, fx = np.nonzero(yellow[top:top + 8, left:right])
        fx = fx + left
        want_cols = centre - left
        check(len(fx) == 8 * want_cols and (not want_cols or (fx.min() == left and fx.max() == centre - 1)),
              "%s: fill %s..%s, expected %d..%d" % (what, fx.min() if len(fx) else None,
                                                    fx.max() if len(fx) else None, left, centre - 1))
        # The read-out: of the variable as written back, centred between points 3 and 4.
        want = ffb_percent(v, low, high) if integer else app_percent(v)
        check(caption == want, "%s: read-out %s, expected %s (value %r)" % (what, caption, want, v))
        lo, hi = ink_span(red[y3:y4, left:right])
        check(lo is not None, "%s: no read-out ink" % what)
        if lo is not None:
            lo, hi = lo + left, hi + left
            check(abs((lo + hi + 1) / 2 - (x3 + x4) / 2) <= 1,
                  "%s: read-out ink %d..%d not centred between %d and %d" % (what, lo, hi, x3, x4))
            check(abs((hi + 1 - lo) - text_width(widths, caption)) <= 1, "%s: read-out width" % what)
        sliders += 1
    check(sliders == 7, "%d sliders on the page" % sliders)


def read_profile(path):
    """Key -> value of each Key="value" line, and every line in order."""
    lines = open(path, encoding="latin-1").read().split("\n")
    values = {}
    for line in lines:
        m = re.match(r'^([^="/\[][^=]*)="([^"]*)"', line)
        if m:
            values[m.group(1)] = m.group(2)
    return values, lines


def check_profile(folder):
    before, lines_before = read_profile(os.path.join(folder, "before.plr"))
    after, lines_after = read_profile(os.path.join(folder, "after.plr"))
    check(before.get("Spin Recovery") == "2", "Spin Recovery before: %r" % before.get("Spin Recovery"))
    check(after.get("Spin Recovery") == "0", "Spin Recovery wrapped: %r" % after.get("Spin Recovery"))
    given = F(0.4567)
    rounded = F(trunc((given + F(0.005)) * F(100))) * F(0.01)
    key = "Speed Sensitive Steering"
    check(before.get(key) == "%.5f" % given, "%s before: %r" % (key, before.get(key)))
    check(after.get(key) == "%.5f" % rounded, "%s after: %r, expected %.5f" % (key, after.get(key), rounded))
    check(len(lines_before) == len(lines_after), "line counts %d, %d" % (len(lines_before), len(lines_after)))
    changed = [a for a, b in zip(lines_before, lines_after) if a != b]
    check(len(changed) == 2 and all(c.startswith(("Spin Recovery=", key + "=")) for c in changed),
          "other lines changed: %r" % changed)
    check(len(before) > 100, "only %d settings read" % len(before))


def main():
    exe = os.path.join(BIN, "tests", "test_frontend")
    if not os.path.exists(exe):
        print("missing", exe)
        return 1
    with tempfile.TemporaryDirectory() as folder:
        env = dict(os.environ, SW_VALUE_GIZMO_OUT=folder)
        run = subprocess.run([exe, "--gtest_filter=ValueGizmoChecks.ReadOutsPageAndProfile"], env=env,
                             capture_output=True, text=True, timeout=240)
        if run.returncode != 0:
            print(run.stdout[-4000:], run.stderr[-4000:])
            return 1
        n = check_readouts(folder)
        check_page(folder)
        check_profile(folder)
    for f in FAILURES:
        print(f)
    print("%d read-outs, 7 sliders, a spin box and a profile checked" % n)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
