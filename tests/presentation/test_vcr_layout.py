"""A replay written by our writer (tests/presentation/replay_layout_test.cpp, through
the gzip 9 replacement a save uses) read back by the independent reader beside this
file: gzip accepts the stream at level 9, the header holds what was put in, M is the
sum of the chunks' counts, each chunk is in list order, and every message put in is
there once, within 0.02 s of its chunk's time and, for a snapshot, within half a q
step of its own."""
import os
import struct
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import vcr_reader  # noqa: E402

LIST_RANK = {1: 0, 2: 1, 3: 1, 4: 2, 6: 3}


class VcrLayout(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp, cls.run_result = vcr_reader.run_in_process(
            "test_presentation", "ReplayLayout.WritesAWholeReplayTheReaderTakesBack", "SW_VCR_OUT")
        cls.path = os.path.join(cls.tmp.name, "race.Vcr")

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def setUp(self):
        self.assertEqual(self.run_result.returncode, 0, self.run_result.stdout[-3000:])
        self.replay = vcr_reader.read(self.path)

    def test_gzip_stream_at_level_9(self):
        vcr_reader.check_gzip_level_9(self, self.path)

    def test_header(self):
        r = self.replay
        self.assertEqual(r["scene"], "TRACKS\\OVAL\\OVAL.SCN")
        self.assertEqual(r["aiw"], "TRACKS\\OVAL\\OVAL.AIW")
        self.assertEqual((r["player_slot"], r["session_type"]), (3, 7))
        slots = [v["slot"] for v in r["vehicles"]]
        self.assertEqual(slots, sorted(slots))
        by_slot = {v["slot"]: v for v in r["vehicles"]}
        self.assertEqual(by_slot[48]["driver"], "Pace Car")
        self.assertEqual(by_slot[9]["last"], 6.0)
        self.assertEqual(by_slot[3]["skin"]["texts"][2], "STELLWYN")
        self.assertEqual(by_slot[3]["skin"]["layers"], [1, -2])
        self.assertEqual(by_slot[3]["first"], vcr_reader.f32(-1e32))
        self.assertEqual(r["bookmarks"], [(12.5, "3"), (20.0, "Finish")])

    def test_chunks(self):
        r = self.replay
        chunks = r["chunks"]
        self.assertEqual(r["c"], len(chunks))
        self.assertEqual(r["m"], sum(len(c["records"]) for c in chunks))
        start = chunks[0]["time"]
        self.assertAlmostEqual(vcr_reader.f32(start + r["d"]), chunks[-1]["time"], places=5)
        times = [c["time"] for c in chunks]
        self.assertEqual(times, sorted(times))
        for c in chunks:
            recs = c["records"]
            # T is the earliest message: one record carries it exactly (q 0 or no q).
            self.assertTrue(any(x.get("q", 0) == 0 for x in recs))
            ranks = [LIST_RANK[x["category"]] for x in recs]
            self.assertEqual(ranks, sorted(ranks), "list order")
            for rank in set(ranks):
                own = [x["time"] for x in recs if LIST_RANK[x["category"]] == rank]
                self.assertEqual(own, sorted(own), "time order inside a list")

    def test_every_message_once(self):
        put = []
        with open(os.path.join(self.tmp.name, "race.expected")) as f:
            for line in f:
                word, bits = line.split()
                put.append((int(word, 16), struct.unpack("<f", bytes.fromhex(bits)[::-1])[0]))
        got = [(x["word"], x["time"], c["time"], x.get("q")) for c in self.replay["chunks"] for x in c["records"]]
        self.assertEqual(len(got), len(put))
        half_q = vcr_reader.Q_STEP / 2 + 1e-6
        left = list(got)
        for word, when in put:
            match = [g for g in left if g[0] == word and abs(g[2] - when) < 0.02 and
                     (g[3] is None or abs(g[1] - when) <= half_q)]
            self.assertTrue(match, "message %08x at %.4f missing" % (word, when))
            left.remove(match[0])
        self.assertEqual(left, [])


if __name__ == "__main__":
    unittest.main()
