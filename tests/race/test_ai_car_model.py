"""The computer-driven car model's set-up of the sample car, checked against this
script's own reading of the car's files (the .hdv, its engine file, the gear file
and the physics model): torque table, overall ratios, shift points, axle brakes,
weight shares and masses. tools/aicar_probe reads the same car with the game's
readers and prints what the set-up made of it."""
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

SRC = os.environ.get("SW_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BIN = os.environ.get("SW_BINARY_DIR", os.path.join(SRC, "build", "test"))
RPM = 2.0 * math.pi / 60.0
FAILURES = []


def check(name, got, want, rel=1e-5, abs_tol=1e-4):
    if not math.isclose(got, want, rel_tol=rel, abs_tol=abs_tol):
        FAILURES.append(f"{name}: probe {got!r}, script {want!r}")


def keys(path):
    """key -> list of raw values (every occurrence), sections ignored."""
    out = {}
    with open(path, encoding="latin-1") as f:
        for line in f:
            line = line.split("//")[0]
            for m in re.finditer(r"([A-Za-z0-9_]+)\s*=\s*(\([^)]*\)|\"[^\"]*\"|[^\s]+)", line):
                out.setdefault(m.group(1).lower(), []).append(m.group(2).strip('"'))
    return out


def nums(text):
    return [float(x) for x in text.strip("()").split(",")]


def setting(k, stem, default=None):
    """min + index x step of "<stem>Range" and "<stem>Setting"."""
    if stem.lower() + "range" not in k:
        return default
    lo, step, _count = nums(k[stem.lower() + "range"][0])
    return lo + int(k[stem.lower() + "setting"][0]) * step


def last(k, stem):
    lo, step, count = nums(k[stem.lower() + "range"][0])
    return lo + (count - 1) * step


def check_coast(got, coast):
    """Coast-down in neutral: m_eff dv/dt = -(F0 + k v^2), the wheels' spin inertia in
    m_eff, friction torque and rolling resistance (on the load, downforce included) at
    the radius, frontal drag. Checked with scipy's integrator and the closed form."""
    from scipy.integrate import solve_ivp

    w = got["wheels"]
    friction, rolling, radius, spin = ([w[4 * i + j] for i in range(4)] for j in range(4))
    drag, downforce = got["aero"]
    m = got["mass"][0]
    f0 = sum(friction[i] / radius[i] for i in range(4)) + sum(rolling[i] / radius[i] for i in range(4)) / 4 * m * 9.81
    k = drag + sum(rolling[i] / radius[i] for i in range(4)) / 4 * downforce
    m_eff = m + sum(spin[i] / radius[i] ** 2 for i in range(4))
    if len(coast) < 5:
        FAILURES.append(f"coast-down: only {len(coast)} samples")
        return
    t0, v0 = coast[0]
    times = [t for t, _ in coast]
    sol = solve_ivp(lambda t, v: [-(f0 + k * v[0] ** 2) / m_eff], (t0, times[-1]), [v0], t_eval=times,
                    rtol=1e-9, atol=1e-9)
    for (t, v), v_ivp in zip(coast, sol.y[0]):
        closed = math.sqrt(f0 / k) * math.tan(math.atan(v0 * math.sqrt(k / f0)) - (t - t0) * math.sqrt(f0 * k) / m_eff)
        check(f"coast-down at {t:.0f} s (integrated)", v, v_ivp, rel=0.01)
        check(f"coast-down at {t:.0f} s (closed form)", v, closed, rel=0.01)


def main():
    tree = tempfile.mkdtemp(prefix="sw-aicar-")
    try:
        shutil.copytree(os.path.join(SRC, "data", "sample"), tree, dirs_exist_ok=True)
        subprocess.run([os.path.join(BIN, "tools", "cargen"), tree], check=True, stdout=subprocess.DEVNULL)
        car_dir = os.path.join(tree, "Season04", "Vehicles", "Stellwyn")
        hdv = keys(os.path.join(car_dir, "Stellwyn07.hdv"))
        engine = keys(os.path.join(car_dir, hdv["normal"][0] + ".ini"))
        gears_path = os.path.join(tree, "Season04", "common", hdv["gearfile"][0] + ".ini")
        probe = subprocess.run([os.path.join(BIN, "tools", "aicar_probe"), tree,
                                "Season04\\Vehicles\\Stellwyn\\Stellwyn07.hdv", "--coast"],
                               check=True, capture_output=True, text=True).stdout
        got, coast = {}, []
        for line in probe.splitlines():
            name, *vals = line.split()
            if name == "coast":
                coast.append((float(vals[0]), float(vals[1])))
            else:
                got[name] = [float(v) for v in vals]

        # Engine: torque points in rpm, linear between points and beyond the ends.
        points = [nums(v) for v in engine["rpmtorque"]]
        points = [(s * RPM, c, f) for s, c, f in points]
        rev_limit = setting(engine, "RevLimit") * RPM
        idle = sum(x * RPM for x in nums(engine["idlerpmlogic"][0])) / 2.0
        check("revLimit", got["revLimit"][0], rev_limit)
        check("idleSpeed", got["idleSpeed"][0], idle)
        friction = float(hdv["clutchfriction"][0])

        def torque_at(w):
            e = 0
            while e < len(points) and not points[e][0] > w:
                e += 1
            k = 0 if e == 0 else (len(points) - 2 if e == len(points) else e - 1)
            (s0, c0, f0), (s1, c1, f1) = points[k], points[k + 1]
            t = (w - s0) / (s1 - s0)
            closed, full = c0 + t * (c1 - c0), f0 + t * (f1 - f0)
            if full < closed:
                closed = full = (closed + full) / 2
            return closed, full

        count = 2 + int(rev_limit / 32.0)
        table = got["torqueTable"]
        if len(table) != 2 * count:
            FAILURES.append(f"torque table: {len(table) // 2} entries, script {count}")
        for k in range(min(count, len(table) // 2)):
            closed, full = torque_at(32.0 * k)
            check(f"closed torque {k}", table[2 * k], closed - friction, rel=1e-5, abs_tol=1e-3)
            check(f"torque range {k}", table[2 * k + 1], full - closed, rel=1e-5, abs_tol=1e-3)

        # Gears: tooth counts, the final drive and bevel of the gear file.
        section, gear_pairs, finals, bevel = None, [], [], (1, 1)
        with open(gears_path, encoding="latin-1") as f:
            for line in f:
                line = line.split("//")[0].strip()
                if line.startswith("["):
                    section = line.upper()
                    continue
                m = re.match(r"(\w+)\s*=\s*\((\d+)\s*,\s*(\d+)\)", line)
                if not m:
                    continue
                pair = (int(m.group(2)), int(m.group(3)))
                if m.group(1).lower() == "bevel":
                    bevel = pair
                elif section == "[GEAR_RATIOS]":
                    gear_pairs.append(pair)
                elif section == "[FINAL_DRIVE]":
                    finals.append(pair)
        fd = finals[int(hdv["finaldrivesetting"][0])]
        final = fd[1] / fd[0] * bevel[1] / bevel[0]
        forward = int(hdv["forwardgears"][0])
        names = ["reverse"] + [f"gear{g}" for g in range(1, forward + 1)]
        ratios = []
        for g, name in enumerate(names):
            p = gear_pairs[int(hdv[name + "setting"][0])]
            ratios.append(p[1] / p[0] * final * (-1 if g == 0 else 1))
        for g, r in enumerate(ratios):
            check(f"ratio {g}", got["ratios"][g], r)
        check("topGearWheelSpeed", got["topGearWheelSpeed"][0], rev_limit / ratios[forward])

        up = rev_limit * 0.955
        check("upshiftSpeed", got["upshiftSpeed"][0], up)
        for g in range(2, forward + 1):
            check(f"downshift {g}", got["downshiftSpeed"][g], max(up * ratios[g] / ratios[g - 1] * 0.705, idle * 1.03))
        check("downshift 1", got["downshiftSpeed"][1], idle * 1.03)

        # Brakes: the mean corner torque of each axle, split by RearBrake.
        corner_brakes = [float(v) for v in hdv["braketorque"]]
        b = setting(hdv, "RearBrake")
        check("front brake", got["axleBrakeTorque"][0], (corner_brakes[0] + corner_brakes[1]) / 2 * (1 - b))
        check("rear brake", got["axleBrakeTorque"][1], (corner_brakes[2] + corner_brakes[3]) / 2 * b)

        # Weight shares and masses (a missing CG setting counts as 0).
        v, r = setting(hdv, "CGRight", 0.0), setting(hdv, "CGRear", 0.0)
        for i, want in enumerate([(1 - r) * (1 - v), (1 - r) * v, r * (1 - v), r * v]):
            check(f"weight share {i}", got["weightShare"][i], want)
        mass = float(hdv["mass"][0])
        fuel = setting(hdv, "Fuel")
        check("baseMass", got["baseMass"][0], mass)
        check("fuel", got["fuel"][0], fuel)
        check("mass", got["mass"][0], mass + 0.726 * fuel)

        pm = os.path.join(car_dir, hdv["physicalmodelfile"][0] + ".pm")
        unsprung, body = 0.0, None
        with open(pm, encoding="latin-1") as f:
            for line in f:
                line = line.split("//")[0].strip()
                if line.lower().startswith("name="):
                    body = line.split("=", 1)[1].strip()
                elif line.lower().startswith("mass=") and body and re.fullmatch(r"(fl|fr|rl|rr)_(wheel|spindle)|rear_axle", body):
                    unsprung += nums(line.split("=", 1)[1])[0]
        check("unsprung mass", got["unsprungMass"][0], unsprung)
        check_coast(got, coast)
    finally:
        shutil.rmtree(tree, ignore_errors=True)
    if FAILURES:
        print("\n".join(FAILURES))
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
