"""Two raw clients join the real dedicated server on the sample tree over loopback:
each publishes its player record, asks the host's clock for the session type, is
verified and placed, republishes itself ready; the host loads their cars, relays
each one's vehicle states to the other (never back), answers vehicle requests, and
keeps a lying client to its own place and its own car. Every wait has a deadline."""
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import raw_client as rc  # noqa: E402
from test_dedicated_server import SETTINGS, Server, ask  # noqa: E402

SOURCE = os.environ["SW_SOURCE_DIR"]
BUILD = os.environ["SW_BINARY_DIR"]
PASSWORD = b"pw42"
VEHICLE_A, VEHICLE_B = b"Stellwyn07.veh", b"Pace99.veh"


class WireForms(unittest.TestCase):
    """The client's encoders against the worked numbers of the layouts."""

    def test_headers(self):
        cases = [
            ((4, 3, 0, 0, 0, 3), "0000034c"),   # verify request, session 0
            ((4, 4, 196, 63, 1, 3), "3f31444c"),  # verify answer, session 1
            ((1, 0, 40, 1, 1, 0), "010a4010"),   # 40-byte state of place 1, session 1
            ((1, 0, 52, 5, 7, 0), "050dc011"),   # 0x11C00D05
        ]
        for args, expected in cases:
            self.assertEqual(rc.event_header(*args).hex(), expected, args)
            e = rc.parse_event(rc.event_header(*args) + bytes(4 + args[2]))
            self.assertEqual((e.category, e.subtype, e.length, e.slot, e.session, e.delivery), args)

    def test_state_forms(self):
        self.assertEqual(rc.decode_position(rc.encode_position(100, 2, -50)), (100.0, 2.0, -50.0))
        # The identity: index 0, all three fields 511.
        self.assertEqual(struct.unpack("<I", rc.encode_quaternion(1, 0, 0, 0))[0], 511 << 20 | 511 << 10 | 511)
        self.assertEqual(len(rc.player_record()), 116)
        self.assertEqual(rc.parse_node_record(rc.node_record(b"xyz", 1, 7, 2)), (7, rc.NodeEntry(b"xyz", 1, 2)))
        entries = [(rc.header(1, 0, 0, 1, 500), b"abc"), (rc.header(1, 0, 0, 1, 9), b"")]
        packed = b"".join(bytes([len(h)]) + h + bytes([len(p)]) + p for h, p in entries)
        self.assertEqual(rc.bundle_entries(packed), entries)


def state_head(seed):
    """28 leading snapshot bytes that differ per client; byte 7: on track, status 0."""
    head = bytearray((seed * 37 + i * 11) & 0xFF for i in range(28))
    head[7] = 0x01
    return bytes(head)


class Sender(threading.Thread):
    """A client's 40-byte states about 20 times a second, slot 5 in the header."""

    def __init__(self, client, session, payload):
        super().__init__(daemon=True)
        self.client, self.session, self.payload = client, session, payload
        self.stop = threading.Event()
        self.sent = 0

    def run(self):
        while not self.stop.is_set() and not self.client.closed.is_set():
            try:
                self.client.send_state(self.payload, self.session, slot=5, time_s=0.05 * self.sent)
            except OSError:
                return
            self.sent += 1
            self.stop.wait(0.05)


class SessionJoin(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp()
        subprocess.run(["bash", os.path.join(SOURCE, "tools", "make-sample.sh"), BUILD, cls.folder], check=True,
                       timeout=300, stdout=subprocess.DEVNULL)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        with open(os.path.join(self.folder, "Save", "DedicatedServer.ini"), "w") as f:
            f.write(SETTINGS + "\n[TRACKS]\nStellwyn 250\n")
        self.sock = os.path.join(self.folder, "Save", "DedicatedServer.sock")
        self.server = Server(self.folder)
        self.clients = []
        self.senders = []
        ports = self.server.wait_for(r"^Hosting on UDP port (\d+) and TCP port (\d+)$")
        self.ports = int(ports.group(1)), int(ports.group(2))
        self.server.wait_for(r"^\[status\] E2E Cup \|.*\| Practice \|")

    def tearDown(self):
        for s in self.senders:
            s.stop.set()
        for c in self.clients:
            c.close()
        if self.server.proc.poll() is None:
            self.server.stop(signal.SIGTERM)
        self.server.kill()

    def join(self, name, vehicle):
        """Joins, publishes its record, takes the session type from a clock answer,
        asks for its verify on TCP and republishes itself ready with its place."""
        c = rc.Client(*self.ports, PASSWORD)
        self.clients.append(c)
        c.publish(rc.player_record(name=name, vehicle=vehicle, connection_class=4))
        _, data = c.clock()
        self.assertEqual(len(data), 1)
        c.session = data[0]
        start = len(c.messages)
        c.send_session(rc.VERIFY_REQUEST, session=c.session)
        verify = c.wait_message(lambda m: m.event and m.event[:2] == (4, rc.VERIFY), start=start, what="verify")
        seeds = c.wait_message(lambda m: m.event and m.event[:2] == (4, rc.CHECK_SEEDS), start=start,
                               what="check seeds")
        self.assertLess(c.messages.index(verify), c.messages.index(seeds))
        # Both are replies to one client: kind 2, channel 2, reliably.
        self.assertEqual((verify.event.length, verify.event.delivery, verify.reliable, verify.channel), (196, 3, 1, 2))
        self.assertEqual((seeds.event.length, seeds.reliable, seeds.channel), (2, 1, 2))
        c.place = struct.unpack_from("<i", verify.event.payload)[0]
        c.name, c.vehicle = name, vehicle
        c.publish(rc.player_record(name=name, vehicle=vehicle, place=c.place, flags=rc.READY))
        return c

    def status_clients(self):
        page = ask(self.sock, "status")
        return re.findall(r"^  (.* \(id: \d+\))$", page, re.M)

    def wait_status(self, expected):
        end = time.monotonic() + rc.DEADLINE
        while True:
            got = self.status_clients()
            if sorted(got) == sorted(expected):
                return
            if time.monotonic() > end:
                self.fail("status clients %r, expected %r" % (got, expected))
            self.server.proc.poll()
            time.sleep(0.1)  # polling the status page, bounded by the deadline

    def drop_lines(self, node):
        with self.server.errors_lock:
            return [line for line in self.server.errors
                    if re.match(r"^netcomm: dropped \d+ message\(s\) from node %d: " % node, line)]

    def test_two_clients_join_race_and_are_kept_to_their_own_cars(self):
        a = self.join(b"Ann", VEHICLE_A)
        b = self.join(b"Bob", VEHICLE_B)
        self.assertEqual((a.place, b.place), (1, 2))  # "[Server]" holds place 0

        # Each holds the other's record with its real place, ready.
        for me, other in ((a, b), (b, a)):
            r = me.wait(lambda: (lambda r: r if r and r.flags & rc.READY else None)(me.record(other.own_id)),
                        what="the other's ready record")
            self.assertEqual((r.name, r.vehicle, r.place, r.flags & rc.SERVER_NODE), (other.name, other.vehicle,
                                                                                       other.place, 0))
        self.wait_status(["Ann (id: 1)", "Bob (id: 2)"])

        # States both ways: the other's arrive as 48 bytes under its place, bytes 0-35 as sent.
        payloads = {}
        for c, pos, seed in ((a, (100.0, 2.0, -50.0), 1), (b, (-12.5, 0.5, 333.25), 2)):
            payloads[c.own_id] = rc.state_payload(state_head(seed), pos)
            s = Sender(c, c.session, payloads[c.own_id])
            self.senders.append(s)
            s.start()
        for me, other in ((a, b), (b, a)):
            def states():
                got = [m for m in me.messages if m.event and m.event[:2] == (1, 0)]
                return got if len(got) >= 10 else None
            got = me.wait(states, what="ten relayed states")
            for m in got:
                self.assertEqual(len(m.raw), 48)
                self.assertEqual((m.event.slot, m.event.length), (other.place, 40))
                self.assertEqual(m.event.payload[:36], payloads[other.own_id][:36])
        self.assertEqual(rc.decode_position(a.events(lambda e: e[:2] == (1, 0))[0].event.payload[28:36]),
                         (-12.5, 0.5, 333.25))

        # Vehicle requests: the first for a vehicle is accepted, another node's refused.
        for c, answer in ((a, rc.VEHICLE_ACCEPTED), (b, rc.VEHICLE_REFUSED)):
            start = len(c.messages)
            c.send_session(rc.VEHICLE_REQUEST, VEHICLE_A, session=c.session)
            m = c.wait_message(lambda m: m.event and m.event.category == 4 and m.event.subtype in (49, 50),
                               start=start, what="the vehicle answer")
            self.assertEqual(m.event.subtype, answer)

        # B lies: its record claims place 0, then A's; the host keeps its real place.
        for claimed, name in ((0, b"Bob-0"), (a.place, b"Bob-1")):
            b.publish(rc.player_record(name=name, vehicle=VEHICLE_B, place=claimed,
                                       flags=rc.READY | rc.SERVER_NODE))
            r = a.wait(lambda: (lambda r: r if r and r.name == name else None)(a.record(b.own_id)),
                       what="B's new record at A")
            self.assertEqual((r.place, r.flags & rc.SERVER_NODE), (b.place, 0))
        self.wait_status(["Ann (id: 1)", "Bob-1 (id: 2)"])

        # ... and sends what is not its own to send.
        wheel = struct.pack("<H", 4 * a.place) + bytes(24)
        b.send_event(rc.VEHICLE_STATE, 4, wheel, session=b.session, slot=a.place)
        b.send_session(rc.CLOSING_TRACK, session=b.session)
        b.send_session(21, b"\x01", session=b.session)
        b.send_event(rc.VEHICLE_EVENT, 0, session=b.session, slot=b.place, delivery=rc.GUARANTEED, udp=True)
        causes = ["message about another car", "message kind a client may not send",
                  "guaranteed message not on its TCP connection"]
        b.wait(lambda: all(any(line.endswith(c) for line in self.drop_lines(b.own_id)) for c in causes), what="")
        # A chat line after them reaches A: B's messages were handled in order by then.
        start = len(a.messages)
        b.send_session(rc.CHAT, b"marker", session=b.session)
        a.wait_message(lambda m: m.event and m.event[:2] == (4, rc.CHAT) and m.event.payload == b"marker",
                       start=start, what="B's chat line")
        for c in (a, b):
            self.assertEqual(c.events(lambda e: e.category == 4 and e.subtype in (21, 46)), [], c.name)
        self.assertEqual(a.events(lambda e: e.category == 2 or (e.category == 1 and e.subtype == 4)), [])
        lines = self.drop_lines(b.own_id)
        self.assertEqual(sorted(line.split(": ")[-1] for line in lines), sorted(causes), lines)
        self.assertEqual(self.drop_lines(a.own_id), [])
        self.wait_status(["Ann (id: 1)", "Bob-1 (id: 2)"])

        # Nobody gets its own messages back.
        for c in (a, b):
            self.assertEqual(c.events(lambda e: e.slot == c.place), [], c.name)

        for s in self.senders:
            s.stop.set()
        self.assertEqual(self.server.stop(signal.SIGTERM), 0)

    def test_the_race_boots_a_node_that_never_got_ready(self):
        a = self.join(b"Ann", VEHICLE_A)
        c = rc.Client(*self.ports, PASSWORD)  # joined and placed, never ready
        self.clients.append(c)
        c.publish(rc.player_record(name=b"Cy", vehicle=VEHICLE_B))
        start = len(c.messages)
        c.send_session(rc.VERIFY_REQUEST, session=a.session)
        c.wait_message(lambda m: m.event and m.event[:2] == (4, rc.VERIFY), start=start, what="C's verify")
        self.wait_status(["Ann (id: 1)"])
        # The operator moves on, session by session, to the race.
        end = time.monotonic() + rc.DEADLINE
        while not any(m.event and m.event[:2] == (4, rc.BOOT) for m in a.messages):
            self.assertLess(time.monotonic(), end, "no boot before the deadline")
            start = len(a.messages)
            if "Moving on" in ask(self.sock, "nextsession"):
                a.wait_message(lambda m: m.event and m.event[:2] == (4, rc.NEXT_SESSION), start=start,
                               what="the next session")
            else:
                time.sleep(0.1)  # the button comes back once the session runs
        boots = a.events(lambda e: e[:2] == (4, rc.BOOT))
        self.assertEqual([struct.unpack("<i", m.event.payload)[0] for m in boots], [c.own_id])
        self.assertEqual(boots[0].event.slot, 63)
        # About a second later the host removes the booted node: its connection ends and
        # the others are told.
        a.wait(lambda: c.own_id in a.removed, what="C's removal")
        c.closed.wait(rc.DEADLINE)
        self.assertTrue(c.closed.is_set())
        self.assertNotIn(a.own_id, a.removed)
        self.assertEqual(self.server.stop(signal.SIGTERM), 0)


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=2).result
    sys.exit(0 if result.wasSuccessful() else 1)
