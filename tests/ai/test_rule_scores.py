"""Race control's rule scores recomputed from their definitions alone, in float32 through
struct, and compared with tools/rule_probe, which runs the same cases through the
server's rule step:
- pit-lane speeding: the overspeed integral over the 22.222221 m/s limit at 40 Hz, 7.5
  to count as sped, 15 for a stop/go without a stop, 150 to disqualify, the exit decision
  by flag state and queue;
- a contact between two cars: its severity in the track's frame, the judgement's level L
  1.5 s later and the finding at sensitivity 1.5;
- the cut-track score at the step that ends a cut, and its finding."""
import math
import os
import random
import struct
import subprocess
import unittest

BINARY = os.environ.get("SW_BINARY_DIR", "")
PROBE = os.path.join(BINARY, "tools", "rule_probe")


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


LIMIT = f32(22.222221)
DT = f32(0.025)


def expected(flag, queued, legs):
    """(integral, sped in, sped out, outcome) where outcome is a tuple of the message."""
    integral, sped_in, sped_out, stopped = 0.0, False, False, False
    for k, (speed, seconds) in enumerate(legs):
        if k > 0:
            stopped, integral = True, 0.0
        over = f32(f32(speed) - LIMIT)
        for _ in range(int(seconds * 40.0 + 0.5)):
            if over > 0:
                integral = f32(integral + f32(over * DT))
            if integral > 7.5:
                if stopped:
                    sped_out = True
                else:
                    sped_in = True
    pass_through = queued == 2
    if not sped_in and not sped_out:
        outcome = (24, 2) if not stopped and pass_through else ()
    elif integral > 150:
        outcome = (28,)
    elif flag in (0, 1, 6, 7):
        if (sped_in and sped_out) or (not stopped and pass_through) or (not stopped and integral > 15):
            outcome = (23, 1, 0)
        else:
            outcome = (23, 2, 0)
    else:
        outcome = (23, 3, 0)
    return integral, sped_in, sped_out, outcome


def runs():
    rows = [
        (0, 0, [(25, 20)]), (0, 0, [(23, 12)]), (0, 0, [(20, 10), (23, 12)]), (1, 0, [(23, 12), (23, 12)]),
        (0, 2, [(22.5, 20)]), (0, 1, [(22.5, 20)]), (0, 2, [(23, 12)]), (0, 0, [(30, 20)]), (4, 0, [(30, 20)]),
        (3, 0, [(25, 20)]), (0, 0, [(22, 30)]), (7, 3, [(24, 5), (24, 5)]), (5, 0, [(23.5, 6)]),
    ]
    rnd = random.Random(59)
    for _ in range(60):
        legs = [(round(rnd.uniform(18.0, 32.0), 3), round(rnd.uniform(0.0, 25.0), 2)) for _ in range(rnd.randint(1, 3))]
        rows.append((rnd.randint(0, 8), rnd.randint(0, 3), legs))
    return rows


def fsum(*xs):
    total = 0.0
    for x in xs:
        total = f32(total + x)
    return total


def fmul(*xs):
    total = 1.0
    for x in xs:
        total = f32(total * x)
    return total


def dot(a, b):
    return fsum(*(f32(x * y) for x, y in zip(a, b)))


def unit2(x, y):
    """(x, y) scaled to unit length; a zero vector stays zero."""
    n = f32(math.sqrt(f32(f32(x * x) + f32(y * y))))
    return (f32(x / n), f32(y / n)) if n > 0 else (0.0, 0.0)


def car_axes(yaw):
    """Right, and back (its -forward), of a car turned by yaw about y: the columns of
    Ry(yaw), the frame's forward being its negated third column."""
    c, s = f32(math.cos(f32(yaw))), f32(math.sin(f32(yaw)))
    return (c, 0.0, f32(-s)), (s, 0.0, c)


def heading_cosine(v, yaw):
    """Velocity against heading; 0 standing still."""
    back = car_axes(yaw)[1]
    n = f32(math.sqrt(dot(v, v)))
    return f32(dot(v, [f32(-x) for x in back]) / n) if n > 0 else 0.0


def track_frame(theta):
    c, s = f32(math.cos(f32(theta))), f32(math.sin(f32(theta)))
    return (c, 0.0, s), (f32(-s), 0.0, c)


def contact_expected(row):
    """(severity, z, the other's heading cosine, L, outcome) for a contact row."""
    (theta, ax, az, avx, avz, ayaw, throttle, brake, steering, g1, g2, g3, g4, wrong_way,
     bx, bz, bvx, bvz, byaw, ref, bvx2, bvz2, byaw2, earlier) = [f32(x) for x in row]
    fwd, lat = track_frame(theta)
    va, vb = (avx, 0.0, avz), (bvx, 0.0, bvz)
    this_fwd, other_fwd = dot(va, fwd), dot(vb, fwd)
    this_excess, other_excess = f32(this_fwd - ref), f32(other_fwd - ref)
    this_lat, other_lat = dot(va, lat), dot(vb, lat)
    sep = (f32(bx - ax), 0.0, f32(bz - az))
    sep_along, sep_across = dot(sep, fwd), dot(sep, lat)
    right, back = car_axes(ayaw)
    n = f32(math.sqrt(dot(sep, sep)))
    x, z = (f32(dot(sep, right) / n), f32(dot(sep, back) / n)) if n > 0 else (0.0, 0.0)

    a = fmul(0.05, wrong_way)
    c = f32(abs(other_lat) / f32(14))
    c = f32(c + (f32(other_excess / f32(18)) if other_excess > 0 else f32(-other_excess / f32(70))))
    a = f32(a - 0.5) if c > 1 else f32(a + f32(0.5 - c))
    d = f32(abs(this_lat) / f32(35))
    d = f32(d + (fmul(0.025, this_excess) if this_excess > 0 else f32(-fmul(f32(0.0044444446), other_excess))))
    close = unit2(f32(this_fwd - other_fwd), f32(this_lat - other_lat))
    sep_unit = unit2(sep_along, sep_across)
    severity = f32(a + 1) if d > 1 else f32(a + d)
    severity = fsum(severity, fmul(0.225, fsum(fmul(close[0], sep_unit[0]), fmul(close[1], sep_unit[1]))))
    pedals = f32(fmul(0.75, throttle) - fmul(2, brake))
    severity = fsum(severity, fmul(0.25, f32(fmul(z, pedals) - fmul(x, steering))))
    severity = fsum(severity, f32(f32(fsum(g1, g2, g3, g4) - 2) / 16))
    if z > 0:
        severity = f32(severity - fmul(0.25, f32(math.sqrt(z))))
    rel = (f32(avx - bvx), 0.0, f32(avz - bvz))
    rel_speed = f32(math.sqrt(dot(rel, rel)))
    if rel_speed < 12:
        severity = fmul(severity, f32(rel_speed / f32(12)))
    cos_then = heading_cosine(vb, byaw)

    e = min(max(f32(cos_then - heading_cosine((bvx2, 0.0, bvz2), byaw2)), 0.0), f32(0.7))
    g = f32(1 - f32(math.sqrt(z))) if z > 0 else 1.0
    level = f32(fmul(e, g) + severity)
    sensitivity = 1.5
    if not level > sensitivity:
        outcome = ("none",)
    elif earlier >= 2:
        outcome = ("28",)
    elif level > 2 * sensitivity or earlier > 0:
        outcome = ("23", "1", "10")
    else:
        outcome = ("warn",)
    return severity, z, cos_then, level, outcome


def contact_rows():
    base = [0.3, 200, 60, 30, 5, -1.3, 1, 0, 0.2, 1, 1, 1, 1, 0, 203, 61, 25, 8, -1.2, 30, 20, 10, -0.5, 0]

    def row(**kw):
        r = list(base)
        names = ("theta ax az avx avz ayaw throttle brake steering g1 g2 g3 g4 wrong_way "
                 "bx bz bvx bvz byaw ref bvx2 bvz2 byaw2 earlier").split()
        for k, v in kw.items():
            r[names.index(k)] = v
        return r

    rows = [
        base,
        row(bvx=30, bvz=5),                        # no closing vector
        row(bx=200, bz=60),                        # no separation
        row(bx=200, bz=60, bvx=30, bvz=5),         # neither
        row(bvx=29, bvz=5.5, bvx2=29, bvz2=5.5, byaw2=-1.2),  # slow contact, below the sensitivity
        row(bx=196, bz=59),                        # the other behind: z > 0
        row(avx=70, avz=30, ref=20),               # d above 1: L 2, a warning
        row(avx=70, avz=30, ref=20, wrong_way=30),  # L 3.5: above twice the sensitivity
        row(avx=70, avz=30, ref=20, wrong_way=60),  # L 5
        row(bvx=10, bvz=40, ref=50),               # c above 1
        row(wrong_way=30), row(wrong_way=30, earlier=1), row(wrong_way=30, earlier=2),
        row(avx=-30, avz=-5, ayaw=1.8, bvx=40, bvz=20, brake=1, throttle=0),
    ]
    rnd = random.Random(5911)
    for _ in range(80):
        theta = rnd.uniform(-3.1, 3.1)
        fwd, lat = (math.cos(theta), math.sin(theta)), (-math.sin(theta), math.cos(theta))
        along, across = rnd.uniform(150, 400), rnd.uniform(-6, 6)
        ax, az = along * fwd[0] + across * lat[0], along * fwd[1] + across * lat[1]
        heading = -(theta + math.pi / 2) + rnd.uniform(-0.5, 0.5)

        def vel():
            sp, side = rnd.uniform(0, 70), rnd.uniform(-12, 12)
            return sp * fwd[0] + side * lat[0], sp * fwd[1] + side * lat[1]

        avx, avz = vel()
        bvx, bvz = vel()
        bvx2, bvz2 = vel()
        rows.append([round(v, 4) for v in (
            theta, ax, az, avx, avz, heading, rnd.uniform(0, 1), rnd.choice([0, 0, rnd.uniform(0, 1)]),
            rnd.uniform(-1, 1), *(rnd.uniform(0, 1.3) for _ in range(4)), rnd.choice([0, 0, 0, rnd.uniform(0, 40)]),
            ax + rnd.uniform(-6, 6), az + rnd.uniform(-6, 6), bvx, bvz, heading + rnd.uniform(-1, 1),
            rnd.uniform(15, 60), bvx2, bvz2, heading + rnd.uniform(-1.5, 1.5))] + [rnd.randint(0, 2)])
    return rows


DT = f32(0.025)


def cut_expected(row):
    """(finding, stop/go, lap validity, lowest cosine, rest, score) at the step that ends
    a cut; rest is the score less its place term and its lowest heading cosine."""
    (race, theta, gained, laps_diff, branch, start, time_off, lowest, earlier,
     along, lateral, vx, vz, yaw) = row
    race = bool(race)
    fwd, lat = track_frame(theta)
    v = (f32(vx), 0.0, f32(vz))
    lowest = min(f32(lowest), heading_cosine(v, yaw))
    time_off = f32(f32(time_off) + DT)
    assert abs(lateral) - 8 < 1, "the row must end the cut"
    place = fmul(0.725, gained) if race and gained > 0 else 0.0
    rest = 0.0
    if branch == 0:
        dist = f32(f32(f32(along) - f32(start)) + fmul(laps_diff, 10000))
        part = fmul(0.7, f32(dist - time_off))
        if time_off != 0:
            k = f32(f32(dist / time_off) - f32(0.875))
            if k > 0:
                part = f32(fmul(0.4, k) + part)
        rest = part if race else fmul(1.5, part)
    n = f32(math.sqrt(dot(v, v)))
    track_cos = f32(dot(v, fwd) / n) if n > 0 else 0.0
    rest = f32(rest + f32(track_cos - 1))
    score = fsum(place, rest, lowest)
    finding = score > 1.75
    stop_go = finding and race and (earlier >= 2 or score > 2.75)
    return finding, stop_go, 1 if finding else 2, lowest, rest, score


def cut_rows():
    # (race, theta, gained, laps_diff, branch, start, time_off, lowest, earlier, along, lateral, vx, vz, yaw)
    ahead = -math.pi / 2  # the heading of a car driving along +x
    rows = [
        (1, 0, 1, 0, 0, 200, 0.975, 1, 0, 230, 8.5, 30, 0, ahead),      # a place and 30 m in 1 s
        (1, 0, 0, 0, 0, 200, 0.975, 1, 0, 202, 8.5, 2, 0, ahead),       # 2 m in 1 s
        (1, 0, 0, 0, 0, 200, 0.975, 1, 2, 202, 8.5, 2, 0, ahead),       # caught twice
        (0, 0, 0, 0, 0, 200, 0.975, 1, 0, 202, -8.5, 2, 0, ahead),      # practice
        (1, 0, 0, 0, 0, 200, 0.975, 1, 0, 201, 8.5, 1, 0, ahead),       # 1 m in 1 s
        (1, 0, 0, 0, 0, 200, -0.025, 1, 0, 205, 8.5, 2, 0, ahead),      # no time off at all
        (1, 0, 2, 0, 1, 200, 0.975, 1, 0, 260, 8.5, 30, 0, ahead),      # began off the main track
        (1, 0, 0, 1, 0, 9990, 1.975, 1, 0, 40, 8.5, 25, 0, ahead),      # over the line
        (1, 0, 0, 0, 0, 200, 0.975, 1, 0, 230, 8.5, 0, 0, ahead),       # standing still
        (1, 0, 0, 0, 0, 200, 0.975, 1, 0, 170, 8.5, -30, 0, ahead),     # backwards
    ]
    rnd = random.Random(5912)
    for _ in range(80):
        theta = rnd.uniform(-3.1, 3.1)
        fwd, lat = (math.cos(theta), math.sin(theta)), (-math.sin(theta), math.cos(theta))
        sp, side = rnd.uniform(0, 50), rnd.uniform(-8, 8)
        start = rnd.uniform(100, 600)
        time_off = rnd.uniform(0.2, 4)
        rows.append(tuple(round(x, 4) if isinstance(x, float) else x for x in (
            rnd.randint(0, 1), theta, rnd.choice([0, 0, 1, 2, -1]), 0, rnd.choice([0, 0, 0, 1]), start, time_off,
            rnd.uniform(-1, 1), rnd.randint(0, 3), start + rnd.uniform(-5, 60), rnd.choice([-1, 1]) * rnd.uniform(0, 8.99),
            sp * fwd[0] + side * lat[0], sp * fwd[1] + side * lat[1], -(theta + math.pi / 2) + rnd.uniform(-1, 1))))
    return rows


def close(got, want, scale=2e-5):
    return abs(got - want) <= scale * max(1.0, abs(want))


def probe(lines):
    out = subprocess.run([PROBE], input="".join(l + "\n" for l in lines), capture_output=True, text=True,
                         timeout=300, check=True).stdout
    return out.splitlines()


class RuleScores(unittest.TestCase):
    @unittest.skipUnless(os.path.exists(PROBE), "tools/rule_probe not built")
    def test_pit_lane_outcomes_match_the_definition(self):
        rows = runs()
        text = "".join("%d %d %s\n" % (f, q, " ".join("%r %r" % leg for leg in legs)) for f, q, legs in rows)
        out = subprocess.run([PROBE], input=text, capture_output=True, text=True, timeout=120, check=True).stdout
        lines = out.splitlines()
        self.assertEqual(len(lines), len(rows), out)
        outcomes = set()
        for (flag, queued, legs), line in zip(rows, lines):
            with self.subTest(flag=flag, queued=queued, legs=legs):
                parts = line.split()
                self.assertEqual(parts[0], "run")
                integral, sped_in, sped_out, outcome = expected(flag, queued, legs)
                self.assertLessEqual(abs(float(parts[1]) - integral), 1e-5 * max(1.0, integral))
                self.assertEqual((parts[2], parts[3]), (str(int(sped_in)), str(int(sped_out))))
                got = () if parts[4:] == ["none"] else tuple(int(p) for p in parts[4:])
                self.assertEqual(got, outcome)
                outcomes.add(outcome)
        # The table reaches every outcome.
        self.assertTrue({(), (24, 2), (28,), (23, 1, 0), (23, 2, 0), (23, 3, 0)} <= outcomes, outcomes)

    @unittest.skipUnless(os.path.exists(PROBE), "tools/rule_probe not built")
    def test_contact_severity_and_level_match_the_definition(self):
        rows = contact_rows()
        lines = probe(["contact " + " ".join("%r" % x for x in r) for r in rows])
        self.assertEqual(len(lines), len(rows), lines)
        outcomes = set()
        for r, line in zip(rows, lines):
            with self.subTest(row=r):
                parts = line.split()
                severity, z, cosine, level, outcome = contact_expected(r)
                self.assertEqual(parts[0], "contact")
                got = [float(p) for p in parts[1:5]]
                self.assertTrue(close(got[0], severity, 1e-4), (got[0], severity))
                self.assertTrue(close(got[1], z), (got[1], z))
                self.assertTrue(close(got[2], cosine), (got[2], cosine))
                self.assertTrue(close(got[3], level, 1e-4), (got[3], level))
                if abs(level - 1.5) > 1e-3 and abs(level - 3.0) > 1e-3:
                    self.assertEqual(tuple(parts[5:]), outcome)
                outcomes.add(outcome)
        self.assertEqual(outcomes, {("none",), ("warn",), ("23", "1", "10"), ("28",)})

    @unittest.skipUnless(os.path.exists(PROBE), "tools/rule_probe not built")
    def test_cut_track_score_matches_the_definition(self):
        rows = cut_rows()
        lines = probe(["cut " + " ".join("%r" % x for x in r) for r in rows])
        self.assertEqual(len(lines), len(rows), lines)
        seen = set()
        for r, line in zip(rows, lines):
            with self.subTest(row=r):
                parts = line.split()
                finding, stop_go, validity, lowest, rest, score = cut_expected(r)
                self.assertEqual(parts[0], "cut")
                self.assertTrue(close(float(parts[4]), lowest), (parts[4], lowest))
                # The probe finds the rest where it lies in reach of its search.
                if parts[5] == "below":
                    self.assertLess(rest, 2.76 if not r[0] else -69.7)
                else:
                    self.assertTrue(close(float(parts[5]), rest, 1e-4), (parts[5], rest))
                if abs(score - 1.75) > 1e-3 and abs(score - 2.75) > 1e-3:
                    self.assertEqual([int(p) for p in parts[1:4]], [int(finding), int(stop_go), validity])
                seen.add((r[0], finding, stop_go))
        self.assertTrue({(1, False, False), (1, True, False), (1, True, True), (0, False, False), (0, True, False)} <= seen,
                        seen)

    def test_the_issue_figures(self):
        ahead = -math.pi / 2
        for row, score in [((1, 0, 1, 0, 0, 200, 0.975, 1, 0, 230, 8.5, 30, 0, ahead), 33.7),
                           ((1, 0, 0, 0, 0, 200, 0.975, 1, 0, 202, 8.5, 2, 0, ahead), 2.15),
                           ((0, 0, 0, 0, 0, 200, 0.975, 1, 0, 202, 8.5, 2, 0, ahead), 2.73),
                           ((1, 0, 0, 0, 0, 200, 0.975, 1, 0, 201, 8.5, 1, 0, ahead), 1.05)]:
            self.assertAlmostEqual(cut_expected(row)[5], score, delta=0.03)
        self.assertAlmostEqual(expected(0, 0, [(25, 20)])[0], 55.6, delta=0.05)
        self.assertAlmostEqual(expected(0, 0, [(22.5, 20)])[0], 5.6, delta=0.05)


if __name__ == "__main__":
    unittest.main()
