"""The sample cars written by tools/cargen, checked by a parser of our own (standard
library only): line lengths, section layout, key order, the geometry and mass
relations, curve names, the physics-model topology and file names."""
import os
import re
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ["SW_SOURCE_DIR"]
BUILD = os.environ["SW_BINARY_DIR"]
RESERVED = ["CON", "PRN", "AUX", "NUL", "CLOCK$"] + ["COM%d" % i for i in range(1, 10)] + \
    ["LPT%d" % i for i in range(1, 10)]
CARS = [("Stellwyn", "Stellwyn07", True), ("Pace", "Pace99", False)]


def lines_of(path):
    with open(path, "rb") as f:
        data = f.read()
    return data, data.decode("ascii").split("\n")


def strip(line):
    """The line without its comment and surrounding blanks."""
    return line.split("//", 1)[0].strip()


def pairs(line):
    """KEY=value pairs of one line, keys upper-cased."""
    return [(k.upper(), v) for k, v in re.findall(r"([A-Za-z0-9_]+)=(\"[^\"]*\"|\([^)]*\)|[^ ]+)", strip(line))]


def numbers(value):
    return [float(x) for x in value.strip("()").split(",")]


def sections(lines):
    """{header: [(line number, key, value), ...]}; a section ends at its first empty line."""
    out, current = {}, None
    for n, line in enumerate(lines):
        s = strip(line)
        if line.strip() == "":
            current = None
        elif s.startswith("["):
            current = out.setdefault(s, [])
        elif current is not None:
            for k, v in pairs(line):
                current.append((n, k, v))
    return out


class SampleCars(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.root = cls.tmp.name
        subprocess.run(["bash", os.path.join(SOURCE, "tools", "make-sample.sh"), BUILD, cls.root], check=True,
                       timeout=300)
        cls.veh = os.path.join(cls.root, "Season04", "Vehicles")

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def generated(self):
        out = []
        for base, _, files in os.walk(self.root):
            for f in files:
                if f.lower().endswith((".hdv", ".ini", ".tbc", ".pm", ".svm")) and "Tracks" not in base \
                        and f not in ("Config.ini", "DedicatedServer.ini"):
                    out.append(os.path.join(base, f))
        return out

    def test_layout_of_every_file(self):
        files = self.generated()
        self.assertGreaterEqual(len(files), 12)
        for path in files:
            with self.subTest(path=path):
                data, lines = lines_of(path)
                for line in data.split(b"\n"):
                    self.assertLess(len(line) + 1, 384)
                for i, line in enumerate(lines):
                    if strip(line).startswith("["):
                        self.assertTrue(i == 0 or lines[i - 1] == "", "no empty line before %r" % line)
                rel = os.path.relpath(path, self.root)
                for part in re.split(r"[/\\]", rel):
                    stem = part.split(".")[0].upper()
                    self.assertFalse(any(stem.endswith(r) for r in RESERVED), part)

    def test_key_order(self):
        for folder, stem, _ in CARS:
            _, lines = lines_of(os.path.join(self.veh, folder, stem + ".hdv"))
            for name, keys in sections(lines).items():
                seen = []
                for _, k, _ in keys:
                    if k.endswith("SETTING") and k[:-7] + "RANGE" not in seen:
                        self.assertNotIn(k[:-7] + "RANGE", [x for _, x, _ in keys], "%s: range after %s" % (name, k))
                    if k == "TIRECOMPOUNDSETTING":
                        self.assertIn("TIREBRAND", seen)
                    if re.match(r"GEAR\dSETTING|FINALDRIVESETTING|REVERSESETTING", k):
                        self.assertIn("GEARFILE", seen)
                    seen.append(k)

    def test_engine_file(self):
        for folder, stem, _ in CARS:
            data, lines = lines_of(os.path.join(self.veh, folder, stem + "_engine.ini"))
            body = data.decode("ascii").rstrip("\n").split("\n")
            self.assertNotIn("", body)
            keys = [kv for line in lines for kv in pairs(line)]
            points = [numbers(v) for k, v in keys if k == "RPMTORQUE"]
            speeds = [p[0] for p in points]
            self.assertEqual(speeds, sorted(set(speeds)))
            self.assertTrue(all(p[2] >= p[1] for p in points))
            rng = [numbers(v) for k, v in keys if k == "REVLIMITRANGE"][0]
            self.assertGreaterEqual(speeds[-1], rng[0] + rng[1] * (rng[2] - 1))
            for key in ("IDLERPMLOGIC", "LAUNCHRPMLOGIC"):
                low, high = [numbers(v) for k, v in keys if k == key][0]
                self.assertLess(low, high)

    def test_geometry_masses_curves_and_model(self):
        _, tyre_lines = lines_of(os.path.join(self.veh, "Tyres", "StellTyres.tbc"))
        curves = [v.strip('"') for line in tyre_lines for k, v in pairs(line) if k == "NAME"]
        radius = [numbers(v)[0] for line in tyre_lines for k, v in pairs(line) if k == "RADIUS"][0]
        for line in tyre_lines:
            for k, v in pairs(line):
                if k.endswith("CURVE"):
                    self.assertIn(v.strip('"'), curves)
        _, gear_lines = lines_of(os.path.join(self.root, "Season04", "common", "StellGears.ini"))
        gear_pairs = len(sections(gear_lines)["[GEAR_RATIOS]"])
        for folder, stem, racing in CARS:
            with self.subTest(car=stem):
                _, lines = lines_of(os.path.join(self.veh, folder, stem + ".hdv"))
                keys = {k: v for line in lines for k, v in pairs(line)}
                self.assertEqual(keys["RULES"], "1" if racing else "0")
                self.assertEqual(keys["ALIGNWHEELS"], "1")
                track = float(keys["FRONTWHEELTRACK"])
                base = float(keys["LEFTWHEELBASE"])
                self.assertEqual(track, float(keys["REARWHEELTRACK"]))
                self.assertEqual(base, float(keys["RIGHTWHEELBASE"]))
                for f in [k for k in keys if k.startswith("FEELER") and k not in ("FEELERFLAGS", "FEELERSATCGHEIGHT")]:
                    self.assertTrue(any(x != 0 for x in numbers(keys[f])), f)
                self.assertEqual(len([k for k in keys if k.startswith("FEELER")]), 15)
                self.assertLessEqual(int(keys["FORWARDGEARS"]), 7)
                self.assertGreaterEqual(gear_pairs, int(keys["FORWARDGEARS"]))

                _, pm = lines_of(os.path.join(self.veh, folder, stem + ".pm"))
                blocks, current = [], None
                for line in pm:
                    s = strip(line)
                    if line.strip() == "":
                        current = None
                    elif s.startswith("["):
                        current = {"kind": s.upper()}
                        blocks.append(current)
                    elif current is not None:
                        for k, v in pairs(line):
                            current[k.lower()] = v
                bodies = {b["name"].lower(): b for b in blocks if b["kind"] == "[BODY]"}
                corners = ["fl", "fr", "rl", "rr"]
                self.assertEqual(sorted(bodies), sorted(["body"] + [c + "_wheel" for c in corners] +
                                                        [c + "_spindle" for c in corners]))
                non_body = sum(numbers(b["mass"])[0] for n, b in bodies.items() if n != "body")
                self.assertGreater(float(keys["MASS"]), non_body)
                for c in corners:
                    x, y, z = numbers(bodies[c + "_wheel"]["pos"])
                    self.assertAlmostEqual(y, radius)
                    self.assertAlmostEqual(x, track / 2 if c[1] == "l" else -track / 2)
                    self.assertAlmostEqual(z, -base / 2 if c[0] == "f" else base / 2)
                    jh = [b for b in blocks if b["kind"] == "[JOINT&HINGE]" and b["posbody"].lower() == c + "_wheel"]
                    self.assertEqual(len(jh), 1)
                    self.assertEqual(jh[0]["negbody"].lower(), c + "_spindle")
                    bars = [b for b in blocks if b["kind"] == "[BAR]" and b["posbody"].lower() == c + "_spindle"
                            and b["negbody"].lower() == "body"]
                    self.assertEqual(len(bars), 5)
                    names = [b["name"].lower() for b in bars]
                    if c[0] == "f":
                        for n in ("steering", "fore_upper", "fore_lower"):
                            self.assertIn(c + "_" + n, names)
                        self.assertEqual(len([n for n in names if n != c + "_steering"]), 4)
                    else:
                        self.assertFalse(any(n.endswith("steering") for n in names))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
