#!/usr/bin/python3
"""Checks a select box page, sorted tables and wrapped lines written by
SelectBoxes.PageSortingAndWrappingAgainstPython (the folder is the argument).

Glyph widths are read from the font picture itself (font1.bmp): the separator,
background and end-signal colours sit at the right end of the second-lowest
row, the grid's first separator pixels in row 1 and column 1 give the cell and
line, and a glyph's width is where the end signal stands in its cell's top row.
Everything else is worked out here from the layout rules: the thumb's place,
the highlight's band, each cell's edges, alignment and cut; sorting is Python's
stable sorted; wrapping is this script's own greedy loop."""
import os
import sys

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
FAILURES = []


def check(ok, what):
    if not ok:
        FAILURES.append(what)


def glyph_widths(path):
    a = np.asarray(Image.open(path).convert("RGB")).astype(int)
    h, w = a.shape[:2]
    px = lambda x, y: tuple(a[y, x])
    separator, end_signal = px(w - 1, h - 2), px(w - 3, h - 2)
    cell = next(x for x in range(1, w) if px(x, 1) == separator)
    line = next(y for y in range(1, h) if px(1, y) == separator)
    cells = w // cell
    widths = {}
    for i in range(min(cells * (h // line), 224)):
        gx, gy = (i % cells) * cell + 1, (i // cells) * line + 1
        width = cell - 1
        for k in range(cell - 1):
            if gx + k < w and px(gx + k, gy) == end_signal:
                width = k
                break
        widths[chr(32 + i)] = width
    return widths, line


def text_width(widths, s):
    return sum(widths[c] for c in s)


def half_up(a, b):
    """a / b rounded half up, for a >= 0 and b > 0."""
    return (2 * a + b) // (2 * b)


def check_page(folder, widths):
    img = np.asarray(Image.open(os.path.join(folder, "page.png")).convert("RGB")).astype(int)
    first, last, selection = map(int, open(os.path.join(folder, "state.txt")).read().split())
    rows = open(os.path.join(folder, "rows.txt")).read().split("\n")[:-1]

    # The fixture: the box 100..400 x 100..220, scroll column from (370, 115) to
    # (400, 205), rows from (110, 100); a 15-high font, margin 5; the thumb
    # 30 x 15 and the highlight 200 x 19.
    top, bottom, left = 100, 220, 100
    bar_left, bar_top, bar_bottom = 370, 115, 205
    row_h, margin, thumb_h, hl_w, hl_h = 15, 5, 15, 200, 19
    visible = (bottom - top) // row_h
    check(last == max(0, len(rows) - visible), "last first row %d" % last)
    travel = max(0, bar_bottom - thumb_h - bar_top)

    yellow = (img == (255, 255, 0)).all(-1)
    ys, xs = np.nonzero(yellow)
    thumb_y = bar_top + half_up(first * travel, last)
    check(len(ys) > 0 and ys.min() == thumb_y and ys.max() == thumb_y + thumb_h - 1,
          "thumb rows %s..%s, expected from %d" % (ys.min() if len(ys) else None, ys.max() if len(ys) else None,
                                                  thumb_y))
    check(len(xs) > 0 and xs.min() == bar_left and xs.max() == bar_left + 29, "thumb columns")

    white = (img == (255, 255, 255)).all(-1)
    red = (img == (255, 0, 0)).all(-1)
    ink = white | red
    navy = (img == (0, 0, 128)).all(-1)
    slot = selection - first
    check(0 <= slot < visible, "selected row %d outside the window" % selection)
    band_top = top + slot * row_h - abs(hl_h - row_h) // 2
    band = np.zeros(navy.shape, bool)
    band[band_top:band_top + hl_h, 110:110 + hl_w] = True
    check(not (navy & ~band).any(), "highlight pixels outside the selected row's band")
    check((navy | ink)[band].all(), "highlight band not covered")
    check(red.any() and red[top + slot * row_h:top + (slot + 1) * row_h].sum() == red.sum(),
          "FONT2 ink only in the selected row")

    row_left, row_right = left + margin, bar_left - margin
    # "0R8 96C 200": cell 0 right-aligned to 96 - 8, cell 1 centred in 96..200,
    # cell 2 from 200 to the row's right.
    spans = [(row_left, row_left + 96 - 8, "R"), (row_left + 96, row_left + 200, "C"), (row_left + 200, row_right, "L")]
    windows = [(left, row_left + 96), (row_left + 96, row_left + 200), (row_left + 200, bar_left)]
    for d in range(min(visible, len(rows) - first)):
        text = rows[first + d]
        y0 = top + d * row_h
        band_ink = ink[y0:y0 + row_h]
        for (l, r, how), (w0, w1), cell in zip(spans, windows, text.split("\t")):
            # The longest prefix that fits, one character at least.
            cut = cell
            while len(cut) > 1 and text_width(widths, cut) > r - l:
                cut = cut[:-1]
            w = text_width(widths, cut)
            cols = np.nonzero(band_ink[:, w0:w1].any(0))[0] + w0
            what = "row %d cell %r" % (first + d, cell)
            check(len(cols) > 0, what + ": no ink")
            if not len(cols):
                continue
            lo, hi = cols.min(), cols.max() + 1  # ink ends one column short of the glyph
            check(hi <= r, what + ": ink right of its right edge %d (to %d)" % (r, hi))
            if how == "R":
                check(abs(hi + 1 - r) <= 1, what + ": not right-aligned (%d..%d)" % (lo, hi))
            elif how == "C":
                check(abs((lo + hi + 1) / 2 - (l + r) / 2) <= 1, what + ": not centred (%d..%d)" % (lo, hi))
            else:
                check(abs(lo - l) <= 1, what + ": not at the left (%d)" % lo)
            check(abs((hi + 1 - lo) - w) <= 1, what + ": %d wide, expected %r (%d)" % (hi + 1 - lo, cut, w))
        check(not band_ink[:, row_right:].any(), "row %d: ink right of the rows" % d)
    check(not ink[top + visible * row_h:].any(), "ink below the window")


def check_sorting(folder):
    for line in open(os.path.join(folder, "sorted.txt")).read().split("\n")[:-1]:
        kind, given, order = line.split("|")
        kind, keys, order = int(kind), given.split(" "), [int(i) for i in order.split(" ")]
        key = (lambda i: int(keys[i])) if kind < 2 else (lambda i: keys[i].lower())
        expected = sorted(range(len(keys)), key=key, reverse=kind in (1, 3))
        check(order == expected, "sort %d: %s, expected %s" % (kind, order, expected))


def check_wrapping(folder, widths):
    text = open(os.path.join(HERE, "data", "wrap_fixture.txt"), "rb").read().decode("latin-1")
    area = 160
    lines, line, at = [], "", 0
    while at < len(text):
        end = len(text)
        for sep in (" ", "\n"):
            k = text.find(sep, at)
            if k != -1:
                end = min(end, k + 1)
        word = text[at:end]
        at = end
        ends_line = word.endswith("\n")
        word = word.rstrip("\n")
        if line and text_width(widths, line + word) > area:
            lines.append(line)
            line = ""
        line += word
        if ends_line:
            lines.append(line)
            line = ""
    if line:
        lines.append(line)
    ours = open(os.path.join(folder, "wrapped.txt"), "rb").read().decode("latin-1").split("\x1e")[:-1]
    check(ours == lines, "wrapped lines\n%s\nexpected\n%s" % ("\n".join(map(repr, ours)), "\n".join(map(repr, lines))))
    check(any(text_width(widths, l) > area for l in lines), "the fixture has no word wider than the area")


def main():
    folder = sys.argv[1]
    widths, line = glyph_widths(os.path.join(folder, "font1.bmp"))
    check(line == 17, "font line %d" % line)
    check_page(folder, widths)
    check_sorting(folder)
    check_wrapping(folder, widths)
    if FAILURES:
        print("\n".join(FAILURES))
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
