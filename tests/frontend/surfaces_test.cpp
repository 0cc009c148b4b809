// Cached surfaces: pictures found by name without case (or by their ".DDS"
// twin), turned into power-of-two textures on first use; blank surfaces; the
// release rule and the purge; the must-load rule through the exit seam.
#include "frontend/surfaces.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "engine/texture.h"
#include "frontend/screen_quad.h"
#include "tests/frontend/frontend_fixture.h"

namespace {

// Fixture with an open screen, an application, and helpers to write pictures and look into the
// textures made from them. Tests that run several cases create an application for each, so that no
// cached entry carries over.
class Surfaces : public FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    OpenScreen(800, 600);
  }
  // A picture of one colour written by our TGA writer.
  void Picture(const std::string& rel, int w, int h, uint32_t argb) {
    gfx::Image img{w, h, std::vector<uint32_t>(static_cast<size_t>(w) * h, argb)};
    WriteBytes(rel, gfx::WriteTga(img, 32, false, false));
  }
  // Reads one pixel of the texture's main surface, assuming four bytes a pixel. An entry without a
  // texture gives 0, which differs from each colour the tests expect.
  static uint32_t Texel(const SurfaceEntry* e, int x, int y) {
    const gfx::Surface* s = e && e->texture ? e->texture->bitmap->MainSurface() : nullptr;
    if (!s) return 0;
    return gfx::ReadPixel(s->format(), s->bits() + static_cast<size_t>(y) * s->pitch() + static_cast<size_t>(x) * 4);
  }
  static int TextureWidth(const SurfaceEntry* e) { return e && e->texture ? e->texture->bitmap->width : 0; }
  static int TextureHeight(const SurfaceEntry* e) { return e && e->texture ? e->texture->bitmap->height : 0; }
  TestOptionsApp app_;
};

TEST_F(Surfaces, APictureBecomesAPowerOfTwoTextureOnFirstUse) {
  Picture("pic.tga", 300, 200, 0xFF112233u);
  SurfaceEntry* e = app_.LoadSurface("pic.tga", false, false, true);
  ASSERT_NE(e, nullptr);
  EXPECT_FALSE(e->Loaded());  // nothing before the first use
  // The other spelling finds the same entry and adds none, as the count below confirms.
  EXPECT_EQ(app_.LoadSurface("PIC.TGA", false, false, true), e);
  // GetSurface is the first use: it loads the file and makes the texture.
  ASSERT_NE(e->GetSurface(), nullptr);
  EXPECT_EQ(TextureWidth(e), 512);
  EXPECT_EQ(TextureHeight(e), 256);
  // The scales are the share of the texture the picture covers: 300 / 512 = 0.5859375 and 200 /
  // 256 = 0.78125. Both are exact in binary, so plain equality is enough.
  EXPECT_EQ(e->uScale, 0.5859375f);
  EXPECT_EQ(e->vScale, 0.78125f);
  EXPECT_EQ(e->width, 300);
  EXPECT_EQ(e->height, 200);
  EXPECT_EQ(Texel(e, 299, 199) & 0xFFFFFF, 0x112233u);  // the picture in the top-left corner
  EXPECT_EQ(app_.SurfaceCount(), 1);
  // Load now: loaded at once.
  Picture("now.tga", 16, 16, 0xFF445566u);
  SurfaceEntry* now = app_.LoadSurface("now.tga", false, true, true);
  ASSERT_NE(now, nullptr);
  EXPECT_TRUE(now->Loaded());
}

TEST_F(Surfaces, TheDdsTwinWinsAndNamesTheEntry) {
  // The bitmap is red and its twin blue, so the pixel tells which file was read, whatever the
  // entry is called. The two refused names fail although both files exist in the tree.
  const struct {
    const char* what;
    bool bmp, dds;
    const char* ask;
    const char* name;  // null: no entry
    uint32_t pixel;
  } kCases[] = {
      {"both", true, true, "pic.bmp", "pic.DDS", 0x0000FFu},
      {"only the picture", true, false, "pic.bmp", "pic.bmp", 0xFF0000u},
      {"only the twin", false, true, "pic.bmp", "pic.DDS", 0x0000FFu},
      {"neither", false, false, "pic.bmp", nullptr, 0},
      {"a name without a dot", false, true, "pic", "pic.DDS", 0x0000FFu},
      {"an absolute name", true, true, "/etc/pic.bmp", nullptr, 0},
      {"a name leaving the tree", true, true, "..\\pic.bmp", nullptr, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TestOptionsApp app;
    // Both files are removed first, so that each case sees only those it writes. The path cache is
    // cleared too, as it could still hold the names of the case before.
    std::remove(Path("pic.bmp").c_str());
    std::remove(Path("pic.DDS").c_str());
    plat::ClearPathCache();
    gfx::Image red{8, 8, std::vector<uint32_t>(64, 0xFFFF0000u)};
    gfx::Image blue{8, 8, std::vector<uint32_t>(64, 0xFF0000FFu)};
    if (c.bmp) WriteBytes("pic.bmp", gfx::WriteBmp(red, 24));
    if (c.dds) {
      std::vector<uint8_t> dds;
      ASSERT_TRUE(gfx::WriteDds({blue}, gfx::Format::A8R8G8B8, dds));
      WriteBytes("pic.DDS", dds);
    }
    SurfaceEntry* e = app.LoadSurface(c.ask, false, true, true);
    if (!c.name) {
      EXPECT_EQ(e, nullptr);
      continue;
    }
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->Name(), c.name);
    EXPECT_EQ(Texel(e, 3, 3) & 0xFFFFFF, c.pixel);
    // The entry may be called pic.DDS, but asking for pic.bmp again must reach it and not make a
    // second one.
    EXPECT_EQ(app.LoadSurface(c.ask, false, false, true), e);  // found again by the name asked for
  }
}

TEST_F(Surfaces, MustLoadEndsTheProgramThroughTheExitSeam) {
  Write("bad.bmp", "BM not a picture");
  // The message is 24 characters up to the opening quote, 154 of name and a closing quote, 179 in
  // all. Cut to 127, it keeps 103 characters of the name and loses the closing quote.
  const std::string long_name = std::string(150, 'x') + ".bmp";
  Write(long_name, "BM not a picture either");
  // Only a file that exists, must load and is loaded now ends the program. A missing file merely
  // returns null, even with must load.
  const struct {
    const char* what;
    std::string name;
    bool must, now;
    bool entry;       // an entry is returned
    bool shown;       // the box and exit code 1
  } kCases[] = {
      {"must load, load now, does not decode", "bad.bmp", true, true, false, true},
      {"without must load: an unloaded entry", "bad.bmp", false, true, true, false},
      {"must load without load now: loaded later", "bad.bmp", true, false, true, false},
      {"missing file with must load", "gone.bmp", true, true, false, false},
      {"a long name is cut in the box", long_name, true, true, false, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TestOptionsApp app;
    // The recorded exits and message boxes outlive the application, so they are emptied for each
    // case.
    Exits().clear();
    Boxes().clear();
    SurfaceEntry* e = app.LoadSurface(c.name.c_str(), c.must, c.now, true);
    EXPECT_EQ(e != nullptr, c.entry);
    if (e) {
      EXPECT_FALSE(e->Loaded());
    }
    if (!c.shown) {
      EXPECT_TRUE(Exits().empty());
      EXPECT_TRUE(Boxes().empty());
      continue;
    }
    // The exit is recorded and not carried out, so the call returns and the test can look at what
    // is left.
    EXPECT_EQ(Exits(), std::vector<int>{1});
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].caption, "Options Error");
    EXPECT_EQ(Boxes()[0].text, ("Unable to load surface \"" + c.name + "\"").substr(0, 127));
    // The failed entry is not left in the cache.
    EXPECT_EQ(app.FindSurface(c.name.c_str()), nullptr);
  }
}

TEST_F(Surfaces, BlankSurfacesAreRenderTexturesOfPowersOfTwo) {
  // Sides from 1 to 4096 are accepted and rounded up to a power of two. For 0x40000001 that would
  // be 2^31, more than a signed 32-bit int can hold, so such a size must be refused as well.
  const struct {
    const char* what;
    int w, h;
    int tw, th;  // 0: refused
  } kCases[] = {
      {"300 x 200", 300, 200, 512, 256}, {"one pixel", 1, 1, 1, 1},        {"4096 square", 4096, 4096, 4096, 4096},
      {"a zero side", 0, 20, 0, 0},      {"a negative side", 20, -5, 0, 0}, {"above 4096", 4097, 1, 0, 0},
      {"far above", 0x40000001, 0x40000001, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TestOptionsApp app;
    SurfaceEntry* e = app.CreateBlankSurface("blank", c.w, c.h);
    if (!c.tw) {
      EXPECT_EQ(e, nullptr);
      EXPECT_EQ(app.SurfaceCount(), 0);
      continue;
    }
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(TextureWidth(e), c.tw);
    EXPECT_EQ(TextureHeight(e), c.th);
    EXPECT_EQ(e->uScale, static_cast<float>(c.w) / static_cast<float>(c.tw));
    EXPECT_EQ(e->vScale, static_cast<float>(c.h) / static_cast<float>(c.th));
    EXPECT_TRUE(e->texture->bitmap->flags & VornBitmap::kRenderTargetTexture);
    // The cached surface comes back with its old size; the 7 x 7 asked for is ignored.
    EXPECT_EQ(app.CreateBlankSurface("BLANK", 7, 7), e);  // cached by name
  }
  // A quad's blank surface is named by its base and powers of two.
  TestOptionsApp app;
  ScreenQuad quad;
  quad.Create(false);
  ASSERT_TRUE(quad.SetBlankSize(app, "binkASurf", 300, 200));
  // The name carries the rounded size, 512 x 256 for 300 x 200, so sizes that round alike share a
  // name.
  EXPECT_STREQ(quad.SurfaceName(), "binkASurf_512_256");
  ASSERT_NE(app.FindSurface("binkASurf_512_256"), nullptr);
  EXPECT_TRUE(app.FindSurface("binkASurf_512_256")->createdBlank);
}

TEST_F(Surfaces, ReleaseRuleAndPurge) {
  Picture("a.tga", 4, 4, 0xFF010203u);
  // The release rule: temporary or forced.
  const struct {
    bool temporary, force, released;
  } kRule[] = {{true, false, true}, {true, true, true}, {false, false, false}, {false, true, true}};
  for (const auto& c : kRule) {
    SCOPED_TRACE(std::to_string(c.temporary) + " " + std::to_string(c.force));
    TestOptionsApp app;
    SurfaceEntry* e = app.LoadSurface("a.tga", false, true, c.temporary);
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(e->Loaded());
    e->Release(c.force);
    EXPECT_EQ(!e->Loaded(), c.released);
    EXPECT_NE(e->GetSurface(), nullptr);  // a released entry loads again
  }
  // ReleaseSurface forces; the purge releases temporary entries and drops blank ones.
  Picture("b.tga", 4, 4, 0xFF040506u);
  TestOptionsApp app;
  SurfaceEntry* temp = app.LoadSurface("a.tga", false, true, true);
  SurfaceEntry* kept = app.LoadSurface("b.tga", false, true, false);
  ASSERT_NE(app.CreateBlankSurface("blank", 8, 8), nullptr);
  // Counted while all three textures exist: the temporary one, the kept one and the blank one.
  const int textures = engine_textures::Count();
  EXPECT_TRUE(app.ReleaseSurface("B.TGA"));
  EXPECT_FALSE(kept->Loaded());
  EXPECT_FALSE(app.ReleaseSurface("nothing.tga"));
  // Loads the kept surface again after the forced release, so the count is back to three textures
  // before the purge.
  EXPECT_NE(kept->GetSurface(), nullptr);
  app.PurgeSurfaces();
  EXPECT_FALSE(temp->Loaded());
  EXPECT_TRUE(kept->Loaded());
  EXPECT_EQ(app.FindSurface("blank"), nullptr);
  // The temporary entry lost its texture but stays in the cache beside the kept one; only the
  // blank entry is gone.
  EXPECT_EQ(app.SurfaceCount(), 2);
  EXPECT_EQ(engine_textures::Count(), textures - 2);  // the temporary one's and the blank one's
}

}  // namespace
