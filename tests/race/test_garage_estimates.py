"""The garage's performance estimates against an independent model.

The fixture car below is written from numbers this file holds; tools/garage_probe reads
it with the game's readers and prints the garage's figures, and the model here works
them out again from the numbers alone (numpy for the float parts, scipy for the top
speed's root and the acceleration run's integral).
"""
import os
import subprocess
import tempfile
import unittest

import numpy as np
from scipy import integrate, optimize

BIN = os.environ.get("SW_BINARY_DIR", "build/ci")
PROBE = os.path.join(BIN, "tools", "garage_probe", "garage_probe")
if not os.path.exists(PROBE):
    PROBE = os.path.join(BIN, "tools", "garage_probe")

F32 = np.float32
H = float(F32(0.025))
RPM = 0.10471975511965977

# Tyres: front right and rear right are the wheels the estimates read.
TYRE = {"front": dict(radius=0.33, lat=1.60, lon=1.55, sens=(-2.0e-05, 0.40, 8000.0)),
        "rear": dict(radius=0.34, lat=1.70, lon=1.65, sens=(-1.5e-05, 0.45, 9000.0))}
MASS, CG_HEIGHT = 1100.0, 0.32
FUEL = (10.0, 1.0, 100, 50)          # min, step, count, index
CG_REAR = (0.50, 0.01, 10, 3)
FW = dict(setting=(0.0, 1.0, 10, 4), drag=(0.02, 0.004, 0.0005), lift=(-0.3, -0.05, 0.001))
RW = dict(setting=(0.0, 1.0, 10, 5), drag=(0.05, 0.01, 0.0), lift=(-0.4, -0.06, 0.002))
BODY = dict(base=0.35, height_avg=0.4, radiator=(1.0, 1.0, 5, 2), radiator_drag=0.01, radiator_lift=0.005,
            duct=(0.0, 1.0, 4, 1), duct_drag=0.005, duct_lift=0.002)
DIFFUSER = dict(base=(-0.2, -1.0, 2.0), front=0.5)
FENDERS = [dict(setting=(0.0, 1.0, 5, 2), drag=(0.01, 0.001, 0.0), lift=(-0.02, -0.002, 0.0)),
           dict(setting=(0.0, 1.0, 5, 3), drag=(0.012, 0.001, 0.0), lift=(-0.025, -0.002, 0.0))]
TORQUE = [(1000, -20, 200), (3000, -30, 380), (6000, -40, 420), (8000, -50, 350)]  # rpm, closed, full
IDLE = (900, 1100)
REV = (7000, 250, 9, 4)              # rpm: 8000
GEARS = [(10, 28), (10, 20), (10, 16), (10, 13), (10, 10), (10, 9), (10, 8)]
FINALS = [(10, 30), (10, 32), (11, 40)]
BEVEL = (30, 42)
GEAR_INDEX = [0, 1, 2, 3, 4]
FINAL_INDEX = 1


def value(s):
    return s[0] + s[3] * s[1]


def range_line(key, s):
    return "%sRange=(%r,%r,%d) %sSetting=%d\n" % (key, s[0], s[1], s[2], key, s[3])


def write_car(root, drive, body_base=None):
    def put(rel, text):
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)

    tbc = "[COMPOUND]\nName=\"Slick\"\n"
    for sel, t in (("FRONT:", TYRE["front"]), ("REAR:", TYRE["rear"])):
        # A selector starts a fresh record: its keys follow it on its line.
        tbc += "%s Radius=%r DryLatLong=(%r,%r) LoadSens=(%r,%r,%r)\n" % (
            sel, t["radius"], t["lat"], t["lon"], *t["sens"])
    put("Season/Vehicles/Tyres/brand.tbc", tbc)
    put("Season/Vehicles/Car/engine.ini",
        "".join("RPMTorque=(%d,%d,%d)\n" % p for p in TORQUE) + "IdleRPMLogic=(%d,%d)\n" % IDLE +
        range_line("RevLimit", REV))
    put("Season/common/gears.ini",
        "[GEAR_RATIOS]\n" + "".join("ratio=(%d,%d)\n" % g for g in GEARS) +
        "\n[FINAL_DRIVE]\n" + "".join("ratio=(%d,%d)\n" % f for f in FINALS))
    hdv = ("[GENERAL]\nTireBrand=\"brand.tbc\"\nTireCompoundSetting=0\nMass=%r\nCGHeight=%r\n" % (MASS, CG_HEIGHT) +
           range_line("Fuel", FUEL) + range_line("CGRear", CG_REAR) +
           "\n[FRONTWING]\n" + range_line("FW", FW["setting"]) +
           "FWDragParams=(%r,%r,%r)\nFWLiftParams=(%r,%r,%r)\n" % (*FW["drag"], *FW["lift"]) +
           "\n[REARWING]\n" + range_line("RW", RW["setting"]) +
           "RWDragParams=(%r,%r,%r)\nRWLiftParams=(%r,%r,%r)\n" % (*RW["drag"], *RW["lift"]))
    base = BODY["base"] if body_base is None else body_base
    hdv += "\n[BODYAERO]\nBodyDragBase=%r\nBodyDragHeightAvg=%r\n" % (base, BODY["height_avg"])
    hdv += range_line("Radiator", BODY["radiator"]) + range_line("BrakeDuct", BODY["duct"])
    hdv += "RadiatorDrag=%r\nRadiatorLift=%r\nBrakeDuctDrag=%r\nBrakeDuctLift=%r\n" % (
        BODY["radiator_drag"], BODY["radiator_lift"], BODY["duct_drag"], BODY["duct_lift"])
    hdv += "\n[DIFFUSER]\nDiffuserBase=(%r,%r,%r)\nDiffuserFrontHeight=%r\n" % (*DIFFUSER["base"], DIFFUSER["front"])
    for name, f in zip(("LEFTFENDER", "RIGHTFENDER"), FENDERS):
        hdv += "\n[%s]\nFenderCenter=(0,0,0)\nFenderDragParams=(%r,%r,%r)\nFenderLiftParams=(%r,%r,%r)\n" % (
            name, *f["drag"], *f["lift"])
        hdv += range_line("FenderFlare", f["setting"])
    hdv += "\n[ENGINE]\nNormal=\"engine\"\n\n[DRIVELINE]\nWheelDrive=%s\nGearFile=\"gears\"\nForwardGears=%d\n" % (
        drive, len(GEAR_INDEX))
    hdv += "FinalDriveSetting=%d\n" % FINAL_INDEX
    hdv += "".join("Gear%dSetting=%d\n" % (g + 1, i) for g, i in enumerate(GEAR_INDEX))
    put("Season/Vehicles/Car/car.hdv", hdv)


def poly(c, x):
    return c[0] + c[1] * x + c[2] * x * x


def aero_totals():
    """Drag and lift as float sums of float terms, at the estimate's ride height."""
    h = H
    fw_x, rw_x = F32(value(FW["setting"])), F32(value(RW["setting"]))
    fw_drag, fw_lift = F32(poly(FW["drag"], float(fw_x))), F32(poly(FW["lift"], float(fw_x)))
    rw_drag, rw_lift = F32(poly(RW["drag"], float(rw_x))), F32(poly(RW["lift"], float(rw_x)))
    duct, rad = float(F32(value(BODY["duct"]))), float(F32(value(BODY["radiator"])))
    body_drag = F32(duct * BODY["duct_drag"] + rad * BODY["radiator_drag"] + h * BODY["height_avg"] + BODY["base"])
    body_lift = F32(duct * BODY["duct_lift"] + rad * BODY["radiator_lift"])
    b = DIFFUSER["base"]
    diffuser = F32(b[0] + (b[1] + DIFFUSER["front"]) * h + b[2] * h * h)
    fd, fl = [], []
    for f in FENDERS:
        x = float(F32(value(f["setting"])))
        fd.append(F32(poly(f["drag"], x)))
        fl.append(F32(poly(f["lift"], x)))
    drag = body_drag + rw_drag + fw_drag + fd[1] + fd[0]
    lift = diffuser + body_lift + rw_lift + fw_lift + fl[1] + fl[0]
    return float(drag), float(lift)


def load_curve(sens):
    """The cubic with value 1 and slope s at no load, the given value and slope 0 at the end load."""
    s, v, e = -abs(sens[0]), min(max(sens[1], 0.0), 1.0), sens[2]
    m = np.array([[0, 0, 0, 1], [0, 0, 1, 0], [e ** 3, e ** 2, e, 1], [3 * e * e, 2 * e, 1, 0]], dtype=float)
    a, b, c, d = np.linalg.solve(m, np.array([1.0, s, v, 0.0]))
    return lambda load: ((a * min(load, e) + b) * min(load, e) + c) * min(load, e) + d


def torque_full(w):
    pts = [(r * RPM, full) for r, _, full in TORQUE]
    k = 0 if w < pts[1][0] else (len(pts) - 2 if w >= pts[-1][0] else max(i for i in range(len(pts) - 1) if pts[i][0] <= w))
    (x0, y0), (x1, y1) = pts[k], pts[k + 1]
    return y0 + (w - x0) / (x1 - x0) * (y1 - y0)


def overall(g):
    gi, fi = GEAR_INDEX[g], FINAL_INDEX
    return GEARS[gi][1] / GEARS[gi][0] * (FINALS[fi][1] / FINALS[fi][0] * (BEVEL[1] / BEVEL[0]))


class Model:
    def __init__(self, drive):
        self.drive = drive
        self.drag, self.lift = aero_totals()
        self.mass = value(FUEL) * 0.726 + MASS
        self.rev = value(REV) * RPM
        fr, rr = TYRE["front"], TYRE["rear"]
        r = value(CG_REAR)
        f = 1 - r
        if drive == "REAR":
            self.radius, self.grip, self.share, self.n, self.axle = rr["radius"] * 0.98, rr["lon"], r * 1.18, 2, r
            self.curve = load_curve(rr["sens"])
        elif drive == "FOUR":
            self.radius = (rr["radius"] + fr["radius"]) * 0.5
            self.grip = 0.5 / (f * 0.82 + r * 1.18) * (r * rr["lon"] * 1.18 + f * fr["lon"] * 0.82)
            self.share, self.n, self.axle = 1.0, 4, 1.0
            self.curve = load_curve([(a + b) * 0.5 for a, b in zip(rr["sens"], fr["sens"])])
        else:
            self.radius, self.grip, self.share, self.n, self.axle = fr["radius"], fr["lon"], f * 0.82, 2, f
            self.curve = load_curve(fr["sens"])
        self.radius *= 0.98

    def accel(self, v):
        u = (self.mass * self.share * 9.81 - v * v * self.lift * self.axle) / self.n
        limit = self.n * u * self.curve(u) * self.grip
        idle = IDLE[1] * RPM
        best = 0.0
        for g in range(len(GEAR_INDEX)):
            ratio = overall(g)
            w = ratio / self.radius * v
            if w > self.rev:
                continue
            t = torque_full(w)
            if g == 0:
                wl = idle + (self.rev - idle) * float(F32(0.1))
                s = (wl - w) * 0.1
                if s > 0 and w <= wl:
                    t = max(torque_full(w + k * s) for k in range(11) if w + k * s <= wl)
            best = max(best, min(t * ratio / self.radius, limit))
        return (best - v * v * self.drag) / self.mass

    def corner(self, v):
        r = value(CG_REAR)
        f = 1 - r
        weight = self.mass * 9.81 - self.lift * v * v
        loads = (weight * f, weight * r)
        tyres = (TYRE["front"], TYRE["rear"])
        transfer = (loads[1] * tyres[1]["lat"] + loads[0] * tyres[0]["lat"]) * (CG_HEIGHT + H) * 1.1764705882352942
        total = 0.0
        for load, share, t in zip(loads, (f, r), tyres):
            inner, outer = (load - transfer * share) / 2, (load + transfer * share) / 2
            if inner < 0:
                inner, outer = 0.0, load
            c = load_curve(t["sens"])
            total += (inner * c(inner) + outer * c(outer)) * t["lat"]
        return total / self.mass

    def accel_time(self, target):
        v = t = 0.0
        while True:
            a1 = self.accel(v)
            if a1 <= 0:
                return None
            a2 = self.accel(v + a1 * 0.02)
            if a2 <= 0:
                return None
            dv = a2 * 0.04
            if v + dv > target:
                return t + (target - v) / dv * 0.04
            v += dv
            t += 0.04

    def top_speed(self):
        v = 0.0
        while self.accel(v) > 0:
            v += 0.135
        return v


def run_probe(root, units):
    out = subprocess.run([PROBE, root, "Season\\Vehicles\\Car\\car.hdv", str(units)], capture_output=True, text=True,
                         timeout=120)
    assert out.returncode == 0, out.stderr
    rows = {"accel": [], "corner": [], "geartop": []}
    texts = {}
    for line in out.stdout.splitlines():
        name, _, rest = line.partition(" ")
        if name == "text":
            i, _, text = rest.partition(" ")
            texts[int(i)] = text
        elif name in rows:
            rows[name].append([float(x) for x in rest.split()])
        elif name == "aero":
            rows["aero"] = [float(x) for x in rest.split()]
    return rows, texts


class GarageEstimatesTest(unittest.TestCase):
    def check(self, drive, units):
        with tempfile.TemporaryDirectory() as root:
            write_car(root, drive)
            rows, texts = run_probe(root, units)
        m = Model(drive)
        np.testing.assert_allclose(rows["aero"], [m.drag, m.lift], rtol=1e-6)
        for name, fn in (("accel", m.accel), ("corner", m.corner)):
            ours = np.array(rows[name])
            theirs = np.array([fn(v) for v in ours[:, 0]])
            np.testing.assert_allclose(ours[:, 1], theirs, rtol=1e-6, atol=1e-9, err_msg=name)
        radius_x_rev = m.radius * m.rev
        for g, speed in rows["geartop"][:len(GEAR_INDEX)]:
            self.assertAlmostEqual(speed, radius_x_rev / overall(int(g)), places=9, msg="gear %d" % g)

        kph = units == 1
        target = 41.66666666666667 if kph else 44.704
        self.assertEqual(texts[0], "EST. ACCEL. (0-%d %s):" % ((150, "kph") if kph else (100, "mph")))
        self.assertEqual(texts[1], "EST. TOP SPEED:")
        self.assertEqual(texts[2], "EST. CORNERING:")
        t = m.accel_time(target)
        self.assertIsNotNone(t)
        self.assertEqual(texts[3], "%.2f s" % t)
        # The midpoint loop against an adaptive integration of dv/dt = a(v).
        hit = lambda _, y: y[0] - target
        hit.terminal, hit.direction = True, 1
        ivp = integrate.solve_ivp(lambda _, y: [m.accel(y[0])], (0, 120), [0.0], events=hit, max_step=0.01,
                                  rtol=1e-9, atol=1e-9)
        self.assertLess(abs(ivp.t_events[0][0] - t), 0.05)

        top = m.top_speed()
        self.assertEqual(texts[4], "%d %s" % (round(top * (3.6 if kph else 2.236936292054402)), "kph" if kph else "mph"))
        root_v = optimize.brentq(m.accel, top - 0.135 - 1e-9, top + 1e-9)
        self.assertLessEqual(top - root_v, 0.135 + 1e-9)
        self.assertGreaterEqual(top, root_v)
        self.assertEqual(texts[5], "%.2f g" % (m.corner(75.0) * 0.1019367991845056))

    def test_drag_that_never_lets_go_or_never_lets_it_reach_the_target(self):
        with tempfile.TemporaryDirectory() as root:
            write_car(root, "REAR", body_base=10.0)
            _, texts = run_probe(root, 1)
        self.assertEqual(texts[3], "N/A")  # terminal speed near 30 m/s
        # A negative drag keeps the acceleration positive past every gear: the search
        # ends one step past the tallest gear's rev-limited speed.
        with tempfile.TemporaryDirectory() as root:
            write_car(root, "REAR", body_base=-5.0)
            _, texts = run_probe(root, 1)
        m = Model("REAR")
        limit = max(m.radius * m.rev / overall(g) for g in range(len(GEAR_INDEX))) + 0.135
        v = 0.0
        while v <= limit:
            v += 0.135
        self.assertEqual(texts[4], "%d kph" % round(v * 3.6))

    def test_rear_drive_kph(self):
        self.check("REAR", 1)

    def test_four_wheel_drive_mph(self):
        self.check("FOUR", 0)

    def test_front_drive_kph(self):
        self.check("FRONT", 1)


if __name__ == "__main__":
    unittest.main()
