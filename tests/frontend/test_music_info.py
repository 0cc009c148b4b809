#!/usr/bin/python3
"""The music read-out's caption and the temperature read-out against outside tools.

Short MP3 files are made with lame and tagged with Debian's `id3v2 -1` (a title of
30 characters, an empty artist, trailing blanks, a "|" inside a field), plus a file
of 100 bytes. `text_value_probe` prints the caption our tag reader makes, in hex;
the expected caption is rebuilt here from the values handed to id3v2 (a "|" is a
blank, trailing blanks go, an empty field is one blank, then "|LUMORA", 0x99 and
" MURRO"), and its cp1252 reading shows the trademark sign.

The temperature read-out is checked against F = C x 9/5 + 32 rounded to the nearest
integer, and C rounded, over -40..50 C in steps of 0.1 (the float the weather
holds); values within 0.01 of a half degree are left out (ties are not specified)."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

SRC = os.environ.get("SW_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BIN = os.environ.get("SW_BINARY_DIR", os.path.join(SRC, "build", "ci"))
PROBE = os.path.join(BIN, "tools", "text_value_probe")
FAILURES = []


def check(ok, what):
    if not ok:
        FAILURES.append(what)


def probe(lines):
    out = subprocess.run([PROBE], input="".join(l + "\n" for l in lines), capture_output=True, text=True,
                         timeout=120, check=True).stdout.splitlines()
    if len(out) != len(lines):
        sys.exit("probe answered %d lines for %d requests" % (len(out), len(lines)))
    return out


def expected_caption(fields):
    parts = []
    for f in fields:
        f = f.replace("|", " ").rstrip(" ")
        parts.append(f if f else " ")
    return "|".join(parts).encode("latin-1") + b"|LUMORA\x99 MURRO"


def music(work):
    wav = os.path.join(work, "tone.wav")
    rate, frames = 22050, 2205
    data = b"".join(struct.pack("<h", (i * 37 % 200) - 100) for i in range(frames))
    with open(wav, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " +
                struct.pack("<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16) + b"data" + struct.pack("<I", len(data)) + data)
    cases = [
        ("thirty.mp3", ("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", "Band", "Album")),
        ("noartist.mp3", ("Quiet Song", "", "Lonely Album")),
        ("blanks.mp3", ("Trailing   ", "Artist  ", "Album   ")),
        ("bar.mp3", ("Left|Right", "A|B", "Plain")),
    ]
    requests, expects = [], []
    for name, (title, artist, album) in cases:
        path = os.path.join(work, name)
        subprocess.run(["lame", "--quiet", "-b", "32", wav, path], check=True)
        subprocess.run(["id3v2", "-1", "-t", title, "-a", artist, "-A", album, path], check=True,
                       stdout=subprocess.DEVNULL)
        with open(path, "rb") as f:
            raw = f.read()
        check(raw[-128:-125] == b"TAG", "%s: id3v2 wrote no version 1 tag" % name)
        requests.append("tag " + path.replace("/", "\\"))
        expects.append(expected_caption((title, artist, album)))
    short = os.path.join(work, "short.mp3")
    with open(short, "wb") as f:
        f.write(b"TAG" + b"x" * 97)
    requests.append("tag " + short.replace("/", "\\"))
    expects.append(None)
    for req, exp, got in zip(requests, expects, probe(requests)):
        if exp is None:
            check(got == "none", "%s: a 100-byte file shows %s" % (req, got))
            continue
        got_bytes = bytes.fromhex(got) if got not in ("none", "-") else b""
        check(got_bytes == exp, "%s: caption %r, expected %r" % (req, got_bytes, exp))
        check("LUMORA\u2122 MURRO" in got_bytes.decode("cp1252", "replace"), "%s: no trademark sign" % req)
    # The empty artist is a line of one blank; the 30-character title is whole.
    check(expects[1].split(b"|")[1] == b" ", "empty artist line")
    check(expects[0].split(b"|")[0] == b"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", "thirty characters")


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def near_half(v):
    frac = v - int(v // 1)
    return abs(frac - 0.5) < 0.01


def temperatures():
    requests, expects = [], []
    for tenth in range(-400, 501):
        c = f32(tenth / 10.0)
        for units in (0, 1):
            shown = c * 9.0 / 5.0 + 32.0 if units == 1 else c
            if near_half(shown):
                continue
            whole = int(shown // 1 + (1 if shown - shown // 1 > 0.5 else 0))
            requests.append("temp %.9g %d" % (c, units))
            expects.append(str(whole).encode() + b"\xb0" + (b"F" if units == 1 else b"C"))
    got = probe(requests)
    bad = [(r, e, g) for r, e, g in zip(requests, expects, got) if bytes.fromhex(g) != e]
    check(not bad, "%d of %d temperatures differ, first %r" % (len(bad), len(requests), bad[:3]))
    check(len(requests) > 1500, "only %d temperatures checked" % len(requests))


def main():
    for tool in ("lame", "id3v2"):
        if not shutil.which(tool):
            sys.exit("%s is not installed (.ci/setup installs it)" % tool)
    work = tempfile.mkdtemp(prefix="sw-music-info-")
    try:
        music(work)
        temperatures()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in FAILURES:
        print("FAIL:", f)
    if FAILURES:
        sys.exit(1)
    print("music and temperature read-outs: ok")


if __name__ == "__main__":
    main()
