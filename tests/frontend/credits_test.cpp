// The credits roll: reading "credits.txt" (line ends, long lines, the line cap),
// the automatic rise per frame, dragging and holding, heading fonts and pictures,
// the layout's bottom and the restart; the drawn rows checked by numpy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/credits_animation.h"
#include "frontend/screens/gizmo_types.h"
#include "tests/frontend/gizmo_fixture.h"
#include "tests/support/front_end_driver.h"

namespace {

const std::string kLong(300, 'L');

class Credits : public GizmoTest {
 protected:
  void SetUp() override {
    GizmoTest::SetUp();
    OpenScreen(800, 600);
    Fonts();
  }
  void CreditsFile(const std::string& text) { Write("Options/credits.txt", text); }
  // A gizmo at left 200, top 100, right 600, bottom 500 with FONT1 .. FONT3.
  std::unique_ptr<CreditsAnimation> Roll() {
    auto g = std::make_unique<CreditsAnimation>();
    g->owner = &app_;
    g->attributeSet = FontSet("ROLL");
    g->SetRect(100, 500, 200, 600);
    g->offsetPoints = {{0, 0}, {400, 400}};
    EXPECT_EQ(g->Init(), 0);
    return g;
  }
  int32_t Frame(CreditsAnimation& g) {
    int32_t t = 0, b = 0, l = 0, r = 0;
    g.Paint(t, b, l, r);
    return g.scrollPosition;
  }
};

TEST_F(Credits, ReadingTheFile) {
  std::string many;
  for (int i = 0; i < 5000; ++i) many += "n" + std::to_string(i) + "\n";
  const struct {
    const char* what;
    std::string text;
    bool write;
    std::vector<std::string> lines;
    size_t count;
  } kCases[] = {
      {"CR LF ends, a long line cut, tags kept as written",
       "First\r\n" + kLong + "\r\n<LOGO>\r\npic.tga\r\n<header>\r\nLast", true,
       {"First", kLong.substr(0, 255), "<LOGO>", "pic.tga", "<header>", "Last"}, 6},
      {"no line ends", "only one line", true, {"only one line"}, 1},
      {"empty lines count", "a\n\nb\n", true, {"a", "", "b"}, 3},
      {"no file", "", false, {}, 0},
      {"at most 4096 lines", many, true, {"n0", "n1"}, 4096},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    if (c.write) CreditsFile(c.text);
    else Write("Options/credits.txt.gone", "");
    if (!c.write) std::remove(Path("Options/credits.txt").c_str());
    auto g = Roll();
    ASSERT_EQ(g->lines.size(), c.count);
    for (size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(g->lines[i], c.lines[i]) << i;
  }
  BaseGizmo* made = CreateGizmoOfType(FindGizmoType("APP_Animation_Credits"));
  EXPECT_NE(dynamic_cast<CreditsAnimation*>(made), nullptr);
  delete made;
}

TEST_F(Credits, RisesOncePerStepAndFollowsThePointer) {
  CreditsFile("one\ntwo\nthree\n");
  {
    SCOPED_TRACE("one pixel a frame at 0.016 s, every third frame at 0.004 s");
    auto g = Roll();
    EXPECT_EQ(g->scrollPosition, 300);
    app_.frameTime_s = 0.016f;
    std::vector<int32_t> ys;
    for (int i = 0; i < 3; ++i) ys.push_back(Frame(*g));
    app_.frameTime_s = 0.004f;
    for (int i = 0; i < 6; ++i) ys.push_back(Frame(*g));
    EXPECT_EQ(ys, std::vector<int32_t>({299, 298, 297, 297, 297, 296, 296, 296, 295}));
  }
  {
    SCOPED_TRACE("a drag moves the text against the pointer, then it stands for 2 s");
    app_.SetMousePos(400, 300);
    auto g = Roll();
    app_.frameTime_s = 0.5f;
    g->OnPress();
    app_.SetMousePos(400, 310);
    EXPECT_EQ(Frame(*g), 290);
    std::vector<int32_t> ys;
    for (int i = 0; i < 4; ++i) ys.push_back(Frame(*g));
    // The clock passes 2.0 s in the fourth still frame: dragging ends there and the
    // automatic step moves 1; from the next frame the hold scrolls 10 more.
    EXPECT_EQ(ys, std::vector<int32_t>({290, 290, 290, 289}));
    EXPECT_EQ(Frame(*g), 278);
    g->OnRelease();
    EXPECT_EQ(std::vector<int32_t>({g->pressed, g->dragged}), std::vector<int32_t>({0, 0}));
    EXPECT_EQ(Frame(*g), 277);
  }
  {
    SCOPED_TRACE("a hold without a drag speeds it up at once");
    app_.SetMousePos(400, 300);
    auto g = Roll();
    app_.frameTime_s = 0.016f;
    g->OnPress();
    EXPECT_EQ(Frame(*g), 289);
    EXPECT_EQ(Frame(*g), 278);
  }
  {
    SCOPED_TRACE("without the file nothing scrolls");
    std::remove(Path("Options/credits.txt").c_str());
    auto g = Roll();
    app_.frameTime_s = 0.016f;
    EXPECT_EQ(Frame(*g), 300);
    EXPECT_EQ(Frame(*g), 300);
  }
}

// The same drag and hold with the pointer fed through the front end's input path
// to the roll on a page, frames of 1/16 s (one automatic step each): the press
// speeds it up at once, a drag of 10 down moves it up 10 and stands it until its
// clock passes 2 s, then the hold scrolls again; the release ends both.
TEST_F(Credits, DraggedAndHeldThroughTheInputPath) {
  CreditsFile("one\ntwo\nthree\n");
  OptionsPage* page = TopPage();
  auto* g = new CreditsAnimation;
  page->AddGizmo(g);
  g->attributeSet = FontSet("ROLL");
  g->SetRect(100, 500, 200, 600);
  g->offsetPoints = {{0, 0}, {400, 400}};
  ASSERT_EQ(g->Init(), 0);
  swtest::FrontEndDriver driver(app_);
  const auto at = [](int32_t y, int8_t left, int32_t frames = 1) {
    swtest::DriverFrame f;
    f.x = 400, f.y = y, f.left = left, f.frames = frames;
    return f;
  };
  const struct {
    const char* what;
    swtest::DriverFrame step;
    int32_t position;
  } kSteps[] = {
      {"the pointer alone moves nothing", at(300, -1), 299},
      {"a press: the hold's 10 and the step", at(300, 1), 288},
      {"dragged 10 down", at(310, -1), 278},
      {"standing while the clock is under 2 s", at(310, -1, 31), 278},
      {"the clock passes 2 s: the step again", at(310, -1), 277},
      {"then the hold", at(310, -1), 266},
      {"released: the step alone", at(310, 0), 265},
      {"a move after the release drags nothing", at(250, -1), 264},
  };
  for (const auto& s : kSteps) {
    ASSERT_TRUE(driver.Step(s.step));
    EXPECT_EQ(g->scrollPosition, s.position) << s.what;
  }
}

TEST_F(Credits, RestartsAtTheBottomOncePastTheTop) {
  CreditsFile("one\ntwo\n");
  int32_t h = 0;
  ASSERT_TRUE(app_.MeasureText("font1", "one", nullptr, &h));
  auto g = Roll();
  app_.frameTime_s = 0.016f;
  g->scrollPosition = 100 - 2 * h + 1;  // the end one below the top
  std::vector<int32_t> ys;
  for (int i = 0; i < 3; ++i) ys.push_back(Frame(*g));
  EXPECT_EQ(ys, std::vector<int32_t>({100 - 2 * h, 100 - 2 * h - 1, 500}));
}

}  // namespace

namespace {

// After 40 frames: white, red and green glyph rows and the picture where numpy
// puts them from the font's height and the scroll position; 10 frames on, the
// same 10 pixels higher.
TEST_F(Credits, HeadingsPicturesAndRowsOnTheScreen) {
  PillowPicture("logo.tga", 40, 30, "solid:20,40,200");
  CreditsFile("Alpha\r\n<HEADER>\r\nBravo\r\nCharlie\r\n<header2>\r\nDelta\r\n<LOGO>\r\nlogo.tga\r\nEcho\r\n"
              "<LOGO>\r\nmissing.tga\r\nFoxtrot\r\n<LOGO>\r\n..\\logo.tga\r\nGolf\r\n<logo>\r\n");
  int32_t gw = 0, gh = 0;
  ASSERT_TRUE(app_.MeasureText("font1", "A", &gw, &gh));
  StartTrace();
  auto g = Roll();
  app_.frameTime_s = 0.016f;
  for (int i = 0; i < 40; ++i) {
    FillScreen(0xFF000000u);
    Frame(*g);
  }
  WriteScreenPng("at40.png");
  const int32_t y40 = 300 - 39;  // the position the 40th frame drew at
  for (int i = 0; i < 10; ++i) {
    FillScreen(0xFF000000u);
    Frame(*g);
  }
  WriteScreenPng("at50.png");
  const std::string trace = TraceText();
  EXPECT_NE(trace.find("leaves the data folders"), std::string::npos) << trace;
  PythonCheck("gw, gh, y0 = " + std::to_string(gw) + ", " + std::to_string(gh) + ", " + std::to_string(y40) + R"(
WHITE, RED, GREEN = (255, 255, 255), (255, 0, 0), (0, 255, 0)
# (text, colour) per line; None for lines not drawn; ('pic', h) for a drawn picture.
lines = [('Alpha', WHITE), ('<HEADER>', None), ('Bravo', RED), ('Charlie', WHITE), ('<header2>', None),
         ('Delta', GREEN), ('pic', 30), ('Echo', WHITE), ('<LOGO>', None), ('Foxtrot', WHITE),
         ('<LOGO>', None), ('Golf', WHITE), ('<logo>', None)]
def check(path, y):
    a = np.asarray(Image.open(path).convert('RGB')).astype(int)
    expect = {WHITE: np.zeros(a.shape[:2], bool), RED: np.zeros(a.shape[:2], bool),
              GREEN: np.zeros(a.shape[:2], bool)}
    for text, what in lines:
        if text == 'pic':
            assert (a[y:y + 30, 380:420] == (20, 40, 200)).all(), ('picture', y)
            y += what
            continue
        h = gh
        if what is not None and 100 < y and y + h < 500:
            w = gw * len(text)
            x = 400 - w // 2
            # The text path passes layout units through a fraction of the screen: a
            # row may land one pixel higher.
            band = (a[y - 1:y + h, x - 1:x + w] == what).all(-1)
            assert band.any(), (text, y)
            for i in range(len(text)):
                assert band[:, 1 + i * gw:1 + i * gw + gw - 1].any(), (text, 'glyph', i)
            expect[what][y - 1:y + h, x - 1:x + w] = True
        y += h
    for colour, allowed in expect.items():
        ink = (a == colour).all(-1)
        stray = ink & ~allowed
        assert not stray.any(), (path, colour, np.argwhere(stray)[:5].tolist())
    pic = (a == (20, 40, 200)).all(-1)
    assert pic.sum() == 40 * 30, ('one picture only', pic.sum())
    return a
a40 = check('at40.png', y0)
a50 = check('at50.png', y0 - 10)
print('ok')
)");
}

}  // namespace
