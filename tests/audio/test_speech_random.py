"""The speech sequencer's generator against a Python transcription of its
description: six words seeded from x = seed * 65537, the add-with-carry step,
RandomBelow = (n * (r >> 16)) >> 16 with an unbounded product, and RandomNoRepeat
with its 32-entry ring of recent picks."""
import os
import subprocess
import unittest

BUILD = os.environ["SW_BINARY_DIR"]
PROBE = os.path.join(BUILD, "tools", "speechprobe")
M = 0xFFFFFFFF
WRAP_SEED = ((-1876900708 - 1) & M) * 0xFFFF0001 & M  # 0xFFFF0001 inverts 65537 modulo 2^32


class Generator:
    def __init__(self, seed):
        x = (seed * 65537) & M
        self.s = [(x - 231928234) & M, (x - 2010044695) & M, (x - 970662609) & M,
                  (x + 117621916) & M, (x - 1640677507) & M, (x + 1876900708) & M]
        self.ring = [None] * 32
        self.pos = 0

    def random(self):
        s = self.s
        t4 = (s[4] + s[5]) & M
        c = 1 if t4 < s[4] else 0
        t3 = (t4 + c + s[3]) & M
        c = 1 if t3 < s[3] else 0
        t2 = (t3 + c + s[2]) & M
        c = 1 if t2 < s[2] else 0
        t1 = (t2 + c + s[1]) & M
        c = 1 if t1 < s[1] else 0
        t0 = (s[0] + t1 + c) & M
        s[0:5] = [t0, t1, t2, t3, t4]
        i = 5
        s[i] = (s[i] + 1) & M
        while s[i] == 0 and i > 0:  # the increment's carry runs on up the words
            i -= 1
            s[i] = (s[i] + 1) & M
        return t0

    def below(self, n):
        return (n * (self.random() >> 16)) >> 16

    def no_repeat(self, n, key):
        if key == -1:
            return self.below(n)
        self.below(n)
        look = min(n // 2, 10)
        taken, kept, kept_rank = None, 0, -1
        for _ in range(32):
            v = self.below(n)
            rank, seen = None, 0
            for k in range(32):
                e = self.ring[(self.pos - 1 - k) % 32]
                if seen >= look:
                    break
                if e is None or e[0] != key:
                    continue
                if e[1] == v:
                    rank = seen
                    break
                seen += 1
            if rank is None:
                taken = v
                break
            if rank > kept_rank:
                kept, kept_rank = v, rank
        if taken is None:
            taken = kept
        self.ring[self.pos] = (key, taken)
        self.pos = (self.pos + 1) % 32
        return taken


def probe(*args):
    out = subprocess.run([PROBE] + [str(a) for a in args], capture_output=True, check=True, timeout=60)
    return [int(line) for line in out.stdout.split()]


class GeneratorMatches(unittest.TestCase):
    def test_sequences(self):
        count = 10000
        cases = [
            ("random seed 0", (0, "random", count), lambda g: g.random()),
            ("random seed 1", (1, "random", count), lambda g: g.random()),
            ("random seed 12345", (12345, "random", count), lambda g: g.random()),
            # This seed starts s5 at 0xFFFFFFFF: the first increment wraps and carries.
            ("random, s5 wraps", (WRAP_SEED, "random", 100), lambda g: g.random()),
            ("below 100", (0, "below", 100, count), lambda g: g.below(100)),
            ("below 507904 needs 64-bit products", (12345, "below", 507904, count), lambda g: g.below(507904)),
            ("no-repeat 2 key 7", (1, "norepeat", 2, 7, count), lambda g: g.no_repeat(2, 7)),
            ("no-repeat 10 key -1", (1, "norepeat", 10, -1, count), lambda g: g.no_repeat(10, -1)),
            ("no-repeat 21 key 3", (5, "norepeat", 21, 3, count), lambda g: g.no_repeat(21, 3)),
        ]
        for name, args, draw in cases:
            with self.subTest(name):
                g = Generator(args[0])
                expected = [draw(g) for _ in range(args[-1])]
                self.assertEqual(probe(*args), expected)


if __name__ == "__main__":
    unittest.main()
