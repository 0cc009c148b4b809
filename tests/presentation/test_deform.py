"""Body deformation against a numpy implementation written from the rules alone:
impact radius = magnitude + 0.12 with falloff 1 - d/R, pull-back onto the vertex's
limit along its displacement, force-field push back to the crossing nearer to rest
(the sphere shrunk to the rest distance for a vertex that starts inside), partial
repair to 0.075 m, full repair, normals as the normalised sum of the adjacent
triangles' current normals, colour 0xA0A0A0 off rest and the rest colour at rest.
numpy applies every held event from rest in time order; ours goes through the part's
history (late events, rewinds) in tools/deform_probe. The seed is printed."""
import os
import random
import struct
import subprocess
import sys

import numpy as np

BIN = os.path.join(os.environ.get("SW_BINARY_DIR", "build/test"), "tools", "deform_probe")
DENT_BIN = os.path.join(os.environ.get("SW_BINARY_DIR", "build/test"), "tools", "dent_probe")
DENT = 0xA0A0A0
FAILS = []


def check(cond, what):
    if not cond:
        FAILS.append(what)
        print("FAIL:", what)


# ---- the mesh: a subdivided sphere of radius 1, triangles wound outward ----

def sphere(levels):
    t = (1 + 5 ** 0.5) / 2
    v = [(-1, t, 0), (1, t, 0), (-1, -t, 0), (1, -t, 0), (0, -1, t), (0, 1, t), (0, -1, -t), (0, 1, -t),
         (t, 0, -1), (t, 0, 1), (-t, 0, -1), (-t, 0, 1)]
    v = [np.array(p, float) / np.linalg.norm(p) for p in v]
    f = [(0, 11, 5), (0, 5, 1), (0, 1, 7), (0, 7, 10), (0, 10, 11), (1, 5, 9), (5, 11, 4), (11, 10, 2),
         (10, 7, 6), (7, 1, 8), (3, 9, 4), (3, 4, 2), (3, 2, 6), (3, 6, 8), (3, 8, 9), (4, 9, 5), (2, 4, 11),
         (6, 2, 10), (8, 6, 7), (9, 8, 1)]
    for _ in range(levels):
        mids = {}

        def mid(a, b):
            key = (min(a, b), max(a, b))
            if key not in mids:
                m = v[a] + v[b]
                v.append(m / np.linalg.norm(m))
                mids[key] = len(v) - 1
            return mids[key]
        nf = []
        for a, b, c in f:
            ab, bc, ca = mid(a, b), mid(b, c), mid(c, a)
            nf += [(a, ab, ca), (b, bc, ab), (c, ca, bc), (ab, bc, ca)]
        f = nf
    pos = np.array(v, dtype=np.float32).astype(float)
    tris = []
    for a, b, c in f:
        n = np.cross(pos[a] - pos[b], pos[c] - pos[b])
        tris.append((a, b, c) if n.dot(pos[a] + pos[b] + pos[c]) > 0 else (a, c, b))
    return pos, tris


def tri_normal(p, t):
    n = np.cross(p[t[0]] - p[t[1]], p[t[2]] - p[t[1]])
    ln = np.linalg.norm(n)
    return n / ln if ln > 0 else n


class Reference:
    def __init__(self, pos, normals, colours, tris, default, restrictions, fields):
        self.rest = pos.copy()
        self.rest_n = normals.copy()
        self.rest_c = list(colours)
        self.tris = tris
        n = len(pos)
        self.lim2 = np.full(n, default * default)
        for lim, c, r in restrictions:
            inside = ((pos - c) ** 2).sum(1) < r * r
            self.lim2 = np.where(inside, np.minimum(self.lim2, lim * lim), self.lim2)
        self.adj = [[] for _ in range(n)]
        for ti, t in enumerate(tris):
            nrm = tri_normal(pos, t)
            for i in range(n):
                near = any(((pos[i] - pos[k]) ** 2).sum() < 0.000025 for k in t)
                if not near or not nrm.dot(pos[i]) > 0 or len(self.adj[i]) >= 7:
                    continue
                if any((tri_normal(pos, tris[o]) == nrm).all() for o in self.adj[i]):
                    continue
                self.adj[i].append(ti)
        self.fields = []
        for c, r in fields:
            reach = r + np.sqrt(self.lim2)
            self.fields.append((np.array(c), r * r, np.nonzero(((pos - c) ** 2).sum(1) < reach * reach)[0]))

    def run(self, events):
        p = self.rest.copy()
        for kind, t, pt, vec in events:
            if kind == 2:
                p = self.rest.copy()
            elif kind == 1:
                d = p - self.rest
                ln = np.linalg.norm(d, axis=1)
                big = ln > 0.075
                p[big] = self.rest[big] + d[big] * (0.075 / ln[big])[:, None]
            else:
                R = np.linalg.norm(vec) + 0.12
                dist = np.linalg.norm(p - pt, axis=1)
                hit = dist < R
                p[hit] += (1 - dist[hit] / R)[:, None] * vec
                d = p - self.rest
                ln2 = (d * d).sum(1)
                over = hit & (ln2 > self.lim2)
                p[over] = self.rest[over] + d[over] * (np.sqrt(self.lim2[over]) / np.sqrt(ln2[over]))[:, None]
                for c, r2, members in self.fields:
                    for i in members:
                        d = p[i] - self.rest[i]
                        a = d.dot(d)
                        if not a > 0:
                            continue
                        rc = self.rest[i] - c
                        rd2 = rc.dot(rc)
                        rr = min(rd2, r2)
                        if not ((p[i] - c) ** 2).sum() < rr:
                            continue
                        b = 2 * d.dot(rc)
                        disc = max(b * b - 4 * a * (rd2 - rr), 0.0)
                        s = min(max((-b - np.sqrt(disc)) / (2 * a), 0.0), 1.0)
                        p[i] = self.rest[i] + s * d
        normals = self.rest_n.copy()
        colours = list(self.rest_c)
        for i in range(len(p)):
            if (p[i] == self.rest[i]).all():
                continue
            s = sum((tri_normal(p, self.tris[t]) for t in self.adj[i]), np.zeros(3))
            ln = np.linalg.norm(s)
            normals[i] = s / ln if ln > 0 else self.rest_n[i]
            colours[i] = DENT
        return p, normals, colours


def probe(lines):
    out = subprocess.run([BIN], input="\n".join(lines) + "\n", capture_output=True, text=True, timeout=120)
    if out.returncode != 0:
        raise SystemExit("probe failed: " + out.stderr)
    dumps, cur = [], []
    for line in out.stdout.splitlines():
        if line.startswith("end"):
            dumps.append(cur)
            cur = []
            continue
        w = line.split()
        cur.append((np.array([float(x) for x in w[:3]]), np.array([float(x) for x in w[3:6]]), int(w[6])))
    return dumps


def mesh_lines(pos, normals, colours, tris, default, restrictions, fields):
    lines = ["default %r" % default]
    lines += ["restrict %r %r %r %r %r" % (lim, *c, r) for lim, c, r in restrictions]
    lines += ["field %r %r %r %r" % (*c, r) for c, r in fields]
    lines += ["vertex %r %r %r %r %r %r %d" % (*p, *n, c) for p, n, c in zip(pos, normals, colours)]
    lines += ["triangle %d %d %d" % t for t in tris]
    return lines + ["build"]


def event_line(e):
    kind, t, pt, vec = e
    if kind == 0:
        return "impact %r %r %r %r %r %r %r" % (t, *pt, *vec)
    return ("partial %r" if kind == 1 else "full %r") % t


def compare(name, dump, expect):
    p, n, c = expect
    check(len(dump) == len(p), "%s: %d vertices, expected %d" % (name, len(dump), len(p)))
    worst_p = max(np.abs(d[0] - p[i]).max() for i, d in enumerate(dump))
    worst_n = max(np.abs(d[1] - n[i]).max() for i, d in enumerate(dump))
    bad_c = [i for i, d in enumerate(dump) if d[2] != c[i]]
    check(worst_p < 1e-5, "%s: vertex off by %g" % (name, worst_p))
    check(worst_n < 1e-5, "%s: normal off by %g" % (name, worst_n))
    check(not bad_c, "%s: colours differ at %s" % (name, bad_c[:5]))


def f32(x):
    return float(np.float32(x))


def seeded_sequence(rng, pos, tris, ref, mesh):
    """Up to 20 impacts, repairs and late events; numpy's answer is every held event
    up to the part's current time from rest, and again after rewinds and advances."""
    held, cur, lines, checks = [], 0.0, [], []
    count = rng.randint(8, 20)
    for k in range(count):
        r = rng.random()
        t = f32(rng.uniform(0, 10))
        if r < 0.75:
            d = np.array([rng.gauss(0, 1) for _ in range(3)])
            d /= np.linalg.norm(d)
            pt = np.array([f32(x) for x in d * rng.uniform(0.9, 1.1)])
            vec = np.array([f32(x) for x in -d * rng.uniform(0.05, 0.5)])
            e = (0, t, pt, vec)
        elif r < 0.92:
            e = (1, t, None, None)
        else:
            e = (2, t, None, None)
        # Inserted after every held event of the same or an earlier time.
        at = len([h for h in held if h[1] <= t])
        held.insert(at, e)
        if t >= cur:
            cur = t
        elif not any(h[1] > t and h[1] <= cur for h in held[at + 1:]):
            cur = t
        lines.append(event_line(e))
    lines.append("dump")
    checks.append(("after %d events (time %g)" % (count, cur), [h for h in held if h[1] <= cur]))
    for t in [f32(rng.uniform(-1, 11)) for _ in range(3)] + [f32(-1.0), f32(20.0)]:
        lines += ["time %r" % t, "dump"]
        checks.append(("at time %g" % t, [h for h in held if h[1] <= t]))
    dumps = probe(mesh + lines)
    for (name, events), dump in zip(checks, dumps):
        compare(name, dump, ref.run(events))
    return held


def struct_dent(payload):
    """The dent payload read with struct: signed bytes b0-b5, the float at 6-9."""
    b = struct.unpack("<6b", payload[:6])
    (t,) = struct.unpack("<f", payload[6:10])
    fr = [np.float32(x) / np.float32(127) for x in b]
    point = [np.float32(2) * fr[0], np.float32(1.5) * fr[1], np.float32(3.5) * fr[2]]
    return [np.float32(t)] + point + fr[3:]


def decode_checks(rng):
    payloads = [bytes([0x7F, 0x81, 0x80, 0, 1, 0xFF]) + struct.pack("<f", 12.5)]
    payloads += [bytes(rng.randrange(256) for _ in range(6)) + struct.pack("<f", rng.uniform(-1e4, 1e4))
                 for _ in range(20)]
    # What contacts post, through the dent probe.
    contacts = []
    for _ in range(10):
        P = [rng.uniform(-3, 3) for _ in range(3)]
        J = [rng.uniform(-5000, 5000) for _ in range(3)]
        contacts.append("dent 100 %r 0.001 1.5 10 %r %r %r %r %r %r %r 77.25" %
                        (rng.uniform(2000, 9000), *P, *J, rng.uniform(0, 100)))
    out = subprocess.run([DENT_BIN], input="\n".join(contacts) + "\n", capture_output=True, text=True, timeout=60)
    posted = [bytes.fromhex(line)[8:18] for line in out.stdout.split() if line not in ("none", "error")]
    check(len(posted) == len(contacts), "dent probe posted %d of %d" % (len(posted), len(contacts)))
    payloads += posted
    lines = ["decode " + p.hex() for p in payloads]
    got = subprocess.run([BIN], input="\n".join(lines) + "\n", capture_output=True, text=True, timeout=60)
    rows = got.stdout.splitlines()
    check(len(rows) == len(payloads), "decoded %d of %d" % (len(rows), len(payloads)))
    for p, row in zip(payloads, rows):
        ours = [np.float32(float(x)) for x in row.split()]
        theirs = struct_dent(p)
        check(all(a == b for a, b in zip(ours, theirs)), "decode of %s: %s vs %s" % (p.hex(), ours, theirs))


def main():
    seed = int(os.environ.get("SW_SEED", random.randrange(1 << 30)))
    print("seed", seed)
    rng = random.Random(seed)
    pos, tris = sphere(2)
    normals = pos / np.linalg.norm(pos, axis=1)[:, None]
    normals = np.array(normals, dtype=np.float32).astype(float)
    colours = [0xFF000000 | rng.randrange(1 << 24) for _ in pos]
    restrictions = [(0.1, np.array([0.0, 1.0, 0.0]), 0.6)]
    fields = [(np.array([0.0, 0.0, 0.0]), 0.9), (np.array([1.0, 0.0, 0.0]), 0.3)]
    default = 0.3
    ref = Reference(pos, normals, colours, tris, default, restrictions, fields)
    mesh = mesh_lines(pos, normals, colours, tris, default, restrictions, fields)
    # Every corner of the sphere lists its five or six triangles, all outward.
    check(all(5 <= len(a) <= 6 for a in ref.adj), "sphere adjacency")
    for run in range(6):
        seeded_sequence(rng, pos, tris, ref, mesh)

    # The rows of the rules themselves, on a flat grid far from any sphere.
    grid = np.array([(x * 0.01, 0.0, 0.0) for x in range(0, 101)], dtype=float)
    up = np.tile([0.0, 1.0, 0.0], (len(grid), 1))
    white = [0xFFFFFFFF] * len(grid)
    flat = mesh_lines(grid, up, white, [], 1.0, [], [])
    # A 0.5 m vector reaches 0.62 m and moves a vertex at 0.31 m by half.
    d = probe(flat + ["impact 1 0 0 0 0 0.5 0", "dump"])[0]
    check(abs(d[31][0][1] - 0.25) < 1e-6, "0.31 m moves half: %r" % d[31][0][1])
    check(d[62][0][1] == 0.0 and d[61][0][1] > 0.0, "reach ends at 0.62 m")
    check(d[0][2] == DENT and d[62][2] == 0xFFFFFFFF, "dent colour off rest only")
    # DefaultLimit (0.1) bounds every displacement.
    tight = mesh_lines(grid, up, white, [], 0.1, [], [])
    d = probe(tight + ["impact 1 0.2 0 0 0.3 0.4 0", "dump"])[0]
    check(max(np.linalg.norm(v[0] - grid[i]) for i, v in enumerate(d)) <= 0.1 + 1e-6, "default limit bounds")
    # A partial repair after a 0.3 m dent leaves 0.075 m.
    d = probe(flat + ["impact 1 0 0 0 0 0.3 0", "partial 2", "dump"])[0]
    check(abs(d[0][0][1] - 0.075) < 1e-6, "partial repair leaves 0.075: %r" % d[0][0][1])

    decode_checks(rng)

    if FAILS:
        print("%d failures (seed %d)" % (len(FAILS), seed))
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()
