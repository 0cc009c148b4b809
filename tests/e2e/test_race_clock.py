"""The hosting server's race clock moves with real time: two clock answers a second
apart differ by about a second."""
import os
import shutil
import signal
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import Program  # noqa: E402
from test_dedicated_server import SETTINGS, join, make_tree  # noqa: E402


class RaceClock(unittest.TestCase):
    def test_clock_answers_follow_real_time(self):
        folder = tempfile.mkdtemp()
        server = None
        try:
            make_tree(folder)
            with open(os.path.join(folder, "Save", "DedicatedServer.ini"), "w") as f:
                f.write(SETTINGS + "\n[TRACKS]\nAlpha 300\n")
            server = Program(folder)
            ports = server.wait_for(r"^Hosting on UDP port (\d+) and TCP port (\d+)$")
            server.wait_for(r"^\[status\] E2E Cup \|")
            _, _, (first, second, gap) = join(int(ports.group(1)), int(ports.group(2)), b"pw42", second_after=1.0)
            moved = second[0] - first[0]
            # The answers are read a frame apart at most; frames are far below 0.25 s.
            self.assertGreater(moved, gap - 0.25)
            self.assertLess(moved, gap + 0.25)
            self.assertEqual(server.stop(signal.SIGTERM), 0)
        finally:
            if server:
                server.kill()
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
