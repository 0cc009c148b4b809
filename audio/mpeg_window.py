#!/usr/bin/python3
"""Writes the synthesis window of the program's MPEG decoder as a C++ table.

The window is not typed in: it is measured. Layer I frames that each hold one
unit impulse in one subband (the rest silent) are decoded by the mpg123
reference decoder to 32-bit floats; an impulse's output over 16 blocks of 32
samples is the window times the known cosine of the matrixing step, so each
coefficient is that output divided by the cosine (taken from the subband where
the cosine is largest). The window is made of multiples of 1/65536: every
measured value must lie within 0.1 of an integer number of those units, or the
table is not written.

usage: mpeg_window.py <output .inc file>
"""
import math
import os
import struct
import subprocess
import sys
import tempfile


def impulse_frame(subband, code):
    """A 32 kbit/s, 32 kHz mono Layer I frame (48 bytes): `subband` allocated
    15 bits with scale factor index 3 (1.0) and the code `code` in its first
    sample, every other sample zero; no subband at all when `subband` is -1."""
    value, nbits = 0, 0

    def put(v, n):
        nonlocal value, nbits
        value = (value << n) | (v & ((1 << n) - 1))
        nbits += n

    for sb in range(32):
        put(14 if sb == subband else 0, 4)
    if subband >= 0:
        put(3, 6)
        for s in range(12):
            put(code if s == 0 else 16383, 15)  # 16383 is the zero of 15-bit codes
    body = (value << (44 * 8 - nbits)).to_bytes(44, "big")
    return bytes([0xFF, 0xFF, 0x18, 0xC0]) + body


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    code = 32766
    sample = (2 * code - 32766) / 32767  # the dequantised value of `code`
    frames = b"".join(impulse_frame(k, code) + impulse_frame(-1, 0) for k in range(32))
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "impulses.mp1")
        with open(path, "wb") as f:
            f.write(frames)
        try:
            run = subprocess.run(["mpg123", "-q", "--no-gapless", "-e", "f32", "-s", path],
                                 capture_output=True, timeout=60)
        except (OSError, subprocess.TimeoutExpired) as e:
            print("mpeg_window: mpg123 did not run: %s" % e, file=sys.stderr)
            return 1
    out = run.stdout
    if run.returncode != 0 or len(out) != 64 * 384 * 4:
        print("mpeg_window: mpg123 gave %d bytes (exit %d), expected %d" %
              (len(out), run.returncode, 64 * 384 * 4), file=sys.stderr)
        return 1
    x = struct.unpack("<%df" % (64 * 384), out)
    units = [0] * 512
    for i in range(512):
        block, j = divmod(i, 32)
        row = (32 if block & 1 else 0) + j
        best, k_best = 0.0, -1
        for k in range(32):
            c = math.cos((16 + row) * (2 * k + 1) * math.pi / 64) * sample
            if abs(c) > abs(best):
                best, k_best = c, k
        if abs(best) < 1e-3:
            continue  # a row the matrixing always leaves zero: its coefficient never counts
        u = x[k_best * 768 + i] / best * 65536
        if abs(u - round(u)) > 0.1:
            print("mpeg_window: coefficient %d measured as %.4f units, not a whole number" % (i, u),
                  file=sys.stderr)
            return 1
        units[i] = int(round(u))
    lines = ["// The synthesis window in units of 1/65536, measured from the reference decoder by",
             "// audio/mpeg_window.py; tests/audio/test_mpeg_window.py measures it again and compares.",
             "static const int32_t kMpegWindowUnits[512] = {"]
    for i in range(0, 512, 16):
        lines.append("    " + ", ".join(str(u) for u in units[i:i + 16]) + ",")
    lines.append("};")
    text = "\n".join(lines) + "\n"
    target = sys.argv[1]
    os.makedirs(os.path.dirname(os.path.abspath(target)), exist_ok=True)
    old = open(target).read() if os.path.exists(target) else None
    if old != text:
        with open(target, "w") as f:
            f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
