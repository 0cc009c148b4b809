"""The cars' graphics in the real server on the sample tree: a raw client joining with
the sample racing car has its car built from the car's template into the track scene,
with no message and no scratch scene file left behind; a dent stamped late is rebuilt
by the next frame; when the car's template has gone from the tree, the join logs why
the car has no body and the server runs on.
Every wait has a deadline."""
import glob
import os
import re
import struct
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import raw_client as rc  # noqa: E402
from e2e_support import DEADLINE, trace_path, wait_for_trace, wait_until  # noqa: E402
from test_session_join import VEHICLE_A, JoinedServer  # noqa: E402

# The server's own pace car holds slot 48; a joining client's car takes its place.
PACE = "SLOT048"


class JoiningCarGraphics(JoinedServer):
    def setUp(self):
        pass  # each test hosts with the trace it reads

    def template(self):
        found = glob.glob(os.path.join(self.folder, "Season04", "Vehicles", "Stellwyn", "Stellwyn07.GEN"))
        self.assertEqual(len(found), 1)
        return found[0]

    def test_joining_sample_car_is_built_cleanly(self):
        self.host(args=["trace=2"])
        a = self.join(b"Ann", VEHICLE_A)
        slot = "SLOT%03d" % a.place
        text = wait_for_trace(self.folder, "Car %s built from " % slot)
        line = re.search(r"^.*Car %s built from (\S+) with (\d+) parts$" % slot, text, re.M)
        self.assertIsNotNone(line, text[-2000:])
        self.assertTrue(line.group(1).upper().endswith("STELLWYN07.GEN"), line.group(0))
        # Four tyres, two wings and the two loose panels.
        self.assertEqual(line.group(2), "8")
        self.assertIn("Car %s built from " % PACE, text)
        for bad in ("Could not", "Unable to", "VORN Error"):
            self.assertNotIn(bad, text)
        # The season's reactions have their particle systems on the server's scene.
        systems = re.search(r"SpecialFX: (\d+) particle systems with (\d+) particles", text)
        self.assertIsNotNone(systems, text[-2000:])
        self.assertGreaterEqual(int(systems.group(1)), 10)
        self.assertEqual(glob.glob(os.path.join(self.folder, "Save", "*vehgen*")), [])
        self.wait_status(["Ann (id: 1)"])

    def test_a_joined_cars_visual_state_makes_its_particles(self):
        """The joined car, on the track by its states, with a visual state that asks
        for dust, tyre smoke and skids on every wheel, all three exhaust levels and
        one emitter: the server feeds the wheel's reaction of the ground under it, the
        engine's smoke and flames and the sparks from it."""
        self.host(args=["trace=2"])
        a = self.join(b"Ann", VEHICLE_A)
        head = bytearray(28)
        head[7] = 0x01  # on track, status 0
        state = rc.state_payload(bytes(head), (0.0, 1.0, -20.0))
        # Wheels: skid and smoke 7/7; exhaust byte 0xFF; 4 sparks at intensity 8 from
        # emitter 0 moving up at 2 m/s (128/64).
        visual = struct.pack("<IIIhhh", 0x3F3F3F3F, 0x48FF0000, 1, 0, 128, 0)
        stop = threading.Event()

        def send():
            while not stop.is_set() and not a.closed.is_set():
                try:
                    a.send_state(state, a.session, slot=a.place, time_s=time.monotonic() + a.host_offset)
                    a.send_event(2, 2, visual, session=a.session, slot=a.place)
                except OSError:
                    return
                stop.wait(0.05)

        # Wheels: dust on grass or tyre smoke on asphalt; then white and black smoke,
        # flames and sparks.
        wanted = ((0, 2), (1,), (3,), (4,), (15,))

        def fed(text, kinds):
            return any("(type %d): first particle at " % k in text for k in kinds)

        def all_fed():
            with open(trace_path(self.folder), errors="replace") as f:
                text = f.read()
            return text if all(fed(text, k) for k in wanted) else None

        sender = threading.Thread(target=send, daemon=True)
        sender.start()
        try:
            text = wait_until(all_fed, DEADLINE, "the wheel, engine and spark reactions to be fed")
        finally:
            stop.set()
            sender.join(timeout=5.0)
        for bad in ("Could not", "VORN Error"):
            self.assertNotIn(bad, text)
        self.assertIsNone(self.server.proc.poll())

    def test_a_late_dent_is_rebuilt_in_the_next_frame(self):
        """A dent stamped before one the car already took makes the server rebuild the
        car's dents from rest; the frame's update does it, with no further event."""
        self.host(args=["trace=2"])
        a = self.join(b"Ann", VEHICLE_A)
        slot = "SLOT%03d" % a.place
        # Its dents need its body: the car is built after the join.
        wait_for_trace(self.folder, "Car %s built from " % slot)
        head = bytearray(28)
        head[7] = 0x01  # on track, status 0
        state = rc.state_payload(bytes(head), (0.0, 1.0, -20.0))
        stop = threading.Event()

        def dent(t, point, vector):
            # Signed fractions of the car's half-lengths and of a metre, the time last.
            return struct.pack("<6bf", *point, *vector, t)

        def send():
            while not stop.is_set() and not a.closed.is_set():
                try:
                    a.send_state(state, a.session, slot=a.place, time_s=time.monotonic() + a.host_offset)
                except OSError:
                    return
                stop.wait(0.05)

        sender = threading.Thread(target=send, daemon=True)
        sender.start()
        try:
            # Once each, in order (a held copy of a dent would wind the car on by itself).
            a.send_event(2, 7, dent(2.0, (64, 64, -100), (-64, 0, 0)), session=a.session, slot=a.place, reliable=True)
            a.send_event(2, 7, dent(1.0, (-64, 64, 100), (64, 0, 0)), session=a.session, slot=a.place, reliable=True)
            line = "Car %s: dents rebuilt for 1 late events (time 2.000 s)" % slot
            text = wait_for_trace(self.folder, line)
        finally:
            stop.set()
            sender.join(timeout=5.0)
        self.assertEqual(text.count("Car %s: dents rebuilt" % slot), 1, text[-2000:])
        self.assertNotIn("ignored", text)
        self.assertIsNone(self.server.proc.poll())

    def test_a_car_without_its_template_is_logged_and_the_server_runs_on(self):
        path = self.template()
        self.host(args=["trace=1"])
        # Gone after the vehicle list was read: the list still names it.
        os.rename(path, path + ".away")
        try:
            a = self.join(b"Ann", VEHICLE_A)
            slot = "SLOT%03d" % a.place
            text = wait_for_trace(self.folder, 'Could not find instance "%s"' % slot)
        finally:
            os.rename(path + ".away", path)
        self.assertRegex(text, r"Unable to read \S*vehgen\.scn: ")
        self.assertLess(text.index("Unable to read"), text.index('Could not find instance "%s"' % slot))
        # Quiet in the Run phase: the template's own open failure is not logged.
        self.assertNotIn("Could not open", text)
        self.assertEqual(glob.glob(os.path.join(self.folder, "Save", "*vehgen*")), [])
        # Still serving: the status page answers with the client and a new status line comes.
        self.wait_status(["Ann (id: 1)"])
        self.server.wait_for(r"^\[status\] E2E Cup \|")
        self.assertIsNone(self.server.proc.poll())


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
