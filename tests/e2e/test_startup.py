"""The real program, started in a folder without data, stops at its first start-up failure."""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import BINARY, find_folder  # noqa: E402


class EmptyFolderStartup(unittest.TestCase):
    def test_no_scene_files(self):
        with tempfile.TemporaryDirectory() as folder:
            run = subprocess.run([BINARY, "trace=2"], cwd=folder, capture_output=True, text=True, timeout=60)
            self.assertNotEqual(run.returncode, 0)
            self.assertIn("No scene files found", run.stderr)
            self.assertIn("Initializing Stellwyn Dedicated Server...", run.stdout)
            # Config.ini is created and read back: its unquoted LOGDIR arrives upper-cased.
            with open(os.path.join(folder, find_folder(folder, "Log"), "trace.txt")) as log:
                text = log.read()
            self.assertTrue(text.startswith("\nTRACE LEVEL = 2"))
            self.assertIn("Entered Game::Enter()", text)
            self.assertIn(": No scene files found", text)
            # Exit still ran after the failed Enter.
            self.assertIn("Entered Game::Exit()", text)

    def test_closed_standard_streams(self):
        # Started with standard input and output closed (as some supervisors do), the
        # files the program opens must not take their places: the start notice would
        # land in the trace log, a status line in whatever file was open.
        for redirect in ("</dev/null >&-", "<&- >&-"):
            with self.subTest(redirect), tempfile.TemporaryDirectory() as folder:
                run = subprocess.run(["/bin/sh", "-c", 'exec "$0" trace=2 ' + redirect, BINARY], cwd=folder,
                                     capture_output=True, text=True, timeout=60)
                self.assertNotEqual(run.returncode, 0)
                self.assertIn("No scene files found", run.stderr)
                with open(os.path.join(folder, find_folder(folder, "Log"), "trace.txt")) as log:
                    text = log.read()
                self.assertIn(": No scene files found", text)
                self.assertNotIn("Initializing", text)
                with open(os.path.join(folder, find_folder(folder, "Config.ini"))) as config:
                    self.assertNotIn("Initializing", config.read())

    def test_no_trace_without_option(self):
        with tempfile.TemporaryDirectory() as folder:
            run = subprocess.run([BINARY], cwd=folder, capture_output=True, text=True, timeout=60)
            self.assertNotEqual(run.returncode, 0)
            self.assertFalse(os.path.exists(os.path.join(folder, find_folder(folder, "Log"), "trace.txt")))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
