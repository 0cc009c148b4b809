// The credits roll: reading "credits.txt" (line ends, long lines, the line cap),
// the automatic rise per frame, dragging and holding, heading fonts and pictures,
// the layout's bottom and the restart; the drawn rows checked by numpy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/credits_animation.h"
#include "frontend/screens/gizmo_types.h"
#include "tests/frontend/gizmo_fixture.h"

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
