// The colour picker: the screen's pixel under the pointer, scaled from layout
// units, checked by Pillow against the drawn screen; the rectangle of points 0
// and 1 with its edges, the screen's own bounds, the cursors and page entry.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "frontend/colour_picker.h"
#include "frontend/generic_picture.h"
#include "frontend/screens/gizmo_types.h"
#include "tests/frontend/gizmo_fixture.h"
#include "tests/support/front_end_driver.h"

namespace {

class Picker : public GizmoTest {
 protected:
  int32_t Cursor() const {
    OptionsApp::InputSnapshot s;
    app_.GetInputState(&s);
    return s.cursor;
  }
};

TEST_F(Picker, PicksTheScreensPixelUnderThePointer) {
  OpenScreen(1024, 768);
  FillScreen(0xFF000000u);
  PillowPicture("chart.tga", 256, 256, "gradient");
  GenericStaticPicture chart;
  chart.owner = &app_;
  chart.SetRect(100, 400, 100, 500);
  chart.offsetPoints = {{0, 0}, {400, 300}};
  AttributeSet* set = Set("CHART");
  ASSERT_NE(set->AddFrame(0, 0, 0, 0, "chart.tga", true, false, nullptr), nullptr);
  chart.attributeSet = set;
  EXPECT_EQ(chart.Draw(), 0);
  WriteScreenPng("screen.png");

  BaseGizmo* made = CreateGizmoOfType(FindGizmoType("APP_Picture_ColorSelect"));
  ASSERT_NE(dynamic_cast<ColourPicker*>(made), nullptr);
  delete made;
  ColourPicker picker;
  picker.owner = &app_;
  picker.SetRect(100, 400, 100, 500);
  picker.offsetPoints = {{0, 0}, {400, 300}};
  const struct {
    int32_t x, y;
  } kPoints[] = {{100, 100}, {500, 400}, {123, 377}, {301, 111}, {450, 250}};
  std::string lines;
  for (const auto& p : kPoints) {
    gColourPicking.picked = 0x123456u;
    app_.SetMousePos(p.x, p.y);
    EXPECT_EQ(picker.OnHold(), 0);
    EXPECT_EQ(Cursor(), ColourPicker::kPickingCursor);
    EXPECT_NE(gColourPicking.picked, 0x123456u) << p.x << "," << p.y;
    char line[64];
    std::snprintf(line, sizeof line, "%d %d %u\n", p.x, p.y, static_cast<unsigned>(gColourPicking.picked));
    lines += line;
  }
  Write("picked.txt", lines);
  PythonCheck(R"(
a = np.asarray(Image.open('screen.png').convert('RGB')).astype(int)
for line in open('picked.txt'):
    x, y, c = map(int, line.split())
    px, py = int(x * 1024 * 0.00125), int(y * 768 / 600)
    r, g, b = a[py, px]
    assert c == (r << 16) | (g << 8) | b, (x, y, hex(c), (r, g, b))
print('ok')
)");

  // Outside the rectangle, or scaled off the screen: the colour stays.
  picker.offsetPoints = {{0, 0}, {760, 560}};
  const struct {
    const char* what;
    int32_t x, y;
  } kMisses[] = {{"left of it", 99, 200}, {"below it", 200, 401}, {"past the screen", 100, 100}};
  for (const auto& m : kMisses) {
    SCOPED_TRACE(m.what);
    if (m.x == 100) {
      picker.SetRect(700, 900, 790, 900);  // the rectangle runs past the layout's edges
      app_.SetMousePos(805, 720);
    } else {
      picker.SetRect(100, 400, 100, 500);
      picker.offsetPoints = {{0, 0}, {400, 300}};
      app_.SetMousePos(m.x, m.y);
    }
    gColourPicking.picked = 0x123456u;
    EXPECT_EQ(picker.OnRelease(), 0);
    EXPECT_EQ(Cursor(), 0);
    EXPECT_EQ(gColourPicking.picked, 0x123456u);
  }

  gColourPicking.accepted = 1;
  picker.OnPageEnter();
  EXPECT_EQ(gColourPicking.accepted, 0);
}

// A picker showing a Pillow gradient chart on a page, with the pointer and the button fed
// through the front end's input path: page entry clears the accepted byte; each
// held frame picks the screen's pixel under the pointer (Pillow reads the
// presented frame at the pointer the application saw) with the picking cursor,
// the release picks too and brings the plain cursor back; inside the gizmo but
// outside points 0 and 1 the colour stays.
TEST_F(Picker, PicksThroughTheInputPath) {
  OpenScreen(1024, 768);
  PillowPicture("chart.tga", 400, 300, "gradient");
  AttributeSet* set = Set("CHART");
  ASSERT_NE(set->AddFrame(0, 0, 0, 0, "chart.tga", true, false, nullptr), nullptr);
  OptionsPage* page = TopPage();
  // The picker is the chart's picture itself.
  auto* picker = new ColourPicker;
  page->AddGizmo(picker);
  picker->SetRect(100, 400, 100, 500);
  picker->attributeSet = set;
  picker->offsetPoints = {{0, 0}, {300, 200}};
  gColourPicking.accepted = 1;
  page->layer->pageEnterPending = 1;
  swtest::FrontEndDriver driver(app_);
  swtest::DriverFrame first;
  first.x = 250, first.y = 250;
  first.shot = Path("chart.png");
  ASSERT_TRUE(driver.Step(first));
  EXPECT_EQ(gColourPicking.accepted, 0);
  const auto at = [](int32_t x, int32_t y, int8_t left) {
    swtest::DriverFrame f;
    f.x = x, f.y = y, f.left = left;
    return f;
  };
  const struct {
    int32_t x, y;
  } kPoints[] = {{105, 104}, {395, 296}, {123, 277}, {301, 111}, {250, 200}};
  std::string lines;
  for (const auto& p : kPoints) {
    SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
    gColourPicking.picked = 0x123456u;
    ASSERT_TRUE(driver.Run({at(p.x, p.y, -1), at(p.x, p.y, 1), at(p.x, p.y, -1)}));
    EXPECT_EQ(Cursor(), ColourPicker::kPickingCursor);
    const uint32_t held = gColourPicking.picked;
    EXPECT_NE(held, 0x123456u);
    gColourPicking.picked = 0x123456u;
    ASSERT_TRUE(driver.Step(at(p.x, p.y, 0)));
    EXPECT_EQ(Cursor(), 0);
    EXPECT_EQ(gColourPicking.picked, held);
    int32_t mx = 0, my = 0;
    app_.GetMousePos(&mx, &my);
    char line[64];
    std::snprintf(line, sizeof line, "%d %d %u\n", mx, my, static_cast<unsigned>(held));
    lines += line;
  }
  Write("picked.txt", lines);
  PythonCheck(R"(
a = np.asarray(Image.open('chart.png').convert('RGB')).astype(int)
n, seen = 0, set()
for line in open('picked.txt'):
    x, y, c = map(int, line.split())
    px, py = int(x * 1024 * 0.00125), int(y * 768 / 600)
    r, g, b = a[py, px]
    assert c == (r << 16) | (g << 8) | b, (x, y, hex(c), (r, g, b))
    n += 1
    seen.add(c)
assert n == 5 and len(seen) == 5, seen
print('ok')
)");
  // Over the gizmo, outside points 0 and 1: held and released, the colour stays.
  gColourPicking.picked = 0x123456u;
  ASSERT_TRUE(driver.Run({at(450, 350, -1), at(450, 350, 1), at(450, 350, -1), at(450, 350, 0)}));
  EXPECT_EQ(gColourPicking.picked, 0x123456u);
}

}  // namespace
