#!/usr/bin/python3
"""Recomputes the force-feedback update's parameter writes in numpy float32 from a
dumped session (settings, created slots, how the roles lie, each frame's readings)
and compares them with the writes the program recorded, in order.

Written from the update's rules: the steering force and vibration (effect 0), the
engine (5) and brake (6) vibrations, the jolt (7) and the rumble strip (8). Integer
conversions truncate and saturate at the 32-bit bounds (NaN to 0)."""
import math
import struct
import sys

import numpy as np

f32 = np.float32
I32_MIN, I32_MAX = -2**31, 2**31 - 1
QUIET, LONGEST = 1000000, 2000000
TYPE_SPECIFIC, DIRECTION, NO_RESTART, START = 1, 2, 4, 8
UPDATE = TYPE_SPECIFIC | NO_RESTART
PULL = [f32(1.0), f32(-1.0), f32(0.25), f32(-0.25)]
FIELDS = ["steerFreq", "steerZero", "steerSlope", "avgWeight", "exponent", "inputMax", "outputMax",
          "gripWeight", "steerThresh", "throttleFreq", "throttleZero", "throttleSlope", "throttleThresh",
          "brakeFreq", "brakeZero", "brakeSlope", "brakeThresh", "rumbleMag", "rumbleFreq", "pull",
          "rumbleThresh", "joltMag"]


def fx(h):
    return np.frombuffer(struct.pack("<I", int(h, 16)), dtype=np.float32)[0]


def dx(h):
    return struct.unpack("<d", struct.pack("<Q", int(h, 16)))[0]


def trunc(v):
    v = float(v)
    if math.isnan(v):
        return 0
    if v >= 2147483647.0:
        return I32_MAX
    if v <= -2147483648.0:
        return I32_MIN
    return int(v)


def iabs(v):
    return I32_MAX if v == I32_MIN else abs(v)


def clampf(v, lo, hi):
    return f32(min(max(v, f32(lo)), f32(hi)))


def clampi(v, lo, hi):
    return min(max(v, lo), hi)


class Params:
    def __init__(self):
        self.magnitude = self.offset = self.period = 0


class Model:
    def __init__(self, head, slots, roles):
        self.device, self.level, self.mimic = int(head[0]), int(head[1]), int(head[2]) != 0
        self.smoothed = fx(head[3])
        self.s = {name: fx(h) for name, h in zip(FIELDS, head[4:])}
        self.slots = set(slots)
        self.brake_on_throttle_axis, self.steer_brake_one_controller, self.brake_fx = (int(v) for v in roles)
        two_pi_million = f32(2 * np.pi * 1e6)
        assert two_pi_million == f32(6283185.5)
        self.num = [two_pi_million / self.s[k] if self.s[k] != 0 else f32(np.inf)
                    for k in ("steerFreq", "throttleFreq", "brakeFreq", "rumbleFreq")]
        self.paused = False
        self.steer, self.engine, self.brake, self.rumble = Params(), Params(), Params(), Params()
        self.rumble_before = self.rough_before = 0
        self.sum_before = 0
        self.pad = self.device == 3
        self.jolt_dirs = [1, 1] if self.pad or (self.steer_brake_one_controller and self.brake_fx == 0) else [1, 0]

    def thresh(self, name):
        return 10000 * trunc(self.s[name])

    def due(self, name, stored, period, magnitude):
        return (self.s[name] == 0 or self.paused or abs(stored.period - period) > self.thresh(name) or
                (magnitude == 0 and stored.magnitude != 0))

    def frame(self, f):
        out = []
        paused = f["paused"]
        if paused != self.paused:
            out += [("SendFeedbackCommand", -1, 1 if paused else 2)] * f["role_count"]
            self.paused = paused
        spin = f["spin"]
        S = abs(spin[1]) if f["present"][1] else abs(spin[0]) if f["present"][0] else f32(0)
        R = max(abs(spin[2]), abs(spin[3]))
        rumble_now = rough_now = 0
        total = 0
        P, G = f32(0), f32(0.2)
        for w, kind in enumerate(f["surface"]):
            if kind == 0:
                continue
            total += kind
            if kind in (6, 7) and w < 2:
                G = G + f32(0.4)
            if kind in (9, 10):
                rough_now = 1
            if kind == 11:
                rumble_now = 1
                P = P + PULL[w]
        assisted = f["assisted"]
        if assisted:
            P = f32(0)
            if not self.mimic:
                rumble_now = rough_now = 0
        W = self.s["gripWeight"] * G
        force = list(f["force"])
        if 0 in self.slots:
            out += self.steering(f, S, W)
        if 5 in self.slots:
            out += self.engine_vibe(f, R)
        if 6 in self.slots:
            out += self.brake_vibe(f, R)
        if 7 in self.slots and not assisted and not self.paused:
            out += self.jolt(f, S, total, force)
        if 8 in self.slots:
            out += self.rumble_strip(f, S, P, rumble_now, rough_now)
        return out

    def steering(self, f, S, W):
        s = self.s
        F = f32(0)
        if s["inputMax"] == 0 or s["exponent"] == 0:
            F = f32(0)
        elif f["assisted"]:
            if self.mimic:
                a = f["steering"]
                sign = f32(1) if a > 0 else f32(-1) if a < 0 else f32(0)
                u = (sign * np.sqrt(abs(a)) + f32(1)) / f32(2)
                left, right = f["left"], f["right"]
                v = (f32(1) - left) / f32(2) if left > 0 else f32(0.5) + right / f32(2)
                F = clampf((v - u) * f32(20000), -5000, 5000)
                if s["inputMax"] < 0:
                    F = -F
        else:
            g = f32(0)
            for w in (0, 1):
                if f["present"][w]:
                    g = g + f["grip"][w]
            m = g * f32(0.5) * W + (f32(1) - W)
            T = (f["load"] / s["inputMax"]) * m
            t = abs(T)
            e = s["exponent"]
            x = np.sqrt(t) if e == f32(0.5) else t * t if e == f32(2) else t if e == f32(1) else None
            assert x is not None, "the check covers exponents 0.5, 1 and 2"
            signed = -x if T > 0 else x
            a = s["avgWeight"]
            nxt = a * signed * s["outputMax"] * m + (f32(1) - a) * self.smoothed
            if np.isfinite(nxt):
                self.smoothed = nxt
            F = clampf(self.smoothed, -1, 1) * f32(10000)
        th = self.thresh("steerThresh")
        offset = trunc(F)
        changed = abs(offset - self.steer.offset) > th
        period, magnitude = QUIET, 0
        if S != 0 and s["steerFreq"] != 0 and self.level >= 4 and (not f["assisted"] or self.mimic):
            period = trunc(self.num[0] / S)
            if 0 < period <= LONGEST:
                magnitude = clampi(trunc(s["steerSlope"] * S + s["steerZero"] * f32(10000)), 0, 10000)
            else:
                period = QUIET
        due = (abs(self.steer.period - period) > th or (magnitude == 0 and self.steer.magnitude != 0) or changed
               or s["steerThresh"] == 0)
        if not due and not self.paused:
            return []
        if self.paused:
            self.steer.magnitude, self.steer.offset, self.steer.period = 0, 0, 1
        else:
            self.steer.magnitude, self.steer.offset, self.steer.period = magnitude, offset, period
        return [("SetParameters", 0, UPDATE, self.steer.magnitude, self.steer.offset, self.steer.period)]

    def engine_vibe(self, f, R):
        s = self.s
        E = f["engine"]
        period, magnitude, offset = QUIET, 0, f32(0)
        shared = 6 in self.slots and self.brake_on_throttle_axis
        if (E <= 0 or self.paused or (f["brake"] != 0 and R != 0 and shared) or
                (f["assisted"] and not self.mimic)):
            pass
        elif self.pad:
            # 10000 / 1450 as the nearest 32-bit float.
            factor = f32(10000 / 1450)
            assert repr(factor) in ("6.8965516", "np.float32(6.8965516)")
            q = max(trunc((E - f32(400)) * factor), 0)
            period = q
            offset = clampf(f32(q) * s["throttleZero"], -10000, 10000)
        else:
            period = iabs(trunc(self.num[1] / E))
            if period == 0 or period > QUIET:
                period = QUIET
            else:
                magnitude = clampi(trunc(E * s["throttleSlope"] + s["throttleZero"] * f32(10000)), 0, 10000)
        if not self.due("throttleThresh", self.engine, period, magnitude):
            return []
        self.engine.period, self.engine.magnitude, self.engine.offset = period, magnitude, trunc(offset)
        return [("SetParameters", 5, UPDATE, magnitude, self.engine.offset, period)]

    def brake_vibe(self, f, R):
        s = self.s
        b = f["brake"]
        period, magnitude = QUIET, 0
        if b > 0 and R != 0 and not self.paused and (not f["assisted"] or self.mimic):
            period = iabs(trunc(self.num[2] / R))
            if period != 0 and period <= LONGEST:
                magnitude = clampi(trunc(b * s["brakeSlope"] * f32(10000) + s["brakeZero"] * f32(10000)), 0, 10000)
            else:
                period = QUIET
        if not self.due("brakeThresh", self.brake, period, magnitude):
            return []
        self.brake.period, self.brake.magnitude = period, magnitude
        return [("SetParameters", 6, UPDATE, magnitude, self.brake.offset, period)]

    def jolt(self, f, S, total, force):
        if self.pad and total != self.sum_before:
            old, self.sum_before = self.sum_before, total
            if old != 0:
                force[0] += float(S / f32(300) * f32(40000))
        if force == [0.0, 0.0, 0.0]:
            return []
        lx = lz = 0.0
        if f["has_matrix"]:
            m = f["matrix"]
            lx = m[0] * force[0] + m[3] * force[1] + m[6] * force[2]
            lz = m[2] * force[0] + m[5] * force[1] + m[8] * force[2]
            local = np.array(m).reshape(3, 3).T @ np.array(force)
            assert abs(local[0] - lx) <= 1e-9 * max(1.0, abs(lx)) and abs(local[2] - lz) <= 1e-9 * max(1.0, abs(lz))
        if self.pad:
            dirs = [1, 1]
        elif self.steer_brake_one_controller and self.brake_fx == 0:
            dirs = [trunc(lx), trunc(-lz)]
        else:
            dirs = [1, self.jolt_dirs[1]]
        self.jolt_dirs = dirs
        length = math.sqrt(force[0] * force[0] + force[1] * force[1] + force[2] * force[2])
        magnitude = clampi(trunc(length * float(self.s["joltMag"]) * 0.1), -10000, 10000)
        return [("SetParameters", 7, TYPE_SPECIFIC | DIRECTION | NO_RESTART, magnitude, dirs[0], dirs[1]),
                ("Start", 7, 1)]

    def rumble_strip(self, f, S, P, rumble_now, rough_now):
        s = self.s
        pad = self.pad
        if S == 0 or not (rumble_now or (pad and rough_now)) or (f["assisted"] and not self.mimic):
            if self.rumble_before or (pad and self.rough_before):
                self.rumble_before = self.rough_before = 0
                return [("Stop", 8, 0)]
            return []
        mag = s["rumbleMag"]
        period, magnitude, offset = 0, 0, f32(0)
        if pad:
            base = S / f32(300)
            if rumble_now:
                period = trunc(base * f32(10000))
                offset = mag * base * f32(10000)
            else:
                offset = mag * base * f32(8000)
                magnitude = trunc(offset * f32(0.75))
                period = trunc(f32(2) * self.num[3] / S)
            offset = clampf(offset, -10000, 10000)
        else:
            period = trunc(self.num[3] / S)
            if period > LONGEST:
                period = QUIET
            else:
                magnitude = clampi(trunc(mag * f32(10000)), 0, 10000)
                offset = clampf(f32(self.rumble.magnitude) * s["pull"] * P, -10000, 10000)
        out = []
        r = self.rumble
        if not self.rumble_before and not self.rough_before:
            out.append(("SetParameters", 8, TYPE_SPECIFIC | START, r.magnitude, r.offset, r.period))
        elif self.due("rumbleThresh", r, period, magnitude):
            if self.paused:
                r.magnitude, r.offset, r.period = 0, 0, QUIET
            else:
                r.magnitude, r.offset, r.period = magnitude, trunc(offset), period
            out.append(("SetParameters", 8, UPDATE, r.magnitude, r.offset, r.period))
        self.rumble_before, self.rough_before = rumble_now, rough_now
        return out


def recorded(line):
    w = line.split()
    op, slot = w[0], int(w[1])
    if op != "SetParameters":
        return (op, slot, int(w[2]))
    what, mag, off, period, const, d0, d1 = (int(v) for v in w[2:])
    if slot == 7:
        return (op, slot, what, const, d0, d1)
    return (op, slot, what, mag, off, period)


def main(path):
    lines = open(path).read().splitlines()
    i, failures, writes = 0, 0, 0
    model = None
    while i < len(lines):
        w = lines[i].split()
        if w[0] == "session":
            slots = [int(v) for v in lines[i + 1].split()[1:]]
            roles = lines[i + 2].split()[1:]
            model = Model(w[1:], slots, roles)
            i += 3
            continue
        assert w[0] == "frame", lines[i]
        v = w[1:]
        f = {"paused": v[0] == "1", "spin": [fx(h) for h in v[1:5]], "surface": [int(k) for k in v[5:9]],
             "present": [v[9] == "1", v[10] == "1"], "engine": fx(v[11]), "brake": fx(v[12]),
             "steering": fx(v[13]), "assisted": v[14] == "1", "load": fx(v[15]),
             "grip": [fx(v[16]), fx(v[17])], "has_matrix": v[18] == "1",
             "matrix": [dx(h) for h in v[19:28]], "force": [dx(h) for h in v[28:31]],
             "left": fx(v[31]), "right": fx(v[32]), "role_count": 3}
        i += 1
        got = []
        while i < len(lines) and lines[i].split()[0] not in ("frame", "session"):
            got.append(recorded(lines[i]))
            i += 1
        want = model.frame(f)
        writes += len(want)
        if got != want:
            failures += 1
            if failures <= 5:
                print("frame at line %d:\n  want %s\n  got  %s" % (i, want, got))
    print("%d writes checked, %d frames differ" % (writes, failures))
    return 1 if failures or writes == 0 else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
