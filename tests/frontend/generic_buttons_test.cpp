// The generic buttons: the state tables, mouse enter and leave, press and release
// with their hooks and actions, the toggle's bound flag, the animation, and the
// caption's font and place.
#include "frontend/generic_button.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text_dictionary.h"
#include "frontend/gizmo_action.h"
#include "tests/frontend/gizmo_fixture.h"

namespace {

// Makes the two hooks settable per test. Zero lets the press or release go on; a nonzero value
// makes it return -1 and skips its actions.
class TestButton : public GenericButton {
 public:
  int32_t PressHook() override { return pressHook; }
  int32_t ReleaseHook() override { return releaseHook; }
  int32_t pressHook = 0, releaseHook = 0;
};

// Supplies a flag for the toggle to follow. The plain GenericToggleButton has none, and the toggle
// test shows it disabling itself for that reason.
class BoundToggle : public GenericToggleButton {
 public:
  int32_t* GetBoundFlag() override { return &flag; }
  int32_t flag = 0;
};

using GenericButtons = GizmoTest;

// [disabled byte][flag][state before] -> state after.
TEST_F(GenericButtons, StateTables) {
  // In states 0 to 3 bit 0 is the on part and bit 1 the rollover part; 4 is disabled. SetOn and
  // SetRollover change their own bit and keep the other: SetRollover(true) takes 1 to 3,
  // SetOn(false) takes 3 to 2. State 4 holds only while the disabled byte is set; with it clear,
  // SetOn(true) gives 1.
  const struct {
    const char* what;
    void (*op)(GenericButton&, bool);
    int32_t after[2][2][5];
  } kOps[] = {
      {"SetOn",
       [](GenericButton& b, bool f) { b.SetOn(f); },
       {{{0, 0, 2, 2, 0}, {1, 1, 3, 3, 1}}, {{0, 0, 2, 2, 4}, {1, 1, 3, 3, 4}}}},
      {"SetRollover",
       [](GenericButton& b, bool f) { b.SetRollover(f); },
       {{{0, 1, 0, 1, 0}, {2, 3, 2, 3, 2}}, {{0, 1, 0, 1, 4}, {2, 3, 2, 3, 4}}}},
      {"SetDisabled",
       [](GenericButton& b, bool f) { b.SetDisabled(f ? 1 : 0); },
       {{{0, 1, 2, 3, 0}, {4, 4, 4, 4, 4}}, {{0, 1, 2, 3, 0}, {4, 4, 4, 4, 4}}}},
  };
  for (const auto& op : kOps)
    for (int d = 0; d < 2; ++d)
      for (int f = 0; f < 2; ++f)
        for (int s = 0; s < 5; ++s) {
          SCOPED_TRACE(std::string(op.what) + " disabled " + std::to_string(d) + " flag " + std::to_string(f) +
                       " state " + std::to_string(s));
          TestButton b;
          // Written directly, not through the setters, so that pairs such as state 1 with the
          // disabled byte set can be tried.
          b.state = s;
          b.disabled = static_cast<uint8_t>(d);
          // A nonzero clock makes a reset visible: it must drop to 0 when the state changes and
          // stay at 0.5 when it does not.
          b.animationClock_s = 0.5f;
          op.op(b, f != 0);
          EXPECT_EQ(b.state, op.after[d][f][s]);
          EXPECT_EQ(b.animationClock_s, b.state == s ? 0.5f : 0.0f);  // through SetState
        }
}

TEST_F(GenericButtons, MouseEnterAndLeave) {
  PillowPicture("p.tga", 4, 4, "solid:9,9,9");
  AttributeSet* plain = Set("PLAIN");
  for (int i = 0; i < 4; ++i) plain->AddFrame(0, 0, 0, 0, "p.tga", true, false, nullptr);
  AttributeSet* animated = Set("ANIMATED");
  // The last argument of AddFrame hangs the new frame on an existing one, so states 2 and 3 get
  // two frames each while 0 and 1 keep one.
  for (int i = 0; i < 4; ++i) {
    AttributeFrame* f = animated->AddFrame(0, 0, 0, 0, "p.tga", true, false, nullptr);
    if (i >= 2) animated->AddFrame(0, 0, 0, 0, "p.tga", true, false, f);  // rollover frames animate
  }
  // Entering from 0 or 1 returns 0 with a plain set, but -1 and a countdown of 2 when the rollover
  // frames animate. Leaving from 3 takes the button to 0, dropping the on part too, while leaving
  // from 1 keeps it. The animation ends at 1 from 3.
  const struct {
    bool animation;
    AttributeSet* set;
    int32_t before;
    int32_t enter_result, after_enter, countdown;
    int32_t after_leave;  // from `before`
  } kCases[] = {
      {false, plain, 0, 0, 2, 0, 0},      {false, plain, 1, 0, 3, 0, 1},     {false, plain, 2, -1, 2, 0, 0},
      {false, plain, 3, -1, 3, 0, 0},     {false, plain, 4, -1, 4, 0, 4},    {false, animated, 0, -1, 2, 2, 0},
      {false, animated, 1, -1, 3, 2, 1},  {true, plain, 2, -1, 2, 0, 0},     {true, plain, 3, -1, 3, 0, 1},
      {true, plain, 1, 0, 0, 0, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.animation ? "animation " : "button ") + c.set->name.CStr() + " " +
                 std::to_string(c.before));
    GenericAnimation a;
    TestButton b;
    GenericButton& g = c.animation ? static_cast<GenericButton&>(a) : b;
    g.attributeSet = c.set;
    g.state = c.before;
    EXPECT_EQ(g.OnMouseEnter(), c.enter_result);
    EXPECT_EQ(g.state, c.after_enter);  // the animation's own SetState shows frame 0
    EXPECT_EQ(g.focusSoundCountdown, c.countdown);
    // State and countdown are put back by hand, so leaving is tested from the starting state and
    // not from where entering ended, with a countdown that has to be cleared.
    g.state = c.before;
    g.focusSoundCountdown = 2;
    EXPECT_EQ(g.OnMouseLeave(), 0);
    EXPECT_EQ(g.state, c.after_leave);
    EXPECT_EQ(g.focusSoundCountdown, 0);
  }
}

TEST_F(GenericButtons, PressAndRelease) {
  OptionsLayerBase* layer = Layer("L");
  OptionsPage* page = Page(layer, "P");
  app_.AddAppGizmo(Gizmo("CLICKED"));
  app_.AddAppGizmo(Gizmo("RELEASED"));
  // Builds an action that presses the named gizmo, which then shows in the fixture's log as
  // "OnPress:" and its name. The log therefore tells which list of actions ran, and in what order.
  const auto simulate = [](const char* name) {
    auto* a = new GizmoAction;
    a->kind = GizmoAction::kSimulateClick;
    a->gizmo.Assign(name);
    return a;
  };
  // Press and release are judged separately: a refusing press hook skips the click action, yet the
  // release still runs its own. Releasing outside the rectangle returns -1 and runs no release
  // action, but the button still goes back to 0.
  const struct {
    const char* what;
    uint8_t disabled;
    int32_t press_hook, release_hook;
    int32_t mouse_x;
    int32_t press, release;
    int32_t state_after_release;
    std::vector<std::string> presses;
  } kCases[] = {
      {"inside", 0, 0, 0, 120, 0, 0, 0, {"OnPress:CLICKED", "OnPress:RELEASED"}},
      {"outside", 0, 0, 0, 300, 0, -1, 0, {"OnPress:CLICKED"}},
      {"disabled", 1, 0, 0, 120, -1, -1, 4, {}},
      {"press hook", 0, 1, 0, 120, -1, 0, 0, {"OnPress:RELEASED"}},
      {"release hook", 0, 0, 1, 120, 0, -1, 0, {"OnPress:CLICKED"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    auto* b = new TestButton;
    page->AddGizmo(b);
    // Order is top, bottom, left, right: y 100 to 130 and x 100 to 220. The mouse at (120, 110) is
    // inside, at (300, 110) outside.
    b->SetRect(100, 130, 100, 220);
    b->AddClickAction(simulate("CLICKED"));
    b->AddReleaseAction(simulate("RELEASED"));
    b->SetDisabled(c.disabled);
    b->pressHook = c.press_hook;
    b->releaseHook = c.release_hook;
    // Empties the log, so lines from building the button do not count.
    TakeLog();
    EXPECT_EQ(b->OnPress(), c.press);
    // The button looks pressed even when the press hook refuses; only a disabled one stays at 4.
    EXPECT_EQ(b->state, c.disabled ? 4 : 1);
    app_.mouseX = c.mouse_x;
    app_.mouseY = 110;
    EXPECT_EQ(b->OnRelease(), c.release);
    EXPECT_EQ(b->state, c.state_after_release);
    std::vector<std::string> presses;
    for (const std::string& line : TakeLog())
      if (line.rfind("OnPress:", 0) == 0) presses.push_back(line);
    EXPECT_EQ(presses, c.presses);
  }
  // From rollover: a release outside goes back to rollover.
  auto* b = new TestButton;
  page->AddGizmo(b);
  b->SetRect(100, 130, 100, 220);
  b->state = 2;
  EXPECT_EQ(b->OnPress(), 0);
  EXPECT_EQ(b->state, 3);
  // Only x changes; y is still 110 from the loop, so the pointer is outside to the left.
  app_.mouseX = 0;
  EXPECT_EQ(b->OnRelease(), -1);
  EXPECT_EQ(b->state, 2);
}

TEST_F(GenericButtons, TheToggleFollowsItsBoundFlag) {
  int32_t t = 0, bt = 0, l = 0, r = 0;
  // As a screen file builds it: no flag, so disabled at the first paint for good.
  GenericToggleButton plain;
  EXPECT_EQ(plain.Update(), 0);
  plain.Paint(t, bt, l, r);
  EXPECT_EQ(plain.state, 4);
  EXPECT_EQ(plain.disabled, 1);
  EXPECT_EQ(plain.OnPress(), -1);
  plain.Paint(t, bt, l, r);
  EXPECT_EQ(plain.state, 4);

  BoundToggle bound;
  bound.Paint(t, bt, l, r);
  EXPECT_EQ(bound.state, 0);
  const struct {
    int32_t flag_after, state_after_paint;
  } kPresses[] = {{1, 1}, {0, 0}, {1, 1}};
  // The press flips the flag, and the state settles at the next paint. On the second press the
  // flag goes to 0, the release still leaves state 1, and the paint brings it to 0.
  for (const auto& p : kPresses) {
    EXPECT_EQ(bound.OnPress(), 0);
    EXPECT_EQ(bound.flag, p.flag_after);
    bound.OnRelease();
    EXPECT_EQ(bound.state, 1);  // the release keeps the on part; the paint follows the flag
    bound.Paint(t, bt, l, r);
    EXPECT_EQ(bound.state, p.state_after_paint);
  }
  // Each paint follows the flag; invert flips the sense.
  bound.flag = 0;
  bound.Paint(t, bt, l, r);
  EXPECT_EQ(bound.state, 0);
  bound.invert = 1;
  bound.Paint(t, bt, l, r);
  EXPECT_EQ(bound.state, 1);
  // Any nonzero value counts as set, not just 1; with invert on, that paints as off.
  bound.flag = 5;
  bound.Paint(t, bt, l, r);
  EXPECT_EQ(bound.state, 0);
}

TEST_F(GenericButtons, TheAnimationShowsFrameZero) {
  GenericAnimation a;
  a.state = 3;
  a.animationClock_s = 0.3f;
  // Setting the state it already has changes nothing, not even the clock. A different state, 1
  // below, ends at 0 with the clock reset.
  a.SetState(3);
  EXPECT_EQ(a.state, 3);
  EXPECT_EQ(a.animationClock_s, 0.3f);
  a.SetState(1);
  EXPECT_EQ(a.state, 0);
  EXPECT_EQ(a.animationClock_s, 0.0f);
  EXPECT_EQ(a.OnPress(), -1);
  EXPECT_EQ(a.OnRelease(), -1);
  EXPECT_EQ(a.state, 0);
}

class Captions : public GizmoTest {
 protected:
  // Screen and fonts have to be there before the font set is built from them.
  void SetUp() override {
    GizmoTest::SetUp();
    OpenScreen(800, 600);
    Fonts();
    set_ = FontSet("LOOK");
  }
  AttributeSet* set_ = nullptr;
};

TEST_F(Captions, TheFontFollowsStateAndDisabledByte) {
  OptionsPage* page = Page(Layer("L"), "P");
  // [state][disabled]
  const char* const kButton[5][2] = {
      {"font1", "font4"}, {"font2", "font2"}, {"font2", "font4"}, {"font3", "font4"}, {"font1", "font4"}};
  // With the disabled byte set it is font2 throughout; with it clear, states 0 and 2 use font1 and
  // the others font2.
  const char* const kAnimation[5][2] = {
      {"font1", "font2"}, {"font2", "font2"}, {"font1", "font2"}, {"font2", "font2"}, {"font2", "font2"}};
  for (bool animation : {false, true})
    for (int s = 0; s < 5; ++s)
      for (int d = 0; d < 2; ++d) {
        SCOPED_TRACE(std::string(animation ? "animation" : "button") + " state " + std::to_string(s) +
                     " disabled " + std::to_string(d));
        GenericButton* g = animation ? static_cast<GenericButton*>(new GenericAnimation) : new TestButton;
        page->AddGizmo(g);
        g->attributeSet = set_;
        g->captions[0].Assign("OK");
        g->SetRect(300, 330, 100, 220);
        g->state = s;
        g->disabled = static_cast<uint8_t>(d);
        const std::string expected = animation ? kAnimation[s][d] : kButton[s][d];
        // Starting from a font other than the expected one proves that Paint selected it and did
        // not just find it current.
        app_.SelectFont(expected == "font1" ? "font3" : "font1");  // another font current before
        int32_t t = 0, b = 0, l = 0, r = 0;
        EXPECT_EQ(g->Paint(t, b, l, r), 0);
        EXPECT_EQ(app_.GetCurrentFontName(), expected);
      }
}

TEST_F(Captions, ThePlaceOfTheCaption) {
  OptionsLayerBase* layer = Layer("L");
  OptionsPage* page = Page(layer, "P");
  ASSERT_NE(gTextDictionary.Add("GO", "GO ON"), -1);
  // The rectangle's middle is (160, 315) and the font is 10 wide and 14 high. "OK" is 20 wide, so
  // it spans 150 to 170 and 308 to 322; "GO" is drawn as "GO ON", 50 wide, from 135 to 185. With
  // the offset point (5, 6) the text starts at left 100 + 5 and top 300 + 6 instead of being
  // centred.
  const struct {
    const char* what;
    const char* caption;
    bool offset, set, placed;
    int32_t result;
    int32_t top, bottom, left, right;  // painted
  } kCases[] = {
      {"centred", "OK", false, true, true, 0, 308, 322, 150, 170},
      {"translated, centred", "GO", false, true, true, 0, 308, 322, 135, 185},
      {"at offset point 0", "OK", true, true, true, 0, 306, 320, 105, 125},
      {"no page or layer", "OK", false, true, false, -1, -7, -7, -7, -7},
      {"empty caption", "", false, true, true, -1, -7, -7, -7, -7},
      {"no set", "OK", false, false, true, 0, -7, -7, -7, -7},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    auto* g = new TestButton;
    std::unique_ptr<TestButton> loose;
    if (c.placed) {
      page->AddGizmo(g);
    } else {
      // Not on a page, so nothing else frees it; the pointer does. The owner is set by hand,
      // leaving the absent page and layer as the reason for the refusal.
      loose.reset(g);
      g->owner = &app_;
    }
    g->SetRect(300, 330, 100, 220);
    if (c.offset) g->offsetPoints.push_back({5, 6});
    if (c.set) g->attributeSet = set_;
    g->captions[0].Assign(c.caption);
    // A value no painted rectangle here contains, so it shows when Paint left the outputs alone.
    // Without a set it returns 0 and still writes nothing, so the result alone does not tell
    // whether something was drawn.
    int32_t t = -7, b = -7, l = -7, r = -7;
    EXPECT_EQ(g->Paint(t, b, l, r), c.result);
    EXPECT_EQ(std::vector<int32_t>({t, b, l, r}), std::vector<int32_t>({c.top, c.bottom, c.left, c.right}));
  }
}

}  // namespace
