"""A penalty posted and served in the real program on the sample tree: one raw client
drives the shortened weekend (tests/e2e/test_race_weekend.py's steps) to the green,
then runs the pit lane over its limit without stopping (its own 6/1 messages take the
car in and out, its states give the speed the host judges). The server alone decides:
a pass-through, 4/23 "02 00" for the car's place. A second run through the lane at a
legal speed serves it: 4/24 "02". The race then ends with no lap taken for it and the
car not disqualified; the results file says so."""
import os
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import raw_client as rc  # noqa: E402
from test_race_weekend import EVENT_KEYS, FAST, GREEN_MSG, WeekendRun  # noqa: E402

PENALTY, SERVED = 23, 24
# The event's pit-lane limit, given by the Parts' own key: 50 mph.
LIMIT = 50 * 0.44704
IN_LANE, OUT = 2, 0


class RacePenalty(WeekendRun):
    EVENT_KEYS = EVENT_KEYS + "  RacePitMPH = 50\n"

    def run_pit_lane(self, c, driver, speed, seconds):
        """At `speed` (settled first), the car's own pit messages take it into the lane
        and out again `seconds` later, without a stop."""
        driver.set_speed(speed)
        end = time.monotonic() + 20
        while abs(driver.v - speed) > 0.05:
            self.assertLess(time.monotonic(), end, "the car never settled at %.1f m/s" % speed)
            time.sleep(0.05)
        c.send_event(rc.PIT, 1, bytes([IN_LANE]), session=c.session, slot=c.place, reliable=True)
        time.sleep(seconds)
        c.send_event(rc.PIT, 1, bytes([OUT]), session=c.session, slot=c.place, reliable=True)

    def test_a_pass_through_posted_by_the_server_and_served(self):
        (c,), _path = self.to_countdown([b"Cai"])
        self.step("in the formation, waiting for the green")
        green = self.wait_event(c, GREEN_MSG, 150, "the green flag")
        driver = self.drivers[0]
        driver.green = True
        self.step("racing, waiting for the start line")
        self.start_line(driver, green)

        # 4 m/s over the limit for 3 s: past the margin a pass-through allows, short of a stop/go.
        self.step("speeding through the pit lane")
        self.run_pit_lane(c, driver, LIMIT + 4.0, 3.0)
        posted = self.wait_event(c, PENALTY, 10, "the pass-through")
        self.assertEqual((posted.event.slot, posted.event.payload[:2]), (c.place, b"\x02\x00"))

        self.step("serving the pass-through")
        self.run_pit_lane(c, driver, LIMIT - 4.0, 3.0)
        served = self.wait_event(c, SERVED, 10, "the pass-through served")
        self.assertEqual((served.event.slot, served.event.payload[:1]), (c.place, b"\x02"))

        driver.set_speed(FAST)
        self.step("racing, waiting for the checkered flag")
        self.status("Race - Checkered", 120)
        race, slots = self.next_event()
        self.assertEqual(len(slots), 1, slots)
        s = slots[0]
        self.assertEqual(s["Driver"], "Cai")
        self.assertEqual((s["DQ"], s["DNF"]), ("0", "0"))
        # A penalty still queued at the finish would have cost a lap.
        self.assertEqual(int(s["Total Laps"]), int(race["Race Laps"]))
        # Exactly one of each: the host posted them once and relayed no copy.
        self.assertEqual(len(c.events(lambda e: e[:2] == (4, PENALTY))), 1)
        self.assertEqual(len(c.events(lambda e: e[:2] == (4, SERVED))), 1)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
