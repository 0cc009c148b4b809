// The generic text box (its file, wrapping, drawing and drag scrolling) and the
// generic input box (keys typed through the front-end driver, filters, limits,
// focus and drawing).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "frontend/input_box.h"
#include "frontend/text_box.h"
#include "shell/config.h"
#include "tests/frontend/gizmo_fixture.h"
#include "tests/support/front_end_driver.h"

namespace {

using swtest::DriverFrame;
using swtest::FrontEndDriver;

// Counts calls of the end-of-edit hook so that tests can tell how an edit ended. A focus move to
// another box counts one, as does Return or Escape with keepFocus set; without keepFocus those
// keys count two, and the box gives up the focus as well.
class CountingInputBox : public GenericInputBox {
 public:
  using GenericInputBox::GenericInputBox;
  void OnEditDone() override { ++done; }
  int32_t done = 0;
};

// Fixture for both boxes. The screen is 800 x 600, where one layout unit is one pixel, so the
// drawing tests can compare pixel columns and rows directly with the rectangles given to the
// boxes.
class TextBoxes : public GizmoTest {
 protected:
  void SetUp() override {
    GizmoTest::SetUp();
    OpenScreen(800, 600);
    Fonts();
    gConfig.SetOptionsDir("Options\\");
    // The set whose glyphs are 10 wide and 14 high; the expected wraps and ink positions below are
    // worked out from those two sizes.
    look_ = FontSet("LOOK");
  }
  void TearDown() override {
    // The driver was built on app_, so it goes before the base fixture takes the application down.
    driver_.reset();
    GizmoTest::TearDown();
  }
  // A gizmo on page P of a pushed layer at (x, y), w x h; offset points 0 and 1
  // at its corners, put on its page through the page model.
  template <class G>
  G* Place(G* g, int32_t x, int32_t y, int32_t w, int32_t h) {
    // The layer and page are made at the first call only. Later gizmos join the same page, which
    // is what lets one click move the focus from one box to another.
    if (!page_) {
      OptionsLayerBase* l = Layer("L");
      page_ = Page(l, "P");
      app_.PushLayer(l);
    }
    page_->AddGizmo(g);
    // SetRect takes top, bottom, left, right, so the vertical pair comes first. A direct call such
    // as SetRect(100, 170, 100, 260) is 160 wide and 70 high.
    g->SetRect(y, y + h, x, x + w);
    g->offsetPoints = {{0, 0}, {static_cast<int16_t>(w), static_cast<int16_t>(h)}};
    return g;
  }
  // Made on first use and then kept, because button and pointer state must carry over from one
  // step to the next, as in a drag.
  FrontEndDriver& Driver() {
    if (!driver_) driver_ = std::make_unique<FrontEndDriver>(app_);
    return *driver_;
  }
  void Click(int32_t x, int32_t y) {
    DriverFrame press, release;
    press.x = x, press.y = y, press.left = 1;
    // The release has to be spelled out: a frame that leaves this field alone does not let go of
    // the button, which the drag test relies on for its moves.
    release.left = 0;
    // A failed ASSERT in a helper returns from the helper only; the calling test goes on.
    ASSERT_TRUE(Driver().Run({press, release}));
  }
  // Each key down for a frame and up for the next.
  void Type(const std::vector<int32_t>& codes) {
    for (int32_t code : codes) {
      DriverFrame f;
      f.keys = {code};
      // The second frame lets the key go, so the same code twice in a row counts as two presses.
      f.frames = 2;
      ASSERT_TRUE(Driver().Step(f));
    }
  }
  // Ink (any non-black pixel) in [x0, x1) x [y0, y1).
  static bool Ink(const gfx::Image& img, int x0, int y0, int x1, int y1) {
    // The mask drops alpha, so the opaque black of FillScreen counts as empty. The ranges are not
    // checked against the image; callers must stay inside it.
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if ((img.argb[static_cast<size_t>(y) * img.width + x] & 0xFFFFFFu) != 0) return true;
    return false;
  }
  // The leftmost inked column in [x0, x1) of rows [y0, y1); -1 for none.
  static int FirstInkX(const gfx::Image& img, int x0, int y0, int x1, int y1) {
    // Tests one-column strips from the left, so the first hit in any of the rows is the leftmost
    // one.
    for (int x = x0; x < x1; ++x)
      if (Ink(img, x, y0, x + 1, y1)) return x;
    return -1;
  }

  OptionsPage* page_ = nullptr;
  AttributeSet* look_ = nullptr;
  std::unique_ptr<FrontEndDriver> driver_;
};

// ---- Text box ----

TEST_F(TextBoxes, TheFileIsReadAndWrapped) {
  // The area is 160 wide: 16 glyphs of 10.
  const struct {
    const char* what;
    std::string content;
    // A line breaks at the last blank that fits and keeps that blank: "one two three " is 14
    // glyphs, and "four" would make 18 where 16 fit. A word with no blank to break at stays whole
    // even when it is wider than the area, and a final line feed adds no empty line.
    std::vector<std::string> lines;
  } kCases[] = {
      {"words", "one two three four five six", {"one two three ", "four five six"}},
      {"no blanks or line feeds", std::string(40, 'x'), {std::string(40, 'x')}},
      {"line feeds end lines", "ab\ncd\n\nef\n", {"ab", "cd", "", "ef"}},
      {"carriage returns dropped", "ab\r\ncd", {"ab", "cd"}},
      {"a long word after a short one", "ab " + std::string(20, 'y') + " c", {"ab ", std::string(20, 'y') + " ", "c"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    for (const bool gzip : {false, true}) {
      SCOPED_TRACE(gzip);
      Write("Options/help.txt", c.content);
      if (gzip) {
        // The packed file goes back under its plain name, so the reader has to recognise it by
        // content, not by extension.
        ASSERT_EQ(swtest::RunCommand("cd '" + Path("Options") + "' && gzip -f help.txt && mv help.txt.gz help.txt"), 0);
      }
      GenericTextBox box;
      box.SetPlace(&app_, nullptr, nullptr);
      box.attributeSet = look_;
      box.SetRect(100, 170, 100, 260);
      box.offsetPoints = {{0, 0}, {160, 70}};
      // The first caption names the file, looked up in the options folder set in SetUp; Init reads
      // and wraps it.
      box.captions[0].Assign("help.txt");
      EXPECT_EQ(box.Init(), 0);
      EXPECT_EQ(box.lineTexts, c.lines);
      EXPECT_EQ(box.fittingLines, 5);  // 70 / 14
    }
  }
}

TEST_F(TextBoxes, NamesOutsideTheFolderAndMissingFilesKeepTheLines) {
  Write("Options/help.txt", "fresh text");
  // This file does exist one level above the options folder, so keeping the old lines shows that
  // the name was refused rather than not found.
  Write("secret.txt", "outside");
  const struct {
    const char* name;
    std::vector<std::string> lines;
  } kCases[] = {
      {"help.txt", {"fresh text"}},
      {"missing.txt", {"kept"}},
      {"../secret.txt", {"kept"}},
      {"..\\secret.txt", {"kept"}},
      {"/etc/hostname", {"kept"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    GenericTextBox box;
    box.SetPlace(&app_, nullptr, nullptr);
    box.attributeSet = look_;
    box.SetRect(100, 170, 100, 260);
    box.offsetPoints = {{0, 0}, {160, 70}};
    // Stands in for earlier content: a refused or missing file must leave it alone, while a good
    // one replaces it.
    box.lineTexts = {"kept"};
    box.captions[0].Assign(c.name);
    box.Init();
    EXPECT_EQ(box.lineTexts, c.lines);
  }
}

TEST_F(TextBoxes, AFileIsTakenUpTo4096LinesAnd256KiB) {
  const struct {
    const char* what;
    std::string content;
    // A line count of 0 selects the byte-limit check instead of the line-limit check.
    size_t lines, chars;  // chars: of all lines together
  } kCases[] = {
      {"5000 lines", [] {
         std::string s;
         for (int i = 0; i < 5000; ++i) s += "l\n";
         return s;
       }(), 4096, 4096},
      {"300 KiB of one-line words", [] {
         std::string s;
         // 38400 words of 8 bytes make 307200 bytes, with a line feed after each 64th word, so the
         // byte limit is reached long before 4096 lines.
         for (int i = 0; i < 300 * 1024 / 8; ++i) s += "abcdefg" + std::string(i % 64 == 63 ? "\n" : " ");
         return s;
       }(), 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Write("Options/big.txt", c.content);
    std::string text;
    ASSERT_TRUE(ReadTextBoxFile("Options\\big.txt", &text));
    EXPECT_LE(text.size(), GenericTextBox::kMaxFileBytes);
    if (c.lines) {
      GenericTextBox box;
      box.SetPlace(&app_, nullptr, nullptr);
      box.attributeSet = look_;
      box.offsetPoints = {{0, 0}, {160, 70}};
      box.WrapText(text);
      EXPECT_EQ(box.lineTexts.size(), c.lines);
    } else {
      // The cut must also not come too early: at most 4096 bytes below the limit may be lost.
      EXPECT_GT(text.size(), GenericTextBox::kMaxFileBytes - 4096);
    }
  }
}

// Lines 14 high from y 100; the area 100..260 x 100..170 holds 5.
TEST_F(TextBoxes, DrawnLinesAlignmentAndOverflow) {
  const struct {
    // The second caption aligns the lines: "c" centres, 100 + (160 - 20) / 2 = 170, and "r" ends
    // them at the right edge, 260 - 20 = 240. Upper case "C" does not count and stays at the left.
    const char* caption2;
    int lines;
    int ink_x;  // where "ab" (20 wide) starts
    bool overflow;
  } kCases[] = {{"", 3, 100, false}, {"c", 3, 170, false}, {"r", 3, 240, false}, {"C", 3, 100, false},
                {"", 6, 100, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.caption2) + " " + std::to_string(c.lines));
    // Wipes the previous case's text, which would otherwise be found as ink.
    FillScreen(0xFF000000u);
    GenericTextBox box;
    box.SetPlace(&app_, nullptr, nullptr);
    box.attributeSet = look_;
    box.SetRect(100, 170, 100, 260);
    box.offsetPoints = {{0, 0}, {160, 70}};
    box.captions[1].Assign(c.caption2);
    std::string text;
    for (int i = 0; i < c.lines; ++i) text += "ab\n";
    box.WrapText(text);
    int32_t t = 0, b = 0, l = 0, r = 0;
    EXPECT_EQ(box.Paint(t, b, l, r), 0);
    EXPECT_EQ(box.overflow, c.overflow ? 1 : 0);
    const gfx::Image img = Screen();
    EXPECT_NEAR(FirstInkX(img, 90, 100, 270, 114), c.ink_x, 1);
    // Line 5 (from 170) is not drawn: its bottom passes the area's.
    EXPECT_FALSE(Ink(img, 90, 170, 270, 200));
    // The fifth line covers 100 + 4 * 14 = 156 to 170, so it has ink only when there are five
    // lines or more.
    EXPECT_EQ(Ink(img, 90, 156, 270, 170), c.lines >= 5);
  }
}

// 12 lines, 5 fit: the first line shown stays within 0 .. 12 - 5 / 2 = 10.
TEST_F(TextBoxes, DraggingScrollsOnlyWithOverflow) {
  for (const bool overflowing : {true, false}) {
    SCOPED_TRACE(overflowing);
    // Both boxes stay on the page, so the second goes to x 400, clear of the first.
    auto* box = Place(new GenericTextBox, overflowing ? 100 : 400, 100, 160, 70);
    box->attributeSet = look_;
    std::string text;
    for (int i = 0; i < (overflowing ? 12 : 3); ++i) text += "line " + std::to_string(i) + "\n";
    box->WrapText(text);
    int32_t t = 0, b = 0, l = 0, r = 0;
    box->Paint(t, b, l, r);
    const int32_t x = box->left + 50;
    DriverFrame press;
    press.x = x, press.y = 160, press.left = 1;
    ASSERT_TRUE(Driver().Step(press));
    // A press starts a drag even without overflow; only the scrolling depends on it.
    EXPECT_EQ(box->dragging, 1);
    std::vector<int32_t> firsts;
    // Up 11, up 10 (too little), up 11, down 11, then far upward in steps of 15.
    for (const int32_t y : {149, 139, 128, 139, 124, 109, 94, 79, 64, 49, 34, 19, 4}) {
      DriverFrame move;
      move.x = x, move.y = y;
      ASSERT_TRUE(Driver().Step(move));
      // Each move is measured from the previous one, and more than 10 shifts one line. From 160,
      // 149 gives 1, 139 is too little, 128 gives 2 and 139 goes back to 1. The drag holds when
      // the pointer passes above the box's top at 100, and the last move reaches 10.
      firsts.push_back(box->firstLine);
    }
    if (overflowing)
      EXPECT_EQ(firsts, std::vector<int32_t>({1, 1, 2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    else
      EXPECT_EQ(firsts, std::vector<int32_t>(13, 0));
    DriverFrame release;
    release.left = 0;
    ASSERT_TRUE(Driver().Step(release));
    EXPECT_EQ(box->dragging, 0);
  }
}

// ---- Input box ----

// Scan codes with their flags, typed through the landed US layout of input C.
TEST_F(TextBoxes, EditingKeys) {
  const struct {
    const char* what;
    uint8_t keep_focus;
    int32_t max_length;  // 0: as built
    // 0x1E, 0x30 and 0x2E are the A, B and C keys, 14 is back-delete, 28 Return and 1 Escape;
    // 0x8000 added means Shift. 0x802B is Shift with backslash, the "|" that the filter refuses.
    std::vector<int32_t> keys;
    const char* text;
    uint8_t editing;
    bool focused;
    int32_t done;
  } kCases[] = {
      {"Escape empties and ends", 0, 0, {0x1E, 0x30, 1}, "", 0, false, 2},
      {"Return ends and keeps", 0, 0, {0x1E, 0x30, 28}, "ab", 0, false, 2},
      {"Return with keep-focus", 1, 0, {0x1E, 0x30, 28}, "ab", 1, true, 1},
      {"Escape with keep-focus", 1, 0, {0x1E, 1}, "", 1, true, 1},
      {"back-delete", 0, 0, {0x1E, 0x30, 0x2E, 14}, "ab", 1, true, 0},
      {"back-delete on nothing", 0, 0, {14, 0x1E}, "a", 1, true, 0},
      {"keypad star, minus, plus", 0, 0, {55, 74, 78, 0x1E}, "a", 1, true, 0},
      {"Shift", 0, 0, {0x801E, 0x1E}, "Aa", 1, true, 0},
      {"maximum length - 1", 0, 4, {0x1E, 0x30, 0x2E, 0x1E, 0x30}, "abc", 1, true, 0},
      {"maximum length 1", 0, 1, {0x1E, 0x30}, "", 1, true, 0},
      {"refused characters", 0, 0, {0x801E, 0x802B, 0x1E}, "Aa", 1, true, 0},
  };
  auto* box = Place(new CountingInputBox, 100, 100, 300, 20);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    box->keepFocus = c.keep_focus;
    // One box serves all cases, so the limit is set back each time; 255 is used because
    // SetMaxLength ignores 256.
    box->SetMaxLength(c.max_length ? c.max_length : 255);
    Click(150, 110);
    ASSERT_EQ(app_.GetFocusGizmo(), box);
    ASSERT_EQ(box->editing, 1);
    ASSERT_STREQ(box->GetText(), "");
    // Cleared after the click, so only the typed keys are counted.
    box->done = 0;
    Type(c.keys);
    EXPECT_STREQ(box->GetText(), c.text);
    EXPECT_EQ(box->editing, c.editing);
    EXPECT_EQ(app_.GetFocusGizmo() == box, c.focused);
    EXPECT_EQ(box->done, c.done);
    // The keep-focus cases end still focused and editing. Dropping the focus and running an idle
    // frame lets the next click begin a new edit with empty text.
    app_.ClearFocusGizmo();
    ASSERT_TRUE(Driver().Step({}));
  }
}

TEST_F(TextBoxes, Accepts) {
  GenericInputBox box;
  const struct {
    int32_t filter;
    // The text already in the box matters: filter 1 refuses a blank as the first character but
    // takes it after "a".
    const char* before;
    std::vector<int> refused, taken;
  } kCases[] = {
      {0, "", {0, 10, 31, '|', 253, 254, 255}, {' ', '.', '/', ':', '\\', 'a', '~', 128, 252}},
      {1, "", {'.', '/', ':', '\\', ' ', '|', 31}, {'a', '-', '_', '9'}},
      {1, "a", {'.', '/', ':', '\\'}, {' ', 'b'}},
      {2, "", {' ', '-', '/', '_', '|', 200}, {'0', '9', 'a', 'Z', '.', ':'}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.filter) + " after \"" + c.before + "\"");
    // The filter is lifted while the text is put in, so that it acts on the tested characters
    // alone.
    box.filterMode = 0;
    box.SetText("x");
    box.SetText(c.before);
    box.filterMode = c.filter;
    for (int ch : c.refused) EXPECT_FALSE(box.Accepts(static_cast<uint8_t>(ch))) << ch;
    for (int ch : c.taken) EXPECT_TRUE(box.Accepts(static_cast<uint8_t>(ch))) << ch;
  }
}

TEST_F(TextBoxes, WidthSampleAndFocus) {
  AttributeSet* look = look_;
  auto* sized = Place(new CountingInputBox, 100, 100, 300, 20);
  auto* plain = Place(new CountingInputBox, 100, 200, 300, 20);
  sized->attributeSet = look;
  for (auto* b : {sized, plain}) b->widthSample = "WWW";
  // The W key with Shift. The sample "WWW" is 30 wide, so a fourth W no longer fits.
  const int32_t shift_w = 0x8011;
  Click(150, 110);
  Type({shift_w, shift_w, shift_w, shift_w});
  EXPECT_STREQ(sized->GetText(), "WWW");
  Type({0x1E});  // a narrower glyph is no narrower in this font
  EXPECT_STREQ(sized->GetText(), "WWW");
  Click(150, 210);
  // The focus moved: the first box stopped editing and was told so.
  EXPECT_EQ(sized->editing, 0);
  EXPECT_EQ(sized->done, 1);
  EXPECT_EQ(plain->editing, 1);
  Type({shift_w, shift_w, shift_w, shift_w});
  EXPECT_STREQ(plain->GetText(), "WWWW");  // without a set nothing is measured
}

TEST_F(TextBoxes, SetTextLimitsAndBuffers) {
  GenericInputBox box;
  EXPECT_EQ(box.SetText(nullptr), -1);
  EXPECT_EQ(box.SetText("same"), 0);
  // Setting the text already held reports -1, like a null pointer; 0 means the text was taken.
  EXPECT_EQ(box.SetText("same"), -1);
  box.filterMode = GenericInputBox::kFileName;
  EXPECT_EQ(box.SetText("ab.c"), 0);
  // The text is cut at the first refused character: "c" would be accepted, yet it is lost with the
  // dot before it.
  EXPECT_STREQ(box.GetText(), "ab");
  box.filterMode = GenericInputBox::kAny;
  const std::string long_text(300, 'q');
  box.SetText(long_text.c_str());
  // The length includes the terminator, so 256 leaves room for 255 characters and 5, below, for
  // four.
  EXPECT_EQ(std::string(box.GetText()), std::string(255, 'q'));
  for (const int32_t ignored : {256, -1, 1000}) {
    box.SetMaxLength(ignored);
    EXPECT_EQ(box.maxLength, 256) << ignored;
  }
  box.SetMaxLength(5);
  box.SetText("abcdefgh");
  EXPECT_STREQ(box.GetText(), "abcd");

  // The default text comes back at each edit with clear-on-edit.
  GenericInputBox defaulted(nullptr, "def", 10, 0, 0, 0);
  EXPECT_STREQ(defaulted.GetText(), "def");
  defaulted.SetText("other");
  defaulted.BeginEdit(1);
  EXPECT_STREQ(defaulted.GetText(), "def");
  GenericInputBox too_long(nullptr, "defgh", 4, 0, 0, 0);
  EXPECT_STREQ(too_long.GetText(), "def");
  // A default that was cut to fit when the box was built does not return at an edit; the box
  // starts empty.
  too_long.BeginEdit(1);
  EXPECT_STREQ(too_long.GetText(), "");

  // An outside buffer is never written past: typed keys and texts stop at its size.
  struct {
    char buffer[8];
    char guard[8];
  } outside;
  // The guard lies directly behind the buffer, so a write past the eighth byte would change one of
  // its marks.
  std::memset(&outside, '#', sizeof outside);
  outside.buffer[0] = '\0';
  GenericInputBox edited;
  edited.SetBuffer(outside.buffer, 8);
  // 200 is a valid length in itself, but the buffer's 8 bytes hold it down.
  edited.SetMaxLength(200);
  EXPECT_LE(edited.maxLength, 8);
  const int32_t keys[] = {0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E};
  EXPECT_TRUE(edited.HandleKeys(keys, 10));
  // Ten presses leave seven letters and the terminator, exactly the 8 bytes.
  EXPECT_STREQ(outside.buffer, "aaaaaaa");
  edited.SetText(long_text.c_str());
  EXPECT_STREQ(outside.buffer, "qqqqqqq");
  EXPECT_EQ(std::string(outside.guard, 8), "########");
  for (const int32_t m : {0, 1}) {
    edited.SetText("");
    edited.SetMaxLength(m);
    // Lengths 0 and 1 leave no room beside the terminator, so no key is taken and HandleKeys
    // reports false.
    EXPECT_FALSE(edited.HandleKeys(keys, 3)) << m;
    EXPECT_STREQ(outside.buffer, "") << m;
  }
  // A buffer of unknown size (no length 1..255) is not used at all.
  char untouched[4] = "xyz";
  GenericInputBox unsized(untouched, "abcdefgh", 0, 0, 0, 0);
  EXPECT_STREQ(untouched, "xyz");
  EXPECT_STREQ(unsized.GetText(), "abcdefgh");
}

// Glyphs 10 wide in a box 50 wide: the text drawn is the reference's.
TEST_F(TextBoxes, DrawnText) {
  AttributeSet* look = look_;
  const struct {
    const char* what;
    const char* text;
    uint8_t password, editing;
    // Five glyphs fit in 50. "abcdefgh" with the cursor is nine, so only the last five, "efgh_",
    // are shown.
    const char* shown;  // nullptr: nothing drawn
  } kCases[] = {
      {"password", "abc", 1, 0, "***"},
      {"password, editing", "abc", 1, 1, "***_"},
      {"plain", "abc", 0, 0, "abc"},
      {"the end stays in view", "abcdefgh", 0, 1, "efgh_"},
      {"empty", "", 0, 0, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    GenericInputBox box;
    box.SetPlace(&app_, nullptr, nullptr);
    box.attributeSet = look;
    box.SetRect(100, 120, 100, 150);
    box.offsetPoints = {{0, 0}, {50, 20}};
    box.password = c.password;
    box.SetText(c.text);
    // Set directly instead of through BeginEdit, so the text put in above stays.
    box.editing = c.editing;
    FillScreen(0xFF000000u);
    int32_t t = 0, b = 0, l = 0, r = 0;
    EXPECT_EQ(box.Paint(t, b, l, r), 0);
    const gfx::Image drawn = Screen();
    FillScreen(0xFF000000u);
    app_.SelectFont("font1");
    // The reference is drawn by the application itself in the same place. The order here is left,
    // top, right, bottom, unlike SetRect.
    if (c.shown) app_.DrawTranslatedTextLeft(c.shown, 100, 100, 150, 120);
    const gfx::Image expected = Screen();
    EXPECT_TRUE(drawn.argb == expected.argb);
    // Two blank screens would also compare equal, so ink is checked separately.
    EXPECT_EQ(Ink(drawn, 0, 0, 800, 600), c.shown != nullptr);
  }
}

}  // namespace
