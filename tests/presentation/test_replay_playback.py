"""Playback checked by the independent reader beside this file: a race the recorder
made in process (tests/presentation/replay_playback_test.cpp) is sought to 40 seeded
times; after each seek and one step, every car's interpolator holds the newest snapshot
at or before the time and the oldest after it (times and payload bytes), and the
dispatcher got exactly the records outside category 1 of the events window, in file
order: forwards the last 1.667 s of the move, backwards its first, both ends inside,
from the first chunk whose running maximum of times reaches the window's start."""
import bisect
import os
import struct
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import vcr_reader  # noqa: E402

f32 = vcr_reader.f32
WINDOW = f32(1.667)


def signed(word):
    return struct.unpack("<i", struct.pack("<I", word))[0]


class ReplayPlayback(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp, cls.run_result = vcr_reader.run_in_process(
            "test_presentation", "ReplayPlayback.SeeksForTheIndependentReader", "SW_PLAYBACK_OUT")

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def setUp(self):
        self.assertEqual(self.run_result.returncode, 0, self.run_result.stdout[-3000:])
        self.replay = vcr_reader.read(os.path.join(self.tmp.name, "race.Vcr"))
        self.cases = []
        with open(os.path.join(self.tmp.name, "seeks.txt")) as f:
            for line in f:
                words = line.split()
                if words[0] == "case":
                    self.cases.append({"p": f32(float(words[1])), "t": f32(float(words[2])), "cars": {}, "marks": []})
                elif words[0] == "car":
                    self.cases[-1]["cars"][int(words[1])] = (
                        (f32(float(words[2])), bytes.fromhex(words[3])), (f32(float(words[4])), bytes.fromhex(words[5])))
                else:
                    self.cases[-1]["marks"] = [int(w) for w in words[1:]]
        self.assertEqual(len(self.cases), 40)

    def test_each_car_holds_the_snapshots_around_the_time(self):
        snaps = {}
        for chunk in self.replay["chunks"]:
            for r in chunk["records"]:
                if r["category"] == 1 and r["subtype"] == 0:
                    snaps.setdefault(r["slot"], []).append((r["time"], r["payload"]))
        checked = 0
        for case in self.cases:
            t = case["t"]
            for slot, (older, newer) in case["cars"].items():
                before = [s for s in snaps[slot] if s[0] <= t]
                after = [s for s in snaps[slot] if s[0] > t]
                want_older = max(before, key=lambda s: s[0])
                want_newer = min(after, key=lambda s: s[0])
                self.assertEqual(older, want_older, "slot %d at %r" % (slot, t))
                self.assertEqual(newer, want_newer, "slot %d at %r" % (slot, t))
                checked += 1
        self.assertGreater(checked, 80)

    def test_the_window_posts_what_was_recorded(self):
        chunks = self.replay["chunks"]
        reach, top = [], float("-inf")
        for c in chunks:
            top = max(top, c["time"])
            reach.append(top)
        posted = 0
        for case in self.cases:
            p, c = case["p"], case["t"]
            want = []
            if p != c:
                a, b = min(p, c), max(p, c)
                if c > p:
                    a = max(a, f32(b - WINDOW))
                else:
                    b = min(b, f32(a + WINDOW))
                i = bisect.bisect_left(reach, a)
                while i < len(chunks) and chunks[i]["time"] <= b:
                    want += [struct.unpack("<i", r["payload"][:4])[0] for r in chunks[i]["records"] if r["category"] != 1]
                    i += 1
            self.assertEqual(case["marks"], want, "from %r to %r" % (p, c))
            posted += len(want)
        self.assertGreater(posted, 100)

    def test_the_recorded_skin_is_the_cars(self):
        # Slot 2's first car had the skin the C++ fixture typed; its second car none.
        records = [v for v in self.replay["vehicles"] if v["slot"] == 2]
        self.assertEqual([v["vehicle"] for v in records], ["GAMMA.VEH", "ALPHA.VEH"])
        self.assertEqual(records[0].get("skin"), {
            "texts": ["Coupe", "Stripes", "GAMMA 7", "Bolt", "Serif"],
            "layers": [signed(0xFF00A0B0), 0x00112233],
            "words": [signed(0x80FFFFFF)],
            "stamps": ["Sponsor1", "Sponsor22"],
        })
        self.assertNotIn("skin", records[1])
        self.assertTrue(all("skin" not in v for v in self.replay["vehicles"] if v["slot"] != 2))


if __name__ == "__main__":
    unittest.main()
