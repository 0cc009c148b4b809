"""The pit-lane speeding rule recomputed from its definition alone (the overspeed
integral over the 22.222221 m/s limit at 40 Hz in float32 through struct, 7.5 to count
as sped, 15 for a stop/go without a stop, 150 to disqualify, the exit decision by flag
state and queue) and compared with tools/rule_probe, which runs the same pit-lane
visits through the server's rule step."""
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

    def test_the_issue_figures(self):
        self.assertAlmostEqual(expected(0, 0, [(25, 20)])[0], 55.6, delta=0.05)
        self.assertAlmostEqual(expected(0, 0, [(22.5, 20)])[0], 5.6, delta=0.05)


if __name__ == "__main__":
    unittest.main()
