#!/usr/bin/python3
"""Reference for the camera tests, written from the camera text, not from our code.

Reads a JSON list of cases (our inputs and outputs) and checks each against numpy /
scipy. Angles are (pitch x, yaw y, roll z) with M = Ry(y) Rx(x) Rz(z) for column
vectors: scipy's Rotation.from_euler('YXZ', [y, x, z]). A camera looks along the
negated third column of its matrix. Prints one line per failure; exit 1 on any.
"""
import json
import sys

import numpy as np
from scipy.integrate import quad
from scipy.spatial.transform import Rotation, Slerp

failures = []


def mat(a):
    return Rotation.from_euler('YXZ', [a[1], a[0], a[2]]).as_matrix()


def check(case, what, got, want, tol):
    got, want = np.asarray(got, float), np.asarray(want, float)
    err = float(np.max(np.abs(got - want))) if got.size else 0.0
    if not np.all(np.isfinite(got)) or err > tol:
        failures.append(f"{case['name']}: {what}: got {got.tolist()} want {want.tolist()} (err {err:.3g} > {tol})")


def catmull(p0, p1, p2, p3, u):
    return 0.5 * (p0 * (2 * u**2 - u**3 - u) + p1 * (3 * u**3 - 5 * u**2 + 2) + p2 * (u + 4 * u**2 - 3 * u**3) +
                  p3 * (u**3 - u**2))


def catmull_speed(p0, p1, p2, p3, u):
    d = 0.5 * (p0 * (4 * u - 3 * u**2 - 1) + p1 * (9 * u**2 - 10 * u) + p2 * (1 + 8 * u - 9 * u**2) + p3 *
               (3 * u**2 - 2 * u))
    return float(np.linalg.norm(d))


def spline(case):
    pts = np.array(case['points'], float)  # rows: x y z pitch yaw roll
    t = case['t']
    n = len(pts)
    for i in range(1, n - 2):
        ref = quad(lambda u: catmull_speed(pts[i - 1, :3], pts[i, :3], pts[i + 1, :3], pts[i + 2, :3], u), 0, 1)[0]
        if abs((t[i + 1] - t[i]) - ref) > 0.05 * ref:
            failures.append(f"{case['name']}: segment {i} length {t[i + 1] - t[i]} against quad {ref}")
    for s, pos, ori in case['samples']:
        if s <= 0:
            i, u = 1, None
        elif s >= t[n - 2]:
            i, u = n - 2, None
        else:
            i = max(k for k in range(1, n - 2) if t[k] <= s)
            u = (s - t[i]) / (t[i + 1] - t[i])
        if u is None:
            check(case, f"held position at {s}", pos, pts[i, :3], 0)
            continue
        check(case, f"position at {s}", pos, catmull(pts[i - 1, :3], pts[i, :3], pts[i + 1, :3], pts[i + 2, :3], u),
              1e-3)
        a = Rotation.from_euler('YXZ', [[pts[i, 4], pts[i, 3], pts[i, 5]], [pts[i + 1, 4], pts[i + 1, 3], pts[i + 1, 5]]])
        check(case, f"orientation at {s}", mat(ori), Slerp([0, 1], a)([u]).as_matrix()[0], 1e-3)


def wrap(a):
    return (a + np.pi) % (2 * np.pi) - np.pi


def track(case):
    car, car_ori = np.array(case['car'], float), case['car_ori']
    eye, cam = np.array(case['eye'], float), case['cam_ori']
    kind = case['kind']
    if kind == 'local':
        r = mat(car_ori) @ mat(cam)
        check(case, 'position', case['pos'], car + r @ eye, 1e-3)
        check(case, 'orientation', mat(case['ori']), r, 1e-5)
    elif kind == 'local_fixed':
        check(case, 'position', case['pos'], car + mat(cam) @ eye, 1e-3)
        check(case, 'angles', case['ori'], cam, 0)
    elif kind == 'swingman':
        rate = case['rate'] * 4 * np.pi
        k = 1000.0 if case['snap'] else case['dt']
        cur = np.array(case['before'], float)
        for i in (1, 0):
            err = wrap(cam[i] + car_ori[i] - cur[i])
            step = err * rate * k
            if abs(step) > abs(err):
                step = err
            cur[i] = wrap(cur[i] + step)
        cur[2] = 0
        check(case, 'angles', case['ori'], cur, 1e-5)
        fwd = -mat(cur)[:, 2]
        fwd /= np.linalg.norm(fwd)
        check(case, 'position', case['pos'], car + mat(car_ori) @ eye - case['radius'] * fwd, 1e-3)
    elif kind == 'world':
        d = car - np.array(case['pos'], float)
        f = d / np.linalg.norm(d)
        up = np.array([0, 1.0, 0]) - f * f[1]
        up /= np.linalg.norm(up)
        want = np.column_stack([np.cross(up, -f), up, -f])
        check(case, 'orientation', mat(case['ori']), want, 1e-5)
        dist = np.linalg.norm(d)
        zoom = np.clip(35 / dist, 0.1, 1) if case['zoom'] else 1.0
        check(case, 'fov', case['fov'], np.array(case['base_fov']) * zoom, 1e-4)


for case in json.load(open(sys.argv[1])):
    {'spline': spline}.get(case['kind'], track)(case)
for f in failures:
    print(f)
print(f"{len(failures)} failed")
sys.exit(1 if failures else 0)
