/*
 * Runs the engine's pixel operations on a display without a window and compares stored pixels,
 * saved files and error texts with values worked out by hand. The fixture opens the display before
 * each test, because bitmaps get their surfaces from one global device. A test makes a bitmap,
 * lets the device fill, copy, draw or load into it, then reads single pixels straight from the
 * surface memory. Screen shots are also checked from outside, by Pillow. The test that takes the
 * display away does so only after its other steps.
 */
#include <cmath>
#include <cstring>
#include <memory>

#include "engine/bitmap.h"
#include "engine/device.h"
#include "engine/mas.h"
#include "engine/mas_writer.h"
#include "platform/gfx/picture_writer.h"
#include "tests/engine/engine_fixture.h"

class Surfaces : public EngineTest {
 protected:
  // The order is base fixture, engine, display mode, since CreateSurface in Make fails without a
  // device. A failed ASSERT here ends the set-up, and GoogleTest then does not run the test body.
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(VornEngine::Create(&engine_, nullptr, 0, 0, 0), 0);
    ASSERT_EQ(VornEngine::SetDisplayMode(0, 640, 480, 8, 0x1, 0), 0);
  }
  // Size, format and flags go into the fields first because CreateSurface reads its request from
  // them. It may also change them: a render target asked for in format 6 comes back as 5. A
  // failure is only recorded by EXPECT, so the caller gets a bitmap even when it has no surface.
  std::unique_ptr<VornBitmap> Make(int w, int h, int format, uint32_t flags = VornBitmap::kSurface) {
    auto b = std::make_unique<VornBitmap>();
    b->width = w;
    b->height = h;
    b->format = format;
    b->flags = flags;
    EXPECT_EQ(gVornDevice.CreateSurface(b.get(), 1), 0) << VornEngine::LastErrorText();
    return b;
  }
  // Builds the stored pixel from its bytes, lowest first: 00 F8 in a 16-bit pixel gives 0xF800.
  // The pixel size comes from the surface's format, not the bitmap's, so a format-7 bitmap yields
  // four bytes. Nothing is range-checked; x and y must lie inside the surface.
  static uint32_t At(VornBitmap* b, int x, int y) {
    gfx::Surface* s = b->MainSurface();
    const size_t bpp = static_cast<size_t>(gfx::FormatBits(s->format())) / 8;
    const uint8_t* p = s->bits() + static_cast<size_t>(y) * s->pitch() + static_cast<size_t>(x) * bpp;
    uint32_t v = 0;
    for (size_t i = 0; i < bpp; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
  }
  VornEngine* engine_ = nullptr;
};

TEST_F(Surfaces, FillsWriteRealPixels) {
  // Full red is 31 in five bits: 31 << 11 = 0xF800 in 5-6-5, and 31 << 10 = 0x7C00 in 1-5-5-5.
  EXPECT_EQ(VornDevice::ColourTo16(6, 0x00FF0000), 0xF800);
  EXPECT_EQ(VornDevice::ColourTo16(5, 0x00FF0000), 0x7C00);
  EXPECT_EQ(VornDevice::ColourTo16(5, 0xFF0000FF), 0x001F);  // no alpha bit
  EXPECT_EQ(VornDevice::ColourTo16(8, 0x00FF0000), 0);
  // Channels lose their low bits. For 0x0012FE80 in 1-5-5-5, red 0x12 >> 3 = 2 gives 0x0800, green
  // 0xFE >> 3 = 31 gives 0x03E0 and blue 0x80 >> 3 = 16 gives 0x0010, together 0x0BF0. 4-4-4-4
  // keeps the top four bits of each channel, alpha included, while format 7 stores 0xFF in its
  // spare top byte.
  const struct {
    const char* name;
    int format;
    uint32_t colour;
    uint32_t stored;
  } kCases[] = {{"5-6-5 red", 6, 0x00FF0000, 0xF800},
                {"1-5-5-5", 5, 0x0012FE80, 0x0BF0},
                {"4-4-4-4", 3, 0x80FF2010, 0x8F21},
                {"32-bit", 8, 0x80112233, 0x80112233},
                {"24-bit on its 32-bit surface", 7, 0x00112233, 0xFF112233}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto b = Make(5, 3, c.format);  // odd width: the last pixel alone
    // Set by hand, so that the last check in the loop proves that a successful fill clears it.
    b->flags |= VornBitmap::kChanged;
    // Covers columns 1 to 4 and rows 1 to 2: (4, 2) is the last pixel written, and (0, 0) keeps
    // the zero of a new surface.
    ASSERT_EQ(gVornDevice.FillRect(b.get(), 1, 1, 4, 2, c.colour), 0);
    EXPECT_EQ(At(b.get(), 4, 2), c.stored);
    EXPECT_EQ(At(b.get(), 1, 1), c.stored);
    EXPECT_EQ(At(b.get(), 0, 0), 0u);
    EXPECT_FALSE(b->flags & VornBitmap::kChanged);
  }
  auto pal = Make(4, 4, 4);
  EXPECT_EQ(gVornDevice.FillRect(pal.get(), 0, 0, 4, 4, 1), -1);  // no 16-bit rows on an 8-bit surface
  auto small = Make(4, 4, 6);
  EXPECT_EQ(gVornDevice.FillRect(small.get(), 2, 2, 4, 4, 1), -1);  // outside the bitmap
  // Edges past the int range are outside too (no overflow on the way).
  EXPECT_EQ(gVornDevice.FillRect(small.get(), 1, 1, INT32_MAX, 1, 1), -1);
  EXPECT_EQ(gVornDevice.Blit(small.get(), 0, 1, small.get(), 0, 0, 1, INT32_MAX, -2), -1);
  EXPECT_EQ(VornBitmap::SaveScreenshot(small.get(), 3, 0, INT32_MAX, 1, nullptr), -1);
  // A render target clips an oversized fill that the plain surface above refuses, so only rows and
  // columns 6 and 7 change. Opaque white is 0xFFFF in both 5-6-5 and 1-5-5-5, so the check holds
  // whichever of the two the device picks.
  auto rt = Make(8, 8, 6, VornBitmap::kVideoTexture | VornBitmap::kRenderTargetTexture);
  ASSERT_EQ(gVornDevice.FillRect(rt.get(), 6, 6, INT32_MAX, INT32_MAX, 0xFFFFFFFF), 0);  // clipped clear
  EXPECT_EQ(At(rt.get(), 7, 7), 0xFFFFu);
  EXPECT_EQ(At(rt.get(), 5, 5), 0u);
}

TEST_F(Surfaces, SoftwareKeyedBlits) {
  // 16-bit: key 0xF81F leaves magenta out; 0xFFFF copies everything, white too.
  auto src = Make(4, 1, 6);
  const uint16_t row[4] = {0xF81F, 0xFFFF, 0x1234, 0xF81F};
  std::memcpy(src->MainSurface()->bits(), row, sizeof(row));
  // Only the low 16 bits of the key count: 0x7777F81F acts like 0xF81F.
  const struct {
    const char* name;
    int32_t key;
    uint16_t expect[4];
  } kCases16[] = {{"magenta keyed", 0xF81F, {0x0001, 0xFFFF, 0x1234, 0x0001}},
                  {"white keyed", 0xFFFF, {0xF81F, 0xFFFF, 0x1234, 0xF81F}},
                  {"key from a full colour word", static_cast<int32_t>(0x7777F81F), {0x0001, 0xFFFF, 0x1234, 0x0001}}};
  for (const auto& c : kCases16) {
    SCOPED_TRACE(c.name);
    auto dst = Make(4, 1, 6);
    // Blue 8 >> 3 = 1 makes the background 0x0001, a value the source row does not contain.
    // Finding it after the blit means the pixel was skipped.
    ASSERT_EQ(gVornDevice.FillRect(dst.get(), 0, 0, 4, 1, 0x00000008), 0);  // 0x0001
    ASSERT_EQ(gVornDevice.Blit(src.get(), 0, 0, dst.get(), 0, 0, 4, 1, c.key), 0);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(At(dst.get(), x, 0), c.expect[x]) << x;
  }
  // 32-bit: the low 24 bits decide; -1 copies all. Format 7 uses the 24-bit rule
  // on its 32-bit surface.
  for (int format : {7, 8}) {
    SCOPED_TRACE(format);
    auto s32 = Make(3, 1, format);
    // The first two pixels differ only in their top byte, so the magenta key must skip both.
    const uint32_t px[3] = {0x00FF00FF, 0x12FF00FF, 0xFF010203};
    std::memcpy(s32->MainSurface()->bits(), px, sizeof(px));
    auto d32 = Make(3, 1, format);
    ASSERT_EQ(gVornDevice.Blit(s32.get(), 0, 0, d32.get(), 0, 0, 3, 1, 0x00FF00FF), 0);
    EXPECT_EQ(At(d32.get(), 0, 0), 0u);
    EXPECT_EQ(At(d32.get(), 1, 0), 0u);
    EXPECT_EQ(At(d32.get(), 2, 0), 0xFF010203u);
    // The key that copies everything is 0xFFFFFF for format 7 and -1 for format 8. The middle
    // pixel, skipped a moment ago, now arrives with its top byte 0x12 intact.
    ASSERT_EQ(gVornDevice.Blit(s32.get(), 0, 0, d32.get(), 0, 0, 3, 1, format == 7 ? 0xFFFFFF : -1), 0);
    EXPECT_EQ(At(d32.get(), 1, 0), 0x12FF00FFu);
  }
  // Different formats convert; a straight copy ignores keys.
  auto d565 = Make(3, 1, 6);
  auto s8 = Make(3, 1, 8);
  ASSERT_EQ(gVornDevice.FillRect(s8.get(), 0, 0, 3, 1, 0xFFFF0000), 0);
  ASSERT_EQ(gVornDevice.Blit(s8.get(), 0, 0, d565.get(), 0, 0, 3, 1, 0), 0);
  EXPECT_EQ(At(d565.get(), 2, 0), 0xF800u);
  auto pal = Make(4, 4, 4);
  auto pal2 = Make(4, 4, 4);
  // Between two 8-bit surfaces a key of 0 is refused, while -2 asks for the straight copy and
  // succeeds.
  EXPECT_EQ(gVornDevice.Blit(pal.get(), 0, 0, pal2.get(), 0, 0, 4, 4, 0), -1);
  EXPECT_EQ(gVornDevice.Blit(pal.get(), 0, 0, pal2.get(), 0, 0, 4, 4, -2), 0);
  // 1 + 3 = 4 exceeds the width of 3. The device refuses the whole blit instead of trimming it.
  EXPECT_EQ(gVornDevice.Blit(s8.get(), 0, 0, d565.get(), 1, 0, 3, 1, 0), -1);  // past the target's row
}

TEST_F(Surfaces, LinesOnRealPixels) {
  auto b = Make(8, 8, 6);
  // Points are taken in pairs: four points with a count of 2 are two separate segments, not a
  // connected path.
  const VornBitmap::LinePoint seg[4] = {{0, 0, 0, 0}, {7, 7, 0, 0}, {-5, 3, 0, 0}, {20, 3, 0, 0}};
  b->DrawLines(seg, 0x00FF0000, 2);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(At(b.get(), i, i), 0xF800u);  // diagonal, both ends included
    EXPECT_EQ(At(b.get(), i, 3), 0xF800u);  // the second segment, clipped to the edges
  }
  EXPECT_EQ(At(b.get(), 1, 0), 0u);
  // Far-off end points are clipped before drawing (no walk over a billion
  // pixels); a segment outside or with a NaN end draws nothing.
  auto far = Make(8, 8, 6);
  const float nan = std::nanf("");
  // Three pairs: a line along row 2 that crosses the whole bitmap, one that stays at negative x,
  // and one with a NaN end. Only the first may leave marks.
  const VornBitmap::LinePoint wide[6] = {{-1e9f, 2, 0, 0}, {1e9f, 2, 0, 0}, {-9, -9, 0, 0},
                                         {-1, 20, 0, 0},   {nan, 1, 0, 0},  {5, 5, 0, 0}};
  far->DrawLines(wide, 0x00FF0000, 3);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(At(far.get(), x, y), y == 2 ? 0xF800u : 0u) << x << "," << y;
  auto c = Make(8, 8, 8);
  // With kPerPointColour in place of a colour, the first point's colour paints the line up to its
  // far end; the second point's 0 is not used. The line is also taller than it is wide, unlike
  // those above.
  const VornBitmap::LinePoint steep[2] = {{1, 0, 0, 0xFF00FF00}, {3, 7, 0, 0}};
  c->DrawLines(steep, VornBitmap::kPerPointColour, 1);
  EXPECT_EQ(At(c.get(), 1, 0), 0xFF00FF00u);
  EXPECT_EQ(At(c.get(), 3, 7), 0xFF00FF00u);
}

TEST_F(Surfaces, ScreenShotsReadBackByPillow) {
  // The server's screen (a 32-bit back buffer) filled and saved; then a 16-bit
  // bitmap, a 24-bit one and a width that needs row padding.
  VornBitmap* screen = gVornDevice.ScreenBitmap();
  ASSERT_EQ(gVornDevice.FillRect(screen, 0, 0, 640, 480, 0xFF336699), 0);
  ASSERT_EQ(VornBitmap::SaveScreenshot(screen, 0, 0, 640, 480, nullptr), 0);
  // A row of 1022 * 3 = 3066 bytes is padded to 3068, because BMP rows end on a multiple of 4. The
  // 3-pixel rows further down grow from 9 to 12 bytes.
  auto red = Make(1022, 4, 6);
  ASSERT_EQ(gVornDevice.FillRect(red.get(), 0, 0, 1022, 4, 0x00FF0000), 0);
  ASSERT_EQ(VornBitmap::SaveScreenshot(red.get(), 0, 0, 1022, 4, nullptr), 0);
  auto b555 = Make(3, 2, 5);
  ASSERT_EQ(gVornDevice.FillRect(b555.get(), 0, 0, 3, 2, 0x0012FE80), 0);
  ASSERT_EQ(VornBitmap::SaveScreenshot(b555.get(), 0, 0, 3, 2, nullptr), 0);
  auto b24 = Make(2, 2, 7);
  ASSERT_EQ(gVornDevice.FillRect(b24.get(), 0, 0, 2, 2, 0x00ABCDEF), 0);
  // One pixel is set apart so that opposite corners differ; a file with its rows in the wrong
  // order would be noticed.
  ASSERT_EQ(gVornDevice.FillRect(b24.get(), 0, 0, 1, 1, 0x00010203), 0);
  ASSERT_EQ(VornBitmap::SaveScreenshot(b24.get(), 0, 0, 2, 2, nullptr), 0);
  // The file names depend on the order of the four saves above, which number their shots from 000.
  const std::string script = R"PY(
import os
from PIL import Image
def colours(name):
    im = Image.open(name)
    assert im.mode == "RGB", im.mode
    return im.size, sorted(set(im.getdata())), os.path.getsize(name)
print(colours("GRAB_000.BMP"))
print(colours("GRAB_001.BMP"))
print(colours("GRAB_002.BMP"))
im = Image.open("GRAB_003.BMP"); print(im.getpixel((0, 0)), im.getpixel((1, 1)))
)PY";
  std::string out;
  ASSERT_EQ(Python(script, &out), 0) << out;
  // The 54 bytes are the 14-byte file header and the 40-byte info header. Five-bit channels are
  // shifted back with their low bits left at zero: 31 << 3 = 248, not 255, so 0x0012FE80 returns
  // as (16, 248, 128).
  EXPECT_EQ(out,
            "((640, 480), [(51, 102, 153)], " + std::to_string(54 + 640 * 3 * 480) + ")\n"
            "((1022, 4), [(248, 0, 0)], " + std::to_string(54 + 3068 * 4) + ")\n"
            "((3, 2), [(16, 248, 128)], " + std::to_string(54 + 12 * 2) + ")\n"
            "(1, 2, 3) (171, 205, 239)\n");
}

TEST_F(Surfaces, ScreenShotNumbersNeverOverwrite) {
  auto b = Make(4, 4, 8);
  // A file of the size 1,024 x 768 gives, for reference: 54 + 1,024 * 3 * 768 bytes.
  auto big = Make(1024, 768, 8);
  ASSERT_EQ(VornBitmap::SaveScreenshot(big.get(), 0, 0, 1024, 768, nullptr), 0);
  std::string bytes;
  ASSERT_TRUE(swtest::ReadFile(Path("GRAB_000.BMP"), bytes));
  EXPECT_EQ(bytes.size(), 54u + 1024 * 3 * 768);
  EXPECT_EQ(bytes.substr(0, 2), "BM");
  // Shots continue past the highest existing number in the target folder.
  Write("Shots/grab_999.bmp", "older");
  Write("Shots/GRAB_12.BMP", "two digits: not ours");
  ASSERT_EQ(VornBitmap::SaveScreenshot(b.get(), 0, 0, 4, 4, "Shots\\"), 0);
  EXPECT_TRUE(plat::IsRegularFile("Shots\\GRAB_1000.BMP"));
  ASSERT_EQ(VornBitmap::SaveScreenshot(b.get(), 0, 0, 4, 4, "Shots\\"), 0);
  EXPECT_TRUE(plat::IsRegularFile("Shots\\GRAB_1001.BMP"));
  std::string older;
  ASSERT_TRUE(swtest::ReadFile(Path("Shots/grab_999.bmp"), older));
  EXPECT_EQ(older, "older");
  EXPECT_EQ(VornBitmap::SaveScreenshot(b.get(), 0, 0, 4, 4, "missing\\folder\\"), -1);
  // rfind(text, 0) == 0 holds only if the message begins with the text; whatever follows is left
  // open.
  EXPECT_EQ(std::string(VornEngine::LastErrorText()).rfind("Error opening bitmap file", 0), 0u);
  EXPECT_EQ(VornBitmap::SaveScreenshot(b.get(), 2, 2, 4, 4, nullptr), -1);  // outside the source
}

TEST_F(Surfaces, PictureLoadsWithColourKeys) {
  gfx::Image img;
  img.width = 2;
  img.height = 1;
  // A 24-bit BMP stores no alpha, so the alpha checked below is the loader's work: 0 for a keyed
  // pixel and 0xFF for the others.
  img.argb = {0xFFFF00FF, 0xFF000000};
  const std::vector<uint8_t> bmp = gfx::WriteBmp(img, 24);
  // A keyed pixel becomes 0 as a whole, colour included. With key 0 the black pixel stays opaque,
  // because that 0 is read as magenta.
  const struct {
    const char* name;
    uint32_t flags;
    uint32_t key;
    uint32_t p0, p1;
  } kCases[] = {{"magenta keyed by default", 0, 0, 0x00000000, 0xFF000000},
                {"no key", VornBitmap::kNoColourKey, 0, 0xFFFF00FF, 0xFF000000},
                {"own key of 0 stands for magenta", VornBitmap::kColourKeyed, 0x000000, 0x00000000, 0xFF000000},
                {"own key set", VornBitmap::kColourKeyed, 0xFF00FF, 0x00000000, 0xFF000000}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    VornBitmap b;
    // Has to be set before the load, which takes the key from the bitmap.
    b.colour_key = c.key;
    ASSERT_EQ(gVornDevice.LoadPictureFromMemory(bmp.data(), bmp.size(), &b, c.flags | VornBitmap::kSurface, 0), 0);
    EXPECT_EQ(b.format, 7);
    EXPECT_EQ(b.width, 2);
    EXPECT_EQ(At(&b, 0, 0), c.p0);
    EXPECT_EQ(At(&b, 1, 0), c.p1);
  }
  // Through an archive entry.
  std::vector<uint8_t> mas_bytes;
  ASSERT_TRUE(BuildMasArchive({{"KEYED.BMP", bmp, true}}, 0, mas_bytes, nullptr));
  WriteBytes("pics.mas", mas_bytes);
  VornMasFile* mas = nullptr;
  ASSERT_EQ(VornEngine::OpenMasArchive(&mas, "PICS.MAS"), 0);
  VornBitmap b;
  b.flags = VornBitmap::kSurface;
  ASSERT_EQ(mas->ExtractToBitmap(&b, "keyed.bmp"), 0);
  EXPECT_EQ(At(&b, 0, 0), 0u);
  // -2 means the archive has no such entry; the -1 further down means an entry was found but is
  // not a readable picture.
  EXPECT_EQ(mas->ExtractToBitmap(&b, "none.bmp"), -2);
  const std::vector<uint8_t> junk(40, 7);
  ASSERT_TRUE(BuildMasArchive({{"JUNK.BMP", junk, false}}, 0, mas_bytes, nullptr));
  WriteBytes("junk.mas", mas_bytes);
  ASSERT_EQ(VornEngine::OpenMasArchive(&mas, "JUNK.MAS"), 0);
  EXPECT_EQ(mas->ExtractToBitmap(&b, "JUNK.BMP"), -1);
  EXPECT_STREQ(VornEngine::LastErrorText(), "Error loading bit map JUNK.BMP");

  // Converting a bitmap into another: key black with 0x800, levels by box filter.
  VornBitmap src;
  // Loaded without a key so that magenta arrives opaque, and the conversion alone decides which
  // pixel is keyed.
  ASSERT_EQ(gVornDevice.LoadPictureFromMemory(bmp.data(), bmp.size(), &src, VornBitmap::kNoColourKey | VornBitmap::kSurface, 0), 0);
  VornBitmap dst;
  // The wanted size and format are filled in before the call. Here black is cleared and magenta
  // kept, the reverse of the load from memory with key 0.
  dst.width = 2;
  dst.height = 1;
  dst.format = 8;
  ASSERT_EQ(gVornDevice.LoadPictureFromBitmap(&src, src.flags, &dst, VornBitmap::kSurface | VornBitmap::kColourKeyed, 0), 0);
  EXPECT_EQ(At(&dst, 0, 0), 0xFFFF00FFu);
  EXPECT_EQ(At(&dst, 1, 0), 0u);
}

TEST_F(Surfaces, DdsSizeRule) {
  gfx::Image img;
  img.width = img.height = 64;
  img.argb.assign(64 * 64, 0xFF808080);
  std::vector<uint8_t> dds;
  // DXT1 takes 8 bytes for each 4 x 4 block, and levels smaller than 4 still fill one block. The
  // seven levels need 343 blocks, so the file has 343 * 8 + 128 = 2872 bytes.
  ASSERT_TRUE(gfx::WriteDds(gfx::MipChain(img, 7), gfx::Format::DXT1, dds));
  EXPECT_EQ(dds.size(), 128u + 8 * (256 + 64 + 16 + 4 + 1 + 1 + 1));
  int w = 0, h = 0, f = 0, mips = 0;
  ASSERT_EQ(gVornDevice.GetPictureInfo(dds.data(), dds.size(), nullptr, &w, &h, &f, &mips), 0);
  EXPECT_EQ(f, 9);
  EXPECT_EQ(mips, 7);
  // One byte too few and one too many: the size must match exactly, so extra data at the end is
  // refused too.
  std::vector<uint8_t> cut(dds.begin(), dds.end() - 1), longer = dds;
  longer.push_back(0);
  for (auto* bad : {&cut, &longer}) {
    EXPECT_EQ(gVornDevice.GetPictureInfo(bad->data(), bad->size(), nullptr, &w, &h, &f, &mips), -1);
    EXPECT_STREQ(VornEngine::LastErrorText(), "DDS file size error for file");
  }
  // A DXT picture loads block for block into a texture of its own format.
  VornBitmap tex;
  ASSERT_EQ(gVornDevice.LoadPictureFromMemory(dds.data(), dds.size(), &tex, VornBitmap::kSystemTexture, 0), 0);
  EXPECT_EQ(tex.format, 9);
  EXPECT_EQ(tex.mip_levels, 7);
  ASSERT_EQ(gVornDevice.LoadPictureFromMemory(dds.data(), dds.size(), &tex, VornBitmap::kSystemTexture, 6), 0);
  // The file's last 8 bytes are the one block of the 1 x 1 level.
  EXPECT_EQ(std::memcmp(tex.MainSurface(6)->bits(), dds.data() + dds.size() - 8, 8), 0);
}

TEST_F(Surfaces, RenderTargetTextures) {
  auto rt = Make(64, 32, 6, VornBitmap::kVideoTexture | VornBitmap::kRenderTargetTexture);
  EXPECT_TRUE(rt->flags & VornBitmap::kRenderTargetUsable);
  EXPECT_EQ(rt->format, 5);  // the 16-bit render-target format A1R5G5B5 of the headless adapter
  ASSERT_NE(rt->depth, nullptr);
  EXPECT_EQ(rt->depth->MainSurface()->width(), 64);
  // A fill goes through the device as a clear, and the back buffer comes back.
  ASSERT_EQ(gVornDevice.FillRect(rt.get(), 2, 2, 4, 4, 0xFF00FF00), 0);
  // Alpha gives 0x8000 and green 31 << 5 = 0x03E0. ColourTo16 leaves the alpha bit out, so this
  // value also shows that the fill was a device clear.
  EXPECT_EQ(At(rt.get(), 3, 3), 0x83E0u);
  EXPECT_EQ(At(rt.get(), 0, 0), 0u);
  EXPECT_EQ(gVornDevice.Device()->GetRenderTarget(), gVornDevice.Device()->GetBackBuffer());
  // Binding the texture switches the depth surface along with the colour target.
  ASSERT_EQ(gVornDevice.SetRenderTarget(rt.get(), true), 0);
  EXPECT_EQ(gVornDevice.Device()->GetRenderTarget(), rt->video_texture->level(0));
  EXPECT_EQ(gVornDevice.Device()->GetDepthStencil(), rt->depth->MainSurface());
  ASSERT_EQ(gVornDevice.SetRenderTarget(nullptr, true), 0);
  EXPECT_EQ(gVornDevice.Device()->GetRenderTarget(), gVornDevice.Device()->GetBackBuffer());
  auto no_depth = Make(16, 16, 8, VornBitmap::kVideoTexture | VornBitmap::kRenderTargetTexture | VornBitmap::kNoDepth);
  EXPECT_EQ(no_depth->depth, nullptr);
  // Creating without a device is a failure with the device message.
  VornEngine::RestoreDesktop();
  VornBitmap b;
  b.width = b.height = 4;
  b.flags = VornBitmap::kSurface;
  EXPECT_EQ(gVornDevice.CreateSurface(&b, 1), -1);
  EXPECT_EQ(std::string(VornEngine::LastErrorText()).rfind("Could not allocate DirectDraw surface - 0x", 0), 0u);
}
