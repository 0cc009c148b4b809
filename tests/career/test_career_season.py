"""A career season checked from outside: tools/career_probe plays a scripted season
(three opponents, four races, the second skipped, a car missing from the last, the
season's end) on rules it writes as Season04/Career.gdb, and prints what every race
gave the slots. This script reads those rules with a parser of its own, recomputes
the awards, points, earnings, standings, statistics arrays and the player's bank
from the printed results, and compares them with the awards the probe printed and
with the saved Career.ini (expanded with Python's gzip, parsed by the grammar of
test_career_file)."""
import gzip
import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_career_file import PROBE, parse, written  # noqa: E402

NOT_RUN = 255


def read_rules(text):
    """Top-level "key = value" lines, and blocks of children as lists of values."""
    rules, block, name = {}, None, None
    lines = [l.strip() for l in text.splitlines() if l.strip()]
    for i, line in enumerate(lines):
        if line == "{":
            block = []
        elif line == "}":
            rules[name] = block
            block = None
        elif block is not None:
            block.append(line.split("=", 1)[1].strip())
        elif "=" in line:
            key, value = (s.strip() for s in line.split("=", 1))
            rules[key] = value
        else:
            name = line
    return rules


def share(factor, purse):
    return int(float(factor) * purse + 0.5)


def awards_of(cars, rules, purse):
    """Slots of pole, winner, most laps led, best lap and most improvement (None for none)."""
    pole = next((c["slot"] for c in cars if c["start"] == 1), None)
    winner = next((c["slot"] for c in cars if c["finish"] == 1), None)
    most = max(c["led"] for c in cars)
    led = [c["slot"] for c in cars if c["led"] == most][-1]
    laps = [c for c in cars if 0 < c["best"] < 100000]
    best = min(laps, key=lambda c: c["best"])["slot"] if laps else None  # min keeps the first
    gains = [(c["start"] - c["finish"], c["slot"]) for c in cars if c["start"] - c["finish"] >= 0]
    top = max(g for g, _ in gains)
    improved = next(s for g, s in gains if g == top)
    bonus = {
        "pole": share(rules["PolePositionBonus"], purse),
        "winner": share(rules["RacePurseMultiplier"][0], purse),
        "led": share(rules["MostLapsLedBonus"], purse),
        "best": share(rules["BestLapBonus"], purse) if best is not None else 0,
        "improved": share(rules["MostImprovementBonus"], purse),
    }
    return {"pole": pole, "winner": winner, "led": led, "best": best, "improved": improved}, bonus


class CareerSeasonCheck(unittest.TestCase):
    @unittest.skipUnless(os.path.exists(PROBE), "tools/career_probe not built")
    def test_scripted_season(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = subprocess.run([PROBE, "--career-season"], cwd=tmp, capture_output=True, text=True, timeout=120)
            self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
            with open(os.path.join(tmp, "Season04", "Career.gdb")) as f:
                rules = read_rules(f.read())
            with open(os.path.join(tmp, "Save", "Max", "Career.ini"), "rb") as f:
                saved = parse(gzip.decompress(f.read()).decode("ascii"))

        scoring, paths, races, printed_awards = [], [], {}, []
        for line in out.stdout.splitlines():
            w = line.split()
            if w[0] == "scoring":
                scoring = [int(x) for x in w[1:]]
            elif w[0] == "participant":
                paths.append(w[2])
                self.assertEqual(int(w[3]), 1 if int(w[1]) == 0 else 0)
            elif w[0] == "race":
                races.setdefault(int(w[1]), []).append(dict(zip(
                    ["slot", "start", "finish", "led", "laps"], [int(x) for x in w[2:7]]), best=float(w[7])))
            elif w[0] == "awards":
                printed_awards.append(w[1:])
        count = len(rules["SeasonRaces"])
        n = len(paths)
        self.assertEqual((count, n), (4, 4))
        self.assertEqual(sorted(races), [0, 2, 3])  # race 1 skipped

        bank = int(rules["StartingBank"])
        points, earnings, led = [0] * n, [0] * n, [0] * n
        q, f = [[NOT_RUN] * count for _ in range(n)], [[NOT_RUN] * count for _ in range(n)]
        want_awards = []
        mult = rules["RacePurseMultiplier"]
        for race in sorted(races):
            cost = int(rules["SeasonRacesEntryCost"][race])
            if bank >= cost:
                bank -= cost
            purse = int(rules["SeasonRacesPurse"][race])
            cars = races[race]
            won, bonus = awards_of(cars, rules, purse)
            name = lambda slot: paths[slot] if slot is not None else "-"  # noqa: E731
            want_awards.append([rules["SeasonRaces"][race], name(won["pole"]), name(won["winner"]),
                                name(won["led"]), name(won["best"]), name(won["improved"])] +
                               [str(bonus[k]) for k in ["pole", "winner", "led", "best", "improved"]])
            # The player (participant 0, slot 0) takes its bonuses; the winner's is 0.
            for k in ["pole", "led", "best", "improved"]:
                if won[k] == 0:
                    bank += bonus[k]
            points[won["led"]] += 5
            by_slot = {c["slot"]: c for c in cars}
            for b in range(n):
                c = by_slot.get(b)
                if c is None:
                    q[b][race] = f[b][race] = 43
                    continue
                q[b][race], f[b][race] = c["start"], c["finish"]
                points[b] += (scoring[c["finish"] - 1] if c["finish"] <= len(scoring) else 0) + (5 if c["led"] else 0)
                e = share(mult[c["finish"] - 1], purse) if c["finish"] <= len(mult) else 0
                earnings[b] += e
                led[b] += c["led"]
                if b == 0:
                    bank += e
        self.assertEqual(printed_awards, want_awards)

        # Standings: more points first, equal points in list order.
        order = sorted(range(n), key=lambda b: -points[b])
        standing = {b: i + 1 for i, b in enumerate(order)}
        end_bonus = rules["EndOfSeasonBonus"]
        if standing[0] < len(end_bonus):
            bank += int(end_bonus[standing[0] - 1])

        self.assertEqual(saved["head"], [0, 0, -1])
        self.assertEqual(saved["awards"], [])
        for b, p in enumerate(saved["participants"]):
            self.assertEqual(p["VehicleFile"], paths[b])
            self.assertEqual(len(p["stats"]), 2)
            new, old = p["stats"]
            self.assertEqual([new[k] for k in ["Year", "NumRaces", "Points", "Earnings", "LapsLed"]], [2005, 4, 0, 0, 0])
            self.assertEqual((new["q"], new["f"]), ([], []))
            self.assertEqual([old[k] for k in ["Year", "NumRaces", "Points", "Standing", "Earnings", "LapsLed"]],
                             [2004, 4, points[b], standing[b], earnings[b], led[b]], "participant %d" % b)
            # The skipped race is a gap before later results: written as -1.
            self.assertEqual(old["q"], written(q[b]))
            self.assertEqual(old["f"], written(f[b]))
            self.assertEqual(old["f"][1], -1)
        self.assertEqual(saved["participants"][0]["data"]["Bank"], bank)
        self.assertTrue(re.fullmatch(r"SEASON04\\VEHICLES\\C4\\C4\.VEH", paths[0]), paths[0])


if __name__ == "__main__":
    unittest.main()
