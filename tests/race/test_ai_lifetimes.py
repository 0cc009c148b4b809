"""The component lifetimes of the computer-driven car checked with numpy: 10,000
rolls with "Failure Rate" 1 from the seeded shared random source have a mean of
2.1 x LifetimeAvg and a spread of 2.1 x LifetimeVar x 1.005 (the near-normal draw's
own spread, sqrt((8 + 1/12) / 8)), and the five components draw apart from one
another. tools/aicar_probe prints the sample car's rolls."""
import math
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np

SRC = os.environ.get("SW_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BIN = os.environ.get("SW_BINARY_DIR", os.path.join(SRC, "build", "test"))
ROLLS = 10000
NEAR_NORMAL_SPREAD = math.sqrt((8 + 1 / 12) / 8)


def probe():
    tree = tempfile.mkdtemp(prefix="sw-lifetimes-")
    try:
        shutil.copytree(os.path.join(SRC, "data", "sample"), tree, dirs_exist_ok=True)
        subprocess.run([os.path.join(BIN, "tools", "cargen"), tree], check=True, stdout=subprocess.DEVNULL)
        out = subprocess.run([os.path.join(BIN, "tools", "aicar_probe"), tree,
                              "Season04\\Vehicles\\Stellwyn\\Stellwyn07.hdv", "--lifetimes", str(ROLLS)],
                             check=True, capture_output=True, text=True).stdout
    finally:
        shutil.rmtree(tree, ignore_errors=True)
    params, rolls = None, []
    for line in out.splitlines():
        name, *vals = line.split()
        if name == "lifetimeParams":
            params = [float(v) for v in vals]
        elif name == "lifetimes":
            rolls.append([float(v) for v in vals])
    return params, np.array(rolls, dtype=np.float64)


def main():
    failures = []
    params, lives = probe()
    if params is None or lives.shape != (ROLLS, 5):
        print(f"probe gave params {params} and rolls of shape {lives.shape}")
        return 1
    avg, var = params
    if not (avg > 0 and var > 0):
        print(f"the sample car needs a positive LifetimeAvg and LifetimeVar, has {avg} {var}")
        return 1
    want_mean, want_sd = 2.1 * avg, 2.1 * var * NEAR_NORMAL_SPREAD

    every = lives.ravel()
    mean, sd = every.mean(), every.std()
    if abs(mean - want_mean) > 0.02 * want_mean:
        failures.append(f"mean {mean} not within 2% of {want_mean}")
    if abs(sd - want_sd) > 0.05 * want_sd:
        failures.append(f"standard deviation {sd} not within 5% of {want_sd}")
    # Each component alike, and drawn on its own: no two columns move together.
    for c in range(5):
        m = lives[:, c].mean()
        if abs(m - want_mean) > 0.03 * want_mean:
            failures.append(f"component {c}: mean {m} not within 3% of {want_mean}")
    r = np.corrcoef(lives, rowvar=False)
    for a in range(5):
        for b in range(a + 1, 5):
            if abs(r[a, b]) > 0.05:
                failures.append(f"components {a} and {b} correlate: r = {r[a, b]:.3f}")

    if failures:
        print("\n".join(failures))
        return 1
    print(f"ok: mean {mean:.1f} (want {want_mean:.1f}), sd {sd:.1f} (want {want_sd:.1f})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
