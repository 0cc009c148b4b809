// The generic pictures and texts: the static picture, the three-coloured border,
// the text's lines, alignment, width cut and fit mode, and one page of them
// drawn and checked as a PNG against a numpy model of the drawing rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text_dictionary.h"
#include "frontend/generic_button.h"
#include "frontend/generic_picture.h"
#include "frontend/generic_text.h"
#include "tests/frontend/gizmo_fixture.h"

namespace {

// Sets up text, border and picture gizmos and checks them in two ways: return codes, lines and
// rectangles are compared directly, and drawn pixels go through a PNG that a Python script
// compares with an image built from the drawing rules. Texts opens the screen, loads the fonts and
// selects one before each test, while the Pictures tests open their own screen. Both pixel tests
// put kBorderModelPy in front of their script for its border() and diff(), and the PNG has to be
// written before the script runs.
class Texts : public GizmoTest {
 protected:
  void SetUp() override {
    GizmoTest::SetUp();
    OpenScreen(800, 600);
    Fonts();
    ASSERT_NE(app_.SelectFont("font1"), nullptr);
  }
};

TEST_F(Texts, LinesAlignmentAndWidthCut) {
  ASSERT_EQ(gTextDictionary.Add("GREETING", "Hello there"), 0);
  // At 600 characters this exceeds the 511 that a line keeps, so the matching case sees the cut.
  const std::string long_key(600, 'K');
  std::string twenty;
  // Builds "1|2|...|20|", so four pieces lie beyond the last line kept.
  for (int i = 1; i <= 20; ++i) twenty += std::to_string(i) + "|";
  const struct {
    const char* what;
    std::string caption, caption2;
    // With -1 no width cut applies: the 511 K's stay whole though they measure 5110 pixels. With
    // 50, glyphs 10 wide leave "ABCDE" of "ABCDEFGH", and "XY" at 20 is untouched. With 5,
    // narrower than any glyph, one character still remains.
    int32_t max_width;
    std::vector<std::string> lines;
    // The second caption picks it without regard to case: c gives 2, r gives 3 and L gives 1,
    // while any other text, such as x, keeps what the constructor set.
    int32_t alignment;  // from 1
  } kCases[] = {
      {"a key shows its text", "GREETING", "", 500, {"Hello there"}, 1},
      {"a missing key itself, cut", long_key, "", -1, {long_key.substr(0, 511)}, 1},
      {"empty pieces skipped", "A||B", "", -1, {"A", "B"}, 1},
      {"at most 16 lines", twenty, "", -1, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13",
                                            "14", "15", "16"}, 1},
      {"c centres", "A", "c", -1, {"A"}, 2},
      {"L", "A", "L", -1, {"A"}, 1},
      {"r", "A", "rIGHT", -1, {"A"}, 3},
      {"x leaves it", "A", "x", -1, {"A"}, 1},
      {"cut to 50", "ABCDEFGH|XY", "", 50, {"ABCDE", "XY"}, 1},
      {"cut to one character", "ABCDEFGH", "", 5, {"A"}, 1},
      {"no lines", "||", "", -1, {}, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    GenericText g(GenericText::kLeft);
    g.owner = &app_;
    // The arguments run top, bottom, left, right, the same order in which DrawLines hands back its
    // four results.
    g.SetRect(100, 200, 100, 700);
    g.captions[0].Assign(c.caption.c_str());
    g.captions[1].Assign(c.caption2.c_str());
    g.SetMaxWidth(c.max_width);
    int32_t t = 0, b = 0, l = 0, r = 0;
    EXPECT_EQ(g.DrawLines(t, b, l, r), 0);
    // The lines are read only after DrawLines, which resolves the key, splits at the bars and
    // cuts. A caption of bars alone leaves the list empty and is still a success.
    EXPECT_EQ(g.lines, c.lines);
    EXPECT_EQ(g.alignment, c.alignment);
  }
  GenericText g(GenericText::kRight);
  // A null text is refused with -1; setting the text it already holds succeeds and leaves the
  // caption as it was.
  EXPECT_EQ(g.SetText(nullptr), -1);
  EXPECT_EQ(g.SetText("Same"), 0);
  EXPECT_STREQ(g.captions[0].CStr(), "Same");
  EXPECT_EQ(g.SetText("Same"), 0);
  EXPECT_STREQ(g.captions[0].CStr(), "Same");
}

// "A|BB|CCC": widths 10, 20, 30 and 42 high in all.
TEST_F(Texts, FitModeGrowsTheRectangle) {
  const struct {
    const char* what;
    int32_t alignment;
    int32_t x, y, w, h;
    // Growth keeps the aligned edge or centre. Centred, x 100 and width 11 give the middle 100 + 5
    // = 105, less 15 is 90; width 13 gives 106 and so 91. Right keeps the edge 111, so left is 81.
    // Vertically, a height of 10 keeps the top at 100, but a height of 100 centres the 42 rows:
    // 150 - 21 = 129. A rectangle with room both ways, 40 by 50, is not shrunk to the text.
    int32_t left, top, right, bottom;
  } kCases[] = {
      {"centred", 2, 100, 100, 11, 10, 90, 100, 120, 142},
      {"left", 1, 100, 100, 11, 10, 100, 100, 130, 142},
      {"right", 3, 100, 100, 11, 10, 81, 100, 111, 142},
      {"other alignments as left", 7, 100, 100, 11, 10, 100, 100, 130, 142},
      {"centred vertically when higher", 1, 100, 100, 11, 100, 100, 129, 130, 171},
      {"large enough: kept", 2, 100, 100, 40, 50, 100, 100, 140, 150},
      {"centred, odd halves", 2, 100, 100, 13, 10, 91, 100, 121, 142},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    GenericText g(c.alignment);
    g.owner = &app_;
    g.SetRect(c.y, c.y + c.h, c.x, c.x + c.w);
    g.captions[0].Assign("A|BB|CCC");
    int32_t t = 0, b = 0, l = 0, r = 0;
    EXPECT_EQ(g.DrawLines(t, b, l, r), 0);
    EXPECT_EQ(std::vector<int32_t>({g.left, g.top, g.right, g.bottom}),
              std::vector<int32_t>({c.left, c.top, c.right, c.bottom}));
    // The results must match the gizmo's changed rectangle, not the one set before the call.
    EXPECT_EQ(std::vector<int32_t>({l, t, r, b}), std::vector<int32_t>({c.left, c.top, c.right, c.bottom}));
  }
}

using Pictures = GizmoTest;

TEST_F(Pictures, StaticPictureUpdateAndBorderRefusals) {
  OpenScreen(800, 600);
  PillowPicture("p.tga", 4, 4, "solid:9,9,9");
  GenericStaticPicture pic;
  EXPECT_EQ(pic.noFrame, 1);
  // Cleared by hand, so that the 1 checked after Update proves that Update sets the flag itself
  // when there is no attribute set.
  pic.noFrame = 0;
  EXPECT_EQ(pic.Update(), 0);
  EXPECT_EQ(pic.noFrame, 1);
  AttributeSet* set = Set("PIC");
  ASSERT_NE(set->AddFrame(0, 0, 0, 0, "p.tga", true, false, nullptr), nullptr);
  pic.attributeSet = set;
  // Now the set holds a frame, so the same call must clear the flag.
  pic.Update();
  EXPECT_EQ(pic.noFrame, 0);

  const struct {
    const char* what;
    int32_t w, h;
    int points;
    // A border needs both sides at least 10 and two offset points: 9 on either side gives -2,
    // fewer than two points gives -1.
    int32_t result;
  } kCases[] = {
      {"narrow", 9, 50, 2, -2},    {"low", 50, 9, 2, -2},      {"ten by ten", 10, 10, 2, 0},
      {"one point", 50, 50, 1, -1}, {"no points", 50, 50, 0, -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    GenericThreeColoredBorder border;
    border.SetRect(100, 100 + c.h, 100, 100 + c.w);
    if (c.points > 0) border.offsetPoints.push_back({2, 0});
    if (c.points > 1) border.offsetPoints.push_back({5, 0});
    int32_t t = 0, b = 0, l = 0, r = 0;
    EXPECT_EQ(border.Paint(t, b, l, r), c.result);
    // The rectangle is reported even when Paint refuses, so these values hold for every row of the
    // table.
    EXPECT_EQ(std::vector<int32_t>({t, b, l, r}), std::vector<int32_t>({100, 100 + c.h, 100, 100 + c.w}));
  }
}

// The border's rings from the drawing rules, in screen pixels: corners scaled
// (truncated), rings one pixel apart, both ends of every piece drawn.
const char* const kBorderModelPy = R"(
OUT, MID, INN = (0x7C,) * 3, (0x32,) * 3, (0x0C,) * 3
def border(img, L, T, R, B, E, G, F, H):
    for k in range(3):
        l, t, r, b = L + k, T + k, R - k, B - k
        lit, rest = [INN, MID, OUT][k], [OUT, MID, INN][k]
        assert H + k == t
        img[t, F:r + 1] = lit             # top piece right of the gap
        img[t:b + 1, r] = lit             # right edge
        img[b, l:r] = rest                # bottom edge, one short of the right
        img[max(t, G + k):b + 1, l] = rest  # left edge
        if l < E:
            img[t, l:E + 1] = rest        # top piece left of the gap
def diff(a, exp):
    bad = np.argwhere((a != exp).any(-1))
    return 'ok' if len(bad) == 0 else 'differs at (y, x) %s of %d' % (bad[:5].tolist(), len(bad))
)";

TEST_F(Pictures, BorderAndFillAtTwoResolutions) {
  // The gizmos keep the same 800 x 600 coordinates at both sizes; only the model's numbers are
  // multiplied by the scale.
  for (int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    ReopenScreen(800 * scale, 600 * scale);
    // Black matches the zeros the model starts from, so any stray pixel shows up as a difference.
    FillScreen(0xFF000000u);
    GenericThreeColoredBorder border;
    border.SetRect(100, 200, 100, 300);
    // The points count from the rectangle's left edge at 100, so the gap in the top line runs
    // between x = 120 and x = 180.
    border.offsetPoints = {{20, 0}, {80, 0}};
    GenericStaticPicture fill;
    // Without an attribute set the picture is filled with (1, 1, 1), just distinguishable from the
    // black behind it. The right and bottom edges are left out: columns 400 to 449, rows 100 to
    // 139.
    fill.SetRect(100, 140, 400, 450);
    GenericStaticPicture empty;
    // A rectangle with no area must draw successfully and leave no pixel, which the comparison of
    // the whole screen confirms.
    empty.SetRect(300, 300, 600, 600);
    for (BaseGizmo* g : {static_cast<BaseGizmo*>(&border), static_cast<BaseGizmo*>(&fill),
                         static_cast<BaseGizmo*>(&empty)})
      EXPECT_EQ(g->Draw(), 0);
    WriteScreenPng("two.png");
    const std::string s = std::to_string(scale);
    // The border, unlike the fill, includes its right and bottom edges. The assertion tests the
    // model itself: at scale 1 columns 121 to 179 of row 100 must stay black, since the pieces
    // beside the gap end at 120 and start again at 180.
    PythonCheck(std::string(kBorderModelPy) + "s = " + s +
                "\na = np.asarray(Image.open('two.png').convert('RGB')).astype(int)\n"
                "assert a.shape == (600 * s, 800 * s, 3)\n"
                "exp = np.zeros_like(a)\n"
                "border(exp, 100 * s, 100 * s, 300 * s, 200 * s, 120 * s, 100 * s, 180 * s, 100 * s)\n"
                "assert (exp[100 * s, 120 * s + 1:180 * s] == 0).all()  # the title gap\n"
                "exp[100 * s:140 * s, 400 * s:450 * s] = (1, 1, 1)\n"
                "print(diff(a, exp))\n");
  }
}

TEST_F(Pictures, OnePageOfGenericGizmos) {
  OpenScreen(800, 600);
  Fonts();
  PillowPicture("grad.tga", 64, 64, "gradient");
  OptionsPage* page = Page(Layer("L"), "P");
  FillScreen(0xFF000000u);

  auto* border = new GenericThreeColoredBorder;
  // Feed answers one digit for each line, so "111" means all three keys were accepted. The width
  // and height turn into the rectangle 100 to 300 by 100 to 200.
  ASSERT_EQ(Feed(border, {"POS-W-H=(100,100,200,100)", "OFFSET=(20,0)", "OFFSET=(80,0)"}), "111");
  auto* fill = new GenericStaticPicture;
  fill->SetRect(100, 140, 400, 450);
  auto* framed = new GenericStaticPicture;
  // Deliberately 10 by 10, smaller than the frame, to show that drawing takes the size from the
  // frame.
  framed->SetRect(200, 210, 400, 410);
  AttributeSet* grad = Set("GRAD");
  // The source rectangle is given as top, bottom, left, right: rows 10 to 39 and columns 10 to 49,
  // a piece 40 wide and 30 high.
  ASSERT_NE(grad->AddFrame(10, 40, 10, 50, "grad.tga", false, false, nullptr), nullptr);
  framed->attributeSet = grad;
  AttributeSet* look = FontSet("LOOK");
  auto* button = new GenericButton;
  // The button joins the page before its keys are fed, unlike the other gizmos; ATTRIBUTESET=LOOK
  // then has to find the set made above by its name.
  page->AddGizmo(button);
  ASSERT_EQ(Feed(button, {"POS-W-H=(100,300,120,30)", "CAPTION1=\"OK\"", "ATTRIBUTESET=LOOK"}), "111");
  EXPECT_EQ(button->attributeSet, look);
  auto* text = new GenericText(GenericText::kCentre);
  ASSERT_EQ(Feed(text, {"POS-W-H=(500,400,11,10)", "CAPTION1=\"A|BB|CCC\""}), "11");
  for (BaseGizmo* g : {static_cast<BaseGizmo*>(border), static_cast<BaseGizmo*>(fill),
                       static_cast<BaseGizmo*>(framed), static_cast<BaseGizmo*>(text)})
    page->AddGizmo(g);
  text->attributeSet = look;
  for (BaseGizmo* g = page->firstGizmo; g; g = g->nextSibling) EXPECT_EQ(g->Draw(), 0);
  EXPECT_EQ(std::vector<int32_t>({framed->right - framed->left, framed->bottom - framed->top}),
            std::vector<int32_t>({40, 30}));
  // The middle 505 less half of the 30 pixel text gives 490, and three lines of 14 below 400 give
  // 442.
  EXPECT_EQ(std::vector<int32_t>({text->left, text->top, text->right, text->bottom}),
            std::vector<int32_t>({490, 400, 520, 442}));
  WriteScreenPng("page.png");
  // Glyph shapes are not modelled. Ink near the texts must lie inside the expected boxes, with
  // some in each character cell; then those areas are copied into the expected image, so diff
  // judges the rest. The button's "OK", 20 by 14, is centred in 120 by 30 at 100, 300, hence its
  // box at 150, 308.
  PythonCheck(std::string(kBorderModelPy) +
              "a = np.asarray(Image.open('page.png').convert('RGB')).astype(int)\n"
              "exp = np.zeros_like(a)\n"
              "border(exp, 100, 100, 300, 200, 120, 100, 180, 100)\n"
              "exp[100:140, 400:450] = (1, 1, 1)\n"
              "g = np.asarray(Image.open('grad.tga').convert('RGB')).astype(int)\n"
              "exp[200:230, 400:440] = g[10:40, 10:50]\n"
              "# Texts: every ink pixel near them inside their glyphs' boxes, every glyph cell inked.\n"
              "boxes = [(150, 308, 2)] + [(505 - 5 * n, 400 + 14 * j, n) for j, n in enumerate((1, 2, 3))]\n"
              "ink = a.any(-1)\n"
              "allowed = np.zeros(ink.shape, bool)\n"
              "near = np.zeros(ink.shape, bool)\n"
              "near[290:340, 90:230] = True\n"
              "near[390:460, 480:530] = True\n"
              "for x, y, n in boxes:\n"
              "    # The text path passes x through a fraction of the screen: 495 may land on 494.\n"
              "    allowed[y:y + 14, x - 1:x + 10 * n] = True\n"
              "    for i in range(n):\n"
              "        assert ink[y:y + 14, x + 10 * i:x + 10 * i + 10].any(), (x, y, i)\n"

              "assert not (ink & near & ~allowed).any(), np.argwhere(ink & near & ~allowed)[:5]\n"
              "exp[near] = a[near]\n"
              "print(diff(a, exp))\n");
}

}  // namespace
