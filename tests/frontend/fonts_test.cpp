// Options fonts: loading by file, the system and current fonts, measuring and
// drawing in layout units (the text's box read from the screen's PNG by numpy),
// cutting to a width and the translated operations.
#include "frontend/options_font.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "common/text_dictionary.h"
#include "engine/font.h"
#include "presentation/util.h"
#include "tests/frontend/frontend_fixture.h"
#include "tests/support/bitmap_font.h"

namespace {

struct InkBox {
  int x0 = -1, y0 = -1, x1 = -1, y1 = -1;  // inclusive; -1 without ink
  long inked = 0, coloured = 0;            // pixels unlike the fill, and of them those in the text colour
};

class Fonts : public FrontEndTest {
 protected:
  static constexpr uint32_t kFill = 0xFF0A141Eu;

  void WriteFont(const std::string& file, const swtest::BitmapFontPicture& p) { Write(file, swtest::BitmapFontBmp(p)); }
  void WriteFontTga(const std::string& file, const swtest::BitmapFontPicture& p) {
    gfx::Image img;
    img.width = p.width;
    img.height = p.height;
    img.argb = swtest::BitmapFontPixels(p);
    for (uint32_t& c : img.argb) c |= 0xFF000000u;
    WriteBytes(file, gfx::WriteTga(img, 24, false, false));
  }
  // A fixed-pitch font whose glyphs fill their 15 x 15 cells.
  static swtest::BitmapFontPicture Solid() {
    swtest::BitmapFontPicture p;
    p.glyph_width = 15;
    p.fill = true;
    return p;
  }
  // Where the screen differs from the fill colour, read by numpy from the PNG.
  InkBox ReadInk(uint32_t colour) {
    WriteScreenPng("screen.png");
    char script[512];
    std::snprintf(script, sizeof(script),
                  "a = np.asarray(Image.open('screen.png').convert('RGB')).astype(np.int64)\n"
                  "rgb = (a[..., 0] << 16) | (a[..., 1] << 8) | a[..., 2]\n"
                  "ink = rgb != 0x%06X\n"
                  "ys, xs = np.nonzero(ink)\n"
                  "if len(xs) == 0: print(-1, -1, -1, -1, 0, 0)\n"
                  "else: print(xs.min(), ys.min(), xs.max(), ys.max(), ink.sum(), (rgb[ink] == 0x%06X).sum())\n",
                  kFill & 0xFFFFFFu, colour & 0xFFFFFFu);
    std::string out;
    EXPECT_EQ(Python(std::string("import numpy as np\nfrom PIL import Image\n") + script, &out), 0) << out;
    InkBox b;
    EXPECT_EQ(std::sscanf(out.c_str(), "%d %d %d %d %ld %ld", &b.x0, &b.y0, &b.x1, &b.y1, &b.inked, &b.coloured), 6)
        << out;
    return b;
  }
  // The application goes before the engine that holds its fonts.
  void TearDown() override {
    owned_.reset();
    FrontEndTest::TearDown();
  }
  std::unique_ptr<TestOptionsApp> owned_ = std::make_unique<TestOptionsApp>();
  TestOptionsApp& app_ = *owned_;
};

TEST_F(Fonts, LoadingByFileAndFindingByName) {
  OpenScreen(800, 600);
  swtest::BitmapFontPicture bmp, tga;
  bmp.glyph_width = 9;
  tga.glyph_width = 5;
  WriteFont("mono.bmp", bmp);
  WriteFont("twin.bmp", bmp);
  WriteFontTga("twin.tga", tga);
  ASSERT_TRUE(plat::MakeDir(Path("sub").c_str()));

  // Only a ".BMP": it loads as a textured engine font in the font's colour.
  ASSERT_TRUE(app_.AddFont("mono"));
  OptionsFont* mono = app_.FindFont("MONO");
  ASSERT_NE(mono, nullptr);
  ASSERT_NE(mono->engineFont, nullptr);
  EXPECT_EQ(mono->engineFont->FontFlags() & VornFont::kTextured, VornFont::kTextured);
  EXPECT_EQ(mono->engineFont->Colour(), 0xFFFFFFFFu);
  EXPECT_EQ(mono->engineFont->Style(), 0x40u);
  EXPECT_EQ(mono->engineFont->DrawFlags(), 0x20u);
  EXPECT_EQ(mono->colour, 0xFFFFFFFFu);
  EXPECT_EQ(mono->scaleX, 1.0f);

  // ".TGA" before ".BMP": the TGA's glyphs are 5 wide.
  ASSERT_TRUE(app_.AddFont("twin"));
  int32_t w = 0, h = 0;
  ASSERT_TRUE(app_.MeasureText("twin", "AB", &w, &h));
  EXPECT_EQ(w, 10);
  EXPECT_EQ(h, 14);

  // A known name (any case) loads nothing; failed loads keep nothing.
  const int engine_fonts = VornEngine::FontCount();
  const int refs = mono->engineFont->refs;
  const struct {
    const char* name;
    bool added;
  } kCases[] = {{"MoNo", true}, {"missing", false}, {"sub/../mono", false}, {"", false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(app_.AddFont(c.name), c.added);
    EXPECT_EQ(app_.FontCount(), 2);
    EXPECT_EQ(VornEngine::FontCount(), engine_fonts);
    EXPECT_EQ(mono->engineFont->refs, refs);
  }
  EXPECT_FALSE(app_.AddFont(Path("mono").c_str()));  // an absolute name is refused too
  EXPECT_FALSE(app_.HasFont("missing"));
  EXPECT_TRUE(app_.HasFont("TWIN"));

  // Selecting: a found font becomes current; an unknown name changes nothing.
  EXPECT_EQ(app_.GetCurrentFontName(), nullptr);
  EXPECT_EQ(app_.SelectFont("TWIN"), app_.FindFont("twin"));
  EXPECT_STREQ(app_.GetCurrentFontName(), "twin");
  EXPECT_EQ(app_.SelectFont("missing"), nullptr);
  EXPECT_STREQ(app_.GetCurrentFontName(), "twin");
}

TEST_F(Fonts, TheSystemFont) {
  OpenScreen(800, 600);
  WriteFont("mono.bmp", {});
  WriteFont("wide.bmp", {});
  const struct {
    const char* existing;  // added first, or null
    const char* system;
    const char* expected;  // null: none
    int fonts;
  } kCases[] = {
      {"mono", "wide", "wide", 2},        // loaded for the purpose
      {"mono", "MONO", "mono", 1},        // already there
      {"mono", "missing", "mono", 1},     // the first font
      {"mono", nullptr, "mono", 1},
      {nullptr, "missing", nullptr, 0},   // none at all
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.system ? c.system : "(null)");
    TestOptionsApp app;
    if (c.existing) {
      ASSERT_TRUE(app.AddFont(c.existing));
    }
    app.SetSystemFont(c.system);
    EXPECT_EQ(app.FontCount(), c.fonts);
    if (!c.expected) {
      EXPECT_EQ(app.SystemFont(), nullptr);
      EXPECT_FALSE(app.MeasureText(nullptr, "A", nullptr, nullptr));
      continue;
    }
    ASSERT_NE(app.SystemFont(), nullptr);
    EXPECT_STREQ(app.SystemFont()->name.CStr(), c.expected);
    // Unknown font names fall back to it.
    int32_t w = 0;
    EXPECT_TRUE(app.MeasureText("unknown", "AB", &w, nullptr));
    EXPECT_EQ(w, 18);
  }
}

// On 1024 x 768 with the font scaled (1.5, 1.0): the text's pixels cover the box
// the anchor places at the layout point, MeasureText's size, all times 1.28.
TEST_F(Fonts, DrawnTextCoversItsMeasuredBoxOnTheScreen) {
  OpenScreen(1024, 768);
  WriteFont("solid.bmp", Solid());
  ASSERT_TRUE(app_.AddFont("solid"));
  OptionsFont* f = app_.FindFont("solid");
  f->scaleX = 1.5f;
  f->scaleY = 1.0f;
  f->colour = 0xFF30C060u;
  int32_t mw = 0, mh = 0;
  ASSERT_TRUE(app_.MeasureText("solid", "HELLO", &mw, &mh));
  EXPECT_EQ(mw, 112);  // 5 glyphs of 15, times 1.5
  EXPECT_EQ(mh, 14);
  const struct {
    int x, y, anchor;
  } kCases[] = {{100, 100, 0}, {400, 300, 8}, {700, 500, 4}, {300, 50, 5}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.anchor);
    FillScreen(kFill);
    ASSERT_TRUE(app_.DrawText("solid", "HELLO", c.x, c.y, c.anchor));
    float x = static_cast<float>(c.x) * 1.28f, y = static_cast<float>(c.y) * 1.28f;
    const float w = static_cast<float>(mw) * 1.28f, h = static_cast<float>(mh) * 1.28f;
    AnchorFraction(&x, &y, w, h, c.anchor);
    const InkBox b = ReadInk(f->colour);
    EXPECT_NEAR(b.x0, x, 2.0);
    EXPECT_NEAR(b.y0, y, 2.0);
    EXPECT_NEAR(b.x1 + 1, x + w, 2.0);
    // A bitmap font's quads are one texel row taller than its measured height.
    EXPECT_NEAR(b.y1 + 1, y + h, 2.0 + 1.28);
    // Solid glyphs in the font's colour fill the box.
    EXPECT_GE(b.coloured, static_cast<long>(0.9f * w * h));
    EXPECT_EQ(b.coloured, b.inked);
  }
  EXPECT_FALSE(app_.DrawText("solid", nullptr, 0, 0, 0));
}

TEST_F(Fonts, CuttingToAWidth) {
  OpenScreen(800, 600);
  WriteFont("mono.bmp", {});  // advance 9
  std::string text = "HELLO";
  EXPECT_FALSE(app_.CutTextToWidth(&text, 100));  // no font at all
  EXPECT_EQ(text, "HELLO");
  ASSERT_TRUE(app_.AddFont("mono"));
  ASSERT_NE(app_.SelectFont("mono"), nullptr);
  const struct {
    int width;
    const char* kept;
  } kCases[] = {{27, "HEL"}, {35, "HEL"}, {36, "HELL"}, {44, "HELL"}, {45, "HELLO"}, {200, "HELLO"},
                {8, ""},     {9, "H"},    {0, ""},      {-5, ""}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.width);
    text = "HELLO";
    EXPECT_TRUE(app_.CutTextToWidth(&text, c.width));
    EXPECT_EQ(text, c.kept);
  }
}

TEST_F(Fonts, TranslatedTexts) {
  OpenScreen(800, 600);
  WriteFont("solid.bmp", Solid());  // advance 15, measured height 14
  ASSERT_TRUE(app_.AddFont("solid"));
  ASSERT_NE(app_.SelectFont("solid"), nullptr);
  ASSERT_EQ(gTextDictionary.Add("GREETING", "HI"), 0);

  // Measured: the dictionary's text, a missing key as itself, at most 511 characters.
  const std::string long_key(600, 'A');
  const struct {
    const char* key;
    int width;
  } kMeasures[] = {{"GREETING", 2 * 15}, {"ABC", 3 * 15}, {long_key.c_str(), 511 * 15}};
  for (const auto& c : kMeasures) {
    int32_t w = 0, h = 0;
    EXPECT_TRUE(app_.MeasureTranslatedText(c.key, &w, &h));
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, 14);
  }

  // Drawn on the rectangle (100, 200) - (300, 260): centred (anchor 8), at the left
  // edge, or ending at the right edge, centred vertically.
  enum Where { kCentred, kLeft, kRight };
  const struct {
    const char* key;
    Where where;
    int x0, y0;  // the text's top-left pixel
    int width;
  } kDraws[] = {{"GREETING", kCentred, 200 - 15, 230 - 7, 30},
                {"GREETING", kLeft, 100, 223, 30},
                {"ABC", kRight, 300 - 45, 223, 45}};
  for (const auto& c : kDraws) {
    SCOPED_TRACE(c.where);
    FillScreen(kFill);
    bool drawn = false;
    if (c.where == kCentred) drawn = app_.DrawTranslatedTextCentred(c.key, 100, 200, 300, 260);
    if (c.where == kLeft) drawn = app_.DrawTranslatedTextLeft(c.key, 100, 200, 300, 260);
    if (c.where == kRight) drawn = app_.DrawTranslatedTextRight(c.key, 100, 200, 300, 260);
    ASSERT_TRUE(drawn);
    const InkBox b = ReadInk(0xFFFFFFFFu);
    EXPECT_NEAR(b.x0, c.x0, 1);
    EXPECT_NEAR(b.y0, c.y0, 1);
    EXPECT_NEAR(b.x1 + 1, c.x0 + c.width, 1);
  }

  // A text taller than its rectangle starts at the top.
  FillScreen(kFill);
  ASSERT_TRUE(app_.DrawTranslatedTextLeft("ABC", 100, 200, 300, 205));
  EXPECT_NEAR(ReadInk(0xFFFFFFFFu).y0, 200, 1);
}

}  // namespace
