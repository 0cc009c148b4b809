"""The championship record of the dedicated server's profile: the first start on the
sample tree creates the profile "Player" and writes its Championship.bch whole (zero
totals, no season, one statistic per scene of the tree with 0 laps); a second start
over a file of 200,000 nested statistics still reaches hosting, with one log line
about the bound."""
import os
import re
import signal
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "career"))
from championship_bch import parse  # noqa: E402
from e2e_support import Program, TreeTest, find_path, trace_path  # noqa: E402

HOSTING = r"^Hosting on UDP port (\d+) and TCP port (\d+)$"


def scene_names(folder):
    """Every track scene of the tree (the scene files under a Tracks folder; the
    displays' scenes lie elsewhere), by the first word of its name."""
    names = set()
    for root, _, files in os.walk(folder):
        if "tracks" not in [part.lower() for part in os.path.relpath(root, folder).split(os.sep)]:
            continue
        for f in files:
            if f.lower().endswith(".scn"):
                names.add(re.split(r"[ ,]", os.path.splitext(f)[0])[0])
    return names


class ChampionshipFile(TreeTest):
    def test_written_at_first_start_and_read_within_bounds(self):
        self.server = Program(self.folder, args=["trace=1"])
        self.server.wait_for(HOSTING)
        self.server.finish(signal.SIGTERM)
        self.assertEqual(self.server.proc.returncode, 0)
        self.server = None
        path = find_path(find_path(self.folder, "Save"), "Player")
        path = find_path(path, "Championship.bch")
        with open(path, encoding="ascii") as f:
            rec = parse(f.read())
        self.assertIsNone(rec["season"])
        for key in ("TotalLaps", "TotalRaces", "TotalPointsScored", "AvgStartPosition"):
            self.assertEqual(rec[key], 0, key)
        scenes = scene_names(self.folder)
        self.assertTrue(scenes)
        self.assertEqual(sorted(s[0] for s in rec["stats"]), sorted(scenes))
        self.assertEqual({(s[2], s[3]) for s in rec["stats"]}, {(0, 0.0)})

        # 200,000 nested one-line blocks (3.6 MB): read with a bound, no stack.
        with open(path, "w", encoding="ascii") as f:
            f.write("[PLAYERTRACKSTAT]\n" * 200000)
        with open(trace_path(self.folder), "w"):
            pass
        self.server = Program(self.folder, args=["trace=1"])
        self.server.wait_for(HOSTING)
        self.server.finish(signal.SIGTERM)
        self.server = None
        with open(trace_path(self.folder), errors="replace") as f:
            limits = [line for line in f if "more than 1024 track statistics" in line]
        self.assertEqual(len(limits), 1, limits)
        self.assertIn("Championship.bch", limits[0])


if __name__ == "__main__":
    unittest.main()
