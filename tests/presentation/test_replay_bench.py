"""A race recorded by the server on the scripted-car bench (tests/ai/bench_replay_test.cpp:
ten scripted cars, a remote car and the pace car, three minutes from the green) and
saved at the next event, read back with the independent reader beside this file. The
bench writes what both queues held at the two recording steps and every car's pose
after each step; the file must hold every recorded message once near its own time,
nothing of what is never recorded, and snapshots where the cars were."""
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import vcr_reader  # noqa: E402

BINARY = os.environ["SW_BINARY_DIR"]
LIST_RANK = {1: 0, 2: 1, 3: 1, 4: 2, 6: 3}
HALF_Q = vcr_reader.Q_STEP / 2


def recorded(word):
    h = vcr_reader.header_fields(word)
    if h["category"] == 1:
        return 1 <= h["subtype"] <= 6
    return h["category"] in (2, 3, 4, 6)


def f32_bits(word1):
    return struct.unpack("<f", struct.pack("<I", word1))[0]


def read_queues(path):
    held, clocks = [], {"clock-in": {}, "clock-out": {}}
    with open(path) as f:
        for line in f:
            parts = line.split()
            if parts[0] in clocks:
                clocks[parts[0]][int(parts[1])] = float(parts[2])
                continue
            step, frame, word, word1 = parts[0], int(parts[1]), int(parts[2], 16), int(parts[3], 16)
            payload = bytes.fromhex(parts[4]) if len(parts) > 4 else b""
            held.append({"step": step, "frame": frame, "word": word, "time": f32_bits(word1), "payload": payload})
    return held, clocks


def read_poses(path):
    poses = {}
    with open(path) as f:
        for line in f:
            v = line.split()
            poses[(int(v[0]), int(v[1]))] = [float(x) for x in v[2:]]
    return poses


class ReplayBench(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp()
        cls.run_result = subprocess.run(
            [os.path.join(BINARY, "tests/test_ai"), "--gtest_filter=BenchReplay.RecordsThreeMinutesOfRace"],
            env=dict(os.environ, SW_REPLAY_BENCH_OUT=cls.dir), timeout=290, capture_output=True, text=True)
        cls.path = os.path.join(cls.dir, "race.Vcr")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def setUp(self):
        self.assertEqual(self.run_result.returncode, 0, self.run_result.stdout[-4000:])
        self.assertNotIn("[  SKIPPED ]", self.run_result.stdout)
        self.replay = vcr_reader.read(self.path)
        self.held, self.clocks = read_queues(os.path.join(self.dir, "queues.txt"))

    def records(self):
        return [(c, x) for c in self.replay["chunks"] for x in c["records"]]

    def test_gzip_stream_at_level_9(self):
        vcr_reader.check_gzip_level_9(self, self.path)

    def test_header(self):
        r = self.replay
        with open(os.path.join(self.dir, "name.txt")) as f:
            self.assertEqual(f.read().strip(), "Bench Oval.Vcr")
        meta = {}
        cars = {}
        with open(os.path.join(self.dir, "meta.txt")) as f:
            for line in f:
                key, _, value = line.rstrip("\n").partition(" ")
                if key == "car":
                    slot, _, driver = value.partition(" ")
                    cars[int(slot)] = driver
                else:
                    meta[key] = value
        self.assertEqual((r["scene"], r["aiw"]), (meta["scene"], meta["aiw"]))
        self.assertEqual(r["session_type"], 7)
        # One record per car, none closed: nobody changed car or driver.
        self.assertEqual(len(r["vehicles"]), len(cars))
        self.assertEqual({v["slot"]: v["driver"] for v in r["vehicles"]}, cars)
        self.assertEqual(cars[48], "Pace Car")
        for v in r["vehicles"]:
            self.assertEqual(v["last"], vcr_reader.f32(-1e32))
        self.assertEqual(r["bookmarks"], [])

    def test_chunks(self):
        r = self.replay
        chunks = r["chunks"]
        self.assertGreater(len(chunks), 1000)
        self.assertEqual(r["c"], len(chunks))
        self.assertEqual(r["m"], sum(len(c["records"]) for c in chunks))
        start = chunks[0]["time"]
        end = vcr_reader.f32(start + r["d"])
        self.assertGreater(r["d"], 170.0)
        for c in chunks:
            self.assertTrue(start <= c["time"] <= end, c["time"])
            ranks = [LIST_RANK[x["category"]] for x in c["records"]]
            self.assertEqual(ranks, sorted(ranks), "list order at %.4f" % c["time"])
        times = [c["time"] for c in chunks]
        self.assertEqual(times, sorted(times))

    def test_every_queued_message_once_and_nothing_else(self):
        want = [m for m in self.held if recorded(m["word"])]
        kinds = {(vcr_reader.header_fields(m["word"])["category"], m["step"]) for m in want}
        # Loose-object poses and race control from the outgoing queue, the remote car's message 8s from the incoming.
        self.assertIn((1, "out"), kinds)
        self.assertIn((4, "in"), kinds)
        self.assertTrue(any(vcr_reader.header_fields(m["word"])["subtype"] == 8 and m["step"] == "in" for m in want))
        for cat, sub in ((1, 7), (5, 1)):
            self.assertTrue(any(vcr_reader.header_fields(m["word"])["category"] == cat and
                                vcr_reader.header_fields(m["word"])["subtype"] == sub for m in self.held),
                            "the bench posted no %d/%d" % (cat, sub))
        got = {}
        for c, x in self.records():
            if x["category"] == 1 and x["subtype"] == 0:
                continue
            self.assertTrue(recorded(x["word"]), "%08x in the file" % x["word"])
            got.setdefault((x["word"], x["payload"]), []).append(c["time"])
        for m in want:
            key = (m["word"], m["payload"])
            times = got.get(key, [])
            near = [t for t in times if abs(t - m["time"]) < 0.02]
            self.assertEqual(len(near), 1, "%08x at %.4f (%s, frame %d): %r" % (m["word"], m["time"], m["step"],
                                                                             m["frame"], times))
            times.remove(near[0])
        self.assertEqual(sum(len(t) for t in got.values()), 0, "records no queue held")

    def test_snapshots_where_the_cars_were(self):
        poses = read_poses(os.path.join(self.dir, "poses.txt"))
        first_step = sorted((t, f) for f, t in self.clocks["clock-in"].items())
        snaps = [(c, x) for c, x in self.records() if x["category"] == 1 and x["subtype"] == 0]
        self.assertEqual({x["slot"] for _, x in snaps}, set(range(11)) | {48})
        checked = 0
        for c, x in snaps:
            self.assertEqual(x["length"], 52)
            ts = x["time"]
            # Record, the frame's first recording step, takes them before the cars move.
            frames = [f for t, f in first_step if abs(t - ts) <= HALF_Q + 1e-5]
            self.assertEqual(len(frames), 1, "snapshot at %.5f" % ts)
            pose = poses.get((frames[0], x["slot"]))
            self.assertIsNotNone(pose, (frames[0], x["slot"]))
            p, ang, v, step = pose[0:3], pose[3:6], pose[6:9], pose[9]
            # The 52-byte form ends in the position and the angles as plain floats.
            s = dict(zip(("px", "py", "pz", "pitch", "yaw", "roll"), struct.unpack_from("<6f", x["payload"], 28)))
            speed = math.sqrt(sum(a * a for a in v))
            for i, key in enumerate(("px", "py", "pz")):
                expect = p[i] + v[i] * (ts - step)
                # Half a q step of travel, plus float rounding of the position and the product.
                tol = speed * HALF_Q + 4 * (abs(expect) + 1.0) * 2.0 ** -23
                self.assertLessEqual(abs(s[key] - expect), tol,
                                     "slot %d at %.5f: %s" % (x["slot"], ts, key))
            for i, key in enumerate(("pitch", "yaw", "roll")):
                d = math.remainder(s[key] - ang[i], 2 * math.pi)
                self.assertLess(abs(d), 1e-4, "slot %d at %.5f: %s" % (x["slot"], ts, key))
            checked += 1
        self.assertGreater(checked, 12 * 180)


if __name__ == "__main__":
    unittest.main()
