"""The high-detail build of the sample racing car, checked against this script's own
reading of its .hdv, .pm, .tbc and setup: masses, the centre of mass (numpy over the
printed bodies), track and wheelbase, corner loads by the lever rule, static tyre
deflections, spring geometry, the inertia remainder, the half-rate aero preloads,
caster as the tilt of the front ball joints, the rack travel, and a rear-axle variant's
axle, track bar and on-axle wheels. tools/hdcar_probe builds the car with the game's
code and prints every body and constraint end."""
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

import numpy as np

SRC = os.environ.get("SW_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BIN = os.environ.get("SW_BINARY_DIR", os.path.join(SRC, "build", "test"))
DEG = math.pi / 180.0
HDV = "Season04\\Vehicles\\Stellwyn\\Stellwyn07.hdv"
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from car_files import keys, nums, sections  # noqa: E402

FAILURES = []


def check(name, got, want, rel=1e-9, abs_tol=1e-12):
    if not math.isclose(got, want, rel_tol=rel, abs_tol=abs_tol):
        FAILURES.append(f"{name}: probe {got!r}, script {want!r}")


class Car:
    """The .hdv's values with the setup's indexes over them; a corner's keys from its section."""

    def __init__(self, hdv, svm):
        self.k = keys(hdv)
        self.s = keys(svm) if os.path.exists(svm) else {}
        self.sec = dict(sections(hdv))

    def setting(self, stem, section=None, scale=1.0):
        src = self.sec[section] if section else {k: v[0] for k, v in self.k.items()}
        lo, step, _ = nums(src[stem.lower() + "range"])
        index = int(src[stem.lower() + "setting"])
        if section is None and stem.lower() + "setting" in self.s:
            index = int(self.s[stem.lower() + "setting"][0])
        return (lo + index * step) * scale

    def largest(self, stem, scale=1.0):
        lo, step, count = nums(self.k[stem.lower() + "range"][0])
        return (lo + (count - 1) * step) * scale


LIFT = -500.0  # the total aero lift the build sees, for the half-rate preloads


def probe(tree, svm, half_rate):
    out = subprocess.run([os.path.join(BIN, "tools", "hdcar_probe"), tree, HDV, svm, str(half_rate), "0", str(LIFT)],
                         check=True, capture_output=True, text=True).stdout
    got = {"body": {}, "bar": {}, "hinge": {}, "corner": {}, "rack": {}}
    for line in out.splitlines():
        name, *vals = line.split()
        if name == "body":
            v = [float(x) for x in vals[1:]]
            got["body"][vals[0].lower()] = {"mass": v[0], "inertia": np.array(v[1:4]), "pos": np.array(v[4:7]),
                                    "m": np.array(v[7:16]).reshape(3, 3)}
        elif name in ("bar", "joint", "hinge"):
            v = [float(x) for x in vals[3:]]
            got["hinge" if name == "hinge" else "bar"][vals[0].lower()] = {"pos": vals[1].lower(), "neg": vals[2].lower(), "p": np.array(v[0:3]), "n": np.array(v[3:6])}
        elif name in ("corner", "rack"):
            got[name][int(vals[0])] = [float(x) for x in vals[1:]]
        else:
            got[name] = [float(x) for x in vals]
    return got


def check_build(tree, svm, half_rate, caster_only=False):
    car_dir = os.path.join(tree, "Season04", "Vehicles", "Stellwyn")
    car = Car(os.path.join(car_dir, "Stellwyn07.hdv"), os.path.join(tree, *svm.split("\\")))
    pm = [v for s, v in sections(os.path.join(car_dir, "Stellwyn07.pm")) if s == "BODY"]
    tbc = keys(os.path.join(tree, "Season04", "Vehicles", "Tyres", "StellTyres.tbc"))
    got = probe(tree, svm, half_rate)
    tag = f"{svm} half rate {half_rate}"
    if got["built"] != [1.0]:
        FAILURES.append(f"{tag}: not built")
        return
    bodies = got["body"]
    body = bodies["body"]
    to_body = lambda p: body["m"].T @ (p - body["pos"])  # noqa: E731

    # Caster: the upper and lower ball joints of each front corner, the midpoints of the
    # paired link ends on the spindle, tilt by the caster setting.
    for i, side in enumerate(("fl", "fr")):
        ends = {}
        for link in ("fore_upper", "aft_upper", "fore_lower", "aft_lower", "steering"):
            b = got["bar"][f"{side}_{link}"]
            ends[link] = to_body(b["p"] if b["pos"] == f"{side}_spindle" else b["n"])
        upper = (ends["fore_upper"] + ends["aft_upper"]) / 2
        lower = (ends["fore_lower"] + ends["aft_lower"]) / 2
        caster = car.setting("LeftCaster" if i == 0 else "RightCaster", scale=DEG)
        check(f"{tag}: {side} caster", (upper[2] - lower[2]) / (upper[1] - lower[1]), math.tan(caster))
        if caster_only:
            continue
        # The rack travel at full lock.
        u, l = ends["fore_upper"], ends["fore_lower"]
        k = (u - l) / np.linalg.norm(u - l)
        c = np.cross(k, [-1.0, 0.0, 0.0])
        travel = -abs(np.dot(ends["steering"] - u, c)) * abs(math.sin(car.largest("SteerLock", DEG)))
        check(f"{tag}: {side} rack travel", got["rack"][i][1], travel)
    if caster_only:
        return

    factor = 0.875 if half_rate == 1 else 1.0
    check(f"{tag}: spring factor", got["factors"][0], factor)
    check(f"{tag}: damper factor", got["factors"][1], 0.9 if half_rate == 1 else 1.0)
    check(f"{tag}: dt", got["dt"][0], 1.0 / (320 >> half_rate))

    # Masses: body = Mass - the other bodies.
    others = sum(float(b["mass"].strip("()")) for b in pm if b["name"].lower() != "body")
    mass = float(car.k["mass"][0])
    check(f"{tag}: body mass", body["mass"], mass - others)
    check(f"{tag}: sprung mass", got["sprungMass"][0], mass - others)

    # Geometry: track and wheelbase are the four keys.
    w = [bodies[n]["pos"] for n in ("fl_wheel", "fr_wheel", "rl_wheel", "rr_wheel")]
    check(f"{tag}: front track", w[0][0] - w[1][0], float(car.k["frontwheeltrack"][0]))
    check(f"{tag}: rear track", w[2][0] - w[3][0], float(car.k["rearwheeltrack"][0]))
    check(f"{tag}: left wheelbase", w[2][2] - w[0][2], float(car.k["leftwheelbase"][0]))
    check(f"{tag}: right wheelbase", w[3][2] - w[1][2], float(car.k["rightwheelbase"][0]))

    # The whole car's centre of mass is the target.
    masses = np.array([b["mass"] for b in bodies.values()])
    cm = (masses[:, None] * np.array([b["pos"] for b in bodies.values()])).sum(0) / masses.sum()
    x_left, x_right = (w[0][0] + w[2][0]) / 2, (w[1][0] + w[3][0]) / 2
    z_front, z_rear = (w[0][2] + w[1][2]) / 2, (w[2][2] + w[3][2]) / 2
    check(f"{tag}: CG x", cm[0], x_left + (x_right - x_left) * car.setting("CGRight"), abs_tol=1e-9)
    check(f"{tag}: CG z", cm[2], z_front + (z_rear - z_front) * car.setting("CGRear"), abs_tol=1e-9)
    corners = ("FRONTLEFT", "FRONTRIGHT", "REARLEFT", "REARRIGHT")
    radius = float(tbc["radius"][0])
    ride = [car.setting("RideHeight", s) for s in corners]
    for i in range(4):
        check(f"{tag}: CG height above wheel {i}", cm[1] - w[i][1],
              float(car.k["cgheight"][0]) + ride[i] - radius, abs_tol=1e-9)

    # Corner loads: the sprung weight split by the lever rule about the body centre.
    weight = (mass - others) * 9.81
    cgx, cgz = body["pos"][0], body["pos"][2]
    f = (z_front - cgz) / (z_front - z_rear)
    r = (x_left - cgx) / (x_left - x_right)
    loads = [weight * (1 - f) * (1 - r), weight * r * (1 - f), weight * f * (1 - r), weight * f * r]
    check(f"{tag}: load sum", sum(got["corner"][i][3] for i in range(4)), weight)
    # The tyre rate at the set pressure: SpringBase + SpringkPa p (T_opt + 273.16)/(T_ref + 273.16).
    base = float(tbc.get("springbase", ["50000"])[0])
    per_kpa = float(tbc.get("springkpa", ["1000"])[0])
    temps = nums(tbc["temperatures"][0]) if "temperatures" in tbc else [90.0, 20.0]
    by_name = {b["name"]: float(b["mass"].strip("()")) for b in pm}
    pushrod_spindle, pushrod_body = np.array([0.0, -0.1, 0.0]), np.array([0.0, 0.2, 0.0])
    motion = []
    for i, s in enumerate(corners):
        c = got["corner"][i]
        check(f"{tag}: corner {i} load", c[3], loads[i])
        rate = base + per_kpa * car.setting("Pressure", s) * (temps[0] + 273.16) / (temps[1] + 273.16)
        # The cold tyre's rate the tyre build leaves: the pressure (set pressure over the
        # starting temperature, times the carcass's, the starting one) x rate per kPa + base,
        # both x 0.92 at Half Rate 1; the static deflection is the chassis's, at `rate`.
        soft = 0.9200000166893005 if half_rate == 1 else 1.0
        start = temps[1] + 273.16
        cold = car.setting("Pressure", s) / start * start * (per_kpa * soft) + base * soft
        check(f"{tag}: corner {i} tyre rate", c[2], cold)
        sides = ("fl", "fr", "rl", "rr")[i]
        deflection = ((by_name[sides + "_spindle"] + by_name[sides + "_wheel"]) * 9.81 + loads[i]) / rate
        check(f"{tag}: corner {i} static deflection", c[4], deflection)
        # Spring geometry from the default pushrods.
        d = pushrod_body - pushrod_spindle
        length = np.linalg.norm(d)
        uy = d[1] / length
        stem = "Front3rdSpring" if i < 2 else "Rear3rdSpring"
        third_rate = car.setting(stem) if stem.lower() + "range" in car.k else 0.0
        spring = (third_rate * 0.5 + car.setting("Spring", s)) * factor
        check(f"{tag}: corner {i} motion ratio", c[6], uy * uy)
        motion.append(uy * uy)
        check(f"{tag}: corner {i} static compression", c[8], loads[i] / spring)
        check(f"{tag}: corner {i} free length", c[9], length + loads[i] / (abs(uy) * spring))

    # Aero preloads: (1 - spring factor) x the axle's weight share x sqrt(0.5/m_l + 0.5/m_r)
    # x (-lift) x 0.88 x 0.5; exactly 0 at the full rate.
    rho = car.setting("CGRear")
    front = (1 - factor) * (1 - rho) * math.sqrt(0.5 / motion[0] + 0.5 / motion[1]) * -LIFT * 0.88 * 0.5
    rear = (1 - factor) * rho * math.sqrt(0.5 / motion[2] + 0.5 / motion[3]) * -LIFT * 0.88 * 0.5
    check(f"{tag}: front preload", got["preload"][0], front)
    check(f"{tag}: rear preload", got["preload"][1], rear)
    if half_rate == 1 and not (front > 0 and rear > 0):
        FAILURES.append(f"{tag}: the preloads are not positive")

    # Inertia: "Inertia" less the other bodies' own and mass x distance terms.
    rest = np.array(nums(car.k["inertia"][0]))
    for name, b in bodies.items():
        if name in ("body", "fuel_tank", "driver_head"):
            continue
        d = b["pos"] - cm
        rest -= b["inertia"] + b["mass"] * np.array([math.hypot(d[1], d[2]), math.hypot(d[0], d[2]),
                                                      math.hypot(d[0], d[1])])
    for a in range(3):
        check(f"{tag}: inertia {a}", got["carInertia"][a], rest[a], abs_tol=1e-9)
        check(f"{tag}: body inertia {a}", body["inertia"][a], rest[a], abs_tol=1e-9)


def rotation(v):
    """The matrix turning by the rotation vector v (right hand)."""
    v = np.asarray(v, dtype=float)
    angle = np.linalg.norm(v)
    if angle == 0.0:
        return np.eye(3)
    k = v / angle
    cross = np.array([[0.0, -k[2], k[1]], [k[2], 0.0, -k[0]], [-k[1], k[0], 0.0]])
    return np.eye(3) + math.sin(angle) * cross + (1.0 - math.cos(angle)) * cross @ cross


def set_in_section(text, section, key, value):
    """The key's value inside one [SECTION] of a setup."""
    head = text.index(f"[{section}]")
    at = text.index(f"{key}=", head)
    end = text.index("\n", at)
    return text[:at] + f"{key}={value}" + text[end:]


def check_rear_axle(tree, setup_text):
    """The sample car on a rear-axle model: the axle turned along the rear wheel centres,
    its joint and track bar moved with it, the bar's ends at the rear wheels' line plus
    the track-bar settings, and the rear wheels on the axle at its angles."""
    car_dir = os.path.join(tree, "Season04", "Vehicles", "Stellwyn")
    with open(os.path.join(SRC, "tests", "vehicle", "pmodel_fixture.h"), encoding="latin-1") as f:
        model = re.search(r'kRearAxleCar\[\] = R"PM\((.*?)\)PM"', f.read(), re.S).group(1)
    old = {"rear_axle": np.array([0.0, 0.32, 1.35]), "torque_arm": np.array([0.0, 0.35, 0.6]),
           "bar_axle": np.array([-0.5, 0.4, 1.35]), "bar_body": np.array([0.4, 0.45, 1.35])}
    hdv = os.path.join(car_dir, "Stellwyn07.hdv")
    saved = {}
    for path in (hdv, os.path.join(car_dir, "Stellwyn07.pm")):
        with open(path, encoding="latin-1") as f:
            saved[path] = f.read()
    try:
        with open(os.path.join(car_dir, "Stellwyn07.pm"), "w", encoding="latin-1") as f:
            f.write(model)
        with open(hdv, "w", encoding="latin-1") as f:
            f.write(saved[hdv].replace("AlignWheels=1\n", "AlignWheels=1\nLeftTrackBarRange=(0.2,0.005,41) LeftTrackBarSetting=0\n"
                                       "RightTrackBarRange=(0.2,0.005,41) RightTrackBarSetting=0\n"))
        # Unequal rear ride heights tilt the axle; a rear camber turns the wheels on it.
        text = re.sub(r"LeftTrackBarSetting=\d+", "LeftTrackBarSetting=10", setup_text)
        text = re.sub(r"RightTrackBarSetting=\d+", "RightTrackBarSetting=20", text)
        text = set_in_section(text, "REARLEFT", "RideHeightSetting", 4)
        text = set_in_section(text, "REARLEFT", "CamberSetting", 16)
        text = set_in_section(text, "REARRIGHT", "CamberSetting", 8)
        name = "Save\\Setups\\axle.svm"
        with open(os.path.join(tree, *name.split("\\")), "w", encoding="latin-1") as f:
            f.write(text)
        got = probe(tree, name, 1)
        car = Car(hdv, os.path.join(tree, *name.split("\\")))
    finally:
        for path, body in saved.items():
            with open(path, "w", encoding="latin-1") as f:
                f.write(body)
    tag = "rear axle"
    if got["built"] != [1.0]:
        FAILURES.append(f"{tag}: not built")
        return
    left, right = car.setting("LeftTrackBar"), car.setting("RightTrackBar")
    if not (math.isclose(left, 0.25) and math.isclose(right, 0.3)):
        FAILURES.append(f"{tag}: track-bar settings read {left}, {right}")
    b = got["body"]
    rl, rr, axle = b["rl_wheel"]["pos"], b["rr_wheel"]["pos"], b["rear_axle"]
    if abs(rl[1] - rr[1]) < 0.01:
        FAILURES.append(f"{tag}: the rear wheel centres are level, the axle's tilt shows nothing")
    # On-axle corners, each with half the axle's mass in its static deflection.
    for i in range(4):
        c = got["corner"][i]
        if c[0] != (1.0 if i >= 2 else 0.0):
            FAILURES.append(f"{tag}: corner {i} on-axle flag {c[0]}")
        carrier = 30.0 if i >= 2 else 12.0
        # The chassis's rate: the sample brand's default spring values at the set pressure.
        section = ("FRONTLEFT", "FRONTRIGHT", "REARLEFT", "REARRIGHT")[i]
        rate = 50000.0 + 1000.0 * car.setting("Pressure", section) * (90 + 273.16) / (20 + 273.16)
        check(f"{tag}: corner {i} static deflection", c[4], ((carrier + 20.0) * 9.81 + c[3]) / rate)
    # The axle's x axis along the rear-right to rear-left wheel centres.
    along = (rl - rr) / np.linalg.norm(rl - rr)
    for k in range(3):
        check(f"{tag}: axle x axis {k}", axle["m"][k, 0], along[k], abs_tol=1e-12)
    moved = axle["pos"] - old["rear_axle"]
    # The joint to the body moved with the axle, closed.
    joint = got["bar"]["torque_arm"]
    for k in range(3):
        check(f"{tag}: torque arm {k}", joint["p"][k], old["torque_arm"][k] + moved[k], abs_tol=1e-12)
        check(f"{tag}: torque arm closed {k}", joint["n"][k], joint["p"][k], abs_tol=1e-12)
    # The track bar: moved with the axle, its ends at the wheels' line plus the settings.
    bar = got["bar"]["track_bar"]
    line = lambda x: rr[1] + (x - rr[0]) * (rl[1] - rr[1]) / (rl[0] - rr[0])  # noqa: E731
    on_axle, on_body = bar["p"], bar["n"]  # posbody=rear_axle
    for k in (0, 2):
        check(f"{tag}: track bar axle end {k}", on_axle[k], old["bar_axle"][k] + moved[k], abs_tol=1e-12)
        check(f"{tag}: track bar body end {k}", on_body[k], old["bar_body"][k] + moved[k], abs_tol=1e-12)
    check(f"{tag}: track bar axle end height", on_axle[1], line(on_axle[0]) + left, abs_tol=1e-12)
    check(f"{tag}: track bar body end height", on_body[1], line(on_body[0]) + right, abs_tol=1e-12)
    body = b["body"]
    local_y = (body["m"].T @ (on_body - body["pos"]))[1]
    check(f"{tag}: track-bar base height", got["trackBarBase"][0], local_y - right, abs_tol=1e-12)
    # The rear wheels at the axle's angles turned by their static rotation (0, toe/2, -+camber).
    for i, side in ((2, "rl"), (3, "rr")):
        lo, step, _ = nums(car.sec[("REARLEFT", "REARRIGHT")[i - 2]]["camberrange"])
        camber = (lo + (16 if i == 2 else 8) * step) * DEG
        static = [0.0, 0.0, camber if i == 3 else -camber]
        want = axle["m"] @ rotation(static)
        wheel = b[f"{side}_wheel"]["m"]
        for k in range(9):
            check(f"{tag}: {side} wheel matrix {k}", wheel.flat[k], want.flat[k], abs_tol=1e-12)
        hub, hinge = got["bar"][f"{side}_hub"], got["hinge"][f"{side}_hub"]
        for k in range(3):
            check(f"{tag}: {side} hub closed {k}", hub["n"][k], hub["p"][k], abs_tol=1e-12)
            check(f"{tag}: {side} hub at the wheel {k}", hub["p"][k], b[f"{side}_wheel"]["pos"][k], abs_tol=1e-12)
            check(f"{tag}: {side} hinge axes {k}", hinge["n"][k], hinge["p"][k], abs_tol=1e-12)
            check(f"{tag}: {side} hinge along the wheel {k}", hinge["p"][k], wheel[k, 0], abs_tol=1e-12)


def main():
    tree = tempfile.mkdtemp()
    try:
        subprocess.run(["bash", os.path.join(SRC, "tools", "make-sample.sh"), BIN, tree], check=True,
                       stdout=subprocess.DEVNULL)
        setup = "Season04\\Vehicles\\Stellwyn\\ai.svm"
        for half_rate in (0, 1):
            check_build(tree, setup, half_rate)
        check_build(tree, "Save\\Setups\\missing.svm", 1)
        # Three caster settings, a .svm each.
        with open(os.path.join(tree, *setup.split("\\")), encoding="latin-1") as f:
            text = f.read()
        for n, index in enumerate((0, 5, 12)):
            name = f"Save\\Setups\\caster{n}.svm"
            body = re.sub(r"LeftCasterSetting=\d+", f"LeftCasterSetting={index}", text)
            body = re.sub(r"RightCasterSetting=\d+", f"RightCasterSetting={12 - index}", body)
            if body == text:
                FAILURES.append("the sample setup holds no caster settings")
                break
            with open(os.path.join(tree, *name.split("\\")), "w", encoding="latin-1") as f:
                f.write(body)
            check_build(tree, name, 1, caster_only=True)
        check_rear_axle(tree, text)
    finally:
        shutil.rmtree(tree, ignore_errors=True)
    for f in FAILURES:
        print(f)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
