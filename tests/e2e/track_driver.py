"""A raw client's car driven along a track's main waypoint path, reporting its own
timing-line crossings as a real client does: the 40-byte states about 20 times a
second stamped with the host's game time, and 4/8 for each line it passes (before
the green with laps -1, after it with its lap count). The path is read from the
waypoint file by the oval check's own reader. Standard library only."""
import bisect
import math
import os
import struct
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "ai"))
import raw_client as rc  # noqa: E402
from test_oval_aiw import read_aiw  # noqa: E402

CROSSING = 8
NEXT_SESSION = 2


class MainPath:
    """The main path (branch 0) as (lap distance, position) pairs, with the lap and
    sector lengths the file gives."""

    def __init__(self, aiw_path):
        aiw = read_aiw(aiw_path)
        g = aiw["globals"]
        self.lap = g["lap_length"]
        self.sectors = (0.0, g["sector_1_length"], g["sector_2_length"])
        pts = []
        for w in aiw["waypoints"]:
            if int(w.get("wp_branchID", [0])[0]) == 0 and "wp_score" in w:
                pts.append((w["wp_score"][1], tuple(w["wp_pos"])))
        pts.sort()
        self.dist = [d for d, _ in pts]
        self.pos = [p for _, p in pts]

    def at(self, d, lateral=0.0):
        """Position, heading quaternion and travel direction at lap distance d (any
        real), moved `lateral` metres to the right of the travel direction."""
        d %= self.lap
        i = max(0, bisect.bisect_right(self.dist, d) - 1)
        j = (i + 1) % len(self.dist)
        d0, d1 = self.dist[i], self.dist[j] if j else self.lap
        f = 0.0 if d1 <= d0 else (d - d0) / (d1 - d0)
        a, b = self.pos[i], self.pos[j]
        p = [a[k] + (b[k] - a[k]) * f for k in range(3)]
        dx, dz = b[0] - a[0], b[2] - a[2]
        n = math.hypot(dx, dz) or 1.0
        dx, dz = dx / n, dz / n
        # Right of travel in the x-z plane; the car faces -z in its own axes.
        p[0] += -dz * lateral
        p[2] += dx * lateral
        heading = math.atan2(-dx, -dz)
        q = (math.cos(heading / 2), 0.0, math.sin(heading / 2), 0.0)
        return tuple(p), q, (dx, 0.0, dz)

    def distance_of(self, x, z):
        """Lap distance of the nearest main-path point to (x, z)."""
        best, at = None, 0.0
        for d, p in zip(self.dist, self.pos):
            e = (p[0] - x) ** 2 + (p[2] - z) ** 2
            if best is None or e < best:
                best, at = e, d
        return at


def _field(value, scale, bits):
    limit = (1 << (bits - 1)) - 1
    code = max(-limit, min(limit, int(round(value * scale))))
    return code & ((1 << bits) - 1)


def state_head(velocity):
    """28 leading snapshot bytes: gear, throttle and engine speed when moving, the
    world velocity (m/s) in its 14/13/14-bit fields; byte 7 bit 0: on track, status 0."""
    moving = any(abs(v) > 0.5 for v in velocity)
    head = bytearray(28)
    control = 64 | ((2 if moving else 1) << 8) | ((12 if moving else 0) << 12) | (6000 << 17)
    struct.pack_into("<I", head, 0, control)
    head[7] = 0x01
    vx, vy, vz = _field(velocity[0], 32, 14), _field(velocity[1], 32, 13), _field(velocity[2], 32, 14)
    struct.pack_into("<II", head, 16, vx | vy << 14 | (vz & 31) << 27, vz >> 5)
    return bytes(head)


class Driver(threading.Thread):
    """Drives a client's car from lap distance `start` (negative: behind the line).
    speed() gives the metres per second wanted now; the car reports each timing line
    it passes. `events` keeps (host time, code, laps) of every crossing sent."""

    def __init__(self, client, path, start, lateral=0.0, period=0.05):
        super().__init__(daemon=True)
        self.client, self.path, self.lateral, self.period = client, path, lateral, period
        self.d = start
        self.v = 0.0
        self.target = 0.0
        self.stop = threading.Event()
        self.lock = threading.Lock()
        self.green = False
        self.laps = 0
        self.lap_start = None
        self.sent = []
        self.error = None
        self.seen = 0

    def follow_session(self):
        """The session type from each 4/2 the host sends, as a real client keeps it."""
        with self.client.lock:
            for m in self.client.messages[self.seen:]:
                e = m.event
                if e and e.category == 4 and e.subtype == NEXT_SESSION and e.payload:
                    self.client.session = e.payload[0]
            self.seen = len(self.client.messages)

    def host_time(self):
        return time.monotonic() + self.client.host_offset

    def set_speed(self, v):
        with self.lock:
            self.target = v

    def boundaries(self, a, b):
        """(distance, code) of each line between unwrapped distances a (excluded) and b."""
        out = []
        lap = self.path.lap
        k = math.floor(a / lap)
        while k * lap <= b:
            for code, s in ((0, 0.0), (1, self.path.sectors[1]), (2, self.path.sectors[2])):
                x = k * lap + s
                if a < x <= b:
                    out.append((x, code))
            k += 1
        return sorted(out)

    def cross(self, code, t):
        if self.green:
            if code == 0:
                value = t - self.lap_start if self.lap_start is not None else -1.0
                laps = self.laps
                self.laps += 1
                self.lap_start = t
            else:
                value = t - self.lap_start if self.lap_start is not None else -1.0
                laps = self.laps
        else:
            value, laps = t, -1
            if code == 0:
                self.lap_start = t
        payload = struct.pack("<fhh", value, code, laps)
        self.client.send_session(CROSSING, payload, session=self.client.session, slot=self.client.place,
                                 delivery=rc.GUARANTEED, time_s=t)
        self.sent.append((t, code, laps))

    def run(self):
        i = 0
        last = time.monotonic()
        try:
            while not self.stop.is_set() and not self.client.closed.is_set():
                if i % 40 == 0:
                    value, _ = self.client.clock(timeout=5.0)
                    self.client.host_offset = value - time.monotonic()
                self.follow_session()
                now = time.monotonic()
                dt = now - last
                last = now
                with self.lock:
                    # Half a g either way: never a jump in speed.
                    step = 5.0 * dt
                    self.v = min(self.target, self.v + step) if self.target > self.v else max(self.target, self.v - step)
                    before = self.d
                    self.d += self.v * dt
                    t = self.host_time()
                    for _, code in self.boundaries(before, self.d):
                        self.cross(code, t)
                    pos, q, ahead = self.path.at(self.d, self.lateral)
                    velocity = tuple(self.v * a for a in ahead)
                self.client.send_state(rc.state_payload(state_head(velocity), pos, q), self.client.session,
                                       slot=self.client.place, time_s=t)
                i += 1
                self.stop.wait(self.period)
        except (AssertionError, OSError) as e:
            self.error = e
