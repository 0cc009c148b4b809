#!/usr/bin/python3
"""An independent reader of the race results file, for the tests.

Usage: results_reader.py RESULTS_FILE EXPECTED_JSON

EXPECTED_JSON holds: "time_string", "slots" (a list of
{"slot", "place", "laps", "lap_times", "driver"}), "tolerance".
Exits 0 when the file reads as expected, else prints why and exits 1.
"""
import json
import re
import struct
import sys

HEADER_KEYS = ["Game", "Version", "TimeString"]
RACE_KEYS = ["RaceMode", "Scene", "AIDB", "Qualify Laps", "Race Laps", "Race Time", "Race Length", "Track Length"]
LOCAL_KEYS = [
    "DRIVEAIDS_steering_help", "DRIVEAIDS_steering_help_func", "DRIVEAIDS_throttle_control",
    "DRIVEAIDS_brake_help", "DRIVEAIDS_antilock_brakes", "DRIVEAIDS_spin_recovery", "DRIVEAIDS_invulnerable",
    "DRIVEAIDS_autopit", "DRIVEAIDS_auto_pace_lap", "DRIVEAIDS_opposite_lock", "DRIVEAIDS_stability_control",
    "DRIVEAIDS_no_ai_control", "DRIVEAIDS_allow_pitcrew_push", "DRIVEAIDS_auto_clutch", "DRIVEAIDS_shift_mode",
    "DRIVEAIDS_auto_reverse", "DRIVEAIDS_speed_sens_steering", "DRIVEAIDS_half_rate", "MECHFAIL_rate",
    "GAMEOPT_damagemultiplier", "Fuel Mult", "Tire Mult", "All Cars Equal", "Vehicles Allowed",
    "Multi Data Rate", "NoPlayer"]
SLOT_HEAD = ["Place", "SlotID", "Control", "Driver", "VehicleName", "VehicleFile", "GarageIndex", "PitIndex", "DNF",
             "DNF Reason", "DQ", "LapsLead", "Best Lap Time", "Best Lap Start", "Total ET", "Total Laps"]
SLOT_TAIL = ["Sector 0 Best", "Sector 1 Best", "Sector 2 Best", "Total Fines", "Qualification"]
THREE = re.compile(r"^-?\d+\.\d{3}$")
LAP = re.compile(r"^\((\d+), (-?\d+\.\d{3}), (-?\d+\.\d{3})\)$")


def fail(why):
    print("results file: " + why)
    sys.exit(1)


def fnv1a(data, a, b):
    h = 0x811C9DC5 ^ ((a << 8) | b)
    for byte in data:
        h = ((h ^ byte) * 0x01000193) & 0xFFFFFFFF
    return struct.unpack("<i", struct.pack("<I", h))[0]


def sections(text):
    """[(name, [(key, value)])] with the blank line after each section checked."""
    out = []
    lines = text.split("\n")
    if lines[-1] != "":
        fail("no newline at the end")
    lines = lines[:-1]
    i = 0
    while i < len(lines):
        m = re.match(r"^\[(.+)\]$", lines[i])
        if not m:
            fail("line %d is no section name: %r" % (i + 1, lines[i]))
        name, items = m.group(1), []
        i += 1
        while i < len(lines) and lines[i] != "" and not lines[i].startswith("["):
            key, sep, value = lines[i].partition("=")
            if not sep:
                fail("line %d has no '=': %r" % (i + 1, lines[i]))
            items.append((key, value))
            i += 1
        if name != "SCS":
            if i >= len(lines) or lines[i] != "":
                fail("section %s does not end with a blank line" % name)
            i += 1
        out.append((name, items))
    return out


def keys_in_order(items, keys, what):
    got = [k for k, _ in items]
    if got != keys:
        fail("%s keys %r, expected %r" % (what, got, keys))


def main():
    path, expected_path = sys.argv[1], sys.argv[2]
    with open(expected_path) as f:
        expected = json.load(f)
    raw = open(path, "rb").read()
    text = raw.decode("latin-1")
    secs = sections(text)
    names = [n for n, _ in secs]
    slots = [items for n, items in secs if n == "Slot"]
    want = ["Header", "Race", "Local Settings", "Controls"] + ["Slot"] * len(slots) + ["SCS"]
    if names != want:
        fail("sections %r" % names)
    header = dict(secs[0][1])
    keys_in_order(secs[0][1], HEADER_KEYS, "header")
    if header["Game"] != "Stellwyn" or header["Version"] != "1.002":
        fail("header %r" % header)
    if header["TimeString"] != expected["time_string"]:
        fail("time string %r" % header["TimeString"])
    if not path.replace("\\", "/").endswith("/Results/" + expected["time_string"] + ".txt"):
        fail("file name %r" % path)
    keys_in_order(secs[1][1], RACE_KEYS, "race")
    race = dict(secs[1][1])
    if not re.match(r"^\d+\.\d{4}$", race["Track Length"]) or not THREE.match(race["Race Length"]):
        fail("race lengths %r" % race)
    keys_in_order(secs[2][1], LOCAL_KEYS, "local settings")
    controls = secs[3][1]
    if [k for k, _ in controls] != [str(i) for i in range(61)]:
        fail("control indexes")
    for _, v in controls:
        if not re.match(r"^\(-?\d+,-?\d+\)$", v):
            fail("control binding %r" % v)

    if len(slots) != len(expected["slots"]):
        fail("%d slot sections, expected %d" % (len(slots), len(expected["slots"])))
    by_place = []
    tol = expected["tolerance"]
    for items, exp in zip(slots, expected["slots"]):
        keys = [k for k, _ in items]
        n_laps = sum(1 for k in keys if k == "Lap")
        keys_in_order([kv for kv in items if kv[0] != "Lap"], SLOT_HEAD + SLOT_TAIL, "slot")
        if keys[len(SLOT_HEAD):len(SLOT_HEAD) + n_laps] != ["Lap"] * n_laps:
            fail("lap lines out of place")
        d = dict(kv for kv in items if kv[0] != "Lap")
        if int(d["SlotID"]) != exp["slot"] or int(d["Place"]) != exp["place"]:
            fail("slot %s place %s, expected %r" % (d["SlotID"], d["Place"], exp))
        if d["Driver"] != exp["driver"]:
            fail("driver %r" % d["Driver"])
        for k in ["Best Lap Time", "Best Lap Start", "Total ET", "Sector 0 Best", "Sector 1 Best", "Sector 2 Best"]:
            if not THREE.match(d[k]):
                fail("%s %r" % (k, d[k]))
        if not re.match(r"^-?\d+\.\d{6}$", d["Total Fines"]):
            fail("fines %r" % d["Total Fines"])
        if int(d["Total Laps"]) != exp["laps"]:
            fail("total laps %s, expected %d" % (d["Total Laps"], exp["laps"]))
        laps = []
        for k, v in items:
            if k == "Lap":
                m = LAP.match(v)
                if not m:
                    fail("lap line %r" % v)
                laps.append((int(m.group(1)), float(m.group(2)), float(m.group(3))))
        if [n for n, _, _ in laps] != list(range(len(laps))):
            fail("lap numbers %r" % laps)
        if len(laps) != len(exp["lap_times"]):
            fail("%d lap lines, expected %d" % (len(laps), len(exp["lap_times"])))
        for (n, start, t), want_t in zip(laps, exp["lap_times"]):
            if abs(t - want_t) > tol:
                fail("lap %d time %.3f, expected %.3f" % (n, t, want_t))
        if laps and laps[0][1] != -1.0:
            fail("lap 0 start %r" % laps[0][1])
        for (n, start, t), (_, next_start, _) in zip(laps[1:], laps[2:]):
            if abs(start + t - next_start) > 0.0015:
                fail("lap %d starts at %.3f and takes %.3f, the next starts at %.3f" % (n, start, t, next_start))
        by_place.append(int(d["Place"]))
    scs = dict(secs[-1][1])
    keys_in_order(secs[-1][1], ["S-C", "Result"], "checksum")
    m = re.match(r"^\((\d+),(\d+)\)$", scs["S-C"])
    if not m:
        fail("seeds %r" % scs["S-C"])
    a, b = int(m.group(1)), int(m.group(2))
    if not (1 <= a <= 255 and 1 <= b <= 255):
        fail("seeds out of range %r" % scs["S-C"])
    signed = raw[:raw.index(b"[SCS]")]
    if fnv1a(signed, b, a) != int(scs["Result"]):
        fail("checksum %s, computed %d" % (scs["Result"], fnv1a(signed, b, a)))
    print("ok")


if __name__ == "__main__":
    main()
