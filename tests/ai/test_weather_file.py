"""Generated weather against references made here: weather.txt read by a reader
written from the file's layout alone, and the scripts' daily warmth fitted by numpy."""
import math
import os
import re
import subprocess
import tempfile
import unittest

import numpy as np

BINARY = os.environ.get("SW_BINARY_DIR", "")
PROBE = os.path.join(BINARY, "tools", "weather_probe")

SESSIONS = ["TestDay", "Practice1", "Practice2", "Practice3", "Practice4", "Qualify", "Warmup", "Race",
            "DrivingSchool"]
# Default starts: day x 86400 + hour x 3600.
STARTS = [1 * 86400 + 12 * 3600, 2 * 86400 + 11 * 3600, 2 * 86400 + 13 * 3600, 3 * 86400 + 9 * 3600,
          3 * 86400 + 10.25 * 3600, 3 * 86400 + 13 * 3600, 4 * 86400 + 9.5 * 3600, 4 * 86400 + 14 * 3600,
          1 * 86400 + 12 * 3600]
NUMBER = r"(-?\d+\.\d\d)"


def probe(requests):
    out = subprocess.run([PROBE], input="".join(r + "\n" for r in requests), capture_output=True, text=True,
                         timeout=280, check=True).stdout
    return out.splitlines()


def scripts(lines):
    """The point lists of "generate" answers, as (time, ambient, conditions) arrays."""
    out = []
    i = 0
    while i < len(lines):
        head = lines[i].split()
        assert head[0] == "points", lines[i]
        n = int(head[1])
        out.append(np.array([[float(x) for x in line.split()] for line in lines[i + 1:i + 1 + n]]))
        i += 1 + n
    return out


def read_weather(text):
    """weather.txt by its layout: exact indentation, the session blocks in order, each
    with its five start values and its timed points. Fails on anything else."""
    lines = text.split("\n")
    assert lines[-1] == "", "no final line break"
    lines = lines[:-1]
    pos = 0

    def take(pattern):
        nonlocal pos
        m = re.fullmatch(pattern, lines[pos])
        assert m, "line %d %r does not match %r" % (pos + 1, lines[pos], pattern)
        pos += 1
        return m

    take("Weather")
    take(r"\{")
    blocks = []
    for name in SESSIONS:
        take(" " + name)
        take(" \\{")
        start = {key: float(take("  %s=%s" % (key, NUMBER)).group(1))
                 for key in ("Conditions", "OnPathWetness", "OffPathWetness", "AmbientTemp", "TrackTemp")}
        points = []
        while re.fullmatch("  Minute=.*", lines[pos]):
            minute = float(take("  Minute=" + NUMBER).group(1))
            take("  \\{")
            conditions = float(take("   Conditions=" + NUMBER).group(1))
            ambient = float(take("   AmbientTemp=" + NUMBER).group(1))
            take("  \\}")
            points.append((minute, conditions, ambient))
        take(" \\}")
        blocks.append((start, points))
    take(r"\}")
    assert pos == len(lines), "lines after the end"
    return blocks


class WeatherFile(unittest.TestCase):
    def setUp(self):
        self.assertTrue(os.path.exists(PROBE), "tools/weather_probe is not built")

    def test_written_file(self):
        for seed in (3, 17, 2024):
            with self.subTest(seed=seed), tempfile.TemporaryDirectory() as d:
                path = os.path.join(d, "weather.txt")
                self.assertEqual(probe(["write %d %s" % (seed, path)]), ["written"])
                with open(path, "rb") as f:
                    blocks = read_weather(f.read().decode("ascii"))
                (script,) = scripts(probe(["generate %d Road 77 0.5" % seed]))
                times, ambient, conditions = script[:, 0], script[:, 1], script[:, 2]
                for name, start, (values, points) in zip(SESSIONS, STARTS, blocks):
                    # The start state: the script interpolated at the session's start.
                    self.assertAlmostEqual(values["Conditions"], np.interp(start, times, conditions) * 100,
                                           delta=0.0051, msg=name)
                    self.assertAlmostEqual(values["AmbientTemp"], np.interp(start, times, ambient), delta=0.0051,
                                           msg=name)
                    for key in ("Conditions", "OnPathWetness", "OffPathWetness"):
                        self.assertTrue(0 <= values[key] <= 100, (name, key))
                    self.assertGreaterEqual(values["OffPathWetness"], values["OnPathWetness"], name)
                    # The points within 150 minutes after it, rising, each as in the script.
                    minutes = [p[0] for p in points]
                    self.assertTrue(all(0 < m < 150 for m in minutes), (name, minutes))
                    self.assertEqual(minutes, sorted(set(minutes)), name)
                    inside = (times > start) & (times < start + 9000)
                    self.assertEqual(len(points), int(inside.sum()), name)
                    for (m, c, a), t, wc, wa in zip(points, times[inside], conditions[inside], ambient[inside]):
                        self.assertAlmostEqual(m, (t - start) / 60, delta=0.0051)
                        self.assertAlmostEqual(c, wc * 100, delta=0.0051)
                        self.assertAlmostEqual(a, wa, delta=0.0051)

    def test_daily_warmth(self):
        # 200 five-day road-course scripts: the temperature's daytime term is 10 x
        # sin(pi x time of day / 86400), under the walks' noise.
        got = scripts(probe(["generate %d Road 77 0.35" % seed for seed in range(1, 201)]))
        self.assertEqual(len(got), 200)
        pts = np.concatenate(got)
        sun = np.sin(math.pi * np.mod(pts[:, 0], 86400) / 86400)
        design = np.column_stack([sun, np.ones_like(sun)])
        (slope, _), *_ = np.linalg.lstsq(design, pts[:, 1], rcond=None)
        self.assertAlmostEqual(slope, 10, delta=1)
        self.assertEqual(np.float32(0.0000363610260832152), np.float32(math.pi / 86400))

    def test_ovals_stay_dry(self):
        got = scripts(probe(["generate %d Oval 95 1" % seed for seed in range(1, 1001)]))
        c = np.concatenate([s[:, 2] for s in got]).astype(np.float32)
        self.assertGreaterEqual(c.min(), np.float32(0.40200004))
        self.assertLessEqual(c.max(), np.float32(0.699))
        self.assertFalse(((c > np.float32(0.6)) & (c < np.float32(0.65))).any())


if __name__ == "__main__":
    unittest.main()
