"""The real server on the sample tree runs the oval's pre-race script before the
formation lap: with "Grid Walkthrough" and "Formation Lap" on in its profile and a raw
client joined, once the operator has moved the event on to the race the client
receives race control's phase message (21) for the formation lap (phase 3) at once
when the track has no "Oval.cin", and not before 5 s with a script whose WAIT lasts
5 s. Every wait is on an output line or a message, with a deadline."""
import os
import re
import struct
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from e2e_support import TreeTest, Program, ask  # noqa: E402
import raw_client as rc  # noqa: E402
from test_dedicated_server import SETTINGS  # noqa: E402

PASSWORD = b"pw42"
VEHICLE = b"Stellwyn07.veh"
PHASE = 21
STATUS = r"^\[status\] E2E Cup \|.*\| %s \| %s \|"
PROFILE = "".join('%s %s="%s"\n' % (mode, key, value) for mode in ("CURNT", "MULTI")
                  for key, value in (("Grid Walkthrough", 1), ("Formation Lap", 1), ("Reconnaissance", 0)))
FIVE_SECONDS = ("PreRacePresentation\n{\n"
                "CinematicEvent\n{\nType=CAMERA_ACQUIRE_CONTROL\n}\n"
                "CinematicEvent\n{\nType=WAIT\nTime=5.0\n}\n"
                "CinematicEvent\n{\nType=SCRIPT_END\n}\n}\n")


class PresentationOnTheServer(TreeTest):
    def lay_out(self, folder):
        super().lay_out(folder)
        with open(os.path.join(folder, "Save", "DedicatedServer.ini"), "w") as f:
            f.write(SETTINGS + "\n[TRACKS]\nStellwyn 250\n")
        os.makedirs(os.path.join(folder, "Save", "Player"), exist_ok=True)
        with open(os.path.join(folder, "Save", "Player", "Player.PLR"), "w") as f:
            f.write(PROFILE)

    def script_path(self):
        oval = os.path.join(self.folder, "Season04", "Tracks", "Oval")
        self.assertTrue(os.path.exists(os.path.join(oval, "Oval.cin")), "the sample oval's own script")
        return os.path.join(oval, "Oval.cin")

    def to_the_race(self, client):
        """Moves the event on to its race; the monotonic time of the last move (None
        when it was there already)."""
        sock = os.path.join(self.folder, "Save", "DedicatedServer.sock")
        end = time.monotonic() + 120.0
        moved = None
        while True:
            page = ask(sock, "status")
            if re.search(r"^Session Info: *Race", page, re.M):
                return moved
            self.assertLess(time.monotonic(), end, "no race before the deadline:\n" + page)
            start = len(client.messages)
            moved = time.monotonic()
            if "Moving on" in ask(sock, "nextsession"):
                client.wait_message(lambda m: m.event and m.event[:2] == (rc.RACE_CONTROL, rc.NEXT_SESSION),
                                    start=start, what="the next session")
            else:
                time.sleep(0.1)  # the button comes back once the session runs

    def formation_lap_after(self, script):
        """The race clock (the message's time) at which phase 3 came."""
        path = self.script_path()
        if script is None:
            if os.path.exists(path):
                os.remove(path)
        else:
            with open(path, "w") as f:
                f.write(script)
        self.server = Program(self.folder, args=["trace=2"])
        ports = self.server.wait_for(r"^Hosting on UDP port (\d+) and TCP port (\d+)$")
        self.server.wait_for(STATUS % ("Stellwyn 250", "Practice"))
        client = rc.join_placed(int(ports.group(1)), int(ports.group(2)), PASSWORD, b"Ann", VEHICLE)
        try:
            moved = self.to_the_race(client)
            self.assertIsNotNone(moved)
            m = client.wait_message(lambda m: m.event and m.event[:2] == (rc.RACE_CONTROL, PHASE) and
                                    struct.unpack_from("<I", m.event.payload)[0] == 3,
                                    timeout=60.0, what="the formation lap")
            return m.event.time
        finally:
            client.close()

    def test_without_a_script_the_formation_lap_comes_at_once(self):
        race_clock = self.formation_lap_after(None)
        self.assertLess(race_clock, 1.0)

    def test_a_five_second_script_holds_the_formation_lap(self):
        race_clock = self.formation_lap_after(FIVE_SECONDS)
        self.assertGreaterEqual(race_clock, 5.0)
        self.assertLess(race_clock, 30.0)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
