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
from e2e_support import Program, ask, make_sample_tree  # noqa: E402
import raw_client as rc  # noqa: E402
from test_dedicated_server import SETTINGS  # noqa: E402

PASSWORD = b"pw42"
# The server drives the pace car itself and sends its states to every client.
PACE_SLOT = 48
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


class StampedSender(threading.Thread):
    """A client's 40-byte states every `period` seconds, stamped with the host's game
    time from its clock answer; the x position moves by a quarter metre each state."""

    def __init__(self, client, head, period):
        super().__init__(daemon=True)
        self.client, self.head, self.period = client, head, period
        self.stop = threading.Event()
        self.positions = []

    def run(self):
        i = 0
        while not self.stop.is_set() and not self.client.closed.is_set():
            if i % 10 == 0:  # the host's clock again, as a client keeps its own on it
                try:
                    value, _ = self.client.clock(timeout=5.0)
                except (AssertionError, OSError):
                    return
                self.client.host_offset = value - time.monotonic()
            position = (0.25 * (i % 4000), 1.0 + (i % 7) / 128.0, -20.0 - (i % 50) / 64.0)
            self.positions.append(position)
            stamp = time.monotonic() + self.client.host_offset
            try:
                self.client.send_state(rc.state_payload(self.head, position), self.client.session, slot=5,
                                       time_s=stamp)
            except OSError:
                return
            i += 1
            self.stop.wait(self.period)


class JoinedServer(unittest.TestCase):
    """The server on a shared sample tree, a fresh one per test, with the steps that
    join raw clients to it and read its status page and drop lines; no tests."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp()
        make_sample_tree(cls.folder)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        self.host()

    def host(self, settings=SETTINGS, stdin=subprocess.DEVNULL, args=()):
        """The server on the shared tree with these settings and the oval's event, once
        its first session is open."""
        with open(os.path.join(self.folder, "Save", "DedicatedServer.ini"), "w") as f:
            f.write(settings + "\n[TRACKS]\nStellwyn 250\n")
        self.sock = os.path.join(self.folder, "Save", "DedicatedServer.sock")
        self.server = Program(self.folder, args=args, stdin=stdin)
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

    def join(self, name, vehicle, connection_class=4):
        """Joins, publishes its record, takes the session type from a clock answer,
        asks for its verify on TCP and republishes itself ready with its place."""
        c = rc.Client(*self.ports, PASSWORD)
        self.clients.append(c)
        c.publish(rc.player_record(name=name, vehicle=vehicle, connection_class=connection_class))
        value, data = c.clock()
        # The host's game time, as the clock answer gives it, less our monotonic clock.
        c.host_offset = value - time.monotonic()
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
        self.assertEqual(struct.unpack_from("<48f", verify.event.payload, 4), (-1.0,) * 48)  # no laps yet
        c.name, c.vehicle = name, vehicle
        c.publish(rc.player_record(name=name, vehicle=vehicle, place=c.place, flags=rc.READY,
                                   connection_class=connection_class))
        return c

    def move_on_until(self, client, done, what, timeout=rc.DEADLINE):
        """The operator's "nextsession", session by session, until done() holds."""
        end = time.monotonic() + timeout
        while not done():
            self.assertLess(time.monotonic(), end, "no %s before the deadline" % what)
            start = len(client.messages)
            if "Moving on" in ask(self.sock, "nextsession"):
                client.wait_message(lambda m: m.event and m.event[:2] == (4, rc.NEXT_SESSION), start=start,
                                    what="the next session")
            else:
                time.sleep(0.1)  # the button comes back once the session runs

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


class SessionJoin(JoinedServer):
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
                got = [m for m in me.messages if m.event and m.event[:2] == (1, 0) and m.event.slot != PACE_SLOT]
                return got if len(got) >= 10 else None
            got = me.wait(states, what="ten relayed states")
            for m in got:
                self.assertEqual(len(m.raw), 48)
                # Relayed traffic: kind 1 (channel 1, unreliable), plain (1000) or scheduled (500).
                self.assertEqual((m.reliable, m.channel), (0, 1))
                self.assertIn(m.value, (500, 1000))
                self.assertEqual((m.event.slot, m.event.length), (other.place, 40))
                self.assertEqual(m.event.payload[:36], payloads[other.own_id][:36])
        self.assertEqual(rc.decode_position(a.events(lambda e: e[:2] == (1, 0) and e.slot == b.place)[0]
                                            .event.payload[28:36]),
                         (-12.5, 0.5, 333.25))

        # Vehicle requests: the first for a vehicle is accepted, another node's refused.
        for c, answer in ((a, rc.VEHICLE_ACCEPTED), (b, rc.VEHICLE_REFUSED)):
            start = len(c.messages)
            c.send_session(rc.VEHICLE_REQUEST, VEHICLE_A, session=c.session)
            m = c.wait_message(lambda m: m.event and m.event.category == 4 and m.event.subtype in (49, 50),
                               start=start, what="the vehicle answer")
            self.assertEqual((m.event.subtype, m.channel), (answer, 2))

        # A second verify request gets no second place.
        start = len(a.messages)
        a.send_session(rc.VERIFY_REQUEST, session=a.session)
        again = a.wait_message(lambda m: m.event and m.event[:2] == (4, rc.VERIFY), start=start, what="verify")
        self.assertEqual(struct.unpack("<i48f", again.event.payload), (-1,) + (-1.0,) * 48)

        # B lies: its record claims place 0, then A's; the host keeps its real place.
        for claimed, name in ((0, b"Bob-0"), (a.place, b"Bob-1")):
            b.publish(rc.player_record(name=name, vehicle=VEHICLE_B, place=claimed,
                                       flags=rc.READY | rc.SERVER_NODE))
            r = a.wait(lambda: (lambda r: r if r and r.name == name else None)(a.record(b.own_id)),
                       what="B's new record at A")
            self.assertEqual((r.place, r.flags & rc.SERVER_NODE), (b.place, 0))
        self.wait_status(["Ann (id: 1)", "Bob-1 (id: 2)"])
        # A record under A's node id, of the host's kind, changes nothing of A's.
        evil = rc.player_record(name=b"Evil", vehicle=VEHICLE_A, place=a.place, flags=rc.READY)
        b.send_system(rc.NODE_RECORD, rc.node_record(evil, 2, a.own_id, 0), True)
        b.publish(rc.player_record(name=b"Bob-2", vehicle=VEHICLE_B, place=b.place, flags=rc.READY))
        a.wait(lambda: (lambda r: r and r.name == b"Bob-2")(a.record(b.own_id)), what="B's record after the lie")
        self.assertEqual(a.record(a.own_id).name, b"Ann")
        self.assertEqual(a.records[1].kind, 2)
        self.assertEqual({a.records[a.own_id].kind, a.records[b.own_id].kind}, {1})
        self.wait_status(["Ann (id: 1)", "Bob-2 (id: 2)"])

        # ... and sends what is not its own to send.
        wheel = struct.pack("<H", 4 * a.place) + bytes(24)
        b.send_event(rc.VEHICLE_STATE, 4, wheel, session=b.session, slot=a.place)
        b.send_session(rc.CLOSING_TRACK, session=b.session)
        b.send_session(21, b"\x01", session=b.session)
        # Penalties are the server's alone, even about B's own car.
        for subtype, payload in ((23, b"\x01\x00"), (24, b"\x01"), (28, b"")):
            b.send_session(subtype, payload, session=b.session, slot=b.place, delivery=0)
        b.send_event(rc.VEHICLE_EVENT, 0, session=b.session, slot=b.place, delivery=rc.GUARANTEED, udp=True)
        # The same in a datagram whose transport header claims it reliable.
        b.send_event(rc.VEHICLE_EVENT, 0, session=b.session, slot=b.place, delivery=rc.GUARANTEED, reliable=True,
                     udp=True)
        # A time that is no number, and a length field the bytes do not match.
        b.send_state(payloads[b.own_id], b.session, slot=b.place, time_s=float("nan"))
        b.send_user(rc.event_header(rc.VEHICLE_EVENT, 8, 10, b.place, b.session, 0) + bytes(8), False, 1)
        causes = ["message about another car", "message kind a client may not send",
                  "guaranteed message not on its TCP connection", "non-finite time", "malformed size"]
        b.wait(lambda: all(any(line.endswith(c) for line in self.drop_lines(b.own_id)) for c in causes), what="")
        # A chat line after them reaches A: B's messages were handled in order by then.
        start = len(a.messages)
        b.send_session(rc.CHAT, b"marker", session=b.session)
        a.wait_message(lambda m: m.event and m.event[:2] == (4, rc.CHAT) and m.event.payload == b"marker",
                       start=start, what="B's chat line")
        for c in (a, b):
            self.assertEqual(c.events(lambda e: e.category == 4 and e.subtype in (21, 23, 24, 28, 46)), [], c.name)
        # Nothing of B's reaches A (the server's own weather states, slot 63, do).
        self.assertEqual(a.events(lambda e: (e.category == 2 and e.slot != 63) or (e.category == 1 and e.subtype == 4)),
                         [])
        lines = self.drop_lines(b.own_id)
        self.assertEqual(sorted(line.split(": ")[-1] for line in lines), sorted(causes), lines)
        self.assertEqual(self.drop_lines(a.own_id), [])
        self.wait_status(["Ann (id: 1)", "Bob-2 (id: 2)"])

        # Nobody gets its own messages back.
        for c in (a, b):
            self.assertEqual(c.events(lambda e: e.slot == c.place), [], c.name)

        # B leaves: A is told, B's car goes, and its place serves the next join.
        for s in self.senders:
            s.stop.set()
        b.leave()
        a.wait(lambda: b.own_id in a.removed, what="B's removal")
        self.wait_status(["Ann (id: 1)"])
        d = self.join(b"Dee", VEHICLE_B)
        self.assertEqual(d.place, b.place)
        r = a.wait(lambda: (lambda r: r if r and r.flags & rc.READY else None)(a.record(d.own_id)),
                   what="D's ready record")
        self.assertEqual(r.place, d.place)
        self.wait_status(["Ann (id: 1)", "Dee (id: 2)"])
        self.assertEqual(self.server.stop(signal.SIGTERM), 0)
        # The operator gets a summary per node at the stop.
        self.server.wait_for_error(r"^netcomm: 9 message\(s\) from node %d were dropped this session$" % b.own_id)

    def test_a_client_without_a_car_reports_on_no_car(self):
        a = self.join(b"Ann", VEHICLE_A)
        c = self.join(b"Cid", b"")  # joined, no vehicle asked for
        self.wait_status(["Ann (id: 1)"])  # C's place lists no car
        # Its crossing, retirement and pit messages name its place, which holds no car.
        c.send_session(8, bytes(8), session=c.session, slot=c.place, delivery=0)
        c.send_session(26, b"\x01", session=c.session, slot=c.place, delivery=0)
        c.send_event(rc.PIT, 1, b"\x02", session=c.session, slot=c.place, reliable=True)
        c.wait(lambda: any(line.endswith("message about another car") for line in self.drop_lines(c.own_id)),
               what="C's drop line")
        # Its chat still counts, and comes after them.
        start = len(a.messages)
        c.send_session(rc.CHAT, b"marker", session=c.session)
        a.wait_message(lambda m: m.event and m.event[:2] == (4, rc.CHAT) and m.event.payload == b"marker",
                       start=start, what="C's chat line")
        self.assertEqual(a.events(lambda e: e.slot == c.place and e[:2] in ((4, 8), (4, 26), (6, 1))), [])
        lines = self.drop_lines(c.own_id)
        self.assertEqual([line.split(": ")[-1] for line in lines], ["message about another car"], lines)

    def test_clock_checks_and_scheduled_states(self):
        """Each client, stamping its states with the host's time, gets the host's clock
        check (51) about every 5 s once the host holds 16 samples of it; B, a class-1
        client, gets A's car at most 10 times a second as 48-byte states at A's positions."""
        a = self.join(b"Ann", VEHICLE_A)
        b = self.join(b"Bob", VEHICLE_B, connection_class=1)
        senders = {a.own_id: StampedSender(a, state_head(1), 0.02), b.own_id: StampedSender(b, state_head(2), 0.05)}
        for s in senders.values():
            self.senders.append(s)
            s.start()

        def checks(c, count):
            got = [m for m in c.messages if m.event and m.event[:2] == (4, rc.CLOCK_CHECK)]
            return got if len(got) >= count else None

        # 16 samples take 8 s at least; the check comes every 5 s of the host's time.
        for c in (a, b):
            c.wait(lambda: checks(c, 1), timeout=40.0, what="the first clock check")
        # The next two of each, timed as they arrive (both clients watched at once).
        base = {c.own_id: len(checks(c, 1)) for c in (a, b)}
        arrivals = {c.own_id: [] for c in (a, b)}
        end = time.monotonic() + 20.0
        while any(len(t) < 2 for t in arrivals.values()):
            self.assertLess(time.monotonic(), end, "clock checks stopped: %r" % arrivals)
            for c in (a, b):
                n = len(checks(c, 1))
                while len(arrivals[c.own_id]) < min(2, n - base[c.own_id]):
                    arrivals[c.own_id].append(time.monotonic())
            time.sleep(0.05)  # polling two clients' lists, bounded by the deadline above
        for c in (a, b):
            gap = arrivals[c.own_id][1] - arrivals[c.own_id][0]
            self.assertTrue(3.5 < gap < 7.0, "%s: %.2f s between clock checks" % (c.name, gap))
            for m in checks(c, 1):
                self.assertEqual((m.event.slot, m.event.length, m.event.delivery), (63, 2, 0))
                self.assertEqual(m.raw[:4], struct.pack("<I", 63 | 2 << 6 | 51 << 16 | c.session << 22 | 4 << 28))
                latency = struct.unpack("<h", m.event.payload)[0] * 0.00025
                self.assertLess(abs(latency), 0.1, c.name)

        # B's share of A's car: states of A's place, 48 bytes, at positions A sent.
        def from_a():
            return [m for m in b.messages if m.event and m.event[:2] == (1, 0) and m.event.slot == a.place]
        b.wait(lambda: len(from_a()) >= 5, what="A's states at B")
        start_count, start_time = len(from_a()), time.monotonic()
        time.sleep(3.0)  # a window to count in; the bound is a rate, not a wait for an event
        count, elapsed = len(from_a()) - start_count, time.monotonic() - start_time
        self.assertLessEqual(count, 10 * elapsed + 2, "%d states in %.2f s" % (count, elapsed))
        self.assertGreater(count, 0)
        sent = senders[a.own_id].positions[:]
        for m in from_a():
            self.assertEqual(len(m.raw), 48)
            x, y, z = rc.decode_position(m.event.payload[28:36])
            self.assertTrue(any(abs(x - p[0]) <= 1 / 64 and abs(y - p[1]) <= 1 / 128 and abs(z - p[2]) <= 1 / 64
                                for p in sent), (x, y, z))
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
        self.move_on_until(a, lambda: any(m.event and m.event[:2] == (4, rc.BOOT) for m in a.messages), "boot")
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

    def frame_rate(self):
        """The status page's frame rate in frames a second, None while no car is loaded."""
        m = re.search(r"^Frame Rate: +(\d+) fps$", ask(self.sock, "status"), re.M)
        return int(m.group(1)) if m else None

    def main_thread_wakes(self):
        """Voluntary context switches of the game thread: each is a sleep that blocked."""
        pid = self.server.proc.pid
        with open("/proc/%d/task/%d/status" % (pid, pid)) as f:
            return int(re.search(r"^voluntary_ctxt_switches:\s+(\d+)", f.read(), re.M).group(1))

    def test_the_loop_keeps_its_rate_and_sleeps_between_steps(self):
        """With one client's car loaded the loop runs its 512 steps a second, and its
        thread blocks in a sleep between steps (a wait by zero-length sleeps never
        blocks, and burns a core); a second client gets the first one's car at about
        the 32 states a second it sends."""
        a = self.join(b"Ann", VEHICLE_A)
        sender = StampedSender(a, state_head(1), 1.0 / 32)
        self.senders.append(sender)
        sender.start()
        end = time.monotonic() + rc.DEADLINE
        while self.frame_rate() is None:
            self.assertLess(time.monotonic(), end, "no frame rate shown with a car loaded")
            time.sleep(0.1)  # polling the status page, bounded by the deadline
        # A window of steady running to count in (the status page's rate covers 0.9 s).
        wakes0, t0 = self.main_thread_wakes(), time.monotonic()
        rates = []
        for _ in range(3):
            time.sleep(1.0)  # one status refresh per reading, not a wait for an event
            rates.append(self.frame_rate())
        wakes = (self.main_thread_wakes() - wakes0) / (time.monotonic() - t0)
        self.assertGreaterEqual(sorted(rates)[1], 500, "frame rates %r" % rates)
        self.assertGreater(wakes, 256, "the game thread blocked %.0f times a second at %r fps" % (wakes, rates))

        b = self.join(b"Bob", VEHICLE_B)
        b.wait(lambda: (lambda r: r and r.flags & rc.READY)(b.record(a.own_id)), what="A ready at B")

        def from_a():
            return sum(1 for m in b.messages if m.event and m.event[:2] == (1, 0) and m.event.slot == a.place)
        b.wait(lambda: from_a() >= 5, what="A's states at B")
        count0, sent0, t0 = from_a(), len(sender.positions), time.monotonic()
        time.sleep(3.0)  # a window to count in; the bound is a rate, not a wait for an event
        wall = time.monotonic() - t0
        relayed, sent = (from_a() - count0) / wall, (len(sender.positions) - sent0) / wall
        # Against what A really sent (a loaded machine slows the sender too).
        self.assertGreater(sent, 16.0)
        self.assertGreaterEqual(relayed, 0.85 * sent, "A sent %.1f states a second, B got %.1f" % (sent, relayed))
        self.assertGreaterEqual(self.frame_rate(), 500)
        self.assertEqual(self.server.stop(signal.SIGTERM), 0)


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=2).result
    sys.exit(0 if result.wasSuccessful() else 1)
