"""The sample car's physics model stepped free by the library's midpoint pair
(tools/hdcar_probe step), at the gains the car's build sets for 160 and 320 Hz, every
body turning rigidly at 1 rad/s about the vertical through the centre of mass. From
the printed bodies numpy works out, once a second for a minute: the kinetic energy
(the only energy there is) within 1 % of the start, the linear momentum unchanged to
1e-9 of the bodies' summed momentum magnitudes (the constraint forces act in pairs),
the angular momentum about the origin to 1e-4, every value finite, and the probe's
largest joint gap below 1 micrometre and hinge misalignment below 1e-5 rad (measured:
6e-9 m and 3e-7 rad)."""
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
    # The reader leaves its error file in the working folder: the temporary tree's.
    out = subprocess.run([os.path.join(BIN, "tools", "hdcar_probe"), "step", pm, str(hz), "60", str(hz), "yaw", "1"],
                         check=True, capture_output=True, text=True, cwd=os.path.dirname(pm)).stdout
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


def main():
    tree = tempfile.mkdtemp()
    try:
        shutil.copytree(os.path.join(SRC, "data", "sample"), tree, dirs_exist_ok=True)
        subprocess.run([os.path.join(BIN, "tools", "cargen"), tree], check=True, capture_output=True)
        pm = os.path.join(tree, "Season04", "Vehicles", "Stellwyn", "Stellwyn07.pm")
        for hz in (160, 320):
            check_rate(pm, hz)
    finally:
        shutil.rmtree(tree, ignore_errors=True)
    for f in FAILURES:
        print(f)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
