#!/usr/bin/python3
"""The garage's setup pictures against this script's own reading of the fixture car.

Writes the fixture car of tests/race/test_garage_estimates.py (plus a brake-balance
range and a front-right camber range) and a camber texture of eight solid frames
(tools/movwrite), then runs SetupPictureShots.FixtureGaragePage of the front-end
test program at 800 x 600 in mph and at 1024 x 768 in km/h. The test steps fuel,
brake balance and gearing by clicks and leaves shot.png and values.txt (the
indexes it set, the gizmos' rectangles and offset points). From the car's own
files, parsed here, and those indexes:

- each bar: fraction = value / ((count - 1) x step), held to 0..1; top =
  trunc(y1 - (y1 - y0) x fraction); the rectangle from (x of point 0, top) to the
  gizmo's right and bottom edges, held inside the gizmo, scaled to the screen and
  rounded. The shot's 0x010101 pixels are exactly the two rectangles.
- the gear chart: origin and far corner scaled by W x 0.00125 and H x 0.0016666667
  and truncated; the rev level from the rev limit in rad/s x 9.549296585513721 x
  0.0001; each gear's top speed radius x rev limit / overall ratio in the
  profile's unit; shift points on the line from the origin to the next top point.
  Every red pixel lies within one pixel of a segment, and both ends of every
  segment on the screen are red.
- the camber texture shows frame trunc(frames x index / count) (3 for 0, held
  below the frame count), numbered from 1: its whole rectangle is that frame's colour.
"""
import math
import os
import re
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "race"))
import test_garage_estimates as car  # noqa: E402  (the fixture car and its model's wheel radius)

BIN = os.environ.get("SW_BINARY_DIR", os.path.join(HERE, "..", "..", "build", "ci"))
RPM = math.pi / 30.0
F32 = np.float32
FAILURES = []
FRAMES = 8
EXTRA = ("\n[CONTROLS]\nRearBrakeRange=(0.3,0.01,41) RearBrakeSetting=20\n"
         "\n[FRONTRIGHT]\nCamberRange=(-3,0.25,25) CamberSetting=12\n")


def check(ok, what):
    if not ok:
        FAILURES.append(what)


def frame_colour(i):
    return (20 + 25 * i, 180 - 15 * i, 60)


def parse_range(text, key):
    """(min, step, count, index) of "<key>Range=(a,b,c) <key>Setting=n"."""
    m = re.search(r"\b%sRange=\(([^,]+),([^,]+),([^)]+)\)\s+%sSetting=(-?\d+)" % (key, key), text)
    assert m, key
    return float(m.group(1)), float(m.group(2)), int(m.group(3)), int(m.group(4))


def parse_teeth(text, section):
    block = text.split("[%s]" % section, 1)[1].split("[", 1)[0]
    return [(int(a), int(b)) for a, b in re.findall(r"ratio=\((\d+),(\d+)\)", block)]


def make_fixture(root):
    car.write_car(root, "REAR")
    with open(os.path.join(root, "Season/Vehicles/Car/car.hdv"), "a") as f:
        f.write(EXTRA)
    movies = os.path.join(root, "Options", "Movies")
    os.makedirs(movies)
    names = []
    for i in range(FRAMES):
        name = os.path.join(root, "c%d.bmp" % i)
        Image.new("RGB", (16, 16), frame_colour(i)).save(name)
        names.append(name)
    subprocess.run([os.path.join(BIN, "tools", "movwrite"), os.path.join(movies, "camber.bik"), "--fps", "10",
                    "--key", "8"] + names, check=True, capture_output=True)
    for n in names:
        os.remove(n)


def read_values(path):
    v, rects = {}, {}
    for line in open(path):
        parts = line.split()
        if parts[0] == "rect":
            rects[parts[1]] = [int(x) for x in parts[2:]]
        else:
            v[parts[0]] = [int(x) for x in parts[1:]]
    return v, rects


def to_px(x, size, layout):
    return int(math.floor(x * size / layout + 0.5))


def bar_rect(rng, index, rect, W, H):
    mn, step, count, _ = rng
    span = (count - 1) * step
    frac = 0.0 if span == 0 else min(max((mn + index * step) / span, 0.0), 1.0)
    left, top, right, bottom, x0, y0, _, y1 = rect
    bar = int(y1 - (y1 - y0) * frac)
    t, l = max(bar, top), max(x0, left)
    if right <= l or bottom <= t:
        return None
    return to_px(l, W, 800), to_px(t, H, 600), to_px(right, W, 800), to_px(bottom, H, 600)


def chart_segments(files, v, rect, W, H, units):
    _, _, _, _, x0, y0, x1, y1 = rect
    sx, sy = W * 0.00125, H * 0.0016666667
    X0, X1, Y0, Y1 = math.trunc(x0 * sx), math.trunc(x1 * sx), math.trunc(y0 * sy), math.trunc(y1 * sy)
    rmin, rstep, _, _ = files["rev"]
    rev = rmin * RPM + v["rev"][0] * (rstep * RPM)
    rev_y = math.trunc(Y0 + rev * 9.549296585513721 * 0.0001 * (Y1 - Y0))
    gears, finals = files["gears"], files["finals"]
    fa, fb = finals[v["final"][0]]
    final = fb / fa * (car.BEVEL[1] / car.BEVEL[0])
    per = 3.6 if units else 2.236936292054402
    radius = car.Model("REAR").radius
    tops = []
    for gi in v["gears"][1:]:
        a, b = gears[gi]
        speed = radius * rev / (b / a * final) * per
        tops.append(math.trunc(X0 + speed * 0.01 * (X1 - X0)))
    segs = [((X0, Y0), (tops[0], rev_y))]
    for g in range(1, len(tops)):
        px, tx = tops[g - 1], tops[g]
        shift = (10, 10) if tx == X0 else (px, math.trunc(Y0 + (rev_y - Y0) * (px - X0) / (tx - X0)))
        segs.append(((px, rev_y), shift))
        segs.append((shift, (tx, rev_y)))
    return segs


def distance(px, py, seg):
    (ax, ay), (bx, by) = seg
    dx, dy = bx - ax, by - ay
    n = dx * dx + dy * dy
    t = 0.0 if n == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / n))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def run(root, W, H, units, files):
    env = dict(os.environ, SW_SETUP_PICTURES_ROOT=root, SW_SETUP_PICTURES_SCREEN="%d %d %d" % (W, H, units))
    exe = os.path.join(BIN, "tests", "test_frontend")
    out = subprocess.run([exe, "--gtest_filter=SetupPictureShots.FixtureGaragePage"], env=env, capture_output=True,
                         text=True, timeout=600)
    if out.returncode != 0 or "[  PASSED  ] 1 test" not in out.stdout:
        FAILURES.append("%dx%d run: %s %s" % (W, H, out.stdout[-2000:], out.stderr[-2000:]))
        return
    v, rects = read_values(os.path.join(root, "values.txt"))
    shot = np.asarray(Image.open(os.path.join(root, "shot.png")).convert("RGB")).astype(np.int32)
    check(shot.shape == (H, W, 3), "%dx%d: shot is %s" % (W, H, shot.shape))
    tag = "%dx%d" % (W, H)

    # Bars: the dark pixels are exactly the two rectangles.
    want = np.zeros((H, W), bool)
    for name in ("fuel", "brake"):
        r = bar_rect(files[name], v[name][0], rects[name], W, H)
        if r:
            want[r[1]:r[3], r[0]:r[2]] = True
    dark = np.all(shot == 1, axis=2)
    check(np.array_equal(dark, want), "%s: bar pixels differ in %d places" % (tag, int((dark != want).sum())))
    check(want.any(), "%s: no bar expected at all" % tag)

    # The gear chart.
    segs = chart_segments(files, v, rects["chart"], W, H, units)
    check(len(segs) == 2 * (v["gears"][0]) - 1, "%s: %d segments for %d gears" % (tag, len(segs), v["gears"][0]))
    red = np.argwhere(np.all(shot == (255, 0, 0), axis=2))
    check(len(red) > 0, "%s: no red pixels" % tag)
    far = [(int(x), int(y)) for y, x in red if min(distance(x, y, s) for s in segs) > 1.0]
    check(not far, "%s: %d red pixels off the segments, e.g. %s" % (tag, len(far), far[:5]))
    for s in segs:
        for (x, y) in s:
            if 0 <= x < W and 0 <= y < H:
                check(tuple(shot[y, x]) == (255, 0, 0), "%s: segment end (%d, %d) of %s is not red" % (tag, x, y, s))

    # The camber texture's frame.
    _, _, count, _ = files["camber"]
    index, frames = v["camber"][0], v["frames"][0]
    frac = F32(index) / F32(count)
    frame = int(np.trunc(F32(frames) * frac))
    if frame == 0:
        frame = 3
    frame = max(min(frame, frames - 1), 0)
    left, top = rects["camber"][0], rects["camber"][1]
    x, y = left * W // 800, top * H // 600
    area = shot[y:y + 16, x:x + 16].reshape(-1, 3)
    check(frame > 0 and np.all(area == frame_colour(frame - 1)),
          "%s: camber index %d of %d: expected frame %d, saw %s" % (tag, index, count, frame, area[:1].tolist()))


def main():
    with tempfile.TemporaryDirectory() as root:
        make_fixture(root)
        hdv = open(os.path.join(root, "Season/Vehicles/Car/car.hdv")).read()
        engine = open(os.path.join(root, "Season/Vehicles/Car/engine.ini")).read()
        gears = open(os.path.join(root, "Season/common/gears.ini")).read()
        files = {"fuel": parse_range(hdv, "Fuel"), "brake": parse_range(hdv, "RearBrake"),
                 "camber": parse_range(hdv, "Camber"), "rev": parse_range(engine, "RevLimit"),
                 "gears": parse_teeth(gears, "GEAR_RATIOS"), "finals": parse_teeth(gears, "FINAL_DRIVE")}
        for W, H, units in ((800, 600, 0), (1024, 768, 1)):
            run(root, W, H, units, files)
    if FAILURES:
        print("\n".join(FAILURES))
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
