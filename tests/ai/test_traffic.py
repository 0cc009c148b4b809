"""Traffic against tools/traffic_probe: the track-order ring's walk equals Python's
sorted(..., reverse=True) (a stable sort) of the distances, on seeded sets moved
tick after tick; the line-up speed, the speed limits of a relation and the pass side
equal the rules computed here in float32, and the fixed point of the line-up gap for
a car ahead at the pace speed is printed; the courtesy rolls follow this file's own
copy of the classic linear congruential generator."""
import math
import os
import random
import struct
import subprocess
import unittest

BINARY = os.environ["SW_BINARY_DIR"]
PROBE = os.path.join(BINARY, "tools", "traffic_probe")


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def clamp(x, lo, hi):
    return min(max(x, lo), hi)


def line_up_speed(p, v, s, trend, along, lap_gap, on_main):
    """A car ahead in the line, nobody in the other line, not the pace lap."""
    p, v, s, trend = f32(p), f32(v), f32(s), f32(trend)
    h = f32(s + min(f32(7.0 * trend), 0.0))
    gap = lap_gap if on_main and lap_gap >= 50.0 else along
    return line_up_result(p, v, h, max(10.0, h), f32(f32(gap) - 6.0))


def behind_the_pace_car(p, v, h, along):
    """First in the line, the pace car on the track at h within 50 m along on the main
    path: the gap is the distance along, with no allowance for the cars' length."""
    p, v, h = f32(p), f32(v), f32(h)
    return line_up_result(p, v, h, max(h, 10.0), f32(along))


def line_up_result(p, v, h, l, e):
    o = clamp(f32((f32(5.0 * e) if e < 0 else e) + 50.0), 0.0, 125.0)
    c = clamp(f32(f32(p + (f32(h + f32(5.0 * e)) if e < 0 else h)) - v), 0.0, f32(2.0 * p))
    if v > c + 5.0:
        o = f32(o - f32(v - c))
    d = 0.5 if e < 30.0 else 0.45
    term = f32(f32(f32(c * f32(1.0 - d)) / p) + f32(f32(f32(o * d) * 0.02)))
    return f32(f32(l * term) * 0.95)


def run(lines):
    out = subprocess.run([PROBE], input="\n".join(lines) + "\n", capture_output=True, text=True, timeout=60, check=True)
    return out.stdout.splitlines()


class Ring(unittest.TestCase):
    def test_walk_is_the_stable_descending_order(self):
        rng = random.Random(20)
        commands, expected = [], []
        for _ in range(200):
            n = rng.randint(6, 48)
            d = [float(rng.randrange(12) * 25) for _ in range(n)]
            order = sorted(range(n), key=lambda i: d[i], reverse=True)
            commands.append("ring " + " ".join("%g" % x for x in d))
            expected.append(order)
            for _ in range(5):
                d = [(x + rng.randrange(5) * 4.0) % 300.0 for x in d]
                order = sorted(order, key=lambda i: d[i], reverse=True)
                commands.append("step " + " ".join("%g" % x for x in d))
                expected.append(order)
        got = run(commands)
        self.assertEqual(len(got), len(expected))
        for line, order in zip(got, expected):
            self.assertEqual([int(x) for x in line.split()], order)

    def test_five_cars_stay_in_list_order(self):
        self.assertEqual(run(["ring 10 50 30 70 20"]), ["0 1 2 3 4"])


class LineUpSpeed(unittest.TestCase):
    P = 22.222221

    def test_table(self):
        rng = random.Random(7)
        rows = [(self.P, 20.0, 20.0, 0.0, 26.0, 26.0, 1), (self.P, 20.0, 20.0, 0.0, 6.0, 6.0, 1),
                (self.P, 20.0, 20.0, 0.0, 40.0, 56.0, 1), (self.P, 20.0, 20.0, 0.0, 40.0, 56.0, 0),
                (0.0, 20.0, 20.0, 0.0, 26.0, 26.0, 1)]
        for _ in range(300):
            along = rng.uniform(-20.0, 120.0)
            rows.append((rng.uniform(10.0, 40.0), rng.uniform(0.0, 60.0), rng.uniform(0.0, 60.0),
                         rng.uniform(-2.0, 1.0), along, along + rng.uniform(-5.0, 40.0), rng.randint(0, 1)))
        commands = ["lineup %.9g %.9g %.9g %.9g %.9g %.9g %d" % r for r in rows]
        for r, line in zip(rows, run(commands)):
            p = max(f32(r[0]), f32(0.1))
            want = line_up_speed(p, *r[1:])
            self.assertAlmostEqual(float(line), want, delta=2e-4 * max(1.0, abs(want)), msg=str(r))

    def test_fixed_point_gap_behind_a_car_at_the_pace_speed(self):
        # The gap at which a follower at the pace speed is held at it: steps 4-6 with
        # v = h = P give l (1 - D + o D 0.02) 0.95 = P.
        lo, hi = 6.0, 60.0
        for _ in range(60):
            mid = (lo + hi) / 2
            if line_up_speed(self.P, self.P, self.P, 0.0, mid, mid, 0) > self.P:
                hi = mid
            else:
                lo = mid
        print("line-up fixed point: %.2f m centre to centre" % lo)
        self.assertAlmostEqual(lo, 11.26, delta=0.01)

    def test_behind_the_pace_car(self):
        rng = random.Random(9)
        rows = [(self.P, self.P, self.P, 5.26), (self.P, 20.0, 20.0, 26.0), (self.P, 20.0, 20.0, -8.0)]
        for _ in range(200):
            rows.append((rng.uniform(10.0, 40.0), rng.uniform(0.0, 60.0), rng.uniform(0.0, 60.0),
                         rng.uniform(-50.0, 50.0)))
        for r, line in zip(rows, run(["lineuppace %.9g %.9g %.9g %.9g" % r for r in rows])):
            want = behind_the_pace_car(max(f32(r[0]), f32(0.1)), *r[1:])
            self.assertAlmostEqual(float(line), want, delta=2e-4 * max(1.0, abs(want)), msg=str(r))

    def test_fixed_point_gap_behind_the_pace_car(self):
        # The first car of a line holds the pace speed this far behind the pace car,
        # centre to centre: the rule's own 6 m allowance is missing there, so the
        # gap settles near 5.3 m, under the 6 m a follower keeps.
        lo, hi = 0.0, 50.0
        for _ in range(60):
            mid = (lo + hi) / 2
            if behind_the_pace_car(self.P, self.P, self.P, mid) > self.P:
                hi = mid
            else:
                lo = mid
        print("fixed point behind the pace car: %.2f m centre to centre" % lo)
        self.assertAlmostEqual(lo, 5.26, delta=0.01)


class Lcg:
    """The classic generator: state * 214013 + 2531011, bits 16..30 out."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self):
        self.state = (self.state * 214013 + 2531011) & 0xFFFFFFFF
        return (self.state >> 16) & 0x7FFF


def floor_clamped(x):
    return math.floor(clamp(x, -100000.0, 100000.0))


def courtesy_flags(seed, aggression, courtesy, skill, others):
    """others: (status, pace skill, neighbour, its flag toward this car) per car."""
    rng = Lcg(seed)
    a, c, k = f32(aggression), f32(courtesy), f32(skill)
    flags = []
    for status, its_skill, neighbour, its_flag in others:
        status, its_skill = f32(status), f32(its_skill)
        m = floor_clamped(f32(f32(a - f32(0.5 * status)) * 150.0))
        if neighbour:
            m = floor_clamped(f32(f32(f32(f32(k - its_skill) * 100.0) + 1.0) * m))
        x = rng.next() % 1000
        give_way = 1000 - floor_clamped(f32(f32(f32(0.5 * status) + f32(0.5 * c)) * 200.0))
        flags.append(0 if x < m else 1 if x > give_way else its_flag)
    return flags


class Courtesy(unittest.TestCase):
    def test_ninety_seven_race_it(self):
        # Aggression 0.9 against status 0.5: m = 97, so the rolls 0..96 race it.
        self.assertEqual(floor_clamped(f32(f32(f32(0.9) - f32(0.5 * f32(0.5))) * 150.0)), 97)

    def test_seeded_table(self):
        rng = random.Random(11)
        commands, expected = [], []
        for _ in range(300):
            seed = rng.randrange(1 << 24)
            own = (rng.uniform(0.0, 0.9), rng.uniform(0.0, 1.0), rng.uniform(0.7, 1.1))
            others = [(rng.uniform(0.0, 1.0), rng.uniform(0.7, 1.1), rng.randint(0, 1), rng.randint(0, 1))
                      for _ in range(rng.randint(1, 12))]
            # The probe takes at most five neighbours, in order.
            taken = 0
            fixed = []
            for o in others:
                nb = o[2] and taken < 5
                taken += 1 if nb else 0
                fixed.append((o[0], o[1], 1 if nb else 0, o[3]))
            commands.append("courtesy %d %.9g %.9g %.9g " % ((seed,) + own) +
                            " ".join("%.9g %.9g %d %d" % o for o in fixed))
            expected.append(courtesy_flags(seed, *own, fixed))
        got = run(commands)
        self.assertEqual(len(got), len(expected))
        seen = set()
        for line, want in zip(got, expected):
            flags = [int(x) for x in line.split()]
            self.assertEqual(flags, want)
            seen.update(flags)
        self.assertEqual(seen, {0, 1})


def relation_limit(action, gap, v, vn, along, rel_lat, rel_along, aggression, on_main):
    """The speed target after one speed action toward a car ahead (999999 none)."""
    gap, v, vn, along = f32(gap), f32(v), f32(vn), f32(along)
    rel_lat, rel_along = f32(rel_lat), f32(rel_along)
    limit = None
    if action == 1:
        desired = f32(gap + f32(2.0 * f32(v - vn)))
        if on_main:
            desired = max(desired, gap)
        if along < desired:
            limit = f32(v + f32(f32(along - desired) / max(f32(aggression), f32(0.01))))
    elif action == 2 and along > 0:
        c = f32(abs(rel_lat) * (1.0 if on_main else 0.25))
        its = f32(v + rel_along) if along < 12 else vn
        if along <= 10 and c < 2:
            limit = max(f32(its + 2.0), 20.0)
        elif c < 10:
            limit = max(f32(f32(its + 2.0) + f32(1.25 * f32(c - 2.0))), 20.0)
    elif action == 4:
        limit = f32(vn - 2.0)
    target = 999999.0
    if limit is not None and limit < target:
        target = min(target, max(limit, 5.0))
    return target


def pass_side(flag, along, closing, lateral, line, left, right, fraction, since):
    """The asked car on the main path, the asker too, neither in the line-up."""
    along, closing, lateral, line = f32(along), f32(closing), f32(lateral), f32(line)
    left, right = f32(left), f32(right)

    def by_lateral(otherwise):
        if lateral > f32(line - 1.0) and lateral > f32(3.0 - left):
            return 8
        if lateral < line and lateral < f32(right - 4.0):
            return 9
        return otherwise

    result = 20
    if flag == 0 and closing < -0.1 and f32(max(f32(along - 4.0), 0.0) / -closing) < 2.0:
        result = by_lateral(20)
    if f32(fraction) < 0.7 and f32(100.0 - f32(100.0 - f32(since))) > 1.0:
        result = by_lateral(result)
    return result


class Relations(unittest.TestCase):
    def test_speed_limits(self):
        rng = random.Random(5)
        rows = [(1, 8.0, 20.0, 20.0, 6.0, 0.0, 0.0, 0.5, 1), (1, 8.0, 25.0, 20.0, 20.0, 0.0, -5.0, 0.5, 1),
                (1, 8.0, 15.0, 20.0, 6.0, 0.0, 5.0, 0.5, 0), (1, 8.0, 15.0, 20.0, 6.0, 0.0, 5.0, 0.5, 1),
                (1, 8.0, 25.0, 20.0, 9.0, 0.0, -5.0, 0.0, 1), (2, 0.0, 30.0, 25.0, 8.0, 1.0, -5.0, 0.5, 1),
                (2, 0.0, 30.0, 25.0, 15.0, 1.0, -5.0, 0.5, 1), (2, 0.0, 30.0, 25.0, 15.0, 6.0, -5.0, 0.5, 1),
                (2, 0.0, 30.0, 25.0, 15.0, 12.0, -5.0, 0.5, 0), (2, 0.0, 30.0, 10.0, 8.0, 0.5, -20.0, 0.5, 1),
                (4, 0.0, 30.0, 25.0, 8.0, 0.0, 0.0, 0.5, 1)]
        for _ in range(400):
            rows.append((rng.choice([1, 2, 4]), rng.uniform(0.0, 12.0), rng.uniform(0.0, 60.0), rng.uniform(0.0, 60.0),
                         rng.uniform(-20.0, 40.0), rng.uniform(-14.0, 14.0), rng.uniform(-20.0, 20.0),
                         rng.uniform(0.0, 0.9), rng.randint(0, 1)))
        commands = ["apply %d %.9g %.9g %.9g %.9g %.9g %.9g %.9g %d" % r for r in rows]
        for r, line in zip(rows, run(commands)):
            want = relation_limit(*r)
            self.assertAlmostEqual(float(line), want, delta=2e-4 * max(1.0, abs(want)), msg=str(r))

    def test_pass_side(self):
        rng = random.Random(9)
        rows = [(0, 8.0, -10.0, 0.0, 0.0, 6.0, 6.0, 1.0, 0.0),    # closing, room below: low
                (0, 8.0, -10.0, -2.0, 0.0, 6.0, 6.0, 1.0, 0.0),   # below the line: high
                (0, 8.0, -10.0, -4.0, 0.0, 6.0, 6.0, 1.0, 0.0),   # hugging the low edge: high
                (0, 8.0, -10.0, -2.5, -1.0, 4.0, 1.0, 1.0, 0.0),  # no room either side
                (0, 30.0, -10.0, 0.0, 0.0, 6.0, 6.0, 1.0, 0.0),   # 2.6 s away: hold
                (0, 8.0, -0.05, 0.0, 0.0, 6.0, 6.0, 1.0, 0.0),    # not closing: hold
                (3, 8.0, -10.0, 0.0, 0.0, 6.0, 6.0, 1.0, 0.0),    # caution: hold
                (3, 8.0, 0.0, 0.0, 0.0, 6.0, 6.0, 0.5, 2.0),      # a slow car: pass
                (3, 8.0, 0.0, 0.0, 0.0, 6.0, 6.0, 0.5, 0.5)]      # slow only just now
        for _ in range(400):
            rows.append((rng.choice([0, 0, 3]), rng.uniform(0.0, 40.0), rng.uniform(-20.0, 5.0),
                         rng.uniform(-6.0, 6.0), rng.uniform(-4.0, 4.0), rng.uniform(2.0, 8.0), rng.uniform(2.0, 8.0),
                         rng.uniform(0.3, 1.0), rng.uniform(0.0, 3.0)))
        commands = ["pass %d %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g" % r for r in rows]
        got = [int(x) for x in run(commands)]
        self.assertEqual(got, [pass_side(*r) for r in rows])
        self.assertEqual(got[:9], [8, 9, 9, 20, 20, 20, 20, 8, 20])


if __name__ == "__main__":
    unittest.main()
