"""Vehicle states in their 52-, 40- and 14-byte forms, encoded and decoded here from
the field tables alone (struct for the words, Python's ties-to-even round, numpy
float32 for the game's float products, scipy for rotations), against the game's own
codecs run by tools/snapshot_probe. Seeded; the seed is printed."""
import math
import os
import random
import struct
import subprocess
import sys

import numpy as np
from scipy.spatial.transform import Rotation

BIN = os.path.join(os.environ.get("SW_BINARY_DIR", "build/test"), "tools", "snapshot_probe")
f32 = np.float32


def code(x, lo, hi):
    """A float32 product to its code: clamped first, NaN 0, ties to even."""
    x = f32(x)
    if math.isnan(x):
        return 0
    x = min(max(float(x), lo), hi)
    return round(x)


def near_tie(x):
    x = float(f32(x))
    return abs(abs(x - math.floor(x)) - 0.5) < 1e-3


def sq(v, scale, mx):
    return code(f32(v) * f32(scale), -mx, mx)


def bits(v, n):
    return v & ((1 << n) - 1)


def sext(v, n):
    v &= (1 << n) - 1
    return v - (1 << n) if v & (1 << (n - 1)) else v


def enc_susp(s):
    s = f32(s)
    sign = 1 if s < 0 else 0
    a = abs(s)
    if a < f32(0.123046875):
        rng, m = 0, code(f32(256) * a, 0, 31)
    else:
        rng, m = 1, code(f32(64) * (a - f32(0.125)), 0, 31)
    return sign << 6 | rng << 5 | m


def dec_susp(c):
    m = f32(c & 31)
    a = f32(0.125) + m / f32(64) if c & 32 else m / f32(256)
    return -a if c & 64 else a


def enc_spin(w):
    w = f32(w)
    sign = 1 if w < 0 else 0
    f = abs(w)
    if f < f32(3.96875):
        r, x = 0, f32(16) * f
    elif f < f32(19.875):
        r, x = 1, f32(4) * (f - f32(4))
    elif f < f32(83.5):
        r, x = 2, f - f32(20)
    else:
        r, x = 3, (f - f32(84)) / f32(4)
    return sign << 8 | r << 6 | code(x, 0, 63)


def dec_spin(c):
    m = f32(c & 63)
    r = (c >> 6) & 3
    f = [m / f32(16), f32(4) + m / f32(4), f32(20) + m, f32(84) + f32(4) * m][r]
    return -f if c & 256 else f


def enc_motion(v, w, ax, az):
    vx, vy, vz = bits(sq(v[0], 32, 8191), 14), bits(sq(v[1], 32, 4095), 13), bits(sq(v[2], 32, 8191), 14)
    wx, wy, wz = bits(sq(w[0], 32, 255), 9), bits(sq(w[1], 128, 4095), 13), bits(sq(w[2], 32, 255), 9)
    a = vx | vy << 14 | (vz & 31) << 27
    b = vz >> 5 | wx << 9 | wy << 18 | (wz & 1) << 31
    acc = bits(sq(ax, 32, 2047), 12) | bits(sq(az, 32, 2047), 12) << 12
    return struct.pack("<IIB", a, b, wz >> 1) + struct.pack("<I", acc)[:3]


def dec_motion(b):
    a, bb, c = struct.unpack_from("<IIB", b, 16)
    acc = b[25] | b[26] << 8 | b[27] << 16
    v = [f32(sext(a, 14)) / f32(32), f32(sext(a >> 14, 13)) / f32(32), f32(sext(a >> 27 | (bb & 511) << 5, 14)) / f32(32)]
    w = [f32(sext(bb >> 9, 9)) / f32(32), f32(sext(bb >> 18, 13)) / f32(128), f32(sext(bb >> 31 | c << 1, 9)) / f32(32)]
    return v, w, f32(sext(acc, 12)) / f32(32), f32(sext(acc >> 12, 12)) / f32(32)


def enc_pos(p):
    x, y, z = bits(sq(p[0], 64, 2097151), 22), bits(sq(p[1], 128, 524287), 20), bits(sq(p[2], 64, 2097151), 22)
    return struct.pack("<II", x | (y & 1023) << 22, z | (y >> 10) << 22)


def dec_pos(b, off):
    wp, wq = struct.unpack_from("<II", b, off)
    return [f32(sext(wp, 22)) / f32(64), f32(sext(wp >> 22 | (wq >> 22) << 10, 20)) / f32(128), f32(sext(wq, 22)) / f32(64)]


def quat_of(angles):
    """(w, x, y, z) of M = Ry(yaw) Rx(pitch) Rz(roll)."""
    x, y, z, w = Rotation.from_euler("YXZ", [angles[1], angles[0], angles[2]]).as_quat()
    return [w, x, y, z]


def enc_quat(q):
    a = [abs(c) for c in q]
    best = 0 if a[0] > a[1] else 1
    if a[2] > a[3] and not a[best] > a[2]:
        best = 2
    elif a[3] >= a[2] and not a[best] > a[3]:
        best = 3
    s = -1.0 if q[best] < 0 else 1.0
    word, shift, ties = best << 30, 20, []
    for i in range(4):
        if i == best:
            continue
        x = f32(722.66315) * f32(s * q[i])
        ties.append(near_tie(x))
        word |= (code(x, -511, 511) + 511) << shift
        shift -= 10
    return word, ties


def dec_quat(word):
    best = word >> 30
    k = f32(0.0013837706)
    abc = [f32((word >> s & 1023) - 511) * k for s in (20, 10, 0)]
    rest = f32(1) - abc[0] * abc[0] - abc[1] * abc[1] - abc[2] * abc[2]
    q = list(abc)
    q.insert(best, f32(math.sqrt(max(float(rest), 0.0))))
    return q


def quat_matrix(q):
    w, x, y, z = (float(c) for c in q)
    return Rotation.from_quat([x, y, z, w]).as_matrix()


def euler_matrix(angles):
    return Rotation.from_euler("YXZ", [angles[1], angles[0], angles[2]]).as_matrix()


def heading(pitch, yaw):
    cp = np.cos(f32(pitch))
    h = np.arctan2(cp * np.sin(f32(yaw)), cp * np.cos(f32(yaw)))
    x = f32(h) * f32(64) / f32(2 * math.pi)
    return code(x, -64, 64) & 63, near_tie(x)


FIELD_NAMES = ("steering car_flag gear throttle horn engine parts viewed on_track pit brake shown status caution "
               "s0 s1 s2 s3 w0 w1 w2 w3 vx vy vz wx wy wz ax az px py pz pitch yaw roll").split()


def encode(f):
    c = (bits(code(f32(63) * f32(f["steering"]), -64, 63) + 64, 7) | f["car_flag"] << 7
         | (min(max(f["gear"], -1), 14) + 1) << 8 | code(f32(15) * f32(f["throttle"]), 0, 15) << 12
         | f["horn"] << 16 | code(f32(10) * f32(f["engine"]), 0, 32767) << 17)
    s = (f["parts"] | f["viewed"] << 18 | f["on_track"] << 24 | f["pit"] << 25 | f["brake"] << 26
         | f["shown"] << 27 | f["status"] << 28 | f["caution"] << 31)
    out = struct.pack("<II", c, s)
    for i in range(4):
        out += struct.pack("<H", enc_susp(f["s%d" % i]) | enc_spin(f["w%d" % i]) << 7)
    out += enc_motion([f["vx"], f["vy"], f["vz"]], [f["wx"], f["wy"], f["wz"]], f["ax"], f["az"])
    pos = [f["px"], f["py"], f["pz"]]
    ang = [f["pitch"], f["yaw"], f["roll"]]
    full = out + struct.pack("<6f", *pos, *ang)
    qword, ties = enc_quat(quat_of(ang))
    net = out + enc_pos(pos) + struct.pack("<I", qword)
    v = dec_motion(full)[0]
    vx, vy, vz = bits(sq(v[0], 8, 2047), 12), bits(sq(v[1], 8, 511), 10), bits(sq(v[2], 8, 2047), 12)
    t = f32(c >> 12 & 15) / f32(15)
    cls = 3 if t > f32(0.93) else 2 if t > f32(0.79) else 1 if t > f32(0.65) else 0
    eng = code(f32(0.02) * (f32(c >> 17) * f32(0.1)), 0, 127) & 63
    hcode, htie = heading(f["pitch"], f["yaw"])
    compact = enc_pos(pos) + struct.pack("<IH", vx | vy << 12 | (vz & 1023) << 22,
                                         vz >> 10 | hcode << 2 | cls << 8 | eng << 10)
    return full, net, compact, ties, htie


def decode(b):
    c, s = struct.unpack_from("<II", b, 0)
    f = {"steering": min(max(f32((c & 127) - 64) / f32(63), f32(-1)), f32(1)), "car_flag": c >> 7 & 1,
         "gear": (c >> 8 & 15) - 1, "throttle": f32(c >> 12 & 15) / f32(15), "horn": c >> 16 & 1,
         "engine": f32(c >> 17) * f32(0.1), "parts": s & 0x3FFFF, "viewed": s >> 18 & 63, "on_track": s >> 24 & 1,
         "pit": s >> 25 & 1, "brake": s >> 26 & 1, "shown": s >> 27 & 1, "status": s >> 28 & 7, "caution": s >> 31}
    for i in range(4):
        (w,) = struct.unpack_from("<H", b, 8 + 2 * i)
        f["s%d" % i], f["w%d" % i] = dec_susp(w & 127), dec_spin(w >> 7)
    v, w, ax, az = dec_motion(b)
    f.update(vx=v[0], vy=v[1], vz=v[2], wx=w[0], wy=w[1], wz=w[2], ax=ax, az=az)
    return f


def decode_full(b):
    f = decode(b)
    p = struct.unpack_from("<6f", b, 28)
    f.update(px=p[0], py=p[1], pz=p[2], pitch=p[3], yaw=p[4], roll=p[5])
    return f


def decode_net(b):
    f = decode(b)
    p = dec_pos(b, 28)
    f.update(px=p[0], py=p[1], pz=p[2])
    return f, dec_quat(struct.unpack_from("<I", b, 36)[0])


def decode_compact(b):
    """A car first seen through a compact state, on flat ground (no height tree)."""
    p = dec_pos(b, 0)
    (vw, tail) = struct.unpack_from("<IH", b, 8)
    v = [f32(sext(vw, 12)) / f32(8), f32(sext(vw >> 12, 10)) / f32(8), f32(sext(vw >> 22 | (tail & 3) << 10, 12)) / f32(8)]
    full = bytearray(52)
    eng = (tail >> 10 & 63) * 500
    struct.pack_into("<I", full, 0, [9, 11, 13, 15][tail >> 8 & 3] << 12 | eng << 17)
    full[16:28] = enc_motion(v, [0, 0, 0], 0, 0)
    f = decode(bytes(full))
    f.update(px=p[0], py=p[1], pz=p[2])
    h = (tail >> 2 & 63) * 2 * math.pi / 64
    n = np.array([0.0, 1.0, 0.0])
    r = np.cross(n, [math.sin(h), 0.0, math.cos(h)])
    r /= np.linalg.norm(r)
    fwd = np.cross(r, n)  # the third column of a rotation with columns r, n, f
    return f, np.column_stack([r, n, fwd])


def parse(line):
    vals = line.split()
    assert len(vals) == len(FIELD_NAMES), line
    return {k: (f32(v) if "." in v or "e" in v or "n" in v else int(v)) for k, v in zip(FIELD_NAMES, vals)}


def random_state(rng):
    u = lambda a, b: float(f32(rng.uniform(a, b)))
    f = {"steering": u(-1.05, 1.05), "car_flag": rng.randint(0, 1), "gear": rng.randint(-1, 14),
         "throttle": u(0, 1), "horn": rng.randint(0, 1), "engine": u(-20, 3400), "parts": rng.getrandbits(18),
         "viewed": rng.randint(0, 48), "on_track": rng.randint(0, 1), "pit": rng.randint(0, 1),
         "brake": rng.randint(0, 1), "shown": rng.randint(0, 1), "status": rng.randint(0, 7),
         "caution": rng.randint(0, 1)}
    for i in range(4):
        f["s%d" % i] = u(-0.4, 0.4)
        f["w%d" % i] = u(-350, 350) * rng.choice([1, 0.1, 0.01])
    f.update(vx=u(-300, 300), vy=u(-140, 140), vz=u(-300, 300), wx=u(-9, 9), wy=u(-35, 35), wz=u(-9, 9),
             ax=u(-70, 70), az=u(-70, 70), px=u(-33000, 33000), py=u(-4200, 4200), pz=u(-33000, 33000),
             pitch=u(-1.5, 1.5), yaw=u(-3.14, 3.14), roll=u(-3.14, 3.14))
    return f


def text(f):
    return " ".join(repr(float(f[k])) if isinstance(f[k], float) else str(f[k]) for k in FIELD_NAMES)


def same(a, b, names):
    for k in names:
        if not (float(a[k]) == float(b[k]) or (math.isnan(float(a[k])) and math.isnan(float(b[k])))):
            return k
    return None


def main():
    seed = int(os.environ.get("SW_SEED", random.randrange(1 << 30)))
    print("seed", seed)
    rng = random.Random(seed)
    states = [random_state(rng) for _ in range(300)]
    enc_in = "".join("enc %s\n" % text(f) for f in states)
    out = subprocess.run([BIN], input=enc_in, capture_output=True, text=True, check=True).stdout.splitlines()
    assert len(out) == len(states)
    dec_in = []
    expect = []
    for f, line in zip(states, out):
        hex52, hex40, hex14 = line.split()
        full, net, compact, qties, htie = encode(f)
        assert bytes.fromhex(hex52) == full, ("52", text(f), hex52, full.hex())
        assert bytes.fromhex(hex40)[:36] == net[:36], ("40", text(f), hex40, net.hex())
        theirs = struct.unpack_from("<I", bytes.fromhex(hex40), 36)[0]
        ours = struct.unpack_from("<I", net, 36)[0]
        if theirs != ours:
            # Only where a product lies within float rounding of a half.
            assert any(qties) and theirs >> 30 == ours >> 30, ("quaternion", text(f), hex(theirs), hex(ours))
            for s in (20, 10, 0):
                assert abs((theirs >> s & 1023) - (ours >> s & 1023)) <= 1
        c_theirs, c_ours = bytes.fromhex(hex14), compact
        if c_theirs != c_ours:
            assert htie and c_theirs[:12] == c_ours[:12], ("14", text(f), hex14, compact.hex())
        dec_in += ["dec52 " + hex52, "dec40 " + hex40, "dec14 " + hex14]
        expect.append((hex52, hex40, hex14))
    got = subprocess.run([BIN], input="\n".join(dec_in) + "\n", capture_output=True, text=True,
                         check=True).stdout.splitlines()
    assert len(got) == 3 * len(states)
    plain = [k for k in FIELD_NAMES if k not in ("pitch", "yaw", "roll")]
    for i, (hex52, hex40, hex14) in enumerate(expect):
        g52, g40, g14 = (parse(got[3 * i + k]) for k in range(3))
        k = same(g52, decode_full(bytes.fromhex(hex52)), FIELD_NAMES)
        assert k is None, ("dec52", k, hex52, got[3 * i])
        ours, q = decode_net(bytes.fromhex(hex40))
        k = same(g40, ours, plain)
        assert k is None, ("dec40", k, hex40, got[3 * i + 1])
        m = euler_matrix([float(g40["pitch"]), float(g40["yaw"]), float(g40["roll"])])
        assert np.allclose(m, quat_matrix(q), atol=2e-5), ("dec40 angles", hex40, m, quat_matrix(q))
        ours, frame = decode_compact(bytes.fromhex(hex14))
        k = same(g14, ours, plain)
        assert k is None, ("dec14", k, hex14, got[3 * i + 2])
        m = euler_matrix([float(g14["pitch"]), float(g14["yaw"]), float(g14["roll"])])
        assert np.allclose(m, frame, atol=2e-5), ("dec14 angles", hex14, m, frame)
    print("%d states agree in all three forms" % len(states))
    return 0


if __name__ == "__main__":
    sys.exit(main())
