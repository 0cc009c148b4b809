"""What the real server keeps a player from doing to the others, with raw clients on
the sample tree over loopback: a datagram forged with a player's address does not
retire that player's car, a booted address stays out until the operator lets it in,
a node that never gets ready is listed by its number and address and removed after
its deadline. Every wait has a deadline."""
import os
import re
import socket
import struct
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import raw_client as rc  # noqa: E402
from test_dedicated_server import ask  # noqa: E402
import test_session_join as sj  # noqa: E402
from test_session_join import PASSWORD, VEHICLE_A, VEHICLE_B  # noqa: E402

RETIRED = 26
# The host's time from admission to a ready record with a place, and some slack.
VERIFY_DEADLINE = 30.0
REMOVAL_WAIT = VERIFY_DEADLINE + 20.0


def forged_datagram(source, destination, data):
    """Sends `data` as one UDP datagram that carries `source` (ip, port) as its sender.
    A raw socket writes the UDP header itself (checksum 0: none, which IPv4 allows);
    the kernel adds the IP header with the loopback address."""
    udp = struct.pack("!HHHH", source[1], destination[1], 8 + len(data), 0) + data
    s = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_UDP)
    try:
        s.sendto(udp, (destination[0], 0))
    finally:
        s.close()


class PeerLimits(sj.JoinedServer):
    def error_line(self, pattern, timeout):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            with self.server.errors_lock:
                for line in self.server.errors:
                    m = re.search(pattern, line)
                    if m:
                        return m
            time.sleep(0.1)  # polling the collected lines, bounded by the deadline
        with self.server.errors_lock:
            self.fail("no line matching %r; so far:\n%s" % (pattern, "\n".join(self.server.errors)))

    def test_a_forged_datagram_does_not_retire_a_player(self):
        a = self.join(b"Ann", VEHICLE_A)
        b = self.join(b"Bob", VEHICLE_B)
        retire = rc.event_message(rc.RACE_CONTROL, RETIRED, b"\x01", slot=a.place, session=a.session)
        forged = rc.frame(rc.header(1, 0, 0, 1, 2000), retire)
        victim = (rc.HOST, a.udp.getsockname()[1])
        for _ in range(20):
            forged_datagram(victim, a.server_udp, forged)
        # The forgeries reached the host as Ann's: they are counted against her node.
        self.error_line(r"^netcomm: dropped \d+ message\(s\) from node %d: result-changing message not on its "
                        r"TCP connection$" % a.own_id, rc.DEADLINE)
        # Ann's own retirement, on her TCP connection, is passed on.
        start = len(b.messages)
        a.send_event(rc.RACE_CONTROL, RETIRED, b"\x01", session=a.session, slot=a.place, reliable=True)
        b.wait_message(lambda m: m.event and m.event[:2] == (4, RETIRED), start=start, what="Ann's retirement")
        retirements = b.events(lambda e: e[:2] == (4, RETIRED))
        self.assertEqual(len(retirements), 1, "forged retirements reached Bob")
        self.assertEqual(retirements[0].event.slot, a.place)

    def test_a_booted_player_stays_out_until_the_operator_lets_it_in(self):
        a = self.join(b"Ann", VEHICLE_A)
        self.wait_status(["Ann (id: 1)"])
        self.assertIn("Booting Ann (id: 1).", ask(self.sock, "boot 1"))
        # The boot takes effect at the next step; a second later her connection ends.
        self.assertTrue(a.closed.wait(rc.DEADLINE), "Ann was not removed")
        with self.assertRaisesRegex(AssertionError, r"join refused: b'\\x03\\x00'"):
            rc.Client(*self.ports, PASSWORD, timeout=10.0)
        self.error_line(r"^netcomm: Refused 127\.0\.0\.1: booted \d+ s ago$", rc.DEADLINE)
        self.assertIn("unban <address>", ask(self.sock, "help"))
        self.assertIn("127.0.0.1 (Ann) may join again.", ask(self.sock, "unban 127.0.0.1"))
        self.assertIn("No ban holds 127.0.0.1.", ask(self.sock, "unban 127.0.0.1"))
        again = self.join(b"Ann", VEHICLE_A)
        self.assertGreaterEqual(again.place, 1)

    def test_a_node_that_never_gets_ready_is_listed_and_removed(self):
        a = self.join(b"Ann", VEHICLE_A)
        silent = rc.Client(*self.ports, PASSWORD)
        self.clients.append(silent)
        named = rc.Client(*self.ports, PASSWORD)
        self.clients.append(named)
        named.publish(rc.player_record(name=b"Cy", vehicle=VEHICLE_B))
        port = silent.tcp.getsockname()[1]
        want = ["127.0.0.1:%d (node: %d)" % (port, silent.own_id),
                "Cy 127.0.0.1:%d (node: %d)" % (named.tcp.getsockname()[1], named.own_id)]
        end = time.monotonic() + rc.DEADLINE
        while not all(w in ask(self.sock, "status") for w in want):
            self.assertLess(time.monotonic(), end, ask(self.sock, "status"))
            time.sleep(0.1)  # polling the status page, bounded by the deadline
        self.assertIn("Booting Cy", ask(self.sock, "boot node %d" % named.own_id))
        a.wait(lambda: named.own_id in a.removed, what="Cy's removal")
        m = self.error_line(r"^netcomm: removed node %d \(127\.0\.0\.1:%d\): no ready record with a place within "
                            r"30 s$" % (silent.own_id, port), REMOVAL_WAIT)
        self.assertTrue(m)
        a.wait(lambda: silent.own_id in a.removed, what="the silent node's removal")
        self.assertNotIn(a.own_id, a.removed)
        self.assertIn("Ann (id: 1)", ask(self.sock, "status"))


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=2).result
    sys.exit(0 if result.wasSuccessful() else 1)
