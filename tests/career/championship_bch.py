"""A reader of Championship.bch of the tests' own, written from the file's layout:
line kinds, key order, integer and six-decimal float forms, the result triples only
for raced indexes in ascending order, one empty line after each entry and one
closing the season, five-line statistic blocks, the final empty line, no line over
255 characters. parse(text) returns the record as dicts or fails an assertion."""
import re

import numpy as np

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
