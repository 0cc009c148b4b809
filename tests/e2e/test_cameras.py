"""The real program reads the save folder's "Cams.cam" and then the track's own camera
file at every event it loads (the trace names each file and its count); a tree whose
Cams.cam is garbage still hosts both events, with only the track's cameras. Waits are
on output lines and the log, each with a deadline."""
import os
import random
import re
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import DEADLINE, Program, TreeTest, ask, read_trace  # noqa: E402

FILE_LINE = re.compile(r"CameraManager: (\d+) cameras from (\S+)")


class Cameras(TreeTest):
    def log(self):
        return read_trace(self.folder)

    def two_events(self):
        """Starts the server, moves on once, and gives the (count, file) lines of the log."""
        self.server = Program(self.folder, args=("trace=2",))
        self.server.wait_for(r"^\[status\] .*\| Stellwyn 250 \|")
        sock = os.path.join(self.folder, "Save", "DedicatedServer.sock")
        end = time.time() + DEADLINE
        while "Moving on to the next event." not in ask(sock, "nextevent"):
            self.assertLess(time.time(), end, "nextevent never taken")
            time.sleep(0.1)
        self.server.wait_for(r"^\[status\] .*\| Stellwyn 150 \|")
        end = time.time() + DEADLINE
        while self.log().count("Entered Game::Restart()") < 2:
            self.assertLess(time.time(), end, "the second event never restarted")
            time.sleep(0.05)
        self.assertEqual(self.server.stop(signal.SIGTERM), 0)
        return [(int(n), path) for n, path in FILE_LINE.findall(self.log())]

    def test_both_files_at_every_event(self):
        lines = self.two_events()
        self.assertEqual(len(lines), 4, lines)
        for (general, general_path), (track, track_path) in (lines[0:2], lines[2:4]):
            self.assertEqual(general, 5)
            self.assertTrue(general_path.lower().endswith("save\\cams.cam"), general_path)
            self.assertEqual(track, 9)
            self.assertTrue(track_path.lower().endswith(".cam"), track_path)
        self.assertNotEqual(lines[1][1].lower(), lines[3][1].lower())  # each event its own track

    def test_garbage_cams_file(self):
        rng = random.Random(84)
        junk = bytes(rng.randrange(256) for _ in range(6000))
        junk += b"\ntvkCam=Half\n{\nPosition=(nan,1e39,\nFOV=(inf)\nSplinePath\nControlPoint=(1,2"
        with open(os.path.join(self.folder, "Save", "Cams.cam"), "wb") as f:
            f.write(junk)
        lines = self.two_events()
        self.assertEqual(len(lines), 4, lines)
        self.assertEqual([n for n, _ in lines][1::2], [9, 9])


if __name__ == "__main__":
    unittest.main()
