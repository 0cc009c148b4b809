#!/usr/bin/python3
"""The race grid's rows against columns rebuilt here with Python's %-formatting.

`race_grid_probe` is given a scripted field (cars with places, best laps, laps,
race times, laps led, a retired car, a disqualified one, cars without a best lap,
a car without control and a gap in the places) and prints the scoring values it
holds, as hex floats, with the rows the grid built from them. Every column is
worked out here from those values: the place, "#" and the number, the driver,
the best lap as minutes and seconds, the best-lap and average speeds in miles
per hour (the track's length from the "Length" key, else the lap length in
metres at 0.0006213712 miles a metre), laps led, laps and the race-laps
setting; the host's grid in a network game shows each car's status instead."""
import math
import os
import random
import struct
import subprocess
import sys
import tempfile

BIN = os.environ.get("SW_BINARY_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build", "ci"))
PROBE = os.path.join(BIN, "tools", "race_grid_probe")
MILES_PER_METRE = 0.0006213712
RACE, PRACTICE = 7, 2
FAILURES = []


def check(ok, what):
    if not ok:
        FAILURES.append(what)


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def is_time(t):
    return math.isfinite(t) and 0.0 < t < 1e9


def lap_text(t):
    if not is_time(t):
        return "-:--.---"
    m = int(t / 60.0)
    return "%i:%06.3f" % (m, t - 60.0 * m)


def speed_text(miles, seconds):
    if not (miles > 0.0) or not is_time(seconds):
        return "--.---"
    return "%03.3f" % (miles * 3600.0 / seconds)


def status_name(s):
    return {1: "Ready", 3: "Ready", 2: "Garage", 4: "On Track", 5: "On Track", 6: "On Track",
            7: "On Track"}.get(s, "Not Ready")


def expected_rows(cars, session, miles, race_laps, host, network):
    rows = []
    by_place = {}
    for c in cars:
        by_place.setdefault(c["place"], c)
    for p in range(1, 49):
        c = by_place.get(p)
        if c is None:
            break
        if c["mode"] == -1:
            continue
        cols = ["%d" % p, "#%s" % c["number"], c["name"], lap_text(c["best"])]
        if not host:
            cols.append(speed_text(miles, c["best"]))
            cols.append(speed_text(c["laps"] * miles, c["elapsed"]) if session == RACE else "--.---")
            cols += ["%d" % c["led"], "%d" % c["laps"], "%d" % race_laps]
        if host and network:
            cols.append("-" if c["status"] == -1 else status_name(c["status"]))
        grey = c["finish"] == 3 or (c["finish"] == 2 and session == RACE)
        rows.append(("%d" % c["slot"], "FTCH14GRY.BMP" if grey else "-",
                     "|".join(x[:47] for x in cols if x)))
    return rows


def away_from_ties(value):
    """True when the three-decimal text of the value is not near a rounding tie."""
    frac = abs(value) * 1000.0 % 1.0
    return abs(frac - 0.5) > 1e-3


def field(rng, lap_length, key_miles):
    miles = key_miles if key_miles else f32(lap_length) * MILES_PER_METRE
    cars = []
    places = list(range(1, 11))
    rng.shuffle(places)
    names = ["Ann Lee", "Bo Ray", "Cy Fox", "Di Orr", "Ed Poe", "Fay Ng", "Gus Ito", "Hal Roe", "Ida Kim",
             "Jo Lum", "Kit Day"]
    for i, place in enumerate(places):
        while True:
            best = f32(rng.uniform(25.0, 140.0))
            laps = rng.randint(1, 40)
            elapsed = f32(laps * best * rng.uniform(1.0, 1.2))
            if away_from_ties(miles * 3600.0 / best) and away_from_ties(laps * miles * 3600.0 / elapsed):
                break
        cars.append(dict(slot=3 * i + 1, mode=1, place=place, best=best, laps=laps, elapsed=elapsed,
                         led=rng.randint(0, laps), finish=0, number=str(rng.randint(1, 99)), name=names[i]))
    cars[1]["finish"] = 2                      # retired
    cars[2]["finish"] = 3                      # disqualified
    cars[3]["best"] = -1.0                     # no best lap
    cars[4]["best"], cars[4]["laps"], cars[4]["elapsed"] = -1.0, 0, 0.0
    cars[5]["mode"] = -1                       # without control
    cars[6]["name"] = ""                       # no name: the column goes
    # A car at place 12: the table ends at the gap at 11.
    cars.append(dict(slot=40, mode=1, place=12, best=f32(61.0), laps=3, elapsed=f32(200.0), led=0, finish=0,
                     number="88", name=names[10]))
    return cars


def run(folder, script):
    out = subprocess.run([PROBE, folder], input=script, capture_output=True, text=True, timeout=60)
    check(out.returncode == 0, "probe exit %d: %s" % (out.returncode, out.stderr))
    return out.stdout.split("\n")


def parse(lines):
    """The passes the probe printed: (cars as read back, rows)."""
    passes, cars, rows = [], [], []
    for line in lines:
        if line.startswith("car "):
            w = line.split(" ", 11)
            cars.append(dict(slot=int(w[1]), mode=int(w[2]), place=int(w[3]), best=float.fromhex(w[4]),
                             laps=int(w[5]), elapsed=float.fromhex(w[6]), led=int(w[7]), finish=int(w[8]),
                             status=int(w[9]), number=w[10], name=w[11] if len(w) > 11 else ""))
        elif line.startswith("row "):
            data, rest = line[4:].split(" ", 1)
            font, text = rest.split("|", 1)
            rows.append((data, font, text))
        elif line == "end":
            passes.append((cars, rows))
            cars, rows = [], []
    return passes


def main():
    seed = int(os.environ.get("SW_SEED", random.randrange(1 << 30)))
    print("seed", seed)
    rng = random.Random(seed)
    lap_length = 804.672 + rng.uniform(0.0, 2000.0)
    setups = [
        # session, Length key, host layout, network game
        (RACE, None, False, False),
        (PRACTICE, None, False, False),
        (RACE, "2.5 miles", False, False),
        (RACE, "long", False, False),
        (RACE, None, True, False),
        (RACE, None, True, True),
    ]
    with tempfile.TemporaryDirectory() as folder:
        for session, key, host, network in setups:
            key_miles = None
            if key:
                try:
                    key_miles = float(key.split()[0])
                except ValueError:
                    key_miles = None
            cars = field(rng, lap_length, key_miles)
            race_laps = rng.randint(5, 500)
            for c in cars:
                d = os.path.join(folder, "S", "V", "C%d" % c["slot"])
                os.makedirs(d, exist_ok=True)
                with open(os.path.join(d, "C%d.veh" % c["slot"]), "w") as f:
                    f.write("Number=%s\n" % c["number"])
            script = ["session %d" % session, "lap_length %r" % lap_length, "race_laps %d" % race_laps,
                      "network %d" % network]
            if key:
                script.append("length " + key)
            for c in cars:
                script.append("car %d %d %d %s %d %s %d %d %s" % (c["slot"], c["mode"], c["place"],
                                                                  c["best"].hex(), c["laps"], c["elapsed"].hex(),
                                                                  c["led"], c["finish"], c["name"]))
            script.append("player %d" % cars[0]["slot"] if network else "")
            script.append("print %d" % host)
            passes = parse(run(folder, "\n".join(script) + "\n"))
            what = "session %d key %r host %d network %d" % (session, key, host, network)
            check(len(passes) == 1, what + ": %d passes" % len(passes))
            if not passes:
                continue
            seen, rows = passes[0]
            # The values the probe holds are the ones given.
            for c, s in zip(cars, seen):
                for k in ("slot", "mode", "place", "laps", "led", "finish", "number", "name"):
                    check(c[k] == s[k], what + ": car %d %s %r != %r" % (c["slot"], k, c[k], s[k]))
                for k in ("best", "elapsed"):
                    check(c[k] == s[k] or (math.isnan(c[k]) and math.isnan(s[k])),
                          what + ": car %d %s %r != %r" % (c["slot"], k, c[k], s[k]))
            miles = key_miles if key_miles else f32(lap_length) * MILES_PER_METRE
            want = expected_rows(seen, session, miles, race_laps, host, network)
            check(len(want) == 9, what + ": %d rows expected" % len(want))
            check(rows == want, what + ":\n  got  %s\n  want %s" % (rows, want))
    if FAILURES:
        print("\n".join(FAILURES))
        sys.exit(1)
    print("ok")


main()
