"""A race recorded in process with two instant replays shown in it
(tests/presentation/instant_replay_test.cpp), saved at the session's end and read by the
independent reader beside this file: one chunk stream in time order with no chunk
twice, and every race-control mark the race posted exactly once."""
import os
import struct
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import vcr_reader  # noqa: E402


class InstantReplayRecording(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp, cls.run_result = vcr_reader.run_in_process(
            "test_presentation", "InstantReplayTest.TheRecordingGoesOnAfterIt", "SW_INSTANT_REPLAY_OUT")

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def setUp(self):
        self.assertEqual(self.run_result.returncode, 0, self.run_result.stdout[-3000:])
        self.replay = vcr_reader.read(os.path.join(self.tmp.name, "race.Vcr"))
        with open(os.path.join(self.tmp.name, "marks.txt")) as f:
            self.posted = int(f.read().split()[0])

    def test_one_stream_without_repeats(self):
        chunks = self.replay["chunks"]
        self.assertEqual(self.replay["c"], len(chunks))
        self.assertGreater(len(chunks), 100)
        times = [c["time"] for c in chunks]
        self.assertEqual(times, sorted(times))
        seen = set()
        for c in chunks:
            key = (c["time"], tuple((r["word"], r["payload"]) for r in c["records"]))
            self.assertNotIn(key, seen, "chunk at %f written twice" % c["time"])
            seen.add(key)

    def test_every_mark_once(self):
        marks = []
        for c in self.replay["chunks"]:
            for r in c["records"]:
                if r["category"] == 4 and r["subtype"] == 9:
                    marks.append(struct.unpack("<i", r["payload"][:4])[0])
        self.assertEqual(self.posted, 320)  # 40 s of 1/8 s frames
        self.assertEqual(sorted(marks), list(range(self.posted)))
        self.assertEqual(marks, sorted(marks))


if __name__ == "__main__":
    unittest.main()
