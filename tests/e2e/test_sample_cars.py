"""The real program on the sample tree laid out by tools/make-sample.sh: the sample cars
and their tyre brand load without a level-1 message from the car data readers, the
pace car is built from its graphics template with no message and no scratch scene file
left, and after the first event's Init every scene has its setup folder beside the
profile."""
import glob
import os
import re
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import Program, make_sample_tree, trace_path  # noqa: E402


class SampleTree(unittest.TestCase):
    def test_cars_and_setup_folders(self):
        with tempfile.TemporaryDirectory() as root:
            make_sample_tree(root)
            server = Program(root, args=["trace=2"], stderr=subprocess.DEVNULL)
            try:
                server.wait_for(r"^\[status\] Stellwyn Sample Server \|.*\| Practice \|")
                server.wait_for(r"^\[status\] Stellwyn Sample Server \|.*\| Practice \|")
            finally:
                rc = server.stop(signal.SIGINT)
                server.kill()
            self.assertEqual(rc, 0)
            with open(trace_path(root)) as f:
                log = f.read()
            self.assertNotIn("No tire brands", log)
            for line in log.split("\n"):
                self.assertIsNone(re.match(r"(vehload|tire_manager|garage)", line), line)
            for bad in ("Could not find", "Could not open", "Unable to"):
                self.assertNotIn(bad, log)
            self.assertRegex(log, r"(?i)Car SLOT048 built from \S*PACE99\.GEN with 8 parts")
            self.assertEqual(glob.glob(os.path.join(root, "Save", "*vehgen*")), [])
            settings = [os.path.join(base, d) for base, dirs, _ in os.walk(os.path.join(root, "Save"))
                        for d in dirs if d == "Settings"]
            self.assertEqual(len(settings), 1)
            self.assertEqual(sorted(os.listdir(settings[0])), ["Oval", "Stellwyn_Road"])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
