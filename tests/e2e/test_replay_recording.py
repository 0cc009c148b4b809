"""The real server on the sample tree records its race as a replay: with "Record
Replays" on in its profile, a raw client joins and drives a straight line at a
constant speed while the operator moves the event on to the race; after "nextevent"
the oval's replay is in the replay folder, whole, read back by the independent reader
(tests/presentation/vcr_reader.py). Killed in the next event's race, the server
leaves that replay as it was and writes none for the other track. Every wait is on an
output line or the client's own sends, with a deadline."""
import os
import re
import signal
import struct
import sys
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "presentation"))
from e2e_support import TreeTest, Program, ask, find_path, wait_until  # noqa: E402
import raw_client as rc  # noqa: E402
import vcr_reader  # noqa: E402
from test_dedicated_server import SETTINGS  # noqa: E402

PASSWORD = b"pw42"
VEHICLE = b"Stellwyn07.veh"
PACE_SLOT = 48
SPEED = 20.0  # m/s along x
LINE_Z, LINE_Y = -20.0, 1.0
STATUS = r"^\[status\] E2E Cup \|.*\| %s \| %s \|"


def head_at(speed):
    """The 28 leading snapshot bytes: on track, moving at `speed` along x."""
    head = bytearray(28)
    head[7] = 0x01
    vx = max(-8191, min(8191, int(round(speed * 32)))) & 0x3FFF
    struct.pack_into("<I", head, 16, vx)
    return bytes(head)


class Driver(threading.Thread):
    """States every 0.05 s stamped with the host's game time; x = SPEED x that time."""

    def __init__(self, client):
        super().__init__(daemon=True)
        self.client = client
        self.stop = threading.Event()
        self.sent = 0

    def run(self):
        i = 0
        while not self.stop.is_set() and not self.client.closed.is_set():
            if i % 20 == 0:
                try:
                    value, data = self.client.clock(timeout=5.0)
                except (AssertionError, OSError):
                    return
                # The host's game time and session type, which change with the session.
                self.client.host_offset = value - time.monotonic()
                self.client.session = data[0]
            stamp = time.monotonic() + self.client.host_offset
            position = (SPEED * (stamp % 20.0) - 200.0, LINE_Y, LINE_Z)
            try:
                self.client.send_state(rc.state_payload(head_at(SPEED), position), self.client.session,
                                       slot=self.client.place, time_s=stamp)
            except OSError:
                return
            i += 1
            self.sent += 1
            self.stop.wait(0.05)


class ReplayOnTheServer(TreeTest):
    def lay_out(self, folder):
        super().lay_out(folder)
        with open(os.path.join(folder, "Save", "DedicatedServer.ini"), "w") as f:
            f.write(SETTINGS + "\n[TRACKS]\nStellwyn 250\nStellwyn 150\n")
        os.makedirs(os.path.join(folder, "Save", "Player"), exist_ok=True)
        with open(os.path.join(folder, "Save", "Player", "Player.PLR"), "w") as f:
            f.write('Record Replays="1"\n')

    def race(self, event, client):
        """The operator moves the event on, session by session, to its race."""
        sock = os.path.join(self.folder, "Save", "DedicatedServer.sock")
        end = time.monotonic() + 120.0
        while True:
            page = ask(sock, "status")
            if re.search(r"^Session Info: *Race", page, re.M):
                break
            self.assertLess(time.monotonic(), end, "no race before the deadline:\n" + page)
            start = len(client.messages)
            if "Moving on" in ask(sock, "nextsession"):
                client.wait_message(lambda m: m.event and m.event[:2] == (4, rc.NEXT_SESSION), start=start,
                                    what="the next session")
            else:
                time.sleep(0.1)  # the button comes back once the session runs

    def drive(self, client, states):
        """Waits until the driver thread has sent `states` more states."""
        first = self.driver.sent
        wait_until(lambda: self.driver.sent >= first + states, timeout=60.0, what="%d states sent" % states)

    def test_the_race_is_saved_and_a_killed_server_leaves_it(self):
        self.server = Program(self.folder, args=["trace=2"])
        ports = self.server.wait_for(r"^Hosting on UDP port (\d+) and TCP port (\d+)$")
        self.server.wait_for(STATUS % ("Stellwyn 250", "Practice"))
        client = rc.join_placed(int(ports.group(1)), int(ports.group(2)), PASSWORD, b"Ann", VEHICLE)
        self.driver = Driver(client)
        self.driver.start()
        try:
            self.race("Stellwyn 250", client)
            self.drive(client, 200)  # about 10 s of race
            sock = os.path.join(self.folder, "Save", "DedicatedServer.sock")
            self.assertIn("next event", ask(sock, "nextevent"))
            self.server.wait_for(STATUS % ("Stellwyn 150", r"[^|]*"), timeout=90.0)
            vcr = find_path(self.folder, "VCR")
            self.assertEqual(sorted(os.listdir(vcr)), ["Stellwyn Oval.Vcr"])
            path = os.path.join(vcr, "Stellwyn Oval.Vcr")
            with open(path, "rb") as f:
                saved = f.read()
            replay = vcr_reader.read(path)
            self.check_replay(replay, client.place)

            # The next event's race, killed: the oval's replay stays as it was.
            self.race("Stellwyn 150", client)
            self.drive(client, 60)
            wait_until(lambda: "__vcr.tmp" in os.listdir(vcr), what="the recording file")
            self.server.proc.send_signal(signal.SIGKILL)
            self.server.proc.wait(timeout=30)
        finally:
            self.driver.stop.set()
            client.close()
        self.assertEqual(sorted(os.listdir(vcr)), ["Stellwyn Oval.Vcr", "__vcr.tmp"])
        with open(path, "rb") as f:
            self.assertEqual(f.read(), saved)

    def check_replay(self, replay, place):
        self.assertTrue(replay["scene"].lower().endswith("oval.scn"), replay["scene"])
        self.assertTrue(replay["aiw"].lower().endswith("oval.aiw"), replay["aiw"])
        self.assertEqual(replay["session_type"], 7)
        mine = [v for v in replay["vehicles"] if v["slot"] == place]
        self.assertEqual([(v["driver"], v["vehicle"].lower()) for v in mine], [("Ann", VEHICLE.decode().lower())])
        self.assertTrue([v for v in replay["vehicles"] if v["slot"] == PACE_SLOT])
        self.assertEqual(replay["m"], sum(len(c["records"]) for c in replay["chunks"]))
        states = sorted(((r["time"],) + struct.unpack_from("<3f", r["payload"], 28)
                         for c in replay["chunks"] for r in c["records"]
                         if r["category"] == 1 and r["subtype"] == 0 and r["slot"] == place))
        # The car stands on its grid spot until the first of its states reaches the
        # race; from then on every snapshot is on its line, across it within a remote
        # car's reach of a received state, and moves along it at the speed it drove.
        on_line = [k for k, (t, x, y, z) in enumerate(states) if abs(z - LINE_Z) <= 0.25]
        self.assertTrue(on_line, states[:5])
        driven = states[on_line[0]:]
        self.assertGreater(len(driven), 20)
        for t, x, y, z in driven:
            self.assertAlmostEqual(z, LINE_Z, delta=0.25, msg=(t, x, y, z))
        # The first states of the race were stamped on the clock of the session before,
        # so the car waits a moment for the race clock to reach them: its last 4 s.
        tail = [s for s in driven if s[0] >= driven[-1][0] - 4.0]
        self.assertGreater(len(tail), 20)
        for (t0, x0, _, _), (t1, x1, _, _) in zip(tail, tail[1:]):
            if t1 - t0 > 0.04 and x1 > x0:
                self.assertAlmostEqual((x1 - x0) / (t1 - t0), SPEED, delta=2.0)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
