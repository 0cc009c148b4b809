/*
 * Writes small pictures into the test folder, loads them as textures or bitmaps and checks the
 * size, level count, format and pixels that result. The texture reduction is engine-wide state, so
 * it is set before the loads it should affect. Textures made through the engine are shared by name
 * and counted, while those declared in a test stand alone. The tests open the display themselves,
 * which lets one of them look at the engine before a device exists.
 */
#include <cstring>

#include "engine/device.h"
#include "engine/texture.h"
#include "platform/gfx/picture_writer.h"
#include "tests/engine/engine_fixture.h"

namespace {
// Gives the bytes of a one-colour picture. The BMP form is 24-bit and drops the colour's alpha,
// and levels matters only when dds is true.
std::vector<uint8_t> Solid(int w, int h, uint32_t colour, bool dds = false, int levels = 1) {
  gfx::Image img;
  img.width = w;
  img.height = h;
  img.argb.assign(static_cast<size_t>(w) * h, colour);
  if (!dds) return gfx::WriteBmp(img, 24);
  std::vector<uint8_t> out;
  gfx::WriteDds(gfx::MipChain(img, levels), gfx::Format::A8R8G8B8, out);
  return out;
}
}  // namespace

class Textures : public EngineTest {
 protected:
  // Not part of SetUp, because one test first checks a lookup without a device.
  void OpenDisplay() {
    ASSERT_EQ(VornEngine::Create(&engine_, nullptr, 0, 0, 0), 0);
    ASSERT_EQ(VornEngine::SetDisplayMode(0, 640, 480, 8, 0x1, 0), 0);
  }
  VornEngine* engine_ = nullptr;
};

TEST_F(Textures, ReductionAndLevels) {
  OpenDisplay();
  WriteBytes("wide.bmp", Solid(512, 256, 0xFF336699));
  VornEngine::SetTextureReduction(2);
  // Reduction 2 halves each side twice: 512 x 256 becomes 128 x 64. Asking for nine levels or for
  // none gives six, from 128 x 64 down to 4 x 2; asking for one is honoured.
  const struct {
    const char* name;
    int asked;
    int width, height, levels;
  } kCases[] = {{"nine levels asked", 9, 128, 64, 6}, {"one level asked", 1, 128, 64, 1}, {"none asked", 0, 128, 64, 6}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    VornTexture t;
    t.mip_levels = c.asked;
    ASSERT_EQ(t.LoadPicture("WIDE.BMP", 0, 0x4), 0) << VornEngine::LastErrorText();
    EXPECT_EQ(t.bitmap->width, c.width);
    EXPECT_EQ(t.bitmap->height, c.height);
    EXPECT_EQ(t.mip_levels, c.levels);
    EXPECT_STREQ(t.name, "WIDE.BMP");
  }
  // A texture flagged full size keeps its size; the device limit comes first.
  VornTexture full;
  full.flags = VornTexture::kFullSize;
  ASSERT_EQ(full.LoadPicture("wide.bmp", 0, 0x4), 0);
  EXPECT_EQ(full.bitmap->width, 512);
  VornEngine::ResetForTest();
  // The changed adapter is installed after the reset and before Create, so the new device starts
  // with the 600-pixel limit. A width of 1024 exceeds it and 512 fits; reduction 2 on top would
  // have given 128.
  gfx::AdapterConfig small = gfx::HeadlessAdapter();
  small.caps.max_texture_width = small.caps.max_texture_height = 600;
  gfx::SetAdaptersForTest({small});
  ASSERT_EQ(VornEngine::Create(&engine_, nullptr, 0, 0, 0), 0);
  ASSERT_EQ(VornEngine::SetDisplayMode(0, 640, 480, 8, 0x1, 0), 0);
  VornEngine::SetTextureReduction(2);
  WriteBytes("big.bmp", Solid(1024, 512, 0xFF336699));
  VornTexture limited;
  ASSERT_EQ(limited.LoadPicture("big.bmp", 0, 0x4), 0);
  EXPECT_EQ(limited.bitmap->width, 512);  // halved once for the device, then no reduction
  EXPECT_EQ(limited.bitmap->height, 256);
}

// A reduced JPEG texture is decoded at the reduced size by the decoder itself
// (what djpeg's scaling gives), not decoded whole and filtered down.
TEST_F(Textures, ReducedJpegsUseTheDecodersScaling) {
  OpenDisplay();
  // The channels differ on purpose: a ramp across, a product pattern, and a bright line every
  // fourth row. Detail inside each 4 x 4 cell makes another way of scaling show up as different
  // pixels.
  std::string ppm = "P6\n64 32\n255\n";
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      ppm.push_back(static_cast<char>(x * 4));
      ppm.push_back(static_cast<char>((x * y) % 256));
      ppm.push_back(static_cast<char>(y % 4 ? 40 : 220));
    }
  Write("src.ppm", ppm);
  // Needs cjpeg and djpeg on the path. Scale 1/4 matches reduction 2, turning 64 x 32 into 16 x 8.
  ASSERT_EQ(swtest::RunCommand("cd '" + Path("") + "' && cjpeg -quality 90 src.ppm > pic.jpg && "
                               "djpeg -dct int -rgb -scale 1/4 -ppm pic.jpg > quarter.ppm"),
            0);
  std::string quarter;
  ASSERT_TRUE(swtest::ReadFile(Path("quarter.ppm"), quarter));
  const std::string header = "P6\n16 8\n255\n";
  ASSERT_EQ(quarter.size(), header.size() + 16u * 8 * 3);
  VornEngine::SetTextureReduction(2);
  VornTexture t;
  t.mip_levels = 1;
  // Loaded without a colour key, so that no pixel is altered before the exact comparison.
  ASSERT_EQ(t.LoadPicture("PIC.JPG", 0, VornBitmap::kSurface | VornBitmap::kNoColourKey), 0) << VornEngine::LastErrorText();
  ASSERT_EQ(t.bitmap->width, 16);
  ASSERT_EQ(t.bitmap->height, 8);
  int differences = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) {
      uint32_t got = 0;
      ASSERT_EQ(t.bitmap->GetPixel(x, y, &got), 0);
      const auto* p = reinterpret_cast<const uint8_t*>(quarter.data() + header.size() + (y * 16 + x) * 3);
      differences += got != (static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2]);
    }
  EXPECT_EQ(differences, 0);
}

TEST_F(Textures, DdsLevelsAndReduction) {
  OpenDisplay();
  WriteBytes("one.dds", Solid(64, 64, 0xFF112233, true, 1));
  // The stored levels are 64 x 32, 32 x 16, 16 x 8 and 8 x 4. Reduction 2 skips the first two,
  // which leaves 16 x 8 and two levels.
  WriteBytes("chain.dds", Solid(64, 32, 0xFF445566, true, 4));
  VornEngine::SetTextureReduction(2);
  VornTexture one;
  ASSERT_EQ(one.LoadDds("ONE.DDS", 0, 0x4), 0) << VornEngine::LastErrorText();
  EXPECT_EQ(one.bitmap->width, 64);  // one stored level under reduction 2: full size
  EXPECT_EQ(one.mip_levels, 1);
  VornTexture chain;
  chain.mip_levels = 4;
  ASSERT_EQ(chain.LoadDds("chain.dds", 0, 0x4), 0);
  EXPECT_EQ(chain.bitmap->width, 16);
  EXPECT_EQ(chain.bitmap->height, 8);
  EXPECT_EQ(chain.mip_levels, 2);
  uint32_t pixel = 0;
  ASSERT_EQ(chain.bitmap->GetPixel(3, 3, &pixel), 0);
  EXPECT_EQ(pixel, 0x445566u);
  // One stored level at reduction 1 keeps that level (skipping it would copy
  // past the data).
  VornEngine::SetTextureReduction(1);
  VornTexture kept;
  ASSERT_EQ(kept.LoadDds("one.dds", 0, 0x4), 0);
  EXPECT_EQ(kept.bitmap->width, 64);
  VornTexture not_dds;
  EXPECT_EQ(not_dds.LoadDds("one.bmp", 0, 0x4), -1);
}

TEST_F(Textures, BlankTexturesEngineListAndKeys) {
  OpenDisplay();
  VornTexture a;
  EXPECT_EQ(a.Create("SCREEN", 640, 480, 6, 0x4), -1);
  EXPECT_STREQ(VornEngine::LastErrorText(), "Texture SCREEN size not power of 2");
  VornTexture b;
  // A height of 1 is accepted, being 2 to the power 0; the sides need not be equal.
  EXPECT_EQ(b.Create("LINE", 4096, 1, 6, 0x4), 0);

  WriteBytes("gauge.bmp", Solid(32, 32, 0xFFFF00FF));
  VornTexture *t1 = nullptr, *t2 = nullptr;
  ASSERT_EQ(VornEngine::CreateTexture(&t1, "gauge.bmp", 0, 0, 0, 0, 0x804, 0), 0) << VornEngine::LastErrorText();
  // The name differs only in case, so the engine hands out the texture it already has and raises
  // its use count.
  ASSERT_EQ(VornEngine::CreateTexture(&t2, "GAUGE.BMP", 0, 0, 0, 0, 0x804, 0), 0);
  EXPECT_EQ(t1, t2);
  EXPECT_EQ(t1->use_count, 2);
  // A colour-keyed load with key 0 keys magenta, in the 1-bit-alpha format.
  EXPECT_EQ(t1->bitmap->format, 5);
  gfx::Surface* s = t1->bitmap->MainSurface();
  EXPECT_EQ(gfx::ReadPixel(s->format(), s->bits()) >> 24, 0u);  // transparent
  // Both pointers name one object, so each release gives back one of its two uses. The count of 1
  // also shows that b, made directly, is not in the engine's list.
  VornEngine::ReleaseTexture(t1);
  EXPECT_EQ(engine_textures::Count(), 1);
  VornEngine::ReleaseTexture(t2);
  EXPECT_EQ(engine_textures::Count(), 0);
  EXPECT_EQ(VornEngine::CreateTexture(&t1, "missing.bmp", 0, 0, 0, 0, 0x4, 0), -1);
}

TEST_F(Textures, BitmapFilesAndLevelFiles) {
  // Without a device nothing is located, and no message is left.
  VornBitmap none;
  VornEngine::ClearLastError();
  EXPECT_EQ(none.LocateFile("SKY.BMP"), -1);
  EXPECT_STREQ(VornEngine::LastErrorText(), "");
  OpenDisplay();
  Write("maps/.keep", "");
  WriteBytes("maps/sky.bmp", Solid(16, 16, 0xFF0000FF));
  // Each level has its own colour, so the loop below can tell a level read from its file from one
  // scaled down from the 16 x 16 picture.
  WriteBytes("maps/SKY_MIP01.BMP", Solid(8, 8, 0xFF00FF00));
  WriteBytes("maps/sky_mip02.bmp", Solid(4, 4, 0xFFFF0000));
  VornEngine::AddSearchPath("MAPS\\");
  VornBitmap b;
  // Set before the load, which otherwise would not know that three levels are wanted.
  b.mip_levels = 3;
  ASSERT_EQ(b.LoadFile("SKY.BMP", 0, 0, 8, VornBitmap::kSystemTexture | VornBitmap::kCopyAllLevels), 0)
      << VornEngine::LastErrorText();
  const uint32_t expect[3] = {0x0000FF, 0x00FF00, 0xFF0000};
  for (int level = 0; level < 3; ++level) {
    gfx::Surface* s = b.MainSurface(level);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->width(), 16 >> level);
    EXPECT_EQ(gfx::ReadPixel(s->format(), s->bits()) & 0xFFFFFF, expect[level]) << level;
  }
  VornBitmap missing;
  missing.flags = VornBitmap::kSurface;
  Write("other/.keep", "");
  VornEngine::AddSearchPath("other");
  EXPECT_EQ(missing.LocateFile("gone.bmp"), -1);
  // Two folders were searched; the message names the first one added, in capitals.
  EXPECT_STREQ(VornEngine::LastErrorText(), "Could not locate bitmap file MAPS\\GONE.BMP");
  // Blit clipping: a destination x of -10 copies from 10 pixels further right.
  VornBitmap src, dst;
  ASSERT_EQ(src.Create(32, 4, 8, VornBitmap::kSurface), 0);
  ASSERT_EQ(dst.Create(32, 4, 8, VornBitmap::kSurface), 0);
  ASSERT_EQ(src.FillRect(10, 0, 1, 4, 0xFFABCDEF), 0);
  // The ten columns left of the target are cut off and the source start moves from 0 to 10, so the
  // marked column 10 lands at x = 0.
  ASSERT_EQ(src.Blit(0, 0, &dst, -10, 0, 20, 4, -2), 0);
  uint32_t px = 0;
  ASSERT_EQ(dst.GetPixel(0, 0, &px), 0);
  EXPECT_EQ(px, 0xABCDEFu);
  dst.flags |= VornBitmap::kChanged;
  EXPECT_EQ(dst.FillRect(0, 0, 0, 4, 0), 0);  // nothing to fill: the flag stays
  EXPECT_TRUE(dst.flags & VornBitmap::kChanged);
  VornBitmap undefined;
  VornEngine::RestoreDesktop();
  // Without a display, format 0 has nothing to resolve to and fails; with 0x8000 the same call
  // succeeds and stores 255.
  EXPECT_EQ(undefined.SetFormat(0, 0), -1);
  EXPECT_STREQ(VornEngine::LastErrorText(), "Undefined video format");
  EXPECT_EQ(undefined.SetFormat(0, 0x8000), 0);
  EXPECT_EQ(undefined.format, 255);
}
