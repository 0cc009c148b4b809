"""One client floods the real server on the sample tree with messages about its own
car, 91 times a second 100 of them (sparks and part poses by datagram, retirements
and pit messages on its TCP connection, its states at 128 a second), while two
observers drive. Each observer gets no more of the flood than the sender's relay
budgets, its full car states stay within 10 % of the run without the flood, and an
observer's own pit and retirement messages still reach the other. The server's
upload is 64 kbit/s: each client's share of it is 2,667 bytes a second, as on a
512 kbit/s server with 24 players. Every wait has a deadline."""
import os
import struct
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import raw_client as rc  # noqa: E402
from test_dedicated_server import SETTINGS  # noqa: E402
import test_session_join as sj  # noqa: E402
from test_session_join import VEHICLE_A, VEHICLE_B, StampedSender, state_head  # noqa: E402

RETIRED, PIT_REQUEST, SPARK, POSE = 26, 1, 13, 4
WINDOW = 5.0  # seconds to count full states in
# Messages a second and burst per class, as the host budgets each sender.
BUDGETS = {"spark": (64, 128), "pose": (360, 720), "report": (4, 24), "pit": (2, 8)}


def flood_class(e):
    if e.category == rc.VEHICLE_EVENT:
        return "spark"
    if e.category == rc.VEHICLE_STATE and e.subtype == POSE:
        return "pose"
    if e.category == rc.RACE_CONTROL and e.subtype == RETIRED:
        return "report"
    if e.category == rc.PIT:
        return "pit"
    return None


class Flood(threading.Thread):
    """91 times a second: one datagram bundling 16 sparks and 16 part poses, and one
    TCP write of 34 retirements and 34 pit messages, all about the sender's car."""

    def __init__(self, client):
        super().__init__(daemon=True)
        self.client = client
        self.stop = threading.Event()
        c = client
        spark = rc.event_message(rc.VEHICLE_EVENT, SPARK, bytes(28), slot=c.place, session=c.session)
        poses = [rc.event_message(rc.VEHICLE_STATE, POSE, struct.pack("<H", 4 * c.place + i % 4) + bytes(24),
                                  slot=c.place, session=c.session) for i in range(16)]
        entries = [spark] * 16 + poses
        bundle = b"".join(bytes([4]) + rc.header(1, 0, 0, 1, 2000) + bytes([len(m)]) + m for m in entries)
        self.datagram = rc.frame(rc.header(0, rc.BUNDLE, 0, 1, 65535), bundle)
        retire = rc.event_message(rc.RACE_CONTROL, RETIRED, b"\x01", slot=c.place, session=c.session)
        pit = rc.event_message(rc.PIT, PIT_REQUEST, b"\x01", slot=c.place, session=c.session)
        self.stream = b"".join(rc.frame(rc.header(1, 0, 1, 1, 2000), m) for m in [retire, pit] * 34)
        self.started = None

    def run(self):
        c, period = self.client, 1.0 / 91
        due = self.started = time.monotonic()
        while not self.stop.is_set() and not c.closed.is_set():
            try:
                c.udp.sendto(self.datagram, c.server_udp)
                c.tcp.sendall(self.stream)
            except OSError:
                return
            due += period
            self.stop.wait(max(0.0, due - time.monotonic()))  # paced to its schedule


class RelayBudgets(sj.JoinedServer):
    def setUp(self):
        self.host(SETTINGS.replace("UploadSpeed=10000", "UploadSpeed=64"))

    def full_states(self, c):
        return sum(1 for m in c.events(lambda e: e[:2] == (rc.VEHICLE_STATE, 0)))

    def count_full_states(self, observers):
        """Each observer's full car states a second over the window."""
        before, t0 = [self.full_states(c) for c in observers], time.monotonic()
        time.sleep(WINDOW)  # a window to count in; the check is a rate, not a wait for an event
        wall = time.monotonic() - t0
        return [(self.full_states(c) - n) / wall for c, n in zip(observers, before)]

    def test_a_flood_reaches_observers_within_the_budgets_and_leaves_their_cars(self):
        a = self.join(b"Ann", VEHICLE_A)
        b = self.join(b"Bob", VEHICLE_B)
        f = self.join(b"Flo", VEHICLE_A)
        senders = [StampedSender(a, state_head(1), 1.0 / 32), StampedSender(b, state_head(2), 1.0 / 32),
                   StampedSender(f, state_head(3), 1.0 / 32)]
        for s in senders:
            self.senders.append(s)
            s.start()
        for me, other in ((a, b), (a, f), (b, a), (b, f)):
            me.wait(lambda: any(m.event.slot == other.place for m in me.events(lambda e: e[:2] == (1, 0))),
                    what="%s's car at %s" % (other.name, me.name))
        quiet = self.count_full_states((a, b))

        senders[2].period = 1.0 / 128
        flood = Flood(f)
        self.senders.append(flood)
        starts = [len(c.messages) for c in (a, b)]
        flood.start()
        a.wait_message(lambda m: m.event and flood_class(m.event) == "spark", start=starts[0], what="the flood")
        flooded = self.count_full_states((a, b))
        for name, q, l in zip(("Ann", "Bob"), quiet, flooded):
            print("%s: %.1f full states a second without the flood, %.1f with it" % (name, q, l), file=sys.stderr)
            self.assertGreater(q, 8.0, "%s: %.1f full states a second without the flood" % (name, q))
            self.assertLessEqual(abs(l - q), 0.1 * q, "%s: %.1f full states a second without the flood, %.1f with it"
                                 % (name, q, l))

        # An observer's own pit request and retirement, beside the flood.
        start = len(b.messages)
        a.send_event(rc.PIT, PIT_REQUEST, b"\x01", session=a.session, slot=a.place, reliable=True)
        a.send_event(rc.RACE_CONTROL, RETIRED, b"\x01", session=a.session, slot=a.place, reliable=True)
        for kind, what in (((rc.PIT, PIT_REQUEST), "Ann's pit request"),
                           ((rc.RACE_CONTROL, RETIRED), "Ann's retirement")):
            b.wait_message(lambda m: m.event and m.event[:2] == kind and m.event.slot == a.place, start=start,
                           what=what)

        flood.stop.set()
        elapsed = time.monotonic() - flood.started + 1.0  # and the last frame's relay
        for c, n in zip((a, b), starts):
            with c.lock:
                got = [m.event for m in c.messages[n:] if m.event and m.event.slot == f.place]
            for cls, (rate, burst) in BUDGETS.items():
                count = sum(1 for e in got if flood_class(e) == cls)
                self.assertLessEqual(count, burst + rate * elapsed, "%s got %d %s messages in %.1f s"
                                     % (c.name, count, cls, elapsed))
            self.assertGreater(sum(1 for e in got if flood_class(e) == "spark"), 0)
        for cause in ("sparks and car sounds", "race-control reports", "pit messages", "part poses"):
            self.server.wait_for_error(r"^netcomm: dropped \d+ message\(s\) from node %d: %s beyond its relay budget$"
                                       % (f.own_id, cause))
        self.assertEqual(self.drop_lines(a.own_id) + self.drop_lines(b.own_id), [])


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=2).result
    sys.exit(0 if result.wasSuccessful() else 1)
