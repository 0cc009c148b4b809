"""speechwrite's event table and phrase banks read back by a reader written here
from the file layouts alone: every event, template and slot found through the
positions the file gives, the 4-byte paddings zero, attribute masks, selection
bits, ring bytes and take bits as described, and each phrase's {offset * unit,
size} holding its file's bytes inside the ".dat"."""
import os
import struct
import subprocess
import tempfile
import unittest

BUILD = os.environ["SW_BINARY_DIR"]
WRITER = os.path.join(BUILD, "tools", "speechwrite")


def align4(n):
    return (n + 3) & ~3


def u16(b, o):
    return struct.unpack_from("<H", b, o)[0]


def u32(b, o):
    return struct.unpack_from("<I", b, o)[0]


SLOT_A = {"key": 10, "arg": 1, "kind": 1, "attrs": [(254, 0x80, 0), (3, 0, 0xF0)]}
SLOT_B = {"key": 11, "arg": 2, "kind": 2, "attrs": [(255, 0x80, 0)]}
SLOT_C = {"key": 10, "arg": 0, "kind": 0, "attrs": []}
SLOT_D = {"key": 11, "arg": 0, "kind": 0, "attrs": [(255, 4, 0xFFFFFFFF)]}
TABLE = {"a": 4, "b": 9, "states": 5, "duration": 300, "minpriority": 2}
EVENTS = [
    {"number": 71, "lifetime": 40, "priority": 3, "chance": 80, "repeats": 2, "flags": 0x05,
     "presence": 0x24, "next": [72, 73], "params": [(1, 2, 3)], "conds": [(0, 1, 0), (5, 3, 1)],
     "templates": [
         {"weight": 0x23, "chance": 90, "mode": 2, "vars": 2, "masks": [4, 0], "pattern": 6, "host": (1, 1),
          "slots": [SLOT_A, SLOT_B]},
         {"weight": 1, "chance": 100, "mode": 0, "vars": 0, "masks": [7], "pattern": 2, "host": (0, 0),
          "slots": [SLOT_C]}]},
    {"number": 72, "lifetime": 0, "priority": 1, "chance": -5, "repeats": 0, "flags": 0x20,
     "presence": None, "next": [], "params": [], "conds": [],
     "templates": [{"weight": 2, "chance": 50, "mode": 1, "vars": 0, "masks": [], "pattern": 0, "host": (0, 0),
                    "slots": [SLOT_D, SLOT_C, SLOT_D]}]},
    {"number": 73, "lifetime": 5, "priority": 9, "chance": 100, "repeats": 0, "flags": 0,
     "presence": None, "next": [], "params": [], "conds": [], "templates": []},
]
# Phrases: (files per take, attributes, take bits, alias)
BANK = {"key": 10, "sub": 3, "attrs": 2, "ring": 5, "unit": 1, "takes": 2, "partitions": 2,
        "masks": [0xFFFF, 0x3],
        "phrases": [
            ([700, 30], [1, 2], [1, 1], None),
            ([10], [3, 0], [1, 0], None),
            (None, [5, 1], [0, 1], 0),
            ([1024, 1025], [2, 2], [1, 1], None),
            ([1], [7, 7], [0, 0], None),
        ]}


def description(folder):
    lines = ["table out=events.evt a=%(a)d b=%(b)d states=%(states)d duration=%(duration)d "
             "minpriority=%(minpriority)d" % TABLE]
    for e in EVENTS:
        words = ["event number=%d lifetime=%d priority=%d chance=%d repeats=%d flags=%d" % (
            e["number"], e["lifetime"], e["priority"], e["chance"], e["repeats"], e["flags"])]
        if e["presence"] is not None:
            words.append("presence=%d" % e["presence"])
        if e["next"]:
            words.append("next=" + ",".join(map(str, e["next"])))
        words += ["param=%d:%d:%d" % p for p in e["params"]]
        words += ["cond=%d:%d:%d" % c for c in e["conds"]]
        lines.append(" ".join(words))
        for t in e["templates"]:
            w = "template weight=%d chance=%d mode=%d vars=%d pattern=%d host=%d:%d" % (
                t["weight"], t["chance"], t["mode"], t["vars"], t["pattern"], *t["host"])
            if t["masks"]:
                w += " masks=" + ",".join(map(str, t["masks"]))
            lines.append(w)
            for s in t["slots"]:
                lines.append("slot key=%d arg=%d kind=%d" % (s["key"], s["arg"], s["kind"]) +
                             "".join(" attr=%d:%d:%d" % a for a in s["attrs"]))
    b = BANK
    lines.append("bank out=bank10 key=%d sub=%d attrs=%d ring=%d unit=%d takes=%d selection=1 partitions=%d masks=%s"
                 % (b["key"], b["sub"], b["attrs"], b["ring"], b["unit"], b["takes"], b["partitions"],
                    ",".join(map(str, b["masks"]))))
    files = {}
    for i, (sizes, attrs, takebits, alias) in enumerate(b["phrases"]):
        attr = "attrs=" + ",".join(map(str, attrs)) + " takebits=" + ",".join(map(str, takebits))
        if alias is not None:
            lines.append("phrase alias=%d %s" % (alias, attr))
            continue
        names = []
        for t, size in enumerate(sizes):
            name = "p%d_%d.mp3" % (i, t)
            data = bytes((i * 37 + t * 11 + k) % 251 + 1 for k in range(size))  # no zero bytes
            files[(i, t)] = data
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
            names.append(name)
        lines.append("phrase file=%s %s" % (",".join(names), attr))
    path = os.path.join(folder, "speech.txt")
    with open(path, "w") as f:
        f.write("# speech fixture\n" + "\n".join(lines) + "\n")
    return path, files


class ReadsWhatTheWriterWrote(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        out = os.path.join(self.dir, "out")
        os.mkdir(out)
        path, self.files = description(self.dir)
        subprocess.run([WRITER, path, out], check=True, timeout=60)
        with open(os.path.join(out, "events.evt"), "rb") as f:
            self.table = f.read()
        with open(os.path.join(out, "bank10.hdr"), "rb") as f:
            self.hdr = f.read()
        with open(os.path.join(out, "bank10.dat"), "rb") as f:
            self.dat = f.read()

    def tearDown(self):
        self.tmp.cleanup()

    def zero(self, b, start, end):
        self.assertLessEqual(end, len(b))
        self.assertEqual(b[start:end], bytes(end - start), "padding %d..%d" % (start, end))

    def test_event_table(self):
        b = self.table
        self.assertEqual((b[0], b[1], b[8], b[9]), (3, 12, TABLE["a"], TABLE["b"]))
        self.assertEqual(struct.unpack_from("<HHHH", b, 16),
                         (len(EVENTS), TABLE["states"], TABLE["duration"], TABLE["minpriority"]))
        positions = [u16(b, 24 + 2 * i) * 2 for i in range(len(EVENTS))]
        states_at = align4(24 + 2 * len(EVENTS))
        self.zero(b, 24 + 2 * len(EVENTS), states_at)
        self.assertLessEqual(states_at + TABLE["states"], len(b))
        for r, e in zip(positions, EVENTS):
            with self.subTest(event=e["number"]):
                self.check_record(b, r, e)

    def check_record(self, b, r, e):
        number, life, prio, t, counts, repeats, chance, flags = struct.unpack_from("<HHHBBBbB", b, r)
        self.assertEqual((number, life, prio, repeats, chance), (e["number"], e["lifetime"], e["priority"],
                                                                 e["repeats"], e["chance"]))
        n = len(e["templates"])
        self.assertEqual((t, counts >> 4, counts & 15), (n, len(e["conds"]), len(e["params"])))
        want_flags = e["flags"] | (8 if e["presence"] is not None else 0) | (16 if e["next"] else 0)
        self.assertEqual(flags, want_flags)
        tpos = [u16(b, r + 12 + 2 * i) * 4 for i in range(n)]
        o = 12 + 2 * n
        self.zero(b, r + o, r + align4(o))
        o = align4(o)
        for i, p in enumerate(e["params"]):
            self.assertEqual(tuple(b[r + o + 3 * i:r + o + 3 * i + 3]), p)
        self.zero(b, r + o + 3 * len(e["params"]), r + o + align4(3 * len(e["params"])))
        o += align4(3 * len(e["params"]))
        for i, c in enumerate(e["conds"]):
            self.assertEqual(tuple(b[r + o + 3 * i:r + o + 3 * i + 3]), c)
        self.zero(b, r + o + 3 * len(e["conds"]), r + o + align4(3 * len(e["conds"])))
        o += align4(3 * len(e["conds"]))
        if e["presence"] is not None:
            self.assertEqual(u32(b, r + o), e["presence"])
            self.assertEqual([u16(b, r + o + 4 + 2 * i) for i in range(n)], [x["pattern"] for x in e["templates"]])
            self.zero(b, r + o + 4 + 2 * n, r + o + 4 + align4(2 * n))
            o += 4 + align4(2 * n)
        if e["next"]:
            self.assertEqual((b[r + o], b[r + o + 1]), (len(e["next"]), 0))
            self.assertEqual([u16(b, r + o + 2 + 2 * i) for i in range(b[r + o])], e["next"])
        for p, want in zip(tpos, e["templates"]):
            self.check_template(b, r, r + p, want)

    def check_template(self, b, r, t, want):
        w, chance, hmask, hexp, b4, nvars, nmasks = struct.unpack_from("<BBBBBBB", b, t)
        slots = want["slots"]
        self.assertEqual((w, chance, (hmask, hexp), b4 >> 2, b4 & 3, nvars, nmasks),
                         (want["weight"], want["chance"], want["host"], len(slots), want["mode"], want["vars"],
                          len(want["masks"])))
        self.assertLess(len(slots) * 4, 52)
        self.zero(b, t + 8 + len(slots), t + 8 + align4(len(slots)))
        m = t + 8 + align4(len(slots))
        self.assertEqual([u32(b, m + 4 * i) for i in range(nmasks)], want["masks"])
        self.zero(b, m + 4 * nmasks, m + 4 * (nmasks + nvars))
        for j, s in enumerate(slots):
            at = r + b[t + 8 + j] * 4
            key, arg, kind, count = struct.unpack_from("<HBBB", b, at)
            self.assertEqual((key, arg, kind, count), (s["key"], s["arg"], s["kind"], len(s["attrs"])))
            got = [(b[at + 8 + a], b[at + 16 + a], u32(b, at + 20 + 4 * a)) for a in range(count)]
            self.assertEqual(got, s["attrs"])

    def test_bank(self):
        h, bank = self.hdr, BANK
        key, sub, lb, count, ring, shift, end, takes = struct.unpack_from("<HHBBBBHH", h, 0)
        L, C = lb & 15, count
        unit = (shift + 1) * 256
        self.assertEqual((key, sub, L, lb >> 7, C, ring, shift, takes),
                         (bank["key"], bank["sub"], bank["attrs"], 1, len(bank["phrases"]), bank["ring"],
                          bank["unit"], bank["takes"]))
        self.assertEqual(len(self.dat), end * unit * takes)
        entries = [(h[12 + i * (L + 2)], h[13 + i * (L + 2)], list(h[14 + i * (L + 2):14 + i * (L + 2) + L]))
                   for i in range(C)]
        o = 12 + C * (L + 2)
        self.zero(h, o, align4(o))
        o = align4(o)
        self.assertEqual([u32(h, o + 4 * a) for a in range(L)], bank["masks"])
        o += 4 * L
        self.assertEqual(h[o], bank["partitions"])
        self.assertEqual(h[o + 1:o + 1 + (C + 7) // 8], bytes((C + 7) // 8), "the loader sets the partition's bits")
        o += 1 + (C + 7) // 8
        self.assertEqual(h[o], 0)
        self.assertEqual(h[o + 1:o + 1 + ring], b"\xff" * ring)
        o += 1 + ring
        bits = h[o:o + (C * takes + 7) // 8]
        self.assertEqual(len(h), o + (C * takes + 7) // 8)
        offsets = []
        for i, (b0, b1, attrs) in enumerate(entries):
            sizes, want_attrs, takebits, alias = bank["phrases"][i]
            self.assertEqual(attrs, want_attrs)
            for t in range(takes):
                bit = t * C + i
                self.assertEqual(bits[bit // 8] >> (bit % 8) & 1, takebits[t], "phrase %d take %d" % (i, t))
            if alias is not None:
                self.assertEqual((b0 & 0x80, b1), (0x80, alias))
                continue
            self.assertEqual(b0 & 0x80, 0)
            offsets.append((i, (b0 << 8 | b1)))
        # Each phrase runs to the next non-alias offset, or to the end.
        for k, (i, off) in enumerate(offsets):
            nxt = offsets[k + 1][1] if k + 1 < len(offsets) else end
            size = (nxt - off) * unit
            longest = max(bank["phrases"][i][0])
            self.assertGreaterEqual(size, longest)
            self.assertLess(size - longest, unit, "padded to a whole unit only")
            for t in range(len(bank["phrases"][i][0])):
                data = self.files[(i, t)]
                start = off * unit + t * end * unit
                self.assertLessEqual(start + size, len(self.dat))
                self.assertEqual(self.dat[start:start + len(data)], data, "phrase %d take %d" % (i, t))
                self.assertEqual(self.dat[start + len(data):start + size], bytes(size - len(data)))


if __name__ == "__main__":
    unittest.main()
