"""The decoder's synthesis window kept in audio/mpeg_window.inc is the one the
reference decoder (mpg123) gives when measured again now, value for value."""
import os
import subprocess
import tempfile
import unittest

SOURCE = os.environ["SW_SOURCE_DIR"]


class MpegWindow(unittest.TestCase):
    def test_kept_table_matches_a_new_measurement(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "window.inc")
            run = subprocess.run(["/usr/bin/python3", os.path.join(SOURCE, "audio", "mpeg_window.py"), out],
                                 capture_output=True, text=True, timeout=120)
            self.assertEqual(run.returncode, 0, run.stderr)
            with open(out) as f:
                measured = f.read()
        with open(os.path.join(SOURCE, "audio", "mpeg_window.inc")) as f:
            kept = f.read()
        self.assertEqual(kept, measured)
        self.assertEqual(kept.split("{", 1)[1].count(","), 512)


if __name__ == "__main__":
    unittest.main()
