"""Two cars meeting on a pair tick: the race test program prints both cars' states
before the contact, each contact's point and normal, and both states after. This
script works the impulses out again with numpy from the contact rules (the
response at each point from the states before any impulse, the slip limit, the
impulse vector, the scaling of all impulses by largest / sum, and each impulse
applied to this car and its opposite to the other) and compares the new velocities
and angular velocities. Momentum must hold and kinetic energy must not rise."""
import os
import subprocess
import sys

import numpy as np

SRC = os.environ.get("SW_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BIN = os.environ.get("SW_BINARY_DIR", os.path.join(SRC, "build", "test"))
FAILURES = []


def floats(text):
    return np.array([float(x) for x in text.split(",")], dtype=np.float64)


def parse(out):
    cases, cur = [], None
    for line in out.splitlines():
        parts = line.split()
        if not parts:
            continue
        if parts[0] == "MOMENTUM":
            cur = {"name": parts[1], "cars": {}, "after": {}, "contacts": []}
            cases.append(cur)
        elif cur is None:
            continue
        elif parts[0] in ("CAR", "AFTER", "CONTACT"):
            fields = dict(p.split("=", 1) for p in parts[2:] if "=" in p) if parts[0] != "CONTACT" else \
                dict(p.split("=", 1) for p in parts[1:])
            vals = {k: floats(v) for k, v in fields.items()}
            if parts[0] == "CAR":
                cur["cars"][parts[1]] = vals
            elif parts[0] == "AFTER":
                cur["after"][parts[1]] = vals
            else:
                cur["contacts"].append(vals)
    return cases


def response(car, point, n):
    R = car["R"].reshape(3, 3)
    r = R.T @ (point - car["p"])
    nl = R.T @ n
    u = car["vl"] + np.cross(car["w"], r)
    vn = u @ nl
    k = car["inv"][0] + nl @ np.cross(car["I"] * np.cross(r, nl), r)
    slip = R @ (u - vn * nl)
    return vn, k, slip


def apply(state, car, point, J, direction):
    R = car["R"].reshape(3, 3)
    r = R.T @ (point - car["p"])
    Jl = J * (R.T @ direction)
    state["vl"] = state["vl"] + Jl * car["inv"][0]
    state["w"] = state["w"] + car["I"] * np.cross(r, Jl)


def check_case(case):
    a, b = case["cars"]["A"], case["cars"]["B"]
    if not case["contacts"]:
        FAILURES.append(f"{case['name']}: no contact printed")
        return
    impulses = []
    for c in case["contacts"]:
        point, n = c["point"], c["normal"]
        vn_a, k_a, slip_a = response(a, point, n)
        vn_b, k_b, slip_b = response(b, point, n)
        vn, k, slip = vn_a - vn_b, k_a + k_b, slip_a - slip_b
        if vn >= 0:
            cc, vn = 0.0, 0.0
        else:
            cc = -1.0 / vn
        j = -vn / k
        sl = np.linalg.norm(slip)
        s = min(sl, 8.0) * cc
        s = min(s, 1.0)
        if s < sl:
            slip = slip * (s / sl)
        vec = j * n - 0.25 * j * slip
        J = np.linalg.norm(vec)
        impulses.append((J, vec / J if J > 0 else np.zeros(3), point))
    if len(impulses) > 1:
        js = [J for J, _, _ in impulses]
        f = max(js) / sum(js) if sum(js) > 0 else 1.0
        impulses = [(J * f, d, p) for J, d, p in impulses]
    state = {t: {"vl": car["vl"].copy(), "w": car["w"].copy()} for t, car in (("A", a), ("B", b))}
    for J, d, p in impulses:
        apply(state["A"], a, p, J, d)
        apply(state["B"], b, p, -J, d)
    scale = max(np.linalg.norm(a["vl"]), np.linalg.norm(b["vl"]), 1.0)
    wscale = max(np.linalg.norm(state["A"]["w"]), np.linalg.norm(state["B"]["w"]), 1e-3)
    for t, car in (("A", a), ("B", b)):
        after = case["after"][t]
        R = car["R"].reshape(3, 3)
        want_v = R @ state[t]["vl"]
        if np.abs(after["v"] - want_v).max() > 1e-5 * scale:
            FAILURES.append(f"{case['name']} car {t}: velocity {after['v']} numpy {want_v}")
        if np.abs(after["w"] - state[t]["w"]).max() > 1e-5 * max(wscale, 1.0):
            FAILURES.append(f"{case['name']} car {t}: angular velocity {after['w']} numpy {state[t]['w']}")
    # Momentum, from our own new states.
    def momentum(s, car):
        return car["m"][0] * (car["R"].reshape(3, 3) @ s)
    before = momentum(a["vl"], a) + momentum(b["vl"], b)
    after = case["after"]["A"]["m"][0] * case["after"]["A"]["v"] + case["after"]["B"]["m"][0] * case["after"]["B"]["v"]
    pscale = a["m"][0] * np.linalg.norm(a["vl"]) + b["m"][0] * np.linalg.norm(b["vl"])
    if np.abs(after - before).max() > 1e-6 * pscale:
        FAILURES.append(f"{case['name']}: momentum {before} -> {after}")

    def energy(m, I, v, w):
        inertia = np.where(I > 0, 1.0 / np.where(I > 0, I, 1.0), 0.0)
        return 0.5 * m * (v @ v) + 0.5 * (inertia * w * w).sum()
    e0 = energy(a["m"][0], a["I"], a["vl"], a["w"]) + energy(b["m"][0], b["I"], b["vl"], b["w"])
    e1 = sum(energy(case["after"][t]["m"][0], case["cars"][t]["I"], case["after"][t]["v"], case["after"][t]["w"])
             for t in ("A", "B"))
    if e1 > e0 * (1.0 + 1e-6):
        FAILURES.append(f"{case['name']}: kinetic energy rose {e0} -> {e1}")


def main():
    exe = os.path.join(BIN, "tests", "test_race")
    if not os.path.exists(exe):
        print(f"missing {exe}")
        return 1
    out = subprocess.run([exe, "--gtest_filter=VehicleContactsMomentum.*"], capture_output=True, text=True,
                         timeout=120)
    if out.returncode != 0:
        print(out.stdout[-4000:], out.stderr[-4000:])
        return 1
    cases = parse(out.stdout)
    names = [c["name"] for c in cases]
    if "equal" not in names or "one_to_three" not in names:
        print("cases missing:", names)
        return 1
    for c in cases:
        check_case(c)
    for f in FAILURES:
        print(f)
    print(f"{len(cases)} cases, {sum(len(c['contacts']) for c in cases)} contacts")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
