"""The sample car's physics model stepped free by the library's midpoint pair
(tools/hdcar_probe step), at the gains the car's build sets for 160 and 320 Hz, every
body turning rigidly at 1 rad/s about the vertical through the centre of mass. From
the printed bodies numpy works out, once a second for a minute: the kinetic energy
(the only energy there is) within 1 % of the start, the linear momentum unchanged to
1e-9 of the bodies' summed momentum magnitudes (the constraint forces act in pairs),
the angular momentum about the origin to 1e-4, every value finite, and the probe's
largest joint gap below 1 micrometre and hinge misalignment below 1e-5 rad (measured:
6e-9 m and 3e-7 rad).

Then a compound pendulum (mass 2, centre 1 m from its pivot, moment 0.1, jointed to a
1e12 kg pivot, let go from 0.8 rad) stepped 600 s at 160 Hz under its weight: its energy
above the lowest point, from the printed bodies, within 1 % of the start throughout
(measured 0.37 %), and its period from the upward crossings within 1e-4 of scipy's
DOP853 integration of (I + m L^2) theta'' = -m g L sin(theta) (measured 2.6e-5)."""
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np

SRC = os.environ.get("SW_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BIN = os.environ.get("SW_BINARY_DIR", os.path.join(SRC, "build", "test"))
FAILURES = []


def run(pm, hz):
    return run_probe(pm, hz, 60, hz, ["yaw", "1"])


def run_probe(pm, hz, seconds, every, options):
    # The reader leaves its error file in the working folder: the temporary tree's.
    out = subprocess.run([os.path.join(BIN, "tools", "hdcar_probe"), "step", pm, str(hz), str(seconds), str(every)] +
                         options, check=True, capture_output=True, text=True, cwd=os.path.dirname(pm)).stdout
    samples, bodies, gaps = [], None, []
    for line in out.splitlines():
        w = line.split()
        if w[0] == "t":
            bodies = []
            samples.append(bodies)
        elif w[0] == "body":
            bodies.append([float(x) for x in w[2:]])
        elif w[0] == "closure":
            gaps.append((float(w[1]), float(w[2])))
    return [np.array(s) for s in samples], np.array(gaps)


def motion(a):
    """Energy, linear momentum and angular momentum about the origin of one sample."""
    m, inertia, x, v, l = a[:, 0], a[:, 1:4], a[:, 4:7], a[:, 7:10], a[:, 10:13]
    energy = 0.0
    for k in range(len(a)):
        r = a[k, 13:22].reshape(3, 3)
        w = r @ np.diag(1.0 / inertia[k]) @ r.T @ l[k]
        energy += 0.5 * m[k] * v[k] @ v[k] + 0.5 * w @ l[k]
    p = (m[:, None] * v).sum(axis=0)
    h = (np.cross(x, m[:, None] * v) + l).sum(axis=0)
    return energy, p, h, (m[:, None] * np.abs(v)).sum()


def check_rate(pm, hz):
    samples, gaps = run(pm, hz)
    if len(samples) != 61:
        FAILURES.append(f"{hz} Hz: {len(samples)} samples")
        return
    e0, p0, h0, scale = motion(samples[0])
    for t, s in enumerate(samples):
        if not np.all(np.isfinite(s)):
            FAILURES.append(f"{hz} Hz: not finite at {t} s")
            return
        e, p, h, _ = motion(s)
        if abs(e / e0 - 1) > 0.01:
            FAILURES.append(f"{hz} Hz: energy {e / e0 - 1:+.3e} at {t} s")
        if np.abs(p - p0).max() > 1e-9 * scale:
            FAILURES.append(f"{hz} Hz: linear momentum off by {np.abs(p - p0).max()} at {t} s")
        if np.abs(h - h0).max() > 1e-4 * np.abs(h0).max():
            FAILURES.append(f"{hz} Hz: angular momentum off by {np.abs(h - h0).max()} at {t} s")
    if gaps[:, 0].max() >= 1e-6 or gaps[:, 1].max() >= 1e-5:
        FAILURES.append(f"{hz} Hz: constraints opened to {gaps.max(axis=0)}")


PENDULUM = """
[BODY]
name=pivot mass=1e12 inertia=(1e12,1e12,1e12) pos=(0,0,0)

[BODY]
name=bob mass=2 inertia=(0.1,0.1,0.1) pos=({!r},{!r},0)

[JOINT]
posbody=bob negbody=pivot pos=(0,0,0)
"""


def check_pendulum(folder):
    from scipy.integrate import solve_ivp
    m, length, inertia, g, theta0, hz, every = 2.0, 1.0, 0.1, 9.81, 0.8, 160, 4
    pm = os.path.join(folder, "pendulum.pm")
    with open(pm, "w") as f:
        f.write(PENDULUM.format(np.sin(theta0), -np.cos(theta0)))
    samples, _ = run_probe(pm, hz, 600, every, ["weight", "bob", str(g)])
    energy, sines = [], []
    for s in samples:
        pivot, bob = s[0], s[1]
        e, _, _, _ = motion(bob[None, :])
        r = bob[4:7] - pivot[4:7]
        energy.append(e + m * g * (r[1] + length))
        sines.append(r[0] / np.linalg.norm(r))
    energy = np.array(energy)
    if not np.all(np.isfinite(energy)):
        FAILURES.append("pendulum: not finite")
        return
    worst = np.abs(energy / energy[0] - 1).max()
    if worst > 0.01:
        FAILURES.append(f"pendulum: energy off by {worst:.3e}")
    h = every / hz
    ups = [(i - 1 + a / (a - b)) * h for i, (a, b) in enumerate(zip(sines, sines[1:]), 1) if a < 0 <= b]

    def f(t, y):
        return [y[1], -m * g * length * np.sin(y[0]) / (inertia + m * length * length)]

    def up(t, y):
        return y[0]
    up.direction = 1
    ref = solve_ivp(f, (0, 60), [theta0, 0.0], method="DOP853", rtol=1e-12, atol=1e-12, events=up).t_events[0]
    want = (ref[-1] - ref[0]) / (len(ref) - 1)
    period = (ups[-1] - ups[0]) / (len(ups) - 1)
    if len(ups) < 100 or abs(period / want - 1) > 1e-4:
        FAILURES.append(f"pendulum: period {period!r} against {want!r} ({len(ups)} crossings)")


def main():
    tree = tempfile.mkdtemp()
    try:
        shutil.copytree(os.path.join(SRC, "data", "sample"), tree, dirs_exist_ok=True)
        subprocess.run([os.path.join(BIN, "tools", "cargen"), tree], check=True, capture_output=True)
        pm = os.path.join(tree, "Season04", "Vehicles", "Stellwyn", "Stellwyn07.pm")
        for hz in (160, 320):
            check_rate(pm, hz)
        check_pendulum(tree)
    finally:
        shutil.rmtree(tree, ignore_errors=True)
    for f in FAILURES:
        print(f)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
