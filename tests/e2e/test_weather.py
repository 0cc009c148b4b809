"""The real server on the sample tree runs the weather as the authority: a joined raw
client receives the 12-byte state (2/4, slot 63) of the fixed sunny point the
server's "Weather=1" maps to, at least every 2.5 s of race clock, with an ambient
temperature of 40..100 F and a track temperature that starts there and climbs.
Every wait has a deadline."""
import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import raw_client as rc  # noqa: E402
import test_session_join as sj  # noqa: E402
from test_session_join import VEHICLE_A  # noqa: E402

STATE = (rc.VEHICLE_EVENT, 4)
COUNT = 6


class WeatherState(sj.JoinedServer):
    def test_state_reaches_a_client(self):
        c = self.join(b"Ann", VEHICLE_A)
        states = lambda: c.events(lambda e: e[:2] == STATE)  # noqa: E731
        c.wait(lambda: len(states()) >= COUNT, what="%d weather states" % COUNT)
        got = states()[:COUNT]
        for m in got:
            e = m.event
            self.assertEqual((e.slot, e.length, e.delivery), (63, 12, 0))
            cloud, rain, on, off, ambient, track = struct.unpack("<4H2h", e.payload[:12])
            self.assertEqual((cloud, rain, on, off), (0, 0, 0, 0))  # sunny and dry
            # 40..100 F, give or take the 1/128 C the message carries.
            self.assertTrue(40 - 0.01 <= ambient / 128 * 1.8 + 32 <= 100 + 0.01, ambient)
        first = struct.unpack("<4H2h", got[0].event.payload[:12])
        last = struct.unpack("<4H2h", got[-1].event.payload[:12])
        # The track started at the ambient temperature (before we joined) and climbs
        # towards ambient + 6.55 C (conditions 0.35) + 0.1 a car, 0.2 % of the gap a second.
        self.assertEqual(first[4], last[4])
        self.assertGreaterEqual(first[5], first[4])
        self.assertGreater(last[5], first[5])
        self.assertLess(last[5], first[4] + 128 * (6.55 + 0.1 * 16))
        times = [m.event.time for m in got]
        for a, b in zip(times, times[1:]):
            self.assertGreaterEqual(b - a, 0.9, times)
            self.assertLessEqual(b - a, 2.5 + 0.25, times)


if __name__ == "__main__":
    unittest.main()
