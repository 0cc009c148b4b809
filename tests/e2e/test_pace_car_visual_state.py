"""What a joined client sees of the pace car's visual state on the real server: in
the first practice the parked pace car's 2/2 states are 6 zero bytes, more than 4 s
of race clock apart; in the race, once its states show it on the track, its 2/2 keep
coming, never two within 0.125 s, 6 or 18 bytes by the length rule, with no emitter
active. Every wait has a deadline."""
import os
import re
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import ask  # noqa: E402
from test_session_join import JoinedServer, VEHICLE_A  # noqa: E402

PACE_SLOT = 48
ON_TRACK = 1 << 24


def pace_visual_states(client):
    return [m.event for m in client.events(lambda e: (e.category, e.subtype, e.slot) == (2, 2, PACE_SLOT))]


def pace_states(client):
    return [m.event for m in client.events(lambda e: (e.category, e.subtype, e.slot) == (1, 0, PACE_SLOT)
                                           and e.length >= 8)]


def status_word(event):
    return struct.unpack_from("<I", event.payload, 4)[0]


class PaceCarVisualState(JoinedServer):
    def check_form(self, e):
        self.assertEqual((e.category, e.subtype, e.delivery), (2, 2, 0))
        p = e.payload[:e.length]
        self.assertIn(e.length, (6, 18))
        long_form = len(p) == 18 and (p[6] != 0 or any(p[8:12]))
        self.assertEqual(e.length, 18 if long_form else 6, p.hex())
        for w in range(4):
            byte = p[3 - w]
            for level in ((byte >> 3 & 7) / 7, (byte & 7) / 7):
                self.assertTrue(0.0 <= level <= 1.0)
        if e.length == 18:
            self.assertEqual(p[7:], bytes(11), "no emitter of the pace car is active")

    def test_the_pace_car_publishes_its_visual_state(self):
        c = self.join(b"Ann", VEHICLE_A)
        # Parked in the first practice: its states off the track, status 5.
        c.wait(lambda: len(pace_visual_states(c)) >= 2, timeout=20.0, what="two visual states of the pace car")
        parked = pace_states(c)
        self.assertGreaterEqual(len(parked), 2)
        for e in parked:
            word = status_word(e)
            self.assertEqual(word & ON_TRACK, 0)
            self.assertEqual(word >> 28 & 7, 5)
        practice = pace_visual_states(c)
        for e in practice:
            self.check_form(e)
            self.assertEqual((e.length, e.payload[:6]), (6, bytes(6)))
        for a, b in zip(practice, practice[1:]):
            self.assertGreater(b.time - a.time, 4.0)

        self.move_on_until(c, lambda: re.search(r"^Session Info: *Race", ask(self.sock, "status"), re.M), "race",
                           timeout=120.0)
        first = c.wait(lambda: next((i for i, e in enumerate(c.messages) if e.event
                                     and (e.event.category, e.event.subtype, e.event.slot) == (1, 0, PACE_SLOT)
                                     and e.event.length >= 8 and status_word(e.event) & ON_TRACK), None),
                       timeout=90.0, what="the pace car on the track")
        c.wait(lambda: len([m for m in c.messages[first:] if m.event and
                            (m.event.category, m.event.subtype, m.event.slot) == (2, 2, PACE_SLOT)]) >= 3,
               timeout=30.0, what="the pace car's visual states on the track")
        racing = [m.event for m in c.messages[first:] if m.event and
                  (m.event.category, m.event.subtype, m.event.slot) == (2, 2, PACE_SLOT)]
        for e in racing:
            self.check_form(e)
        for a, b in zip(racing, racing[1:]):
            self.assertGreaterEqual(b.time - a.time, 0.125)


if __name__ == "__main__":
    unittest.main()
