"""Traffic against tools/traffic_probe: the track-order ring's walk equals Python's
sorted(..., reverse=True) (a stable sort) of the distances, on seeded sets moved
tick after tick; the line-up speed equals the station-keeping rule computed here in
float32, and the fixed point of its gap for a car ahead at the pace speed is
printed."""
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
    l = max(10.0, h)
    gap = lap_gap if on_main and lap_gap >= 50.0 else along
    e = f32(f32(gap) - 6.0)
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


if __name__ == "__main__":
    unittest.main()
