"""The computer-driven car model's set-up of the sample car, checked against this
script's own reading of the car's files (the .hdv, its engine file, the gear file
and the physics model): torque table, overall ratios, shift points, axle brakes,
weight shares and masses. tools/aicar_probe reads the same car with the game's
readers and prints what the set-up made of it, and runs it on planes of the real
height tree: coast-down, top speed, braking, a steady steering circle, at rest and
sliding on a ramp, each checked against this script's own physics (scipy)."""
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
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from car_files import gear_file, keys, nums  # noqa: E402

FAILURES = []


def check(name, got, want, rel=1e-5, abs_tol=1e-4):
    if not math.isclose(got, want, rel_tol=rel, abs_tol=abs_tol):
        FAILURES.append(f"{name}: probe {got!r}, script {want!r}")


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


def probe_run(tree, hdv_name, *args):
    """The probe's set-up lines as name -> values, and its run's lines as (name, values)."""
    out = subprocess.run([os.path.join(BIN, "tools", "aicar_probe"), tree,
                          "Season04\\Vehicles\\Stellwyn\\" + hdv_name, *args],
                         check=True, capture_output=True, text=True).stdout
    got, run = {}, []
    for line in out.splitlines():
        name, *vals = line.split()
        values = [float(v) for v in vals]
        if name in ("coast", "topspeed", "braking", "axle", "rest", "slide"):
            run.append((name, values))
        else:
            got[name] = values
    return got, run


def wheel_constants(got):
    """Per wheel: friction torque, rolling resistance, radius, spin inertia; grip, load
    sensitivity, load cap, slip stiffness."""
    w, t = got["wheels"], got["tyres"]
    return ([w[4 * i + j] for i in range(4)] for j in range(4)), ([t[4 * i + j] for i in range(4)] for j in range(4))


def friction_radius(grip, sens, cap, load):
    """The tyre's friction-circle radius at a load (N)."""
    return (min(load, cap) * sens + 1.0) * grip * load


def expected_top_speed(got, table, ratio, rev_limit):
    """Top-gear drive (this script's torque table at throttle 1, linear between its
    32 rad/s entries) against frontal drag, friction torque and rolling resistance at
    the radius, the rear tyres' slip from the linear slip law; or the speed at which
    the rear wheels turn the engine at the rev limit, when that is lower."""
    from scipy.optimize import brentq

    (friction, rolling, radius, _spin), (grip, sens, cap, stiff) = wheel_constants(got)
    drag, downforce = got["aero"]
    m, shares = got["mass"][0], got["weightShare"]
    r = radius[2]
    count = len(table) // 2

    def engine_torque(w):
        x = min(max(w / 32.0, 0.0), count - 1.0)
        k = min(int(x), count - 2)
        f = x - k
        closed = table[2 * k] + (table[2 * k + 2] - table[2 * k]) * f
        spread = table[2 * k + 1] + (table[2 * k + 3] - table[2 * k + 1]) * f
        return closed + spread

    def loads(v):
        return [s * (m * 9.81 + downforce * v * v) for s in shares]

    def rear_slip(v):
        """Slip speed of each driven wheel: its share of the tractive force (drag and
        the free front wheels' losses) over the slip law's stiffness."""
        n = loads(v)
        pull = drag * v * v + sum((friction[i] + rolling[i] * n[i]) / radius[i] for i in (0, 1))
        return pull / 2.0 * max(v, 1.0) / (friction_radius(grip[2], sens[2], cap[2], n[2]) * stiff[2])

    def surplus(v):
        n = loads(v)
        engine = ratio * (v + rear_slip(v)) / r
        resist = drag * v * v + sum((friction[i] + rolling[i] * n[i]) / radius[i] for i in range(4))
        return engine_torque(engine) * ratio / r - resist

    v_rev = brentq(lambda v: v + rear_slip(v) - rev_limit / ratio * r, 1.0, 200.0)
    if surplus(v_rev) >= 0.0:
        return v_rev, "rev limit"
    return brentq(surplus, 1.0, v_rev), "drag"


def check_top_speed(tree, table, ratios, forward, rev_limit, variants):
    for name, hdv_name, gear_ratio, want_kind in variants:
        got, run = probe_run(tree, hdv_name, "--top-speed")
        want, kind = expected_top_speed(got, table, gear_ratio if gear_ratio else ratios[forward], rev_limit)
        if kind != want_kind:
            FAILURES.append(f"top speed of {name}: the script finds it {kind}-limited, not {want_kind}-limited")
        check(f"top speed of {name} ({kind})", run[0][1][0], want, rel=0.01)


def check_braking(tree):
    """From 40 m/s in neutral, aero zeroed, flat ground. Brake 0.2: a = sum of brake,
    friction and rolling-resistance torques over r m_eff. Brake 1 with locking torques:
    a = summed friction-circle radius / mass."""
    got, run = probe_run(tree, "Stellwyn07.hdv", "--brake", "0.2", "--no-aero")
    (friction, rolling, radius, spin), _ = wheel_constants(got)
    m, shares = got["mass"][0], got["weightShare"]
    brakes = got["axleBrakeTorque"]
    v0, distance, _slipping, locked, _all_locked, moving, _radii, _loads = run[0][1]
    torque = sum(0.2 * brakes[i // 2] + friction[i] + rolling[i] * shares[i] * m * 9.81 for i in range(4))
    m_eff = m + sum(spin[i] / radius[i] ** 2 for i in range(4))
    a = torque / (radius[0] * m_eff)
    if locked:
        FAILURES.append(f"braking at 0.2: a wheel stopped in {locked:.0f} of {moving:.0f} ticks")
    check("stopping distance at brake 0.2", distance, v0 * v0 / (2 * a), rel=0.02)

    got, run = probe_run(tree, "Stellwyn07.hdv", "--brake", "1", "--lock", "--no-aero")
    _, (grip, sens, cap, _stiff) = wheel_constants(got)
    v0, distance, _slipping, _locked, all_locked, moving, radii, loads = run[0][1]
    if all_locked != moving:
        FAILURES.append(f"locked braking: every wheel stopped in only {all_locked:.0f} of {moving:.0f} ticks")
    # The friction circles the tyre constants give at the loads the wheels carried.
    check("summed friction-circle radius while locked",
          radii, sum(friction_radius(grip[i], sens[i], cap[i], shares[i] * loads) for i in range(4)), rel=0.005)
    check("stopping distance with locked wheels", distance, v0 * v0 / (2 * radii / m), rel=0.02)


def check_steering(tree):
    """Coasting at 3 m/s with steering 0.2: the rear axle's middle on a circle of radius
    L / tan(0.2 x 0.43), L the wheelbase."""
    import numpy as np
    from scipy.optimize import least_squares

    got, run = probe_run(tree, "Stellwyn07.hdv", "--steer")
    pts = np.array([v for name, v in run if name == "axle"])
    if len(pts) < 10:
        FAILURES.append(f"steering: only {len(pts)} axle points")
        return
    centre0 = pts.mean(axis=0)
    fit = least_squares(lambda p: np.hypot(pts[:, 0] - p[0], pts[:, 1] - p[1]) - p[2],
                        [centre0[0], centre0[1], 30.0])
    places = got["wheelPlaces"]
    wheelbase = places[3 * 2 + 2] - places[2]
    check("steering circle radius", fit.x[2], wheelbase / math.tan(0.2 * 0.43), rel=0.03)


def check_rest(tree):
    """Engine stopped on flat ground and on a 5 degree ramp: still within 1 mm over 60 s,
    loads summing to m g cos(theta). With every wheel's grip at 0.05 it slides nose
    first down the ramp at g (sin - mu cos), mu the friction-circle radius per newton."""
    for deg in (0.0, 5.0):
        got, run = probe_run(tree, "Stellwyn07.hdv", "--rest", str(deg))
        moved, load_sum = run[0][1]
        theta = math.radians(deg)
        if not moved < 0.001:
            FAILURES.append(f"at rest on {deg} degrees: moved {moved} m in 60 s")
        check(f"load sum at rest on {deg} degrees", load_sum, got["mass"][0] * 9.81 * math.cos(theta), rel=0.005)
    theta, grip = math.radians(5.0), 0.05
    got, run = probe_run(tree, "Stellwyn07.hdv", "--rest", "5", "--grip", str(grip))
    _, (_grip, sens, cap, _stiff) = wheel_constants(got)
    a, z = run[0][1]
    m, shares = got["mass"][0], got["weightShare"]
    loads = [s * m * 9.81 * math.cos(theta) for s in shares]
    mu = sum(friction_radius(grip, sens[i], cap[i], loads[i]) for i in range(4)) / sum(loads)
    check("slide down the ramp", a, 9.81 * (math.sin(theta) - mu * math.cos(theta)), rel=0.02)
    if not z < 0.0:
        FAILURES.append(f"the sliding car did not move nose first down the ramp (z {z})")


def variant(car_dir, name, changes):
    """A copy of the sample car's .hdv with some keys' values replaced."""
    with open(os.path.join(car_dir, "Stellwyn07.hdv"), encoding="latin-1") as f:
        text = f.read()
    for key, value in changes.items():
        text, n = re.subn(rf"^{key}=\S+", f"{key}={value}", text, flags=re.M)
        if n != 1:
            raise RuntimeError(f"{key} not once in the sample car")
    with open(os.path.join(car_dir, name), "w", encoding="latin-1") as f:
        f.write(text)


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
        gear_pairs, finals, bevel = gear_file(gears_path)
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

        # Top speed: the sample car, a short top gear that reaches the rev limit and a
        # tall one that drag holds below it.
        # (The gears' settings must rise: a shorter top gear is a shorter final drive.)
        variant(car_dir, "Short.hdv", {"FinalDriveSetting": 0})
        variant(car_dir, "Tall.hdv", {f"Gear{forward}Setting": len(gear_pairs) - 1, "FinalDriveSetting": len(finals) - 1})
        top = gear_pairs[int(hdv[f"gear{forward}setting"][0])]
        short = top[1] / top[0] * finals[0][1] / finals[0][0] * bevel[1] / bevel[0]
        tall = gear_pairs[-1][1] / gear_pairs[-1][0] * finals[-1][1] / finals[-1][0] * bevel[1] / bevel[0]
        table_py = []
        for k in range(count):
            closed, full = torque_at(32.0 * k)
            table_py += [closed - friction, full - closed]
        check_top_speed(tree, table_py, ratios, forward, rev_limit,
                        [("the sample car", "Stellwyn07.hdv", None, "rev limit"),
                         ("a short top gear", "Short.hdv", short, "rev limit"),
                         ("a tall top gear", "Tall.hdv", tall, "drag")])
        check_braking(tree)
        check_steering(tree)
        check_rest(tree)
    finally:
        shutil.rmtree(tree, ignore_errors=True)
    if FAILURES:
        print("\n".join(FAILURES))
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
