/*
 * Checks the on-screen message list through its global object, first as data and then as pixels.
 * Text is posted at a level, cut to pieces that fit the display width, and kept in a fixed ring
 * whose head says where the next search for a free line starts. Drawing is also what ages the
 * lines, so tests that never draw see full times. The drawing tests set the frame time by hand,
 * draw once, and read the screen and a count of polygon draws. Fonts and settings must be in place
 * before the display is loaded, because loading picks them up.
 */
#include <cstring>

#include "engine/bitmap.h"
#include "engine/device.h"
#include "engine/polygon.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "platform/gfx/picture.h"
#include "presentation/onscreen.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "tests/presentation/screen_fixture.h"

namespace {

// The repeating alphabet holds no blank, so a text breaks only at the hard width limit unless a
// test puts a blank in. Neighbouring pieces also differ, so a lost or swapped piece shows when
// they are joined again.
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

// The expected pieces fit W = width / 13, truncated: 800 gives 61, 640 gives 49, 1920 gives 147
// before the cap, and 20 gives 1 before it is raised to 2. A full piece holds W - 1 characters, so
// 130 letters at 800 pixels split into 60 + 60 + 10.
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
    // The width has to be set before the post, since the pieces are read back without any draw in
    // between: the cutting happens when the message is posted.
    SetDisplaySizeForTest(c.width, 600);
    std::string text = Letters(c.length);
    if (c.blank >= 0) text[static_cast<size_t>(c.blank)] = ' ';
    gMessageDisplay.PostMessageLine(text.c_str(), 3, 0, false);
    EXPECT_EQ(PieceLengths(), c.pieces);
    std::string joined;
    for (const auto& l : gMessageDisplay.Lines()) joined += l.text;
    // Joining the pieces must give back the posted text exactly, so a break may neither swallow
    // its blank nor add a character.
    EXPECT_EQ(joined, text);
  }
}

// With the last argument true the same call removes instead of adding. The text has to be cut the
// same way again, because the ring holds only the pieces and not the whole message.
TEST_F(MessageLinesTest, RemoveModeTakesAwayEveryPiece) {
  const std::string text = Letters(130);
  gMessageDisplay.PostMessageLine("keep", 3, 0, false);
  gMessageDisplay.PostMessageLine(text.c_str(), 3, 0, false);
  // One line for "keep" and three for the long text. This is asserted first so that the single
  // line left later proves a removal and not a failed post.
  ASSERT_EQ(gMessageDisplay.Lines().size(), 4u);
  gMessageDisplay.PostMessageLine(text.c_str(), 3, 0, true);
  ASSERT_EQ(gMessageDisplay.Lines().size(), 1u);
  EXPECT_EQ(gMessageDisplay.Lines()[0].text, "keep");
}

// A line is stored when its level is not above the player's detail setting: at detail 2, level 2
// is kept and level 3 is not. Level 0 passes even at detail 0.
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

// The special colour value is replaced by the level's own colour before the line is stored: red
// for 1, yellow for 2, white for 0 and 3. An explicit colour is kept whatever the level, as the
// green line at level 1 shows.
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

// A higher level number means less important. When no line is free, the line with the highest
// level gives way, the first one on a tie, provided that level is not below the incoming one. In
// {2, 1, 2, 0, ...} a level-1 line takes index 0, while a level-3 line finds nothing above 2 and
// is dropped.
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
    // The return value is the caller's only direct sign of a dropped line, so it is checked along
    // with the ring's contents.
    const bool added = gMessageDisplay.AddLine("new", 0, 5.0f, c.incoming);
    EXPECT_EQ(added, c.replaced >= 0);
    // Every slot is compared, not just the replaced one, so a line that moved or was overwritten
    // by mistake also fails.
    for (int i = 0; i < MessageDisplay::kLineCount; ++i) {
      const std::string expected = i == c.replaced ? "new" : "old" + std::to_string(i);
      EXPECT_EQ(gMessageDisplay.LineAt(i).text, expected) << "line " << i << " incoming " << c.incoming;
    }
  }
}

// Exact removal respects case and needs the whole text. Substring removal ignores case and looks
// for the given text inside the line, so a text longer than the line, such as the one with the
// extra "!", finds nothing. Empty and null texts remove nothing, although an empty string is
// formally part of any string.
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
  // This line sits in slot 0 while the head is at 2, so freeing it leaves the head alone. Only
  // emptying the slot at the head moves it.
  gMessageDisplay.RemoveLine("one", false);
  EXPECT_EQ(gMessageDisplay.Head(), 2);
  gMessageDisplay.PostMessageLine("three", 3, 0, false);  // the first free line from the head
  EXPECT_EQ(gMessageDisplay.LineAt(2).text, std::string("three"));
  EXPECT_EQ(gMessageDisplay.Head(), 3);
  // The head is at 3, so m0 to m4 fill slots 3 to 7. For m5 the search wraps to slot 0, freed when
  // "one" was removed, and the head ends at 1.
  for (int i = 0; i < 6; ++i) gMessageDisplay.PostMessageLine(std::string("m").append(std::to_string(i)).c_str(), 3, 0, false);
  EXPECT_EQ(gMessageDisplay.LineAt(0).text, std::string("m5"));  // wrapped round to the free line 0
  EXPECT_EQ(gMessageDisplay.Head(), 1);
  std::vector<std::string> texts;
  for (const auto& l : gMessageDisplay.Lines()) texts.push_back(l.text);
  // The list is read from the head round the ring, so slot 1 comes first and slot 0 last. That
  // keeps the oldest line on top even after wrapping.
  EXPECT_EQ(texts, (std::vector<std::string>{"two", "three", "m0", "m1", "m2", "m3", "m4", "m5"}));
  gMessageDisplay.Clear();
  EXPECT_EQ(gMessageDisplay.Head(), 0);
  EXPECT_TRUE(gMessageDisplay.Lines().empty());
}

// The size counts the terminator, so 5 leaves room for "Bob:" and nothing of the text. A null name
// acts as an empty one, while a null or empty text gives false and an empty result. Percent signs
// in either part come out as they went in, so neither may be used as a format string.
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
    // The filler and the terminator at index 5 make an untouched buffer read "#####". The rows
    // with size 0 or below expect just that: false, and not one byte written.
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

// The height is 0.035 of the screen per line, for the larger of the requested count and the live
// lines, of which at most four count. Six live lines with a request of 2 give 4 x 0.035 = 0.14,
// and a request of 5 gives 0.175.
TEST_F(MessageLinesTest, ReservedHeight) {
  EXPECT_FLOAT_EQ(gMessageDisplay.ReservedHeight(2), 0.07f);
  for (int i = 0; i < 6; ++i) gMessageDisplay.PostMessageLine(std::string("m").append(std::to_string(i)).c_str(), 3, 0, false);
  EXPECT_FLOAT_EQ(gMessageDisplay.ReservedHeight(2), 0.14f);
  EXPECT_FLOAT_EQ(gMessageDisplay.ReservedHeight(5), 0.175f);
}

// Adding a line directly does not wrap it, so 130 characters are cut to 127 and the three "r" are
// lost. The limit equals the longest piece that wrapping produces.
TEST_F(MessageLinesTest, TextCutAt127Characters) {
  SetDisplaySizeForTest(1920, 1080);
  const std::string text(127, 'q');
  EXPECT_TRUE(gMessageDisplay.AddLine((text + "rrr").c_str(), 0, 5.0f, 3));
  EXPECT_EQ(gMessageDisplay.Lines()[0].text, text);
}

// ---- The server: nothing loads, nothing draws, lines never age ----

TEST_F(MessageLinesTest, ServerKeepsLinesUntilRestart) {
  // The flag must be set before Init, which decides by it whether to load anything.
  gNetComm.Impl().dedicatedFlag = true;
  // An unrelated font is loaded first so that an unchanged count later shows both that Init added
  // nothing and that Post did not free a font it does not own.
  LoadTestFont("OTHER.TTF");
  const int fonts = VornEngine::FontCount();
  gOnScreen.Init();
  EXPECT_EQ(VornEngine::FontCount(), fonts);  // nothing loaded
  EXPECT_FALSE(gMessageDisplay.Box().Loaded());
  gGame.SetPaused(true);
  // Fifty one-second frames would outlive a five-second line many times over if posting aged it.
  // The repeated text also refreshes its one line, so the ring holds two lines afterwards and not
  // a full set.
  for (int frame = 0; frame < 50; ++frame) {
    gVidMan.frameTime = 1.0;
    gMessageDisplay.PostMessageLine("PAUSED", 3, MessageDisplay::kColourByLevel, false);
  }
  gMessageDisplay.PostMessageLine("Green Flag", 3, MessageDisplay::kColourByLevel, false);
  ASSERT_EQ(gMessageDisplay.Lines().size(), 2u);
  EXPECT_FLOAT_EQ(gMessageDisplay.Lines()[0].secondsLeft, 5.0f);
  gGame.SetPaused(false);
  // Ending the pause takes away just the "PAUSED" line, leaving the unrelated message in place.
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
  // The font has to be loaded before Init, which looks it up. The screen and the draw log are
  // cleared last so that each test counts only its own drawing; a failed assertion here keeps the
  // test body from running.
  void SetUp() override {
    ScreenTest::SetUp();
    LoadTestFont("ARIAL.TTF");  // the display's font, found by its stem
    gOnScreen.Init();
    ASSERT_TRUE(gMessageDisplay.Box().Loaded());
    swtest::ClearScreen();
    swtest::ClearDrawLog();
  }
  // Ink in the rows of each of the first six line slots.
  std::vector<int> InkPerLine() const {
    std::vector<int> ink(6, 0);
    const int step = static_cast<int>(600 * 0.035f);
    swtest::ForEachScreenPixel([&](int, int y, uint32_t c) {
      // The row test comes first in effect: slots are 21 pixels high, so y from 126 on would give
      // index 6 and run past the vector.
      if (c == swtest::kTestInk && y / step < 6) ++ink[static_cast<size_t>(y / step)];
    });
    return ink;
  }
  // With the race step at zero, any ageing or easing seen after a frame must come from the real
  // frame time.
  void Frame(double dt) {
    gVidMan.frameTime = dt;
    gVidMan.frameStep = 0.0;  // the race clock is paused
    gMessageDisplay.Draw();
  }
};

TEST_F(MessageDrawTest, FirstFourLiveLinesDrawAndAgeByRealTime) {
  for (int i = 0; i < 6; ++i) gMessageDisplay.PostMessageLine(("line " + std::to_string(i)).c_str(), 3, 0, false);
  Frame(1.0);
  const int step = static_cast<int>(600 * 0.035f);  // 21
  EXPECT_EQ(InkPerLine()[4], 0);
  EXPECT_EQ(InkPerLine()[5], 0);
  for (int k = 0; k < 4; ++k) {
    // Centred on the box's top (anchor 2): six characters measure 6 x 10 x 0.7
    // and the pen moves 7 a character, so the digit's pen is at 400 - 21 + 35.
    SCOPED_TRACE(k);
    EXPECT_GT(InkPerLine()[static_cast<size_t>(k)], 0);
    EXPECT_TRUE(swtest::TestTextAt(font_, std::to_string(k), 400 - 21 + 35, k * step, 7));
  }
  auto lines = gMessageDisplay.Lines();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_FLOAT_EQ(lines[0].secondsLeft, 4.0f);
  EXPECT_FLOAT_EQ(lines[4].secondsLeft, 5.0f);  // not yet among the first four

  // A repeated post restarts its five seconds.
  gMessageDisplay.PostMessageLine("line 0", 3, 0, false);
  // The repeat is matched to the existing line by its text, so its time goes from 4.0 back to 5.0
  // and the count stays at six.
  EXPECT_FLOAT_EQ(gMessageDisplay.Lines()[0].secondsLeft, 5.0f);
  EXPECT_EQ(gMessageDisplay.Lines().size(), 6u);

  for (int i = 0; i < 4; ++i) Frame(1.0);
  // line 0 has one second left; lines 1..3 expired; the fifth shows with its full time
  lines = gMessageDisplay.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "line 0");
  EXPECT_EQ(lines[1].text, "line 4");
  EXPECT_FLOAT_EQ(lines[1].secondsLeft, 5.0f);
  swtest::ClearScreen();
  Frame(0.5);
  // The three survivors close up: slots 0 to 2 hold ink and slot 3 is empty, although the lines
  // keep their places in the ring.
  EXPECT_GT(InkPerLine()[2], 0);
  EXPECT_EQ(InkPerLine()[3], 0);
  EXPECT_FLOAT_EQ(gMessageDisplay.Lines()[1].secondsLeft, 4.5f);
}

TEST_F(MessageDrawTest, BoxEasesAndShrinksAway) {
  gMessageDisplay.PostMessageLine("abcdefghij", 3, 0, false);  // 10 chars x 7 px = 70 px
  Frame(0.1);
  const float target_w = 70.0f / 800.0f + 0.05f;
  // A frame of 0.1 s closes 0.4 of the gap. The width starts at the full screen and aims for 70 /
  // 800 + 0.05 = 0.1375, so it reaches 0.655; the height goes from 0.14 to 0.098.
  EXPECT_NEAR(gMessageDisplay.BoxWidth(), 1.0f + (target_w - 1.0f) * 0.4f, 1e-6);
  EXPECT_NEAR(gMessageDisplay.BoxHeight(), 0.14f + (0.035f - 0.14f) * 0.4f, 1e-6);
  ASSERT_NE(gMessageDisplay.Box().Polygon(), nullptr);
  float vx = -1, vy = -1, vz = -1;
  uint32_t vc = 0;
  ASSERT_EQ(gMessageDisplay.Box().Polygon()->GetVertex(0, &vx, &vy, &vz, nullptr, nullptr, &vc), 0);
  const int w = static_cast<int>(800 * gMessageDisplay.BoxWidth());
  EXPECT_FLOAT_EQ(vx, static_cast<float>(400 - w / 2));  // top centre at (0.5, 0)
  EXPECT_FLOAT_EQ(vy, 0.0f);
  EXPECT_FLOAT_EQ(vz, 1.0f);
  EXPECT_EQ(vc, 0x40202020u);
  // The frame's pixels on the box's four edges, ends included, and the box's
  // colour inside, except where the text's glyph cells went (drawn last: ten
  // cells 15 x 14, the pen 7 apart, centred on the measured 70); nothing else.
  {
    int x = 0, y = 0, bw = 0, bh = 0;
    gMessageDisplay.Box().GetPosition(&x, &y, nullptr);
    gMessageDisplay.Box().GetSize(&bw, &bh);
    const int tx = 400 - 35, tw = 9 * 7 + 15, th = 14;
    int framed = 0, filled = 0, text = 0, stray = 0;
    ASSERT_TRUE(swtest::ForEachScreenPixel([&](int px, int py, uint32_t c) {
      const bool on_edge = ((px == x || px == x + bw) && py >= y && py <= y + bh) ||
                           ((py == y || py == y + bh) && px >= x && px <= x + bw);
      const bool inside = px > x && px < x + bw && py > y && py < y + bh;
      const bool in_text = px >= tx && px < tx + tw && py >= y && py < y + th;
      if (in_text) ++text;
      else if (c == 0x999999u && on_edge) ++framed;
      else if (c == 0x202020u && inside) ++filled;
      else if (c != 0) ++stray;
    }));
    // Four sides with their ends included count the corners twice, hence the 4. The text's top row
    // covers tw pixels of the upper edge, so the frame loses those and the filling loses only the
    // other 13 of the 14 text rows.
    EXPECT_EQ(framed, 2 * (bw + 1) + 2 * (bh + 1) - 4 - tw);
    EXPECT_EQ(filled, (bw - 1) * (bh - 1) - tw * (th - 1));
    EXPECT_EQ(stray, 0);
  }

  for (int i = 0; i < 40; ++i) Frame(0.01);
  EXPECT_FLOAT_EQ(gMessageDisplay.BoxWidth(), target_w);  // snapped
  EXPECT_FLOAT_EQ(gMessageDisplay.BoxHeight(), 0.035f);

  gMessageDisplay.Clear();
  int frames = 0, drawn = 0;
  // The limit of 100 frames ends the loop if the box stops shrinking. The frame that brings the
  // height to zero still draws, which is why the draws must equal the frames.
  while (gMessageDisplay.BoxHeight() > 0.0f && frames < 100) {
    swtest::ClearDrawLog();
    Frame(0.01);
    if (swtest::PolygonDraws() > 0) ++drawn;
    ++frames;
  }
  EXPECT_GT(frames, 3);
  EXPECT_EQ(drawn, frames);
  EXPECT_EQ(gMessageDisplay.BoxHeight(), 0.0f);
  swtest::ClearDrawLog();
  Frame(0.01);
  EXPECT_EQ(swtest::PolygonDraws(), 0);
  EXPECT_EQ(gMessageDisplay.BoxWidth(), 0.0f);
}

TEST_F(MessageDrawTest, FailedFontDrawsNothingButLinesAge) {
  // The font from SetUp is freed first, because a changed font name is used only by the next Init.
  gOnScreen.Post();
  gMessageDisplay.SetFont("NOFONT.FNT");  // no such picture
  gOnScreen.Init();
  gMessageDisplay.PostMessageLine("aging", 3, 0, false);
  swtest::ClearScreen();
  swtest::ClearDrawLog();
  Frame(2.0);
  EXPECT_EQ(swtest::PolygonDraws(), 0);
  EXPECT_EQ(swtest::ScreenBox(0).count, 800 * 600);
  ASSERT_EQ(gMessageDisplay.Lines().size(), 1u);
  EXPECT_FLOAT_EQ(gMessageDisplay.Lines()[0].secondsLeft, 3.0f);
  // Ageing may not depend on a loaded font: 5 - 2 leaves 3, and this frame uses up the rest.
  // Otherwise lines that cannot be shown would fill the ring.
  Frame(3.0);
  EXPECT_TRUE(gMessageDisplay.Lines().empty());
}

}  // namespace

namespace {

// The display with real TrueType fonts (fontconfig's faces) on the headless
// screen.
class MessagePixelsTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    OpenScreen();
  }
};

TEST_F(MessagePixelsTest, APostedLineDrawsInsideItsMeasuredBox) {
  // The option must be read before Load. The font is then known by the file's stem, without the
  // extension.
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
  // Measuring with the box's own font and scales keeps the expected rectangle right whichever face
  // fontconfig picks.
  MeasureText(box.GetName(), "Green Flag", box.TextScaleX(), box.TextScaleY(), &w, &h);
  ASSERT_GT(w, 20);
  ASSERT_GT(h, 5);
  const int x0 = bx + bw / 2 - w / 2, y0 = by;  // anchor 2 at the box's top centre
  int inside = 0, outside = 0;
  ASSERT_TRUE(swtest::ForEachScreenPixel([&](int x, int y, uint32_t c) {
    // The text's shades over black keep its zero blue; the frame is grey.
    if (c == 0 || (c & 0xFFu) != 0) return;
    // The measured height leaves out the line's last two rows, where descenders
    // reach: 2 x 0.7, so two pixels below.
    if (x >= x0 && x < x0 + w && y >= y0 && y < y0 + h + 2) ++inside;
    else ++outside;
  }));
  // An eighth of the measured area is a loose floor, as the amount of ink depends on the face
  // found.
  EXPECT_GT(inside, w * h / 8) << w << "x" << h;
  EXPECT_EQ(outside, 0) << x0 << "," << y0 << " " << w << "x" << h;
}

TEST_F(MessagePixelsTest, LoadUsesTheFontAndBox) {
  gOnScreen.Init();
  const VornFont* font = VornEngine::FindFont("ARIAL");
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->Colour(), 0xFFFFFFu);
  EXPECT_EQ(font->Background(), 0u);
  EXPECT_NE(font->FacePath()[0], '\0');  // fontconfig's face for the family
  EXPECT_STREQ(gMessageDisplay.Box().GetName(), "ARIAL");
  EXPECT_FLOAT_EQ(gMessageDisplay.Box().TextScaleX(), 0.7f);
  EXPECT_FLOAT_EQ(gMessageDisplay.Box().TextScaleY(), 0.7f);
  EXPECT_EQ(gMessageDisplay.Box().Colour(), 0x40202020u);

  // A new font takes effect at the next Load; Post frees the old one.
  gMessageDisplay.SetFont("COUR.TTF");
  // The name of the loaded font stays until Post and Init have run, so the box goes on matching a
  // font that exists.
  EXPECT_STREQ(gMessageDisplay.Box().GetName(), "ARIAL");
  gOnScreen.Post();
  EXPECT_EQ(VornEngine::FontCount(), 0);
  gOnScreen.Init();
  EXPECT_NE(VornEngine::FindFont("COUR"), nullptr);
  EXPECT_EQ(VornEngine::FindFont("ARIAL"), nullptr);
  EXPECT_STREQ(gMessageDisplay.Box().GetName(), "COUR");
}

// The option is found behind another switch on the same line, and "+dedicated" read this way does
// not keep Load from loading the font.
TEST_F(MessagePixelsTest, CommandLineFontReachesTheDisplay) {
  gConfig.ReadCommandLine("+dedicated msgfont=\"TAHOMA.TTF\"");
  gMessageDisplay.Load();
  EXPECT_NE(VornEngine::FindFont("TAHOMA"), nullptr);
  EXPECT_STREQ(gMessageDisplay.Box().GetName(), "TAHOMA");
}

}  // namespace
