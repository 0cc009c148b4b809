// The generic check box and drop-down, and the main page's drop-down menu: each
// read from a screen file by the screen reader and driven through the front-end
// driver's pointer; what each event leaves is checked in a table, and the
// frames shown are read back from the screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/check_box.h"
#include "frontend/drop_down.h"
#include "frontend/options_font.h"
#include "frontend/screens/main_page_drop_down.h"
#include "frontend/scroll_box_item.h"
#include "tests/frontend/osc_fixture.h"
#include "tests/support/bitmap_font.h"
#include "tests/support/front_end_driver.h"

namespace {

using swtest::DriverFrame;
using swtest::FrontEndDriver;

DriverFrame At(int32_t x, int32_t y, int8_t left = -1) {
  DriverFrame f;
  f.x = x, f.y = y, f.left = left;
  return f;
}

class CheckDropTest : public OscTest {
 protected:
  void TearDown() override {
    driver_.reset();
    OscTest::TearDown();
  }
  void SetUp() override {
    OscTest::SetUp();
    PillowPicture("bg.tga", 16, 16, "solid:0,0,0");
  }
  FrontEndDriver& Driver() {
    if (!driver_) driver_ = std::make_unique<FrontEndDriver>(game_);
    return *driver_;
  }
  void Step(const DriverFrame& f) { ASSERT_TRUE(Driver().Step(f)); }
  // One solid 20 x 20 picture per frame colour, and a set naming them in order
  // (frame i shows colour i), with FONT1 the fixed-pitch test font.
  std::string Look(const char* name, const std::vector<std::string>& colours) {
    std::string set = std::string("ATTRIBUTESET=\"") + name + "\"\n{\n FONT1=\"F1\"\n";
    for (size_t i = 0; i < colours.size(); ++i) {
      const std::string file = std::string(name) + std::to_string(i) + ".tga";
      PillowPicture(file, 20, 20, "solid:" + colours[i]);
      set += " FRAME=F" + std::to_string(i) + "\n {\n  POS-W-H=(0, 0, 20, 20)\n  SURFACE=\"" + file + "\"\n }\n";
    }
    return set + "}\n";
  }
  std::string Font() {
    Write("f.bmp", swtest::BitmapFontBmp(swtest::FixedPitchFont(16)));
    return "OPTIONSFONT=\"F1\"\n{\n FILE=\"f\"\n}\n";
  }
  static uint32_t Rgb(const gfx::Image& img, int x, int y) {
    return img.argb[static_cast<size_t>(y) * img.width + x] & 0xFFFFFFu;
  }
  // One pixel of the back buffer (reading the whole screen each step is slow).
  static uint32_t BackPixel(int x, int y) {
    const gfx::Surface* bb = gVornDevice.Device()->GetBackBuffer();
    if (!bb) return 0;
    const size_t bytes = gfx::FormatBits(bb->format()) / 8;
    return gfx::ReadPixel(bb->format(), bb->bits() + static_cast<size_t>(y) * bb->pitch() +
                                            static_cast<size_t>(x) * bytes) & 0xFFFFFFu;
  }
  // Steps run without drawing (a frame's background costs most of its time);
  // Shot draws one frame.
  void StepsWithoutDrawing() { gFrontEndStatus = 4; }
  void Shot() {
    FillScreen(0xFF000000u);  // the small background leaves the rest of the screen as it was
    gFrontEndStatus = 5;
    game_.Draw(true);
    gFrontEndStatus = 4;
  }
  // The pointer away, no button held; a second frame so the hover follows it.
  void Away() {
    Step(At(700, 500, 0));
    Step(At(700, 501));
  }

  std::unique_ptr<FrontEndDriver> driver_;
};

// A box at (100, 100) 200 x 40: the clickable box strictly inside (110, 110) ..
// (130, 130), the caption between x 140 and 290 from y 112. A click action that
// would change the page proves no action chain runs.
constexpr const char* kCheckBoxPage =
    "LAYER=\"NORMAL\"\n{\n NAME=\"L\"\n PAGE=\"\"\n {\n  NAME=\"P\"\n"
    "  GIZMO=\"Generic_CheckBox\"\n  {\n   NAME=\"BOX\"\n   POS-W-H=(100, 100, 200, 40)\n"
    "   OFFSET=(10, 10)\n   OFFSET=(30, 30)\n   OFFSET=(40, 12)\n   OFFSET=(190, 30)\n"
    "   ATTRIBUTESET=\"BOXLOOK\"\n   CAPTION1=\"ab\"\n   CAPTION2=\"%s\"\n"
    "   ACTIONS=\"CLICK\"\n   {\n    DO_PAGE=\"OTHER\"\n   }\n  }\n  SURFACE=\"bg.tga\"\n }\n"
    " PAGE=\"\"\n {\n  NAME=\"OTHER\"\n }\n}\nDOPAGE=\"P\"\n";

std::string Printf(const char* format, const char* arg) {
  char buf[4096];
  std::snprintf(buf, sizeof buf, format, arg);
  return buf;
}

TEST_F(CheckDropTest, CheckBoxEventsChangeTheValueAndPressesTheState) {
  const std::string look = Font() + Look("BOXLOOK", {"200,0,0", "0,200,0", "0,0,200", "200,200,0", "0,200,200"});
  ASSERT_EQ(Load(look + Printf(kCheckBoxPage, "l")), 0);
  auto* box = dynamic_cast<GenericCheckBox*>(game_.FindGizmo("BOX"));
  ASSERT_NE(box, nullptr);
  const uint32_t kFrame[] = {0xC80000, 0x00C800, 0x0000C8, 0xC8C800, 0x00C8C8};
  enum Event { kEnter, kLeave, kPressInside, kPressOnEdge };
  const struct {
    int32_t value;
    Event event;
    int32_t after, state;
  } kCases[] = {
      {0, kEnter, 2, 0},       {1, kEnter, 3, 1},       {3, kEnter, 3, 3},       {4, kEnter, 4, 4},
      {2, kLeave, 0, 2},       {3, kLeave, 1, 3},       {1, kLeave, 1, 1},       {1, kPressInside, 0, 0},
      {0, kPressInside, 1, 1}, {2, kPressInside, 1, 1}, {3, kPressInside, 1, 1}, {4, kPressInside, 4, 4},
      {1, kPressOnEdge, 1, 1}, {0, kPressOnEdge, 0, 0}, {3, kPressOnEdge, 3, 3},
  };
  StepsWithoutDrawing();
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "value " << c.value << " event " << c.event);
    Away();
    box->value = c.value;
    box->Init();
    if (c.event == kLeave) {
      Step(At(120, 120));
      box->value = c.value;
    }
    switch (c.event) {
      case kEnter: Step(At(120, 120)); break;
      case kLeave: Step(At(700, 500)); break;
      case kPressInside: Step(At(120, 120, 1)); break;
      case kPressOnEdge: Step(At(110, 120, 1)); break;
    }
    EXPECT_EQ(box->value, c.after);
    EXPECT_EQ(box->state, c.state);
    // The frame of the state shown covers the box's corner.
    Shot();
    EXPECT_EQ(BackPixel(101, 101), kFrame[c.state]);
    EXPECT_STREQ(game_.TopLayer()->currentPage->GetName(), "P");
  }
  // Ticked and hovered: a click ticks it, the next one clears it.
  Away();
  box->value = 1;
  box->Init();
  Step(At(120, 120));
  ASSERT_EQ(box->value, 3);
  std::vector<int32_t> values;
  for (int i = 0; i < 2; ++i) {
    Step(At(120, 120, 1));
    values.push_back(box->value);
    Step(At(120, 120, 0));
  }
  EXPECT_EQ(values, std::vector<int32_t>({1, 0}));
}

TEST_F(CheckDropTest, CheckBoxCaptionIsAlignedBetweenPointsTwoAndThree) {
  const std::string look = Font() + Look("BOXLOOK", {"40,40,40"});
  const struct {
    const char* caption2;
    int32_t alignment;
  } kCases[] = {{"l", 0}, {"C", 1}, {"r", 2}, {"x", 0}, {"", 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.caption2);
    GameOptionsApp app;
    Options_OSC_Reader reader;
    WriteScreen(look + Printf(kCheckBoxPage, c.caption2));
    ASSERT_EQ(reader.LoadOptionsScreens(&app), 0);
    auto* box = dynamic_cast<GenericCheckBox*>(app.FindGizmo("BOX"));
    ASSERT_NE(box, nullptr);
    app.InitAllGizmos();
    EXPECT_EQ(box->alignment, c.alignment);
    int32_t w = 0, h = 0;
    ASSERT_TRUE(app.MeasureText("F1", "ab", &w, &h));
    ASSERT_GT(w, 0);
    const int32_t x = c.alignment == 0 ? 140 : c.alignment == 1 ? 140 + (150 - w) / 2 : 290 - w;
    // The rectangle Draw starts from is empty; Paint grows it to the text's.
    int32_t t = 600, b = 0, l = 800, r = 0;
    gVornDevice.ScreenBitmap()->FillRect(0, 0, 800, 600, 0xFF000000u);
    EXPECT_EQ(box->Paint(t, b, l, r), 0);
    EXPECT_EQ(std::vector<int32_t>({l, t, r, b}), std::vector<int32_t>({x, 112, x + w, 112 + h}));
    // Ink only inside that rectangle.
    const gfx::Image img = Screen();
    int inside = 0, outside = 0;
    for (int py = 0; py < 600; ++py)
      for (int px = 0; px < 800; ++px)
        if (Rgb(img, px, py) != 0) ++(px >= l && px < r && py >= t && py < b ? inside : outside);
    EXPECT_GT(inside, 0);
    EXPECT_EQ(outside, 0);
    // Without a caption nothing is painted.
    box->captions[0].Assign("");
    t = 600, b = 0, l = 800, r = 0;
    box->Paint(t, b, l, r);
    EXPECT_EQ(std::vector<int32_t>({l, t, r, b}), std::vector<int32_t>({800, 600, 0, 0}));
    app.Shutdown();
  }
}

// A drop-down at (100, 100) 100 x 30 and the picture it opens at (100, 140).
constexpr const char* kDropDownPage =
    "LAYER=\"NORMAL\"\n{\n NAME=\"L\"\n PAGE=\"\"\n {\n  NAME=\"P\"\n"
    "  GIZMO=\"Generic_Static_Picture\"\n  {\n   NAME=\"ITEM\"\n   POS-W-H=(100, 140, 100, 30)\n"
    "   OFFSET=(0, 0)\n   OFFSET=(100, 30)\n"
    "   ATTRIBUTESET=\"ITEMLOOK\"\n  }\n"
    "  GIZMO=\"Generic_DropDown\"\n  {\n   NAME=\"DD\"\n   POS-W-H=(100, 100, 100, 30)\n"
    "   ATTRIBUTESET=\"DDLOOK\"\n  }\n  SURFACE=\"bg.tga\"\n }\n}\nDOPAGE=\"P\"\n";

TEST_F(CheckDropTest, DropDownStatesAndItsItems) {
  const uint32_t kFrame[] = {0xC80000, 0x00C800, 0x0000C8, 0xC8C800, 0x00C8C8, 0xC800C8};
  ASSERT_EQ(Load(Font() + Look("DDLOOK", {"200,0,0", "0,200,0", "0,0,200", "200,200,0", "0,200,200", "200,0,200"}) +
                 Look("ITEMLOOK", {"255,255,255"}) + kDropDownPage),
            0);
  auto* dd = dynamic_cast<GenericDropDown*>(game_.FindGizmo("DD"));
  BaseGizmo* item_gizmo = game_.FindGizmo("ITEM");
  ASSERT_NE(dd, nullptr);
  ASSERT_NE(item_gizmo, nullptr);
  auto* item = new PictureItem(dd);
  item->SetGizmo(item_gizmo);
  item->SetPosition(item_gizmo->left, item_gizmo->top);
  ASSERT_TRUE(dd->AddItem(item));
  EXPECT_EQ(item_gizmo->visible, 0);
  EXPECT_EQ(item_gizmo->disabled, 1);

  enum Event { kEnter, kLeave, kLeaveOntoItem, kPress, kRelease, kPageEnter };
  const struct {
    int32_t from;
    Event event;
    int32_t to;
  } kCases[] = {
      {0, kEnter, 1},   {2, kEnter, 1},   {3, kEnter, 4},     {5, kEnter, 4},          {1, kLeave, 0},
      {2, kLeave, 0},   {4, kLeave, 3},   {5, kLeave, 3},     {5, kLeaveOntoItem, 4},  {0, kLeave, 0},
      {3, kLeave, 3},   {0, kPress, 2},   {1, kPress, 2},     {3, kPress, 5},          {4, kPress, 5},
      {2, kRelease, 4}, {1, kRelease, 4}, {5, kRelease, 1},   {4, kRelease, 1},        {4, kPageEnter, 0},
      {5, kPageEnter, 0},
  };
  StepsWithoutDrawing();
  Shot();  // the first page entry, pending since the load
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "from " << c.from << " event " << c.event);
    Away();
    const bool starts_on_it = c.event == kLeave || c.event == kLeaveOntoItem || c.event == kPress || c.event == kRelease;
    if (starts_on_it) Step(At(150, 115, c.event == kRelease ? 1 : 0));
    dd->SetState(c.from);
    dd->SyncItems();
    switch (c.event) {
      case kEnter: Step(At(150, 115)); break;
      case kLeave: Step(At(700, 500)); break;
      case kLeaveOntoItem: Step(At(150, 150)); break;
      case kPress: Step(At(150, 115, 1)); break;
      case kRelease: Step(At(150, 115, 0)); break;
      case kPageEnter:
        game_.TopLayer()->SendPageEnter();
        Step(At(700, 500));
        break;
    }
    EXPECT_EQ(dd->state, c.to);
    const bool open = c.to >= 3;
    EXPECT_EQ(item_gizmo->visible, open ? 1 : 0);
    EXPECT_EQ(item_gizmo->disabled, open ? 0 : 1);
    // The shot: the state's frame, and the item's rectangle only while open.
    Shot();
    EXPECT_EQ(BackPixel(105, 105), kFrame[c.to]);
    EXPECT_EQ(BackPixel(105, 145) == 0xFFFFFF, open);
  }
}

// Three pictures and the main page's drop-down naming two of them and one that
// does not exist.
constexpr const char* kMainPage =
    "LAYER=\"NORMAL\"\n{\n NAME=\"L\"\n PAGE=\"\"\n {\n  NAME=\"MAIN MENU\"\n"
    "  GIZMO=\"Generic_Static_Picture\"\n  {\n   NAME=\"A\"\n   POS-W-H=(100, 140, 100, 30)\n  }\n"
    "  GIZMO=\"Generic_Static_Picture\"\n  {\n   NAME=\"B\"\n   POS-W-H=(120, 180, 100, 30)\n  }\n"
    "  GIZMO=\"Generic_Static_Picture\"\n  {\n   NAME=\"OTHER\"\n   POS-W-H=(500, 500, 50, 30)\n  }\n"
    "  GIZMO=\"APP_DropDown_MainPage\"\n  {\n   NAME=\"MENU\"\n   POS-W-H=(100, 100, 100, 30)\n"
    "   FRIENDGIZMO=\"A\"\n   FRIENDGIZMO=\"MISSING\"\n   FRIENDGIZMO=\"B\"\n  }\n  SURFACE=\"bg.tga\"\n }\n}\nDOPAGE=\"MAIN MENU\"\n";

TEST_F(CheckDropTest, MainPageDropDownClosesOnAClickOutside) {
  ASSERT_EQ(Load(kMainPage), 0);
  game_.InitAllGizmos();
  auto* menu = dynamic_cast<MainPageDropDown*>(game_.FindGizmo("MENU"));
  BaseGizmo* a = game_.FindGizmo("A");
  BaseGizmo* b = game_.FindGizmo("B");
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->ItemCount(), 2);
  const ScrollBoxItem* items[] = {menu->GetItem(0), menu->GetItem(1)};
  EXPECT_EQ(std::vector<int32_t>({items[0]->x, items[0]->y, items[1]->x, items[1]->y}),
            std::vector<int32_t>({100, 140, 120, 180}));
  // Init again (a move runs it) makes the same two items, not four.
  menu->Init();
  EXPECT_EQ(menu->ItemCount(), 2);
  EXPECT_EQ(std::vector<int>({a->visible, a->disabled, b->visible, b->disabled}), std::vector<int>({0, 1, 0, 1}));

  Step(At(150, 115, 1));
  Step(At(150, 115, 0));
  ASSERT_EQ(menu->state, GenericDropDown::kOpenHover);
  EXPECT_EQ(std::vector<int>({a->visible, a->disabled, b->visible, b->disabled}), std::vector<int>({1, 0, 1, 0}));
  // Moving about outside closes nothing; a press outside does.
  Step(At(700, 300));
  EXPECT_EQ(menu->state, GenericDropDown::kOpen);
  Step(At(700, 300, 1));
  EXPECT_EQ(menu->state, GenericDropDown::kClosed);
  EXPECT_EQ(std::vector<int>({a->visible, a->disabled, b->visible, b->disabled}), std::vector<int>({0, 1, 0, 1}));
  Step(At(700, 300, 0));
  // Open again: a press on it is its own, and leaves it open until the release.
  Step(At(150, 115, 1));
  Step(At(150, 115, 0));
  ASSERT_TRUE(menu->IsOpen());
  Step(At(150, 115, 1));
  EXPECT_EQ(menu->state, GenericDropDown::kOpenPressed);
}

}  // namespace
