"""The high-detail build of the sample racing car, checked against this script's own
reading of its .hdv, .pm, .tbc and setup: masses, the centre of mass (numpy over the
printed bodies), track and wheelbase, corner loads by the lever rule, static tyre
deflections, spring geometry, the inertia remainder, caster as the tilt of the front
ball joints, and the rack travel. tools/hdcar_probe builds the car with the game's code
and prints every body and constraint end."""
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


def probe(tree, svm, half_rate):
    out = subprocess.run([os.path.join(BIN, "tools", "hdcar_probe"), tree, HDV, svm, str(half_rate)],
                         check=True, capture_output=True, text=True).stdout
    got = {"body": {}, "bar": {}, "corner": {}, "rack": {}}
    for line in out.splitlines():
        name, *vals = line.split()
        if name == "body":
            v = [float(x) for x in vals[1:]]
            got["body"][vals[0].lower()] = {"mass": v[0], "inertia": np.array(v[1:4]), "pos": np.array(v[4:7]),
                                    "m": np.array(v[7:16]).reshape(3, 3)}
        elif name in ("bar", "joint"):
            v = [float(x) for x in vals[3:]]
            got["bar"][vals[0].lower()] = {"pos": vals[1].lower(), "neg": vals[2].lower(), "p": np.array(v[0:3]), "n": np.array(v[3:6])}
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
    for i, s in enumerate(corners):
        c = got["corner"][i]
        check(f"{tag}: corner {i} load", c[3], loads[i])
        rate = base + per_kpa * car.setting("Pressure", s) * (temps[0] + 273.16) / (temps[1] + 273.16)
        check(f"{tag}: corner {i} tyre rate", c[2], rate)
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
        check(f"{tag}: corner {i} static compression", c[8], loads[i] / spring)
        check(f"{tag}: corner {i} free length", c[9], length + loads[i] / (abs(uy) * spring))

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
    finally:
        shutil.rmtree(tree, ignore_errors=True)
    for f in FAILURES:
        print(f)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
