#!/usr/bin/python3
"""Cursor files checked with tools we did not write.
  cursor_check.py open FILE WIDTH HEIGHT [FILE WIDTH HEIGHT ...]
      Pillow must open each file as a CUR image of that size.
  cursor_check.py make DIR
      Writes two cursors built here from the published layout with struct:
      bitmap.cur (12 x 8, hot spot 3, 5, a 32-bit bitmap body with its mask) and
      png.cur (20 x 10, hot spot 19, 0, a PNG body that Pillow encodes)."""
import io
import struct
import sys

from PIL import Image


def cursor(entries_and_bodies):
    """entries_and_bodies: [(w, h, hot_x, hot_y, body)]"""
    head = struct.pack("<HHH", 0, 2, len(entries_and_bodies))
    offset = 6 + 16 * len(entries_and_bodies)
    entries, bodies = b"", b""
    for w, h, hx, hy, body in entries_and_bodies:
        entries += struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, hx, hy, len(body), offset + len(bodies))
        bodies += body
    return head + entries + bodies


def bitmap_body(w, h):
    mask_row = (w + 31) // 32 * 4
    pixels = b"".join(struct.pack("<I", 0xFF000000 | (x * 20) << 8 | y * 30) for y in range(h) for x in range(w))
    mask = bytes(mask_row * h)
    header = struct.pack("<IiiHHIIiiII", 40, w, 2 * h, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    return header + pixels + mask


def png_body(w, h):
    out = io.BytesIO()
    Image.new("RGBA", (w, h), (10, 200, 30, 255)).save(out, "PNG")
    return out.getvalue()


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "make":
        folder = sys.argv[2]
        with open(folder + "/bitmap.cur", "wb") as f:
            f.write(cursor([(12, 8, 3, 5, bitmap_body(12, 8))]))
        with open(folder + "/png.cur", "wb") as f:
            f.write(cursor([(20, 10, 19, 0, png_body(20, 10))]))
        return 0
    if len(sys.argv) >= 5 and sys.argv[1] == "open" and (len(sys.argv) - 2) % 3 == 0:
        bad = []
        for i in range(2, len(sys.argv), 3):
            path, w, h = sys.argv[i], int(sys.argv[i + 1]), int(sys.argv[i + 2])
            with Image.open(path) as im:
                if im.format != "CUR" or im.size != (w, h):
                    bad.append("%s: %s %s, want CUR (%d, %d)" % (path, im.format, im.size, w, h))
                im.load()
        for line in bad:
            print(line)
        return 1 if bad else 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
