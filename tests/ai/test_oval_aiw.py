"""The generated oval's waypoint file and event keys against the oval's analytic
geometry, read by a reader of our own written from the file format's rules; and
what the AIDatabase derives from it (through tools/aiwdump) against the same
geometry."""
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ["SW_SOURCE_DIR"]
BINARY = os.environ["SW_BINARY_DIR"]
FLT_MAX = 3.4028234663852886e38

# The oval trackgen makes by default.
S, R, W, BANK = 400.0, 120.0, 16.0, math.radians(12.0)
LAP = 2 * S + 2 * math.pi * R
ARC = math.pi * R


def station(s):
    """Centre line point on the surface, travel direction (horizontal) and banking share."""
    s = s % LAP
    h = S / 2

    def blend(into):
        return min(max(min(into, ARC - into) / (ARC * 0.2), 0.0), 1.0)

    if s < h:
        return (R, 0.0, s), (0.0, 0.0, 1.0), 0.0
    s -= h
    if s < ARC:
        a = s / R
        return (R * math.cos(a), 0.0, h + R * math.sin(a)), (-math.sin(a), 0.0, math.cos(a)), blend(s)
    s -= ARC
    if s < S:
        return (-R, 0.0, h - s), (0.0, 0.0, -1.0), 0.0
    s -= S
    if s < ARC:
        a = math.pi + s / R
        return (R * math.cos(a), 0.0, -h + R * math.sin(a)), (-math.sin(a), 0.0, math.cos(a)), blend(s)
    s -= ARC
    return (R, 0.0, -h + s), (0.0, 0.0, 1.0), 0.0


def centre(s):
    p, _, bank = station(s)
    return (p[0], bank * math.tan(BANK) * W / 2, p[2])


def sub(a, b):
    return tuple(x - y for x, y in zip(a, b))


def dot(a, b):
    return sum(x * y for x, y in zip(a, b))


def norm(a):
    return math.sqrt(dot(a, a))


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def unit(a):
    n = norm(a)
    return tuple(x / n for x in a)


def direction(s):
    return unit(sub(centre(s + 0.01), centre(s - 0.01)))


def surface_up(s):
    """Normal of the banked cross-section and the travel direction."""
    _, t, bank = station(s)
    outward = (t[2], 0.0, -t[0])  # right of the travel direction, horizontal
    theta = math.atan(bank * math.tan(BANK))
    across = (outward[0] * math.cos(theta), math.sin(theta), outward[2] * math.cos(theta))
    return unit(cross(direction(s), across))


def pit_lane_lateral(z):
    """The pit lane's lateral (negative: towards the infield) at front-straight z:
    full 4 m beyond the inner edge between the stalls, off the centre line over a
    50-m half cosine from the fork 9 m past the last bend, back on over a half cosine
    from 3 m past the last stall (43 stalls of 6 m from 52 m past the fork) to the
    merge 9 m before the first bend."""
    fork, merge, full = -S / 2 + 9, S / 2 - 9, -(W / 2 + 4)
    back = merge - (fork + 52 + 43 * 6 + 3)
    t = min(max(min((z - fork) / 50.0, (merge - z) / back), 0.0), 1.0)
    return full * (1 - math.cos(math.pi * t)) / 2


def circumradius(a, b, c):
    ab, bc, ca = norm(sub(a, b)), norm(sub(b, c)), norm(sub(c, a))
    area2 = norm(cross(sub(b, a), sub(c, a)))
    return math.inf if area2 == 0 else ab * bc * ca / (2 * area2)


def as_float32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def read_aiw(path):
    """A waypoint-file reader after the format's rules: headers by exact substring,
    blocks up to the first empty line, '//' comments, KEY=value with a value list in
    parentheses, a record closed by a wp_ptrs line with three values."""
    out = {"features": {}, "GRID": {}, "TELEPORT": {}, "PITS": {}, "globals": {}, "waypoints": []}
    block, index, record = None, -1, {}
    with open(path, newline="") as f:
        for raw in f:
            header = next((h for h in ("[Features]", "[GRID]", "[TELEPORT]", "[PITS]") if h in raw), None)
            if header:
                block, index = header.strip("[]"), -1
                continue
            line = raw.split("//")[0].strip()
            if block and not line:
                block = None
                continue
            if "=" not in line:
                continue
            key, value = line.split("=", 1)
            values = [float(v) for v in value.strip("()").split(",")]
            if block == "Features":
                out["features"][key.lower()] = int(values[0])
            elif block:
                if key in ("GridIndex", "TeamIndex"):
                    index = int(values[0])
                else:
                    out[block].setdefault(index, {})[key.replace("Pit", "")] = values
            elif key.startswith("wp_"):
                record[key] = values
                if key == "wp_ptrs" and len(values) == 3:
                    out["waypoints"].append(record)
                    record = {}
            else:
                out["globals"][key.lower()] = values[0]
    return out


def euler_up_forward(ori):
    """Up (second column) and forward (negated third) of pitch x, heading y, roll z."""
    x, y, z = ori
    sx, cx, sy, cy, sz, cz = math.sin(x), math.cos(x), math.sin(y), math.cos(y), math.sin(z), math.cos(z)
    up = (sx * sy * cz - sz * cy, cx * cz, sy * sz + sx * cz * cy)
    forward = (-cx * sy, sx, -cx * cy)
    return up, forward


def angle(a, b):
    return math.acos(max(-1.0, min(1.0, dot(unit(a), unit(b)))))


def generate_oval():
    """A new folder holding the sample event file and trackgen's oval written over it."""
    folder = tempfile.mkdtemp()
    shutil.copy(os.path.join(SOURCE, "data/sample/Season04/Tracks/Oval/Oval.gdb"), folder)
    subprocess.run([os.path.join(BINARY, "tools/trackgen"), folder, "--name", "Oval"], check=True,
                   timeout=120, stdout=subprocess.DEVNULL)
    return folder


class GeneratedOval(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = generate_oval()
        cls.aiw = read_aiw(os.path.join(cls.dir, "Oval.AIW"))
        dump = subprocess.run([os.path.join(BINARY, "tools/aiwdump"), os.path.join(cls.dir, "Oval.AIW"),
                               os.path.join(cls.dir, "Oval.gdb")], check=True, timeout=120,
                              capture_output=True, text=True).stdout
        cls.rows = [line.split(",") for line in dump.splitlines()]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def main_path(self):
        return [w for w in self.aiw["waypoints"] if int(w["wp_branchID"][0]) == 0]

    def test_counts_features_and_globals(self):
        a = self.aiw
        self.assertEqual(a["features"], {"pitlanes": 1, "startinggrid": 48, "pitspots": 44, "garagespots": 1})
        self.assertEqual(len(a["GRID"]), 48)
        self.assertEqual(len(a["TELEPORT"]), 48)
        self.assertEqual(len(a["PITS"]), 44)
        g = a["globals"]
        self.assertEqual(int(g["number_waypoints"]), len(a["waypoints"]))
        self.assertAlmostEqual(g["lap_length"], LAP, delta=1e-3)
        self.assertAlmostEqual(g["sector_1_length"], LAP / 3, delta=1e-3)
        self.assertEqual(g["tracktype"], 0)
        self.assertEqual(g["lefthandedpits"], 1)
        self.assertEqual(g["fueluse"], 1.0)
        with open(os.path.join(self.dir, "Oval.AIW")) as f:
            text = f.read()
        self.assertTrue(text.startswith("[Features]\n"))
        # No empty line inside a block, one after each.
        for header in ("[Features]", "[GRID]", "[TELEPORT]", "[PITS]"):
            block = text.split(header + "\n", 1)[1].split("\n\n", 1)[0]
            self.assertNotIn("[", block)

    def test_main_path_on_the_analytic_centre_line(self):
        main = self.main_path()
        n = len(main)
        self.assertLessEqual(LAP / n, 5.0)
        for i, w in enumerate(main):
            s = LAP * i / n
            with self.subTest(i=i):
                self.assertAlmostEqual(w["wp_score"][1], s, delta=2e-3)
                self.assertLess(norm(sub(w["wp_pos"], centre(s))), 1e-3)
                d = direction(s)
                perp, up = w["wp_perp"], w["wp_normal"]
                self.assertAlmostEqual(norm(perp), 1.0, delta=1e-5)
                self.assertAlmostEqual(norm(up), 1.0, delta=1e-5)
                self.assertLess(abs(dot(perp, d)), 1e-4)
                self.assertLess(abs(dot(up, d)), 1e-4)
                self.assertLess(angle(up, surface_up(s)), 1e-3)
                # Right of the travel direction: normal x direction.
                self.assertLess(angle(perp, cross(up, d)), 1e-3)
                ww, dw = w["wp_width"], w["wp_dwidth"]
                self.assertAlmostEqual(ww[0] + dw[2], ww[2], delta=1e-6)
                self.assertAlmostEqual(ww[1] + dw[3], ww[3], delta=1e-6)
                self.assertEqual(w["wp_ptrs"][:2], [(i - 1) % n, (i + 1) % n])
        self.assertEqual(main[0]["wp_score"][1], 0.0)
        self.assertEqual(main[0]["wp_pos"][2], 0.0)  # on the finish line
        self.assertEqual(main[1]["wp_perp"][0], 1.0)  # +x on the front straight

    def test_pit_lane_and_stalls_link(self):
        wps = self.aiw["waypoints"]
        n = len(self.main_path())
        lane = [i for i, w in enumerate(wps) if int(w["wp_branchID"][0]) == 1]
        stalls = [i for i, w in enumerate(wps) if int(w["wp_branchID"][0]) >= 50]
        self.assertEqual(lane[0], n)
        self.assertEqual(stalls, list(range(lane[-1] + 1, lane[-1] + 45)))
        fork = int(wps[lane[0]]["wp_ptrs"][0])
        merge = int(wps[lane[-1]]["wp_ptrs"][1])
        self.assertEqual(int(wps[fork]["wp_ptrs"][2]), lane[0])
        self.assertLess(wps[fork]["wp_score"][1], wps[lane[0]]["wp_score"][1])
        self.assertGreater(wps[merge]["wp_score"][1], wps[lane[-1]]["wp_score"][1])
        linked = {}
        for i in lane:
            w = wps[i]
            z = w["wp_pos"][2]
            with self.subTest(lane=i, z=z):
                self.assertAlmostEqual(w["wp_score"][1], z if z >= 0 else z + LAP, delta=2e-3)
                self.assertAlmostEqual(w["wp_pos"][0], R + pit_lane_lateral(z), delta=1e-3)
                self.assertEqual(w.get("wp_marks"), [6.0])
                # Where the lane runs across the lap its cell stays off the racing surface.
                if w["wp_pos"][0] != wps[i - 1]["wp_pos"][0] or w["wp_pos"][0] != wps[int(w["wp_ptrs"][1])]["wp_pos"][0]:
                    self.assertLessEqual(pit_lane_lateral(z) + w["wp_dwidth"][1], -W / 2 + 1e-3)
            if int(w["wp_ptrs"][2]) >= 0:
                linked[int(w["wp_ptrs"][2])] = i
        self.assertFalse([i for i, w in enumerate(wps) if int(w["wp_branchID"][0]) == 0 and "wp_marks" in w])
        # Off the main path and back on without a sharp bend: the tightest circle
        # through three consecutive points of fork, lane and merge.
        chain = [wps[k]["wp_pos"] for k in [fork] + lane + [merge]]
        tightest = min(circumradius(*chain[k:k + 3]) for k in range(len(chain) - 2))
        self.assertGreater(tightest, 25.0)
        self.assertEqual(sorted(linked), stalls)
        for k, i in enumerate(stalls):
            w = wps[i]
            self.assertEqual(int(w["wp_branchID"][0]), 50 + k)
            self.assertEqual(w["wp_ptrs"], [-1, -1, -1])
            self.assertLess(norm(sub(w["wp_pos"], self.aiw["PITS"][k]["Pos"])), 1e-3)
            abreast = wps[linked[i]]
            self.assertAlmostEqual(abreast["wp_pos"][2], w["wp_pos"][2], delta=1e-3)
            self.assertAlmostEqual(abreast["wp_pos"][0] - w["wp_pos"][0], 4.0, delta=1e-3)
        zones = [int(wps[i].get("wp_wpse", [0])[0]) for i in lane]
        self.assertIn(1, zones)
        self.assertEqual(zones[0], 0)
        self.assertEqual(zones[-1], 0)

    def test_spots(self):
        for g in range(48):
            s = -4.0 - 8.0 * (g // 2)
            with self.subTest(grid=g):
                spot = self.aiw["GRID"][g]
                expected = sub(centre(s), (0, 0, 0))
                lateral = 4.5 if g % 2 else 0.0
                right = unit(cross(surface_up(s), direction(s)))
                expected = tuple(c + lateral * r for c, r in zip(expected, right))
                self.assertLess(norm(sub(spot["Pos"], expected)), 1e-3)
                up, forward = euler_up_forward(spot["Ori"])
                self.assertLess(angle(up, surface_up(s)), 0.01)
                self.assertLess(angle(forward, direction(s)), 0.01)
        t0 = self.aiw["TELEPORT"][0]["Pos"]
        self.assertLess(norm(sub(t0, centre(-S / 2))), 1e-3)  # where the last bend meets the front straight
        for k in range(44):
            up, forward = euler_up_forward(self.aiw["PITS"][k]["Ori"])
            self.assertLess(angle(forward, (0, 0, 1)), 0.01)
            self.assertLess(angle(up, (0, 1, 0)), 0.01)

    def test_event_keys(self):
        keys = {}
        with open(os.path.join(self.dir, "Oval.gdb")) as f:
            for line in f:
                if "=" in line:
                    k, v = line.split("=", 1)
                    keys[k.strip()] = v.strip()
        self.assertEqual(keys["Track Type"], "Speedway")
        self.assertEqual(keys["EventName"], "Stellwyn 250")
        miles = float(keys["Length"].split()[0])
        self.assertTrue(keys["Length"].endswith(" miles"))
        self.assertLess(abs(miles * 1609.344 - LAP), 1.0)
        starts = [S / 2, S / 2 + ARC / 2, S / 2 + ARC, S / 2 + ARC + S, S / 2 + 1.5 * ARC + S, S / 2 + 2 * ARC + S]
        names = ["Turn 1", "Turn 2", "Back Straight", "Turn 3", "Turn 4", "Front Straight"]
        for name, start in zip(names, starts):
            self.assertAlmostEqual(float(keys[name]) * LAP, start, delta=0.01)
        segments = [r for r in self.rows if r[0] == "segment"]
        for r, start in zip(segments, starts):
            self.assertLess(abs(float(r[2]) - start), 0.1)
        track = next(r for r in self.rows if r[0] == "track")
        self.assertEqual(int(track[4]), 0)

    def test_derived_radii_and_lengths(self):
        wps = [r for r in self.rows if r[0] == "wp"]
        main = [r for r in wps if int(r[2]) == 0]
        n = len(main)
        total = sum(float(r[20]) for r in main)
        self.assertLess(abs(total - LAP) / LAP, 0.0005)
        banked = 0
        for i, r in enumerate(main):
            s = float(r[3])
            into = (s - S / 2) % (ARC + S)
            line_lat = float(r[13])
            lane0, lane1 = float(r[15]), float(r[16])
            radii = tuple(as_float32(float(r[k])) for k in (17, 18, 19))
            if ARC * 0.25 < into < ARC * 0.75:  # the bend's fully banked middle
                banked += 1
                for lat, got in ((line_lat, radii[0]), (line_lat + lane0, radii[1]), (line_lat + lane1, radii[2])):
                    expected = R + lat * math.cos(BANK)
                    self.assertLess(abs(got - expected) / expected, 0.005, (i, lat, got))
            ahead = LAP * ((i + 2) % n) / n
            if abs(station(s)[1][2]) == 1.0 and abs(station(ahead)[1][2]) == 1.0 and \
                    abs(station(s + 1)[1][2]) == 1.0 and station(s)[1] == station(ahead)[1]:
                self.assertEqual(radii[0], 999999.0, i)
                self.assertEqual(radii[1], FLT_MAX, i)
                self.assertEqual(radii[2], FLT_MAX, i)
        self.assertGreater(banked, 20)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
