"""An independent reader of replay files (".Vcr"), written from the byte layout with
the standard library alone: a gzip stream (or the same bytes plain) holding the
header, the vehicle records, the bookmarks and the chunks of event records."""
import gzip
import os
import struct
import subprocess
import tempfile

TAG = b"VQRL"
VERSION = struct.unpack("<f", bytes.fromhex("7368813f"))[0]
Q_STEP = struct.unpack("<f", struct.pack("<f", 0.000167))[0]


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


class Reader:
    def __init__(self, data):
        self.data = data
        self.at = 0

    def take(self, n):
        if n < 0 or self.at + n > len(self.data):
            raise ValueError("short read at %d (%d bytes)" % (self.at, n))
        b = self.data[self.at:self.at + n]
        self.at += n
        return b

    def unpack(self, fmt):
        return struct.unpack("<" + fmt, self.take(struct.calcsize("<" + fmt)))

    def text8(self):
        (n,) = self.unpack("B")
        return self.take(n).decode("latin-1")

    def padded(self, n):
        raw = self.take(n)
        if b"\0" not in raw:
            raise ValueError("name field without NUL")
        return raw.split(b"\0", 1)[0].decode("latin-1")


def header_fields(word):
    return {
        "slot": word & 0x3F,
        "length": (word >> 6) & 0x3FF,
        "subtype": (word >> 16) & 0x3F,
        "session": (word >> 22) & 0xF,
        "delivery": (word >> 26) & 0x3,
        "category": word >> 28,
    }


def read_bytes(path):
    """The plain bytes of a replay file, gzip or not."""
    with open(path, "rb") as f:
        raw = f.read()
    return gzip.decompress(raw) if raw[:2] == b"\x1f\x8b" else raw


def check_gzip_level_9(test, path):
    """gzip and zcat accept the file, its XFL byte says maximum compression, and zcat's
    output is what this reader reads."""
    subprocess.run(["gzip", "-t", path], check=True)
    with open(path, "rb") as f:
        head = f.read(10)
    test.assertEqual(head[:2], b"\x1f\x8b")
    test.assertEqual(head[8], 2)  # XFL: maximum compression
    plain = subprocess.run(["zcat", path], check=True, capture_output=True).stdout
    test.assertEqual(plain, read_bytes(path))


def read(path):
    """The whole file as a dictionary; raises ValueError on a malformed file."""
    r = Reader(read_bytes(path))
    tag, version = r.unpack("4sf")
    if tag != TAG or version != VERSION:
        raise ValueError("not a replay of version 1.011")
    out = {}
    (l1,) = r.unpack("i")
    out["scene"] = r.take(l1).decode("latin-1")
    (l2,) = r.unpack("i")
    out["aiw"] = r.take(l2).decode("latin-1")
    out["player_slot"], out["session_type"] = r.unpack("BB")
    (v,) = r.unpack("i")
    vehicles = []
    for _ in range(v):
        (slot,) = r.unpack("B")
        rec = {"slot": slot, "driver": r.text8(), "vehicle": r.padded(32), "paint": r.padded(32)}
        rec["first"], rec["last"], flag = r.unpack("ffB")
        if flag:
            skin = {"texts": [r.text8() for _ in range(5)]}
            for key in ("layers", "words"):
                (n,) = r.unpack("B")
                skin[key] = list(r.unpack("%di" % n)) if n else []
            (n,) = r.unpack("B")
            skin["stamps"] = [r.text8() for _ in range(n)]
            rec["skin"] = skin
        vehicles.append(rec)
    out["vehicles"] = vehicles
    (b,) = r.unpack("B")
    bookmarks = []
    for _ in range(b):
        (t,) = r.unpack("f")
        bookmarks.append((t, r.text8()))
    out["bookmarks"] = bookmarks
    out["chunks"] = []
    if r.at == len(r.data):
        out["c"] = None  # a header without C, M and D
        return out
    out["c"], out["m"], out["d"] = r.unpack("iif")
    for _ in range(out["c"]):
        position = r.at
        t, k = r.unpack("fH")
        records = []
        for _ in range(k):
            (word,) = r.unpack("I")
            h = header_fields(word)
            when = t
            if h["category"] == 1 and h["subtype"] == 0:
                (q,) = r.unpack("B")
                h["q"] = q
                when = f32(t + f32(q * Q_STEP))
            h["time"] = when
            h["word"] = word
            h["payload"] = r.take(h["length"])
            records.append(h)
        out["chunks"].append({"position": position, "time": t, "records": records})
    if r.at != len(r.data):
        raise ValueError("%d bytes after the last chunk" % (len(r.data) - r.at))
    return out


def run_in_process(program, gtest_filter, out_variable, timeout=250):
    """Runs one test of a test program that writes its files into the folder named
    by `out_variable`: a fresh temporary folder, returned with the run's result."""
    tmp = tempfile.TemporaryDirectory()
    result = subprocess.run(
        [os.path.join(os.environ["SW_BINARY_DIR"], "tests", program), "--gtest_filter=" + gtest_filter],
        env=dict(os.environ, **{out_variable: tmp.name}), timeout=timeout, capture_output=True, text=True)
    return tmp, result
