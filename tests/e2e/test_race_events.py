"""The real program on the sample tree (tools/make-sample.sh): the server loads the
in-race popups from the season's ingame.mas at every event, reads the tracks'
"Jet Flyover" (NO) as race control prepares the event. Its trace log then holds
none of the popups', flyover's, music's or pit boxes' level-1 messages. The tree
ships a pit crew for the local player (Season04\Tracks\PITS); the server, which has
none, builds no crew from it. Every wait has a deadline."""
import os
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import TreeTest, Program, read_trace, tool  # noqa: E402

STATUS = r"^\[status\] Stellwyn Sample Server \|.*\| %s \| %s \|"
MESSAGES = ("Error loading animated instance", "Error loading animation file", "Jet flyover", "In-race popups",
            "Pre-race music", "Unable to load pit textures", "Pit box art", "pitcrew", "Pitcrew", "Pit crew")


class RaceEventsOnTheServer(TreeTest):
    def test_popup_archive_holds_both_pictures(self):
        listing = subprocess.run([tool("maswrite"), "list", os.path.join(self.folder, "Season04", "ingame.mas")],
                                 check=True, capture_output=True, text=True).stdout
        names = sorted(line.split()[0] for line in listing.splitlines() if line.startswith("POPUP"))
        self.assertEqual(names, ["POPUPQUIT0000.TGA", "POPUPRESTART.TGA"])

    def test_an_event_load_traces_none_of_their_messages(self):
        self.server = Program(self.folder, args=["trace=2"], stderr=subprocess.DEVNULL)
        self.server.wait_for(STATUS % ("Stellwyn 250", "Practice"))
        rc = self.server.stop(signal.SIGINT)
        self.assertEqual(rc, 0)
        text = read_trace(self.folder)
        # The popups load before race control prepares the flyover.
        self.assertGreater(text.find("Entered Options::Init()"), -1)
        self.assertLess(text.find("Entered Options::Init()"), text.find("Entered Steward::Init()"))
        for m in MESSAGES:
            self.assertNotIn(m, text)
        # The crew's folder is there, and the pit phase hooks ran past it.
        self.assertGreater(text.find("Entered PitMan::Init()"), -1)
        pits = os.path.join(self.folder, "Season04", "Tracks", "PITS")
        scripts = [d for d in os.listdir(pits) if os.path.isfile(os.path.join(pits, d, "PITCREW.SCR"))]
        self.assertEqual(len(scripts), 28)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
