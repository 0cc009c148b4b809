// Screen quads: placement in the 800 x 600 layout, binding to cached surfaces,
// and the pixels they draw, checked with numpy against the picture Pillow wrote.
#include "frontend/screen_quad.h"

#include <gtest/gtest.h>

#include "engine/texture.h"
#include "frontend/surfaces.h"
#include "tests/frontend/frontend_fixture.h"

namespace {

// The tests place a ScreenQuad in layout units, let it find its surface by name in an options
// app's cache, and compare what it draws with the source picture. The fixture's own part is the
// picture and a cache; each test opens the screen mode it needs before it creates a quad.
class ScreenQuads : public FrontEndTest {
 protected:
  // A 300 x 200 picture of seeded noise, written by Pillow.
  void NoisePicture() {
    ASSERT_EQ(Python("import numpy as np\nfrom PIL import Image\n"
                     "rng = np.random.default_rng(95)\n"
                     "a = rng.integers(0, 256, (200, 300, 3), dtype=np.uint8)\n"
                     "Image.fromarray(a, 'RGB').save('pic.tga')\n"),
              0);
  }
  TestOptionsApp app_;
};

// Layout units scale by width / 800 and height / 600: at 1280 x 1024 a y of 50 becomes 50 * 1024 /
// 600 = 85.3333. Reading the position back must give exactly 50, so the fraction matters: a y cut
// to 85 would come back as 49.8.
TEST_F(ScreenQuads, LayoutUnitsBecomeScreenPixelsAndBack) {
  const struct {
    int w, h;
    float px, py, pw, ph;
  } kCases[] = {{1024, 768, 128, 64, 384, 256}, {1280, 1024, 160, 85.3333f, 480, 341.3333f}, {800, 600, 100, 50, 300, 200}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.w);
    ReopenScreen(c.w, c.h);
    ScreenQuad q;
    q.Create(true);
    EXPECT_EQ(q.RenderFlags(), 48u);
    // Creating the same quad again must replace its flags, so the 32 set by the first call may not
    // linger.
    q.Create(false);
    EXPECT_EQ(q.RenderFlags(), 16u);
    q.SetPosition(100, 50);
    q.SetSize(300, 200);
    EXPECT_NEAR(q.PixelX(), c.px, 1e-3);
    EXPECT_NEAR(q.PixelY(), c.py, 1e-3);
    EXPECT_NEAR(q.PixelWidth(), c.pw, 1e-3);
    EXPECT_NEAR(q.PixelHeight(), c.ph, 1e-3);
    int32_t x = 0, y = 0, w = 0, h = 0;
    q.GetPosition(&x, &y);
    q.GetSize(&w, &h);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 50);
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 200);
  }
}

TEST_F(ScreenQuads, AQuadDrawsItsPictureAsNumpyModelsIt) {
  NoisePicture();
  const struct {
    int w, h;
  } kModes[] = {{800, 600}, {1024, 768}};
  for (const auto& m : kModes) {
    SCOPED_TRACE(m.w);
    ReopenScreen(m.w, m.h);
    // A fresh cache for each mode makes the picture load again after the screen was reopened.
    TestOptionsApp app;
    ASSERT_NE(app.LoadSurface("pic.tga", true, false, true), nullptr);
    ScreenQuad q;
    q.Create(false);
    // The name differs in case from the one loaded, so the lookup has to ignore case.
    q.SetSurfaceName("PIC.TGA");
    ASSERT_TRUE(q.Bind(app));
    // No size is set: the quad has to take 300 x 200 from the bound surface. At 1024 x 768 that
    // becomes 384 x 256 pixels at (128, 64), where pixel columns 1 and 2 both show texel 1, since
    // floor(1.5 * 300 / 384) and floor(2.5 * 300 / 384) are 1.
    q.SetPosition(100, 50);
    FillScreen(0xFF0A141Eu);
    ASSERT_TRUE(q.Draw(app));
    WriteScreenPng("screen.png");
    // The quad covers the picture's size in layout units; each screen pixel shows
    // the texel under its centre.
    PythonCheck("src = np.asarray(Image.open('pic.tga').convert('RGB'))\n"
                "got = np.asarray(Image.open('screen.png').convert('RGB'))\n"
                "W, H = " + std::to_string(m.w) + ", " + std::to_string(m.h) + "\n"
                "x0, y0, w, h = 100 * W // 800, 50 * H // 600, 300 * W // 800, 200 * H // 600\n"
                "want = np.empty((H, W, 3), np.uint8); want[:] = (10, 20, 30)\n"
                "tx = np.floor((np.arange(w) + 0.5) / w * 300).astype(int)\n"
                "ty = np.floor((np.arange(h) + 0.5) / h * 200).astype(int)\n"
                "want[y0:y0 + h, x0:x0 + w] = src[ty][:, tx]\n"
                "if W == 800: assert np.array_equal(want[y0:y0 + h, x0:x0 + w], src)\n"
                "bad = np.argwhere((got != want).any(axis=2))\n"
                "assert np.array_equal(got, want), (len(bad), bad[:5].tolist())\n"
                "print('ok')\n");
  }
}

TEST_F(ScreenQuads, ADrawBindsAgainAfterTheTextureWasReleasedAndAMissingSurfaceDrawsNothing) {
  OpenScreen(800, 600);
  gfx::Image img{4, 4, std::vector<uint32_t>(16, 0xFF336699u)};
  WriteBytes("p.tga", gfx::WriteTga(img, 32, false, false));
  SurfaceEntry* e = app_.LoadSurface("p.tga", false, false, true);
  ASSERT_NE(e, nullptr);
  ScreenQuad q;
  q.Create(false);
  q.SetSurfaceName("p.tga");
  q.SetPosition(0, 0);
  // Bind is not called here, so the draw itself must look up the surface and bind its texture.
  ASSERT_TRUE(q.Draw(app_));
  EXPECT_EQ(q.BoundTexture(), e->texture);
  EXPECT_EQ(Screen().argb[0] & 0xFFFFFF, 0x336699u);
  // Released: the next draw loads the surface again and binds its new texture.
  ASSERT_TRUE(app_.ReleaseSurface("p.tga"));
  // Blacking out the screen keeps the first draw's pixels from passing for the second's.
  FillScreen(0xFF000000u);
  ASSERT_TRUE(q.Draw(app_));
  // The entry outlives the release of its texture, so e is still valid and its texture field is
  // read afresh after the draw.
  EXPECT_EQ(q.BoundTexture(), e->texture);
  EXPECT_EQ(Screen().argb[0] & 0xFFFFFF, 0x336699u);
  // A surface the cache does not hold: false, the screen untouched.
  FillScreen(0xFF000000u);
  ScreenQuad missing;
  missing.Create(false);
  missing.SetSurfaceName("gone.tga");
  // With no surface to take a size from, the quad is made to cover the whole screen, so a stray
  // draw in any colour but black would show up in the loop below.
  missing.SetSize(800, 600);
  EXPECT_FALSE(missing.Draw(app_));
  for (uint32_t p : Screen().argb) ASSERT_EQ(p & 0xFFFFFF, 0u);
}

}  // namespace
