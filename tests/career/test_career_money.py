"""The career's money checked from outside. tools/career_probe --career-money
prints FormatMoney for a table of values, compared with Python's own grouping
(f"${n:,}"), and plays a career's business on the rules it writes as money.gdb
(a sponsor signed, research and a car bought, five races, a repair). This script
reads the rules file with a reader of its own, recomputes every step from the
rules (float products in numpy.float32, truncated), and compares the career data
block of the saved Career.ini, read with the Career.ini parser of
test_career_file.py, with its own figures."""
import gzip
import os
import re
import subprocess
import sys
import tempfile
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_career_file  # noqa: E402

PROBE = test_career_file.PROBE
f32 = np.float32


def read_rules(text):
    """Key/value blocks: 'name = value' lines, '{' opens the previous key's children."""
    root = {"children": []}
    stack = [root]
    last = None
    for raw in text.splitlines():
        line = raw.strip()
        if not line:
            continue
        if line == "{":
            stack.append(last)
        elif line == "}":
            stack.pop()
        else:
            name, _, value = line.partition("=")
            last = {"name": name.strip(), "value": value.strip(), "children": []}
            stack[-1]["children"].append(last)
    return {n["name"]: n for n in root["children"]}


def values(rules, key):
    return [c["value"] for c in rules[key]["children"]]


def band(ranges, v):
    for i, r in enumerate(ranges):
        m = re.fullmatch(r"(-?\d+)-(-?\d+)", r)
        if m and int(m.group(1)) <= v <= int(m.group(2)):
            return i
    return -1


def trunc_money(x):
    x = float(x)
    if not np.isfinite(x) or x <= 0:
        return 0
    return int(min(x, 2147483647.0))


class Career:
    def __init__(self, rules):
        self.r = rules
        self.bank = int(rules["StartingBank"]["value"])
        self.rep = int(rules["StartingReputation"]["value"])
        self.cars = [{"Name": "Default", "levels": [0, 0, 0, 0], "Condition": 100}]
        self.current = 0
        self.contracts = []
        self.research = [0, 0, 0, 0]
        self.ctype, self.clevel, self.left, self.total, self.ccost = -1, 0, 0, 0, 0
        self.laps = self.parts = 0

    def offers(self):
        chance = self.rep - 5 * sum(1 for c in self.contracts if self.rep < c["Reputation"])
        out = []
        for s in self.r["Sponsors"]["children"]:
            k = {c["name"]: int(c["value"]) for c in s["children"]}
            if 0 in (k["Reputation"], k["$PerRace"], k["ContractLength"]) or self.rep < k["Reputation"]:
                continue
            if f32(0.0) * f32(100) <= f32(chance) and s["value"] not in [c["Name"] for c in self.contracts]:
                out.append((s["value"], k))
        return out

    def sign(self, name):
        k = dict(self.offers())[name]
        worth = [int(v) for v in values(self.r, "SponsorValues")]
        taken = {i for c in self.contracts for i in c["levels"]}
        left, levels = k["$PerRace"], []
        for i in range(6):
            if left < 1:
                break
            if i not in taken:
                levels.append(i)
                left -= worth[i]
        assert left < 1
        self.contracts.append({"Name": name, "Income": k["$PerRace"], "Reputation": k["Reputation"],
                               "ContractLength": k["ContractLength"], "TimeLeftInContract": k["ContractLength"],
                               "levels": levels})

    def buy_research(self, t, level, speed):
        needed = int(values(self.r, "ResearchTime")[level - 1])
        f = f32(values(self.r, "ResearchTimeReductionMultiplier")[speed])
        cut = int(f32(f * f32(needed)) + f32(0.5))
        if f > 0:
            cut = min(max(cut, 1), 100)
        races = min(max(needed - cut, 1), 100)
        cost = trunc_money(f32(values(self.r, "ResearchCost")[level - 1]) *
                           f32(values(self.r, "ResearchCostMultipliers")[speed]))
        if self.research[t] < level and self.bank >= cost:
            self.bank -= cost
            self.ctype, self.clevel, self.left, self.total, self.ccost = t, level, races, races, cost
        return races, cost

    @staticmethod
    def band_of(levels):
        return min(max(int(f32(f32(sum(levels)) + f32(0.5)) * f32(0.25)), 1), 5)

    def buy_car(self, name):
        cost = int(values(self.r, "CarCost")[self.band_of(self.research) - 1])
        if self.bank >= cost:
            self.bank -= cost
            self.cars.append({"Name": name, "levels": list(self.research), "Condition": 100})
            self.current = len(self.cars) - 1
        return cost

    def repair(self):
        car = self.cars[self.current]
        worn = f32(f32(1.0) - f32(f32(car["Condition"]) * f32(0.01)))
        base = f32(values(self.r, "CarRepairCost")[self.band_of(car["levels"]) - 1])
        cost = trunc_money(f32(f32(f32(f32(self.r["CarRepairCostMultiplier"]["value"]) * worn) * base) + f32(0.5)))
        if self.bank >= cost:
            self.bank -= cost
            car["Condition"] = 100
        return cost

    def race(self, entry, finish, laps, parts, earnings):
        if self.bank >= entry:
            self.bank -= entry
        self.laps, self.parts = laps, parts
        self.bank += earnings
        maint = self.r["ReputationMaintenance"]["children"]
        names = [c["name"] for c in maint]
        n = band(names, self.rep)
        change = 0
        if n >= 0 and band([maint[n]["value"]], finish) != 0:
            i = band([c["value"] for c in maint], finish)
            if i >= 0:
                change = int(self.r["ReputationChangePerBand"]["value"]) * (i - n)
        self.rep = min(max(self.rep + change, 0), 100)
        labels = [c["name"] for c in self.r["ReputationLabels"]["children"]]
        for c in self.contracts:
            self.bank += c["Income"]
            c["TimeLeftInContract"] -= 1
        self.contracts = [c for c in self.contracts if c["TimeLeftInContract"] > 0]
        self.contracts = [c for c in self.contracts
                          if self.rep >= c["Reputation"] or band(labels, self.rep) >= band(labels, c["Reputation"])]
        car = self.cars[self.current]
        dmg = [int(v) for v in values(self.r, "CarDamageLevels")]
        level = 1 if parts >= dmg[1] else 0 if parts >= dmg[0] else -1
        if level < 0:
            amount = trunc_money(f32(self.r["CarDepreciationPerLap"]["value"]) * f32(laps))
            if amount > 0:
                amount = min(max(amount, 5), 20)
        else:
            amount = int(values(self.r, "CarDepreciationByDamage")[level])
        car["Condition"] = max(car["Condition"] - amount, 0)
        if self.ctype >= 0 and self.left > 0:
            self.left -= 1
            if self.left == 0:
                self.research[self.ctype] = self.clevel
                self.ctype, self.clevel, self.total, self.ccost = -1, 0, 0, 0
        return bool(self.offers())


class CareerMoneyCheck(unittest.TestCase):
    @unittest.skipUnless(os.path.exists(PROBE), "tools/career_probe not built")
    def test_money_and_business(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = subprocess.run([PROBE, "--career-money"], cwd=tmp, capture_output=True, text=True, timeout=120)
            self.assertEqual(out.returncode, 0, out.stderr)
            with open(os.path.join(tmp, "money.gdb")) as fh:
                rules = read_rules(fh.read())
            with open(os.path.join(tmp, "Save", "Max", "Career.ini"), "rb") as fh:
                saved = test_career_file.parse(gzip.decompress(fh.read()).decode("ascii"))

        c = Career(rules)
        steps = 0
        for line in out.stdout.splitlines():
            w = line.split()
            if w[0] == "money":
                n = int(w[1])
                self.assertEqual(w[2], f"${n:,}")
                steps += 1
            elif w[0] == "sign":
                c.sign(w[1])
                self.assertEqual(w[2], "1")
            elif w[0] == "research":
                self.assertEqual([int(w[5]), int(w[6])], list(c.buy_research(int(w[1]), int(w[2]), int(w[3]))))
            elif w[0] == "buy":
                self.assertEqual(int(w[3]), c.buy_car(w[1]))
            elif w[0] == "race":
                a = [int(x) for x in w[1:6]]
                self.assertEqual(c.race(*a), w[6] == "1", line)
            elif w[0] == "repair":
                self.assertEqual(int(w[2]), c.repair())
            elif w[0] == "saved":
                self.assertEqual(w[1], "1")
        self.assertEqual(steps, 10)
        self.assertIn("money 2147483647 $2,147,483,647", out.stdout)
        self.assertIn("money 0 $0", out.stdout)
        self.assertIn("research", out.stdout)

        d = saved["participants"][0]["data"]
        self.assertEqual(d["Bank"], c.bank)
        self.assertEqual(d["Reputation"], c.rep)
        self.assertEqual([(x["Name"], x["Condition"], x["levels"]) for x in d["cars"]],
                         [(x["Name"], x["Condition"], x["levels"]) for x in c.cars])
        self.assertEqual(d["current"], c.cars[c.current]["Name"])
        self.assertEqual(d["research"], c.research)
        self.assertEqual([d["CurrentType"], d["CurrentLevel"], d["CurrentNumRacesTillBreakthrough"],
                          d["CurrentNumRacesTotal"], d["CurrentCost"]],
                         [c.ctype, c.clevel, c.left, c.total, c.ccost])
        keys = ["Name", "Income", "Reputation", "ContractLength", "TimeLeftInContract", "levels"]
        self.assertEqual([[x[k] for k in keys] for x in d["contracts"]],
                         [[x[k] for k in keys] for x in c.contracts])


if __name__ == "__main__":
    unittest.main()
