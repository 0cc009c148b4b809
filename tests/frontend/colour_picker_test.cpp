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

}  // namespace
