"""The driving helps' waypoint geometry, recomputed with numpy from the same road.

Input lines: "wp x y z perp_x perp_y perp_z speed" for each waypoint of one chain
in order, then "q index px py pz l e tx ty tz ox oy oz v" for each sample the car
model answered. The look-ahead point is numpy.interp over the cumulative arc length
from W at l - e; the offset and target speed interpolate between W and the
neighbour on the car's side. Exit status 1 with the first mismatch printed.
"""
import sys

import numpy as np

f32 = np.float32


def main(path):
    wps, samples = [], []
    for line in open(path):
        parts = line.split()
        if parts[0] == "wp":
            wps.append([float(v) for v in parts[1:]])
        elif parts[0] == "q":
            samples.append([int(parts[1])] + [float(v) for v in parts[2:]])
    pos = np.array([w[0:3] for w in wps], dtype=np.float32)
    perp = np.array([w[3:6] for w in wps], dtype=np.float32)
    speed = np.array([w[6] for w in wps], dtype=np.float32)
    n = len(wps)
    path_vec = [(pos[i + 1] - pos[i]) if i + 1 < n else (pos[i] - pos[i - 1]) for i in range(n)]
    seg = [float(np.linalg.norm(path_vec[i].astype(np.float64))) if i + 1 < n else 0.0 for i in range(n)]
    worst = 0.0
    for s in samples:
        i, p, l, e_model = s[0], np.array(s[1:4], dtype=np.float32), s[4], s[5]
        target_model, o_model, v_model = np.array(s[6:9]), np.array(s[9:12]), s[12]
        d = path_vec[i].astype(np.float64)
        wd = (d / np.linalg.norm(d)).astype(np.float32)
        diff = pos[i] - p
        e = f32(f32(f32(wd[0] * diff[0]) + f32(wd[1] * diff[1])) + f32(wd[2] * diff[2]))
        if e >= 0:
            k = i - 1 if i > 0 else None
            length = seg[k] if k is not None else 0.0
        else:
            k = i + 1 if i + 1 < n else None
            length = seg[i]
        t = min(max(abs(float(e)) / length, 0.0), 1.0) if (k is not None and length > 0) else 0.0
        t = float(f32(t))
        k = i if k is None else k

        def half(j):
            r = p - pos[j]
            h = f32(f32(f32(f32(r[0] * perp[j][0]) + f32(r[1] * perp[j][1])) + f32(r[2] * perp[j][2])) * f32(0.5))
            return (h * perp[j]).astype(np.float64)

        o = half(i) + t * (half(k) - half(i))
        v = float(speed[i]) + float(f32(t)) * (float(speed[k]) - float(speed[i]))
        if e < l:
            arc = np.concatenate([[0.0], np.cumsum(seg[i:n - 1])])
            chain = pos[i:].astype(np.float64)
            point = np.array([np.interp(l - float(e), arc, chain[:, c]) for c in range(3)])
        else:
            point = pos[i].astype(np.float64)
        target = point + o
        for name, got, want in (("e", e_model, float(e)), ("speed", v_model, v)):
            if abs(got - want) > 1e-5:
                print("sample", s, name, got, "numpy", want)
                return 1
        for name, got, want in (("offset", o_model, o), ("target", target_model, target)):
            err = float(np.max(np.abs(got - want)))
            worst = max(worst, err)
            if err > 1e-6:
                print("sample", s, name, got, "numpy", want)
                return 1
    print("samples", len(samples), "worst", worst)
    return 0 if samples else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
