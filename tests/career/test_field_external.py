"""A seeded 20-car quick race rebuilt outside the program: the C++ test
FieldTest.SeededQuickRaceForTheOutsideCheck prints its vehicle list, seed and
field; this script redoes the opponent choice (class stages, the repeat rule, the
random ordering), the random paint schemes and the starting places with its own
rand()-compatible generator (214013 / 2531011) and random source, and compares."""
import os
import struct
import subprocess
import sys
import unittest

BINARY = os.path.join(os.environ["SW_BINARY_DIR"], "tests", "test_career")
M32 = 0xFFFFFFFF


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


class Source:
    """The C-library generator and the program's random source on fake clocks:
    a fixed tick count and a cycle counter that grows by a fixed step per read."""

    def __init__(self, ticks, step):
        self.ticks, self.step, self.cycles = ticks, step, 0
        self.lcg = ticks
        self.uniform = [f32(self.rand() * f32(1.0 / 32767.0)) for _ in range(256)]
        for _ in range(256):
            self.rand()  # the signed table
        self.counter = 0
        self.state = self.read_cycles()

    def rand(self):
        self.lcg = (self.lcg * 214013 + 2531011) & M32
        return (self.lcg >> 16) & 0x7FFF

    def read_cycles(self):
        self.cycles = (self.cycles + self.step) & M32
        return self.cycles

    def next_u32(self):
        t = self.read_cycles()
        self.state = ((self.state + 2) * 219837) & M32
        u = self.uniform[self.counter % 256]
        self.counter += 1
        k = int(f32(u * f32(-3499.01)))  # towards zero
        spread = 2 * self.rand() + 1
        return (t + self.state + ((self.ticks - k) & M32) * spread) & M32

    def next_uniform(self):
        u = self.uniform[self.counter % 256]
        self.counter += 1
        return u

    def ordering(self, low, high):
        n = high - low + 1
        out = []
        draws = 0
        while True:
            draws += 1
            v = self.next_u32()
            x = f32(v / 4294967296.0 * (high - low) + low)
            x = int(x + 0.5)  # nearest, halves away from zero (x >= 0 here)
            if x not in out and len(out) < n:
                out.append(x)
            if draws > 1000:
                return out if len(out) >= n else None
            if len(out) >= n:
                return out


def matches(expression, cars):
    groups = {"AND:": [], "OR:": [], "NOT:": []}
    group = "AND:"
    for token in expression.replace(",", " ").replace("\t", " ").replace("\n", " ").split(" "):
        if not token:
            continue
        if token.upper() in groups:
            group = token.upper()
        elif len(groups[group]) < 49:
            groups[group].append(token.lower())
    listed = []
    if groups["AND:"]:
        listed = [i for i, c in enumerate(cars) if all(t in c["classes"].lower() for t in groups["AND:"])]
    if groups["OR:"]:
        listed += [i for i, c in enumerate(cars)
                   if i not in listed and any(t in c["classes"].lower() for t in groups["OR:"])]
    if groups["NOT:"]:
        listed = [i for i in listed if not any(t in cars[i]["classes"].lower() for t in groups["NOT:"])]
    return listed


def choose(src, cars, abilities, picks, count, exclude, text, repeats):
    if count <= 0:
        return
    found = matches(text, cars)[:100]
    m = len(found)
    if m == 0:
        return
    order = src.ordering(0, m - 1) or list(range(m))
    made = 0
    while True:
        for o in order:
            if made >= count:
                break
            car = cars[found[o]]
            if not repeats and (car["file"].lower() == exclude.lower() or
                                any(cars[p]["driver"].lower() == car["driver"].lower() for p in picks)):
                continue
            if car["driver"].lower() in abilities:
                src.next_uniform()
            picks.append(found[o])
            made += 1
        if not repeats or made >= count:
            return


def rebuild(dump):
    cars, abilities = [], set()
    for row in dump:
        if row[0] == "clock":
            src = Source(int(row[1]), int(row[2]))
        elif row[0] == "setup":
            exclude, class_filter, n = row[1], row[2], int(row[3])
        elif row[0] == "car":
            cars.append({"file": row[2], "driver": row[3], "classes": row[4], "paints": int(row[5])})
        elif row[0] == "ability":
            abilities.add(row[1].lower())
    # Opponents: the class stages without repeats, then the whole filter with repeats.
    k = n - 1
    picks = []
    for stage in ("TVFavorite", "HalverCup", "Tamrel", "Legends"):
        if len(picks) >= k:
            break
        choose(src, cars, abilities, picks, k - len(picks), exclude, "%s AND: %s NOT: NotAI" % (class_filter, stage),
               False)
    if len(picks) < k:
        choose(src, cars, abilities, picks, k - len(picks), exclude, "%s NOT: NotAI" % class_filter, True)
    assert len(picks) == k, picks
    own = next(i for i, c in enumerate(cars) if c["file"].lower() == exclude.lower())
    vehicles = [own] + picks
    paints = [None] + [src.rand() % cars[v]["paints"] if cars[v]["paints"] > 0 else 0 for v in picks]
    # Starting places: the player's at random, the others in slot order around it.
    place = src.rand() % n + 1
    places, p = [place], 1
    for _ in range(1, n):
        if p == place:
            p += 1
        places.append(p)
        p += 1
    return vehicles, paints, places


class SeededField(unittest.TestCase):
    def test_picks_paints_and_places_match(self):
        out = subprocess.run([BINARY, "--gtest_filter=FieldTest.SeededQuickRaceForTheOutsideCheck"], check=True,
                             capture_output=True, text=True, timeout=120).stdout
        dump = [line.split("|")[1:] for line in out.splitlines() if line.startswith("FIELD|")]
        slots = sorted((int(r[1]), int(r[2]), int(r[3]), int(r[4])) for r in dump if r[0] == "slot")
        self.assertEqual(len(slots), 20)
        vehicles, paints, places = rebuild(dump)
        self.assertEqual([s[1] for s in slots], vehicles)
        self.assertEqual([s[2] for s in slots][1:], paints[1:])
        self.assertEqual([s[3] for s in slots], places)
        # The run reached the last stage: some driver races twice.
        self.assertLess(len(set(vehicles)), 20)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
