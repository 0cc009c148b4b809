#!/usr/bin/python3
"""The track display's scene against an expander written here.

`track_display_probe` writes the track display's scene for a data folder. The
expected bytes are built here from the two source files: each line normalised
(leading blanks skipped, upper case outside quotes, blanks inside parentheses
dropped, cut at "//", line ends and trailing blanks dropped), comment-only lines
dropped, the view file copied as it is and the template's tags replaced (ID
"000", TEAMDIR the track's folder, TRACKNAME its name, SPIN nothing, NOTSPIN and
the detail levels "//"; an unknown tag and an unmatched "<" copied through),
every line followed by a newline and one more newline at the end. Cases: the
fixture, its template gzipped, without the view file, without the template (no
file), an over-long line (no file), and the sample tree's own sources."""
import gzip
import os
import shutil
import subprocess
import sys
import tempfile

SRC = os.environ.get("SW_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BIN = os.environ.get("SW_BINARY_DIR", os.path.join(SRC, "build", "ci"))
PROBE = os.path.join(BIN, "tools", "track_display_probe")
FIXTURE = os.path.join(SRC, "tests", "frontend", "data", "track_display")
SAMPLE = os.path.join(SRC, "data", "sample", "Season04")
FAILURES = []


def check(ok, what):
    if not ok:
        FAILURES.append(what)


def normalise(raw):
    """(text, comment_only) for one line of bytes."""
    i = 0
    while i < len(raw) and raw[i] in b" \t\n\v\f\r":
        i += 1
    out = bytearray()
    quoted = slash = commented = False
    depth = 0
    for c in raw[i:]:
        if c == ord('"'):
            quoted = not quoted
            slash = False
            out.append(c)
            continue
        if quoted:
            out.append(c)
            continue
        if c != ord("/"):
            slash = False
        if c in b"\r\n":
            continue
        if c in b"()":
            depth += 1 if c == ord("(") else -1
            out.append(c)
            continue
        if c == ord("/"):
            if slash:
                out.pop()
                commented = True
                break
            slash = True
            out.append(c)
            continue
        if depth != 0 and c in b" \t\n\v\f\r":
            continue
        out.append(c - 32 if ord("a") <= c <= ord("z") else c)
    while out and out[-1] == ord(" "):
        out.pop()
    return bytes(out), commented and not out


def lines_of(data):
    return data.split(b"\n")[:-1] + ([data.split(b"\n")[-1]] if not data.endswith(b"\n") and data else [])


def expand(view, template, teamdir, name):
    tags = {b"ID": b"000", b"TEAMDIR": teamdir, b"TRACKNAME": name, b"SPIN": b"", b"NOTSPIN": b"//",
            b"LOW": b"//", b"MED": b"//", b"HIGH": b"//", b"MAX": b"//"}
    out = bytearray()
    if view is not None:
        for raw in lines_of(view):
            text, comment = normalise(raw)
            if not comment:
                out += text + b"\n"
    for raw in lines_of(template):
        text, comment = normalise(raw)
        if comment:
            continue
        p = 0
        while True:
            lt = text.find(b"<", p)
            if lt < 0:
                break
            out += text[p:lt]
            gt = text.find(b">", lt + 1)
            if gt < 0:
                p = lt  # the rest of the line as it is
                break
            tag = text[lt + 1:gt]
            out += tags.get(tag.upper(), b"<" + tag + b">")
            p = gt + 1
        out += text[p:] + b"\n"
    return bytes(out + b"\n")


def run(folder, track=None):
    out = os.path.join(folder, "Save", "tmptrack.scn")
    os.makedirs(os.path.dirname(out), exist_ok=True)
    args = [PROBE, "Save\\tmptrack.scn"] + ([track] if track else [])
    r = subprocess.run(args, cwd=folder, capture_output=True, timeout=60)
    text = r.stdout.decode()
    info = [l[6:].split("|") for l in text.splitlines() if l.startswith("track ")]
    data = open(out, "rb").read() if os.path.exists(out) else None
    return r.returncode, "written" in text.splitlines(), info, data


def tree(folder, view, template, gz=False):
    season = os.path.join(folder, "Season04")
    for track in ("Oval", "Stellwyn_Road"):
        os.makedirs(os.path.join(season, "Tracks", track), exist_ok=True)
        open(os.path.join(season, "Tracks", track, track + ".scn"), "w").close()
    if view is not None:
        open(os.path.join(season, "Tview.scn"), "wb").write(view)
    if template is not None:
        path = os.path.join(season, "Tracks", "trackdisplay.gen")
        open(path, "wb").write(gzip.compress(template) if gz else template)


def one(what, view, template, gz=False, track="Oval", expect_file=True):
    with tempfile.TemporaryDirectory() as folder:
        tree(folder, view, template, gz)
        code, written, info, data = run(folder, track)
        check(code == 0, "%s: probe exit %d" % (what, code))
        if not expect_file:
            check(not written and data is None, "%s: a scene was written" % what)
            return
        check(written and data is not None, "%s: no scene written" % what)
        if not info or data is None:
            return
        name, stem = info[0][0].encode(), info[0][1].encode()
        check(name.upper() == track.upper().encode(), "%s: track %r" % (what, name))
        teamdir = stem[: stem.rfind(b"\\") + 1]
        check(teamdir.upper().endswith(b"\\" + track.upper().encode() + b"\\"), "%s: folder %r" % (what, teamdir))
        want = expand(view, template, teamdir, name)
        if data != want:
            FAILURES.append("%s: scene differs\n--- ours\n%s\n--- expected\n%s" % (what, data.decode(errors="replace"),
                                                                                     want.decode(errors="replace")))


def main():
    view = open(os.path.join(FIXTURE, "Tview.scn"), "rb").read()
    template = open(os.path.join(FIXTURE, "trackdisplay.gen"), "rb").read()
    one("the fixture", view, template)
    one("the other track", view, template, track="Stellwyn_Road")
    one("a gzip template", view, template, gz=True)
    one("no view file", None, template)
    one("no template", view, None, expect_file=False)
    one("a line too long", view, template + b"X=" + b"A" * 400 + b"\n", expect_file=False)
    sample_view = open(os.path.join(SAMPLE, "Tview.scn"), "rb").read()
    sample_template = open(os.path.join(SAMPLE, "Tracks", "trackdisplay.gen"), "rb").read()
    check(b"<NOTSPIN>" in sample_template.upper() and b"<SPIN>" in sample_template.upper(),
          "the sample template has no SPIN and NOTSPIN lines")
    one("the sample tree", sample_view, sample_template)
    for f in FAILURES:
        print("FAIL:", f)
    print("track display scenes: %s" % ("FAILED" if FAILURES else "all match"))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
