#!/usr/bin/python3
"""Checks the dumped force-feedback uploads and EV_FF writes of a seeded session
against /usr/include/linux/input.h: the FF_ numbers and struct ff_effect's layout
are read from the header (the layout built with ctypes from its member lists), and
every field is recomputed from the effect record it came from:
  periodic -> FF_PERIODIC with the wave of its kind, period us -> ms (1..32767),
  magnitude and offset x 32767 / 10000; constant -> FF_CONSTANT, level likewise;
  envelope times in ms (0..32767), levels x 32767 / 10000 (0..0x7FFF);
  conditions -> FF_SPRING / FF_FRICTION / FF_DAMPER, one per axis X and Y,
  coefficients and centre x 32767 / 10000, saturations and dead band x 65535 / 10000;
  a rumble-only pad -> FF_RUMBLE, Y the strong motor and X the weak, strength
  (|offset| + |magnitude| of a periodic, at most 10000, or |level|) x 65535 / 10000;
  direction the angle of (dx, dy) in 1/65536 turns, X +1 0x4000, Y +1 0x8000;
  duration us -> ms (1..32767), infinite 0; every value truncated toward zero and
  clamped into its field. Writes: play count (infinite as 2^31 - 1), stop 0,
  FF_GAIN 0..10000 -> 0..65535, FF_AUTOCENTER 0."""
import ctypes
import math
import re
import struct
import sys

HEADER = "/usr/include/linux/input.h"
CODES = "/usr/include/linux/input-event-codes.h"
INFINITE = 0xFFFFFFFF
OBJECT_IDS = 2
OBJECT_TYPE_BASE = 0x100


def defines(path, prefix):
    out = {}
    with open(path) as f:
        for line in f:
            m = re.match(r"#define\s+(%s\w+)\s+(0x[0-9a-fA-F]+|\d+)\b" % prefix, line)
            if m:
                out[m.group(1)] = int(m.group(2), 0)
    return out


SCALARS = {"__u16": ctypes.c_uint16, "__s16": ctypes.c_int16, "__u32": ctypes.c_uint32, "__s32": ctypes.c_int32}


def members(body, types):
    fields = []
    for decl in body.split(";"):
        decl = " ".join(decl.split())
        if not decl:
            continue
        m = re.match(r"(struct \w+|__[us](?:16|32))\s+(\*?)(\w+)(?:\[(\d+)\])?$", decl)
        assert m, "unexpected member: " + decl
        kind, pointer, name, count = m.groups()
        t = ctypes.c_void_p if pointer else types[kind.split()[-1]] if kind.startswith("struct") else SCALARS[kind]
        fields.append((name, t * int(count) if count else t))
    return fields


def layout():
    text = re.sub(r"/\*.*?\*/", "", open(HEADER).read(), flags=re.S)
    types = {}
    for name, body in re.findall(r"struct (ff_\w+) \{(.*?)\n\};", text, flags=re.S):
        union = re.search(r"union \{(.*?)\}\s*(\w+);", body, flags=re.S)
        if union:
            u = type("u_" + name, (ctypes.Union,), {"_fields_": members(union.group(1), types)})
            body = body[: union.start()] + body[union.end():]
            fields = members(body, types) + [(union.group(2), u)]
        else:
            fields = members(body, types)
        types[name] = type(name, (ctypes.Structure,), {"_fields_": fields})
    return types


def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def clamp(v, lo, hi):
    return max(lo, min(hi, v))


def level(v):
    return clamp(tdiv(v * 32767, 10000), -32768, 32767)


def unsigned(v):
    return clamp(tdiv(v * 65535, 10000), 0, 65535)


def millis(us, lo):
    return clamp(tdiv(us, 1000), lo, 32767)


def direction(dx, dy):
    if dx == 0 and dy == 0:
        return 0x4000
    return int(math.floor(math.atan2(dx, -dy) / (2 * math.pi) * 65536 + 0.5)) % 65536


def parse_record(line):
    r = {}
    for token in line.split()[1:]:
        key, value = token.split("=", 1)
        r[key] = value
    out = {k: int(r[k]) for k in ("kind", "flags", "duration", "plays")}
    out["axes"] = [int(v) for v in r["axes"].split(",")]
    out["directions"] = [int(v) for v in r["directions"].split(",")]
    out["envelope"] = [int(v) for v in r["envelope"].split(",")]
    out["periodic"] = [int(v) for v in r["periodic"].split(",")]
    out["constant"] = int(r["constant"])
    parts = r["conditions"].split(";")
    out["conditionCount"] = int(parts[0])
    out["conditions"] = [[int(v) for v in p.split(",")] for p in parts[1:]]
    return out


def axis_of(rec, i):
    v = rec["axes"][i]
    if rec["flags"] & OBJECT_IDS:
        return v - OBJECT_TYPE_BASE if OBJECT_TYPE_BASE <= v < OBJECT_TYPE_BASE + 8 else -1
    return v // 4 if 0 <= v < 32 and v % 4 == 0 else -1


def expected(rec, pad, ff):
    """The upload's fields as (name, value) pairs."""
    waves = [ff["FF_SINE"], ff["FF_SQUARE"], ff["FF_TRIANGLE"], ff["FF_SAW_UP"], ff["FF_SAW_DOWN"]]
    d, on = [0, 0], [False, False]
    for i in range(len(rec["axes"])):
        a = axis_of(rec, i)
        if a in (0, 1):
            d[a] += rec["directions"][i]
            on[a] = True
    want = [("direction", direction(d[0], d[1])),
            ("replay.length", 0 if rec["duration"] == INFINITE else millis(rec["duration"], 1)),
            ("replay.delay", 0), ("trigger.button", 0), ("trigger.interval", 0)]
    kind = rec["kind"]
    mag, off, _phase, period = rec["periodic"]
    has_env, attack_level, attack_time, fade_level, fade_time = rec["envelope"]
    env = [attack_time, attack_level, fade_time, fade_level] if has_env else [0, 0, 0, 0]
    envelope = [("attack_length", millis(env[0], 0) if has_env else 0),
                ("attack_level", clamp(tdiv(env[1] * 32767, 10000), 0, 0x7FFF)),
                ("fade_length", millis(env[2], 0) if has_env else 0),
                ("fade_level", clamp(tdiv(env[3] * 32767, 10000), 0, 0x7FFF))]
    if pad:
        strength = min(abs(off) + abs(mag), 10000) if kind <= 4 else min(abs(rec["constant"]), 10000)
        motor = unsigned(strength)
        want += [("type", ff["FF_RUMBLE"]), ("u.rumble.strong_magnitude", motor if on[1] else 0),
                 ("u.rumble.weak_magnitude", motor if on[0] else 0)]
    elif kind <= 4:
        want += [("type", ff["FF_PERIODIC"]), ("u.periodic.waveform", waves[kind]),
                 ("u.periodic.period", millis(period, 1)), ("u.periodic.magnitude", level(mag)),
                 ("u.periodic.offset", level(off)), ("u.periodic.phase", 0),
                 ("u.periodic.custom_len", 0)]
        want += [("u.periodic.envelope." + k, v) for k, v in envelope]
    elif kind == 5:
        want += [("type", ff["FF_CONSTANT"]), ("u.constant.level", level(rec["constant"]))]
        want += [("u.constant.envelope." + k, v) for k, v in envelope]
    else:
        want.append(("type", [ff["FF_SPRING"], ff["FF_FRICTION"], ff["FF_DAMPER"]][kind - 6]))
        cond = [[0] * 6, [0] * 6]
        for i in range(min(rec["conditionCount"], len(rec["axes"]))):
            a = axis_of(rec, i)
            if a in (0, 1):
                o, pc, nc, ps, ns, db = rec["conditions"][i]
                cond[a] = [unsigned(ps), unsigned(ns), level(pc), level(nc), unsigned(db), level(o)]
        names = ["right_saturation", "left_saturation", "right_coeff", "left_coeff", "deadband", "center"]
        for a in (0, 1):
            want += [("u.condition[%d].%s" % (a, n), v) for n, v in zip(names, cond[a])]
    return want


def field(effect, path):
    obj = effect
    for part in path.split("."):
        m = re.match(r"(\w+)\[(\d+)\]$", part)
        obj = getattr(obj, m.group(1))[int(m.group(2))] if m else getattr(obj, part)
    return obj


def main():
    ff = defines(HEADER, "FF_")
    ev_ff = defines(CODES, "EV_")["EV_FF"]
    types = layout()
    effect_t = types["ff_effect"]
    errors = []
    if ctypes.sizeof(ctypes.c_void_p) == 8 and (effect_t.u.offset, ctypes.sizeof(effect_t)) != (16, 48):
        errors.append("header layout: union at %d, size %d" % (effect_t.u.offset, ctypes.sizeof(effect_t)))
    event_size = 2 * ctypes.sizeof(ctypes.c_long) + 8
    pad = False
    rec = None
    last_id = -1
    expect_writes = []
    uploads = writes = 0
    for n, line in enumerate(open(sys.argv[1]), 1):
        words = line.split()
        if words[0] == "device":
            pad = words[1] == "pad"
            gain = int(words[2].split("=")[1])
            expect_writes = [(ff["FF_GAIN"], unsigned(gain))]
            if not pad:
                expect_writes.append((ff["FF_AUTOCENTER"], 0))
        elif words[0] == "record":
            rec = parse_record(line)
        elif words[0] == "upload":
            uploads += 1
            raw = bytes.fromhex(words[1])
            if len(raw) != ctypes.sizeof(effect_t):
                errors.append("line %d: %d bytes, the header's struct has %d" % (n, len(raw), ctypes.sizeof(effect_t)))
                continue
            e = effect_t.from_buffer_copy(raw)
            for path, want in expected(rec, pad, ff):
                got = field(e, path)
                if got != want:
                    errors.append("line %d: %s is %d, want %d" % (n, path, got, want))
            plays = 0x7FFFFFFF if rec["plays"] == INFINITE else rec["plays"]
            expect_writes = [(e.id, plays), (e.id, 0)]
            last_id = e.id
        elif words[0] == "erase":
            if int(words[1]) != last_id or expect_writes:
                errors.append("line %d: erase %s, want %d after its play and stop" % (n, words[1], last_id))
        elif words[0] == "write":
            writes += 1
            raw = bytes.fromhex(words[1])
            if len(raw) != event_size:
                errors.append("line %d: an event of %d bytes, want %d" % (n, len(raw), event_size))
                continue
            etype, code, value = struct.unpack("=HHi", raw[-8:])
            if etype != ev_ff:
                errors.append("line %d: event type %d, want EV_FF %d" % (n, etype, ev_ff))
            if not expect_writes or (code, value) != expect_writes[0]:
                errors.append("line %d: write %d=%d, want %s" % (n, code, value, expect_writes[:1]))
            expect_writes = expect_writes[1:]
    for e in errors[:40]:
        print(e)
    print(uploads, "uploads,", writes, "writes,", len(errors), "errors")
    return 1 if errors or uploads < 50 else 0


if __name__ == "__main__":
    sys.exit(main())
