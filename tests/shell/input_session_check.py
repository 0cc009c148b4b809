#!/usr/bin/python3
"""Recomputes a recorded input session in numpy float32 and compares it with what the
C++ test dumped: every frame's 61 control states (equal) and values, and the six
vehicle outputs (within 2 ulp; the gear equal).

The session holds the profile (keyboard rates, gear-hold flag, each pad axis's range,
centre, dead zone and sensitivity, the 61 stored (kind, code) pairs), the hats each
pad has, then per frame its time, the keys down and both pads' raw axes, 16 buttons
and 4 hat readings, followed by the program's output line."""
import os
import struct
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from calibration_check import expected as calibrated, from_hex, ordered  # noqa: E402

f32 = np.float32
ZERO, ONE = f32(0), f32(1)
UNBOUND = 89

# Binding order and key modes (-1: the gear controls, 2 with the hold flag, else 0).
ORDER = ([(c, 2) for c in range(6)] + [(32, 2)] + [(c, -1) for c in range(33, 41)] + [(6, 2)] +
         [(c, 1) for c in (7, 8, 9, 10)] + [(11, 2), (45, 1), (46, 1), (14, 2), (15, 0), (16, 0), (17, 0),
                                             (41, 2)] +
         [(c, 0) for c in range(19, 32)] + [(18, 0), (12, 2), (13, 2), (43, 0), (44, 0), (42, 2), (47, 0),
                                             (48, 2), (49, 0)] + [(c, 2) for c in range(50, 61)])
assert sorted(c for c, _ in ORDER) == list(range(61))
LEVEL_KEYS = [29, 157, 56, 42, 54, 26, 27, 71, 72, 73, 75, 76, 77, 79, 80, 81, 14, 200, 208, 203, 205]
ONCE_KEYS = [210, 199, 201, 211, 207, 209, 197, 57, 74, 78, 181, 55] + list(range(2, 12)) + list(range(59, 69)) + [87, 88]
REPEAT_KEYS = [13, 12]


def source_kind(i):
    """'axis', 'button' or 'hat' with (slot or 'mouse', index), or None."""
    for slot, base in ((0, 1), (1, 30)):
        if base <= i < base + 12:
            return "axis", slot, (i - base) // 2, (i - base) % 2
    for slot, base in ((0, 102), (1, 106)):
        if base <= i < base + 4:
            return "axis", slot, 6 + (i - base) // 2, (i - base) % 2
    if 60 <= i <= 63:
        return "axis", "mouse", 0, 0
    for slot, base in ((0, 13), (1, 42)):
        if base <= i < base + 16:
            return "button", slot, i - base, 0
    if 66 <= i <= 69:
        return "button", "mouse", 0, 0
    for slot, base in ((0, 70), (1, 86)):
        if base <= i < base + 16:
            return "hat", slot, (i - base) // 4, ((i - base) % 4) * 9000
    return None


def main():
    lines = open(sys.argv[1]).read().splitlines()
    axes = {}
    hats = {}
    pairs = [None] * 61
    frames = []
    for line in lines:
        w = line.split()
        if w[0] == "rates":
            rates = dict(zip(("steer", "throttle", "brake", "clutch"), map(from_hex, w[1:5])))
            hold = int(w[6])
        elif w[0] == "axis":
            axes[(int(w[1]), int(w[2]))] = (int(w[3]), int(w[4]), from_hex(w[5]), from_hex(w[6]), from_hex(w[7]))
        elif w[0] == "hats":
            hats[int(w[1])] = int(w[2])
        elif w[0] == "pair":
            pairs[int(w[1])] = (int(w[2]), int(w[3]))
        elif w[0] == "frame":
            frames.append([w])
        elif w[0] == "out":
            frames[-1].append(w)

    # Binding, twice (Setup and Init), then the default key modes.
    modes = [1] * 256
    bound = [("key", UNBOUND, 0)] * 61  # kind, key code or source id, key mode
    source_mode = {}  # button id -> level
    for _ in range(2):
        for c, m in ORDER:
            m = (2 if hold else 0) if m == -1 else m
            kind, code = pairs[c]
            if kind not in (0, 1):
                continue
            prev = bound[c]
            if prev[0] == "key":
                modes[prev[1]] = 0
            if kind == 0:
                code = code if 0 <= code < 256 else UNBOUND
                bound[c] = ("key", code, m)
                modes[code] = m
                continue
            modes[UNBOUND] = 0
            s = source_kind(code)
            if s and s[0] in ("button", "hat"):
                bound[c] = ("button", code, m)
                source_mode[code] = m == 2
            elif s and s[0] == "axis":
                bound[c] = ("axis", code, m)
            else:
                bound[c] = ("key", UNBOUND, 0)
    for keys, m in ((LEVEL_KEYS, 2), (ONCE_KEYS, 0), (REPEAT_KEYS, 1)):
        for k in keys:
            modes[k] = m
    for b in bound:
        if b[0] == "key":
            modes[b[1]] = b[2]

    key_state = [0] * 256  # bit 0 held, bit 1 event
    timer = [f32(0)] * 256
    button_state, latch = {}, {}
    axis_value = {}
    states = [0] * 61
    values = [ZERO] * 61
    throttle = brake = handbrake = steering = clutch = ZERO
    gear = -2
    gears_bound = any(not (b[0] == "key" and b[1] == UNBOUND) for b in bound[33:41])
    bad = 0
    for n, (fw, ow) in enumerate(frames):
        t = from_hex(fw[1])
        pads = [i for i, x in enumerate(fw) if x == "pad"]
        down = set(int(x) for x in fw[3:pads[0]])
        for k in range(1, 256):
            if k not in down:
                key_state[k] = 0
            elif key_state[k] & 1:
                if modes[k] == 0:
                    key_state[k] = 1
                elif modes[k] == 1:
                    timer[k] = f32(timer[k] + t)
                    key_state[k] = 1
                    if timer[k] >= 0:
                        key_state[k] = 3
                        timer[k] = f32(-0.1)
            else:
                key_state[k] = 3
                timer[k] = f32(-0.5)
        for slot, at in enumerate(pads):
            raw = [int(x) for x in fw[at + 1:at + 9]]
            pressed = [int(x) for x in fw[at + 9:at + 25]]
            hat = [int(x) for x in fw[at + 25:at + 29]]
            for a in range(8):
                lo, hi, centre, dz, sens = axes[(slot, a)]
                v = calibrated(lo, hi, centre, dz, sens, raw[a])
                axis_value[(slot, a, 0)] = v if v > 0 else ZERO
                axis_value[(slot, a, 1)] = v if v < 0 else ZERO
            for b in range(16):
                i = (13 if slot == 0 else 42) + b
                p = pressed[b]
                if source_mode.get(i, False):
                    button_state[i] = p
                elif not p:
                    latch[i] = button_state[i] = 0
                else:
                    button_state[i] = 1 if not latch.get(i, 0) else 0
                    latch[i] = 1
            for h in range(hats[slot]):
                for d in range(4):
                    button_state[(70 if slot == 0 else 86) + 4 * h + d] = 1 if hat[h] == d * 9000 else 0
        for c in range(61):
            kind, code, _ = bound[c]
            if kind == "key":
                states[c] = 1 if key_state[code] & 2 else 0
                values[c] = ONE if states[c] else ZERO
            elif kind == "button":
                states[c] = button_state.get(code, 0)
                values[c] = ONE if states[c] else ZERO
            else:
                s = source_kind(code)
                v = ZERO if s[1] == "mouse" else axis_value.get((s[1], s[2], s[3]), ZERO)
                values[c] = f32(abs(v))
                states[c] = 1 if values[c] > f32(0.5) else 0

        def rate(name):
            return f32(f32(rates[name] * t) * f32(10))

        def axis(c):
            return bound[c][0] == "axis"

        def ramp(c, v, r):
            return min(f32(v + r), ONE) if states[c] else max(f32(v - r), ZERO)

        if axis(0):
            throttle = values[0]
        else:
            r = rate("throttle")
            if states[0]:
                throttle = min(f32(throttle + r), ONE)
            elif states[1]:
                throttle = f32(throttle - f32(f32(1.5) * r))
            else:
                throttle = f32(throttle - r)
            throttle = max(throttle, ZERO)
        brake = values[1] if axis(1) else ramp(1, brake, rate("brake"))
        handbrake = values[50] if axis(50) else ramp(50, handbrake, rate("brake"))
        if axis(2) and axis(3):
            steering = f32(-values[2]) if values[2] > 0 else values[3]
        else:
            r = rate("steer")
            left, right = states[2], states[3]
            if left and not right:
                if steering > 0:
                    steering = f32(steering - f32(f32(3) * r))
                steering = max(f32(steering - r), f32(-1))
            elif right and not left:
                if steering < 0:
                    steering = f32(steering + f32(f32(3) * r))
                steering = min(f32(steering + r), ONE)
            elif steering > 0:
                steering = max(f32(steering - r), ZERO)
            elif steering < 0:
                steering = min(f32(steering + r), ZERO)
        if gears_bound:
            gear = -2
            for c in range(40, 33, -1):
                if states[c]:
                    gear = c - 33
                    break
            if gear == -2 and states[33]:
                gear = -1
            if gear == -2 and hold:
                gear = 0
        if axis(6):
            clutch = values[6]
        elif states[6]:
            clutch = ONE
        else:
            clutch = max(f32(clutch - rate("clutch")), ZERO)

        got_states = ow[1]
        got_values = [from_hex(x) for x in ow[2:63]]
        got_out = [from_hex(x) for x in ow[63:68]]
        got_gear = int(ow[68])
        want_states = "".join(str(s) for s in states)
        problems = []
        if got_states != want_states:
            problems.append("states %s want %s" % (got_states, want_states))
        for c in range(61):
            if abs(ordered(got_values[c]) - ordered(values[c])) > 2:
                problems.append("control %d value %r want %r" % (c, got_values[c], values[c]))
        for name, g, w in zip(("steering", "throttle", "brake", "handbrake", "clutch"), got_out,
                              (steering, throttle, brake, handbrake, clutch)):
            if abs(ordered(g) - ordered(w)) > 2:
                problems.append("%s %r want %r" % (name, g, w))
        if got_gear != gear:
            problems.append("gear %d want %d" % (got_gear, gear))
        if problems:
            bad += 1
            if bad <= 5:
                print("frame", n, "; ".join(problems))
    on = sum(1 for fw, ow in frames for s in ow[1] if s == "1")
    print(len(frames), "frames,", bad, "mismatches,", on, "control-frames on")
    return 1 if bad or len(frames) < 100 or on < 100 else 0


if __name__ == "__main__":
    sys.exit(main())
