#!/usr/bin/python3
"""Reference for the grid walk's path, written from the walk's description, not from
our code: the midpoints of consecutive grid places, three points before and three
after one spacing apart, every point raised 1.1 m and the first three further by
1.2, 0.6 and 0.25 m, each looking from its previous point to its next one.

Reads JSON {"places": 48 x [x, y, z], "points": n x [x, y, z, pitch, yaw, roll]};
angles are (pitch x, yaw y, roll z) with M = Ry(y) Rx(x) Rz(z) for column vectors,
a view looking along the negated third column. Prints failures; exit 1 on any."""
import json
import sys

import numpy as np
from scipy.spatial.transform import Rotation


def main():
    with open(sys.argv[1]) as f:
        case = json.load(f)
    places = np.array(case["places"], float)
    got = np.array(case["points"], float)
    mids = (places[:-1] + places[1:]) / 2
    first_step, last_step = mids[1] - mids[0], mids[-1] - mids[-2]
    before = [mids[0] - k * first_step for k in (3, 2, 1)]
    after = [mids[-1] + k * last_step for k in (1, 2, 3)]
    want = np.vstack([before, mids, after])
    want[:, 1] += 1.1
    want[:3, 1] += [1.2, 0.6, 0.25]
    failures = []
    if len(want) != 53:
        failures.append("%d reference points" % len(want))
    n = len(got)
    err = np.max(np.abs(got[:, :3] - want[:n]))
    if err > 1e-3:
        failures.append("positions off by %.3g" % err)
    for i in range(n):
        d = want[min(i + 1, len(want) - 1)] - want[max(i - 1, 0)]
        d /= np.linalg.norm(d)
        m = Rotation.from_euler("YXZ", [got[i, 4], got[i, 3], got[i, 5]]).as_matrix()
        if np.max(np.abs(-m[:, 2] - d)) > 1e-4:
            failures.append("point %d looks along %s, not %s" % (i, (-m[:, 2]).tolist(), d.tolist()))
        if abs(m[1, 0]) > 1e-4:  # no roll: the side axis stays level
            failures.append("point %d rolls" % i)
    for f in failures:
        print(f)
    print("%d points, %d failed" % (n, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
