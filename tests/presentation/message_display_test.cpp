#include <cstring>

#include "engine/bitmap.h"
#include "engine/device.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "platform/gfx/picture.h"
#include "presentation/onscreen.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "tests/presentation/screen_fixture.h"

namespace {

// Calls f(x, y, rgb) for every pixel of the back buffer; false without one.
template <class F>
bool ForEachScreenPixel(F f) {
  const gfx::Surface* bb = gVornDevice.Device() ? gVornDevice.Device()->GetBackBuffer() : nullptr;
  if (!bb) return false;
  const size_t bytes = gfx::FormatBits(bb->format()) / 8;
  for (int y = 0; y < bb->height(); ++y)
    for (int x = 0; x < bb->width(); ++x)
      f(x, y, gfx::ReadPixel(bb->format(), bb->bits() + static_cast<size_t>(y) * bb->pitch() +
                                                static_cast<size_t>(x) * bytes) & 0xFFFFFFu);
  return true;
}

std::string Letters(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

std::vector<size_t> PieceLengths() {
  std::vector<size_t> out;
  for (const auto& l : gMessageDisplay.Lines()) out.push_back(l.text.size());
  return out;
}

class MessageLinesTest : public ScreenTest {};

TEST_F(MessageLinesTest, WrapsByDisplayWidth) {
  const struct {
    int width;
    size_t length;
    int blank;  // position of a blank, -1 for none
    std::vector<size_t> pieces;
  } cases[] = {
      {800, 130, -1, {60, 60, 10}},   // W 61
      {800, 70, 30, {60, 10}},        // a blank at W/2 does not break
      {800, 70, 31, {32, 38}},        // one at W/2 + 1 ends its piece, blank kept
      {800, 60, -1, {60}},            // shorter than W: one piece
      {800, 61, -1, {60, 1}},         // exactly W: cut
      {640, 100, -1, {48, 48, 4}},    // W 49
      {1920, 300, -1, {127, 127, 46}},  // 147 capped at 128
      {20, 3, -1, {1, 1, 1}},         // narrower than 26 pixels: W taken as 2
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " px, " + std::to_string(c.length) + " chars");
    gMessageDisplay.Clear();
    SetDisplaySizeForTest(c.width, 600);
    std::string text = Letters(c.length);
    if (c.blank >= 0) text[static_cast<size_t>(c.blank)] = ' ';
    gMessageDisplay.PostMessageLine(text.c_str(), 3, 0, false);
    EXPECT_EQ(PieceLengths(), c.pieces);
    std::string joined;
    for (const auto& l : gMessageDisplay.Lines()) joined += l.text;
    EXPECT_EQ(joined, text);
  }
}

TEST_F(MessageLinesTest, RemoveModeTakesAwayEveryPiece) {
  const std::string text = Letters(130);
  gMessageDisplay.PostMessageLine("keep", 3, 0, false);
  gMessageDisplay.PostMessageLine(text.c_str(), 3, 0, false);
  ASSERT_EQ(gMessageDisplay.Lines().size(), 4u);
  gMessageDisplay.PostMessageLine(text.c_str(), 3, 0, true);
  ASSERT_EQ(gMessageDisplay.Lines().size(), 1u);
  EXPECT_EQ(gMessageDisplay.Lines()[0].text, "keep");
}

TEST_F(MessageLinesTest, DetailSettingFiltersLevels) {
  const struct {
    int detail, level;
    bool shown;
  } cases[] = {{0, 0, true}, {0, 1, false}, {2, 2, true}, {2, 3, false}, {3, 3, true}, {3, 0, true}};
  for (const auto& c : cases) {
    gMessageDisplay.Clear();
    gPlayerFile.messageCenterDetail.value = c.detail;
    gMessageDisplay.PostMessageLine("x", c.level, 0, false);
    EXPECT_EQ(gMessageDisplay.Lines().size(), c.shown ? 1u : 0u) << c.detail << " " << c.level;
  }
}

TEST_F(MessageLinesTest, ColourByLevelResolvedWhenPosted) {
  const struct {
    int level;
    uint32_t colour, expected;
  } cases[] = {{0, MessageDisplay::kColourByLevel, 0xFFFFFFFF}, {1, MessageDisplay::kColourByLevel, 0xFFFF0000},
               {2, MessageDisplay::kColourByLevel, 0xFFFFFF00}, {3, MessageDisplay::kColourByLevel, 0xFFFFFFFF},
               {1, 0xFF00FF00, 0xFF00FF00}};
  for (const auto& c : cases) {
    gMessageDisplay.Clear();
    gMessageDisplay.PostMessageLine("x", c.level, c.colour, false);
    ASSERT_EQ(gMessageDisplay.Lines().size(), 1u);
    EXPECT_EQ(gMessageDisplay.Lines()[0].colour, c.expected) << c.level;
  }
}

TEST_F(MessageLinesTest, FullRingReplacesTheLeastImportantLine) {
  const struct {
    std::vector<int> levels;
    int incoming;
    int replaced;  // index of the line taken, -1 when the new line is dropped
  } cases[] = {
      {{0, 3, 3, 3, 3, 3, 3, 3}, 3, 1},
      {{0, 3, 3, 3, 3, 3, 3, 3}, 0, 1},  // the level-0 prompt stays
      {{0, 0, 0, 0, 0, 0, 0, 0}, 3, -1},
      {{3, 3, 3, 3, 3, 3, 3, 3}, 3, 0},
      {{2, 1, 2, 0, 1, 2, 0, 1}, 1, 0},
      {{2, 1, 2, 0, 1, 2, 0, 1}, 3, -1},
  };
  for (const auto& c : cases) {
    gMessageDisplay.Clear();
    for (size_t i = 0; i < c.levels.size(); ++i)
      ASSERT_TRUE(gMessageDisplay.AddLine(("old" + std::to_string(i)).c_str(), 0, 5.0f, c.levels[i]));
    const bool added = gMessageDisplay.AddLine("new", 0, 5.0f, c.incoming);
    EXPECT_EQ(added, c.replaced >= 0);
    for (int i = 0; i < MessageDisplay::kLineCount; ++i) {
      const std::string expected = i == c.replaced ? "new" : "old" + std::to_string(i);
      EXPECT_EQ(gMessageDisplay.LineAt(i).text, expected) << "line " << i << " incoming " << c.incoming;
    }
  }
}

TEST_F(MessageLinesTest, RemoveLineExactOrAnyCaseSubstring) {
  const struct {
    const char* text;
    bool substring;
    bool removed;
  } cases[] = {{"pit", true, true},   {"pit", false, false}, {"Pit This Lap? (Y/N)", false, true},
               {"PIT THIS LAP? (Y/N)", false, false}, {"(y/n)", true, true}, {"", true, false},
               {nullptr, true, false}, {"Pit This Lap? (Y/N)!", true, false}};
  for (const auto& c : cases) {
    gMessageDisplay.Clear();
    gMessageDisplay.PostMessageLine("Pit This Lap? (Y/N)", 0, 0, false);
    gMessageDisplay.RemoveLine(c.text, c.substring);
    EXPECT_EQ(gMessageDisplay.Lines().empty(), c.removed) << (c.text ? c.text : "(null)") << " " << c.substring;
  }
}

TEST_F(MessageLinesTest, EmptyingTheHeadMovesItOn) {
  // Filling a line empties it first, so the head runs just ahead of the newest line.
  gMessageDisplay.PostMessageLine("one", 3, 0, false);
  gMessageDisplay.PostMessageLine("two", 3, 0, false);
  EXPECT_EQ(gMessageDisplay.Head(), 2);
  gMessageDisplay.RemoveLine("one", false);
  EXPECT_EQ(gMessageDisplay.Head(), 2);
  gMessageDisplay.PostMessageLine("three", 3, 0, false);  // the first free line from the head
  EXPECT_EQ(gMessageDisplay.LineAt(2).text, std::string("three"));
  EXPECT_EQ(gMessageDisplay.Head(), 3);
  for (int i = 0; i < 6; ++i) gMessageDisplay.PostMessageLine(std::string("m").append(std::to_string(i)).c_str(), 3, 0, false);
  EXPECT_EQ(gMessageDisplay.LineAt(0).text, std::string("m5"));  // wrapped round to the free line 0
  EXPECT_EQ(gMessageDisplay.Head(), 1);
  std::vector<std::string> texts;
  for (const auto& l : gMessageDisplay.Lines()) texts.push_back(l.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"two", "three", "m0", "m1", "m2", "m3", "m4", "m5"}));
  gMessageDisplay.Clear();
  EXPECT_EQ(gMessageDisplay.Head(), 0);
  EXPECT_TRUE(gMessageDisplay.Lines().empty());
}

TEST_F(MessageLinesTest, PrefixName) {
  const struct {
    const char* name;
    const char* text;
    int size;
    bool result;
    const char* expected;
  } cases[] = {{"Bob", "hi", 64, true, "Bob: hi"}, {nullptr, "hi", 64, true, ": hi"},
               {"Bob", "hi", 5, true, "Bob:"},     {"Bob", "", 64, false, ""},
               {"Bob", nullptr, 64, false, ""},    {"%s%n", "%d", 64, true, "%s%n: %d"},
               {"Bob", "hi", 0, false, "#####"},   {"Bob", "hi", -3, false, "#####"}};
  for (const auto& c : cases) {
    char buffer[80];
    std::memset(buffer, '#', sizeof buffer);
    buffer[5] = '\0';
    EXPECT_EQ(MessageDisplay::PrefixName(c.name, c.text, buffer, c.size), c.result) << c.size;
    EXPECT_STREQ(buffer, c.expected);
  }
  // A long chat line is cut to the buffer, never past it.
  const std::string longText(600, 'x');
  char small[16];
  EXPECT_TRUE(MessageDisplay::PrefixName("Bob", longText.c_str(), small, sizeof small));
  EXPECT_EQ(std::strlen(small), 15u);
}

TEST_F(MessageLinesTest, ReservedHeight) {
  EXPECT_FLOAT_EQ(gMessageDisplay.ReservedHeight(2), 0.07f);
  for (int i = 0; i < 6; ++i) gMessageDisplay.PostMessageLine(std::string("m").append(std::to_string(i)).c_str(), 3, 0, false);
  EXPECT_FLOAT_EQ(gMessageDisplay.ReservedHeight(2), 0.14f);
  EXPECT_FLOAT_EQ(gMessageDisplay.ReservedHeight(5), 0.175f);
}

TEST_F(MessageLinesTest, TextCutAt127Characters) {
  SetDisplaySizeForTest(1920, 1080);
  const std::string text(127, 'q');
  EXPECT_TRUE(gMessageDisplay.AddLine((text + "rrr").c_str(), 0, 5.0f, 3));
  EXPECT_EQ(gMessageDisplay.Lines()[0].text, text);
}

// ---- The server: nothing loads, nothing draws, lines never age ----

TEST_F(MessageLinesTest, ServerKeepsLinesUntilRestart) {
  gNetComm.Impl().dedicatedFlag = true;
  LoadTestFont("OTHER.TTF");
  const int fonts = VornEngine::FontCount();
  gOnScreen.Init();
  EXPECT_EQ(VornEngine::FontCount(), fonts);  // nothing loaded
  EXPECT_FALSE(gMessageDisplay.Box().Loaded());
  gGame.SetPaused(true);
  for (int frame = 0; frame < 50; ++frame) {
    gVidMan.frameTime = 1.0;
    gMessageDisplay.PostMessageLine("PAUSED", 3, MessageDisplay::kColourByLevel, false);
  }
  gMessageDisplay.PostMessageLine("Green Flag", 3, MessageDisplay::kColourByLevel, false);
  ASSERT_EQ(gMessageDisplay.Lines().size(), 2u);
  EXPECT_FLOAT_EQ(gMessageDisplay.Lines()[0].secondsLeft, 5.0f);
  gGame.SetPaused(false);
  ASSERT_EQ(gMessageDisplay.Lines().size(), 1u);
  EXPECT_EQ(gMessageDisplay.Lines()[0].text, "Green Flag");
  gOnScreen.Restart();
  EXPECT_TRUE(gMessageDisplay.Lines().empty());
  gOnScreen.Post();  // nothing loaded: harmless
  EXPECT_EQ(VornEngine::FontCount(), fonts);
}

// ---- Drawing with the fixed-pitch test font ----

class MessageDrawTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    SetFontMetricsForTest("ARIAL", 10, 14);
    gOnScreen.Init();
    ASSERT_TRUE(gMessageDisplay.Box().Loaded());
    screen_draws::Clear();
  }
  void Frame(double dt) {
    gVidMan.frameTime = dt;
    gVidMan.frameStep = 0.0;  // the race clock is paused
    gMessageDisplay.Draw();
  }
};

TEST_F(MessageDrawTest, LoadUsesTheFontAndBox) {
  ASSERT_EQ(loaded_fonts().size(), 1u);
  EXPECT_EQ(loaded_fonts()[0].name, "ARIAL.TTF");
  EXPECT_EQ(loaded_fonts()[0].colour, 0xFFFFFFu);
  EXPECT_EQ(loaded_fonts()[0].background, 0u);
  EXPECT_STREQ(gMessageDisplay.Box().GetName(), "ARIAL");
  EXPECT_FLOAT_EQ(gMessageDisplay.Box().TextScaleX(), 0.7f);
  EXPECT_FLOAT_EQ(gMessageDisplay.Box().TextScaleY(), 0.7f);
  EXPECT_EQ(gMessageDisplay.Box().Colour(), 0x40202020u);

  // A new font takes effect at the next Load; Post frees the old one.
  gMessageDisplay.SetFont("COUR.TTF");
  EXPECT_STREQ(gMessageDisplay.Box().GetName(), "ARIAL");
  gOnScreen.Post();
  EXPECT_EQ(VornEngine::FontCount(), 0);
  gOnScreen.Init();
  EXPECT_EQ(loaded_fonts().back().name, "COUR.TTF");
  EXPECT_STREQ(gMessageDisplay.Box().GetName(), "COUR");
}

TEST_F(MessageDrawTest, CommandLineFontReachesTheDisplay) {
  gConfig.ReadCommandLine("+dedicated msgfont=\"TAHOMA.TTF\"");
  gMessageDisplay.Load();
  EXPECT_EQ(loaded_fonts().back().name, "TAHOMA.TTF");
  EXPECT_STREQ(gMessageDisplay.Box().GetName(), "TAHOMA");
}

TEST_F(MessageDrawTest, FirstFourLiveLinesDrawAndAgeByRealTime) {
  for (int i = 0; i < 6; ++i) gMessageDisplay.PostMessageLine(("line " + std::to_string(i)).c_str(), 3, 0, false);
  Frame(1.0);
  const int step = static_cast<int>(600 * 0.035f);  // 21
  ASSERT_EQ(screen_draws::Texts().size(), 4u);
  for (int k = 0; k < 4; ++k) {
    const TextDraw& t = screen_draws::Texts()[static_cast<size_t>(k)];
    EXPECT_EQ(t.text, "line " + std::to_string(k));
    EXPECT_EQ(t.y, k * step);  // anchor 2 at the box top
    EXPECT_EQ(t.font, "ARIAL");
    EXPECT_FLOAT_EQ(t.scale_x, 0.7f);
  }
  auto lines = gMessageDisplay.Lines();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_FLOAT_EQ(lines[0].secondsLeft, 4.0f);
  EXPECT_FLOAT_EQ(lines[4].secondsLeft, 5.0f);  // not yet among the first four

  // A repeated post restarts its five seconds.
  gMessageDisplay.PostMessageLine("line 0", 3, 0, false);
  EXPECT_FLOAT_EQ(gMessageDisplay.Lines()[0].secondsLeft, 5.0f);
  EXPECT_EQ(gMessageDisplay.Lines().size(), 6u);

  for (int i = 0; i < 4; ++i) Frame(1.0);
  // line 0 has one second left; lines 1..3 expired; the fifth shows with its full time
  lines = gMessageDisplay.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "line 0");
  EXPECT_EQ(lines[1].text, "line 4");
  EXPECT_FLOAT_EQ(lines[1].secondsLeft, 5.0f);
  screen_draws::Clear();
  Frame(0.5);
  EXPECT_EQ(screen_draws::Texts().size(), 3u);
  EXPECT_FLOAT_EQ(gMessageDisplay.Lines()[1].secondsLeft, 4.5f);
}

TEST_F(MessageDrawTest, BoxEasesAndShrinksAway) {
  VornEngine* engine = nullptr;
  ASSERT_EQ(VornEngine::Create(&engine, nullptr, 0, 0, 0), 0);
  ASSERT_EQ(VornEngine::SetDisplayMode(0, 800, 600, 8, 0x1, 0), 0) << VornEngine::LastErrorText();
  gVornDevice.ScreenBitmap()->FillRect(0, 0, 800, 600, 0xFF000000u);
  gMessageDisplay.PostMessageLine("abcdefghij", 3, 0, false);  // 10 chars x 7 px = 70 px
  Frame(0.1);
  const float target_w = 70.0f / 800.0f + 0.05f;
  EXPECT_NEAR(gMessageDisplay.BoxWidth(), 1.0f + (target_w - 1.0f) * 0.4f, 1e-6);
  EXPECT_NEAR(gMessageDisplay.BoxHeight(), 0.14f + (0.035f - 0.14f) * 0.4f, 1e-6);
  ASSERT_FALSE(screen_draws::Polygons().empty());
  const PolygonDraw& box = screen_draws::Polygons().back();
  const int w = static_cast<int>(800 * gMessageDisplay.BoxWidth());
  EXPECT_FLOAT_EQ(box.vertices[0].x, static_cast<float>(400 - w / 2));  // top centre at (0.5, 0)
  EXPECT_FLOAT_EQ(box.vertices[0].y, 0.0f);
  EXPECT_FLOAT_EQ(box.vertices[0].z, 1.0f);
  EXPECT_EQ(box.vertices[0].colour, 0x40202020u);
  // The frame's pixels: the box's four edges, ends included, and nothing else.
  {
    int x = 0, y = 0, bw = 0, bh = 0;
    gMessageDisplay.Box().GetPosition(&x, &y, nullptr);
    gMessageDisplay.Box().GetSize(&bw, &bh);
    int framed = 0, stray = 0;
    ASSERT_TRUE(ForEachScreenPixel([&](int px, int py, uint32_t c) {
      if (c == 0) return;
      const bool on_edge = ((px == x || px == x + bw) && py >= y && py <= y + bh) ||
                           ((py == y || py == y + bh) && px >= x && px <= x + bw);
      if (c == 0x999999u && on_edge) ++framed;
      else ++stray;
    }));
    EXPECT_EQ(framed, 2 * (bw + 1) + 2 * (bh + 1) - 4);
    EXPECT_EQ(stray, 0);
  }

  for (int i = 0; i < 40; ++i) Frame(0.01);
  EXPECT_FLOAT_EQ(gMessageDisplay.BoxWidth(), target_w);  // snapped
  EXPECT_FLOAT_EQ(gMessageDisplay.BoxHeight(), 0.035f);

  gMessageDisplay.Clear();
  int frames = 0;
  size_t polygons = 0;
  while (gMessageDisplay.BoxHeight() > 0.0f && frames < 100) {
    screen_draws::Clear();
    Frame(0.01);
    polygons += screen_draws::Polygons().size();
    ++frames;
  }
  EXPECT_GT(frames, 3);
  EXPECT_EQ(polygons, static_cast<size_t>(frames));
  EXPECT_EQ(gMessageDisplay.BoxHeight(), 0.0f);
  screen_draws::Clear();
  Frame(0.01);
  EXPECT_TRUE(screen_draws::Polygons().empty());
  EXPECT_EQ(gMessageDisplay.BoxWidth(), 0.0f);  VornEngine::Destroy(&engine);
}

TEST_F(MessageDrawTest, FailedFontDrawsNothingButLinesAge) {
  gOnScreen.Post();
  fail_fonts() = true;
  gOnScreen.Init();
  gMessageDisplay.PostMessageLine("aging", 3, 0, false);
  screen_draws::Clear();
  Frame(2.0);
  EXPECT_TRUE(screen_draws::Texts().empty());
  EXPECT_TRUE(screen_draws::Polygons().empty());
  ASSERT_EQ(gMessageDisplay.Lines().size(), 1u);
  EXPECT_FLOAT_EQ(gMessageDisplay.Lines()[0].secondsLeft, 3.0f);
  Frame(3.0);
  EXPECT_TRUE(gMessageDisplay.Lines().empty());
}

}  // namespace

namespace {

// The display with a real TrueType font on the headless screen: a posted line's
// text-coloured pixels lie inside the box its measure gives, none outside.
class MessagePixelsTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    VornFont::SetLoaderForTest(nullptr);
    ASSERT_EQ(VornEngine::Create(&engine_, nullptr, 0, 0, 0), 0);
    ASSERT_EQ(VornEngine::SetDisplayMode(0, 800, 600, 8, 0x1, 0), 0) << VornEngine::LastErrorText();
  }
  void TearDown() override {
    gMessageDisplay.ResetForTest();
    VornEngine::Destroy(&engine_);
    ScreenTest::TearDown();
  }
  VornEngine* engine_ = nullptr;
};

TEST_F(MessagePixelsTest, APostedLineDrawsInsideItsMeasuredBox) {
  gConfig.ReadCommandLine("msgfont=\"DEJAVUSANS.TTF\"");
  gMessageDisplay.Load();
  ASSERT_TRUE(gMessageDisplay.Box().Loaded());
  ASSERT_NE(VornEngine::FindFont("DEJAVUSANS"), nullptr);
  constexpr uint32_t kText = 0xFFFFC000u;
  gMessageDisplay.PostMessageLine("Green Flag", 3, kText, false);
  gVornDevice.ScreenBitmap()->FillRect(0, 0, 800, 600, 0xFF000000u);
  gVidMan.frameTime = 0.01;
  gVidMan.frameStep = 0.0;
  gMessageDisplay.Draw();

  int bx = 0, by = 0, bw = 0;
  gMessageDisplay.Box().GetPosition(&bx, &by, nullptr);
  gMessageDisplay.Box().GetSize(&bw, nullptr);
  int w = 0, h = 0;
  const NamedSprite& box = gMessageDisplay.Box();
  MeasureText(box.GetName(), "Green Flag", box.TextScaleX(), box.TextScaleY(), &w, &h);
  ASSERT_GT(w, 20);
  ASSERT_GT(h, 5);
  const int x0 = bx + bw / 2 - w / 2, y0 = by;  // anchor 2 at the box's top centre
  int inside = 0, outside = 0;
  ASSERT_TRUE(ForEachScreenPixel([&](int x, int y, uint32_t c) {
    // The text's shades over black keep its zero blue; the frame is grey.
    if (c == 0 || (c & 0xFFu) != 0) return;
    // The measured height leaves out the line's last two rows, where descenders
    // reach: 2 x 0.7, so two pixels below.
    if (x >= x0 && x < x0 + w && y >= y0 && y < y0 + h + 2) ++inside;
    else ++outside;
  }));
  EXPECT_GT(inside, w * h / 8) << w << "x" << h;
  EXPECT_EQ(outside, 0) << x0 << "," << y0 << " " << w << "x" << h;
}

}  // namespace
