"""The on-screen timing texts against Python's own printf: the same float32 values the
game holds (numpy), split into minutes and seconds by the game's arithmetic and
formatted with Python's '%' operator, through tools/timing_text_probe. Splits are
checked against divmod. The seed is printed."""
import math
import os
import random
import subprocess
import sys

import numpy as np

BIN = os.path.join(os.environ.get("SW_BINARY_DIR", "build/test"), "tools", "timing_text_probe")
f32 = np.float32
UNLIMITED = 2147483647


def divide(s, reciprocal, unit):
    """Whole units of s by the game's float32 reciprocal; a negative rest takes one less."""
    s = f32(s)
    q = int(f32(int(s)) * f32(reciprocal))
    rest = f32(s - f32(q) * f32(unit))
    if s >= 0 and rest < 0:
        q, rest = q - 1, f32(rest + f32(unit))
    return q, rest


def split(s):
    return divide(s, 0.016666668, 60)


def hms(s):
    h, left = divide(s, 0.00027777778, 3600)
    return (h,) + split(left)


def clock(sign, s):
    m, rest = split(s)
    return "%s%.2d:%06.3f" % (sign, m, float(rest))


def time_text(s):
    return clock("", s) if f32(s) > 0 else "--:--.---"


def diff_text(v, cur, best):
    cur, best = f32(cur), f32(best)
    if v != 2 or not cur > 0 or not best > 0:
        return "--:--.---"
    d = f32(cur - best)
    return clock("+" if d >= 0 else "-", abs(d))


def gap_text(plus, sec, laps):
    sign = "+" if plus else "-"
    if laps == 0:
        return clock(sign, abs(f32(sec)))
    return " %s%d %s" % (sign, laps, "LAP" if laps == 1 else "LAPS")


def gap_of(la, pa, lb, pb, t):
    pa, pb, t = f32(pa), f32(pb), f32(t)
    if la == lb:
        return 0, f32(pa - pb), 0
    if lb >= la:
        return 1, f32(0), 0
    if la - lb == 1 and pb > pa:
        return 0, f32(f32(pa + t) - pb), 0
    return 0, f32(0), la - lb - (1 if pb > pa else 0)


def laps_text(n, r, phase):
    lap = min(n + 1, r)
    if r == UNLIMITED:
        return "%d/--" % lap
    if lap > 1 or (lap == 1 and phase > 4):
        return "%d/%d" % (lap, r)
    return "0/%d" % r


def qlaps_text(n, r):
    m = r - 1
    return "%d/%d" % (min(n, m), m) if n >= 0 and min(n, m) != 0 else "-/%d" % m


def fuel_text(litres, lpu, us):
    litres, lpu = f32(litres), f32(lpu)
    tail = "/%d" % int(f32(litres * lpu)) if lpu > 0 else "/-"
    if us:
        return "%.1f%s" % (float(f32(litres * f32(0.26417205))), tail)
    return "%d%s" % (math.floor(f32(litres + f32(0.5))), tail)


def left_text(race, mode, now, start, end):
    now, start, end = f32(now), f32(start), f32(end)
    left = f32(end - now)
    if race or mode == 1 or not (left > 0 and now > start):
        return "--------"
    return clock("", left)


def shift_level(w, limit):
    r = f32(w) / f32(limit)
    for level, edge in ((-1, 0.9), (0, 0.93), (1, 0.96), (2, 0.977)):
        if r < f32(edge):
            return level
    return 3


def speeds(v):
    s = np.sqrt(np.sum(np.square(np.array(v, dtype=f32)), dtype=f32), dtype=f32)
    mph = f32(s * f32(2.2369363))
    kmh = f32(f32(mph * f32(1609.344)) * f32(0.001))
    return "%d %d" % (int(kmh), int(mph))


def pulse(t, a, b, phase):
    g = np.fmod(f32(f32(t) + f32(phase)), f32(1))
    h = f32(2) * g if g < f32(0.5) else f32(f32(1) - f32(2) * f32(g - f32(0.5)))
    h = min(max(h, f32(0)), f32(1))
    out = 0
    for shift in (0, 8, 16, 24):
        ca, cb = f32((a >> shift) & 0xFF), f32((b >> shift) & 0xFF)
        out |= int(f32(f32(ca * f32(f32(1) - h)) + f32(cb * h))) << shift
    return "%08x" % out


def logo(h, amount):
    a2 = f32(f32(amount) * f32(amount))
    side = int(f32(f32(f32(h) / f32(3)) * a2))
    byte = int(f32(min(max(a2, f32(0)), f32(1)) * f32(255)))
    return "%d %08x" % (side, byte * 0x01010101)


def dial(kind, raw, s, e, direction):
    raw, s, e = f32(raw), f32(s), f32(e)
    if kind == 0:
        v, lo, hi = f32(raw * f32(9.549296585513721)), 0, 10000
    elif kind in (1, 2):
        v, lo, hi = f32(f32(f32(f32(raw - f32(273.16)) + f32(40)) * f32(1.8)) - f32(40)), 120, 280
    else:
        v = f32(raw * f32(0.14503774))
        lo, hi = (-3, 100) if kind == 3 else (0, 12)
    v = v if v >= f32(lo) else f32(lo)  # NaN reads as the minimum
    v = min(v, f32(hi))
    value, rng = f32(v - f32(lo)), f32(hi - lo)
    share = f32(value / rng)
    if direction == 0:
        a = f32(s - f32(share * (f32(s - e) if s > e else f32(f32(360) - f32(e - s)))))
    elif direction == 1:
        a = f32(s + f32(share * (f32(f32(360) - f32(s - e)) if s > e else f32(e - s))))
    else:
        a = s
    return value, rng, a


def corners(a_deg, cx, cy, w, h):
    a = np.float64(a_deg) * 0.01745433
    hw, hh = w / 2, h / 2
    d, spread = math.hypot(hw, hh), math.atan2(hw, hh)
    return [(cx + d * np.cos(t), cy - d * np.sin(t)) for t in (a - spread, a + spread, a + math.pi - spread,
                                                                 a + math.pi + spread)]


def check_dials(rnd):
    """Gauge readings and needle angles exactly in float32; the corners within a
    thousandth of a pixel of numpy's float64 trigonometry."""
    rows = [(0, 104.72, 302, 85, 0), (0, 2000, 302, 85, 0), (1, 373.15, 210, 330, 0), (2, 300, 210, 330, 1),
            (3, 350, 210, 330, 0), (3, -50, 210, 330, 0), (4, 41.4, 210, 330, 2), (1, float("nan"), 210, 330, 0)]
    rows += [(rnd.randrange(5), rnd.uniform(-100, 1200), rnd.uniform(0, 360), rnd.uniform(0, 360), rnd.randrange(3))
             for _ in range(300)]
    needles = [(rnd.uniform(0, 1280), rnd.uniform(0, 1024), rnd.uniform(2, 30), rnd.uniform(20, 200))
               for _ in rows]
    text = "".join("dial %d %r %r %r %d %r %r %r %r\n" % (r + n) for r, n in zip(rows, needles))
    out = subprocess.run([BIN], input=text, capture_output=True, text=True, timeout=60).stdout.splitlines()
    assert len(out) == len(rows), (len(out), len(rows))
    bad = 0
    for r, n, line in zip(rows, needles, out):
        got = [float(x) for x in line.split()]
        want = dial(*r)
        if [np.float32(g) for g in got[:3]] != list(want):
            bad += 1
            print("dial %r: want %r, got %r" % (r, want, got[:3]))
            continue
        for (wx, wy), gx, gy in zip(corners(want[2], *[float(f32(x)) for x in n]), got[3::2], got[4::2]):
            if abs(wx - gx) > 1e-3 or abs(wy - gy) > 1e-3:
                bad += 1
                print("needle %r %r: want (%r, %r), got (%r, %r)" % (r, n, wx, wy, gx, gy))
                break
    return len(rows), bad


def fmt(x):
    return "%.9g" % float(x)


def main():
    seed = int(os.environ.get("SEED", random.randrange(1 << 30)))
    print("seed", seed)
    rnd = random.Random(seed)
    cases = []  # (input line, expected output)

    # Splits at the uptimes where the rounded-up reciprocals land one unit high, and
    # a spread of times, each against divmod of the whole seconds.
    for s in [0, 59.9, 61.25, 3599.5, 10186199, 14749199, 86399, 123456.75] + \
            [rnd.uniform(0, 1.6e7) for _ in range(300)]:
        m, rest = split(s)
        whole_m, whole_s = divmod(int(f32(s)), 60)
        assert (m, int(rest)) == (whole_m, whole_s), (s, m, rest)
        cases.append(("split %r" % float(f32(s)), "%d %s" % (m, fmt(rest))))
        h, hm, hr = hms(s)
        hh, left = divmod(int(f32(s)), 3600)
        assert (h, hm, int(hr)) == (hh,) + divmod(left, 60), (s, h, hm, hr)
        cases.append(("hms %r" % float(f32(s)), "%d %d %s" % (h, hm, fmt(hr))))

    for s in [59.9, 61.25, 0, -3, 0.0005, 600, 3599.9995] + [rnd.uniform(-5, 7200) for _ in range(200)]:
        cases.append(("time %r" % s, time_text(s)))
    for _ in range(200):
        v = rnd.choice([2, 2, 2, 1])
        cur, best = rnd.choice([rnd.uniform(20, 90), -1]), rnd.choice([rnd.uniform(20, 90), -1, 0])
        cases.append(("diff %d %r %r" % (v, cur, best), diff_text(v, cur, best)))
    for _ in range(200):
        plus, sec, laps = rnd.randrange(2), rnd.uniform(-70, 70), rnd.choice([0, 0, 1, 2, 17])
        cases.append(("gap %d %r %d" % (plus, sec, laps), gap_text(plus, sec, laps)))
    for _ in range(300):
        la, lb = rnd.randrange(0, 6), rnd.randrange(0, 6)
        pa, pb, t = rnd.uniform(0, 30), rnd.uniform(0, 30), rnd.uniform(28, 32)
        st, sec, laps = gap_of(la, pa, lb, pb, t)
        cases.append(("gapof %d %r %d %r %r" % (la, pa, lb, pb, t), "%d %s %d" % (st, fmt(sec), laps)))
    for n, r, phase in [(2, UNLIMITED, 5), (0, 200, 4), (0, 200, 5), (1, 200, 3), (250, 200, 9), (-1, 10, 5)] + \
            [(rnd.randrange(-1, 60), rnd.choice([UNLIMITED, 1, 50]), rnd.randrange(0, 10)) for _ in range(100)]:
        cases.append(("laps %d %d %d" % (n, r, phase), laps_text(n, r, phase)))
    for n, r in [(0, 10), (3, 10), (12, 10), (-1, 10), (1, 1)] + \
            [(rnd.randrange(-2, 30), rnd.randrange(0, 30)) for _ in range(60)]:
        cases.append(("qlaps %d %d" % (n, r), qlaps_text(n, r)))
    for p, n in [(3, 20), (0, 20), (-1, 5)]:
        cases.append(("pos %d %d" % (p, n), "%d/%d" % (p, n) if p > 0 else "-/%d" % n))
    for litres, lpu, us in [(10, 0.25, 1), (10, 0.25, 0), (10.5, 0, 0), (0, 0.3, 1)] + \
            [(rnd.uniform(0, 120), rnd.choice([0, rnd.uniform(0.01, 0.5)]), rnd.randrange(2)) for _ in range(200)]:
        cases.append(("fuel %r %r %d" % (litres, lpu, us), fuel_text(litres, lpu, us)))
    for _ in range(150):
        race, mode = rnd.choice([0, 0, 1]), rnd.choice([0, 2, 1])
        now, start, end = rnd.uniform(0, 4000), rnd.uniform(0, 400), rnd.uniform(0, 4000)
        cases.append(("left %d %d %r %r %r" % (race, mode, now, start, end), left_text(race, mode, now, start, end)))
    for w in [0.8999, 0.9, 0.92999, 0.93, 0.96, 0.976, 0.977, 1.2] + [rnd.uniform(0.85, 1.0) for _ in range(100)]:
        cases.append(("shift %r 1000" % (w * 1000), str(shift_level(w * 1000, 1000))))
    for w in [0, 1, 104.7, rnd.uniform(0, 1200)]:
        cases.append(("rpm %r" % w, fmt(f32(w) * f32(9.549296585513721))))
    for _ in range(100):
        v = [rnd.uniform(-90, 90) for _ in range(3)]
        cases.append(("speed %r %r %r" % tuple(v), speeds(v)))
    # The sector label names the line after the last one passed; flags by the first
    # true test in the order checkered, black, blue, yellow, white; gear characters.
    for sector in (-1, 0, 1, 2, 3):
        nxt = {0: 1, 1: 2}.get(sector, 0)
        cases.append(("sector %d" % sector, {1: "SECTOR 1:", 2: "SECTOR 2:", 0: "SECTOR 3:"}[nxt]))
    names = ("Checkered", "Black", "Blue", "Yellow", "White")
    for bits in range(32):
        tests = [(bits >> k) & 1 for k in range(5)]
        for phase in (4, 5):
            first = next((nm for nm, on in zip(names, tests) if on), "Green" if phase >= 5 else "")
            cases.append(("flag %d %d %d %d %d %d" % tuple(tests + [phase]), "[%s]" % first))
    for g in range(-3, 10):
        cases.append(("gear %d" % g, str(g) if 1 <= g <= 7 else "R" if g == -1 else "N"))
    # The pulse over a grid of race times and phases, and the show logo over a grid of
    # amounts and screen heights.
    pairs = [(0x08FFFFFF, 0xFFFFFFFF), (0x00333333, 0x88FF7777), (0xFF000000, 0x00FFFFFF)]
    for t in np.arange(-1.0, 3.0, 0.0625).tolist() + [rnd.uniform(0, 5000) for _ in range(100)]:
        for phase in (0, 0.667):
            a, b = rnd.choice(pairs)
            cases.append(("pulse %r %d %d %r" % (t, a, b, phase), pulse(t, a, b, phase)))
    for h in (600, 1024, 768):
        for amount in np.arange(-0.25, 1.3, 0.05).tolist():
            cases.append(("logo %d %r" % (h, amount), logo(h, amount)))
    cases.append(("nonsense 1", "error %d" % (len(cases) + 1)))

    # The edge cases by hand, so a slip in the model above cannot hide them.
    by_hand = {"time 59.9": "00:59.900", "time 61.25": "01:01.250", "time 0": "--:--.---",
               "laps 2 %d 5" % UNLIMITED: "3/--", "fuel 10 0.25 1": "2.6/2", "split 10186199.0": "169769 59"}
    for line, want in by_hand.items():
        cases.append((line, want))

    out = subprocess.run([BIN], input="\n".join(c[0] for c in cases) + "\n", capture_output=True, text=True,
                         timeout=60).stdout.splitlines()
    assert len(out) == len(cases), (len(out), len(cases))
    bad = [(c[0], c[1], got) for c, got in zip(cases, out) if c[1] != got]
    for b in bad[:20]:
        print("input %r: want %r, got %r" % b)
    dials, dials_bad = check_dials(rnd)
    print("%d passed, %d failed" % (len(cases) + dials - len(bad) - dials_bad, len(bad) + dials_bad))
    return 1 if bad or dials_bad else 0


if __name__ == "__main__":
    sys.exit(main())
