"""Championship.bch checked from outside: tools/career_probe plays a scripted
championship (three events, two races run, three opponents) and writes the file;
this script reads it with a parser of its own, written from the file's layout (line
kinds, key order, integer and six-decimal float forms, the result triples only for
raced indexes in ascending order, one empty line after each entry and one closing
the season, five-line statistic blocks, the final empty line, no line over 255
characters), and recomputes the points, the standings with their tie-break and the
four averages in float32 from the race results the probe printed."""
import os
import re
import subprocess
import tempfile
import unittest

import numpy as np

BINARY = os.environ.get("SW_BINARY_DIR", "")
PROBE = os.path.join(BINARY, "tools", "career_probe")
F32 = np.float32

TOTALS = [("AbortedSeasons", int), ("TotalLaps", int), ("TotalRaces", int), ("TotalRacesWithAI", int),
          ("TotalPointsScored", int), ("TotalChampionships", int), ("TotalWins", int), ("TotalPoles", int),
          ("TotalLapRecords", int), ("AvgStartPosition", float), ("AvgFinishPosition", float),
          ("AvgRaceDistance", float), ("AvgOpponentStrength", float)]
ENTRY_INTS = ["SeasonPoints", "PointsPosition", "PolesTaken", "LapsLead", "LapsCompleted",
              "OriginalGridPosition", "CurrentGridPosition", "ControlType", "Active"]
INT_RE = re.compile(r"-?\d+$")
FLOAT_RE = re.compile(r"-?\d+\.\d{6}$")


class Lines:
    def __init__(self, text):
        assert text.endswith("\n"), "the file ends with a line break"
        self.lines = text[:-1].split("\n")
        self.at = 0
        for line in self.lines:
            assert len(line) <= 255, "line over 255 characters: %r" % line[:40]

    def peek(self):
        return self.lines[self.at] if self.at < len(self.lines) else None

    def take(self):
        line = self.peek()
        assert line is not None, "the file ends early"
        self.at += 1
        return line

    def key(self, name, kind):
        line = self.take()
        k, sep, v = line.partition("=")
        assert sep and k == name, "expected %s=, got %r" % (name, line)
        if kind is int:
            assert INT_RE.match(v), line
            return int(v)
        if kind is float:
            assert FLOAT_RE.match(v), "not %%f with six decimals: %r" % line
            return float(v)
        if kind == "quoted":
            assert len(v) >= 2 and v[0] == '"' and v[-1] == '"' and '"' not in v[1:-1], line
            return v[1:-1]
        return v

    def empty(self):
        line = self.take()
        assert line == "", "expected an empty line, got %r" % line


def parse_entry(lines):
    e = {k: lines.key(k, "quoted") for k in ("Name", "VehFile", "ModFile", "RCDFile")}
    e["results"] = {}
    last = -1
    while lines.peek().startswith("FinishResult"):
        index = int(lines.peek()[len("FinishResult"):len("FinishResult") + 2])
        assert 0 <= index <= 47 and index > last, "raced indexes ascend: %r" % lines.peek()
        last = index
        r = lines.key("FinishResult%02d" % index, int)
        p = lines.key("FinishPosition%02d" % index, int)
        pts = lines.key("FinishPoints%02d" % index, int)
        assert p >= 0, "a triple only for a raced index"
        e["results"][index] = (r, p, pts)
    for k in ENTRY_INTS:
        e[k] = lines.key(k, int)
    lines.empty()
    return e


def parse(text):
    lines = Lines(text)
    assert lines.take() == "[CAREER]"
    rec = {k: lines.key(k, kind) for k, kind in TOTALS}
    rec["season"] = None
    if lines.peek() == "[CAREERSEASON]":
        lines.take()
        s = {k: lines.key(k, int) for k in ("SeasonStatus", "RaceSession", "RaceOver", "CurrentRace")}
        s["events"] = []
        while lines.peek().startswith("Event="):
            s["events"].append(lines.key("Event", str))
        assert lines.take() == "[PLAYER]"
        s["player"] = parse_entry(lines)
        s["opponents"] = {}
        last = -1
        while lines.peek().startswith("[OPPONENT"):
            m = re.match(r"\[OPPONENT(\d\d)\]$", lines.take())
            assert m, "an opponent header"
            n = int(m.group(1))
            assert last < n <= 46
            last = n
            s["opponents"][n] = parse_entry(lines)
        lines.empty()  # closes the season
        rec["season"] = s
    rec["stats"] = []
    while lines.peek() == "[PLAYERTRACKSTAT]":
        lines.take()
        rec["stats"].append((lines.key("TrackName", str), lines.key("TrackFile", str),
                             lines.key("TotalNumLaps", int), lines.key("BestLapTime", float)))
    lines.empty()
    assert lines.peek() is None, "nothing after the final empty line"
    return rec


def mean(avg, n, value):
    """((n - 1) * average + value) / n in float32; the first value as it is."""
    if n <= 1:
        return F32(value)
    return F32(F32(F32(n - 1) * F32(avg)) + F32(value)) / F32(n)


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
