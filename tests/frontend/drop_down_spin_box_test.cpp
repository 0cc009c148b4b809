// The drop-down spin box: arrows stepping round the list, the list opened with a
// right press, picking, scrolling, hover states and the texts drawn.
#include <gtest/gtest.h>

#include <string>

#include "frontend/drop_down_spin_box.h"
#include "frontend/generic_factory.h"
#include "frontend/slider.h"
#include "tests/frontend/value_gizmo_fixture.h"

namespace {

class RecordingDropDown : public GenericDropDownMenuSpinBox {
 public:
  void OnIndexChanged(int32_t direction) override { changes += direction ? '>' : '<'; }
  std::string changes;
};

class DropDowns : public ValueGizmoTest {
 protected:
  // The gizmo 100..400 x 300..500. Points (the set's): 0 the current text at
  // (140, 308); arrows 100..130 and 370..400 over 300..330; scroll-up 370..400 x
  // 340..370, scroll-down 370..400 x 460..490; items from (140, 340), 20 apart (4).
  RecordingDropDown* Box(int32_t items) {
    AttributeSet* set = FontSet("DROP");
    const int16_t pts[][2] = {{40, 8}, {0, 0},     {0, 0},     {0, 0},     {0, 0},     {30, 30},
                              {270, 0}, {300, 30}, {270, 40},  {300, 70},  {270, 160}, {300, 190},
                              {40, 40}, {40, 60},  {40, 80},   {40, 100}};
    for (const auto& p : pts) set->offsets.Append(p[0], p[1]);
    auto* b = Place(new RecordingDropDown, 100, 300, 300, 200, {});
    b->attributeSet = set;
    for (int32_t i = 0; i < items; ++i) b->AddItem(("Item" + std::to_string(i)).c_str());
    b->Init();
    return b;
  }
};

TEST_F(DropDowns, ArrowsStepRoundTheList) {
  RecordingDropDown* b = Box(3);
  const struct {
    int32_t from, x;
    int32_t pressed, released;
    int32_t to;
    const char* change;
  } kCases[] = {
      {2, 385, 2, 7, 0, ">"}, {0, 385, 2, 7, 1, ">"}, {0, 115, 1, 6, 2, "<"},
      {1, 115, 1, 6, 0, "<"}, {7, 385, 2, 7, 0, ">"},  // an index past the list steps from its last item
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.from) + " at x " + std::to_string(c.x));
    b->currentIndex = c.from;
    b->changes.clear();
    Step(c.x, 315, -1);
    Step(-1, -1, 1);
    EXPECT_EQ(b->state, c.pressed);
    Step(-1, -1, 0);
    EXPECT_EQ(b->state, c.released);
    EXPECT_EQ(b->currentIndex, c.to);
    EXPECT_EQ(b->changes, c.change);
  }
  // Hover: over the arrows 6 and 7, elsewhere 0.
  const struct {
    int32_t x, y, state;
  } kHover[] = {{115, 315, 6}, {385, 315, 7}, {250, 315, 0}, {100, 315, 0}, {130, 315, 0}};
  for (const auto& h : kHover) {
    SCOPED_TRACE(std::to_string(h.x));
    Step(h.x, h.y, -1);
    EXPECT_EQ(b->state, h.state);
  }
}

TEST_F(DropDowns, TheOpenListPicksAndScrolls) {
  RecordingDropDown* b = Box(14);  // 16 points: the offset runs 0 .. 14 - 16 + 4 = 2
  Step(250, 400, -1);
  Step(-1, -1, -1, 1);
  Driver().Step({-1, -1, -1, -1, 1, 0, {}, 1, ""});
  EXPECT_EQ(b->state, 3);
  Driver().Step({-1, -1, -1, -1, 0, 0, {}, 1, ""});
  // Hover states of the open list.
  Step(385, 355, -1);
  EXPECT_EQ(b->state, 8);
  Step(385, 475, -1);
  EXPECT_EQ(b->state, 9);
  // Scroll-down held for five frames moves the offset to its end and no further.
  Step(-1, -1, 1, 5);
  EXPECT_EQ(b->state, 5);
  EXPECT_EQ(b->listOffset, 2);
  Step(-1, -1, 0);
  EXPECT_EQ(b->state, 9);
  // The third shown item (Item4, at y 380) under the pointer: drawn in FONT2 (red).
  Step(150, 385, -1);
  const gfx::Image img = DrawAlone(b);  // the page has no background: the driver's frames draw no gizmo
  EXPECT_EQ(b->hoveredItem, 4);
  EXPECT_GT(Count(img, kRed, 140, 380, 190, 394), 0);
  EXPECT_EQ(Count(img, kWhite, 140, 380, 190, 394), 0);
  EXPECT_GT(Count(img, kWhite, 140, 340, 190, 354), 0);  // Item2, FONT1
  EXPECT_GT(Count(img, kWhite, 140, 308, 190, 322), 0);  // the current item at point 0
  Step(-1, -1, 1);
  EXPECT_EQ(b->state, 0);
  EXPECT_EQ(b->currentIndex, 4);
  EXPECT_EQ(b->changes, "");
  Step(-1, -1, 0);
  // Scroll-up held: back to 0 and no further.
  Driver().Step({-1, -1, -1, -1, 1, 0, {}, 1, ""});
  Driver().Step({-1, -1, -1, -1, 0, 0, {}, 1, ""});
  EXPECT_EQ(b->state, 3);
  Step(385, 355, 1, 4);
  EXPECT_EQ(b->listOffset, 0);
  Step(-1, -1, 0);
  EXPECT_EQ(b->state, 8);
  // A right press closes the open list.
  Driver().Step({-1, -1, -1, -1, 1, 0, {}, 1, ""});
  EXPECT_EQ(b->state, 0);
}

TEST_F(DropDowns, EmptyListsAndIndexesPastTheEnd) {
  RecordingDropDown* empty = Box(0);
  empty->Step(1);
  empty->Step(0);
  EXPECT_EQ(empty->currentIndex, 0);
  EXPECT_EQ(empty->changes, "");
  gfx::Image img = DrawAlone(empty);
  EXPECT_EQ(Count(img, kWhite, 100, 300, 400, 500), 0);
  EXPECT_EQ(empty->currentIndex, 0);

  empty->SetVisible(0);
  RecordingDropDown* b = Box(3);
  b->currentIndex = 9;
  img = DrawAlone(b);
  EXPECT_EQ(b->currentIndex, 2);
  EXPECT_GT(Count(img, kWhite, 140, 308, 190, 322), 0);

  // Disabled: closed, and presses change nothing.
  b->SetState(GenericDropDownMenuSpinBox::kOpen);
  b->SetDisabled(1);
  EXPECT_EQ(b->state, 0);
  EXPECT_FALSE(b->IsOpen());
  app_.mouseX = 385, app_.mouseY = 315;
  EXPECT_EQ(b->OnPress(), -1);
  EXPECT_EQ(b->currentIndex, 2);
  b->SetDisabled(0);
  EXPECT_EQ(b->OnPress(), 0);
  EXPECT_EQ(b->currentIndex, 0);

  // The generic types: the slider is a knob slider, the drop-down spin box this
  // class; the drop-down menu creates nothing.
  ResetGenericGizmoRegistry();
  std::unique_ptr<BaseGizmo> slider(MakeGenericGizmo("Generic_Slider"));
  std::unique_ptr<BaseGizmo> drop(MakeGenericGizmo("generic_dropdownmenuspinbox"));
  EXPECT_NE(dynamic_cast<GenericKnobSlider*>(slider.get()), nullptr);
  EXPECT_NE(dynamic_cast<GenericDropDownMenuSpinBox*>(drop.get()), nullptr);
  EXPECT_EQ(MakeGenericGizmo("Generic_DropDownMenu"), nullptr);
}

}  // namespace
