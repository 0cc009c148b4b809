"""A car driven into a slanted, segmented wall at 10, 40 and 80 m/s, square on and at
30 degrees: the race test program prints, at the first tick with a contact, each
record's hit triangle (its three corners), hit point and normal, and the car's 13
probe ends after the push. Here the wall's plane is worked out with numpy from each
triangle's corners alone: the deepest probe end lies within 1 mm of it, every hit
point lies on it, and each contact's normal is the triangle's, facing the car."""
import os
import subprocess
import sys

import numpy as np

SRC = os.environ.get("SW_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BIN = os.environ.get("SW_BINARY_DIR", os.path.join(SRC, "build", "test"))


def vec(text):
    return np.array([float(x) for x in text.split(",")], dtype=np.float64)


def parse(out):
    cases, cur = [], None
    for line in out.splitlines():
        parts = line.split()
        if not parts:
            continue
        if parts[0] == "WALLPLANE":
            cur = {"name": " ".join(parts[1:]), "tris": [], "ends": []}
            cases.append(cur)
        elif cur is None:
            continue
        elif parts[0] == "TRI":
            cur["tris"].append({k: vec(v) for k, v in (p.split("=", 1) for p in parts[1:])})
        elif parts[0] == "END":
            cur["ends"].append(vec(parts[2]))
    return cases


def plane(tri):
    """Unit normal (the side a probe hits from) and a point of the triangle's plane."""
    a, b, c = tri["a"], tri["b"], tri["c"]
    n = np.cross(c - a, b - a)
    return n / np.linalg.norm(n), a


def check(case):
    errors = []
    if not case["tris"] or len(case["ends"]) != 13:
        return ["%s: %d records, %d probe ends" % (case["name"], len(case["tris"]), len(case["ends"]))]
    ends = np.array(case["ends"])
    for t in case["tris"]:
        n, a = plane(t)
        # Signed distances on the track side; the deepest end is the smallest.
        deepest = float(np.min((ends - a) @ n))
        if abs(deepest) > 1e-3:
            errors.append("%s probe %d: deepest probe end %.6f m from the triangle's plane" %
                          (case["name"], int(t["probe"][0]), deepest))
        off = float((t["hit"] - a) @ n)
        if abs(off) > 1e-4:
            errors.append("%s probe %d: hit point %.6f m off the plane" % (case["name"], int(t["probe"][0]), off))
        if np.abs(t["normal"] - n).max() > 1e-4:
            errors.append("%s probe %d: normal %s, the triangle's %s" % (case["name"], int(t["probe"][0]), t["normal"], n))
    return errors


def main():
    exe = os.path.join(BIN, "tests", "test_race")
    if not os.path.exists(exe):
        print("missing", exe)
        return 1
    out = subprocess.run([exe, "--gtest_filter=VehicleContactsTest.IntoASlantedWallPrintedForThePlaneCheck"],
                         capture_output=True, text=True, timeout=240)
    if out.returncode != 0:
        print(out.stdout[-4000:], out.stderr[-4000:])
        return 1
    cases = parse(out.stdout)
    if len(cases) != 6:
        print("expected 6 cases, got", [c["name"] for c in cases])
        return 1
    errors = [e for c in cases for e in check(c)]
    for e in errors:
        print(e)
    print("%d cases, %d contacts" % (len(cases), sum(len(c["tris"]) for c in cases)))
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
