"""The real program on the sample tree (tools/make-sample.sh): at every event load of
the server's rotation the extra slot 48 takes the pace car (the vehicle whose driver
is "Pace Car") as a computer-driven car, read from the level-2 trace log. The
operator moves the server on with "nextevent"; every wait is on an output line."""
import os
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import Program, ask, make_sample_tree, trace_path  # noqa: E402

STATUS = r"^\[status\] Stellwyn Sample Server \|.*\| %s \| Practice \|"


class PaceCarEveryEvent(unittest.TestCase):
    def test_slot_48_holds_the_pace_car_after_each_event_load(self):
        with tempfile.TemporaryDirectory() as root:
            make_sample_tree(root)
            server = Program(root, args=["trace=2"], stderr=subprocess.DEVNULL)
            sock = os.path.join(root, "Save", "DedicatedServer.sock")
            try:
                # The rotation twice round its start: Stellwyn 250, Stellwyn 150, Stellwyn 250.
                server.wait_for(STATUS % "Stellwyn 250")
                for event in ("Stellwyn 150", "Stellwyn 250"):
                    self.assertIn("next event", ask(sock, "nextevent"))
                    server.wait_for(STATUS % event)
            finally:
                rc = server.stop(signal.SIGINT)
                server.kill()
            self.assertEqual(rc, 0)
            with open(trace_path(root)) as f:
                log = f.read().splitlines()
            loads = [i for i, line in enumerate(log) if "Entered DynMan::Init()" in line]
            self.assertGreaterEqual(len(loads), 3)
            for n, at in enumerate(loads):
                end = loads[n + 1] if n + 1 < len(loads) else len(log)
                placed = [line for line in log[at:end] if "Extra car" in line]
                self.assertEqual(len(placed), 1, log[at:end])
                self.assertRegex(placed[0], r"Extra car 48: Pace Car \(SEASON04\\VEHICLES\\PACE\\PACE99\.VEH\), "
                                            r"control mode 1$")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
