"""A fresh Config.ini names no display device: the server starts the display set-up
beside itself with its own full path, waits for it, and stops; Config.ini then
differs only in its VIDEOGUID and VIDEODRIVER lines, and the next start hosts."""
import os
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import BINARY, DEADLINE, Program, TreeTest  # noqa: E402

GUID = "5354454C-4C57-594E-4845-41444C455353"


def lines_without_device(data):
    return [line for line in data.splitlines(keepends=True)
            if not line.upper().startswith((b"VIDEOGUID=", b"VIDEODRIVER="))]


class FreshConfig(TreeTest):
    def test_setup_runs_then_the_next_start_hosts(self):
        path = os.path.join(self.folder, "Config.ini")
        with open(path, "rb") as f:
            sample = f.read()
        self.assertIn(b"\nVIDEOGUID=" + GUID.encode() + b"\n", sample)
        fresh = sample.replace(b"\nVIDEOGUID=" + GUID.encode() + b"\n", b"\nVIDEOGUID=\n")
        for driver in (b"0", b"5"):
            with self.subTest(driver=driver):
                before = fresh.replace(b"\nVIDEODRIVER=0\n", b"\nVIDEODRIVER=" + driver + b"\n")
                with open(path, "wb") as f:
                    f.write(before)
                run = subprocess.run([BINARY, "trace=2"], cwd=self.folder, capture_output=True, text=True,
                                     timeout=DEADLINE)
                self.assertNotEqual(run.returncode, 0)
                # Started from beside the program, with the program's own full path.
                self.assertIn("3DCONFIG: display set-up for %s\n" % os.path.realpath(BINARY), run.stdout)
                present = GUID if driver == b"0" else "No Device"
                self.assertIn('the display device "%s" is not the one Config.ini names (VIDEOGUID "")' % present,
                              run.stderr)
                self.assertIn("start the program again", run.stderr)
                with open(path, "rb") as f:
                    after = f.read()
                self.assertEqual(lines_without_device(after), lines_without_device(before))
                self.assertIn(b"\nVIDEOGUID=" + GUID.encode() + b"\n", after)
                self.assertIn(b"\nVIDEODRIVER=0\n", after)
                self.assertEqual(after, sample)

        self.server = Program(self.folder, args=("trace=2",))
        self.server.wait_for(r"^\[status\] ")
        self.assertEqual(self.server.stop(signal.SIGTERM), 0)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
