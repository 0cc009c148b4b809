#!/usr/bin/python3
"""The screen reader against a reader written here from the screen file's grammar:
both print the layers, pages and gizmos (type, name, rectangle, captions,
actions, children), the fonts that loaded and the attribute sets with their
frames and sub-frames of tests/frontend/data/*.osc in one fixed form; the plain
file and a copy compressed by Python's gzip must give the same. The folder gets
a picture for every frame surface and a bitmap font for every font the file
names, but for names holding "missing". Every type the
file names is made by a stub in tools/screen_probe, but for the types that never
make a gizmo, names no table holds, and a second block of a single-instance type."""
import gzip
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
BIN = os.environ.get("SW_BINARY_DIR", os.path.join(HERE, "..", "..", "build", "ci"))
PROBE = os.path.join(BIN, "tools", "screen_probe")

NEVER = {"APP_UNIQUE_SELBOX_GARAGESETTINGSLIST", "APP_UNIQUE_PICTURE_REPLAYDISPLAY",
         "APP_SELECTBOX_GARAGESETTINGSLIST", "APP_SPINBOX_GRAPHOPT_BILINEARFILTERING", "GENERIC_DROPDOWNMENU"}
UNIQUE = {"APP_UNIQUE_SELBOX_RACEGRID", "ZQ_TEXTINPUT_GARAGE_SAVEFILE"}  # the ones the fixtures use
CHAINS = ["CLICK", "RELEASE", "FOCUS", "LOSTFOCUS"]
ACTIONS = {"DO_PAGE": 1, "DO_LAYER": 2, "DROP_POPUPS": 4, "EXIT_GAME": 5, "SIMULATECLICK": 6, "DO_LAST_PAGE": 7}


def normalize(raw):
    raw = raw[:255].lstrip(" \t")
    out, quoted, depth, i = [], False, 0, 0
    while i < len(raw):
        c = raw[i]
        if c == '"':
            quoted = not quoted
            out.append(c)
        elif quoted:
            out.append(c)
        elif c in "\r\n":
            pass
        elif raw.startswith("//", i):
            break
        elif c in "()":
            depth += 1 if c == "(" else -1
            out.append(c)
        elif depth and c.isspace():
            pass
        else:
            out.append(c.upper())
        i += 1
    return "".join(out).rstrip(" ")


def text(line, key):
    m = re.match(re.escape(key) + r'\s*=\s*"([^"]*)', line)
    return m.group(1) if m else None


def numbers(line, key, count):
    m = re.match(re.escape(key) + r"\s*=\s*\(([^)]*)\)", line)
    if not m:
        return None
    try:
        values = [float(v) for v in m.group(1).split(",")[:count]]
    except ValueError:
        return None
    return [int(v) for v in values] if len(values) == count else None


def floats(line, key, count):
    m = re.match(re.escape(key) + r"\s*=\s*\(([^)]*)\)", line)
    if not m:
        return None
    try:
        values = [f32(float(v)) for v in m.group(1).split(",")[:count]]
    except ValueError:
        return None
    return values if len(values) == count else None


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def layout(v):
    """A layout number: the float truncated, within 16 bits' range."""
    return int(min(max(v, -32768.0), 32767.0))


def present(name):
    return "MISSING" not in name.upper()


def font_file(name):
    return name[:-4] if name.upper().endswith(".BMP") else name


class Gizmo:
    def __init__(self, type_name):
        self.type, self.name, self.rect = type_name, "", [0, 0, 0, 0]  # left top right bottom
        self.captions, self.actions, self.children = ["", "", ""], {c: [] for c in CHAINS}, []

    def move(self, dx, dy):
        self.rect = [self.rect[0] + dx, self.rect[1] + dy, self.rect[2] + dx, self.rect[3] + dy]
        for c in self.children:
            c.move(dx, dy)

    def lines(self, depth):
        pad = "  " * depth
        out = ['%sgizmo %s "%s" %d %d %d %d "%s" "%s" "%s"' % (pad, self.type, self.name, *self.rect, *self.captions)]
        for chain in CHAINS:
            for kind, target, gizmo in self.actions[chain]:
                out.append('%s  action %s %d "%s" "%s"' % (pad, chain.lower(), kind, target, gizmo))
        for c in self.children:
            out += c.lines(depth + 1)
        return out


class Reader:
    def __init__(self, path):
        with open(path, "rb") as f:
            data = f.read()
        if data[:2] == b"\x1f\x8b":
            data = gzip.decompress(data)
        self.lines = [normalize(l) for l in data.decode("latin-1").split("\n")]
        self.lines = [l for l in self.lines if l]
        self.pos, self.app_gizmos, self.layers, self.made_unique = 0, [], [], set()
        self.fonts, self.sets = [], []  # fonts: [name, file, colour, scale x, scale y]

    def next(self):
        if self.pos >= len(self.lines):
            return None
        self.pos += 1
        return self.lines[self.pos - 1]

    def block(self, handle):
        """Statement lines of a block, given to handle; nested blocks consume their own lines."""
        line = self.next()
        if line is None:
            return
        if "{" not in line:
            self.pos -= 1  # no opening line: an empty block
            return
        while True:
            line = self.next()
            if line is None or "}" in line:
                return
            handle(line)

    def skip(self):
        line = self.next()
        if line is None:
            return
        if "{" not in line:
            self.pos -= 1
            return
        depth = 1
        while depth:
            line = self.next()
            if line is None:
                return
            depth += ("{" in line) - ("}" in line)

    def gizmo(self, type_name):
        t = type_name.upper()
        if t in NEVER or t.startswith("NO_SUCH") or (t in UNIQUE and t in self.made_unique):
            self.skip()
            return None
        if t in UNIQUE:
            self.made_unique.add(t)
        g = Gizmo(t)

        def handle(line):
            child = text(line, "CHILD")
            if child is not None:
                c = self.gizmo(child)
                if c:
                    g.children.append(c)
                return
            chain = text(line, "ACTIONS")
            if chain is not None:
                def action(l):
                    for key, kind in ACTIONS.items():
                        if re.match(key + r"\s*=", l):
                            value = text(l, key)
                            if kind in (1, 2, 6) and value is None:
                                return
                            entry = (kind, value if kind in (1, 2) else "", value if kind == 6 else "")
                            if chain.upper() in CHAINS:
                                g.actions[chain.upper()].append(entry)
                            return
                self.block(action)
                return
            name = text(line, "NAME")
            if name is not None:
                g.name = name.upper()
            for i in range(3):
                cap = text(line, "CAPTION%d" % (i + 1))
                if cap is not None:
                    g.captions[i] = cap
            r = numbers(line, "POS-W-H", 4)
            if r:
                g.rect = [r[0], r[1], r[0] + r[2], r[1] + r[3]]

        self.block(handle)
        if g.rect[2] - g.rect[0] <= 0 or g.rect[3] - g.rect[1] <= 0:
            g.rect = [g.rect[0], g.rect[1], g.rect[0] + 100, g.rect[1] + 100]
        return g

    def find_font(self, name):
        return any(f[0].upper() == name.upper() for f in self.fonts)

    def font(self, name):
        if not name or self.find_font(name):
            self.skip()
            return
        f = [name, "", 0xFFFFFFFF, 1.0, 1.0]

        def handle(line):
            v = text(line, "FILE")
            if v is not None:
                f[1] = v
                return
            c = numbers(line, "COLORARGB", 4)
            if c:
                f[2] = (c[0] & 0xFF) << 24 | (c[1] & 0xFF) << 16 | (c[2] & 0xFF) << 8 | (c[3] & 0xFF)
                return
            sc = floats(line, "SCALE", 2)
            if sc:
                f[3], f[4] = sc

        self.block(handle)
        if f[1] and present(f[1]):
            self.fonts.append(f)

    def attribute_set(self, name):
        if not name or any(x["name"].upper() == name.upper() for x in self.sets):
            self.skip()
            return
        st = {"name": name, "size": [0, 0], "sounds": [""] * 5, "fonts": [""] * 4, "offsets": [], "frames": []}
        self.sets.append(st)
        sounds = ["SOUND_CLICK", "SOUND_RELEASE", "SOUND_FOCUS", "SOUND_LOSTFOCUS", "SOUND_DRAG"]

        def handle(line):
            for i, key in enumerate(sounds):
                v = text(line, key)
                if v is not None:
                    st["sounds"][i] = v
                    return
            sz = floats(line, "SIZE", 2)
            if sz:
                st["size"] = [max(layout(sz[0]), 0), max(layout(sz[1]), 0)]
                return
            so = floats(line, "SECONDARYOFFSET", 4)
            if so:
                pts = [(layout(so[0]), layout(so[1])), (layout(so[2]), layout(so[3]))]
                for i, p in enumerate(pts):
                    if i < len(st["offsets"]):
                        st["offsets"][i] = p
                    else:
                        st["offsets"].append(p)
                return
            op = numbers(line, "OFFSET_PAIR", 2)
            if op:
                st["offsets"].append((op[0], op[1]))
                return
            for i, key in enumerate(["FONT", "FONT1", "FONT2", "FONT3", "FONT4"]):
                v = text(line, key)
                if v is not None:
                    v = font_file(v)
                    if v and not self.find_font(v) and present(v):
                        self.fonts.append([v, v, 0xFFFFFFFF, 1.0, 1.0])
                    st["fonts"][0 if i == 0 else i - 1] = v
                    return
            if re.match(r"FRAME\s*=", line):
                self.frame(st, None)

        self.block(handle)

    def frame(self, st, root):
        b = {"rect": None, "surface": None, "delta": 0.0, "rule": None, "frame": None}

        def handle(line):
            r = floats(line, "LOCATION", 4)
            if r:
                rect = [layout(v) for v in r]  # top, bottom, left, right
            else:
                r = floats(line, "POS-W-H", 4)
                rect = [layout(r[1]), layout(r[1]) + layout(r[3]), layout(r[0]), layout(r[0]) + layout(r[2])] if r else None
            if rect:
                if b["rect"] is None:
                    b["rect"] = rect
            elif text(line, "SURFACE") is not None:
                if b["surface"] is None:
                    b["surface"] = text(line, "SURFACE")
            elif text(line, "ANIMDELTA") is not None:
                m = re.match(r"[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?", text(line, "ANIMDELTA").strip())
                d = f32(float(m.group(0))) if m else 0.0
                if d > 0:
                    b["delta"] = d
                    if b["frame"]:
                        b["frame"]["delta"] = d
                return
            elif text(line, "ANIMRULE") is not None:
                m = re.match(r"\s*[-+]?\d+", text(line, "ANIMRULE"))
                b["rule"] = max(min(int(m.group(0)), 2147483647), -2147483647) if m else 0
                if b["frame"]:
                    b["frame"]["rule"] = b["rule"]
                return
            elif text(line, "SUBANIMFRAME") is not None:
                if not b["frame"]:
                    self.skip()
                else:
                    self.frame(st, root or b["frame"])
                return
            else:
                return
            if b["frame"] or b["rect"] is None or b["surface"] is None or not present(b["surface"]):
                return
            f = {"surface": b["surface"], "rect": b["rect"], "delta": root["delta"] if root else f32(0.1), "rule": 0,
                 "subs": []}
            (root["subs"] if root else st["frames"]).append(f)
            b["frame"] = f
            if b["delta"] > 0:
                f["delta"] = b["delta"]
            if b["rule"] is not None:
                f["rule"] = b["rule"]

        self.block(handle)

    def page(self, layer):
        p = {"name": "", "rect": list(layer["rect"]), "enter": "", "esc": "", "gizmos": []}
        layer["pages"].append(p)

        def handle(line):
            for key in ("NAME", "ENTERTARGET", "ESCTARGET"):
                v = text(line, key)
                if v is not None:
                    p[{"NAME": "name", "ENTERTARGET": "enter", "ESCTARGET": "esc"}[key]] = v.upper() if key == "NAME" else v
                    return
            loc = numbers(line, "LOCATION", 4)
            if loc:
                p["rect"] = [loc[2], loc[0], loc[3], loc[1]]
                return
            pwh = numbers(line, "POS-W-H", 4)
            if pwh:
                p["rect"] = [pwh[0], pwh[1], pwh[0] + pwh[2], pwh[1] + pwh[3]]
                return
            t = text(line, "GIZMO")
            if t is not None:
                g = self.gizmo(t)
                if g:
                    g.move(p["rect"][0], p["rect"][1])
                    p["gizmos"].append(g)

        self.block(handle)

    def read(self):
        while True:
            line = self.next()
            if line is None:
                return
            kind = text(line, "LAYER")
            if kind is not None:
                layer = {"name": "", "kind": 1 if kind.upper() == "MODAL" else 0, "rect": [0, 0, 799, 599],
                         "gizmos": [], "pages": []}
                self.layers.append(layer)

                def handle(l, layer=layer):
                    name = text(l, "NAME")
                    if name is not None:
                        layer["name"] = name.upper()
                    elif text(l, "GIZMO") is not None:
                        g = self.gizmo(text(l, "GIZMO"))
                        if g:
                            layer["gizmos"].append(g)
                    elif text(l, "PAGE") is not None:
                        self.page(layer)

                self.block(handle)
                continue
            if text(line, "OPTIONSFONT") is not None:
                self.font(text(line, "OPTIONSFONT"))
                continue
            if text(line, "ATTRIBUTESET") is not None:
                self.attribute_set(text(line, "ATTRIBUTESET"))
                continue
            t = text(line, "GIZMO")
            if t is not None:
                g = self.gizmo(t)
                if g:
                    self.app_gizmos.append(g)

    def dump(self):
        out = ["result 0"]
        for g in self.app_gizmos:
            out += g.lines(0)
        for layer in self.layers:
            out.append('layer "%s" %d' % (layer["name"], layer["kind"]))
            for g in layer["gizmos"]:
                out += g.lines(1)
            for p in layer["pages"]:
                out.append('  page "%s" %d %d %d %d "%s" "%s"' % (p["name"], *p["rect"], p["enter"], p["esc"]))
                for g in p["gizmos"]:
                    out += g.lines(2)
        for name, file, colour, sx, sy in self.fonts:
            out.append('font "%s" "%s" %08X %g %g' % (name, file, colour, sx, sy))
        for st in self.sets:
            out.append('set "%s" %d %d' % (st["name"], *st["size"]))
            out.append("  " + " ".join('"%s"' % v for v in st["sounds"]))
            out.append("  " + " ".join('"%s"' % v for v in st["fonts"]))
            out.append("  offsets" + "".join(" %d,%d" % p for p in st["offsets"]))
            for f in st["frames"]:
                for kind, x in [("frame", f)] + [("sub", sub) for sub in f["subs"]]:
                    out.append('  %s "%s" %d %d %d %d %g %d %d'
                               % (kind, x["surface"], *x["rect"], x["delta"], x["rule"], len(x["subs"])))
        return out


def font_picture(path):
    """A fixed-pitch bitmap font: cells of 11 x 16 split by magenta grid lines, each
    glyph's end marked by a green pixel in its top row, the three signal colours at
    the second-lowest row's right end."""
    import numpy as np
    from PIL import Image
    w, h, cell, line, glyph = 176, 128, 11, 16, 10
    y, x = np.mgrid[0:h, 0:w]
    cx, cy = x % cell, y % line
    px = np.zeros((h, w, 3), np.uint8)
    ink = (cy >= 2) & (cx < glyph) & (cy < 3 + ((x // cell + y // line) % (line - 3)))
    px[ink] = (255, 255, 255)
    px[(cy == 1) & (cx == glyph + 1)] = (0, 255, 0)
    px[(cx == 0) | (cy == 0)] = (255, 0, 255)
    px[h - 2, w - 3:] = [(0, 255, 0), (0, 0, 0), (255, 0, 255)]
    Image.fromarray(px).save(path)


def media(src, folder):
    """The pictures and fonts the screen file names, in the folder the probe reads."""
    from PIL import Image
    with open(src, "rb") as f:
        raw = f.read().decode("latin-1")
    for name in set(re.findall(r'SURFACE\s*=\s*"([^"]+)"', raw, re.I)):
        if present(name):
            Image.new("RGB", (16, 16), (10, 20, 30)).save(os.path.join(folder, name))
    fonts = re.findall(r'(?:FILE|FONT\d?)\s*=\s*"([^"]+)"', raw, re.I)
    for name in set(font_file(n) for n in fonts):
        if present(name):
            font_picture(os.path.join(folder, name + ".BMP"))


def main():
    failures = 0
    data = os.path.join(HERE, "data")
    for name in sorted(os.listdir(data)):
        if not name.endswith(".osc"):
            continue
        src = os.path.join(data, name)
        reader = Reader(src)
        reader.read()
        expected = reader.dump()
        for packed in (False, True):
            with tempfile.TemporaryDirectory() as d:
                target = os.path.join(d, "optionsLayout.osc")
                if packed:
                    with open(src, "rb") as f, gzip.open(target, "wb") as g:
                        shutil.copyfileobj(f, g)
                else:
                    shutil.copy(src, target)
                media(src, d)
                out = subprocess.run([PROBE, d], capture_output=True, text=True, timeout=120, cwd=d)
                got = out.stdout.splitlines()
                if out.returncode != 0 or got != expected:
                    failures += 1
                    print("FAIL %s (%s):" % (name, "gzip" if packed else "plain"))
                    for a, b in zip(got + [""] * len(expected), expected + [""] * len(got)):
                        if a != b:
                            print("  probe:  %s\n  python: %s" % (a, b))
    if failures:
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
