#!/usr/bin/python3
"""Compares the code-page dump the C++ test wrote ("<byte> <converted>" in hex, for
0x83 and 0xA1..0xFF) with Python's cp1252 and cp850 codecs; 0xA6 must give 0xB3."""
import sys

EXCEPTIONS = {0xA6: 0xB3}


def main():
    seen, bad = set(), []
    with open(sys.argv[1]) as f:
        for line in f:
            c, got = (int(v, 16) for v in line.split())
            seen.add(c)
            want = EXCEPTIONS.get(c, bytes([c]).decode("cp1252").encode("cp850")[0])
            if got != want:
                bad.append("0x%02X: 0x%02X, want 0x%02X" % (c, got, want))
    if seen != {0x83} | set(range(0xA1, 0x100)):
        bad.append("dump covers the wrong bytes")
    for line in bad:
        print(line)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
