"""The sample cars written by tools/cargen, checked by a parser of our own (standard
library only): line lengths, section layout, key order, the geometry and mass
relations, curve names, the physics-model topology and file names; the graphics
template, its archive (struct and zlib), the meshes' materials and the tyres at the
physics model's wheel centres, the paint schemes' picture headers."""
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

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


class SampleTree(unittest.TestCase):
    """One sample tree for the class's tests."""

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


class SampleCars(SampleTree):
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


def read_mas(path):
    """{NAME: bytes} of an archive: a 24-byte header, 256-byte directory entries
    (flags, offset in the data area, unpacked and stored sizes, a 236-byte name)."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:12] == b"VORNMAS4.10\0", data[:12]
    count = struct.unpack_from("<I", data, 16)[0]
    area = 24 + 256 * count
    out = {}
    for i in range(count):
        flags, offset, size, stored, _ = struct.unpack_from("<5I", data, 24 + 256 * i)
        name = data[24 + 256 * i + 20:24 + 256 * (i + 1)].split(b"\0", 1)[0].decode("ascii")
        raw = data[area + offset:area + offset + stored]
        out[name] = zlib.decompress(raw) if flags & 0x10 else raw
        assert len(out[name]) == size, name
    return out


def read_mts(data):
    """(material names, [(material index, [vertex positions])]) of a version 4.20 mesh
    file of single-frame stages, 48-byte vertices."""
    assert data[:14] == b"VORN_MTS_4.20\0", data[:14]
    at = 16
    count = struct.unpack_from("<I", data, at)[0]
    at += 4
    names = []
    for _ in range(count):
        names.append(data[at:at + 32].split(b"\0", 1)[0].decode("ascii"))
        stages = struct.unpack_from("<i", data, at + 108)[0]
        at += 112
        for _ in range(stages):
            assert struct.unpack_from("<i", data, at + 40)[0] == 1, "one frame"
            at += 32 + 4 * 3 + 4 * 9 + 4
    block = data[at:]
    surfaces, table = struct.unpack_from("<2I", block, 280)
    out = []
    for i in range(surfaces):
        _, material, vertices, array = struct.unpack_from("<4I", block, table + 64 * i)
        out.append((material, [struct.unpack_from("<3f", block, array + 48 * v) for v in range(vertices)]))
    return names, out


def template_lines(text, state, dash):
    """The template's lines as the scene reader would see them for detail state 1..4
    and dash flag 0/1: tags resolved here by their table, comments dropped."""
    tags = {"LOW": state == 1, "MED": state == 2, "HIGH": state == 3, "MAX": state == 4, "SPIN": False,
            "NOTSPIN": True, "DASHLOW": dash == 0, "DASHHIGH": dash == 1}
    out = []
    for line in text.split("\n"):
        m = re.match(r"\s*<([A-Z]+)>(.*)", line)
        if m and m.group(1) in tags:
            if not tags[m.group(1)]:
                continue
            line = m.group(2)
        line = strip(line).replace("<ID>", "007").replace("<TEAMDIR>", "T\\")
        if line:
            out.append(line)
    return out


class SampleCarGraphics(SampleTree):
    PARTS = ["LFTIRE", "LFSPINDLE", "RFTIRE", "RFSPINDLE", "LRTIRE", "LRSPINDLE", "RRTIRE", "RRSPINDLE", "FWING",
             "RWING", "DEBRIS0", "DEBRIS1", "COCKPIT", "SUSPENSION", "HELMET", "WHEEL", "RAINLIGHT", "BRAKELIGHT",
             "BACKFIRE"]

    def test_template_names_the_archive_and_every_instance(self):
        for folder, stem, _ in CARS:
            with self.subTest(car=stem):
                _, veh = lines_of(os.path.join(self.veh, folder, stem + ".veh"))
                graphics = [v.strip('"') for line in veh for k, v in pairs(line) if k == "GRAPHICS"]
                self.assertEqual([g.upper() for g in graphics], [stem.upper() + ".GEN"])
                with open(os.path.join(self.veh, folder, stem + ".GEN")) as f:
                    text = f.read()
                mas = read_mas(os.path.join(self.veh, folder, stem + ".MAS"))
                for state in (1, 2, 3, 4):
                    for dash in (0, 1):
                        lines = template_lines(text, state, dash)
                        self.assertEqual(lines[0], "MASFILE=T\\%s.MAS" % stem.upper())
                        self.assertEqual(lines[1:3], ["INSTANCE=SLOT007", "{"])
                        # One body mesh per state; the cockpit's one per dash flag.
                        meshes = [l.split("=", 1)[1] for l in lines if l.startswith("MESHFILE=")]
                        self.assertEqual(meshes[0], "%s_BODY%s.MTS" % (stem.upper(), ["LOW", "MED", "HIGH", "MAX"][state - 1]))
                        self.assertIn("%s_COCKPIT%s.MTS" % (stem.upper(), ["LOW", "HIGH"][dash]), meshes)
                        self.assertEqual(len(meshes), 1 + len(self.PARTS))
                        for m in meshes:
                            self.assertIn(m, mas)
                        self.assertIn("MOVEABLE=TRUE", lines[3:6])
                        self.assertIn("ACTOR=VEHICLE", lines[3:6])
                        # Every part a child of the body, each with its own mesh.
                        names, depth = [], 0
                        for l in lines[2:]:
                            depth += l.count("{") - l.count("}")
                            if l.startswith("INSTANCE="):
                                self.assertEqual(depth, 1, l)
                                names.append(l.split("=", 1)[1])
                        self.assertEqual(depth, 0)
                        self.assertEqual(names, self.PARTS)
                hidden = text.split("INSTANCE=DEBRIS1", 1)[1].split("}", 1)[0]
                self.assertIn("RENDER=FALSE", hidden)
                self.assertNotIn("RENDER", text.split("INSTANCE=DEBRIS0", 1)[1].split("}", 1)[0])

    def test_meshes_materials_and_wheel_centres(self):
        generic = {"wccarbody", "wcrims", "wccardriver", "wc_driver_arm", "wcdriverhelm"}
        for folder, stem, _ in CARS:
            with self.subTest(car=stem):
                mas = read_mas(os.path.join(self.veh, folder, stem + ".MAS"))
                _, pm = lines_of(os.path.join(self.veh, folder, stem + ".pm"))
                centres, name = {}, None
                for line in pm:
                    for k, v in pairs(line):
                        if k == "NAME":
                            name = v
                        if k == "POS" and name and name.endswith("_wheel"):
                            centres[name[:2].upper()] = numbers(v)
                self.assertEqual(len(centres), 4)
                used = set()
                for mesh in [n for n in mas if n.endswith(".MTS")]:
                    names, surfaces = read_mts(mas[mesh])
                    used.update(names)
                    for n in names:
                        self.assertIn(n.upper() + ".BMP", mas)
                for corner, tag in (("LF", "FL"), ("RF", "FR"), ("LR", "RL"), ("RR", "RR")):
                    names, surfaces = read_mts(mas["%s_%sTIRE.MTS" % (stem.upper(), corner)])
                    self.assertIn("TREAD", names)
                    points = [p for _, vs in surfaces for p in vs]
                    mid = [(min(p[a] for p in points) + max(p[a] for p in points)) / 2 for a in range(3)]
                    for a in range(3):
                        self.assertAlmostEqual(mid[a], centres[tag][a], places=3)
                    names, _ = read_mts(mas["%s_%sSPINDLE.MTS" % (stem.upper(), corner)])
                    self.assertEqual(names, ["DISCGLOW"])
                self.assertTrue(generic <= used, generic - used)
                self.assertTrue({"TREAD", "DISCGLOW", "RAINLIGHT", "BRAKELIGHT", "BACKFIRE"} <= used)

    def test_paint_schemes_and_companions(self):
        for folder, stem, _ in CARS:
            with self.subTest(car=stem):
                base = os.path.join(self.veh, folder)
                for dds in (os.path.join(base, folder + ".dds"), os.path.join(base, "ALT_BLUE", "ALT_BLUE.dds"),
                            os.path.join(base, stem + ".dds")):
                    with open(dds, "rb") as f:
                        head = f.read(128)
                    magic, size, _, height, width = struct.unpack_from("<4s4I", head)
                    self.assertEqual((magic, size, width, height), (b"DDS ", 124, 16, 16), dds)
                for suffix in ("rims", "driver", "_driver_arm", "driverhelm"):
                    with open(os.path.join(base, stem + suffix + ".bmp"), "rb") as f:
                        head = f.read(30)
                    self.assertEqual(head[:2], b"BM")
                    self.assertEqual(struct.unpack_from("<iiHH", head, 18), (8, 8, 1, 24))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
