"""The tyre's friction against scipy: a brand typed here (its curves 0, 0.5, 1, 0.8 and
two more), read by this script's own parser; each slip curve a
scipy.interpolate.CubicHermiteSpline over x = 0..n-1 with the file's end and centred
slopes, normalised by the peak found from the spline's derivative roots and stretched
to the peak slip; the peak-slip curves, the load cubic by numpy's solve of its four
conditions, and the contact's slip, friction and camber steps written from the rules.
tools/hdcar_probe tyre builds the same brand as a corner's tyre over flat ground and
prints FL, FT, adhesion and maximum friction for level wheels swept through slip
angles 0..20 degrees and longitudinal slips both ways at 25 m/s (and crawling
forwards, for the braking/tractive blend), at three loads: all agree within 1e-9."""
import math
import os
import re
import subprocess
import sys
import tempfile

import numpy as np
from scipy.interpolate import CubicHermiteSpline

SRC = os.environ.get("SW_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BIN = os.environ.get("SW_BINARY_DIR", os.path.join(SRC, "build", "test"))

BRAND = """// A fixture brand for the friction check.
[SLIPCURVE]
Name="Lat"
Step=0.01
DropoffFunction=0.6
Data:
0.0 0.5 1.0 0.8

[SLIPCURVE]
Name="Brake"
Step=0.012
DropoffFunction=1.0
Data:
0.0 0.3 0.7 0.95 1.0 0.9 0.85

[SLIPCURVE]
Name="Tract"
Step=0.008
DropoffFunction=0.3
Data:
0.0, 0.4, 0.8, 1.0, 0.97, 0.9

[COMPOUND]
Name="Fixture"
WetWeather=0
ALL:
Radius=0.33
Width=0.3
SpringBase=60000
SpringkPa=900
Damper=400
DryLatLong=(1.4,1.3)
WetLatLong=(1.0,0.9)
LoadSens=(-3e-05,0.2,40000)
SpeedEffects=(40,0.003)
LatPeak=(0.09,0.16,25000)
LongPeak=(0.11,0.2,28000)
LatCurve="Lat"
BrakingCurve="Brake"
TractiveCurve="Tract"
"""
PRESSURE = 160.0
RADIUS_GROWTH = 4e-06  # the format's default "RadiusRPM" in m per rad/s
START_K = 20 + 273.16  # the default starting temperature


def parse(text):
    """Curves {name: (step, dropoff, points)} and the first compound's keys {key: [values]}."""
    curves, compound, section, cur = {}, {}, None, None
    data = False
    for raw in text.splitlines():
        line = raw.split("//")[0].strip()
        if not line:
            section, data = None, False
            continue
        if line == "[SLIPCURVE]":
            section, cur = "curve", {"step": 0.01, "dropoff": 1.0, "points": []}
            continue
        if line == "[COMPOUND]":
            section = "compound"
            continue
        if section == "curve":
            if data:
                cur["points"] += [float(v) for v in re.split(r"[ ,]+", line) if v]
            elif line.startswith("Data:"):
                data = True
            else:
                k, v = line.split("=", 1)
                if k == "Name":
                    curves[v.strip('"')] = cur
                elif k == "Step":
                    cur["step"] = float(v)
                elif k == "DropoffFunction":
                    cur["dropoff"] = float(v)
        elif section == "compound" and "=" in line:
            k, v = line.split("=", 1)
            v = v.strip()
            compound[k] = v.strip('"') if v.startswith('"') else [float(x) for x in v.strip("()").split(",")]
    return curves, compound


class Curve:
    def __init__(self, c):
        y = np.array(c["points"])
        n = len(y)
        slopes = np.zeros(n)
        slopes[0] = y[1] - y[0] if n < 4 else ((y[2] - y[0]) * 2 - (y[3] - y[1])) * 0.5
        for i in range(n - 2):
            slopes[i + 1] = (y[i + 2] - y[i]) * 0.5
        x = np.arange(n, dtype=float)
        self.spline = CubicHermiteSpline(x, y, slopes)
        candidates = [(y[i], float(i)) for i in range(n)]
        for r in self.spline.derivative().roots(extrapolate=False):
            if r not in x:
                candidates.append((float(self.spline(r)), float(r)))
        self.peak, self.position = max(candidates, key=lambda p: (p[0], -p[1]))
        self.n, self.y = n, y
        self.dropoff = c["dropoff"]
        self.slope = (1 - self.dropoff) / (c["step"] * self.position)

    def __call__(self, s0, s):
        if s <= s0:
            x = s / s0 * self.position
        else:
            x = self.position * (1 + (s - s0) * (self.dropoff / s0 + self.slope))
        seg = min(math.floor(x), self.n - 1) if x >= 0 else self.n - 1
        if seg == self.n - 1:
            return self.y[-1] / self.peak
        return float(self.spline(x)) / self.peak


def peak_slip(a, b, c, x):
    mean, half = (a + b) / 2, (a - b) / 2
    return mean + half * math.cos(math.pi * (1 / c) * x) if x <= c else mean - half


def load_cubic(slope, value, end):
    slope = -abs(slope)
    value = min(max(value, 0.0), 1.0)
    m = np.array([[0, 0, 0, 1], [0, 0, 1, 0], [end ** 3, end ** 2, end, 1], [3 * end ** 2, 2 * end, 1, 0]], float)
    a, b, c, d = np.linalg.solve(m, np.array([1.0, slope, value, 0.0]))
    return lambda load: ((a * min(load, end) + b) * min(load, end) + c) * min(load, end) + d


def contact(curves, k, h, vx, vz, spin, wet):
    lat, braking, tractive = (curves[k[n]] for n in ("LatCurve", "BrakingCurve", "TractiveCurve"))
    r = k["Radius"][0] + abs(spin) * RADIUS_GROWTH
    rate = (PRESSURE / START_K) * START_K * k["SpringkPa"][0] + k["SpringBase"][0]
    deflection = (0.0 - h) + r
    load = rate * deflection
    # Level wheel over y = 0: T = z, L = x; the contact point's velocity with the spin.
    rel = ((h + (deflection - r)) - deflection / 2) - h
    vl, vt = vx, vz + spin * rel
    g = math.hypot(vz, vx)
    k_slip = 1 / 16.0 if g < 16.0 else 1 / g
    sl, st = vl * k_slip, vt * k_slip
    s = math.hypot(sl, st)
    inv, q = (1 / s, abs(st) / (abs(sl) + abs(st))) if s > 0 else (0.0, 0.0)
    shift, falloff = k["SpeedEffects"][1], k["SpeedEffects"][0]
    x = g * shift + load
    pl, pt = peak_slip(*k["LatPeak"], x), peak_slip(*k["LongPeak"], x)
    peak = pl + (pt - pl) * q
    fl = lat(peak, s)
    b, t = braking(peak, s), tractive(peak, s)
    if abs(vz) < 1:
        w = (1 - abs(vz)) / 2 if st * vz > 0 else (1 + abs(vz)) / 2
        ft = b + (t - b) * w
    else:
        ft = b if st * vz > 0 else t
    f = fl + (ft - fl) * q
    multiplier = 1 / (10000 * lat(1.0, 0.0001))
    adhesion = min(max(f * inv * multiplier * peak, 0.0), 1.0)
    surface = 1.0 - wet * 0.25
    dry, wetg = k["DryLatLong"], k["WetLatLong"]
    glat = dry[0] - wet * (dry[0] - wetg[0])
    glong = dry[1] - wet * (dry[1] - wetg[1])
    grip = glat + (glong - glat) * q
    maxf = load_cubic(*k["LoadSens"])(load) * load * grip * surface * 1.0
    if falloff > 0:
        maxf *= falloff / (g + falloff)
    FL, FT = -maxf * f * inv * sl, -maxf * f * inv * st
    # Camber 0 on flat ground: no thrust, no longitudinal loss.
    FL -= math.sin(0.0) * 0.0
    return FL, FT, adhesion, maxf, load


def main():
    curves_raw, k = parse(BRAND)
    curves = {name: Curve(c) for name, c in curves_raw.items()}
    lat = curves["Lat"]
    print(f"Lat peak {lat.peak!r} at {lat.position!r}")
    rows = []
    for deflection in (0.01, 0.05, 0.16):
        h = k["Radius"][0] - deflection
        for deg in np.linspace(0, 20, 11):
            a = math.radians(deg)
            vx, vz = 25 * math.sin(a), 25 * math.cos(a)
            for kappa in (-0.3, -0.1, -0.02, 0.0, 0.02, 0.1, 0.3):
                rows.append((h, vx, vz, kappa))
        for vz in (0.4, -0.6, 1.5):
            for kappa in (-0.5, 0.5):
                rows.append((h, 3.0, vz, kappa))
    inputs = []
    for h, vx, vz, kappa in rows:
        # Free rolling spins at -vz / (h + deflection / 2); kappa the longitudinal slip.
        r0 = k["Radius"][0]
        spin = -(1 + kappa) * vz / (h + ((0.0 - h) + r0) / 2)
        for wet in (0.0, 0.5):
            inputs.append((h, vx, vz, spin, wet))
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "fixture.tbc")
        with open(path, "w") as f:
            f.write(BRAND)
        text = "".join(" ".join(repr(float(v)) for v in row) + "\n" for row in inputs)
        out = subprocess.run([os.path.join(BIN, "tools", "hdcar_probe"), "tyre", path, repr(PRESSURE)], input=text,
                             check=True, capture_output=True, text=True).stdout.splitlines()
    if len(out) != len(inputs):
        sys.exit(f"probe printed {len(out)} contacts of {len(inputs)}")
    failures = []
    for row, line in zip(inputs, out):
        got = [float(v) for v in line.split()[1:]]
        want = contact(curves, k, *row)
        scale = max(abs(want[3]), 1.0)
        for name, g, w, tol in zip(("FL", "FT", "adhesion", "maxFriction", "load"), got, want,
                                   (1e-9 * scale, 1e-9 * scale, 1e-12, 1e-9 * scale, 1e-9 * scale)):
            if not math.isclose(g, w, rel_tol=1e-9, abs_tol=tol):
                failures.append(f"{row} {name}: probe {g!r}, script {w!r}")
    for f in failures[:30]:
        print(f)
    print(f"{len(inputs)} contacts, {len(failures)} failures")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
