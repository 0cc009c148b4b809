"""Championship.bch checked from outside: tools/career_probe plays a scripted
championship (three events, two races run, three opponents) and writes the file;
this script reads it with a parser of its own, written from the file's layout (line
kinds, key order, integer and six-decimal float forms, the result triples only for
raced indexes in ascending order, one empty line after each entry and one closing
the season, five-line statistic blocks, the final empty line, no line over 255
characters), and recomputes the points, the standings with their tie-break and the
four averages in float32 from the race results the probe printed."""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from championship_bch import F32, mean, parse  # noqa: E402

BINARY = os.environ.get("SW_BINARY_DIR", "")
PROBE = os.path.join(BINARY, "tools", "career_probe")


class ChampionshipFileCheck(unittest.TestCase):
    @unittest.skipUnless(os.path.exists(PROBE), "tools/career_probe not built")
    def test_probe_championship(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = subprocess.run([PROBE, "Championship.bch"], cwd=tmp, capture_output=True, text=True, timeout=120)
            self.assertEqual(out.returncode, 0, out.stderr)
            with open(os.path.join(tmp, "Championship.bch"), encoding="ascii") as f:
                text = f.read()
        rec = parse(text)

        scoring, races, player = [], {}, []
        for line in out.stdout.splitlines():
            w = line.split()
            if w[0] == "scoring":
                scoring = [int(x) for x in w[1:]]
            elif w[0] == "race":
                index, slot, pos, fin, led, laps, start = (int(x) for x in w[1:])
                races.setdefault(index, {})[slot] = (pos, fin, led, laps, start)
            elif w[0] == "player":
                player.append((int(w[1]), int(w[2]), F32(float(w[3])), int(w[4]), int(w[5]), F32(float(w[6]))))
        self.assertEqual(len(races), 2)
        self.assertEqual(len(player), 2)

        # Points per car and race: the place's score, +5 for a lap led, +5 when no car led more.
        points = {}
        for index, cars in races.items():
            most = max(c[2] for c in cars.values())
            for slot, (pos, fin, led, laps, start) in cars.items():
                p = scoring[pos - 1] if 1 <= pos <= len(scoring) else 0
                p += 5 if led > 0 else 0
                p += 5 if led >= most else 0
                points[(index, slot)] = p

        season = rec["season"]
        self.assertIsNotNone(season)
        self.assertEqual(season["SeasonStatus"], 2)
        self.assertEqual(season["RaceSession"], 4)
        self.assertEqual(season["CurrentRace"], 2)
        self.assertEqual(season["events"], ["Charlie", "Alpha", "Bravo"])
        entries = dict(season["opponents"])
        entries[3] = season["player"]  # the player's slot follows the opponents'
        self.assertEqual(sorted(entries), [0, 1, 2, 3])
        totals = {}
        for slot, e in entries.items():
            want = {i: (cars[slot][1], cars[slot][0], points[(i, slot)]) for i, cars in races.items()}
            self.assertEqual(e["results"], want, "slot %d" % slot)
            totals[slot] = sum(points[(i, slot)] for i in races)
            self.assertEqual(e["SeasonPoints"], totals[slot])
            self.assertEqual(e["LapsLead"], sum(c[slot][2] for c in races.values()))
            self.assertEqual(e["LapsCompleted"], sum(c[slot][3] for c in races.values()))
            self.assertEqual(e["PolesTaken"], sum(1 for c in races.values() if c[slot][4] == 1))
            self.assertEqual(e["OriginalGridPosition"], slot)
            self.assertEqual(e["CurrentGridPosition"], slot)
            self.assertEqual(e["ControlType"], 0 if slot == 3 else 1)
            self.assertEqual(e["Active"], 1)

        # The standings: more points; level, more firsts, then more seconds, and so on.
        def places(slot, k):
            return sum(1 for c in races.values() if c[slot][0] == k)

        def ahead(f, e):
            if totals[f] != totals[e]:
                return totals[f] > totals[e]
            for k in range(1, len(season["opponents"]) + 1):
                if places(f, k) != places(e, k):
                    return places(f, k) > places(e, k)
            return False

        self.assertTrue(any(totals[a] == totals[b] for a in entries for b in entries if a < b),
                        "the script holds a tie to break")
        for slot, e in entries.items():
            self.assertEqual(e["PointsPosition"], sum(1 for f in entries if f != slot and ahead(f, slot)), slot)

        # The record: totals and the four running means in float32.
        self.assertEqual(rec["TotalRaces"], 2)
        self.assertEqual(rec["TotalRacesWithAI"], 2)
        self.assertEqual(rec["TotalLaps"], sum(p[4] for p in player))
        self.assertEqual(rec["TotalWins"], sum(1 for p in player if p[1] == 1))
        self.assertEqual(rec["TotalPoles"], sum(1 for p in player if p[0] == 1))
        self.assertEqual(rec["TotalPointsScored"], totals[3])
        start = finish = distance = strength = F32(0)
        for n, (s, place, length, ai, laps, best) in enumerate(player, 1):
            start = max(mean(start, n, s), F32(1))
            finish = min(max(mean(finish, n, place), F32(1)), F32(48))
            distance = min(max(mean(distance, n, F32(length * F32(100))), F32(3)), F32(100))
            strength = min(max(mean(strength, n, ai), F32(70)), F32(120))
        for key, value in (("AvgStartPosition", start), ("AvgFinishPosition", finish),
                           ("AvgRaceDistance", distance), ("AvgOpponentStrength", strength)):
            self.assertEqual("%.6f" % rec[key], "%.6f" % float(value), key)

        # One statistic per scene, those driven first.
        self.assertEqual([s[0] for s in rec["stats"]], ["Alpha", "Bravo", "Charlie"])
        self.assertEqual(rec["stats"][0][1], "Season04\\Tracks\\Alpha\\Alpha.SCN")
        self.assertEqual([s[2] for s in rec["stats"]], [player[0][4], player[1][4], 0])
        self.assertEqual([s[3] for s in rec["stats"]], [float(player[0][5]), float(player[1][5]), 0.0])


if __name__ == "__main__":
    unittest.main()
