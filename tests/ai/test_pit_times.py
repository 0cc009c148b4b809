"""Pit stop times recomputed here from the stop's definitions alone (crew services
and their real lengths, the drawn extra, floors, base, the 100-s cap, refuelling at
12 L/s after 1 + 2u s, jack lifts at the crew's time) in float32 through struct, and
compared with tools/pit_probe, which runs the same requests through the server's pit
control with the random tables filled. Also: the fuel choices against US gallons and
the unit factors in the sources against their definitions."""
import os
import random
import re
import struct
import subprocess
import unittest

BINARY = os.environ.get("SW_BINARY_DIR", "")
SOURCE = os.environ.get("SW_SOURCE_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
PROBE = os.path.join(BINARY, "tools", "pit_probe")


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def ulp(x):
    """The distance to the next float32 above |x|."""
    b = struct.unpack("<I", struct.pack("<f", abs(x)))[0]
    return struct.unpack("<f", struct.pack("<I", b + 1))[0] - f32(abs(x))


GALLON = 3.785411784
FUEL = [f32(v) for v in (0.0, 9.46353, 20.819765, 41.63953, 62.459297, 83.27906)]
START = f32(200.0)
SCRIPT_TIME = f32(10.0)  # every service's script time with no crew loaded


def real_length(s, superspeedway, left):
    a = 10.0 if superspeedway else 13.5
    table = {
        0: 0.0, 1: 3.0,
        2: 6.0 if superspeedway else 7.0,
        3: 8.0 if superspeedway else 10.5,
        4: 10.5 if superspeedway else 14.0,
        5: 9.0 if left else 9.5, 6: 9.0 if left else 9.5,
        7: a if left else a + 0.5,
        8: 9.5 if left else 9.0, 9: 9.5 if left else 9.0,
        10: a + 0.5 if left else a,
        11: 14.1, 12: 14.1, 13: 14.1,
    }
    return f32(table[s])


def crew_service(fuel, tank, choice, tyres):
    e = 0.0
    if tank > 0:
        e = f32(FUEL[choice] / f32(tank))
        room = f32(f32(f32(tank) - f32(fuel)) / f32(tank))
        e = min(e, room)
        e = max(e, 0.0)
    if tyres == 0:
        bands = [(0.01, 0), (0.25, 1), (0.5, 2), (0.75, 3)]
        other = 4
    else:
        first = {1: 5, 2: 8, 3: 11}[tyres]
        bands = [(0.01, first), (0.5, first + 1)]
        other = first + 2
    for limit, s in bands:
        if e <= f32(limit):
            return s
    return other


# (start, end) of each side's jack window after the work start: [tyres][left-handed] -> (left, right)
WINDOWS = {
    (1, True): ((7.7, 14.26), None), (1, False): ((5.46, 12.166), None),
    (2, True): (None, (5.46, 12.166)), (2, False): (None, (7.7, 14.26)),
    (3, True): ((16.7, 21.7), (5.3, 11.2)), (3, False): ((5.3, 11.2), (16.7, 21.7)),
}


def lift(c, window):
    if window is None:
        return 0.0
    start, end = f32(window[0]), f32(window[1])
    x = f32(c - START)
    if x >= end:
        return 0.0
    if x >= f32(start + f32(0.5)):
        return f32(0.18)
    if x >= start:
        return f32(f32(x - start) * f32(0.36))
    return 0.0


def expected(q):
    fuel, tank, choice, tyres, wedge, bar, grille, repair, penalty, ssw, left, short, r, u = q
    s = crew_service(fuel, tank, choice, tyres)
    d = real_length(s, ssw, left)
    f = min(max(f32(f32(0.5) * f32(r) ** 5 + f32(0.35)), 0.0), 1.0)
    extra = f32(f32(f32(f) * d) * f32(0.2))
    crew = 0.0 if s == 0 else f32(d + extra)
    rate = None if d + extra == 0 else f32(SCRIPT_TIME / f32(d + extra))
    floor = max([0.0] + [v for on, v in ((repair, 8.0), (wedge, 5.3), (bar, 5.4), (grille, 6.5)) if on])
    floor = f32(floor)
    base = f32(penalty)
    if short and not left:
        base = f32(base + 12.0)
    base = f32(base + f32(2.0 * f32(u)))  # a computer car's variation
    length = min(max(f32(max(crew, floor) + base), 0.0), 100.0)
    refuel = f32(f32(START + 1.0) + f32(2.0 * f32(u)))
    target = min(max(f32(f32(fuel) + FUEL[choice]), 0.0), f32(tank))
    refuels = target > f32(fuel)
    samples = []
    end = f32(START + length)
    level = f32(fuel)
    k = 0
    while True:
        t = f32(START + f32(0.25 * k))
        if t >= end:
            break
        if refuels and t > refuel:
            level = min(f32(f32(fuel) + f32(12.0 * f32(t - refuel))), target)
        jack = None
        if tyres:
            c = f32(START + f32(rate * f32(t - START)))
            lw, rw = WINDOWS[(tyres, bool(left))]
            lv, rv = lift(c, lw), lift(c, rw)
            jack = (lv, rv, lv, rv)
        samples.append((t, level, jack))
        k += 1
    final = target if refuels else f32(fuel)
    return dict(s=s, d=d, extra=extra, crew=crew, floor=floor, base=base, length=length, refuel=refuel,
                target=target, rate=rate, samples=samples, final=final)


def requests():
    rows = []
    # Every service on both track kinds and both pit sides: tyre kind and fuel share pick it.
    by_service = [(0, 0), (0, 1), (0, 3), (0, 4), (0, 5)] + [(t, c) for t in (1, 2, 3) for c in (0, 3, 5)]
    rng = random.Random(40)
    for ssw in (0, 1):
        for left in (0, 1):
            for tyres, choice in by_service:
                rows.append((0.0, 100.0, choice, tyres, rng.randint(0, 1), rng.randint(0, 1), rng.randint(0, 1),
                             rng.randint(0, 1), 0, ssw, left, 0, round(rng.uniform(-1, 1), 3),
                             round(rng.uniform(0, 1), 3)))
    rows += [
        # service 12 on a speedway with left-handed pits and r = 1: extra 2.397, rate 10 / 16.497
        (40.0, 80.0, 3, 3, 0, 0, 0, 0, 0, 0, 1, 0, 1.0, 0.0),
        # "1 Can" into a tank 30 L short: fills to capacity
        (50.0, 80.0, 3, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0.5, 0.25),
        # wedge and track bar, no tyres, no fuel: the 5.4-s floor
        (50.0, 80.0, 0, 0, 1, 1, 0, 0, 0, 1, 1, 0, -1.0, 0.0),
        # a 15-s penalty served, repair, right-handed pits on the short pit lane
        (10.0, 90.0, 5, 2, 0, 0, 1, 1, 15, 0, 0, 1, -0.4, 0.9),
        # the short pit lane with left-handed pits holds nothing
        (10.0, 90.0, 1, 1, 0, 0, 0, 0, 0, 1, 1, 1, 0.2, 0.6),
        # the 100-s cap
        (10.0, 90.0, 5, 3, 1, 1, 1, 1, 95, 0, 0, 1, 0.9, 1.0),
        # a full tank takes no fuel
        (80.0, 80.0, 5, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0.0, 0.5),
        BENCH_STOP,
    ]
    return rows


# The computer car's stop on the scripted-car bench (tests/ai/bench_pit_test.cpp): the
# sample setup's 80-litre tank holding 20, "2 Cans", all four tyres, a speedway with
# left-handed pits, r = 0.5 and u = 0.25.
BENCH_STOP = (20.0, 80.0, 5, 3, 0, 0, 0, 0, 0, 0, 1, 0, 0.5, 0.25)


def run_probe(rows):
    text = "".join(" ".join(str(v) for v in q) + "\n" for q in rows)
    out = subprocess.run([PROBE], input=text, capture_output=True, text=True, timeout=120, check=True).stdout
    stops, cur = [], None
    for line in out.splitlines():
        parts = line.split()
        if parts[0] == "stop":
            cur = dict(head=[float(x) for x in parts[1:]], fuel=[], jack=[])
            stops.append(cur)
        elif parts[0] == "fuel":
            cur["fuel"].append(tuple(float(x) for x in parts[1:]))
        elif parts[0] == "jack":
            cur["jack"].append(tuple(float(x) for x in parts[1:]))
        elif parts[0] == "end":
            cur["end"] = (float(parts[1]), int(parts[2]))
        else:
            raise AssertionError("probe line: " + line)
    return stops


class PitTimes(unittest.TestCase):
    def close(self, got, want, what, tol=2e-5):
        self.assertLessEqual(abs(got - want), tol * max(1.0, abs(want)), "%s: got %r, want %r" % (what, got, want))

    @unittest.skipUnless(os.path.exists(PROBE), "tools/pit_probe not built")
    def test_stops_match_the_definitions(self):
        rows = requests()
        stops = run_probe(rows)
        self.assertEqual(len(stops), len(rows))
        services = set()
        for q, got in zip(rows, stops):
            with self.subTest(request=q):
                want = expected(q)
                s, d, extra, crew, floor, base, length, refuel, target, rate = got["head"]
                services.add((int(s), q[9], q[10]))
                self.assertEqual(int(s), want["s"])
                self.close(d, want["d"], "d")
                self.close(extra, want["extra"], "extra")
                self.close(crew, want["crew"], "crew length")
                self.close(floor, want["floor"], "floor")
                self.close(base, want["base"], "base")
                self.close(length, want["length"], "stop length")
                self.close(target, want["target"], "target fuel")
                if want["target"] > f32(q[0]):
                    self.close(refuel, want["refuel"], "refuelling start")
                if want["rate"] is not None:
                    self.close(rate, want["rate"], "rate")
                self.assertEqual(len(got["fuel"]), len(want["samples"]))
                for (t, litres), (wt, wl, wj) in zip(got["fuel"], want["samples"]):
                    self.close(t, wt, "sample time")
                    self.close(litres, wl, "fuel at %.2f" % t, tol=1e-4)
                if q[3]:
                    self.assertEqual(len(got["jack"]), len(want["samples"]))
                    for row, (wt, wl, wj) in zip(got["jack"], want["samples"]):
                        for k in range(4):
                            self.close(row[1 + k], wj[k], "jack %d at %.2f" % (k, wt), tol=1e-4)
                else:
                    self.assertEqual(got["jack"], [])
                self.close(got["end"][0], want["final"], "fuel at the end")
                self.assertEqual(got["end"][1], 4)
        # Every one of the 14 services on both track kinds and both pit sides.
        self.assertEqual(len(services), 14 * 4)

    @unittest.skipUnless(os.path.exists(PROBE), "tools/pit_probe not built")
    def test_the_documented_cases(self):
        stops = run_probe(requests()[-8:])
        s, d, extra, crew, floor, base, length, refuel, target, rate = stops[0]["head"]
        self.assertEqual(int(s), 12)
        self.close(extra, 0.85 * 14.1 * 0.2, "extra")
        self.close(rate, 10 / 16.497, "rate")
        can = stops[1]
        self.close(can["head"][8], 80.0, "filled to the tank")
        self.close(can["head"][7], 201.5, "refuelling from 1 + 2u")
        # 12 L/s: half a second after the start of refuelling, 6 litres in.
        self.assertIn((202.0, 56.0), [(t, round(v, 4)) for t, v in can["fuel"]])
        self.close(stops[2]["head"][4], 5.4, "the larger floor")
        self.close(stops[2]["head"][6], 5.4, "no crew work, no variation: the floor alone")
        self.close(stops[5]["head"][6], 100.0, "the cap")

    def test_the_bench_stop_lasts_as_computed_here(self):
        want = expected(BENCH_STOP)
        self.assertEqual(want["s"], 13)
        with open(os.path.join(SOURCE, "tests", "ai", "bench_pit_test.cpp"), encoding="utf-8") as f:
            m = re.search(r"kBenchStopLength = ([0-9.]+)f;", f.read())
        self.assertIsNotNone(m)
        self.assertEqual(f32(float(m.group(1))), want["length"])

    def test_fuel_choices_are_gallons(self):
        for gallons, litres in zip((2.5, 5.5, 11.0, 16.5, 22.0), FUEL[1:]):
            with self.subTest(gallons=gallons):
                exact = gallons * GALLON
                self.assertLessEqual(abs(litres - exact), ulp(exact) * 1.0000001)
        # 62.459297 is the step above 16.5 gallons; the Part's value stays.
        self.assertGreater(FUEL[4], f32(16.5 * GALLON))

    def test_unit_factors_in_the_sources(self):
        factors = {
            "2.236936292054402": 1 / 0.44704,  # m/s to miles per hour
            "3.6": 3.6,  # m/s to km/h
            "0.14503773773870307": 1 / 6.894757293168361,  # kPa to psi
            "0.39370078740157477": 1 / 2.54,  # cm to inches
        }
        text = ""
        for name in ("pit_control.cpp", "pit_menu.cpp"):
            with open(os.path.join(SOURCE, "ai", name), encoding="utf-8") as f:
                text += f.read()
        for literal, value in factors.items():
            with self.subTest(literal):
                self.assertRegex(text, r"\b" + re.escape(literal) + r"\b")
                self.assertLess(abs(float(literal) - value), 1e-9)


if __name__ == "__main__":
    unittest.main()
