// Fonts on the headless device: TrueType pages against Pillow, bitmap-font
// pictures and their damaged forms, the quad buffer's bytes and restarts,
// measuring, and device resets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/bitmap.h"
#include "engine/device.h"
#include "engine/font.h"
#include "engine/texture.h"
#include "platform/gfx/picture_writer.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/bitmap_font.h"

namespace {

// Loads fonts through the engine and compares what comes out, such as page texels, quad vertices,
// lock and draw logs and measured sizes, with hand-worked numbers or with a Pillow script run in
// the temporary folder. Each test calls Open first, because it creates the engine, sets the
// display mode and fetches the device whose draw log and back buffer some tests read. Load and
// Quads then give a font and the vertices it wrote. Texels and reference data reach the scripts as
// raw files, and a script reports by one printed line, so its exit code alone does not mean a
// match. Engine and device state is shared within a test and reset by the base fixture between
// tests.
struct Vertex {
  // Field order and sizes must match the bytes in the font's quad buffer: four floats, a 32-bit
  // colour and two floats make 28 bytes, the stride used wherever vertices are copied or compared.
  float x, y, z, rhw;
  uint32_t colour;
  float u, v;
};

// The explicit length keeps zero bytes, so texels and vertices can be compared or written to a
// file whole.
std::string Raw(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }

class Fonts : public EngineTest {
 protected:
  // The asserts leave this helper only, not the calling test. The device is fetched last, after
  // the display mode has been set.
  void Open() {
    ASSERT_EQ(VornEngine::Create(&engine_, nullptr, 0, 0, 0), 0);
    ASSERT_EQ(VornEngine::SetDisplayMode(0, 640, 480, 8, 0x1, 0), 0) << VornEngine::LastErrorText();
    dev_ = gVornDevice.Device();
  }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. A failed load is
  // recorded here, and callers still check the pointer before using it.
  VornFont* Load(const char* name, int points, uint32_t colour, uint32_t flags, int weight = 400) {
    VornFont* f = nullptr;
    EXPECT_EQ(VornEngine::LoadFontEx(name, points, weight, colour, 0, flags, &f), 0) << VornEngine::LastErrorText();
    return f;
  }
  // Both arguments count vertices, not quads: first = 600 starts at byte 16800. It reads the
  // buffer's memory directly instead of locking it, so the lock log that other checks count stays
  // unchanged.
  std::vector<Vertex> Quads(const VornFont* f, int first, int count) {
    std::vector<Vertex> v(static_cast<size_t>(count));
    std::memcpy(v.data(), f->QuadBuffer().buffer->data() + static_cast<size_t>(first) * 28, v.size() * 28);
    return v;
  }
  VornEngine* engine_ = nullptr;
  // Borrowed from gVornDevice and never deleted here; null until Open has run.
  gfx::Device* dev_ = nullptr;
};

// ---- TrueType ----

TEST_F(Fonts, TrueTypePagesBySize) {
  Open();
  const struct {
    // Expected page size for each point size. 21 points already needs the 512 x 512 page that 30
    // uses, and 48 gives the one page here that is not square.
    int points, pw, ph;
  } kCases[] = {{12, 256, 256}, {30, 512, 512}, {48, 1024, 512}, {7, 256, 256}, {21, 512, 512}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.points);
    VornFont* f = Load("DEJAVUSANS.TTF", c.points, 0xFFFFFF, 0x1000);
    ASSERT_NE(f, nullptr);
    ASSERT_NE(f->PageTexture(), nullptr);
    EXPECT_STREQ(f->PageTexture()->name, "FONTTEX");
    EXPECT_EQ(f->Page()->width, c.pw);
    EXPECT_EQ(f->Page()->height, c.ph);
    EXPECT_EQ(f->Page()->format, 3);
    // The limit is one past the last character code with a cell, which is why the glyph loops in
    // these tests run from 32 to 126.
    EXPECT_EQ(f->Limit(), 127);
    EXPECT_EQ(f->FontFlags() & 0x120000u, 0x120000u);
    // Integer division: what is left at the right or bottom edge, too small for a whole cell, is
    // not counted.
    EXPECT_EQ(f->CellsPerRow(), c.pw / f->Widest());
    EXPECT_EQ(f->Rows(), c.ph / f->LineHeight());
    std::string path = f->FacePath();
    // The font was asked for in capitals, but the path carries the file's own spelling. Without a
    // slash, npos + 1 wraps to 0 and the whole path is compared.
    EXPECT_EQ(path.substr(path.find_last_of('/') + 1), "DejaVuSans.ttf");
    int w0 = 0, w1 = 0, h = 0;
    f->GetTextExtent("AB", &w0, &h, 0);
    // The literal is split before B because B is a hex digit: joined, \xFFB would be read as one
    // escape.
    f->GetTextExtent("A\x7F\x80\xFF" "B\x01", &w1, &h, 0);
    EXPECT_EQ(w0, w1);  // 127 and up, and controls, add nothing
    EXPECT_GT(w0, 0);
    VornEngine::FreeFont(f);
  }
  // Weight 700 takes the bold file; a face that is not installed gets a substitute.
  VornFont* bold = Load("DEJAVUSANS.TTF", 12, 0xFFFFFF, 0x1000, 700);
  ASSERT_NE(bold, nullptr);
  EXPECT_NE(std::string(bold->FacePath()).find("DejaVuSans-Bold.ttf"), std::string::npos);
  VornFont* tahoma = Load("TAHOMA.TTF", 12, 0xFFFFFF, 0x1000);
  ASSERT_NE(tahoma, nullptr);
  // Only a non-empty path is required, since which face stands in depends on what the machine has
  // installed.
  EXPECT_NE(tahoma->FacePath()[0], '\0');
}

TEST_F(Fonts, LoadFlagsOfTrueTypeFonts) {
  Open();
  const struct {
    uint32_t colour, flags;
    // The 0x20 draw bit follows the colour's top byte: 0x80FFFFFF sets it, 0xFFFFFF does not.
    uint32_t draw, style;
    // 0x200, 0x400 and 0x800 give 4, 8 and 10. When two are set the lower bit wins: 0x600 gives 4
    // and 0xC00 gives 8.
    int level;
  } kCases[] = {
      {0xFFFFFF, 0, 0, 0xC0, 0},        {0x80FFFFFF, 0, 0x20, 0xC0, 0},  {0xFFFFFF, 0x200, 0, 0xC0, 4},
      {0xFFFFFF, 0x400, 0, 0xC0, 8},    {0xFFFFFF, 0x800, 0, 0xC0, 10}, {0xFFFFFF, 0x600, 0, 0xC0, 4},
      {0xFFFFFF, 0xC00, 0, 0xC0, 8},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.colour << " " << c.flags);
    VornFont* f = Load("DEJAVUSANS.TTF", 12, c.colour, c.flags | 0x1000);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->DrawFlags(), c.draw);
    EXPECT_EQ(f->Style(), c.style);
    EXPECT_EQ(f->AlphaLevel(), c.level);
    // Compared whole, not through a mask, so a level flag that leaked into the font flags would
    // fail here.
    EXPECT_EQ(f->FontFlags(), 0x120000u | VornFont::kTextured);
    VornEngine::FreeFont(f);
  }
}

// The page's cells, white on black, against Pillow's rendering of the same face
// file at the same pixel size, converted by the page's nibble rule.
TEST_F(Fonts, TrueTypePageMatchesPillow) {
  Open();
  for (int points : {12, 30}) {
    SCOPED_TRACE(points);
    VornFont* f = Load("DEJAVUSANS.TTF", points, 0xFFFFFF, 0x1000);
    ASSERT_NE(f, nullptr);
    VornBitmap* page = f->Page();
    const uint8_t* texels = page->Lock(0x100, 0);
    ASSERT_NE(texels, nullptr);
    std::string raw;
    // Rows are copied one at a time because the pitch may be larger than the row. The script
    // reshapes the file to exactly height x width 16-bit texels, so padding would break it.
    for (int y = 0; y < page->height; ++y) raw += Raw(texels + static_cast<size_t>(y) * page->pitch, page->width * 2u);
    page->Unlock(0);
    Write("page.raw", raw);
    std::string cells;
    // Writes a line for each code, even one whose glyph has height 0. The script derives the
    // character from the line's index, 32 + i, and skips empty cells itself; leaving a line out
    // would shift all later characters.
    for (int ch = 32; ch < 127; ++ch) {
      const VornGlyph& g = f->Glyph(ch);
      cells += std::to_string(g.x) + " " + std::to_string(g.y) + " " + std::to_string(g.width) + " " +
               std::to_string(g.height) + "\n";
    }
    Write("cells.txt", cells);
    // Points become pixels at 96 dots per inch: 12 points give 16 pixels and 30 give 40.
    const int pixels = static_cast<int>(std::lround(points * 96.0 / 72.0));
    std::string out;
    // Pillow's 0 to 255 coverage is cut to 4 bits and repeated in each nibble: 200 / 16 gives 12,
    // so 0xCCCC. A texel counts as far when its lowest nibble differs by more than 1, and up to
    // one percent of the inked texels may be far: 5000 inked allow 50. The demand for more than
    // 500 inked texels keeps a blank page from passing.
    ASSERT_EQ(Python("import numpy as np\n"
                     "from PIL import Image, ImageDraw, ImageFont\n"
                     "pw, ph, px, path = " + std::to_string(page->width) + ", " + std::to_string(page->height) +
                         ", " + std::to_string(pixels) + ", '" + f->FacePath() + "'\n"
                     "ours = np.fromfile('page.raw', dtype='<u2').reshape(ph, pw).astype(int)\n"
                     "font = ImageFont.truetype(path, px)\n"
                     "img = Image.new('L', (pw, ph), 0)\n"
                     "d = ImageDraw.Draw(img)\n"
                     "cells = [list(map(int, l.split())) for l in open('cells.txt')]\n"
                     "for i, (x, y, w, h) in enumerate(cells):\n"
                     "    if h: d.text((x, y), chr(32 + i), fill=255, font=font, anchor='la')\n"
                     "t = np.asarray(img).astype(int)\n"
                     "want = np.where(t < 16, 0, (t // 16) * 0x1111)\n"
                     "far = int((np.abs((ours & 0xF) - (want & 0xF)) > 1).sum())\n"
                     "ink = int((want != 0).sum())\n"
                     "print('ok' if ink > 500 and far <= ink // 100 else 'far %d of %d' % (far, ink))\n",
                     &out),
              0)
        << out;
    // The script ends normally on a mismatch too, so this line makes the actual comparison and
    // shows the counts when it fails.
    EXPECT_EQ(out, "ok\n");
    VornEngine::FreeFont(f);
  }
}

// Italic, underline and strike-out each change the page; a size too large for
// the page loses characters rather than writing past it.
TEST_F(Fonts, StylesChangeThePageAndLargeSizesStayInside) {
  Open();
  // Gives the page's bytes for one style and size, or an empty string if the font or its lock
  // fails. The font is freed before returning, so the bytes must be a copy.
  auto page_bytes = [&](uint32_t flags, int points) {
    VornFont* f = Load("DEJAVUSANS.TTF", points, 0xFFFFFF, flags | 0x1000);
    std::string s;
    if (!f) return s;
    VornBitmap* p = f->Page();
    const uint8_t* t = p->Lock(0x100, 0);
    if (t) s = Raw(t, static_cast<size_t>(p->pitch) * p->height);
    p->Unlock(0);
    VornEngine::FreeFont(f);
    return s;
  };
  const std::string plain = page_bytes(0, 12);
  // Without this check an empty plain page would differ from any styled page, and the loop below
  // would prove nothing.
  ASSERT_FALSE(plain.empty());
  for (uint32_t style : {0x40u, 0x80u, 0x100u}) EXPECT_NE(page_bytes(style, 12), plain) << style;
  // 200 points come to about 267 pixels, too large for all 95 characters to fit on the page.
  VornFont* big = Load("DEJAVUSANS.TTF", 200, 0xFFFFFF, 0x1000);
  ASSERT_NE(big, nullptr);
  int lost = 0;
  for (int ch = 32; ch < 127; ++ch) {
    const VornGlyph& g = big->Glyph(ch);
    // Height 0 marks a character that got no cell; its position is not checked.
    if (g.height == 0) {
      ++lost;
      continue;
    }
    EXPECT_LE(g.x + g.width, big->Page()->width);
    EXPECT_LE(g.y + g.height, big->Page()->height);
  }
  // Makes sure the overflow really happened; otherwise the bounds checks above would only have
  // covered the ordinary case.
  EXPECT_GT(lost, 0);
  // '~' is the last code in the range. The draw call must succeed even where a character has no
  // cell.
  EXPECT_EQ(big->DrawText("~~~~ AB", 10, 10, nullptr, 0), 0);
}

// ---- Bitmap fonts ----

TEST_F(Fonts, BitmapFontCellsWidthsAndSignals) {
  Open();
  swtest::BitmapFontPicture pic;
  Write("MONO.BMP", swtest::BitmapFontBmp(pic));
  VornFont* f = Load("MONO.BMP", 24, 0xFFFFFF, 0x20000);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->CellsPerRow(), 16);
  EXPECT_EQ(f->Rows(), 8);
  // 16 cells by 8 rows hold 128 characters, and the first is the space, code 32, so the limit is
  // 128 + 32 = 160.
  EXPECT_EQ(f->Limit(), 160);
  EXPECT_EQ(f->Glyph('A').width, 9);
  // 'A' is the 33rd cell counted from 0: column 1, row 2. The added 1 steps over the separator
  // line, giving x = 17 and, below, y = 33.
  EXPECT_EQ(f->Glyph('A').x, ('A' - 32) % 16 * 16 + 1);
  EXPECT_EQ(f->Glyph('A').y, ('A' - 32) / 16 * 16 + 1);
  EXPECT_EQ(f->Glyph('A').height, 15);
  ASSERT_NE(f->PageTexture(), nullptr);
  EXPECT_EQ(f->PageTexture()->bitmap->width, 256);
  // Every signal pixel became the transparent key (32-bit: 0xF0F0F0, no alpha).
  VornBitmap* p = f->Page();
  const uint8_t* t = p->Lock(0x100, 0);
  ASSERT_NE(t, nullptr);
  const std::vector<uint32_t> src = swtest::BitmapFontPixels(pic);
  int keyed = 0, wrong = 0;
  for (int y = 0; y < pic.height; ++y)
    for (int x = 0; x < pic.width; ++x) {
      uint32_t v;
      std::memcpy(&v, t + static_cast<size_t>(y) * p->pitch + x * 4, 4);
      const uint32_t s = src[static_cast<size_t>(y) * pic.width + x];
      // Separator, background and end signal are the three colours that are not ink. Any other
      // source pixel must come through unchanged with full alpha.
      const bool signal = s == pic.separator || s == pic.background || s == pic.end_signal;
      keyed += signal;
      if (signal ? v != 0x00F0F0F0u : v != (0xFF000000u | s)) ++wrong;
    }
  p->Unlock(0);
  // Guards the test itself: a picture without signal pixels would leave the keying unchecked.
  EXPECT_GT(keyed, 0);
  EXPECT_EQ(wrong, 0);
  // A 200 x 100 picture gets a 256 x 128 texture.
  swtest::BitmapFontPicture odd;
  odd.width = 200;
  odd.height = 100;
  Write("ODD.BMP", swtest::BitmapFontBmp(odd));
  VornFont* o = Load("ODD.BMP", 24, 0xFFFFFF, 0x20000);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->PageTexture()->bitmap->width, 256);
  EXPECT_EQ(o->PageTexture()->bitmap->height, 128);
  // The grid is counted from the picture, not from the larger texture: 200 / 16 = 12 columns and
  // 100 / 16 = 6 rows. The texture's size would have given 16 by 8.
  EXPECT_EQ(o->Limit(), 12 * 6 + 32);
}

// Damaged pictures fail with a message naming the file, never a division by
// zero or a read outside the picture; huge grids stop at the byte range.
TEST_F(Fonts, DamagedBitmapFontPictures) {
  Open();
  const struct {
    const char* what;
    int width, height, cell, line;
    bool loads;
    // The expected limit when the load succeeds. 512 / 2 gives 256 x 256 cells, far more than
    // there are byte values, so it stops at 256; 64 x 32 with 8-pixel cells gives 8 x 4 = 32 cells
    // from code 32 on.
    int limit;
  } kCases[] = {
      {"no separator in row 1", 64, 64, 100, 16, false, 0},
      {"no separator in column 1", 64, 64, 16, 100, false, 0},
      {"2 pixels wide", 2, 64, 16, 16, false, 0},
      {"2 pixels high", 64, 2, 16, 16, false, 0},
      {"cells of 2 pixels: more than bytes can name", 512, 512, 2, 2, true, 256},
      {"fits", 64, 32, 8, 8, true, 32 + 32},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    swtest::BitmapFontPicture pic;
    pic.width = c.width;
    pic.height = c.height;
    pic.cell = c.cell;
    pic.line = c.line;
    // Keeps the glyph narrower than its cell: cells of 2 pixels get a glyph 1 pixel wide.
    pic.glyph_width = std::min(3, c.cell - 1);
    if (c.width < 3 || c.height < 3) {
      // The writer needs room for the signals: build the picture by hand.
      gfx::Image img;
      img.width = c.width;
      img.height = c.height;
      img.argb.assign(static_cast<size_t>(c.width) * c.height, 0xFFFF00FF);
      const auto bytes = gfx::WriteBmp(img, 24);
      WriteBytes("BAD.BMP", bytes);
    } else {
      Write("BAD.BMP", swtest::BitmapFontBmp(pic));
    }
    VornFont* f = nullptr;
    // Calls the engine directly, because Load would record the intended failures as test failures.
    const int r = VornEngine::LoadFontEx("BAD.BMP", 24, 400, 0xFFFFFF, 0, 0x20000 | 0x1000, &f);
    if (!c.loads) {
      EXPECT_EQ(r, -1);
      // The error text is read straight after the failed call, before another engine call could
      // replace it.
      EXPECT_NE(std::string(VornEngine::LastErrorText()).find("BAD.BMP"), std::string::npos)
          << VornEngine::LastErrorText();
      continue;
    }
    ASSERT_EQ(r, 0) << VornEngine::LastErrorText();
    EXPECT_EQ(f->Limit(), c.limit);
    int w = 0, h = 0;
    // With the limit of 64, the codes 0xFF, 0x80 and 'A' (65) all lie past the last cell, so the
    // space alone must give the width. With 256, all four characters are in range.
    f->GetTextExtent("\xFF\x80 A", &w, &h, 0);
    EXPECT_GT(w, 0);
    EXPECT_EQ(f->DrawText("\xFF\x80 A", 0, 0, nullptr, 0), 0);
    VornEngine::FreeFont(f);
  }
}

// ---- Drawing and measuring ----

TEST_F(Fonts, QuadsOfTwoCharactersByTextFlags) {
  Open();
  Write("MONO.BMP", swtest::BitmapFontBmp({}));
  VornFont* f = Load("MONO.BMP", 24, 0xFFFFFF, 0x20000 | 0x800);
  ASSERT_NE(f, nullptr);
  f->SetScale(1.5f, 2.0f);
  f->SetColour(0x80112233);
  // 'A' sits in cell (1, 2): its corner (17, 33) of the 256 x 128 page, 15 x 15.
  const float u0 = 17 / 256.0f, v0 = 33 / 128.0f, u1 = 32 / 256.0f, v1 = 48 / 128.0f;
  // With flags 0 the pen (10, 20) is scaled to (15, 40), and the 15-texel cell becomes 22.5 wide,
  // so the right edge 37.5 rounds to 38. The advance of 9 scales to 13.5, which puts the second
  // quad at 28.5, rounded to 29. Flag 0x2000 leaves the pen at (10, 20); with 0x4000 as well the
  // quad keeps its own size, ending at 25 and 35.
  const struct {
    uint32_t flags;
    float l0, t, r0, b, l1, r1;  // first quad, then the second's left and right
  } kCases[] = {
      {0, 15, 40, 38, 70, 29, 52},
      {0x2000, 10, 20, 33, 50, 24, 47},
      {0x4000, 15, 40, 25, 35, 29, 34},
      {0x6000, 10, 20, 25, 35, 24, 39},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.flags);
    // The buffer carries on from case to case, so the place of the new quads has to be noted
    // before drawing. The draw log is marked the same way.
    const int at = f->VerticesUsed();
    const size_t m = dev_->draw_log().size();
    ASSERT_EQ(f->DrawText("AA", 10, 20, nullptr, c.flags), 0);
    const std::vector<Vertex> v = Quads(f, at, 12);
    // Two triangles for one quad: top left, bottom left, bottom right, then bottom right, top
    // right, top left. Corners two and four of the quad appear once, the other two twice.
    const Vertex want[6] = {{c.l0, c.t, 0, 1, 0x80112233, u0, v0}, {c.l0, c.b, 0, 1, 0x80112233, u0, v1},
                            {c.r0, c.b, 0, 1, 0x80112233, u1, v1}, {c.r0, c.b, 0, 1, 0x80112233, u1, v1},
                            {c.r0, c.t, 0, 1, 0x80112233, u1, v0}, {c.l0, c.t, 0, 1, 0x80112233, u0, v0}};
    // A byte comparison, without tolerance: position, depth, colour and texture coordinates must
    // all be exact.
    EXPECT_EQ(Raw(v.data(), 6 * 28), Raw(want, 6 * 28));
    // Vertex 6 is the second quad's top left corner and vertex 8 its bottom right.
    EXPECT_EQ(v[6].x, c.l1);
    EXPECT_EQ(v[8].x, c.r1);
    // One triangle-list draw of 12 vertices from the font's buffer.
    int draws = 0;
    for (size_t i = m; i < dev_->draw_log().size(); ++i) {
      const std::string t = dev_->draw_log()[i].Text();
      if (t.rfind("draw ", 0) == 0) {
        ++draws;
        // The second number is the first vertex drawn and the last is the triangle count: 12
        // vertices / 3 = 4.
        EXPECT_EQ(t, "draw 4 " + std::to_string(at) + " 4");
      }
    }
    EXPECT_EQ(draws, 1);
  }
}

TEST_F(Fonts, TheBufferContinuesRestartsAndSplitsLongTexts) {
  Open();
  gVornDevice.SetBufferStrategy(1);
  Write("MONO.BMP", swtest::BitmapFontBmp({}));
  VornFont* f = Load("MONO.BMP", 24, 0xFFFFFF, 0x20000);
  ASSERT_NE(f, nullptr);
  const gfx::Buffer* buf = f->QuadBuffer().buffer;
  const std::string hundred(100, 'x'), sixteen(16, 'y');
  // Each character takes 6 vertices and the buffer holds 768. 100 characters use 600, and 16 more
  // reach 696. Another 600 would end at 1296, so the third step restarts at 0 and discards the old
  // contents; the fourth then continues at 600.
  const struct {
    const std::string* text;
    size_t offset;  // vertex where the lock starts
    // The first step also starts at vertex 0 but must not discard, so offset 0 alone does not tell
    // a restart.
    bool discard;
    int used_after;
  } kSteps[] = {
      {&hundred, 0, false, 600}, {&sixteen, 600, false, 696}, {&hundred, 0, true, 600}, {&sixteen, 600, false, 696}};
  for (const auto& s : kSteps) {
    const size_t locks = buf->lock_log().size();
    ASSERT_EQ(f->DrawText(s.text->c_str(), 0, 0, nullptr, 0), 0);
    ASSERT_EQ(buf->lock_log().size(), locks + 1);
    const gfx::BufferLock& l = buf->lock_log().back();
    EXPECT_EQ(l.offset, s.offset * 28);
    EXPECT_EQ(l.bytes, s.text->size() * 6 * 28);
    EXPECT_EQ((l.flags & gfx::kLockDiscard) != 0, s.discard);
    EXPECT_EQ(f->VerticesUsed(), s.used_after);
  }
  // 300 characters go out in runs of at most 128, the pen carried on.
  const size_t locks = buf->lock_log().size();
  const std::string long_text(300, 'A');
  ASSERT_EQ(f->DrawText(long_text.c_str(), 0, 0, nullptr, 0x2000), 0);
  // 300 characters split into 128, 128 and 44, with one lock for each run.
  ASSERT_EQ(buf->lock_log().size(), locks + 3);
  for (size_t i = locks; i < buf->lock_log().size(); ++i)
    EXPECT_LE(buf->lock_log()[i].offset + buf->lock_log()[i].bytes, 768u * 28);
  const std::vector<Vertex> last = Quads(f, f->VerticesUsed() - 6, 1);
  // The last six vertices belong to the 300th character, which has 299 advances of 9 before it. A
  // pen reset between runs would give a far smaller x.
  EXPECT_EQ(last[0].x, 299 * 9);
}

TEST_F(Fonts, MeasuringByFlags) {
  Open();
  Write("MONO.BMP", swtest::BitmapFontBmp({}));
  VornFont* f = Load("MONO.BMP", 24, 0xFFFFFF, 0x20000);
  ASSERT_NE(f, nullptr);
  f->SetScale(1.5f, 2.0f);
  // Unscaled, "AB" is 9 + 9 = 18 wide and 14 high. Flag 1 applies the scale, giving 27 and 28,
  // while adding 0x4000 keeps the height at 14. Empty text still has a line's height. 0xA0 is 160,
  // the first code past this font's range, so it adds no width.
  const struct {
    const char* text;
    uint32_t flags;
    int w, h;
  } kCases[] = {
      {"AB", 0, 18, 14},          {"AB", 1, 27, 28},          {"AB", 1 | 0x2000, 42, 28},
      {"AB", 0x2000, 18, 14},     {"AB", 1 | 0x4000, 27, 14}, {"A\x01\x1F\xA0\xFF" "B", 0, 18, 14},
      {"", 1, 0, 28},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.text << " " << c.flags);
    // Starting at -1 shows that both results are written, even for the empty text whose width is
    // 0.
    int w = -1, h = -1;
    f->GetTextExtent(c.text, &w, &h, c.flags);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
  }
}

TEST_F(Fonts, ColourStyleAndShade) {
  Open();
  // No font is loaded into this object; the setters below must work on it all the same.
  VornFont f;
  const struct {
    uint32_t colour;
    uint32_t draw;
  } kColours[] = {{0x80FFFFFF, 0x20}, {0x00FFFFFF, 0}, {0x01000000, 0x20}};
  for (const auto& c : kColours) {
    f.SetColour(c.colour);
    EXPECT_EQ(f.DrawFlags(), c.draw) << std::hex << c.colour;
  }
  const int kLevels[] = {191, 127, 63, 0, 8};
  for (int type = 0; type < 5; ++type) {
    f.SetShade(0, type);
    EXPECT_EQ(f.AlphaLevel(), kLevels[type]) << type;
  }
  f.SetShade(0, 5);
  // 8 is what the loop's last type, 4, left behind.
  EXPECT_EQ(f.AlphaLevel(), 8);  // other types leave the level
  // The two calls are complementary. With all bits given, only 0x20 and 0xC0 are kept; then 0x1F
  // and 0x3F hold every lower bit but none of those, so both results drop to 0.
  f.SetStyle(0xFF, 0xFF);
  EXPECT_EQ(f.DrawFlags(), 0x20u);
  EXPECT_EQ(f.Style(), 0xC0u);
  f.SetStyle(0x1F, 0x3F);
  EXPECT_EQ(f.DrawFlags(), 0u);
  EXPECT_EQ(f.Style(), 0u);
  VornBitmap target;
  ASSERT_EQ(target.Create(64, 64, 8, VornBitmap::kSurface), 0);
  int w = 0, h = 0;
  EXPECT_EQ(f.DrawTextFraction("x", 0.5f, 0.5f, &target, 0), -1);  // nothing loaded: nothing drawn
  f.GetTextExtent("xyz", &w, &h, 0);
  EXPECT_EQ(w, 0);
}

// A device reset frees and remakes both fonts' buffers and pages; drawing
// afterwards goes through the new ones.
TEST_F(Fonts, DeviceResetRemakesBuffersAndPages) {
  Open();
  Write("MONO.BMP", swtest::BitmapFontBmp({}));
  VornFont* a = Load("MONO.BMP", 24, 0xFFFFFF, 0x20000);
  VornFont* b = Load("DEJAVUSANS.TTF", 12, 0xFFFFFF, 0);
  ASSERT_TRUE(a && b);
  // Draws before the reset so that the page has a video texture to lose and the vertex count is
  // above 0, which gives the later checks for null and 0 something to prove.
  ASSERT_EQ(b->DrawText("before", 0, 0, nullptr, 0), 0);
  ASSERT_NE(b->PageTexture()->bitmap->video_texture, nullptr);
  gVornDevice.ReleaseDrawingState(nullptr);
  EXPECT_EQ(a->QuadBuffer().buffer, nullptr);
  EXPECT_EQ(b->QuadBuffer().buffer, nullptr);
  // The bitmap object outlives the release and is still read through here; only its video texture
  // is gone.
  EXPECT_EQ(b->PageTexture()->bitmap->video_texture, nullptr);
  ASSERT_EQ(gVornDevice.SetupDrawingState(nullptr), 0);
  ASSERT_NE(a->QuadBuffer().buffer, nullptr);
  ASSERT_NE(b->QuadBuffer().buffer, nullptr);
  EXPECT_EQ(b->VerticesUsed(), 0);
  EXPECT_EQ(a->DrawText("after", 0, 0, nullptr, 0), 0);
  EXPECT_EQ(b->DrawText("after", 0, 0, nullptr, 0), 0);
  // Five characters at 6 vertices each, counted from the start of the new buffer.
  EXPECT_EQ(b->VerticesUsed(), 30);
  EXPECT_NE(b->PageTexture()->bitmap->video_texture, nullptr);
}

// ---- Pixels against Pillow ----

// A copied font's "HELLO" in a marker-filled bitmap equals what Pillow composes
// from the font picture: each glyph's cell less its separator, one row below its
// top and one row shorter, pasted with the background keyed out.
TEST_F(Fonts, CopiedTextMatchesPillowsComposition) {
  Open();
  swtest::BitmapFontPicture pic;
  Write("MONO.BMP", swtest::BitmapFontBmp(pic));
  VornFont* f = Load("MONO.BMP", 24, 0xFFFFFF, 0x10000 | 0x800);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->FontFlags() & 0x30000u, 0x10000u);
  // Loaded with 0x10000 the font copies its glyphs into bitmaps, so it has neither a texture nor a
  // quad buffer.
  EXPECT_EQ(f->PageTexture(), nullptr);
  EXPECT_EQ(f->QuadBuffer().buffer, nullptr);
  VornBitmap target;
  ASSERT_EQ(target.Create(96, 32, 8, VornBitmap::kSurface), 0);
  // The marker colour is also the script's canvas colour, so a texel touched outside the glyphs
  // shows up as a difference.
  ASSERT_EQ(target.FillRect(0, 0, 96, 32, 0xFF123456), 0);
  ASSERT_EQ(f->DrawText("HELLO", 3, 4, &target, 0), 0);
  const uint8_t* bits = target.Lock(0x100, 0);
  ASSERT_NE(bits, nullptr);
  std::string raw;
  for (int y = 0; y < 32; ++y) raw += Raw(bits + static_cast<size_t>(y) * target.pitch, 96 * 4);
  target.Unlock(0);
  Write("drawn.raw", raw);
  std::string out;
  // For 'H', index 40 gives column 8, row 2 and the corner (129, 33); the crop then takes rows 34
  // to 47, 14 in all. The background key is read from the picture two pixels in from its bottom
  // right corner. The top byte of our texels is masked off, since the canvas has no alpha.
  ASSERT_EQ(Python("import numpy as np\n"
                   "from PIL import Image\n"
                   "font = Image.open('MONO.BMP').convert('RGB')\n"
                   "canvas = Image.new('RGB', (96, 32), (0x12, 0x34, 0x56))\n"
                   "key = font.getpixel((font.width - 2, font.height - 2))\n"
                   "x = 3\n"
                   "for ch in 'HELLO':\n"
                   "    i = ord(ch) - 32\n"
                   "    gx, gy = (i % 16) * 16 + 1, (i // 16) * 16 + 1\n"
                   "    cell = font.crop((gx, gy + 1, gx + 15, gy + 15))\n"
                   "    mask = Image.eval(cell.convert('L'), lambda v: 0)\n"
                   "    cp = cell.load(); mp = mask.load()\n"
                   "    for yy in range(cell.height):\n"
                   "        for xx in range(cell.width):\n"
                   "            if cp[xx, yy] != key: mp[xx, yy] = 255\n"
                   "    canvas.paste(cell, (x, 4), mask)\n"
                   "    x += 9\n"
                   "want = np.asarray(canvas).astype(np.uint32)\n"
                   "want = (want[..., 0] << 16) | (want[..., 1] << 8) | want[..., 2]\n"
                   "ours = np.fromfile('drawn.raw', dtype='<u4').reshape(32, 96) & 0xFFFFFF\n"
                   "print('same' if (ours == want).all() else 'differ at %d texels' % int((ours != want).sum()))\n",
                   &out),
            0)
      << out;
  EXPECT_EQ(out, "same\n");
}

}  // namespace

// A textured font's "HELLO" on the screen equals Pillow's composition with the
// nearest texel where the quads lie: each glyph's 15 x 15 texels from its cell's
// corner, keyed texels leaving the screen as it was.
TEST_F(Fonts, TexturedTextMatchesPillowsComposition) {
  Open();
  Write("MONO.BMP", swtest::BitmapFontBmp({}));
  VornFont* f = Load("MONO.BMP", 24, 0xFFFFFF, 0x20000 | 0x800);
  ASSERT_NE(f, nullptr);
  // Must come before the text: keyed texels have to leave this colour showing.
  ASSERT_EQ(gVornDevice.FillRect(gVornDevice.ScreenBitmap(), 0, 0, 640, 480, 0xFF123456), 0);
  ASSERT_EQ(f->DrawText("HELLO", 3, 4, nullptr, 0), 0);
  const gfx::Surface* back = dev_->GetBackBuffer();
  ASSERT_NE(back, nullptr);
  std::string raw;
  // The top left 96 x 32 texels are enough: the fifth glyph starts at x = 3 + 4 * 9 = 39 and ends
  // before 54, and the rows end before 19.
  for (int y = 0; y < 32; ++y) raw += Raw(back->bits() + static_cast<size_t>(y) * back->pitch(), 96 * 4);
  Write("drawn.raw", raw);
  std::string out;
  // Unlike the copied text, all 15 rows of the cell count, and three signal colours are left out
  // instead of the background alone. They are read from the last three pixels of the second row
  // from the bottom. Where neighbouring cells overlap, the later glyph's ink wins.
  ASSERT_EQ(Python("import numpy as np\n"
                   "from PIL import Image\n"
                   "font = np.asarray(Image.open('MONO.BMP').convert('RGB')).astype(np.uint32)\n"
                   "font = (font[..., 0] << 16) | (font[..., 1] << 8) | font[..., 2]\n"
                   "signals = {int(font[-2, -1]), int(font[-2, -2]), int(font[-2, -3])}\n"
                   "want = np.full((32, 96), 0x123456, dtype=np.uint32)\n"
                   "x = 3\n"
                   "for ch in 'HELLO':\n"
                   "    i = ord(ch) - 32\n"
                   "    gx, gy = (i % 16) * 16 + 1, (i // 16) * 16 + 1\n"
                   "    for yy in range(15):\n"
                   "        for xx in range(15):\n"
                   "            t = int(font[gy + yy, gx + xx])\n"
                   "            if t not in signals: want[4 + yy, x + xx] = t\n"
                   "    x += 9\n"
                   "ours = np.fromfile('drawn.raw', dtype='<u4').reshape(32, 96) & 0xFFFFFF\n"
                   "print('same' if (ours == want).all() else 'differ at %d texels' % int((ours != want).sum()))\n",
                   &out),
            0)
      << out;
  EXPECT_EQ(out, "same\n");
}

// ---- Text objects ----

namespace {
// Derives from the text object to reach its inherited members and put it in a filled state without
// laying out any text.
class HeldText : public VornTextObject {
 public:
  // Hands the font reference and the arrays over to the object, whose Clear must release them. The
  // line count has to match the two lines allocated. Their contents stay unset, as the test never
  // reads them.
  void Fill(VornFont* f) {
    font_ = f;
    line_count_ = 2;
    lines_ = new char*[2]{new char[8], new char[8]};
    buffer_ = new char[32];
  }
};
}  // namespace

TEST_F(Fonts, TextObjectsClearWhatTheyHold) {
  Open();
  EXPECT_NE(dynamic_cast<VornEngineTextObject*>(VornEngine::DefaultTextObject()), nullptr);
  Write("MONO.BMP", swtest::BitmapFontBmp({}));
  VornFont* f = Load("MONO.BMP", 24, 0xFFFFFF, 0x20000);
  ASSERT_NE(f, nullptr);
  HeldText t;
  t.Fill(f);
  EXPECT_EQ(t.SetFont("TAHOMA.TTF"), 0);
  // SetFont returned 0 and the object still holds what Fill gave it.
  EXPECT_TRUE(t.Holds());
  t.Clear();  // frees the font reference, the lines and the buffer (AddressSanitizer)
  EXPECT_FALSE(t.Holds());
  // The font was loaded once and never freed by the test, so a count of 0 shows that Clear gave
  // the reference back.
  EXPECT_EQ(VornEngine::FontCount(), 0);
  VornEngineTextObject own;
  // Clearing an object that never held anything must do no harm, and SetFont afterwards must not
  // make it hold something.
  own.Clear();
  EXPECT_EQ(own.SetFont("TAHOMA.TTF"), 0);
  EXPECT_FALSE(own.Holds());
}

// A holder that outlives the engine's font list frees a font that is gone: nothing
// of it may be read (AddressSanitizer).
TEST_F(Fonts, FreeingAFontNoLongerListedReadsNothing) {
  Open();
  Write("MONO.BMP", swtest::BitmapFontBmp({}));
  VornFont* f = Load("MONO.BMP", 24, 0xFFFFFF, 0x20000);
  ASSERT_NE(f, nullptr);
  // Empties the font list while f still has the old address. From here on the pointer may be
  // passed on and compared, but not followed.
  VornEngine::ResetForTest();
  VornEngine::FreeFont(f);
  EXPECT_EQ(VornEngine::FontCount(), 0);
}
