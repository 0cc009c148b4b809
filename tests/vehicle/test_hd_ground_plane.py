"""The tyre's ground-plane fit against numpy's least squares: tools/hdcar_probe
fitplane takes 4 or 5 samples (x, height, z) and prints the unit normal and offset of
height = a x + b z + c; numpy.linalg.lstsq solves [x z 1] (a, b, c) = h. Collinear
samples give the vertical and the first height."""
import math
import os
import subprocess
import sys

import numpy as np

SRC = os.environ.get("SW_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BIN = os.environ.get("SW_BINARY_DIR", os.path.join(SRC, "build", "test"))


def probe(samples):
    text = "".join(f"{x!r} {h!r} {z!r}\n" for x, h, z in samples)
    out = subprocess.run([os.path.join(BIN, "tools", "hdcar_probe"), "fitplane"], input=text, check=True,
                         capture_output=True, text=True).stdout.split()
    assert out[0] == "plane", out
    return np.array([float(v) for v in out[1:4]]), float(out[4])


def main():
    rng = np.random.default_rng(66)
    failures = []
    cases = []
    for count in (4, 5):
        for _ in range(20):
            x = rng.uniform(-500, 500) + rng.uniform(-0.3, 0.3, count)
            z = rng.uniform(-500, 500) + rng.uniform(-0.2, 0.2, count)
            a, b, c = rng.uniform(-0.4, 0.4), rng.uniform(-0.4, 0.4), rng.uniform(-50, 50)
            h = a * x + b * z + c + rng.uniform(-0.01, 0.01, count)
            cases.append(list(zip(x, h, z)))
    for samples in cases:
        m = np.array([[x, z, 1.0] for x, _, z in samples])
        h = np.array([s[1] for s in samples])
        (a, b, c), *_ = np.linalg.lstsq(m, h, rcond=None)
        k = math.sqrt(a * a + b * b + 1)
        want_n, want_d = np.array([-a, 1, -b]) / k, c / k
        n, d = probe(samples)
        if not (np.allclose(n, want_n, rtol=1e-9, atol=1e-12) and math.isclose(d, want_d, rel_tol=1e-9, abs_tol=1e-9)):
            failures.append(f"{samples}: probe {n} {d}, numpy {want_n} {want_d}")
    for samples in ([(0, 0.5, 0), (1, 0.6, 1), (2, 0.7, 2), (3, 0.8, 3)],
                    [(1, 2.5, 4), (2, 2.5, 5), (3, 2.5, 6), (4, 2.5, 7), (5, 2.5, 8)]):
        n, d = probe(samples)
        if list(n) != [0, 1, 0] or d != samples[0][1]:
            failures.append(f"collinear {samples}: {n} {d}")
    for f in failures:
        print(f)
    print(f"{len(cases) + 2} planes, {len(failures)} failures")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
