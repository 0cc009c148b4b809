"""The real server on the sample tree runs the weather as the authority.

With the server's "Weather=1" (the profile's fixed sunny point) a joined raw client
receives the 12-byte state (2/4, slot 63) at least every 2.5 s of race clock, with
an ambient temperature of 40..100 F and a track temperature that starts there and
climbs.

With "Weather=0" the server writes a generated script into the log folder's
weather.txt at the event's start, and every session reads the file again: the
states follow the generated block of the opening session, then, after the file is
replaced by a fast script and the operator moves on, the cloud, rain, wetness and
ambient temperature that script gives at each state's race clock. The file is read
by the layout reader of tests/ai/test_weather_file.py and the sky is worked out here
from the conditions. Every wait has a deadline."""
import os
import struct
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ai"))
import raw_client as rc  # noqa: E402
import test_session_join as sj  # noqa: E402
from e2e_support import ask, find_path  # noqa: E402
from test_dedicated_server import SETTINGS  # noqa: E402
from test_session_join import VEHICLE_A  # noqa: E402
from test_weather_file import SESSIONS, read_weather  # noqa: E402

STATE = (rc.VEHICLE_EVENT, 4)
COUNT = 6

# A state carries the script as it stood at the last one-second step before it.
STEP = 1.1
U16 = 65535.0

# Sunny and mild, cloud and heavy rain 6 s in, overcast and dry again 12 s in.
FAST = [(0.0, 35.0, 15.0), (0.10, 97.0, 25.0), (0.20, 65.0, 25.0)]  # minute, conditions %, ambient C
FAST_TRACK = 18.0
FAST_END = 15.0  # seconds of the session the test watches


def fast_file():
    lines = ["Weather", "{"]
    for name in SESSIONS:
        lines += [" " + name, " {", "  Conditions=%.2f" % FAST[0][1], "  OnPathWetness=0.00",
                  "  OffPathWetness=0.00", "  AmbientTemp=%.2f" % FAST[0][2], "  TrackTemp=%.2f" % FAST_TRACK]
        for minute, conditions, ambient in FAST[1:]:
            lines += ["  Minute=%.2f" % minute, "  {", "   Conditions=%.2f" % conditions,
                      "   AmbientTemp=%.2f" % ambient, "  }"]
        lines.append(" }")
    lines.append("}")
    return "\n".join(lines) + "\n"


def sky(c):
    """Cloudiness and rain of a conditions value (0..1)."""
    if c <= 0.6:
        return 0.0, 0.0
    if c <= 0.65:
        return (c - 0.6) * 20.00002, 0.0
    return 1.0, min(max((c - 0.7) * 3.3333333, 0.0), 1.0)


def at(points, t):
    """Conditions (0..1) and ambient temperature of (second, conditions %, ambient)
    points at t seconds, linear between points, the last point's beyond."""
    if t <= points[0][0]:
        return points[0][1] / 100, points[0][2]
    for (t0, c0, a0), (t1, c1, a1) in zip(points, points[1:]):
        if t < t1:
            f = (t - t0) / (t1 - t0)
            return (c0 + (c1 - c0) * f) / 100, a0 + (a1 - a0) * f
    return points[-1][1] / 100, points[-1][2]


def expected(points, t):
    """(cloud, rain, ambient) words the state holds at script time t."""
    c, ambient = at(points, t)
    cloud, rain = sky(c)
    return cloud * U16, rain * U16, ambient * 128


def unpack(m):
    return struct.unpack("<4H2h", m.event.payload[:12])


class WeatherState(sj.JoinedServer):
    # The server's "Weather" per test: 1 (a fixed sunny point) unless named here.
    WEATHER = {"test_states_follow_weather_txt": 0}

    def setUp(self):
        self.host(SETTINGS.replace("Weather=1", "Weather=%d" % self.WEATHER.get(self._testMethodName, 1)))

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


    def weather_file(self):
        return os.path.join(find_path(self.folder, "Log"), "weather.txt")

    def states(self, c, session, start=0):
        return [m for m in c.messages[start:] if m.event and m.event[:2] == STATE and m.event.session == session]

    def check_state(self, points, m, rained=None):
        """One state against the script at its race clock (the session's clock starts
        at 0): each word between its values at the last step and now."""
        cloud, rain, on, off, ambient, track = unpack(m)
        t = m.event.time
        lo, hi = expected(points, max(t - STEP, 0.0)), expected(points, t)
        for name, got, a, b, slack in (("cloud", cloud, lo[0], hi[0], 200), ("rain", rain, lo[1], hi[1], 200),
                                       ("ambient", ambient, lo[2], hi[2], 3)):
            self.assertLessEqual(min(a, b) - slack, got, "%s at %.2f s" % (name, t))
            self.assertLessEqual(got, max(a, b) + slack, "%s at %.2f s" % (name, t))
        self.assertEqual((m.event.slot, m.event.length), (63, 12))
        if rained is not None:
            # Both wetnesses rise with the rain at once and dry far slower than the test watches.
            most = max(rained(t - STEP), 0)
            for got in (on, off):
                self.assertGreaterEqual(got, min(rain, most) - 200, "wetness at %.2f s" % t)
                self.assertLessEqual(got, rained(t) + 200, "wetness at %.2f s" % t)
        return cloud, rain, on, track

    def test_states_follow_weather_txt(self):
        # The event's generated script, read as its layout says.
        with open(self.weather_file()) as f:
            blocks = read_weather(f.read())
        c = self.join(b"Ann", VEHICLE_A)
        first = c.session
        start, minutes = blocks[first]
        points = [(0.0, start["Conditions"], start["AmbientTemp"])] + [(60 * m, k, a) for m, k, a in minutes]
        got = c.wait(lambda: (lambda s: s if len(s) >= 3 else None)(self.states(c, first)), what="three states")
        # The track starts at the block's own figure.
        for m in got:
            self.check_state(points, m)
        self.assertAlmostEqual(unpack(got[0])[5] / 128, start["TrackTemp"], delta=0.5 + 0.02 * got[0].event.time)

        # The next session reads the file again: a fast script of its own.
        path = self.weather_file()
        with open(path + ".new", "w") as f:
            f.write(fast_file())
        os.replace(path + ".new", path)
        mark = len(c.messages)
        end = time.monotonic() + rc.DEADLINE
        while "Moving on" not in ask(self.sock, "nextsession"):
            self.assertLess(time.monotonic(), end, "the operator could not move on")
            time.sleep(0.1)  # the button comes back once the session runs
        nxt = c.wait_message(lambda m: m.event and m.event[:2] == (4, rc.NEXT_SESSION), start=mark,
                             what="the next session").event.session
        self.assertNotEqual(nxt, first)
        fast = [(60 * m, k, a) for m, k, a in FAST]
        opening = c.wait(lambda: (lambda s: s[0] if s else None)(self.states(c, nxt, mark)), what="a state")
        self.assertLess(opening.event.time, 2.5, "the session's clock starts again at 0")

        def rained(t):
            t = max(t, 0.0)
            return max([expected(fast, t)[1]] + [expected(fast, s / 4)[1] for s in range(0, int(t * 4) + 1)])

        c.wait(lambda: any(m.event.time >= FAST_END for m in self.states(c, nxt, mark)),
               timeout=rc.DEADLINE + FAST_END, what="%.0f s of the fast script" % FAST_END)
        seen = [self.check_state(fast, m, rained) for m in self.states(c, nxt, mark)]
        # It went through the script: sunny, then rain of 0.7 and more, then dry
        # skies over a wet track; the states kept coming.
        self.assertEqual(seen[0][:2], (0, 0))
        self.assertTrue(any(rain >= 0.7 * U16 for _, rain, _, _ in seen), seen)
        self.assertTrue(any(cloud == 65535 and rain == 0 and on >= 0.7 * U16 for cloud, rain, on, _ in seen), seen)
        self.assertAlmostEqual(seen[0][3] / 128, FAST_TRACK, delta=0.1)
        times = [m.event.time for m in self.states(c, nxt, mark)]
        for a, b in zip(times, times[1:]):
            self.assertLessEqual(b - a, 2.5 + 0.25, times)


if __name__ == "__main__":
    unittest.main()
