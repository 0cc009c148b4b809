"""The generated oval's camera file read by a parser of its own: every line under 384
bytes, every trackside camera outside the outer wall, and every lap distance of the
centre line within the activation radius of some camera that has an activation point
(no flag 8). The oval's geometry is computed here from trackgen's parameters: two
straights of `length` joined by half circles of `radius`, the outer edge `width` / 2
beyond the centre line (banking only raises it)."""
import math
import os
import re
import subprocess
import tempfile
import unittest

BINARY = os.environ["SW_BINARY_DIR"]


def parse(text):
    cams, cur = [], None
    for raw in text.splitlines():
        line = raw.split("//", 1)[0].strip()
        m = re.match(r"(?i)tvkcam\s*=\s*(\S+)", line)
        if m:
            cur = {"name": m.group(1)}
            cams.append(cur)
            continue
        m = re.match(r"(?i)(\w+)\s*=\s*\(?([-0-9.,eE ]+)\)?$", line)
        if cur is not None and m:
            cur.setdefault(m.group(1).lower(), [float(v) for v in m.group(2).split(",")])
        m = re.match(r"(?i)(type|group)\s*=\s*(\w+)", line)
        if cur is not None and m:
            cur[m.group(1).lower()] = m.group(2).lower()
    return cams


def centre(s, length, radius):
    lap = 2 * length + 2 * math.pi * radius
    s %= lap
    half, arc = length / 2, math.pi * radius
    if s < half:
        return (radius, 0.0, s)
    s -= half
    if s < arc:
        a = s / radius
        return (radius * math.cos(a), 0.0, half + radius * math.sin(a))
    s -= arc
    if s < length:
        return (-radius, 0.0, half - s)
    s -= length
    if s < arc:
        a = math.pi + s / radius
        return (radius * math.cos(a), 0.0, -half + radius * math.sin(a))
    return (radius, 0.0, -half + s - arc)


def outside_wall(p, length, radius, width):
    """Distance in the ground plane from the stadium's centre spine, less the outer edge's."""
    x, z = p[0], p[2]
    half = length / 2
    dz = max(abs(z) - half, 0.0)
    return math.hypot(x, dz) - (radius + width / 2)


class TrackgenCameras(unittest.TestCase):
    def check(self, length, radius, width, extra):
        with tempfile.TemporaryDirectory() as out:
            subprocess.run([os.path.join(BINARY, "tools/trackgen"), out, "--name", "T"] + extra, check=True,
                           capture_output=True, timeout=250)
            with open(os.path.join(out, "T.CAM"), "rb") as f:
                raw = f.read()
        for line in raw.split(b"\n"):
            self.assertLess(len(line) + 1, 384)
        cams = parse(raw.decode("ascii"))
        trackside = [c for c in cams if c.get("group") == "trackside"]
        self.assertGreaterEqual(len(trackside), 5)
        flags = [int(c.get("flags1", [0])[0]) for c in trackside]
        for bit in (1, 2, 4, 8, 16):
            self.assertTrue(any(f & bit for f in flags), bit)
        for c in trackside:
            self.assertNotEqual(c.get("type"), "local")
            self.assertGreater(outside_wall(c["position"], length, radius, width), 1.0, c["name"])
        active = [c for c in trackside if not int(c.get("flags1", [0])[0]) & 8]
        lap = 2 * length + 2 * math.pi * radius
        steps = int(lap / 0.5)
        for k in range(steps):
            p = centre(lap * k / steps, length, radius)
            near = min(math.dist(p, c["activationlocation"]) - c["activationradius"][0] for c in active)
            self.assertLess(near, 0.0, f"lap distance {lap * k / steps:.1f} is covered by no camera")
        # The spline camera's control points stand outside the wall too.
        points = re.findall(rb"(?i)controlpoint=\(([-0-9.,eE]+)\)", raw)
        self.assertGreaterEqual(len(points), 4)
        for cp in points:
            v = [float(x) for x in cp.decode().split(",")]
            self.assertGreater(outside_wall(v, length, radius, width), 1.0)

    def test_sample_oval(self):
        self.check(400, 120, 16, [])

    def test_sample_road(self):
        self.check(390, 45, 16, ["--length", "390", "--radius", "45", "--banking", "8"])


if __name__ == "__main__":
    unittest.main()
