"""The championship's season statistics and best-laps tables checked from outside.
tools/career_probe --season-tables types a season with ties and track statistics
at venues spelt in several cases, and prints each driver's per-race results and
counts, the table's sort records and rows, the statistics and the best-laps rows.
This script recomputes wins, top 5 and top 10 from the results (finished races
only), orders the drivers with Python's sorted, groups the venues without case and
formats the best laps with Python's own "%i:%06.3f", and compares."""
import functools
import math
import os
import subprocess
import tempfile
import unittest

BINARY = os.environ.get("SW_BINARY_DIR", "")
PROBE = os.path.join(BINARY, "tools", "career_probe")


def run_probe():
    with tempfile.TemporaryDirectory() as folder:
        out = subprocess.run([PROBE, "--season-tables"], cwd=folder, capture_output=True, timeout=120)
    if out.returncode != 0:
        raise AssertionError("probe failed: %r" % out.stderr[-2000:])
    lines = out.stdout.decode("latin-1").splitlines()
    return [l.split("\t") for l in lines]


def sort_name(name):
    if " " not in name:
        return name
    first, rest = name.split(" ", 1)
    return rest + first + " "


def lap_text(t):
    if not (t > 0) or not math.isfinite(t) or t >= 1.0e7:
        return "--:--.--"
    minutes = int(t / 60.0)
    return "%i:%06.3f" % (minutes, t - 60.0 * minutes)


class SeasonTables(unittest.TestCase):
    @unittest.skipUnless(os.path.exists(PROBE), "tools/career_probe not built")
    def test_season_stats_and_best_laps(self):
        lines = run_probe()
        results, entries, order = {}, [], []
        for f in lines:
            if f[0] == "result":
                results.setdefault(f[1], []).append((int(f[3]), int(f[4])))
            elif f[0] == "entry":
                entries.append({"name": f[1], "position": int(f[2]), "points": int(f[3]), "poles": int(f[4]),
                                "led": int(f[5]), "laps": int(f[6])})
        leader = max(e["points"] for e in entries)
        self.assertEqual([int(f[1]) for f in lines if f[0] == "leader"], [leader])

        for e in entries:
            done = [place for place, finished in results[e["name"]] if finished == 1]
            e["wins"] = sum(1 for p in done if p == 1)
            e["top5"] = sum(1 for p in done if 1 <= p <= 5)
            e["top10"] = sum(1 for p in done if 1 <= p <= 10)
            e["sort"] = sort_name(e["name"])
        # The retired drivers' places must not count: the script's data has some.
        self.assertTrue(any(fin == 0 and place <= 10 for r in results.values() for place, fin in r))
        want = sorted(entries, key=lambda e: (e["position"], -e["points"], -e["wins"], -e["poles"], -e["top5"],
                                              -e["top10"], -e["led"], e["sort"].encode("latin-1")))
        records = [f[1:] for f in lines if f[0] == "record"]
        self.assertEqual(records, [[str(e[k]) for k in ("position", "points", "wins", "poles", "top5", "top10",
                                                         "led")] + [e["sort"]] for e in want])
        rows = [f[1:] for f in lines if f[0] == "row"]
        # position, car number (none listed), name, points, behind, wins, poles, top 5, top 10, laps led, laps
        self.assertEqual(rows, [[str(e["position"]), "", e["name"], str(e["points"]), str(leader - e["points"]),
                                 str(e["wins"]), str(e["poles"]), str(e["top5"]), str(e["top10"]), str(e["led"]),
                                 str(e["laps"])] for e in want])
        # Ties were there to break: equal positions and equal points.
        self.assertLess(len({e["position"] for e in entries}), len(entries))

        stats = [(f[2], f[3], float(f[4])) for f in lines if f[0] == "stat"]
        spelling = {}
        for venue, _, _ in stats:
            key = venue.upper()
            spelling[key] = min(spelling.get(key, venue), venue)

        def compare(a, b):
            ka, kb = spelling[a[0].upper()].encode(), spelling[b[0].upper()].encode()
            if ka != kb:
                return -1 if ka < kb else 1
            ea, eb = a[1].encode(), b[1].encode()
            return (ea > eb) - (ea < eb)

        cells, group = [], None
        for venue, event, best in sorted(stats, key=functools.cmp_to_key(compare)):
            if group is None or group[0].upper() != venue.upper():
                if group:
                    cells.append(group)
                group = [venue, None]
            if best > 0 and math.isfinite(best) and (group[1] is None or best < group[1]):
                group[1] = best
        cells.append(group)
        texts = ["%s\t \t%s" % (v, lap_text(t if t is not None else 0.0)) for v, t in cells]
        want_rows = ["\t \t".join(texts[i:i + 2]) for i in range(0, len(texts), 2)]
        got_rows = ["\t".join(f[1:]) for f in lines if f[0] == "bestlaps"]
        self.assertEqual(got_rows, want_rows)
        # Every spelling of a venue ended in one cell.
        self.assertEqual(len(cells), len(spelling))


if __name__ == "__main__":
    unittest.main()
