"""A telemetry recording read back by this script's own reader, written from the file
layout and the integrity scheme in docs/decisions.md: header, channel table, the car and track words, the
embedded setup, the records, and the check sum recomputed from the documented weights.
The probe records a scripted car in the sample tree (see tools/telemetry_probe)."""
import glob
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from test_sample_cars import read_mas, read_mts  # noqa: E402

BIN = os.environ.get("SW_BINARY_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build", "ci"))
SRC = os.environ.get("SW_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
PROBE = os.path.join(BIN, "tools", "telemetry_probe")
HDV = "Season04\\Vehicles\\Stellwyn\\Stellwyn07.hdv"
SVM = "Season04\\Vehicles\\Stellwyn\\ai.svm"

CHANNELS = (["Elapsed Time (s)", "Pos X (m)", "Pos Y (m)", "Pos Z (m)", "Yaw (rads)", "Lat Accel (m/s)",
             "Vert Accel (m/s)", "Long Accel (m/s)", "Engine RPM", "Clutch RPM", "Unfiltered Throttle",
             "Throttle", "Unfiltered Brake", "Brake", "Unfiltered Steering", "Steering", "Unfiltered Clutch",
             "Clutch"]
            + [p + n for p in ("FL ", "FR ", "RL ", "RR ")
               for n in ("Wheelspin (rads/s)", "Suspension Deflection (m)", "Undertray Ride Height (m)",
                         "Tyre Left Temp (K)", "Tyre Center Temp (K)", "Tyre Right Temp (K)",
                         "Tyre Pressure (kPa)", "Tyre Wear", "Corner Weight")]
            + ["Gear", "Water Temperature", "Oil Temperature"])

# The documented constants.
FILE_PAIR = (0x53, 0x50)
TERRAIN_PAIR = (0x54, 0x49)
INTEGRITY_PLACES = [0, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 16]
PROGRAM_VALUE = 0x53573034
SETUP_KEY = bytes([0x5A, 0xC3, 0x96])
M32 = 0xFFFFFFFF


def fnv1a(path, pair):
    h = 0x811C9DC5 ^ (pair[0] << 8 | pair[1])
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return 0
    for b in data:
        h = ((h ^ b) * 0x01000193) & M32
    return h


def real_path(root, game_path):
    """The file a game path names in the tree, matching each part without case."""
    here = root
    for part in game_path.replace("\\", "/").split("/"):
        if not part:
            continue
        names = {n.lower(): n for n in os.listdir(here)} if os.path.isdir(here) else {}
        here = os.path.join(here, names.get(part.lower(), part))
    return here


def check_sum(data):
    """The running sum of every byte after the seed, by the documented weights."""
    seed = data[4:8]
    w = [((seed[i] | seed[i + 1] << 8) << 1) | 1 for i in range(3)]
    total = 0
    for b in data[8:]:
        total = (total + b * w[0]) & M32
        w = w[1:] + w[:1]
    return total


def skip_header(data):
    """The four texts and the offset of the first record."""
    r = Reader(data)
    r.take(12)
    texts = [r.zstring() for _ in range(4)]
    r.u32()
    for _ in range(57):
        r.u8(), r.zstring()
    r.take(17 * 4)
    r.take(struct.unpack("<i", r.take(4))[0])
    return texts, r.at


def geometry_signature(tree):
    """The signature of the sample car's wheels, from its mesh archive alone: each tyre
    turns about the centre of its mesh's bounds (float32), and the weights 1, 3, 5 ...
    19 sum x and z of the four hubs in double, stored as a float."""
    folder = real_path(tree, os.path.dirname(HDV.replace("\\", "/")))
    stem = os.path.splitext(os.path.basename(HDV.replace("\\", "/")))[0]
    mas = read_mas(os.path.join(folder, stem + ".MAS"))
    stem = stem.upper()
    total = 0.0
    weights = [1.0, 3.0, 5.0, 7.0, 11.0, 13.0, 17.0, 19.0]
    for i, corner in enumerate(("LF", "RF", "LR", "RR")):
        _, surfaces = read_mts(mas["%s_%sTIRE.MTS" % (stem, corner)])
        points = np.array([p for _, vs in surfaces for p in vs], dtype=np.float32)
        hub = (points.min(axis=0) + points.max(axis=0)) * np.float32(0.5)
        total += weights[2 * i] * float(hub[0]) + weights[2 * i + 1] * float(hub[2])
    return struct.unpack("<I", struct.pack("<f", total))[0]


class Reader:
    def __init__(self, data):
        self.data, self.at = data, 0

    def take(self, n):
        assert self.at + n <= len(self.data), "the file ends early"
        b = self.data[self.at:self.at + n]
        self.at += n
        return b

    def u8(self):
        return self.take(1)[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def zstring(self):
        end = self.data.index(b"\0", self.at)
        s = self.data[self.at:end].decode("latin-1")
        self.at = end + 1
        return s


class TelemetryFile(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tree = tempfile.mkdtemp()
        subprocess.run(["bash", os.path.join(SRC, "tools", "make-sample.sh"), BIN, cls.tree], check=True,
                       stdout=subprocess.DEVNULL)
        scenes = glob.glob(os.path.join(cls.tree, "Season04", "Tracks", "Oval", "*.scn")) + \
            glob.glob(os.path.join(cls.tree, "Season04", "Tracks", "Oval", "*.SCN"))
        assert scenes, "no oval scene in the sample tree"
        cls.scene = os.path.relpath(scenes[0], cls.tree).replace("/", "\\")
        out = subprocess.run([PROBE, "file", cls.tree, HDV, SVM, cls.scene], capture_output=True, timeout=240)
        if out.returncode != 0:
            raise AssertionError("probe failed: " + out.stderr.decode(errors="replace"))
        cls.info = {}
        cls.linked = []
        for line in out.stdout.decode().splitlines():
            key, _, value = line.partition(" ")
            if key == "linked":
                cls.linked.append(value)
            else:
                cls.info[key] = value
        with open(os.path.join(cls.tree, "rec.spt"), "rb") as f:
            cls.data = f.read()
        cls.signature = geometry_signature(cls.tree)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tree, ignore_errors=True)

    def header(self):
        r = Reader(self.data)
        r.take(8)
        self.assertEqual(r.take(4), bytes.fromhex("CDCC4C3D"))  # 0.05
        texts = [r.zstring() for _ in range(4)]
        return r, texts

    def test_header_channels_words_and_setup(self):
        r, texts = self.header()
        self.assertEqual(texts, [self.info["driver"], self.info["description"], self.info["vehicle"], "PROBE OVAL"])
        self.assertTrue(texts[2].upper().endswith(".VEH"))
        self.assertEqual(r.u32(), 57)
        names = []
        for _ in range(57):
            self.assertEqual(r.u8(), 4)
            names.append(r.zstring())
        self.assertEqual(names, CHANNELS)
        self.assertIn("FL Wheelspin (rads/s)", names)

        words = [r.u32() for _ in range(17)]
        tree = self.tree
        hdv = real_path(tree, HDV)
        self.assertEqual(len(self.linked), 6)
        race_file = real_path(tree, os.path.splitext(self.scene.replace("\\", "/"))[0] + ".gdb")
        self.assertTrue(os.path.isfile(race_file), race_file)
        values = ([fnv1a(hdv, FILE_PAIR)] + [fnv1a(real_path(tree, p), FILE_PAIR) for p in self.linked]
                  + [fnv1a(real_path(tree, self.info["terrain"]), TERRAIN_PAIR), fnv1a(race_file, FILE_PAIR),
                     int(self.info["tireintegrity"]) & M32, int(self.info["exe"]) & M32,
                     self.signature, PROGRAM_VALUE, int(self.info["scenevalue"]) & M32])
        self.assertNotIn(0, values[:9], "a car or track file was not summed")
        # The sample car's wheels stand off its origin: its signature is not 0.0.
        self.assertNotEqual(self.signature, 0)
        self.assertEqual(int(self.info["signature"]), self.signature)
        for i, v in enumerate(values):
            with self.subTest(integrity=i):
                self.assertEqual(words[INTEGRITY_PLACES[i]], v ^ ((0x9E3779B9 * (i + 1)) & M32))

        n = struct.unpack("<i", r.take(4))[0]
        with open(real_path(tree, SVM), "rb") as f:
            svm = f.read()
        self.assertEqual(n, len(svm))
        masked = r.take(n)
        self.assertEqual(bytes(b ^ SETUP_KEY[i % 3] for i, b in enumerate(masked)), svm)
        self.records_start = r.at

    def records(self):
        r = Reader(self.data)
        r.at = skip_header(self.data)[1]
        out = []
        while r.at < len(self.data):
            kind = r.u8()
            if kind == 0:
                out.append(("sample", struct.unpack("<57f", r.take(228)), r.data[r.at - 228:r.at - 224]))
            elif kind == 4:
                out.append(("aids", struct.unpack("<I5f", r.take(24))))
            elif kind in (1, 2, 3, 255):
                out.append(("timing", kind, r.u32()))
            else:
                self.fail("unknown record %d at %d" % (kind, r.at - 1))
        return out

    def test_records(self):
        recs = self.records()
        samples = [x for x in recs if x[0] == "sample"]
        self.assertEqual(len(samples), 120)
        self.assertEqual(sum(1 for x in recs if x[0] == "aids"), 3)
        # Each aids record right after the sample of its tick (ticks 0, 320, 640).
        for i, x in enumerate(recs):
            if x[0] == "aids":
                self.assertEqual(recs[i - 1][0], "sample")
                self.assertIn(recs[i - 1][1][1], (0.0, 320.0, 640.0))
                self.assertEqual(x[1][0] & (3 << 6), 3 << 6)  # the default shift mode 3
                self.assertAlmostEqual(x[1][4], 20.0 + 273.16, places=3)  # ambient 20 C in K
        for k, s in enumerate(samples):
            self.assertEqual(s[1][0], struct.unpack("<f", struct.pack("<f", 8 * k * 0.003125))[0])
            self.assertEqual(s[1][1], 8.0 * k)
            self.assertEqual(s[1][54], float((8 * k) % 5 - 1))
        steps = {round(b[1][0] - a[1][0], 6) for a, b in zip(samples, samples[1:])}
        self.assertEqual(steps, {0.025})
        timing = [x for x in recs if x[0] == "timing"]
        self.assertEqual([t[1] for t in timing], [1, 2, 3, 255])
        mask = struct.unpack("<I", samples[-1][2])[0]
        times = [struct.unpack("<f", struct.pack("<I", t[2] ^ mask))[0] for t in timing]
        self.assertEqual(times, [2.0, 2.25, 2.5, 2.75])
        self.assertEqual(recs[-4:], timing)

    def test_check_sum(self):
        total = check_sum(self.data)
        self.assertNotEqual(total, 0)
        self.assertEqual(struct.unpack("<I", self.data[:4])[0], total)

    def test_templates_one_header_per_listed_car(self):
        """+gentelem: a restart writes a header-only recording per car of the tree,
        named after its .veh and the track, and gives the slot and the setting back."""
        out = subprocess.run([PROBE, "templates", self.tree, "OVAL"], capture_output=True, timeout=240)
        self.assertEqual(out.returncode, 0, out.stderr.decode(errors="replace"))
        info = [line.partition(" ") for line in out.stdout.decode().splitlines()]
        files = sorted(v for k, _, v in info if k == "file" and v.endswith(".OVAL.spt"))
        cars = sorted(os.path.splitext(os.path.basename(p))[0].upper() + ".OVAL.spt"
                      for p in glob.glob(os.path.join(self.tree, "Season04", "Vehicles", "*", "*.veh")))
        self.assertEqual(files, cars)
        self.assertGreaterEqual(len(files), 2)
        for name in files:
            with open(os.path.join(self.tree, name), "rb") as f:
                data = f.read()
            texts, end = skip_header(data)
            self.assertEqual(end, len(data), "%s holds records" % name)
            self.assertTrue(texts[2].upper().endswith("\\" + name.split(".")[0] + ".VEH"), texts[2])
            self.assertEqual(struct.unpack("<I", data[:4])[0], check_sum(data))
        rest = {k: v for k, _, v in info if k != "file"}
        self.assertEqual(rest["telemetryfile"], "kept.spt")
        self.assertTrue(rest["vehicle"].upper().endswith(".VEH"))
        self.assertEqual(rest["state"], "1")


if __name__ == "__main__":
    unittest.main()
