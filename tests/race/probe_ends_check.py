"""Works out a car's 13 collision probe ends from its graphics with numpy and compares
them with the set-up's (the file ai_model_probe_ends_test.cpp writes).

Lines: "instance K OX OY OZ x y z ..." (the instance's offset and vertex list),
"bounds mx my mz Mx My Mz" (the body's bounding box), and per case
"case FLAGS ADJUST BOX BOY BOZ WING W RADIUS e0x e0y e0z ... e12z".
A support point is the first vertex farthest along the direction."""
import sys

import numpy as np

BODY, WHEEL_FL, FRONT_WING, REAR_WING = 0, 1, 5, 6


def expected_ends(instances, m, M, flags, adjust, bo):
    """The 13 ends and the wing-probe flag from instances {kind: (offset, vertices)},
    the body's box (m, M), "FeelerFlags", the profile's adjustments and the body offset."""
    def support(k, d):
        """Instance k's support point along d in its own frame; None without vertices."""
        _, verts = instances.get(k, (None, np.zeros((0, 3))))
        if len(verts) == 0:
            return None
        return verts[int(np.argmax(verts @ np.array(d, dtype=float)))]

    adj = bool(flags & 4) and adjust
    want = np.zeros((13, 3))
    wing_probe = False
    for n in range(4):
        left, front = n in (0, 2), n in (0, 1)
        d = [1.0 if left else -1.0, 0.0, -1.0 if front else 1.0]
        wing = support(FRONT_WING, d) if front else None
        xs, zs = [], []
        p = support(BODY, d)
        xs.append(p[0])
        if wing is None:
            zs.append(p[2])
        q = support(WHEEL_FL + n, d) + instances[WHEEL_FL + n][0]
        xs.append(q[0]), zs.append(q[2])
        if wing is not None:
            w = wing + instances[FRONT_WING][0]
            xs.append(w[0]), zs.append(w[2])
        x = (max(xs) if left else min(xs)) + bo[0]
        z = (min(zs) if front else max(zs)) + bo[2]
        y = 0.0
        if flags & 1:
            x = 0.62 * (bo[0] + (M[0] if left else m[0])) + 0.38 * x
            z = 0.62 * (bo[2] + (m[2] if front else M[2])) + 0.38 * z
        if flags & 2:
            y = -0.015
        if adj:
            x += 0.06 if left else -0.06
        want[n] = (x, y, z)
    sides = {4: (0, 0, m[2] + bo[2]), 5: (0, 0, M[2] + bo[2]), 6: (m[0] + bo[0], 0, 0), 7: (M[0] + bo[0], 0, 0)}
    for n, e in sides.items():
        want[n] = e
        if flags & 2:
            want[n][1] = -0.015
        if adj and n == 6:
            want[n][0] -= 0.07
        if adj and n == 7:
            want[n][0] += 0.07
    for n in range(8, 12):
        left, front = n in (8, 10), n in (8, 9)
        wide = 0.5 if flags & 8 else 0.1
        d = np.array([-wide if left else wide, 1.0, (-0.1 if flags & 8 else 0.0) if front else 0.8])
        p = support(BODY, d)
        e = p + bo
        if not front:
            q = support(REAR_WING, d) + instances[REAR_WING][0]
            if q @ d > p @ d:
                e = q + bo
                wing_probe = True
        if adj:
            if front:
                e = e + (0.0, 0.2, -0.25)
            else:
                e = e + (0.0, 0.4, 0.0)
        want[n] = e
    want[12] = (0.0, (bo[1] + m[1]) / 2, 0.0)
    return want, wing_probe


def main(path):
    instances, cases = {}, []
    for line in open(path):
        name, *vals = line.split()
        if name == "instance":
            k = int(vals[0])
            offset = np.array([float(v) for v in vals[1:4]])
            verts = np.array([float(v) for v in vals[4:]]).reshape(-1, 3)
            instances[k] = (offset, verts)
        elif name == "bounds":
            b = [float(v) for v in vals]
            m, M = np.array(b[:3]), np.array(b[3:])
        elif name == "case":
            cases.append(vals)

    failures = []
    for vals in cases:
        flags, adjust = int(vals[0]), int(vals[1])
        bo = np.array([float(v) for v in vals[2:5]])
        wing_flag, half, radius = int(vals[5]), float(vals[6]), float(vals[7])
        got = np.array([float(v) for v in vals[8:]]).reshape(13, 3)
        want, wing_probe = expected_ends(instances, m, M, flags, adjust, bo)
        w = float(np.max(np.linalg.norm(want, axis=1)))
        tag = f"flags {flags} adjustments {adjust}"
        bad = np.argwhere(~np.isclose(got, want, rtol=0, atol=1e-5))
        for n, c in bad[:6]:
            failures.append(f"{tag}: end {n} axis {c}: set-up {got[n][c]:.6f}, numpy {want[n][c]:.6f}")
        if wing_flag != int(wing_probe):
            failures.append(f"{tag}: wing probe {wing_flag}, numpy {int(wing_probe)}")
        if abs(half - w) > 1e-5 or abs(radius - (w + 0.1)) > 1e-5:
            failures.append(f"{tag}: half size {half} and radius {radius}, numpy {w} and {w + 0.1}")
    if len(cases) < 12:
        failures.append(f"only {len(cases)} cases")
    if failures:
        print("\n".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
