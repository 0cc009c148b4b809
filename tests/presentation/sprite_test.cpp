/*
 * Exercises sprites, the text drawn in or without them, and the letterbox bars, against the engine
 * running headless. A typical test loads a sprite, reads back its position, size or polygon
 * vertices, then draws it and checks the pixels left on the screen. The display has to be open
 * before anything is drawn or given as a fraction of the screen; LoadFont opens it when needed,
 * and the plain placement test does without. The letterbox tests instead set the frame clock by
 * hand and step global managers, which the fixture resets before and after each test.
 */
#include "engine/polygon.h"
#include "engine/texture.h"
#include "shell/plrfile.h"
#include "tests/presentation/toolkit_fixture.h"

namespace {

class SpriteTest : public ToolkitTest {};

// The size 101 x 51 is odd on purpose of the table: half of it truncates to 50 and 25. Code 1
// gives x = 400 - 101 = 299, code 2 gives x = 400 - 50 = 350, code 3 gives y = 300 - 51 = 249 and
// code 6 gives y = 300 - 25 = 275. The remaining codes combine these shifts.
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
  // From the origin, x = 0 - (-5 / 2) = 2 and y = 0 - (-3 / 2) = 1; rounding the halves down would
  // give 3 and 2.
  AnchorPixels(&x, &y, -5, -3, 8);
  EXPECT_EQ(x, 2);
  EXPECT_EQ(y, 1);
  // A code above 8 changes only the depth.
  Sprite s;
  ASSERT_EQ(s.Load(0, nullptr, 10, 20, 0, 101, 51, 0, nullptr), 0);
  // With code 9 the new point (400, 300) is ignored, so the position from Load stays while the
  // depth goes from 0 to 5.
  s.Place(400, 300, 5, 9);
  int depth;
  s.GetPosition(&x, &y, &depth);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 20);
  EXPECT_EQ(depth, 5);
  float fx = 0.5f, fy = 0.5f;
  // Fractions are halved without truncation: 0.5 - 0.25 / 2 = 0.375 and 0.5 - 0.125 / 2 = 0.4375.
  AnchorFraction(&fx, &fy, 0.25f, 0.125f, 8);
  EXPECT_FLOAT_EQ(fx, 0.375f);
  EXPECT_FLOAT_EQ(fy, 0.4375f);
}

TEST_F(SpriteTest, ScaledVariantsTruncateOrRound) {
  OpenDisplay(800, 600);
  Sprite s;
  // A third of the width is 0.3333 x 800 = 266.64 pixels, which tells rounding from truncation.
  // The depth of 0.6 does the same: loading makes it 1.
  ASSERT_EQ(s.LoadScaled(0, nullptr, 0.3333f, 0.5f, 0.6f, 0.3333f, 0.1f, 0, nullptr), 0);
  int x, y, depth, w, h;
  s.GetPosition(&x, &y, &depth);
  s.GetSize(&w, &h);
  EXPECT_EQ(x, 267);  // rounded
  EXPECT_EQ(y, 300);
  EXPECT_EQ(depth, 1);
  EXPECT_EQ(w, 267);
  EXPECT_EQ(h, 60);
  // The same fractions through the setters lose their decimals: 266.64 becomes 266 and the depth
  // 0.6 becomes 0. Code that mixes loading and placing can therefore see a sprite move by one
  // pixel.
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

// The polygon's four vertices, read back from the engine's polygon.
struct Corner {
  float x, y, z, u, v;
  uint32_t colour;
};
// Uses EXPECT rather than ASSERT because a fatal assertion can't return from a function with a
// result. A sprite without a polygon fails the test and yields a zeroed corner instead of
// dereferencing null.
Corner VertexOf(const Sprite& s, int i) {
  Corner c{};
  EXPECT_NE(s.Polygon(), nullptr);
  if (s.Polygon()) {
    EXPECT_EQ(s.Polygon()->GetVertex(i, &c.x, &c.y, &c.z, &c.u, &c.v, &c.colour), 0);
  }
  return c;
}

TEST_F(SpriteTest, QuadFollowsEveryChange) {
  OpenDisplay();
  Sprite s;
  ASSERT_EQ(s.Load(0x11223344, nullptr, 10, 20, 3, 30, 40, 0, nullptr), 0);
  // Set after Load, so the existing quad has to pick up the new texture coordinates.
  s.SetTextureScale(2.0f, 3.0f);
  // The corners run top left, bottom left, bottom right, top right. The far edges are 10 + 30 = 40
  // and 20 + 40 = 60, and the texture scale (2, 3) becomes the far u and v.
  const struct {
    float x, y, u, v;
  } expected[] = {{10, 20, 0, 0}, {10, 60, 0, 3}, {40, 60, 2, 3}, {40, 20, 2, 0}};
  ASSERT_EQ(s.Polygon()->VertexCount(), 4);
  for (int i = 0; i < 4; ++i) {
    const Corner v = VertexOf(s, i);
    EXPECT_FLOAT_EQ(v.x, expected[i].x) << i;
    EXPECT_FLOAT_EQ(v.y, expected[i].y) << i;
    EXPECT_FLOAT_EQ(v.z, 3.0f);
    EXPECT_EQ(v.colour, 0x11223344u);
    EXPECT_FLOAT_EQ(v.u, expected[i].u) << i;
    EXPECT_FLOAT_EQ(v.v, expected[i].v) << i;
  }
  s.SetColour(0xFF00FF00);
  s.SetSize(5, 6);
  // Vertex 2 is the bottom right corner, the one that moves with the size: 10 + 5 = 15 and 20 + 6
  // = 26.
  EXPECT_EQ(VertexOf(s, 2).colour, 0xFF00FF00u);
  EXPECT_FLOAT_EQ(VertexOf(s, 2).x, 15.0f);
  EXPECT_FLOAT_EQ(VertexOf(s, 2).y, 26.0f);
  // Drawn on the screen it covers its rectangle in its colour, and only that.
  swtest::ClearScreen();
  swtest::ClearDrawLog();
  s.Draw();
  EXPECT_EQ(swtest::PolygonDraws(), 1);
  const swtest::PixelBox box = swtest::ScreenBox(0x00FF00);
  EXPECT_EQ(box.left, 10);
  EXPECT_EQ(box.top, 20);
  EXPECT_EQ(box.Width(), 5);
  EXPECT_EQ(box.Height(), 6);
  // The box only bounds the colour; the count of 5 x 6 = 30 also proves that it has no holes.
  EXPECT_EQ(box.count, 30);
  EXPECT_EQ(swtest::ScreenBox(0).count, 800 * 600 - 30);
}

TEST_F(SpriteTest, AnchoredSpritesCoverTheirRectangles) {
  OpenDisplay();
  const struct {
    int anchor, left, top;
  } cases[] = {{0, 400, 300}, {4, 299, 249}, {8, 350, 275}, {5, 350, 249}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.anchor);
    Sprite s;
    ASSERT_EQ(s.Load(0xFFFF0000u, nullptr, 400, 300, 0, 101, 51, c.anchor, nullptr), 0);
    // Without this the rectangles of earlier cases would still be on the screen and widen the box.
    swtest::ClearScreen();
    s.Draw();
    const swtest::PixelBox box = swtest::ScreenBox(0xFF0000);
    EXPECT_EQ(box.left, c.left);
    EXPECT_EQ(box.top, c.top);
    EXPECT_EQ(box.Width(), 101);
    EXPECT_EQ(box.Height(), 51);
    EXPECT_EQ(box.count, 101 * 51);
  }
}

// A textured sprite on the screen shows the texel under each pixel's centre, as
// numpy maps the picture Pillow wrote over the sprite's rectangle.
TEST_F(SpriteTest, ATexturedSpriteMatchesNumpysNearestTexels) {
  OpenDisplay();
  // The fixed seed makes the picture the same on each run, and random texels make a shift by even
  // one texel visible.
  ASSERT_EQ(Python("import numpy as np\nfrom PIL import Image\n"
                   "rng = np.random.default_rng(7055)\n"
                   "Image.fromarray(rng.integers(0, 256, (16, 16, 3), dtype=np.uint8), 'RGB').save('tex.tga')\n"),
            0);
  Sprite s;
  // Code 4 puts the bottom right corner at (148, 98), so the sprite covers x 100 to 147 and y 50
  // to 97, the slice the script fills in.
  ASSERT_EQ(s.Load(0xFFFFFFFFu, "tex.tga", 148, 98, 0, 48, 48, 4, nullptr), 0) << VornEngine::LastErrorText();
  // The background has to equal the colour the script expects outside the sprite, since the whole
  // 200 x 150 grab is compared.
  gVornDevice.ScreenBitmap()->FillRect(0, 0, 800, 600, 0xFF102030u);
  s.Draw();
  ASSERT_EQ(VornBitmap::SaveScreenshot(gVornDevice.ScreenBitmap(), 0, 0, 200, 150, Path("").c_str()), 0)
      << VornEngine::LastErrorText();
  std::string out;
  // Each texel spans 48 / 16 = 3 pixels: pixel 2 maps to 2.5 / 3, texel 0, and pixel 3 to 3.5 / 3,
  // texel 1. Five bits a channel turn a value of 200 into 25 and back into 200 + 6 = 206.
  // Unpacking the file list into one name fails unless exactly one grab exists.
  EXPECT_EQ(Python("import glob\nimport numpy as np\nfrom PIL import Image\n"
                   "src = np.asarray(Image.open('tex.tga').convert('RGB'))\n"
                   "q = src >> 3\n"
                   "src = (q << 3) | (q >> 2)  # the texture keeps 5 bits a channel\n"
                   "[f] = glob.glob('GRAB_*.BMP')\n"
                   "got = np.asarray(Image.open(f).convert('RGB'))\n"
                   "want = np.empty_like(got); want[...] = (0x10, 0x20, 0x30)\n"
                   "i = np.floor((np.arange(48) + 0.5) * 16 / 48).astype(int)\n"
                   "want[50:98, 100:148] = src[i][:, i]  # anchored at its bottom right\n"
                   "bad = np.argwhere(np.any(got != want, axis=2))\n"
                   "print('ok' if len(bad) == 0 else (got.shape, len(bad), bad[:5].tolist()))\n",
                   &out),
            0)
      << out;
  EXPECT_EQ(out, "ok\n");
}

TEST_F(SpriteTest, LoadFlagsAndFailure) {
  OpenDisplay();
  WriteArchive("ART.MAS", {{"PIC.TGA", Tga(), false}});
  // Compared after a successful and a failed load, to show that neither leaves the archive open.
  const int archives = VornEngine::ArchiveCount();

  Sprite plain;
  ASSERT_EQ(plain.Load(0, nullptr, 0, 0, 0, 8, 8, 0, nullptr), 0);
  ASSERT_NE(plain.Polygon(), nullptr);
  EXPECT_TRUE(plain.Polygon()->Flags() & VornPolygon::kScreen);
  EXPECT_EQ(plain.Polygon()->Texture(), nullptr);
  EXPECT_EQ(plain.Polygon()->Word1(), 0u);
  EXPECT_EQ(plain.Polygon()->Word2(), 0xC40u);
  swtest::ClearDrawLog();
  plain.Draw();
  EXPECT_EQ(swtest::PolygonDraws(), 1);

  Sprite textured;
  // Set before there is a polygon, so a sprite accepts a texture scale ahead of Load.
  textured.SetTextureScale(1.0f, 4.0f);
  ASSERT_EQ(textured.Load(0, "PIC.TGA", 0, 0, 0, 8, 8, 0, "ART.MAS"), 0) << VornEngine::LastErrorText();
  ASSERT_NE(textured.Texture(), nullptr);
  EXPECT_EQ(textured.Polygon()->Texture(), textured.Texture());
  EXPECT_EQ(textured.Polygon()->Word1(), 0x20u);
  EXPECT_EQ(textured.Polygon()->Word2(), 0x40u);
  EXPECT_EQ(VornEngine::ArchiveCount(), archives);  // closed again

  Sprite missing;
  // A missing picture makes Load return 1 and leaves the sprite without a polygon; Draw must then
  // do nothing rather than fail.
  EXPECT_EQ(missing.Load(0, "NONE.TGA", 0, 0, 0, 8, 8, 0, "ART.MAS"), 1);
  EXPECT_FALSE(missing.Loaded());
  EXPECT_EQ(missing.Polygon(), nullptr);
  EXPECT_EQ(VornEngine::ArchiveCount(), archives);
  swtest::ClearDrawLog();
  missing.Draw();
  EXPECT_EQ(swtest::PolygonDraws(), 0);

  // Loading again releases first: the texture's use count does not grow.
  ASSERT_EQ(textured.Load(0, "PIC.TGA", 0, 0, 0, 8, 8, 0, "ART.MAS"), 0);
  EXPECT_EQ(textured.Texture()->use_count, 1);
  textured.Release();
  // The sprite held the only use, so releasing it also takes the texture out of the engine's
  // lookup.
  EXPECT_EQ(VornEngine::FindTexture("PIC.TGA"), nullptr);
}

TEST_F(SpriteTest, NamedSpriteShortensTextThatDoesNotFit) {
  LoadFont("MONO", 10, 14);
  const std::string text = "0123456789abcdefghijABCDEFGHIJklmnopqrst";  // 40 characters
  const struct {
    int dx, dy, anchor, height;
    // Decides whether the height counts: a 14-pixel font in a sprite 10 high draws nothing when
    // set and draws as usual when not. The width is respected either way.
    bool keep_inside;
    const char* drawn;  // null: nothing drawn
    int x, y;           // where its pen starts
  } cases[] = {
      {0, 0, 0, 20, false, "0123456789", 0, 0},
      {100, 0, 1, 20, false, "klmnopqrst", 0, 0},
      {0, 0, 0, 20, true, "0123456789", 0, 0},
      {0, 0, 0, 10, true, nullptr, 0, 0},  // no vertical fit
      {0, 0, 0, 10, false, "0123456789", 0, 0},
      {50, 10, 8, 20, false, "klmnopqrst", 0, 3},  // sticks out left until it fits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.drawn ? c.drawn : "nothing");
    swtest::ClearScreen();
    NamedSprite s;
    // The text is 40 x 10 = 400 pixels wide and the sprite 100, so ten characters fit.
    // Left-anchored text loses its end. Right-anchored at x = 100 it loses its start, and centred
    // at 50 it fits once 50 - 5n reaches 0, at n = 10; its pen is then at y = 10 - 14 / 2 = 3.
    ASSERT_EQ(s.Load("MONO", 0, nullptr, 0, 0, 0, 100, c.height, 0, nullptr), 0);
    s.DrawText(text.c_str(), c.dx, c.dy, 0xFFFFFFFF, c.anchor, 0, 0, nullptr, c.keep_inside);
    const swtest::PixelBox ink = swtest::ScreenBox(swtest::kTestInk);
    if (!c.drawn) {
      EXPECT_EQ(ink.count, 0);
      continue;
    }
    EXPECT_TRUE(swtest::TestTextAt(font_, c.drawn, c.x, c.y, 10));
    EXPECT_EQ(ink.left, c.x);
    EXPECT_LE(ink.right, c.x + 100);
  }
  // A font whose glyphs are 0 wide measures nothing: each call draws once and ends.
  LoadFont("FLAT", 0, 14);
  NamedSprite s;
  ASSERT_EQ(s.Load("FLAT", 0, nullptr, 0, 0, 0, 100, 20, 0, nullptr), 0);
  int w = -1, h = -1;
  s.MeasureText(text.c_str(), 0, 0, nullptr, &w, &h);
  EXPECT_EQ(w, 0);
  // Nothing is compared after these two calls: coming back from them is the check.
  s.DrawText(text.c_str(), 0, 0, 0, 0, 0, 0, nullptr, false);
  s.DrawText(text.c_str(), 0, 0, 0, 0, 0, 0, nullptr, true);
}

TEST_F(SpriteTest, NamesAndRows) {
  NamedSprite n;
  n.SetName("ARIAL.TTF");
  EXPECT_STREQ(n.GetName(), "ARIAL.TTF");
  EXPECT_STREQ(n.GetStem(), "ARIAL");
  n.Reset();
  EXPECT_STREQ(n.GetName(), "");
  EXPECT_STREQ(n.GetStem(), "");

  LoadFont("MONO", 10, 14);
  // Row counts are held to 1 through 1000, which also keeps the row fraction from dividing by
  // zero.
  const struct {
    int rows, expected;
  } cases[] = {{0, 1}, {-4, 1}, {7, 7}, {1000, 1000}, {5000, 1000}};
  for (const auto& c : cases) {
    RowSprite r;
    ASSERT_EQ(r.Load("MONO", 0, nullptr, 0, 0, 0, 0.5f, 0.5f, c.rows, 0, nullptr), 0);
    EXPECT_EQ(r.Rows(), c.expected);
    EXPECT_FLOAT_EQ(r.RowFraction(), 1.0f / static_cast<float>(c.expected));
    // The far v equals the row count, so the texture repeats once per row.
    EXPECT_FLOAT_EQ(VertexOf(r, 2).v, static_cast<float>(c.expected));
  }
  RowSprite r;
  ASSERT_EQ(r.Load("MONO", 0, nullptr, 0, 0, 0, 0.5f, 0.5f, 4, 0, nullptr), 0);  // 400 x 300
  // Four rows in 300 pixels are 75 high and count from 0, so the last one starts at 3 x 75 = 225.
  swtest::ClearScreen();
  r.DrawTextRow("row", 0.0f, 9, 0, 0, 0, 0, nullptr);  // clamped to the last row
  EXPECT_TRUE(swtest::TestTextAt(font_, "row", 0, 225, 10));
  EXPECT_EQ(swtest::ScreenBox(swtest::kTestInk).top, 225);
  r.Reset();
  EXPECT_EQ(r.Rows(), 1);
  // After a reset the fraction is 0, not 1 / Rows(); it is valid only once a load has set it.
  EXPECT_FLOAT_EQ(r.RowFraction(), 0.0f);
}

TEST_F(SpriteTest, FreeTextMeasuresAndRestoresTheFont) {
  LoadFont("MONO", 10, 14);
  int w = -1, h = -1;
  // An unknown font must overwrite both results with 0; the initial -1 would reveal outputs left
  // untouched.
  MeasureText("NOFONT", "abc", 1, 1, &w, &h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  // Four characters of 10 pixels at half width make 20, and a height of 14 doubled makes 28.
  MeasureText("MONO", "abcd", 0.5f, 2.0f, &w, &h);
  EXPECT_EQ(w, 20);
  EXPECT_EQ(h, 28);
  VornFont* f = VornEngine::FindFont("MONO");
  ASSERT_NE(f, nullptr);
  // Colour and scale differ from those passed to DrawText below, so a value it failed to put back
  // would show.
  f->SetColour(0x123456);
  f->SetScale(3.0f, 3.0f);
  swtest::ClearScreen();
  DrawText("MONO", "abcd", 0.5f, 0.5f, 0xFFFF0000, 8, 1.0f, 1.0f);
  // The text measures 40 x 14, so centring it on (400, 300) starts it at (380, 293).
  EXPECT_TRUE(swtest::TestTextAt(font_, "abcd", 400 - 20, 300 - 7, 10));
  const swtest::PixelBox ink = swtest::ScreenBox(swtest::kTestInk);
  EXPECT_EQ(ink.left, 380);
  EXPECT_EQ(ink.top, 293);
  EXPECT_EQ(f->Colour(), 0x123456u);
  EXPECT_EQ(f->DrawFlags(), 0u);  // the restored colour has no alpha
  EXPECT_FLOAT_EQ(f->XScale(), 3.0f);
  EXPECT_FLOAT_EQ(f->YScale(), 3.0f);
}

// ---- Letterbox ----

class LetterboxTest : public ToolkitTest {
 protected:
  // Runs one update with the real frame time set and the race step at zero, so bars that moved by
  // race time would stand still here.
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
  // The rate is the inverse of the duration: 1 / 0.5 s = 2 per second, or 0.2 for each frame of
  // 0.1 s.
  EXPECT_FLOAT_EQ(gLetterbox.Rate(), 2.0f);
  for (int i = 0; i < 4; ++i) Frame(0.1);
  EXPECT_NEAR(gLetterbox.Amount(), 0.8f, 1e-6);
  Frame(0.1);
  EXPECT_FLOAT_EQ(gLetterbox.Amount(), 1.0f);
  EXPECT_FLOAT_EQ(gLetterbox.GetHeight(), 0.1f);
  Frame(0.1);
  EXPECT_FLOAT_EQ(gLetterbox.Amount(), 1.0f);  // held at the target

  // Written directly because Frame would also run an update, and Hide(0) has to make the only
  // step: 1.0 - 0.25 x 1.0 = 0.75.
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
  gPlayerFile.settingsType.value = 3;  // a grand prix has the dashboard gauge
  gHud.CreateWidgets();
  gHud.SetGaugesVisible(true);
  // Gauges follow the amount from before each frame's step, so they lag the bars by one frame,
  // both when hiding and when returning.
  gLetterbox.Show(1.0f);
  Frame(0.5);  // amount was 0: nothing hidden yet
  EXPECT_TRUE(gHud.GaugeSelected());
  Frame(0.5);
  EXPECT_FALSE(gHud.GaugeSelected());
  gLetterbox.Hide(0.1f);
  // Long enough to bring the amount to 0 within this frame, yet the gauges stay hidden until the
  // next one sees that 0.
  Frame(1.0);
  EXPECT_FALSE(gHud.GaugeSelected());
  Frame(0.1);  // amount 0 now: shown again
  EXPECT_TRUE(gHud.GaugeSelected());
  // A reset shows what the bars hid.
  gLetterbox.Show(0.1f);
  Frame(0.1);
  Frame(0.1);
  EXPECT_FALSE(gHud.GaugeSelected());
  gLetterbox.Init();
  EXPECT_TRUE(gHud.GaugeSelected());
}

TEST_F(LetterboxTest, BarsOnTheScreenPixels) {
  OpenDisplay(800, 600);
  VornBitmap* screen = gVornDevice.ScreenBitmap();
  ASSERT_NE(screen, nullptr);
  // A white screen makes each row that the black bars miss stand out.
  ASSERT_EQ(gVornDevice.FillRect(screen, 0, 0, 800, 600, 0xFFFFFFFF), 0);
  gLetterbox.Init();
  gLetterbox.Show(0.1f);
  Frame(1.0);  // amount 1 from here
  // Bars are drawn from the amount before the step, so a second frame is needed; its zero length
  // leaves the amount alone.
  Frame(0.0);  // draws the full bars
  ASSERT_EQ(VornBitmap::SaveScreenshot(screen, 0, 0, 800, 600, nullptr), 0);
  // Labels each row black, white or "?" when mixed, then joins equal neighbours into runs, so a
  // bar that doesn't span the full width shows up as "?".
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
