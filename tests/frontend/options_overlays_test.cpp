// What the front end draws over its screens: message lines and their box, the
// busy box on the project clock, the tooltip's place, checked against numpy
// models written from the box rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "frontend/options_overlays.h"
#include "platform/gfx/present_observer.h"
#include "presentation/util.h"
#include "tests/frontend/gizmo_fixture.h"
#include "tests/support/bitmap_font.h"
#include "tests/support/front_end_driver.h"

namespace {

using swtest::DriverFrame;
using swtest::FrontEndDriver;

class OverlaysTest : public GizmoTest {
 protected:
  void SetUp() override {
    GizmoTest::SetUp();
    OpenScreen(800, 600);
  }
  void TearDown() override {
    gfx::SetPresentObserver(nullptr);
    driver_.reset();
    GizmoTest::TearDown();
  }
  // One layer with an empty full page (drawn as RGB (0, 0, 16)) and the driver.
  void Build(TestOptionsApp& app) {
    OptionsLayerBase* l = LayerIn(app, "L");
    Page(l, "P")->SetSize(800, 600);
    app.PushLayer(l);
    driver_ = std::make_unique<FrontEndDriver>(app);
  }
  DriverFrame Frames(int32_t n, const std::string& shot = "") {
    DriverFrame f;
    f.frames = n;
    f.shot = shot;
    return f;
  }
  // Options/FONT.MAS holding the test font as the system engine font: glyphs of
  // 10 x 14 in cells of 11 x 16.
  static swtest::BitmapFontPicture FontPicture() {
    swtest::BitmapFontPicture p;
    p.cell = 11;
    p.line = 16;
    p.glyph_width = 10;
    p.width = 11 * 16;
    p.height = 16 * 8;
    return p;
  }
  void SystemEngineFont() {
    Write("src/2003Tri14.BMP", swtest::BitmapFontBmp(FontPicture()));
    ASSERT_EQ(swtest::RunCommand("mkdir -p '" + Path("Options") + "' && cd '" + Path("src") + "' && '" +
                                 swtest::BinaryDir() + "/tools/maswrite' create ../Options/FONT.MAS 2003Tri14.BMP >/dev/null"),
              0);
    gConfig.SetOptionsDir("Options\\");
  }

  std::unique_ptr<FrontEndDriver> driver_;
};

TEST_F(OverlaysTest, MessageLinesKeepFourForTheirTime) {
  Build(app_);
  const struct {
    const char* what;
    std::vector<const char*> add;
    int32_t frames_after;
    std::vector<std::string> showing;
  } kCases[] = {
      {"a repeat in any case", {"Pit open", "PIT OPEN", "pit Open"}, 1, {"Pit open"}},
      {"four show", {"A", "B", "C", "D"}, 1, {"A", "B", "C", "D"}},
      {"a fifth drops the oldest", {"A", "B", "C", "D", "E"}, 1, {"B", "C", "D", "E"}},
      {"2.5 s less a frame", {"A"}, 39, {"A"}},
      {"2.5 s", {"A"}, 40, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    driver_->Step(Frames(41));  // every line gone
    for (const char* t : c.add) app_.AddMessageLine(t);
    driver_->Step(Frames(c.frames_after));
    EXPECT_EQ(app_.MessageLines(), c.showing);
  }
  // A draw moves the showing lines to the front: a line added later follows them.
  driver_->Step(Frames(41));
  app_.AddMessageLine("OLD");
  driver_->Step(Frames(20));
  app_.AddMessageLine("MID");
  driver_->Step(Frames(20));  // OLD gone, MID moved to the first line
  app_.AddMessageLine("NEW");
  app_.AddMessageLine("old");  // no longer showing: taken again
  EXPECT_EQ(app_.MessageLines(), (std::vector<std::string>{"MID", "NEW", "old"}));
}

TEST_F(OverlaysTest, TheMessageBoxAsNumpyModelsIt) {
  const struct {
    int w, h;
  } kModes[] = {{800, 600}, {1024, 768}};
  for (const auto& m : kModes) {
    SCOPED_TRACE(m.w);
    ReopenScreen(m.w, m.h);
    TestOptionsApp app;
    Write("font1.bmp", swtest::BitmapFontBmp(FontPicture()));
    app.SetSystemFont("font1");
    ASSERT_NE(app.SystemFont(), nullptr);
    Build(app);
    app.AddMessageLine("HELLO");
    app.AddMessageLine("HI");
    ASSERT_TRUE(driver_->Step(Frames(1, "box.png")));
    // Glyphs measure 10 x 14: each line's width is 10 per letter; a wider line
    // sets the box to its width + 5; each line adds its height + 1.
    PythonCheck("W, H = " + std::to_string(m.w) + ", " + std::to_string(m.h) +
                "\n"
                "lines = ['HELLO', 'HI']\n"
                "bw = 0\n"
                "for t in lines:\n"
                "    if 10 * len(t) > bw: bw = 10 * len(t) + 5\n"
                "bh = sum(14 + 1 for t in lines)\n"
                "assert (bw, bh) == (55, 30)\n"
                "r = lambda v: int(v + 0.5)\n"
                "sx, sy = W / 800, H / 600\n"
                "px, py, pw, ph = r(2 * sx), r(2 * sy), r(bw * sx), r(bh * sy)\n"
                "b = r(6 * sx)\n"
                "if W == 1024: assert b == 8\n"
                "a = np.asarray(Image.open('box.png').convert('RGB')).astype(int)\n"
                "border = np.zeros(a.shape[:2], bool); border[py:py + ph + b, px:px + pw + b] = True\n"
                "panel = np.zeros(a.shape[:2], bool); panel[py + b // 2:py + b // 2 + ph, px + b // 2:px + b // 2 + pw] = True\n"
                "text = np.zeros(a.shape[:2], bool)\n"
                "ty = 2 + 3\n"
                "for t in lines:\n"
                "    x0, y0 = int((2 + 3) * sx), int(ty * sy)\n"
                "    text[max(y0 - 1, 0):int((ty + 14) * sy) + 2, max(x0 - 1, 0):int((5 + 10 * len(t)) * sx) + 2] = True\n"
                "    ty += 14\n"
                "# at 1024 the text's first column (layout x 5 -> pixel 6) falls on the border\n"
                "ring = border & ~panel & ~text\n"
                "assert (a[ring] == (255, 68, 68)).all(), np.unique(a[ring].reshape(-1, 3), axis=0)[:5]\n"
                "inside = panel & ~text\n"
                "assert (a[inside] == (34, 34, 34)).all(), np.unique(a[inside].reshape(-1, 3), axis=0)[:5]\n"
                "ink = a[panel & text]\n"
                "assert (ink == (255, 255, 255)).all(axis=1).sum() > 20, 'no text'\n"
                "outside = ~border\n"
                "assert (a[outside] == (0, 0, 16)).all()\n"
                "print('ok')\n");
    driver_.reset();
    app.Shutdown();
  }
}

// The box without its picture grows for 0.45 s of the project clock: every
// present is kept with the clock's time and checked against the box rules.
TEST_F(OverlaysTest, TheBusyBoxGrowsOnTheProjectClockAndEnds) {
  SystemEngineFont();
  TestOptionsApp app;
  ASSERT_NE(app.SystemEngineFont(), nullptr);
  Build(app);
  FillScreen(0xFF000000u);
  std::vector<int64_t> times;
  const int64_t start = driver_->clock.NowMicros();
  gfx::SetPresentObserver([&](gfx::Device&) {
    times.push_back(driver_->clock.NowMicros() - start);
    // Asked for from inside its own draw: ignored.
    app.ShowBusyNotice("AGAIN", true);
    WriteScreenPng("busy" + std::to_string(times.size() - 1) + ".png");
  });
  app.ShowBusyNotice("", true);
  EXPECT_TRUE(times.empty());
  app.ShowBusyNotice("SAVING", true);
  gfx::SetPresentObserver(nullptr);
  ASSERT_GE(times.size(), 2u);
  EXPECT_LE(times.size(), 32u);
  EXPECT_EQ(app.busyNotice, "SAVING");
  WriteScreenPng("after.png");
  std::string ts;
  for (int64_t t : times) ts += std::to_string(t) + ",";
  PythonCheck("times = [" + ts +
              "]\n"
              "w, h = 10 * len('SAVING'), 14\n"
              "assert times[-1] <= 450000 and times[-1] + 16667 > 450000, times\n"
              "for i, t in enumerate(times):\n"
              "    a = np.asarray(Image.open('busy%d.png' % i).convert('RGB')).astype(int)\n"
              "    f = min(1.0, (t / 1e6) / 0.45)\n"
              "    bw, bh = int(w * f) + 8, int(h * f) + 8\n"
              "    shade = int(255 * (1 - f) + 8 * f)\n"
              "    x0, y0 = 400 - bw // 2, 300 - bh // 2\n"
              "    box = a[y0:y0 + bh, x0:x0 + bw]\n"
              "    assert (box == shade).all(), (i, t, shade, np.unique(box))\n"
              "    # only the box changed since the frame before: its edges are the box's\n"
              "    if i > 0:\n"
              "        prev = np.asarray(Image.open('busy%d.png' % (i - 1)).convert('RGB')).astype(int)\n"
              "        changed = np.argwhere((a != prev).any(axis=2))\n"
              "        if len(changed):\n"
              "            assert changed[:, 0].min() >= y0 and changed[:, 0].max() < y0 + bh\n"
              "            assert changed[:, 1].min() >= x0 and changed[:, 1].max() < x0 + bw\n"
              "a = np.asarray(Image.open('after.png').convert('RGB')).astype(int)\n"
              "tx, ty = 400 - w // 2, 300 - h // 2\n"
              "ink = (a[ty:ty + h, tx:tx + w] == 255).all(axis=2)\n"
              "assert ink.sum() > 20 and not (a[:ty, :] == 255).all(axis=2).any()\n"
              "print('ok')\n");

  // Not drawn now: the front end first. A timed notice's box inside that draw is
  // ignored and presents nothing more.
  const int32_t drawn_now = static_cast<int32_t>(times.size());
  const auto presents_of = [&](const char* text) {
    int32_t n = 0;
    gfx::SetPresentObserver([&](gfx::Device&) { ++n; });
    app.ShowBusyNotice(text, false);
    gfx::SetPresentObserver(nullptr);
    return n;
  };
  EXPECT_EQ(presents_of("LATER"), drawn_now);
  app.ShowTimedNotice("TIMED", 5.0f);
  EXPECT_EQ(presents_of("LATER"), drawn_now);
  // Without a draw stack the front end's draw fails: nothing more happens.
  TestOptionsApp bare;
  ASSERT_NE(bare.SystemEngineFont(), nullptr);
  int32_t bare_presents = 0;
  gfx::SetPresentObserver([&](gfx::Device&) { ++bare_presents; });
  bare.ShowBusyNotice("BARE", false);
  gfx::SetPresentObserver(nullptr);
  EXPECT_EQ(bare_presents, 0);
  bare.Shutdown();
  driver_.reset();
  app.Shutdown();
}

// With "Savingreplay0000.tga" in Options.mas the busy box is that picture at its
// own size at the screen's centre with the text over it, presented once; drawn
// after the front end it then pauses 0.1 s on the project clock, drawn now it
// does not.
TEST_F(OverlaysTest, TheBusyPictureSitsAtTheCentreAndPausesUnlessDrawnNow) {
  SystemEngineFont();
  PillowPicture("src/Savingreplay0000.tga", 64, 32, "solid:0,0,255");
  ASSERT_EQ(swtest::RunCommand("cd '" + Path("src") + "' && '" + swtest::BinaryDir() +
                               "/tools/maswrite' create ../Options/Options.mas Savingreplay0000.tga >/dev/null"),
            0);
  const struct {
    int w, h;
    bool now;
  } kRows[] = {{800, 600, false}, {800, 600, true}, {1024, 768, false}};
  std::string rows;
  int shot = 0;
  for (const auto& row : kRows) {
    SCOPED_TRACE(std::to_string(row.w) + (row.now ? " now" : " later"));
    // Full screen: a window has no gamma ramp to fade, and so no pause.
    VornEngine::ResetForTest();
    gfx::ResetForTest();
    ASSERT_EQ(VornEngine::Create(&gVidMan.engine, nullptr, 0, 0, 0), 0);
    gVidMan.SelectDisplayDevice(0);
    gConfig.windowedMode = false;
    ASSERT_EQ(gVidMan.SelectDisplayMode(row.w, row.h, 8, 60), 0);
    ASSERT_EQ(gVidMan.ApplyDisplayMode(gVidMan.modeIndex), 0);
    TestOptionsApp app;
    ASSERT_NE(app.SystemEngineFont(), nullptr);
    Build(app);
    FillScreen(0xFF000000u);
    int presents = 0;
    const std::string png = "pic" + std::to_string(shot++) + ".png";
    gfx::SetPresentObserver([&](gfx::Device&) {
      if (presents++ == 0) WriteScreenPng(png);
    });
    const int64_t before = driver_->clock.NowMicros();
    app.ShowBusyNotice("SAVING", row.now);
    gfx::SetPresentObserver(nullptr);
    const int64_t paused = driver_->clock.NowMicros() - before;
    EXPECT_EQ(presents, 1);
    if (row.now) EXPECT_EQ(paused, 0);
    else EXPECT_GE(paused, 100000);
    rows += "(" + std::to_string(row.w) + "," + std::to_string(row.h) + ",'" + png + "'),";
    driver_.reset();
    app.Shutdown();
  }
  PythonCheck("for W, H, png in [" + rows +
              "]:\n"
              "    a = np.asarray(Image.open(png).convert('RGB')).astype(int)\n"
              "    blue = np.argwhere((a == (0, 0, 255)).all(axis=2))\n"
              "    ink = np.argwhere((a == 255).all(axis=2))\n"
              "    x0, y0 = W // 2 - 32, H // 2 - 16\n"
              "    # drawn later, the front end's page lies around it; drawn now, the black screen\n"
              "    around = (0, 0, 16) if png != 'pic1.png' else (0, 0, 0)\n"
              "    assert (a[:y0 - 2] == around).all() and (a[y0 + 34:] == around).all(), (png, np.unique(a[:y0 - 2].reshape(-1, 3), axis=0))\n"
              "    box = np.zeros(a.shape[:2], bool); box[y0:y0 + 32, x0:x0 + 64] = True\n"
              "    # the picture's pixels are the box's, but where the text covers them\n"
              "    assert blue[:, 0].min() == y0 and blue[:, 0].max() == y0 + 31, (png, blue.min(0), blue.max(0))\n"
              "    assert blue[:, 1].min() == x0 and blue[:, 1].max() == x0 + 63, (png, blue.min(0), blue.max(0))\n"
              "    inside = a[box]\n"
              "    assert ((inside == (0, 0, 255)).all(axis=1) | (inside == 255).all(axis=1)).all(), png\n"
              "    # the text: centred on (0.52, 0.5) of the screen\n"
              "    assert len(ink) > 20, png\n"
              "    cy, cx = (ink.min(0) + ink.max(0) + 1) / 2\n"
              "    assert abs(cx - 0.52 * W) <= 2 and abs(cy - 0.5 * H) <= 2, (png, cx, cy)\n"
              "print('ok')\n");
}

TEST_F(OverlaysTest, TheTooltipBoxStaysOnTheScreen) {
  // widest 0.2 of the screen, lines 0.05 high, three lines; the gizmo's edges in
  // layout units.
  const struct {
    const char* what;
    float hover_s, mouse_x;
    int32_t l, t, r, b;
    float left, top, width, height;
  } kCases[] = {
      {"full size below", 1.0f, 0.5f, 300, 200, 500, 260, 0.3875f, 263.0f / 600, 0.225f, 0.15f},
      {"growing", 0.875f, 0.5f, 300, 200, 500, 260, 0.5f - 0.225f * 0.125f, 263.0f / 600, 0.225f * 0.25f,
       0.15f * 0.25f},
      {"at the delay", 0.75f, 0.5f, 300, 200, 500, 260, 0.5f, 263.0f / 600, 0.0f, 0.0f},
      {"mouse held to the gizmo", 1.0f, 0.9f, 300, 200, 500, 260, 500.0f / 800 - 0.1125f, 263.0f / 600, 0.225f,
       0.15f},
      {"above at the bottom", 1.0f, 0.5f, 300, 500, 500, 560, 0.3875f, 497.0f / 600 - 0.15f, 0.225f, 0.15f},
      {"right edge", 1.0f, 0.99f, 700, 200, 800, 260, 1.0f - 0.225f, 263.0f / 600, 0.225f, 0.15f},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const TooltipBox box = PlaceTooltip(0.2f, 0.05f, 3, c.mouse_x, c.hover_s, c.l, c.t, c.r, c.b);
    EXPECT_NEAR(box.left, c.left, 1e-5f);
    EXPECT_NEAR(box.top, c.top, 1e-5f);
    EXPECT_NEAR(box.width, c.width, 1e-5f);
    EXPECT_NEAR(box.height, c.height, 1e-5f);
  }
  // Wider and taller than the screen: the reversed limits land it at 0, 0.
  const TooltipBox huge = PlaceTooltip(1.5f, 0.6f, 3, 0.5f, 1.0f, 300, 200, 500, 260);
  EXPECT_EQ(huge.left, 0.0f);
  EXPECT_EQ(huge.top, 0.0f);
}

// The tooltip as the player sees it: a hovered gizmo's box (its background
// picture, from the test's Options.mas) found in the PNG for a table of hover
// times and gizmo places equals the box the placement rules give, computed by
// numpy in float32, within one pixel; before the delay there is none.
TEST_F(OverlaysTest, TheTooltipPictureIsWhereTheRulesPutIt) {
  SystemEngineFont();
  // Full channels survive 16-bit textures; magenta would be the transparent key.
  PillowPicture("src/tip.bmp", 8, 8, "solid:255,255,0");
  ASSERT_EQ(swtest::RunCommand("cd '" + Path("src") + "' && '" + swtest::BinaryDir() +
                               "/tools/maswrite' create ../Options/Options.mas tip.bmp >/dev/null"),
            0);
  TestOptionsApp app;
  ASSERT_NE(app.SystemEngineFont(), nullptr);
  OptionsLayerBase* l = LayerIn(app, "L");
  OptionsPage* page = Page(l, "P");
  page->SetSize(800, 600);
  page->MoveTo(0, 0);
  app.PushLayer(l);
  driver_ = std::make_unique<FrontEndDriver>(app);
  const struct {
    const char* what;
    int32_t x, y, w, h;  // the gizmo
    int32_t mouseX;
  } kPlaces[] = {{"mid-screen", 300, 200, 200, 60, 400}, {"bottom edge", 300, 500, 200, 60, 350},
                 {"right edge", 700, 200, 100, 60, 790}};
  // 0.75 .. 1.5 s at 1/16 s a frame. Below a quarter grown the box is smaller than
  // its text, which covers it.
  const int32_t kHoverFrames[] = {12, 14, 15, 16, 24};
  std::string rows;
  int shot = 0;
  float scale = 0;
  for (const auto& place : kPlaces) {
    TestGizmo* g = Gizmo(place.what);
    g->At(place.x, place.y, place.w, place.h);
    g->tooltips[0].Assign("HELLO");
    g->tooltips[2].Assign("WORLD!!");  // three lines: the last one given counts
    g->tooltipBgMap.Assign("tip.bmp");
    g->tooltipBgColour = 0xFFFFFFFFu;
    g->tooltipFontColour = 0xFF00FF00u;  // ink unlike the box: the box's edges are its own
    page->AddGizmo(g);
    scale = g->tooltipFontScaleX;
  }
  for (const auto& place : kPlaces) {
    for (int32_t frames : kHoverFrames) {
      DriverFrame away, onto;
      away.x = 10, away.y = 10;
      onto.x = place.mouseX, onto.y = place.y + place.h / 2;
      onto.frames = 1;
      ASSERT_TRUE(driver_->Step(away));
      ASSERT_TRUE(driver_->Step(onto));
      const std::string png = "tip" + std::to_string(shot++) + ".png";
      ASSERT_TRUE(driver_->Step(Frames(frames, png)));
      rows += "(" + std::to_string(frames) + "," + std::to_string(place.x) + "," + std::to_string(place.y) + "," +
              std::to_string(place.x + place.w) + "," + std::to_string(place.y + place.h) + "," +
              std::to_string(place.mouseX) + ",'" + png + "'),";
    }
  }
  // The lines' sizes as the engine font measures them at the tooltip's scale (the
  // font's own tests check the measure).
  int widest = 0, tallest = 0;
  for (const char* line : {"HELLO", "WORLD!!"}) {
    int w = 0, h = 0;
    ::MeasureText("2003Tri14", line, scale, scale, &w, &h);
    widest = std::max(widest, w), tallest = std::max(tallest, h);
  }
  ASSERT_GT(widest, 0);
  PythonCheck("f = np.float32\n"
              "W, LH = " + std::to_string(widest) + ", " + std::to_string(tallest) + "\n"
              "rows = [" + rows + "]\n"
              "def clamp(v, lo, hi):\n"
              "    return lo if v < lo else hi if v > hi else v\n"
              "for frames, l, t, r, b, mx, png in rows:\n"
              "    hover = min(f(frames) / f(16), f(1.0))\n"
              "    over = hover - f(0.75)\n"
              "    g = f(1.0) if hover > f(1.0) else (over / f(0.25)) ** 2\n"
              "    widest, lh = f(W) / f(800), f(LH) / f(600)\n"
              "    w, full = (widest + lh * f(0.5)) * g, f(3) * lh\n"
              "    h = full * g\n"
              "    left = clamp(f(mx) / f(800), f(l) / f(800), f(r) / f(800)) - w * f(0.5)\n"
              "    top = f(b + 3) / f(600)\n"
              "    if top + full > 1: top = f(t - 3) / f(600) - h\n"
              "    left, top = clamp(left, f(0), f(1) - w), clamp(top, f(0), f(1) - h)\n"
              "    a = np.asarray(Image.open(png).convert('RGB')).astype(int)\n"
              "    box = np.argwhere((a == (255, 255, 0)).all(axis=2))\n"
              "    if frames == 12:\n"
              "        assert len(box) == 0, (png, len(box))\n"
              "        continue\n"
              "    assert len(box), png\n"
              "    y0, x0 = box.min(0); y1, x1 = box.max(0) + 1\n"
              "    # place and size, each within a pixel (the sprite takes whole pixels of both)\n"
              "    want = (left * 800, top * 600, w * 800, h * 600)\n"
              "    got = (x0, y0, x1 - x0, y1 - y0)\n"
              "    assert all(abs(p - q) <= 1 for p, q in zip(got, want)), (png, got, want)\n"
              "print('ok')\n");
  driver_.reset();
  app.Shutdown();
}

// A gizmo that takes drops of one name.
class DropGizmo : public TestGizmo {
 public:
  using TestGizmo::TestGizmo;
  bool AcceptsDrop(const char* name) override { return accepts == name; }
  std::string accepts;
};

TEST_F(OverlaysTest, TheDragIconFollowsTheMouseOnceHeld) {
  PillowPicture("icon.tga", 20, 10, "solid:250,0,250");
  PillowPicture("NoDropIcon0000.bmp", 16, 12, "solid:0,250,0");
  const struct {
    const char* what;
    int w, h;
    int32_t over_x;  // where the mouse is held
    int32_t held_frames;
    bool no_drop_cached;
    const char* colour;  // "" for no icon
    int32_t icon_w, icon_h;
  } kCases[] = {
      {"over an accepting gizmo", 800, 600, 450, 4, false, "250,0,250", 20, 10},
      {"scaled by the width", 1024, 768, 450, 4, false, "250,0,250", 20, 10},
      {"held 0.1875 s", 800, 600, 450, 3, false, "", 0, 0},
      {"refused, no-drop icon not cached", 800, 600, 150, 4, false, "", 0, 0},
      {"refused, no-drop icon cached", 800, 600, 150, 4, true, "0,250,0", 16, 12},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.what);
    ReopenScreen(k.w, k.h);
    TestOptionsApp app;
    int32_t payload = 0;
    SurfaceEntry* icon = app.LoadSurface("icon.tga", true, false, true);
    ASSERT_NE(icon, nullptr);
    if (k.no_drop_cached) {
      ASSERT_NE(app.LoadSurface("NoDropIcon0000.bmp", true, false, true), nullptr);
    }
    OptionsLayerBase* l = LayerIn(app, "L");
    OptionsPage* p = Page(l, "P");
    p->SetSize(800, 600);
    auto* src = new DropGizmo("SRC", nullptr);
    src->At(100, 100, 100, 100);
    src->onPress = [&] { app.BeginDrag("CAR", &payload, 1, icon); };
    auto* dst = new DropGizmo("DST", nullptr);
    dst->At(400, 100, 100, 100);
    dst->accepts = "CAR";
    p->AddGizmo(src);
    p->AddGizmo(dst);
    app.PushLayer(l);
    driver_ = std::make_unique<FrontEndDriver>(app);
    DriverFrame on, press, held;
    on.x = 150, on.y = 150;
    on.left = 0;  // the last case's button is still down
    press.left = 1;
    held.x = k.over_x, held.y = 150;
    held.frames = k.held_frames;
    held.shot = Path("drag.png");
    ASSERT_TRUE(driver_->Run({on, press, held}));
    PythonCheck("W = " + std::to_string(k.w) + "\ncolour = (" + k.colour + ")\n" +
                "a = np.asarray(Image.open('drag.png').convert('RGB')).astype(int)\n"
                "ink = (a == (250, 0, 250)).all(axis=2) | (a == (0, 250, 0)).all(axis=2)\n"
                "if not colour:\n"
                "    assert not ink.any()\n"
                "else:\n"
                "    f = lambda v: v * W // 800\n"
                "    mx, my, iw, ih = " + std::to_string(k.over_x) + ", 150, " + std::to_string(k.icon_w) + ", " +
                std::to_string(k.icon_h) + "\n"
                "    x0, y0, w, h = f(mx - iw), f(my), f(iw), f(ih)\n"
                "    want = np.zeros(ink.shape, bool); want[y0:y0 + h, x0:x0 + w] = True\n"
                "    assert (a[want] == colour).all() and np.array_equal(ink, want), (x0, y0, w, h, np.argwhere(ink)[:1])\n"
                "print('ok')\n");
    driver_.reset();
    app.Shutdown();
  }
}

}  // namespace
