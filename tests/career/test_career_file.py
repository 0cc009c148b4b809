"""Career.ini checked from outside: tools/career_probe fills a career season (the
player and three opponents, a race one of them did not run, awards, the player's
business) and saves it. This script checks the gzip header with its own bytes (ID
1F 8B, method 8, XFL 4 as the fastest level writes it), expands the file with
Python's gzip, parses the text with a grammar of its own written from the file's
layout (block nesting, indentation, key order, quoting, the empty lines) and
compares what it holds with what the probe printed: the stats arrays as written
lines (a race not run before the last one run is "-1", nothing after it)."""
import gzip
import os
import re
import subprocess
import unittest

BINARY = os.environ.get("SW_BINARY_DIR", "")
PROBE = os.path.join(BINARY, "tools", "career_probe")

QUOTED = re.compile(r'^"([^"]*)"$')


class Lines:
    def __init__(self, text):
        self.lines = text.split("\n")
        assert self.lines[-1] == "", "the file ends with a line break"
        self.lines.pop()
        self.at = 0

    def peek(self):
        return self.lines[self.at] if self.at < len(self.lines) else None

    def take(self, expected=None):
        line = self.lines[self.at]
        self.at += 1
        if expected is not None:
            assert line == expected, "line %d: %r, expected %r" % (self.at, line, expected)
        return line

    def key(self, indent, key, quoted=False):
        line = self.take()
        prefix = " " * indent + key + "="
        assert line.startswith(prefix), "line %d: %r, expected %s" % (self.at, line, prefix)
        value = line[len(prefix):]
        if quoted:
            m = QUOTED.match(value)
            assert m, "line %d: %r is not one quoted text" % (self.at, line)
            return m.group(1)
        assert re.fullmatch(r"-?\d+", value), "line %d: %r" % (self.at, line)
        return int(value)

    def repeated(self, indent, key):
        out = []
        while self.peek() is not None and self.peek().startswith(" " * indent + key + "="):
            out.append(self.key(indent, key))
        return out


AWARD_TEXTS = ["Track", "Pole", "RaceWinner", "LedMostLaps", "BestLap", "BestRookie", "MostImprovement"]
AWARD_BONUSES = ["PoleBonus", "RaceWinnerBonus", "LedMostLapsBonus", "BestLapBonus", "BestRookieBonus",
                 "MostImprovementBonus"]
STATS_KEYS = ["Year", "NumRaces", "Points", "Standing", "Earnings", "LapsLed"]


def parse_career_data(r):
    d = {}
    r.take("  CareerData")
    r.take("  {")
    for k in ["Bank", "Reputation", "CarNumber"]:
        d[k] = r.key(4, k)
    d["messages"] = []
    while r.peek().startswith("    Message="):
        d["messages"].append(r.key(4, "Message", True))
    r.take("")
    d["contracts"] = []
    while r.peek() == "    Sponsor":
        r.take()
        r.take("    {")
        c = {"Name": r.key(6, "Name", True)}
        for k in ["Income", "Reputation", "ContractLength", "TimeLeftInContract"]:
            c[k] = r.key(6, k)
        c["levels"] = []
        while re.fullmatch(r"      Level[0-5]=1", r.peek()):
            c["levels"].append(int(r.take()[11]))
        assert c["levels"] == sorted(c["levels"])
        r.take("    }")
        d["contracts"].append(c)
    d["booted"] = []
    while r.peek().startswith("      BootedSponsor="):
        d["booted"].append(r.key(6, "BootedSponsor", True))
    r.take("    ")
    r.take("    ResearchData")
    r.take("    {")
    d["research"] = [r.key(6, "ResearchLevel%d" % i) for i in range(4)]
    for k in ["CurrentType", "CurrentLevel", "CurrentNumRacesTillBreakthrough", "CurrentNumRacesTotal", "CurrentCost"]:
        d[k] = r.key(6, k)
    r.take("    }")
    r.take("    ")
    r.take("    CarData")
    r.take("    {")
    d["current"] = r.key(6, "CurrentCar", True) if r.peek().startswith("      CurrentCar=") else None
    d["cars"] = []
    while r.peek() == "      Car":
        r.take()
        r.take("      {")
        car = {"Name": r.key(8, "Name", True), "levels": [r.key(8, "Level%d" % i) for i in range(4)]}
        car["Condition"] = r.key(8, "Condition")
        r.take("      }")
        d["cars"].append(car)
    r.take("    }")
    r.take("  }")
    return d


def parse(text):
    r = Lines(text)
    f = {"head": [r.key(0, k) for k in ["SeasonType", "RaceIndex", "Session"]], "awards": [], "participants": []}
    r.take("")
    while r.peek() == "Awards":
        r.take()
        r.take("{")
        a = {k: r.key(2, k, True) for k in AWARD_TEXTS}
        a.update({k: r.key(2, k) for k in AWARD_BONUSES})
        r.take("}")
        f["awards"].append(a)
    r.take("")
    while r.peek() is not None:
        r.take("Participant")
        r.take("{")
        line = r.take()
        assert line.startswith("  VehicleFile=") and '"' not in line, line
        p = {"VehicleFile": line[len("  VehicleFile="):], "stats": [], "data": None}
        p["IsPlayer"] = r.key(2, "IsPlayer") if r.peek().startswith("  IsPlayer=") else 0
        assert p["IsPlayer"] in (0, 1)
        p["Place"] = r.key(2, "Place")
        while r.peek() == "  Stats":
            r.take()
            r.take("  {")
            s = {k: r.key(4, k) for k in STATS_KEYS}
            s["q"] = r.repeated(4, "QualifyingPos")
            s["f"] = r.repeated(4, "FinishPos")
            r.take("  }")
            p["stats"].append(s)
        if r.peek() == "  CareerData":
            p["data"] = parse_career_data(r)
        r.take("}")
        r.take("")
        f["participants"].append(p)
    return f


def written(entries):
    """The lines an array must give: every entry up to the last one run, -1 for a gap."""
    def run(e):
        return 0 < (e if e < 128 else e - 256)
    last = max([i + 1 for i, e in enumerate(entries) if run(e)] or [0])
    return [e if run(e) else -1 for e in entries[:last]]


class CareerFileCheck(unittest.TestCase):
    @unittest.skipUnless(os.path.exists(PROBE), "tools/career_probe not built")
    def test_probe_career_file(self):
        import tempfile
        with tempfile.TemporaryDirectory() as tmp:
            out = subprocess.run([PROBE, "--career-file"], cwd=tmp, capture_output=True, text=True, timeout=120)
            self.assertEqual(out.returncode, 0, out.stderr)
            with open(os.path.join(tmp, "Save", "Max", "Career.ini"), "rb") as fh:
                raw = fh.read()
        self.assertEqual(raw[0:2], b"\x1f\x8b")
        self.assertEqual(raw[2], 8)  # deflate
        self.assertEqual(raw[8], 4)  # XFL: the fastest compression
        f = parse(gzip.decompress(raw).decode("ascii"))

        stats, data = {}, {}
        for line in out.stdout.splitlines():
            w = line.split()
            if w[0] == "career":
                self.assertEqual(f["head"], [int(x) for x in w[1:]])
            elif w[0] == "participant":
                p = f["participants"][int(w[1])]
                self.assertEqual((p["VehicleFile"], p["Place"], p["IsPlayer"]), (w[2], int(w[3]), int(w[4])))
            elif w[0] == "stats":
                stats.setdefault(int(w[1]), []).append(w[2:])
            elif w[0] == "data":
                data[0] = [int(x) for x in w[1:]]
        self.assertEqual(len(f["participants"]), 4)
        for i, p in enumerate(f["participants"]):
            self.assertEqual(len(p["stats"]), len(stats[i]))
            for s, printed in zip(p["stats"], stats[i]):
                self.assertEqual([s[k] for k in STATS_KEYS], [int(x) for x in printed[:6]])
                self.assertEqual(s["q"], written([int(x) for x in printed[6].split(",")]))
                self.assertEqual(s["f"], written([int(x) for x in printed[7].split(",")]))
            # Only the player has career data.
            self.assertEqual(p["data"] is not None, p["IsPlayer"] == 1)
        d = f["participants"][0]["data"]
        self.assertEqual([d["Bank"], d["Reputation"], d["CarNumber"], len(d["messages"]), len(d["contracts"]),
                          len(d["booted"]), len(d["cars"])], data[0])
        # A double quote inside a text is written as a single quote.
        self.assertIn("'", d["messages"][0])
        self.assertEqual(d["current"], d["cars"][-1]["Name"])
        self.assertEqual(len(f["awards"]), 1)
        # The gap in opponent 2's first race is kept in its place.
        self.assertEqual(f["participants"][2]["stats"][0]["f"][0], -1)


if __name__ == "__main__":
    unittest.main()
