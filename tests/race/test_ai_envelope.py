"""The sample car's performance envelope checked against scipy: every corner speed
of the table is the root of grip = demand found by brentq on the tyres' own grip
formula; without downforce, load sensitivity or transfer it is the friction-circle
speed; and the highest corner speed of banked and crested demands is brentq's root
of the cornering margin. tools/aicar_probe prints what the game's set-up built."""
import math
import os
import shutil
import subprocess
import sys
import tempfile

from scipy.optimize import brentq

SRC = os.environ.get("SW_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BIN = os.environ.get("SW_BINARY_DIR", os.path.join(SRC, "build", "test"))
CORNER_USE = 0.93  # "AI Corner Grip Usage"'s default
FAILURES = []


def probe():
    tree = tempfile.mkdtemp(prefix="sw-envelope-")
    try:
        shutil.copytree(os.path.join(SRC, "data", "sample"), tree, dirs_exist_ok=True)
        subprocess.run([os.path.join(BIN, "tools", "cargen"), tree], check=True, stdout=subprocess.DEVNULL)
        out = subprocess.run([os.path.join(BIN, "tools", "aicar_probe"), tree,
                              "Season04\\Vehicles\\Stellwyn\\Stellwyn07.hdv", "--envelope"],
                             check=True, capture_output=True, text=True).stdout
    finally:
        shutil.rmtree(tree, ignore_errors=True)
    got = {"maxCorner": []}
    for line in out.splitlines():
        name, *vals = line.split()
        vals = [float(v) for v in vals]
        if name == "maxCorner":
            got[name].append(vals)
        else:
            got[name] = vals
    return got


class Car:
    def __init__(self, got):
        w = got["envelopeWheels"]
        self.share, self.grip, self.sens, self.cap, self.x, self.z = ([w[6 * i + k] for i in range(4)] for k in range(6))
        self.cg, self.downforce, self.mass, _drive, _max_load, self.min_radius = got["envelopeCar"]

    def g(self, i, load):
        return (min(load, self.cap[i]) * self.sens[i] + 1.0) * self.grip[i] * load

    def cornering(self, total, right_loaded):
        """Grip of the four wheels with the transfer onto one side, times the usage."""
        loads = [total * s for s in self.share]
        f = sum(self.g(i, loads[i]) for i in range(4)) * self.cg
        span = 0.5 * abs(self.x[0] - self.x[1] + self.x[2] - self.x[3])
        dt = f * 0.5 / span if span > 0 else 0.0
        sign = [-1, 1, -1, 1] if right_loaded else [1, -1, 1, -1]
        return CORNER_USE * sum(self.g(i, loads[i] + sign[i] * dt) for i in range(4))

    def load(self, v, vc=0.0, accel_y=-9.81):
        return v * v * self.downforce - (v * v * vc + accel_y) * self.mass

    def margin(self, v, vc, ax, ay, kappa):
        lateral = (v * v * kappa - ax) * self.mass
        w = self.load(v, vc, ay)
        return self.cornering(w, False) - lateral if lateral >= 0 else self.cornering(w, True) + lateral


def check(name, got, want, tol):
    if not abs(got - want) <= tol:
        FAILURES.append(f"{name}: game {got!r}, scipy {want!r} (tolerance {tol})")


def main():
    got = probe()
    car = Car(got)
    kappa_step = 1.0 / car.min_radius / 14.0
    table = got["cornerSpeedTable"]
    check("corner speed 0", table[0], 255.5, 0.0)
    for n in range(1, 15):
        kappa = n * kappa_step
        f = lambda v: max(car.cornering(car.load(v), True), car.cornering(car.load(v), False)) - car.mass * v * v * kappa
        check(f"corner speed {n}", table[n], brentq(f, 0.1, 400.0, xtol=1e-6), 0.2)
        if n > 1 and not table[n] < table[n - 1]:
            FAILURES.append(f"corner speed {n} not below entry {n - 1}")

    # No downforce, load sensitivity or transfer: the friction circle, 0.93 mu g / kappa.
    mu = sum(s * g for s, g in zip(car.share, car.grip))
    flat = got["flatCornerSpeedTable"]
    for n in range(1, 15):
        check(f"friction-circle speed {n}", flat[n], math.sqrt(CORNER_USE * mu * 9.81 / (n * kappa_step)), 0.2)

    for vc, ax, ay, az, kappa, speed in got["maxCorner"]:
        f = lambda v: car.margin(v, vc, ax, ay, kappa)
        want = brentq(f, 20.0, 128.0, xtol=1e-6)
        check(f"max corner speed vc={vc} a=({ax},{ay},{az}) k={kappa}", speed, want, 0.5)

    if FAILURES:
        print("\n".join(FAILURES))
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
