#include "engine/texture.h"
#include "tests/presentation/toolkit_fixture.h"

namespace {

class SpriteTest : public ToolkitTest {};

TEST_F(SpriteTest, AnchorCodesPlaceTheCorner) {
  const struct {
    int anchor, x, y;
  } cases[] = {{0, 400, 300}, {1, 299, 300}, {2, 350, 300}, {3, 400, 249}, {4, 299, 249},
               {5, 350, 249}, {6, 400, 275}, {7, 299, 275}, {8, 350, 275}};
  for (const auto& c : cases) {
    Sprite s;
    ASSERT_EQ(s.Load(0xFFFFFFFF, nullptr, 400, 300, 2, 101, 51, c.anchor, nullptr), 0);
    int x, y, depth;
    s.GetPosition(&x, &y, &depth);
    EXPECT_EQ(x, c.x) << c.anchor;
    EXPECT_EQ(y, c.y) << c.anchor;
    EXPECT_EQ(depth, 2);
  }
  // Negative halves truncate toward zero.
  int x = 0, y = 0;
  AnchorPixels(&x, &y, -5, -3, 8);
  EXPECT_EQ(x, 2);
  EXPECT_EQ(y, 1);
  // A code above 8 changes only the depth.
  Sprite s;
  ASSERT_EQ(s.Load(0, nullptr, 10, 20, 0, 101, 51, 0, nullptr), 0);
  s.Place(400, 300, 5, 9);
  int depth;
  s.GetPosition(&x, &y, &depth);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 20);
  EXPECT_EQ(depth, 5);
  float fx = 0.5f, fy = 0.5f;
  AnchorFraction(&fx, &fy, 0.25f, 0.125f, 8);
  EXPECT_FLOAT_EQ(fx, 0.375f);
  EXPECT_FLOAT_EQ(fy, 0.4375f);
}

TEST_F(SpriteTest, ScaledVariantsTruncateOrRound) {
  OpenDisplay(800, 600);
  Sprite s;
  ASSERT_EQ(s.LoadScaled(0, nullptr, 0.3333f, 0.5f, 0.6f, 0.3333f, 0.1f, 0, nullptr), 0);
  int x, y, depth, w, h;
  s.GetPosition(&x, &y, &depth);
  s.GetSize(&w, &h);
  EXPECT_EQ(x, 267);  // rounded
  EXPECT_EQ(y, 300);
  EXPECT_EQ(depth, 1);
  EXPECT_EQ(w, 267);
  EXPECT_EQ(h, 60);
  s.PlaceScaled(0.3333f, 0.5f, 0.6f, 0);
  s.SetSizeScaled(0.3333f, 0.1f);
  s.GetPosition(&x, &y, &depth);
  s.GetSize(&w, &h);
  EXPECT_EQ(x, 266);  // truncated
  EXPECT_EQ(depth, 0);
  EXPECT_EQ(w, 266);
  ASSERT_EQ(s.LoadScaled(0, nullptr, 0.5f, 0.0f, 0.0f, 0.1f, 0.1f, 0, nullptr), 0);
  s.GetPosition(&x, &y, &depth);
  EXPECT_EQ(x, 400);
}

TEST_F(SpriteTest, QuadFollowsEveryChange) {
  Sprite s;
  ASSERT_EQ(s.Load(0x11223344, nullptr, 10, 20, 3, 30, 40, 0, nullptr), 0);
  s.SetTextureScale(2.0f, 3.0f);
  const struct {
    float x, y, u, v;
  } expected[] = {{10, 20, 0, 0}, {10, 60, 0, 3}, {40, 60, 2, 3}, {40, 20, 2, 0}};
  for (int i = 0; i < 4; ++i) {
    const ScreenVertex& v = s.Quad().vertices[i];
    EXPECT_FLOAT_EQ(v.x, expected[i].x) << i;
    EXPECT_FLOAT_EQ(v.y, expected[i].y) << i;
    EXPECT_FLOAT_EQ(v.z, 3.0f);
    EXPECT_EQ(v.colour, 0x11223344u);
    EXPECT_FLOAT_EQ(v.u, expected[i].u) << i;
    EXPECT_FLOAT_EQ(v.v, expected[i].v) << i;
  }
  s.SetColour(0xFF00FF00);
  s.SetSize(5, 6);
  EXPECT_EQ(s.Quad().vertices[2].colour, 0xFF00FF00u);
  EXPECT_FLOAT_EQ(s.Quad().vertices[2].x, 15.0f);
  EXPECT_FLOAT_EQ(s.Quad().vertices[2].y, 26.0f);
  s.Draw();
  ASSERT_EQ(screen_draws::Polygons().size(), 1u);
  EXPECT_FLOAT_EQ(screen_draws::Polygons()[0].vertices[2].x, 15.0f);
}

TEST_F(SpriteTest, LoadFlagsAndFailure) {
  OpenDisplay();
  WriteArchive("ART.MAS", {{"PIC.TGA", Tga(), false}});
  const int archives = VornEngine::ArchiveCount();

  Sprite plain;
  ASSERT_EQ(plain.Load(0, nullptr, 0, 0, 0, 8, 8, 0, nullptr), 0);
  EXPECT_EQ(plain.Quad().mode, 2);
  EXPECT_EQ(plain.Quad().texture_flag, 0u);
  EXPECT_EQ(plain.Quad().render_flags, 0xC40u);

  Sprite textured;
  textured.SetTextureScale(1.0f, 4.0f);
  ASSERT_EQ(textured.Load(0, "PIC.TGA", 0, 0, 0, 8, 8, 0, "ART.MAS"), 0) << VornEngine::LastErrorText();
  EXPECT_EQ(textured.Quad().texture_flag, 0x20u);
  EXPECT_EQ(textured.Quad().render_flags, 0x40u);
  ASSERT_NE(textured.Quad().texture, nullptr);
  EXPECT_EQ(textured.Quad().texture->flags, 0x804u);
  EXPECT_EQ(VornEngine::ArchiveCount(), archives);  // closed again

  Sprite missing;
  EXPECT_EQ(missing.Load(0, "NONE.TGA", 0, 0, 0, 8, 8, 0, "ART.MAS"), 1);
  EXPECT_FALSE(missing.Loaded());
  EXPECT_EQ(VornEngine::ArchiveCount(), archives);
  missing.Draw();
  EXPECT_TRUE(screen_draws::Polygons().empty());

  // Loading again releases first: the texture's use count does not grow.
  ASSERT_EQ(textured.Load(0, "PIC.TGA", 0, 0, 0, 8, 8, 0, "ART.MAS"), 0);
  EXPECT_EQ(textured.Quad().texture->use_count, 1);
  textured.Release();
  EXPECT_EQ(VornEngine::FindTexture("PIC.TGA"), nullptr);
}

TEST_F(SpriteTest, NamedSpriteShortensTextThatDoesNotFit) {
  LoadFont("MONO", 10, 14);
  const std::string text = "0123456789abcdefghijABCDEFGHIJklmnopqrst";  // 40 characters
  const struct {
    int dx, dy, anchor, height;
    bool keep_inside;
    const char* drawn;  // null: nothing drawn
  } cases[] = {
      {0, 0, 0, 20, false, "0123456789"},
      {100, 0, 1, 20, false, "klmnopqrst"},
      {0, 0, 0, 20, true, "0123456789"},
      {0, 0, 0, 10, true, nullptr},      // no vertical fit
      {0, 0, 0, 10, false, "0123456789"},
      {50, 10, 8, 20, false, "klmnopqrst"},  // sticks out left until it fits
  };
  for (const auto& c : cases) {
    screen_draws::Clear();
    NamedSprite s;
    ASSERT_EQ(s.Load("MONO", 0, nullptr, 0, 0, 0, 100, c.height, 0, nullptr), 0);
    s.DrawText(text.c_str(), c.dx, c.dy, 0xFFFFFFFF, c.anchor, 0, 0, nullptr, c.keep_inside);
    if (!c.drawn) {
      EXPECT_TRUE(screen_draws::Texts().empty()) << c.anchor;
      continue;
    }
    ASSERT_EQ(screen_draws::Texts().size(), 1u) << c.anchor;
    EXPECT_EQ(screen_draws::Texts()[0].text, c.drawn);
  }
  // A font that measures nothing draws nothing and ends.
  VornFont* f = nullptr;
  ASSERT_EQ(VornEngine::LoadFontEx("FLAT", 14, 400, 0, 0, 0, &f), 0);
  screen_draws::Clear();
  NamedSprite s;
  ASSERT_EQ(s.Load("FLAT", 0, nullptr, 0, 0, 0, 100, 20, 0, nullptr), 0);
  s.DrawText(text.c_str(), 0, 0, 0, 0, 0, 0, nullptr, false);
  EXPECT_EQ(screen_draws::Texts().size(), 1u);  // it fits at width 0
  s.DrawText(text.c_str(), 0, 0, 0, 0, 0, 0, nullptr, true);
  EXPECT_EQ(screen_draws::Texts().size(), 2u);  // height 0 fits too: one draw each, and both end
}

TEST_F(SpriteTest, NamesAndRows) {
  NamedSprite n;
  n.SetName("ARIAL.TTF");
  EXPECT_STREQ(n.GetName(), "ARIAL.TTF");
  EXPECT_STREQ(n.GetStem(), "ARIAL");
  n.Reset();
  EXPECT_STREQ(n.GetName(), "");
  EXPECT_STREQ(n.GetStem(), "");

  const struct {
    int rows, expected;
  } cases[] = {{0, 1}, {-4, 1}, {7, 7}, {1000, 1000}, {5000, 1000}};
  for (const auto& c : cases) {
    RowSprite r;
    ASSERT_EQ(r.Load("MONO", 0, nullptr, 0, 0, 0, 0.5f, 0.5f, c.rows, 0, nullptr), 0);
    EXPECT_EQ(r.Rows(), c.expected);
    EXPECT_FLOAT_EQ(r.RowFraction(), 1.0f / static_cast<float>(c.expected));
    EXPECT_FLOAT_EQ(r.Quad().vertices[2].v, static_cast<float>(c.expected));
  }
  LoadFont("MONO", 10, 14);
  RowSprite r;
  ASSERT_EQ(r.Load("MONO", 0, nullptr, 0, 0, 0, 0.5f, 0.5f, 4, 0, nullptr), 0);  // 400 x 300
  screen_draws::Clear();
  r.DrawTextRow("row", 0.0f, 9, 0, 0, 0, 0, nullptr);  // clamped to the last row
  ASSERT_EQ(screen_draws::Texts().size(), 1u);
  EXPECT_EQ(screen_draws::Texts()[0].y, 225);
  r.Reset();
  EXPECT_EQ(r.Rows(), 1);
  EXPECT_FLOAT_EQ(r.RowFraction(), 0.0f);
}

TEST_F(SpriteTest, FreeTextMeasuresAndRestoresTheFont) {
  LoadFont("MONO", 10, 14);
  int w = -1, h = -1;
  MeasureText("NOFONT", "abc", 1, 1, &w, &h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  MeasureText("MONO", "abcd", 0.5f, 2.0f, &w, &h);
  EXPECT_EQ(w, 20);
  EXPECT_EQ(h, 28);
  VornFont* f = VornEngine::FindFont("MONO");
  ASSERT_NE(f, nullptr);
  f->SetColour(0x123456);
  DrawText("MONO", "abcd", 0.5f, 0.5f, 0xFFFF0000, 8, 1.0f, 1.0f);
  ASSERT_EQ(screen_draws::Texts().size(), 1u);
  EXPECT_EQ(screen_draws::Texts()[0].x, 400 - 20);
  EXPECT_EQ(screen_draws::Texts()[0].y, 300 - 7);
  EXPECT_EQ(screen_draws::Texts()[0].colour, 0xFFFF0000u);
  EXPECT_EQ(f->Colour(), 0x123456u);
  EXPECT_EQ(f->DrawFlags(), 0u);  // the restored colour has no alpha
}

// ---- Letterbox ----

class LetterboxTest : public ToolkitTest {
 protected:
  void Frame(double dt) {
    gVidMan.frameTime = dt;
    gVidMan.frameStep = 0.0;  // the race is paused
    gLetterbox.Update();
  }
};

TEST_F(LetterboxTest, ShowAndHideByRealFrameTime) {
  gLetterbox.Init();
  EXPECT_TRUE(gLetterbox.Ready());
  gLetterbox.Show(0.5f);
  EXPECT_FLOAT_EQ(gLetterbox.Rate(), 2.0f);
  for (int i = 0; i < 4; ++i) Frame(0.1);
  EXPECT_NEAR(gLetterbox.Amount(), 0.8f, 1e-6);
  Frame(0.1);
  EXPECT_FLOAT_EQ(gLetterbox.Amount(), 1.0f);
  EXPECT_FLOAT_EQ(gLetterbox.GetHeight(), 0.1f);
  Frame(0.1);
  EXPECT_FLOAT_EQ(gLetterbox.Amount(), 1.0f);  // held at the target

  gVidMan.frameTime = 0.25;
  gLetterbox.Hide(0);  // one update at once, at rate 1.0
  EXPECT_FLOAT_EQ(gLetterbox.Rate(), 1.0f);
  EXPECT_FLOAT_EQ(gLetterbox.Amount(), 0.75f);
  gLetterbox.Show(0);
  EXPECT_FLOAT_EQ(gLetterbox.Rate(), 1.0f);
  EXPECT_FLOAT_EQ(gLetterbox.Amount(), 0.75f);  // Show waits for the next update
}

TEST_F(LetterboxTest, BarsHideSelectedGaugesAndShowThemAgain) {
  gLetterbox.Init();
  gHud.SetGaugeSelectedForTest(true);
  gLetterbox.Show(1.0f);
  Frame(0.5);  // amount was 0: nothing hidden yet
  EXPECT_TRUE(gHud.GaugesVisible());
  Frame(0.5);
  EXPECT_FALSE(gHud.GaugesVisible());
  gLetterbox.Hide(0.1f);
  Frame(1.0);
  EXPECT_FALSE(gHud.GaugesVisible());
  Frame(0.1);  // amount 0 now: shown again
  EXPECT_TRUE(gHud.GaugesVisible());
  // A reset shows what the bars hid.
  gLetterbox.Show(0.1f);
  Frame(0.1);
  Frame(0.1);
  EXPECT_FALSE(gHud.GaugesVisible());
  gLetterbox.Init();
  EXPECT_TRUE(gHud.GaugesVisible());
}

TEST_F(LetterboxTest, BarsOnTheScreenPixels) {
  OpenDisplay(800, 600);
  VornBitmap* screen = gVornDevice.ScreenBitmap();
  ASSERT_NE(screen, nullptr);
  ASSERT_EQ(gVornDevice.FillRect(screen, 0, 0, 800, 600, 0xFFFFFFFF), 0);
  gLetterbox.Init();
  gLetterbox.Show(0.1f);
  Frame(1.0);  // amount 1 from here
  Frame(0.0);  // draws the full bars
  ASSERT_EQ(VornBitmap::SaveScreenshot(screen, 0, 0, 800, 600, nullptr), 0);
  const std::string script = R"PY(
from PIL import Image
im = Image.open("GRAB_000.BMP").convert("RGB")
w, h = im.size
px = im.load()
def black(y): return all(px[x, y] == (0, 0, 0) for x in range(w))
def white(y): return all(px[x, y] == (255, 255, 255) for x in range(w))
rows = [("b" if black(y) else "w" if white(y) else "?") for y in range(h)]
runs = []
for r in rows:
    if runs and runs[-1][0] == r: runs[-1][1] += 1
    else: runs.append([r, 1])
print(w, h, runs)
)PY";
  std::string out;
  ASSERT_EQ(Python(script, &out), 0) << out;
  // (0, 0, 800, 60) and (0, 540, 800, 61): the lower bar runs off the screen's edge.
  EXPECT_EQ(out, "800 600 [['b', 60], ['w', 480], ['b', 60]]\n");
}

}  // namespace
