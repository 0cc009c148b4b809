"""The game's text fields in the real program, through the front-end harness on
a copy of the sample tree whose front end is one fixture page: the session
password field, a new-profile name field (its width limited by fifteen "W") and
a text gizmo showing fifteen "W", drawn in a fixture font whose "M" is wider
than its "W". Keys are typed with a shot after each; the PNGs are read with
Pillow and numpy, the glyph widths from the font picture itself. The password
given on the command line never reaches the trace or any file."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from e2e_support import TreeTest, find_path, read_trace, tool  # noqa: E402

HARNESS = tool("frontend_harness")
BACKGROUND = (0x20, 0x30, 0x40)
PASSWORD = "Sekr3t"
# Scan codes (0x8000 Shift): a, M, i, Back.
KEY_A, KEY_M, KEY_I, KEY_BACK = 0x1E, 0x8000 | 0x32, 0x17, 14

# The font picture: cells 16 x 16, glyph n of 32.. in column n % 16, row n // 16.
CELL = 16
SEPARATOR, FONT_BACKGROUND, END_SIGNAL, INK = (255, 0, 255), (0, 0, 0), (0, 255, 0), (255, 255, 255)
WIDTHS = {"W": 10, "M": 14, "i": 4, "*": 7, "_": 8}
OTHER_WIDTH = 9

# Fields (left, top, width, height) in layout units, which the 800 x 600 mode draws 1:1;
# a field's text area is its whole rectangle.
PW_FIELD = (100, 100, 400, 20)
NAME_FIELD = (100, 200, 400, 20)
REFERENCE = (100, 300, 400, 20)
LEAVE_BUTTON = (300, 500, 200, 40)

SCREEN = """SOURCE_MAS="FIXFONT.MAS"
SOURCE_MAS="SCREENS.MAS"

ATTRIBUTESET="Look"
{
  FONT1="FIXFONT"
}

LAYER="NORMAL"
{
  NAME="MAIN"
  PAGE=""
  {
    NAME="MULTI CLIENT PASSWORD ENTRY"
    SURFACE="MainBack.tga"
    GIZMO="ZQ_TextInput_NewProfileName"
    {
      NAME="NAME"
      POS-W-H=(%(name)s)
      POS2-OFFSET=(%(area)s)
      ATTRIBUTESET="Look"
    }
    GIZMO="ZQ_TextInput_MultiGamePassword"
    {
      NAME="PASSWORD"
      POS-W-H=(%(pw)s)
      POS2-OFFSET=(%(area)s)
      ATTRIBUTESET="Look"
    }
    GIZMO="Generic_Text_Align_Left"
    {
      NAME="REFERENCE"
      POS-W-H=(%(ref)s)
      ATTRIBUTESET="Look"
      CAPTION1="WWWWWWWWWWWWWWW"
    }
    GIZMO="Generic_Button_Normal"
    {
      NAME="LEAVE"
      POS-W-H=(%(leave)s)
      ATTRIBUTESET="Look"
      ACTIONS="RELEASE"
      {
        DO_PAGE="OTHER"
      }
    }
  }
  PAGE=""
  {
    NAME="OTHER"
    SURFACE="MainBack.tga"
  }
}

DOPAGE="MULTI CLIENT PASSWORD ENTRY"
""" % {k: ", ".join(map(str, v)) for k, v in
       {"area": (0, 0, 400, 20), "name": NAME_FIELD, "pw": PW_FIELD, "ref": REFERENCE, "leave": LEAVE_BUTTON}.items()}


def font_picture():
    """The fixture font as an RGB array: grid lines, each glyph's end signal in its
    top row, a block of ink one column narrower than the glyph, and the three
    signal colours at the right end of the second-lowest row."""
    img = np.zeros((CELL * 8, CELL * 16, 3), np.uint8)
    img[:] = FONT_BACKGROUND
    img[::CELL, :] = SEPARATOR
    img[:, ::CELL] = SEPARATOR
    for n in range(128):
        ch = chr(32 + n)
        w = WIDTHS.get(ch, OTHER_WIDTH)
        x, y = (n % 16) * CELL + 1, (n // 16) * CELL + 1
        img[y, x + w] = END_SIGNAL
        img[y + 2:y + 13, x:x + w - 1] = INK
    h, width = img.shape[:2]
    img[h - 2, width - 1] = SEPARATOR
    img[h - 2, width - 2] = FONT_BACKGROUND
    img[h - 2, width - 3] = END_SIGNAL
    return img


def glyph_widths(img):
    """Each glyph's width read back from the picture: where its end signal sits."""
    h, w = img.shape[:2]
    end = tuple(img[h - 2, w - 3])
    widths = {}
    for n in range(128):
        x, y = (n % 16) * CELL + 1, (n // 16) * CELL + 1
        row = [tuple(p) for p in img[y, x:x + CELL - 1]]
        widths[chr(32 + n)] = row.index(end) if end in row else CELL - 1
    return widths


def ink_blocks(png, box):
    """The runs of inked columns inside a box (left, top, width, height), as widths."""
    l, t, w, h = box
    area = np.array(Image.open(png).convert("RGB"))[t:t + h, l:l + w]
    inked = (area != BACKGROUND).any(axis=2).any(axis=0)
    blocks, run = [], 0
    for c in inked:
        if c:
            run += 1
        elif run:
            blocks.append(run)
            run = 0
    if run:
        blocks.append(run)
    return blocks


class TextInputs(TreeTest):
    def lay_out(self, folder):
        super().lay_out(folder)
        options = find_path(folder, "Options")
        pictures = tempfile.mkdtemp()
        try:
            Image.fromarray(font_picture()).save(os.path.join(pictures, "FIXFONT.BMP"))
            subprocess.run([tool("maswrite"), "create", os.path.join(os.path.abspath(options), "FIXFONT.MAS"),
                            "FIXFONT.BMP"], cwd=pictures, check=True, stdout=subprocess.DEVNULL, timeout=60)
        finally:
            shutil.rmtree(pictures, True)
        with open(os.path.join(options, "optionsLayout.osc"), "w") as f:
            f.write(SCREEN)

    def run_script(self, lines):
        self.out = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.out, True)
        path = os.path.join(self.out, "script.txt")
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\nquit\n")
        return subprocess.run([HARNESS, "--script", path, "--out", self.out, "--",
                               "trace=2", "+password", PASSWORD],
                              cwd=self.folder, capture_output=True, text=True, timeout=240,
                              stdin=subprocess.DEVNULL)

    def shot(self, name):
        return os.path.join(self.out, name + ".png")

    def test_typed_fields(self):
        widths = glyph_widths(font_picture())
        self.assertGreater(widths["M"], widths["W"])
        lines = ["frames 3", "shot start"]
        for k in range(16):
            lines += ["key %d" % KEY_A, "shot pw%02d" % k]
        l, t, w, h = NAME_FIELD
        lines += ["mouse %d %d" % (l + 20, t + h // 2), "click", "frames 2", "shot name"]
        for k in range(20):
            lines += ["key %d" % KEY_M, "shot m%02d" % k]
        lines += ["key %d" % KEY_BACK, "frames 1"] * 20
        for k in range(20):
            lines += ["key %d" % KEY_I, "shot i%02d" % k]
        lines += ["rows NAME", "rows  PASSWORD  # the rest of the line, trimmed", "rows REFERENCE"]
        l, t, w, h = LEAVE_BUTTON
        lines += ["mouse %d %d" % (l + w // 2, t + h // 2), "click", "frames 3", "shot left"]
        r = self.run_script(lines)
        self.assertEqual(r.returncode, 0, r.stderr[-3000:])

        # The harness prints what the fields show; the password only as its stars.
        self.assertEqual(r.stdout.splitlines()[1:], ["i" * 15, "*" * 14])  # after the banner
        self.assertIn("rows: no select, scroll, input or spin box named REFERENCE", r.stderr)

        # The reference: fifteen "W" glyphs.
        reference = ink_blocks(self.shot("start"), REFERENCE)
        self.assertEqual(reference, [widths["W"] - 1] * 15)
        reference_run = sum(reference) + len(reference) - 1

        # The password: the command line's six characters, then one "*" per typed key
        # up to 14, and the cursor after them while the field has the focus.
        star, cursor = widths["*"] - 1, widths["_"] - 1
        self.assertEqual(ink_blocks(self.shot("start"), PW_FIELD), [star] * len(PASSWORD) + [cursor])
        for k in range(16):
            with self.subTest(password_key=k):
                stars = min(len(PASSWORD) + k + 1, 14)
                self.assertEqual(ink_blocks(self.shot("pw%02d" % k), PW_FIELD), [star] * stars + [cursor])
        # The name field lost the focus: no cursor in it until it is clicked.
        self.assertEqual(ink_blocks(self.shot("pw15"), NAME_FIELD), [])
        self.assertEqual(ink_blocks(self.shot("name"), PW_FIELD), [star] * 14)

        # The width sample: "M" stops before 15, "i" stops at the count of 15.
        m = widths["M"] - 1
        fitting = 15 * widths["W"] // widths["M"]  # glyphs are drawn side by side
        self.assertLess(fitting, 15)
        for k in range(20):
            with self.subTest(m_key=k):
                blocks = ink_blocks(self.shot("m%02d" % k), NAME_FIELD)
                self.assertEqual(blocks[-1], cursor)
                ms = blocks[:-1]
                self.assertEqual(ms, [m] * min(k + 1, fitting))
                self.assertLessEqual(sum(ms) + len(ms) - 1, reference_run)
        i = widths["i"] - 1
        for k in range(20):
            with self.subTest(i_key=k):
                blocks = ink_blocks(self.shot("i%02d" % k), NAME_FIELD)
                self.assertEqual(blocks, [i] * min(k + 1, 15) + [cursor])

        # Nothing of the password in the trace or in any file of the tree.
        trace = read_trace(self.folder)
        self.assertIn("Entered Options::Setup()", trace)
        for text in (PASSWORD, PASSWORD + "aaaaaaaa"):
            self.assertNotIn(text, trace)
        for here, _, files in os.walk(self.folder):
            for name in files:
                with open(os.path.join(here, name), "rb") as f:
                    self.assertNotIn(PASSWORD.encode(), f.read(), os.path.join(here, name))


if __name__ == "__main__":
    unittest.main()
