// Outline fonts: the face fontconfig picks for a family name, and each character's
// widths and pixels against Pillow's rendering of the same face file.
#include "platform/font.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

// Checks which font file a request opens, how each character is measured and drawn, and what the
// styles do to the pixels. Each test fills in a request, opens a face with it and then asks that
// face for its path, metrics, widths or a drawn character. Drawing goes into a plain array of
// 32-bit pixels owned by the test, which is either inspected here or written to disk for a Python
// script to compare. This helper strips the folder from a path; a path without a slash comes back
// whole.
std::string Base(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

TEST(OutlineFont, FamilyNamesPickTheInstalledFaceOrItsSubstitute) {
  const struct {
    const char* family;
    int weight;
    bool italic;
    const char* want;  // the file's base name; "" any face
  } kCases[] = {
      {"DEJAVUSANS", 400, false, "DejaVuSans.ttf"},  // case and blanks ignored
      {"DejaVu Sans", 400, false, "DejaVuSans.ttf"},
      {"DEJAVUSANS", 700, false, "DejaVuSans-Bold.ttf"},
      {"DEJAVUSANSMONO", 400, false, "DejaVuSansMono.ttf"},
      {"TAHOMA", 400, false, ""},  // not installed: a substitute still opens
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.family);
    plat::FontFace face;
    plat::FontRequest r;
    r.family = c.family;
    r.weight = c.weight;
    r.italic = c.italic;
    ASSERT_TRUE(face.Open(r)) << face.Error();
    // Which substitute is picked depends on the fonts installed, so an empty name leaves the file
    // open and only asks that some face opened.
    if (*c.want) {
      EXPECT_EQ(Base(face.Path()), c.want);
    }
    // Opening and the separate lookup must agree on the file for the same request.
    EXPECT_EQ(face.Path(), plat::MatchFontFile(r));
    EXPECT_GT(face.Ascent(), 0);
    EXPECT_GT(face.Descent(), 0);
  }
}

TEST(OutlineFont, ABadHeightOpensNothing) {
  for (int h : {0, -5, 5000}) {
    plat::FontFace face;
    plat::FontRequest r;
    r.family = "DejaVu Sans";
    r.pixel_height = h;
    EXPECT_FALSE(face.Open(r)) << h;
    EXPECT_FALSE(face.IsOpen());
  }
}

// Every printable character drawn white on black at its own cell origin, and
// its A + B + C, compared with Pillow's drawing and getlength of the same file.
TEST(OutlineFont, GlyphsAndAdvancesMatchPillow) {
  swtest::ScopedTempDir dir;
  for (int px : {16, 40}) {
    SCOPED_TRACE(px);
    plat::FontFace face;
    plat::FontRequest r;
    r.family = "DejaVu Sans";
    r.pixel_height = px;
    ASSERT_TRUE(face.Open(r)) << face.Error();
    // The 95 characters stand side by side in cells twice the pixel height wide, each drawn half a
    // height in, so that strokes left of the origin stay in their own cell. At 16 pixels "A" (65)
    // is drawn at x = 33 * 32 + 8 = 1064, the place the script computes too.
    const int cell_w = px * 2, cell_h = face.Height();
    const int w = cell_w * 95;
    std::vector<uint32_t> section(static_cast<size_t>(w) * cell_h, 0);
    std::string widths;
    for (int ch = 32; ch < 127; ++ch) {
      plat::CharWidths abc;
      ASSERT_TRUE(face.Widths(static_cast<uint8_t>(ch), &abc));
      widths += std::to_string(abc.a + abc.b + abc.c) + " ";
      ASSERT_TRUE(face.DrawChar(static_cast<uint8_t>(ch), (ch - 32) * cell_w + px / 2, 0, 0xFFFFFF, 0, section.data(),
                                w, cell_h));
    }
    // The script reads these as little-endian words and keeps the low byte: white on black has
    // equal channels, so one of them is the coverage.
    std::string raw(reinterpret_cast<const char*>(section.data()), section.size() * 4);
    ASSERT_TRUE(swtest::WriteFile(dir.Join("section.raw"), raw));
    ASSERT_TRUE(swtest::WriteFile(dir.Join("widths.txt"), widths));
    // Widths may be off by one pixel, and up to 1% of the inked pixels may differ by more than 16.
    // The least amount of ink keeps two blank pictures from passing as equal.
    const std::string script =
        "import numpy as np\n"
        "from PIL import Image, ImageDraw, ImageFont\n"
        "px, cw, ch, path = " + std::to_string(px) + ", " + std::to_string(cell_w) + ", " + std::to_string(cell_h) +
        ", '" + face.Path() + "'\n"
        "font = ImageFont.truetype(path, px)\n"
        "ours = np.fromfile('section.raw', dtype='<u4').reshape(ch, cw * 95) & 0xFF\n"
        "widths = [int(v) for v in open('widths.txt').read().split()]\n"
        "img = Image.new('L', (cw * 95, ch), 0)\n"
        "d = ImageDraw.Draw(img)\n"
        "bad = []\n"
        "for i in range(95):\n"
        "    c = chr(32 + i)\n"
        "    d.text((i * cw + px // 2, 0), c, fill=255, font=font, anchor='la')\n"
        "    if abs(font.getlength(c) - widths[i]) > 1: bad.append('width %r %s %s' % (c, font.getlength(c), widths[i]))\n"
        "theirs = np.asarray(img).astype(int)\n"
        "diff = np.abs(theirs - ours.astype(int))\n"
        "far = int((diff > 16).sum())\n"
        "ink = int((theirs > 0).sum())\n"
        "if ink < 95 * 4: bad.append('too little ink %d' % ink)\n"
        "if far > ink // 100: bad.append('%d of %d inked texels differ by more than a nibble' % (far, ink))\n"
        "print('\\n'.join(bad) if bad else 'same')\n";
    ASSERT_TRUE(swtest::WriteFile(dir.Join("check.py"), script));
    std::string out;
    ASSERT_EQ(swtest::RunCommand("cd '" + dir.path() + "' && /usr/bin/python3 check.py", &out), 0) << out;
    // Differences are printed and leave the exit status at 0, so the output has to be compared as
    // well.
    EXPECT_EQ(out, "same\n");
  }
}

// Styles change the pixels: italic slants, underline inks rows below the
// baseline, strike-out rows above it; the background fills the cell.
TEST(OutlineFont, StylesChangeTheCell) {
  auto draw = [](bool italic, bool underline, bool strike, int* ascent) {
    plat::FontFace face;
    plat::FontRequest r;
    r.family = "DejaVu Sans";
    r.pixel_height = 20;
    r.italic = italic;
    r.underline = underline;
    r.strike_out = strike;
    EXPECT_TRUE(face.Open(r));
    *ascent = face.Ascent();
    // The odd fill colour marks pixels that drawing never touched. The checks in this lambda are
    // EXPECT because ASSERT cannot be used in a function that returns a value.
    std::vector<uint32_t> px(40 * static_cast<size_t>(face.Height()), 0xABCDEF);
    EXPECT_TRUE(face.DrawChar('n', 2, 0, 0xFFFFFF, 0x000000, px.data(), 40, face.Height()));
    return px;
  };
  int ascent = 0;
  const auto plain = draw(false, false, false, &ascent);
  EXPECT_EQ(plain[0], 0xABCDEFu);  // left of the cell: untouched
  EXPECT_EQ(plain[2], 0u);         // cell: background
  const auto ital = draw(true, false, false, &ascent);
  const auto under = draw(false, true, false, &ascent);
  const auto strike = draw(false, false, true, &ascent);
  EXPECT_NE(ital, plain);
  // Index / 40 is the row, as the array is 40 wide: index 725 lies in row 18. Without a difference
  // first becomes -1 and last keeps its old value. v must not be longer than plain, which holds
  // because both are drawn at the same pixel height.
  auto rows_changed = [&](const std::vector<uint32_t>& v, int* first, int* last) {
    *first = -1;
    for (size_t i = 0; i < v.size(); ++i)
      if (v[i] != plain[i]) {
        if (*first < 0) *first = static_cast<int>(i / 40);
        *last = static_cast<int>(i / 40);
      }
  };
  int f = -1, l = -1;
  rows_changed(under, &f, &l);
  EXPECT_GT(f, ascent - 1);  // below the baseline
  rows_changed(strike, &f, &l);
  // Needed before the next check: had strike-out changed nothing, l would still hold the
  // underline's row.
  EXPECT_GE(f, 0);
  EXPECT_LT(l, ascent);  // above it
}

}  // namespace
