// The composite texture: working sizes and their bounds, the word and layer quads
// read back from the recorded polygon, the alpha pass, and the TGA file checked by
// Pillow, numpy and ImageMagick against the result bitmap's own pixels.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/bitmap.h"
#include "engine/polygon.h"
#include "engine/texture.h"
#include "presentation/composite_texture.h"
#include "tests/presentation/toolkit_fixture.h"

namespace {

// Takes one CompositeTexture through its life: Create sizes the composite and word surfaces and
// the result texture, DrawWord and DrawQuad leave their geometry in a polygon, and CopyTo or
// SaveTga carries the composite into the result. The tests read the polygon through Corners and
// single bitmap words through Pixel, so they judge stored values and not a rendered screen. Create
// must succeed before any drawing, copying or saving can. Rotated corners and the saved file are
// also compared in Python, which does the sums independently.
class CompositeTest : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    OpenDisplay();
  }
  void TearDown() override {
    // composite_ is a member and outlives TearDown, so its textures are given back by hand before
    // the base class takes down what SetUp built.
    composite_.Destroy();
    ToolkitTest::TearDown();
  }
  // The ARGB word at (x, y) of a 32-bit bitmap.
  static uint32_t Pixel(VornBitmap* b, int x, int y) {
    const uint8_t* bits = b->Lock(0x100, 0);
    // A marker word makes the caller's comparison fail instead of reading through a null pointer.
    if (!bits) return 0xDEADBEEF;
    uint32_t v = 0;
    // Rows are pitch bytes apart, which need not be 4 times the width: (11, 6) lies at 6 * pitch +
    // 44. memcpy makes no demand on alignment.
    std::memcpy(&v, bits + static_cast<size_t>(y) * static_cast<size_t>(b->pitch) + 4 * static_cast<size_t>(x), 4);
    b->Unlock(0);
    return v;
  }
  // Flattens the quad to x, y, u, v for each vertex, so corner i starts at index 4 * i; depth and
  // colour are dropped.
  static std::vector<float> Corners(const VornPolygon* q) {
    std::vector<float> out;
    for (int i = 0; i < 4; ++i) {
      float x = 0, y = 0, z = 0, u = 0, v = 0;
      uint32_t c = 0;
      q->GetVertex(i, &x, &y, &z, &u, &v, &c);
      out.insert(out.end(), {x, y, u, v});
    }
    return out;
  }
  CompositeTexture composite_;
};

TEST_F(CompositeTest, CreateTakesPowersOfTwoWithinTheDeviceAndKeepsNothingOnFailure) {
  // Each side is rounded up by itself to a power of two: 300 gives 512, 200 gives 256, and 1 stays
  // 1. 4096 is taken and 4097 refused. For (1 << 30) + 1 the next power is 2^31, which int32_t
  // cannot hold, so that size must end in a refusal and not in an overflow.
  const struct {
    int32_t w, h;
    bool ok;
    int32_t ww, wh;
  } kCases[] = {
      {300, 200, true, 512, 256}, {256, 256, true, 256, 256}, {1, 1, true, 1, 1},   {257, 3, true, 512, 4},
      {4096, 2, true, 4096, 2},   {0, 10, false, 0, 0},       {10, -1, false, 0, 0}, {INT_MAX, 1, false, 0, 0},
      {1, INT_MIN, false, 0, 0},  {4097, 1, false, 0, 0},     {(1 << 30) + 1, 1, false, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    // A good set first, so a failure is seen to drop it.
    ASSERT_TRUE(composite_.Create(16, 16));
    EXPECT_EQ(composite_.Create(c.w, c.h), c.ok);
    EXPECT_EQ(composite_.WorkingWidth(), c.ww);
    EXPECT_EQ(composite_.WorkingHeight(), c.wh);
    EXPECT_EQ(composite_.GetTexture() != nullptr, c.ok);
    // Both textures are registered under fixed names, so the lookup shows whether a failed Create
    // left the earlier 16 x 16 set behind.
    EXPECT_EQ(VornEngine::FindTexture("CompositeTex") != nullptr, c.ok);
    EXPECT_EQ(VornEngine::FindTexture("WordTex") != nullptr, c.ok);
    if (c.ok) {
      EXPECT_EQ(composite_.GetTexture()->width, c.ww);
      EXPECT_EQ(composite_.GetTexture()->bits_per_pixel, 32);
      EXPECT_EQ(composite_.CompositeSurface()->width, c.ww);
      EXPECT_EQ(composite_.WordSurface()->height, c.wh);
    } else {
      EXPECT_FALSE(composite_.DrawLayer(composite_.GetTexture(), 0));
      EXPECT_FALSE(composite_.CopyTo(nullptr, true));
      EXPECT_FALSE(composite_.SaveTga(Path("x.tga").c_str(), nullptr, true));
    }
  }
  composite_.Destroy();
  EXPECT_EQ(engine_textures::Count(), 0);
}

TEST_F(CompositeTest, AWordIsStretchedIntoItsRectangleFromACleanWordSurface) {
  LoadFont("MONO", 10, 14);
  ASSERT_TRUE(composite_.Create(300, 200));
  VornBitmap* word = composite_.WordSurface();
  ASSERT_EQ(word->FillRect(0, 0, 512, 256, 0xFF123456u), 0);
  // A MONO letter takes 10 x 14 pixels, so AB covers 20 x 14 of the 512 x 256 word surface, and u,
  // v mark the far corner of that area. Sixty letters would need 600 pixels, so u is held at 1.0.
  const struct {
    const char* text;
    float u, v;
  } kCases[] = {
      {"AB", 20.0f / 512, 14.0f / 256},
      // wider than the working size: the extent stops at the whole texture
      {"ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJ", 1.0f, 14.0f / 256},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(composite_.DrawWord(c.text, "MONO", 0xFFFF0000u, 0.1f, 0.1f, 0.5f, 0.2f, 0.0f));
    // The fractions are scaled by the working size: left 0.1 * 512 = 51.2, right 51.2 + 0.5 * 512
    // = 307.2, top 0.1 * 256 = 25.6, bottom 25.6 + 0.2 * 256 = 76.8. Vertices run top left, bottom
    // left, bottom right, top right.
    const std::vector<float> q = Corners(composite_.Quad());
    const std::vector<float> want = {51.2f,  25.6f, 0,   0,   51.2f,  76.8f, 0, c.v,
                                     307.2f, 76.8f, c.u, c.v, 307.2f, 25.6f, c.u, 0};
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(q[i], want[i], 1e-4) << i;
    // This pixel is below the 14 text rows, so it shows the background: white with zero alpha, no
    // longer the opaque fill made above.
    EXPECT_EQ(Pixel(word, 500, 250), 0x00FFFFFFu);
  }
  uint32_t colour = 0;
  // The word was asked for in red, yet the vertex stays opaque white, so the quad itself adds no
  // tint.
  composite_.Quad()->GetVertex(0, nullptr, nullptr, nullptr, nullptr, nullptr, &colour);
  EXPECT_EQ(colour, 0xFFFFFFFFu);
  EXPECT_FALSE(composite_.DrawWord("AB", "NOFONT", 0, 0, 0, 1, 1, 0));
  EXPECT_FALSE(composite_.DrawWord(nullptr, "MONO", 0, 0, 0, 1, 1, 0));
  EXPECT_FALSE(composite_.DrawWord("AB", nullptr, 0, 0, 0, 1, 1, 0));
}

TEST_F(CompositeTest, RotatedQuadCornersMatchNumpy) {
  ASSERT_TRUE(composite_.Create(512, 256));
  const float kAngles[] = {30.0f, -45.0f, 90.0f, 180.0f, 371.5f};
  std::string script = "import numpy as np\nW, H = 512, 256\nx, y, w, h = 0.25, 0.5, 0.375, 0.125\n";
  script += "x0, y0, qw, qh = W * x, H * y, W * w, H * h\n";
  for (float angle : kAngles) {
    // Unrotated, the box is 192 x 32 with its top left corner at (128, 128), and that corner is
    // the pivot. At 90 degrees the top right corner goes from (320, 128) to (128, 320), as y grows
    // downwards.
    ASSERT_TRUE(composite_.DrawQuad(nullptr, 0x80FFFFFFu, 0.25f, 0.5f, 0.375f, 0.125f, 0.5f, 0.75f, angle));
    const std::vector<float> q = Corners(composite_.Quad());
    char line[256];
    std::snprintf(line, sizeof line, "got = np.array([[%.6f, %.6f], [%.6f, %.6f], [%.6f, %.6f], [%.6f, %.6f]])\n",
                  q[0], q[1], q[4], q[5], q[8], q[9], q[12], q[13]);
    script += line;
    // This rounded factor has to agree with the one behind the quad. It is about 1.04e-6 above pi
    // / 180, which at 371.5 degrees moves the far corner, 194.65 pixels from the pivot, by about
    // 0.075 pixel, well past the tolerance.
    script += "a = np.float64(" + std::to_string(angle) + ") * 0.01745433\n";
    script += "r = np.hypot(qw, qh)\nd = np.arctan2(qh, qw)\n";
    script += "want = np.array([[x0, y0], [x0 + qh * np.cos(a + np.pi / 2), y0 + qh * np.sin(a + np.pi / 2)],"
              " [x0 + r * np.cos(a + d), y0 + r * np.sin(a + d)], [x0 + qw * np.cos(a), y0 + qw * np.sin(a)]])\n";
    script += "assert np.allclose(got, want, atol=2e-3), (" + std::to_string(angle) + ", got, want)\n";
  }
  script += "print('ok')\n";
  std::string out;
  EXPECT_EQ(Python(script, &out), 0) << out;
}

TEST_F(CompositeTest, CopyToTakesAlphaFromALargeEnoughArgbSourceElseOpaqueDecides) {
  ASSERT_TRUE(composite_.Create(64, 32));
  ASSERT_EQ(composite_.CompositeSurface()->FillRect(0, 0, 64, 32, 0x40112233u), 0);
  VornBitmap* mask = nullptr;
  VornBitmap* small = nullptr;
  VornBitmap* rgb = nullptr;
  ASSERT_EQ(VornEngine::CreateBitmap(&mask, 128, 32, 8, VornBitmap::kSurface), 0);
  ASSERT_EQ(VornEngine::CreateBitmap(&small, 64, 16, 8, VornBitmap::kSurface), 0);
  ASSERT_EQ(VornEngine::CreateBitmap(&rgb, 64, 32, 6, VornBitmap::kSurface), 0);
  // The mask is white with zero alpha except for a 4 x 4 block from (10, 5), so (11, 6) is inside
  // the block and (0, 0) outside. White must never reach the result: a mask gives its alpha only.
  ASSERT_EQ(mask->FillRect(0, 0, 128, 32, 0x00FFFFFFu), 0);
  ASSERT_EQ(mask->FillRect(10, 5, 4, 4, 0xC0000000u), 0);
  ASSERT_EQ(small->FillRect(0, 0, 64, 16, 0x80000000u), 0);
  // A usable mask beats opaque, opaque sets alpha to 0xFF, and with neither the composite keeps
  // its own 0x40. A mask that is too small or 16-bit is passed over as if it were null, and CopyTo
  // still returns true.
  const struct {
    const char* what;
    VornBitmap* alpha;
    bool opaque;
    uint32_t at_11_6, at_0_0;
  } kCases[] = {
      {"mask", mask, false, 0xC0112233u, 0x00112233u},
      {"mask wins over opaque", mask, true, 0xC0112233u, 0x00112233u},
      {"smaller mask, opaque", small, true, 0xFF112233u, 0xFF112233u},
      {"smaller mask alone", small, false, 0x40112233u, 0x40112233u},
      {"16-bit mask, opaque", rgb, true, 0xFF112233u, 0xFF112233u},
      {"opaque", nullptr, true, 0xFF112233u, 0xFF112233u},
      {"neither", nullptr, false, 0x40112233u, 0x40112233u},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // Zeroed for each case, so a copy that did nothing cannot pass on the words left by the case
    // before.
    ASSERT_EQ(composite_.GetTexture()->FillRect(0, 0, 64, 32, 0u), 0);
    EXPECT_TRUE(composite_.CopyTo(c.alpha, c.opaque));
    EXPECT_EQ(Pixel(composite_.GetTexture(), 11, 6), c.at_11_6);
    EXPECT_EQ(Pixel(composite_.GetTexture(), 0, 0), c.at_0_0);
  }
  VornEngine::FreeBitmap(mask);
  VornEngine::FreeBitmap(small);
  VornEngine::FreeBitmap(rgb);
}

// Pixels put into the composite through fills and a blit; the TGA is then read by
// Pillow and ImageMagick and compared with the result bitmap's words.
TEST_F(CompositeTest, SavedTgaReadsBackInPillowAndImageMagick) {
  ASSERT_TRUE(composite_.Create(300, 200));
  VornBitmap* surface = composite_.CompositeSurface();
  // The picture has the working size, 512 x 256, not the 300 x 200 asked for. Unlike top and
  // bottom rows and a marked right column would reveal a flipped or shifted file.
  ASSERT_EQ(surface->FillRect(0, 0, 512, 256, 0xFF204060u), 0);
  ASSERT_EQ(surface->FillRect(0, 0, 512, 1, 0x80FF0000u), 0);      // top row
  ASSERT_EQ(surface->FillRect(0, 255, 512, 1, 0x1000FF00u), 0);    // bottom row
  ASSERT_EQ(surface->FillRect(300, 100, 50, 20, 0xC00000FFu), 0);
  ASSERT_EQ(surface->FillRect(511, 0, 1, 256, 0x7F123456u), 0);    // right column
  VornBitmap* stamp = nullptr;
  ASSERT_EQ(VornEngine::CreateBitmap(&stamp, 8, 8, 8, VornBitmap::kSurface), 0);
  ASSERT_EQ(stamp->FillRect(0, 0, 8, 8, 0xFFABCDEFu), 0);
  ASSERT_EQ(stamp->FillRect(0, 0, 4, 4, 0x01020304u), 0);
  // The blit must copy all four bytes without blending: (21, 31) receives stamp pixel (1, 1),
  // whose alpha is only 1, and has to read 0x01020304.
  ASSERT_EQ(stamp->Blit(0, 0, surface, 20, 30, 8, 8, -1), 0);
  VornEngine::FreeBitmap(stamp);

  // No CopyTo comes first, because SaveTga fills the result texture itself. With no mask and
  // opaque false, the composite's alpha goes through unchanged.
  ASSERT_TRUE(composite_.SaveTga(Path("car.tga").c_str(), nullptr, false));
  // The result's own words, row by row, for the script to compare with.
  VornBitmap* result = composite_.GetTexture();
  std::string words;
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 512; ++x) {
      const uint32_t v = Pixel(result, x, y);
      words.append(reinterpret_cast<const char*>(&v), 4);
    }
  Write("words.raw", words);
  ASSERT_EQ(Pixel(result, 0, 0), 0x80FF0000u);
  ASSERT_EQ(Pixel(result, 21, 31), 0x01020304u);

  // The 18-byte header says uncompressed true colour (2), sides 0x0200 and 0x0100 with the low
  // byte first, 32 bits, and 0x28 for 8 alpha bits with the first row at the top. The script
  // reorders the ARGB words into Pillow's RGBA before comparing.
  const std::string script = R"(
import os, shutil, subprocess
import numpy as np
from PIL import Image
data = open('car.tga', 'rb').read()
assert len(data) == 18 + 512 * 256 * 4, len(data)
header = bytes([0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x02, 0x00, 0x01, 32, 0x28])
assert data[:18] == header, data[:18]
words = np.frombuffer(open('words.raw', 'rb').read(), dtype='<u4').reshape(256, 512)
want = np.stack([(words >> 16) & 255, (words >> 8) & 255, words & 255, words >> 24], axis=-1).astype(np.uint8)
im = Image.open('car.tga')
assert im.size == (512, 256) and im.mode == 'RGBA', (im.size, im.mode)
got = np.asarray(im)
assert (got == want).all(), np.argwhere(got != want)[:5]
assert tuple(got[0, 0]) == (255, 0, 0, 128) and tuple(got[255, 0]) == (0, 255, 0, 16)
out = subprocess.run(['identify', 'car.tga'], capture_output=True, text=True, check=True).stdout
assert ' 512x256 ' in out, out
subprocess.run(['convert', 'car.tga', 'car.png'], check=True)
png = np.asarray(Image.open('car.png').convert('RGBA'))
assert (png == want).all(), np.argwhere(png != want)[:5]
print('ok')
)";
  std::string out;
  EXPECT_EQ(Python(script, &out), 0) << out;
}

TEST_F(CompositeTest, AFailedSaveLeavesNoFile) {
  ASSERT_TRUE(composite_.Create(16, 16));
  Write("plain", "not a folder");
  // One path lacks its folder and the other has a plain file in the folder's place, so neither can
  // be opened for writing.
  const std::string kTargets[] = {Path("missing/out.tga"), Path("plain/out.tga")};
  for (const std::string& target : kTargets) {
    SCOPED_TRACE(target);
    EXPECT_FALSE(composite_.SaveTga(target.c_str(), nullptr, true));
    std::FILE* f = std::fopen(target.c_str(), "rb");
    EXPECT_EQ(f, nullptr);
    if (f) std::fclose(f);
  }
  EXPECT_TRUE(composite_.SaveTga(Path("out.tga").c_str(), nullptr, true));
}

}  // namespace
