"""The real program on the sample tree: every car's sound set loads from the
defaults and the racing car's own file without an error line, and the track's
four sound emitters are made when the event loads. Waits have deadlines."""
import os
import re
import signal
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import Program, TreeTest, wait_for_trace  # noqa: E402


class VehicleSoundsOnTheSampleTree(TreeTest):
    def test_sets_load_quietly_and_emitters_are_made(self):
        self.server = Program(self.folder, args=["trace=2"])
        self.server.wait_for(r"^Hosting on UDP port \d+ and TCP port \d+$")
        wait_for_trace(self.folder, "Entered DynMan::Init()")
        text = wait_for_trace(self.folder, "Sound::CreateAmbientEmitters: 4 emitters")
        # No line from the sound file reader, the voices or the sets (their errors).
        sources = re.findall(r"^\s*(vehicle_soun|voice\.cpp|ambient\.cpp)", text, re.M)
        self.assertEqual(sources, [], text[-2000:])
        self.assertEqual(self.server.stop(signal.SIGTERM), 0)


if __name__ == "__main__":
    unittest.main()
