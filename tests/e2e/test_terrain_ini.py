"""The real program on the sample tree laid out by tools/make-sample.sh: it reads the
season's terrain.ini at its first event, and without the file it says so and still
hosts. Waits are on output lines and trace contents, each with a deadline."""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import Program, TreeTest, wait_for_trace  # noqa: E402


def start(folder):
    return Program(folder, args=["trace=2"], stderr=subprocess.DEVNULL)


def trace_after_init(folder):
    """The trace once the first event's SpecialFX::Init has finished."""
    return wait_for_trace(folder, "Entered SpecialFX::Init()", "Entered DynMan::Init()")


class TerrainIniOnTheSampleTree(TreeTest):
    def test_read_at_the_first_event(self):
        self.assertTrue(os.path.exists(os.path.join(self.folder, "Season04", "Tracks", "terrain.ini")))
        self.server = start(self.folder)
        self.server.wait_for(r"^Hosting on UDP port \d+ and TCP port \d+$")
        text = trace_after_init(self.folder)
        for line in text.splitlines():
            if "Could not open" in line:
                self.assertNotIn("terrain.ini", line.lower())

    def test_missing_file_is_reported_and_the_server_hosts(self):
        os.remove(os.path.join(self.folder, "Season04", "Tracks", "terrain.ini"))
        self.server = Program(self.folder, args=["trace=2"])
        self.server.wait_for(r"^Hosting on UDP port \d+ and TCP port \d+$")
        # A track without surfaces has no ground under the cars: said on standard error too.
        self.server.wait_for_error(r"^Error: could not open SEASON04\\TRACKS\\terrain\.ini: "
                                   r"the track has no surfaces and no height tree$")
        text = trace_after_init(self.folder)
        self.assertIn("Could not open SEASON04\\TRACKS\\terrain.ini", text)
        self.assertIsNone(self.server.proc.poll())

    def test_a_scene_that_fails_to_load_is_said_on_standard_error(self):
        with open(os.path.join(self.folder, "Season04", "Tracks", "Oval", "Oval.MAS"), "r+b") as f:
            f.truncate(100)
        self.server = Program(self.folder, args=["trace=2"])
        self.server.wait_for_error(r"(?i)^Error: the track scene .*oval\.scn could not be loaded: ")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
