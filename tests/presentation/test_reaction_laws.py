"""Smoke, spray and wall-skid stamps against numpy models written from the laws
alone, on seeded random reactions fed through tools/reaction_probe (every random
draw fixed at one uniform u and one signed s; no ground under any point):
- pool times: attack, sustain and decay each times (1 + 0.2 s); growth factor 1 + 0.2 s;
- smoke: peak (190 + 64 u) x level; position birth + velocity x t, a ground-bound one
  born at ground (y - 0.25) + SCALE.y / 2 rising at growth factor x GROWTH.y / 2; size
  SCALE + GROWTH x t x growth factor; opacity by the envelope; dead after its decay end;
- spray: none below 1 m/s; peak scaled by speed / RAMPSPEED below it; born on the
  ground ahead by velocity x OFFSETVEL / speed, moving at a tenth of the velocity; size
  SCALE + (t / DURATION)^POWER x (GROWTH + speed x GROWTHVEL), raised by size.y / 2;
- stamps: a = up x n scaled to SCALE.x / 2 (up (1, 0, 0) when |n.y| > 0.99), b = n x a
  scaled to SCALE.y / 2, corners P + a + b, P + a - b, P - a - b, P - a + b, alpha
  round(opacity x 254); a zero normal is refused.
The seed is printed."""
import os
import random
import subprocess
import sys

import numpy as np

BIN = os.path.join(os.environ.get("SW_BINARY_DIR", "build/test"), "tools", "reaction_probe")
FAILS = []
f32 = np.float32


def check(cond, what):
    if not cond:
        FAILS.append(what)
        print("FAIL:", what)


def run(lines):
    out = subprocess.run([BIN], input="\n".join(lines) + "\n", capture_output=True, text=True, timeout=60)
    check(out.returncode == 0, "probe failed: " + out.stderr)
    return out.stdout.split("\n")


def near(a, b, what, tol=2e-4):
    a, b = np.asarray(a, float), np.asarray(b, float)
    ok = np.all(np.abs(a - b) <= tol * (1 + np.abs(b)))
    check(ok, "%s: ours %s, numpy %s" % (what, a.tolist(), b.tolist()))


def alpha_ok(ours, want, what):
    # Exact unless numpy's value sits on a rounding edge.
    if abs(want - np.floor(want) - 0.5) < 1e-3:
        return
    check(ours == int(np.clip(np.floor(want + 0.5), 0, 255)), "%s alpha: ours %d, numpy %.4f" % (what, ours, want))


def envelope(t, peak, attack, sustain_end, decay):
    if t <= attack:
        return peak * t / attack
    if t <= sustain_end:
        return peak
    return peak * (1 - (t - sustain_end) / decay)


def reaction_line(kind, r):
    values = [kind, 16] + r["scale"] + r["growth"] + r["env"] + [r["duration"], r["power"]] + r["gvel"] + \
        [r["ramp"], r["offvel"]]
    return "reaction " + " ".join("%.9g" % v for v in values)


def random_reaction(rng):
    return {"scale": [rng.uniform(0.2, 3) for _ in range(3)], "growth": [rng.uniform(0, 2) for _ in range(3)],
            "env": [rng.uniform(0.2, 2) for _ in range(3)], "duration": rng.uniform(1, 6),
            "power": rng.uniform(0.1, 1.5), "gvel": [rng.uniform(0, 0.1) for _ in range(3)],
            "ramp": rng.uniform(4, 20), "offvel": rng.uniform(0, 0.5)}


def times(r, s):
    attack = r["env"][0] * (1 + 0.2 * s)
    sustain = r["env"][1] * (1 + 0.2 * s)
    decay = r["env"][2] * (1 + 0.2 * s)
    return attack, attack + sustain, decay, attack + sustain + decay


def live_rows(out, at):
    """The particle rows after the `at`-th "live" line."""
    seen = -1
    for i, line in enumerate(out):
        if line.startswith("live "):
            seen += 1
            if seen == at:
                n = int(line.split()[1])
                return [[float(x) for x in row.split()] for row in out[i + 1:i + 1 + n]]
    return None


def smoke_case(rng, case):
    r = random_reaction(rng)
    u, s = rng.random(), rng.uniform(-1, 1)
    p = np.array([rng.uniform(-100, 100) for _ in range(3)])
    v = np.array([rng.uniform(-3, 3) for _ in range(3)])
    level, ground, born = rng.uniform(0.1, 1), rng.random() < 0.5, rng.uniform(0, 50)
    attack, sustain_end, decay, death = times(r, s)
    ts = sorted(rng.uniform(0.01, death * 1.2) for _ in range(6))
    lines = ["random %.9g %.9g" % (u, s), reaction_line(0, r),
             "smoke %.9g %s %s %.9g %d" % (born, " ".join("%.9g" % x for x in p), " ".join("%.9g" % x for x in v),
                                           level, ground)]
    lines += ["update %.9g" % (born + t) for t in ts]
    out = run(lines)
    gf = 1 + 0.2 * s
    peak = (190 + 64 * u) * level
    origin, vel = p.copy(), v.copy()
    if ground:
        origin[1] = p[1] - 0.25 + r["scale"][1] / 2
        vel[1] = gf * r["growth"][1] / 2
    for k, t in enumerate(ts):
        what = "smoke %d at %.3f s" % (case, t)
        rows = live_rows(out, k)
        if rows is None:
            check(False, what + ": no output")
            continue
        if t > death + 1e-4:
            check(rows == [], what + ": alive after its decay end %.4f" % death)
            continue
        if t > death - 1e-4:
            continue
        check(len(rows) == 1, what + ": %d live" % len(rows))
        if len(rows) != 1:
            continue
        row = rows[0]
        near(row[0:3], origin + vel * t, what + " position")
        near(row[3:6], np.array(r["scale"]) + np.array(r["growth"]) * t * gf, what + " size")
        alpha_ok(int(row[6]), envelope(t, peak, attack, sustain_end, decay), what)


def spray_case(rng, case):
    r = random_reaction(rng)
    u, s = rng.random(), rng.uniform(-1, 1)
    p = np.array([rng.uniform(-100, 100) for _ in range(3)])
    speed = rng.choice([rng.uniform(0, 0.99), rng.uniform(1, r["ramp"]), rng.uniform(r["ramp"], 60)])
    d = np.array([rng.gauss(0, 1) for _ in range(3)])
    v = d / np.linalg.norm(d) * speed
    level, born = rng.uniform(0.1, 1), rng.uniform(0, 50)
    attack, sustain_end, decay, death = times(r, s)
    ts = sorted(rng.uniform(0.01, death * 0.999) for _ in range(5))
    lines = ["random %.9g %.9g" % (u, s), reaction_line(5, r),
             "spray %.9g %s %s %.9g" % (born, " ".join("%.9g" % x for x in p), " ".join("%.9g" % x for x in v),
                                        level)]
    lines += ["update %.9g" % (born + t) for t in ts]
    out = run(lines)
    what = "spray %d (%.2f m/s)" % (case, speed)
    if speed < 1:
        check(all(live_rows(out, k) == [] for k in range(len(ts))), what + ": emitted below 1 m/s")
        return
    peak = (190 + 64 * u) * level * (speed / r["ramp"] if speed < r["ramp"] else 1)
    origin = p + v * r["offvel"] / speed
    origin[1] -= 0.25
    for k, t in enumerate(ts):
        rows = live_rows(out, k)
        if not rows or len(rows) != 1:
            check(False, what + " at %.3f s: %s" % (t, rows))
            continue
        row = rows[0]
        e = (t / r["duration"]) ** r["power"]
        size = np.array(r["scale"]) + e * (np.array(r["growth"]) + speed * np.array(r["gvel"]))
        pos = origin + v * 0.1 * t
        pos[1] += size[1] / 2
        near(row[0:3], pos, what + " position at %.3f s" % t)
        near(row[3:6], size, what + " size at %.3f s" % t)
        alpha_ok(int(row[6]), envelope(t, peak, attack, sustain_end, decay), what + " at %.3f s" % t)


def stamp_cases(rng):
    r = random_reaction(rng)
    stamps = []
    for k in range(15):  # within the pool of 16
        n = np.array([rng.gauss(0, 1) for _ in range(3)])
        if k % 8 == 0:
            n = np.array([rng.uniform(-0.05, 0.05), rng.choice([-1, 1]), rng.uniform(-0.05, 0.05)])
        if k == 5:
            n = np.zeros(3)
        stamps.append((np.array([rng.uniform(-500, 500) for _ in range(3)]), n, rng.random()))
    lines = ["random 0.5 0", reaction_line(17, r)]
    lines += ["stamp %s %s %.9g" % (" ".join("%.9g" % x for x in p), " ".join("%.9g" % x for x in n), o)
              for p, n, o in stamps]
    lines.append("corners")
    out = [line for line in run(lines) if line]
    answers, corners = out[:len(stamps)], out[len(stamps):]
    kept = []
    for k, (p, n, o) in enumerate(stamps):
        want = "refused" if not np.any(n) else "stamped"
        check(answers[k] == want, "stamp %d: %s, not %s" % (k, answers[k], want))
        if want == "stamped":
            kept.append((p, n, o))
    check(len(corners) == len(kept), "%d stamps live, %d made" % (len(corners), len(kept)))
    for k, ((p, n, o), row) in enumerate(zip(kept, corners)):
        n32 = n.astype(f32).astype(float)
        # The normal's y as given (a peer's normal is about unit length).
        up = np.array([1.0, 0, 0]) if abs(n32[1]) > 0.99 else np.array([0, 1.0, 0])
        a = np.cross(up, n32)
        a = a / np.linalg.norm(a) * r["scale"][0] / 2
        b = np.cross(n32, a)
        b = b / np.linalg.norm(b) * r["scale"][1] / 2
        want = np.concatenate([p + a + b, p + a - b, p - a - b, p - a + b])
        vals = [float(x) for x in row.split()]
        near(vals[:12], want, "stamp %d corners" % k, tol=1e-4)
        alpha_ok(int(vals[12]), o * 254, "stamp %d" % k)


def main():
    seed = int(os.environ.get("SEED", random.randrange(1 << 30)))
    print("seed", seed)
    rng = random.Random(seed)
    for case in range(15):
        smoke_case(rng, case)
    for case in range(15):
        spray_case(rng, case)
    stamp_cases(rng)
    print("%d failures" % len(FAILS))
    return 1 if FAILS else 0


if __name__ == "__main__":
    sys.exit(main())
