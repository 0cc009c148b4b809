// The front end's input, driven through the real devices frame by frame: mouse
// event codes, the hover and what each event delivers, drag and drop, keys and
// their targets, the frame-rate read-out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "frontend/generic_button.h"
#include "frontend/gizmo_action.h"
#include "frontend/screens/front_end_runner.h"
#include "shell/hwinput.h"
#include "tests/frontend/screen_model_fixture.h"
#include "tests/support/front_end_driver.h"

namespace {

using swtest::DriverFrame;
using swtest::FrontEndDriver;

// A recording gizmo that also logs the input events, answers what it is told
// and counts its hit tests.
class InputGizmo : public TestGizmo {
 public:
  InputGizmo(const char* name, std::vector<std::string>* log) : TestGizmo(name, log), log_(log) {}
  bool HitTest(int32_t x, int32_t y) const override {
    ++hitTests;
    return TestGizmo::HitTest(x, y);
  }
  int32_t OnMouseEnter() override { return Note("MouseEnter") + enterAnswer; }
  int32_t OnMouseLeave() override { return Note("MouseLeave"); }
  void OnHoldStart() override { Note("HoldStart"); }
  int32_t OnDoubleClick() override { return Note("Double"); }
  int32_t OnRightPress() override { return Note("RightPress"); }
  int32_t OnRightRelease() override { return Note("RightRelease"); }
  int32_t OnWheelUp() override { return Note("WheelUp"); }
  int32_t OnWheelDown() override { return Note("WheelDown"); }
  bool AcceptsDrop(const char* name) override { return accepts == name; }
  bool OnDrop(const char* name, void*, int32_t value) override {
    Note((std::string("Drop ") + name + " " + std::to_string(value)).c_str());
    return true;
  }
  // Joins the codes in decimal, so 0x801E reads "Keys 32798:A". The answer reaches the application
  // as the handled flag.
  bool OnKeys(const int32_t* codes, int32_t count) override {
    std::string s = "Keys";
    for (int32_t i = 0; i < count; ++i) s += " " + std::to_string(codes[i]);
    Note(s.c_str());
    return handles;
  }

  mutable int32_t hitTests = 0;
  int32_t enterAnswer = 0;
  std::string accepts;
  bool handles = false;

 private:
  int32_t Note(const char* what) {
    if (log_) log_->push_back(std::string(what) + ":" + GetName());
    return 0;
  }
  std::vector<std::string>* log_;
};

class InputTest : public ScreenModelTest {
 protected:
  void SetUp() override {
    ScreenModelTest::SetUp();
    OpenScreen(800, 600);
  }
  void TearDown() override {
    driver_.reset();
    app_.Shutdown();
    ScreenModelTest::TearDown();
  }
  InputGizmo* Input(const char* name) { return new InputGizmo(name, &log_); }
  // A lower layer with one gizmo under everything, a top layer with page P
  // (gizmos A at 100..199 x 100..199 and B at 300..399 x 100..199, C over B's
  // right half) and a layer gizmo L over A's left half.
  void Build() {
    OptionsLayerBase* low = Layer("LOW");
    Page(low, "LOWPAGE")->AddGizmo(lowGizmo = Input("LOWG"));
    lowGizmo->At(0, 0, 800, 600);
    OptionsLayerBase* top = Layer("TOP");
    OptionsPage* p = Page(top, "P");
    p->MoveTo(0, 0);
    p->AddGizmo(a = Input("A"));
    a->At(100, 100, 100, 100);
    p->AddGizmo(b = Input("B"));
    b->At(300, 100, 100, 100);
    p->AddGizmo(c = Input("C"));
    c->At(350, 100, 50, 100);
    top->AddGizmo(l = Input("L"));
    l->At(100, 100, 40, 100);
    app_.PushLayer(low);
    app_.PushLayer(top);
    driver_ = std::make_unique<FrontEndDriver>(app_);
  }
  // Runs the steps; the event code of each step's last frame.
  std::vector<int32_t> Events(const std::vector<DriverFrame>& steps) {
    // A step of several frames yields one code, that of its last frame: Idle(6) adds a single 4,
    // and the codes of the five frames before it go unseen.
    std::vector<int32_t> out;
    for (const DriverFrame& s : steps) {
      driver_->Step(s);
      OptionsApp::InputSnapshot snap;
      app_.GetInputState(&snap);
      out.push_back(snap.event);
    }
    return out;
  }
  // The log's lines of the given kinds.
  Log Only(std::initializer_list<const char*> kinds) {
    // Takes the whole log, so lines of other kinds are lost: Events() followed by Hover() would
    // find nothing left. A colon is added to each kind, so a kind must be the full text before the
    // gizmo's name, such as "Drop CAR 7".
    Log out;
    for (const std::string& line : TakeLog())
      for (const char* k : kinds)
        if (line.rfind(std::string(k) + ":", 0) == 0) out.push_back(line);
    return out;
  }
  // The press, release, hold, wheel and double-press events.
  Log Events() {
    return Only({"OnPress", "OnRelease", "Double", "HoldStart", "OnHold", "RightPress", "RightRelease", "WheelUp",
                 "WheelDown"});
  }
  Log Hover() { return Only({"MouseEnter", "MouseLeave"}); }

  std::unique_ptr<FrontEndDriver> driver_;
  InputGizmo *lowGizmo = nullptr, *a = nullptr, *b = nullptr, *c = nullptr, *l = nullptr;
};

DriverFrame Move(int32_t x, int32_t y) {
  DriverFrame f;
  f.x = x, f.y = y;
  return f;
}
// A button value of 1 presses, 0 releases and -1 leaves the button as it was, so Buttons(-1, 0)
// lets go of the secondary button while the primary one stays held.
DriverFrame Buttons(int8_t left, int8_t right = -1, int8_t middle = -1, int32_t wheel = 0) {
  DriverFrame f;
  f.left = left, f.right = right, f.middle = middle, f.wheel = wheel;
  return f;
}
DriverFrame Idle(int32_t frames = 1) {
  DriverFrame f;
  f.frames = frames;
  return f;
}
DriverFrame Keys(std::vector<int32_t> codes, int32_t frames = 1) {
  DriverFrame f;
  f.frames = frames;
  f.keys = std::move(codes);
  return f;
}

TEST_F(InputTest, MouseEventCodesOfScriptedFrames) {
  // The scripts spell out the codes: 4 is a frame without a button, 1 a primary press, 5 held, 3
  // release and 2 a second press soon after the first. The secondary button has 6, 8, 7, the
  // middle one 9, 11, 10, and the wheel 12 or 13 by direction. When several happen in one frame,
  // the secondary outranks the primary and the wheel outranks the buttons.
  const struct {
    const char* what;
    std::vector<DriverFrame> steps;
    std::vector<int32_t> events;
  } kCases[] = {
      {"press, hold, release", {Idle(), Buttons(1), Idle(), Idle(), Buttons(0), Idle()}, {4, 1, 5, 5, 3, 4}},
      // The first press since the application was built is a press.
      {"0.5 s apart", {Buttons(1), Buttons(0), Idle(6), Buttons(1), Buttons(0)}, {1, 3, 4, 2, 3}},
      {"0.625 s apart", {Buttons(1), Buttons(0), Idle(8), Buttons(1), Buttons(0)}, {1, 3, 4, 1, 3}},
      {"primary and secondary",
       {Buttons(1, 1), Idle(), Buttons(-1, 0), Idle(), Buttons(0)},
       {6, 8, 7, 5, 3}},
      {"middle", {Buttons(-1, -1, 1), Idle(), Buttons(-1, -1, 0)}, {9, 11, 10}},
      {"wheel over all", {Buttons(1, 1, 1, 1), Buttons(-1, -1, -1, -2), Buttons(0, 0, 0, 3)}, {12, 13, 12}},
  };
  Build();
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(Events(k.steps), k.events);
    // Frames last 1/16 s. In the table, Idle(6) puts the presses 8 frames or 0.5 s apart, which
    // gives 2, and Idle(8) 10 frames or 0.625 s, which gives 1; the twelve idle frames here keep
    // the next case's first press a single one.
    driver_->Step(Buttons(0, 0, 0));
    driver_->Step(Idle(12));  // past the double-press window
  }
}

TEST_F(InputTest, ThePositionIsTheMouseStateInLayoutUnitsTruncated) {
  const struct {
    int w, h;
  } kModes[] = {{800, 600}, {1024, 768}};
  for (const auto& m : kModes) {
    SCOPED_TRACE(m.w);
    ReopenScreen(m.w, m.h);
    driver_ = std::make_unique<FrontEndDriver>(app_);
    for (const auto& p : {std::pair{123, 457}, std::pair{0, 0}, std::pair{799, 599}, std::pair{401, 3}}) {
      // At 1024 wide, 123 becomes pixel 123 * 1024 / 800 = 157 and comes back as 157 / 512 * 400 =
      // 122.66, so the reported x is 122, one less than scripted.
      driver_->Step(Move(p.first, p.second));
      // The window's pixel, then 2 / span of the screen times 400 (300), truncated.
      const int64_t px = int64_t{p.first} * m.w / 800, py = int64_t{p.second} * m.h / 600;
      // The mouse state keeps single-precision fractions: 401 px of 800 is 400.99997.
      const float fx = static_cast<float>(px) * (1.0f / (static_cast<float>(m.w) * 0.5f)) * 400.0f;
      // The order of the single-precision operations matters: multiplying by the reciprocal first
      // keeps the rounding that makes 401 truncate to 400. For y, 457 at 768 lines is pixel 584
      // and reads 456.
      const float fy = static_cast<float>(py) * (1.0f / (static_cast<float>(m.h) * 0.5f)) * 300.0f;
      int32_t x = -1, y = -1;
      app_.GetMousePos(&x, &y);
      EXPECT_EQ(x, static_cast<int32_t>(std::trunc(fx))) << p.first;
      EXPECT_EQ(y, static_cast<int32_t>(std::trunc(fy))) << p.second;
    }
  }
}

TEST_F(InputTest, HoverIsRecomputedOnlyOnPressMoveAndWhenNone) {
  Build();
  // The steps form one chain, each starting from the hover and buttons the last one left, so none
  // can be moved or dropped alone. The mouse is over A after the drag, yet B stays hovered through
  // hold and release; the next frame without a button finds A. With nothing hovered, even a held
  // frame looks for a target, which is how B is picked up at 320, 150.
  const struct {
    const char* what;
    DriverFrame step;
    const char* hovered;
  } kSteps[] = {
      {"move onto A", Move(160, 150), "A"},
      {"the layer's own gizmo wins", Move(120, 150), "L"},
      {"the last hit of the page wins", Move(360, 150), "C"},
      {"B alone", Move(320, 150), "B"},
      {"press", Buttons(1), "B"},
      {"held, dragged off", Move(160, 150), "B"},
      {"released off", Buttons(0), "B"},
      {"next move", Idle(), "A"},
      {"secondary press", Move(320, 150), "B"},
      {"secondary press recomputes", Buttons(-1, 1), "B"},
      {"secondary held keeps", Move(160, 150), "B"},
      {"secondary release keeps", Buttons(-1, 0), "B"},
      {"wheel keeps", Buttons(-1, -1, -1, 1), "B"},
      {"middle press recomputes", Buttons(-1, -1, 1), "A"},
      {"middle held keeps", Move(320, 150), "A"},
      {"middle release keeps", Buttons(-1, -1, 0), "A"},
      {"nothing hovered", Move(600, 500), nullptr},
      {"held recomputes while none", Buttons(1), nullptr},
      {"held onto B", Move(320, 150), "B"},
      {"release", Buttons(0), "B"},
  };
  for (const auto& s : kSteps) {
    SCOPED_TRACE(s.what);
    driver_->Step(s.step);
    const BaseGizmo* h = app_.HoveredGizmo();
    EXPECT_STREQ(h ? h->GetName() : nullptr, s.hovered);
  }
  EXPECT_EQ(lowGizmo->hitTests, 0);  // a lower layer is never hit-tested
  // Shows that the counter does count, so the zero for LOWG means something; LOWG covers the whole
  // screen, even 600, 500, where nothing is hovered.
  EXPECT_GT(a->hitTests, 0);
}

TEST_F(InputTest, LeaveThenEnterAndWhatEachEventDelivers) {
  Build();
  driver_->Run({Move(160, 150), Move(320, 150)});
  EXPECT_EQ(Hover(), (Log{"MouseEnter:A", "MouseLeave:A", "MouseEnter:B"}));
  // The cases run in sequence on one clock. The second case's press comes 2 frames or 0.125 s
  // after the first case's, which makes it the double press; it still delivers OnPress before
  // Double. The third case waits 12 frames first to avoid that. A middle press has its own event
  // codes but reaches no gizmo.
  const struct {
    const char* what;
    std::vector<DriverFrame> steps;
    Log events;
  } kCases[] = {
      {"press and release", {Buttons(1), Buttons(0)}, {"OnPress:B", "OnRelease:B"}},
      {"double press", {Buttons(1), Buttons(0)}, {"OnPress:B", "Double:B", "OnRelease:B"}},
      {"held: the hold starts once",
       {Idle(12), Buttons(1), Idle(), Idle(), Buttons(0)},
       {"OnPress:B", "HoldStart:B", "OnHold:B", "OnHold:B", "OnRelease:B"}},
      {"secondary held: the hold starts every frame",
       {Buttons(-1, 1), Idle(), Idle(), Buttons(-1, 0)},
       {"RightPress:B", "HoldStart:B", "OnHold:B", "HoldStart:B", "OnHold:B", "RightRelease:B"}},
      {"wheel", {Buttons(-1, -1, -1, 2), Buttons(-1, -1, -1, -1)}, {"WheelUp:B", "WheelDown:B"}},
      {"middle: nothing", {Buttons(-1, -1, 1), Idle(), Buttons(-1, -1, 0)}, {}},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.what);
    TakeLog();
    driver_->Run(k.steps);
    EXPECT_EQ(Events(), k.events);
  }
}

TEST_F(InputTest, HoverAndHeldTimesFollowTheFrames) {
  Build();
  driver_->Step(Move(160, 150));
  EXPECT_FLOAT_EQ(app_.HoverTime(), 0.0f);
  driver_->Step(Idle(4));
  EXPECT_FLOAT_EQ(app_.HoverTime(), 0.25f);
  // With the four before, 24 frames would be 1.5 s, but the hover time stops growing at 1.0.
  driver_->Step(Idle(20));
  EXPECT_FLOAT_EQ(app_.HoverTime(), 1.0f);  // up to delay plus growth
  driver_->Step(Move(320, 150));
  EXPECT_FLOAT_EQ(app_.HoverTime(), 0.0f);
  // GetFrameTime(true) gives how long the primary button has been held: 0 on the press frame, 3 /
  // 16 = 0.1875 after three more, and 0 again on release.
  driver_->Step(Buttons(1));
  EXPECT_FLOAT_EQ(app_.GetFrameTime(true), 0.0f);
  driver_->Step(Idle(3));
  EXPECT_FLOAT_EQ(app_.GetFrameTime(true), 0.1875f);
  driver_->Step(Buttons(0));
  EXPECT_FLOAT_EQ(app_.GetFrameTime(true), 0.0f);
  driver_->Step(Move(600, 500));
  EXPECT_FLOAT_EQ(app_.HoverTime(), 0.0f);
  driver_->Step(Idle(3));
  EXPECT_FLOAT_EQ(app_.HoverTime(), 0.0f);
}

TEST_F(InputTest, DropsGoToTheGizmoUnderTheMouseAndEveryReleaseEndsTheDrag) {
  Build();
  int32_t payload = 0;
  // B's press starts the drag from inside the event delivery, with a pointer to a local; the
  // release in each case ends the drag while the payload still exists.
  b->onPress = [&] { app_.BeginDrag("CAR", &payload, 7, nullptr); };
  const struct {
    const char* what;
    const char* accepts;
    bool secondary;
    Log drops;
  } kCases[] = {
      {"accepted", "CAR", false, {"Drop CAR 7:A"}},
      {"refused", "BOAT", false, {}},
      {"secondary release", "CAR", true, {"Drop CAR 7:A"}},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.what);
    a->accepts = k.accepts;
    driver_->Run({Idle(12), Move(320, 150), Buttons(1)});
    ASSERT_EQ(app_.DragPayload(), &payload);
    // The button is still held, so B stays the hovered gizmo, and the drop has to find A from the
    // mouse position instead. At 160 the mouse is past L, which ends at 139.
    driver_->Run({Move(160, 150), Idle()});
    TakeLog();
    // The secondary case presses the second button on top of the held primary and then lets go of
    // both in one frame; the drop must still arrive, and just once.
    driver_->Step(k.secondary ? Buttons(-1, 1) : Buttons(0));
    if (k.secondary) driver_->Step(Buttons(0, 0));
    EXPECT_EQ(Only({"Drop CAR 7"}), k.drops);
    EXPECT_EQ(app_.DragPayload(), nullptr);
    EXPECT_STREQ(app_.DragName(), "");
  }
  // An empty name starts nothing; shutdown ends a drag.
  EXPECT_FALSE(app_.BeginDrag("", &payload, 1, nullptr));
  EXPECT_EQ(app_.DragPayload(), nullptr);
  EXPECT_TRUE(app_.BeginDrag("CAR", &payload, 1, nullptr));
  // TearDown calls Shutdown again, so it has to bear a second call.
  app_.Shutdown();
  EXPECT_EQ(app_.DragPayload(), nullptr);
  EXPECT_EQ(app_.HoveredGizmo(), nullptr);
}

TEST_F(InputTest, GizmoUpdatesRunOnlyWhileTheStatusIsStill5) {
  Build();
  // The press handler changes the status in mid-frame, after the input and before the updates, so
  // that same frame must run no gizmo's update.
  b->onPress = [] { gFrontEndStatus = 1; };
  driver_->Step(Move(320, 150));
  TakeLog();
  driver_->Step(Buttons(1));
  EXPECT_TRUE(Only({"Update"}).empty());
  gFrontEndStatus = 5;
  driver_->Step(Buttons(0));
  // Only() emptied the log above, so an Update:B found here comes from the release frame.
  EXPECT_NE(std::find(log_.begin(), log_.end(), "Update:B"), log_.end());
}

// ---- Keys ----

TEST_F(InputTest, EscapeAndReturnClickThePageTargets) {
  Build();
  OptionsPage* p = app_.FindPage("P");
  p->escTarget.Assign("A");
  p->enterTarget.Assign("B");
  // A target is clicked by name, not by position: the mouse moves to the gizmo's upper left
  // corner, 100, 100 for A, where L lies on top, yet A gets the press. enterTarget stays B
  // throughout, so key 30 shows that another key clicks neither target.
  const struct {
    const char* what;
    int32_t key;
    const char* esc;
    Log events;
    const char* focus;
    int32_t x, y;
  } kCases[] = {
      {"Escape", 1, "A", {"OnPress:A", "OnRelease:A"}, "A", 100, 100},
      {"Return", 28, "A", {"OnPress:B", "OnRelease:B"}, "B", 300, 100},
      {"no Escape target", 1, "", {}, nullptr, 600, 500},
      {"another key", 30, "A", {}, nullptr, 600, 500},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.what);
    p->escTarget.Assign(k.esc);
    app_.ClearFocusGizmo();
    driver_->Step(Move(600, 500));
    TakeLog();
    app_.keyCalls.clear();
    driver_->Step(Keys({k.key}));
    EXPECT_EQ(Events(), k.events);
    const BaseGizmo* f = app_.GetFocusGizmo();
    EXPECT_STREQ(f ? f->GetName() : nullptr, k.focus);
    int32_t x = 0, y = 0;
    app_.GetMousePos(&x, &y);
    EXPECT_EQ(x, k.x);
    EXPECT_EQ(y, k.y);
    // The application sees the key either way.
    ASSERT_EQ(app_.keyCalls.size(), 1u);
    EXPECT_EQ(app_.keyCalls[0].codes, std::vector<uint16_t>{static_cast<uint16_t>(k.key)});
  }
}

TEST_F(InputTest, TheFocusGizmoGetsKeysWithFlagsBeforeTheApplication) {
  Build();
  // 0x8000 marks Shift: 0x801E is 0x8000 + 0x1E, or 32798. Scripting that one key also puts Shift
  // itself, 0x2A, down, which arrives as 0x802A or 32810. While the chat line has the keyboard,
  // the focus gizmo is not called and the application gets an empty list, still in one call.
  const struct {
    const char* what;
    int32_t mode;
    bool handles;
    std::vector<int32_t> keys;
    Log focus;
    std::vector<uint16_t> app_codes;
    uint8_t handled;
  } kCases[] = {
      // Shift is a key of its own too, with its flag.
      {"Shift + A", Keyboard::kFocusGame, true, {0x801E}, {"Keys 32798 32810:A"}, {0x801E, 0x802A}, 1},
      {"not handled", Keyboard::kFocusGame, false, {0x30}, {"Keys 48:A"}, {0x30}, 0},
      {"the chat line has the keyboard", Keyboard::kFocusChat, true, {0x1E}, {}, {}, 0},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.what);
    app_.SetFocusGizmo(a);
    a->handles = k.handles;
    gHWInput.keyboard.modeWord = k.mode;
    TakeLog();
    app_.keyCalls.clear();
    driver_->Step(Keys(k.keys));
    Log focus;
    for (const std::string& line : TakeLog())
      if (line.rfind("Keys", 0) == 0) focus.push_back(line);
    EXPECT_EQ(focus, k.focus);
    ASSERT_EQ(app_.keyCalls.size(), 1u);
    EXPECT_EQ(app_.keyCalls[0].codes, k.app_codes);
    EXPECT_EQ(app_.keyCalls[0].handled, k.handled);
  }
}

TEST_F(InputTest, ClickGizmoNeedsANameATopLayerAndACurrentPage) {
  Build();
  for (const char* name : {"", "NOSUCH"}) {
    SCOPED_TRACE(name);
    TakeLog();
    app_.ClickGizmo(name);
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(app_.GetFocusGizmo(), nullptr);
  }
  app_.ClickGizmo(nullptr);
  EXPECT_TRUE(Events().empty());
  // The gizmo logs to the fixture's log, so a click reaching it would show up in Events(). An
  // application gizmo is no target without a layer.
  TestOptionsApp bare;  // no layer at all
  bare.AddAppGizmo(Gizmo("APPG"));
  bare.ClickGizmo("APPG");
  EXPECT_TRUE(Events().empty());
  app_.ClickGizmo("a");
  EXPECT_EQ(Events(), (Log{"OnPress:A", "OnRelease:A"}));
}

TEST_F(InputTest, ControlFTogglesTheFrameRateReadOut) {
  Build();
  // A key pressed in the next step again is up for a frame in between.
  driver_->Step(Keys({0x9021}, 2));  // Shift + Control + F
  // 0x9021 is 0x1021 with the Shift flag 0x8000 added, and the toggle wants Control alone.
  EXPECT_FALSE(app_.FrameRateShown());
  // Two frames of the held key toggle once; a toggle per frame would be back to off.
  driver_->Step(Keys({0x1021}, 2));
  EXPECT_TRUE(app_.FrameRateShown());
  EXPECT_EQ(app_.FrameRateValue(), 0);
  // With the two frames of the key these make 8 frames or exactly 0.5 s, which is not yet enough;
  // the ninth takes it past, and 9 / 0.5625 = 16.
  driver_->Step(Idle(6));
  EXPECT_EQ(app_.FrameRateValue(), 0);
  driver_->Step(Idle());  // nine frames, 0.5625 s
  EXPECT_EQ(app_.FrameRateValue(), 16);
  driver_->Step(Keys({0x1021}));
  EXPECT_FALSE(app_.FrameRateShown());
  EXPECT_EQ(app_.FrameRateValue(), 0);
}

}  // namespace

namespace {

// The driver on a two-page fixture: a button whose release shows page 2, clicked
// by frames of the scripted mouse, or by Escape with the button as ESCTARGET.
TEST_F(InputTest, TheDriverClicksThroughToTheNextPage) {
  PillowPicture("one.tga", 800, 600, "solid:200,40,40");
  PillowPicture("two.tga", 800, 600, "solid:40,40,200");
  PillowPicture("low.tga", 800, 600, "solid:40,200,40");
  const auto show_page_two = [] {
    auto* a = new GizmoAction;
    a->kind = GizmoAction::kDoPage;
    a->target.Assign("TWO");
    return a;
  };
  const struct {
    const char* what;
    bool lower;  // the button is on a lower layer
    bool escape;
    const char* picture;
  } kCases[] = {
      {"clicked", false, false, "two.tga"},
      {"Escape", false, true, "two.tga"},
      {"a lower layer's button", true, false, "one.tga"},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.what);
    TestOptionsApp app;
    OptionsLayerBase* low = LayerIn(app, "LOW");
    OptionsPage* low_page = Page(low, "LOWPAGE");
    low_page->SetBackground(app.LoadSurface("low.tga", true, false, true));
    OptionsLayerBase* top = LayerIn(app, "TOP");
    OptionsPage* one = Page(top, "ONE");
    one->SetBackground(app.LoadSurface("one.tga", true, false, true));
    Page(top, "TWO")->SetBackground(app.LoadSurface("two.tga", true, false, true));
    auto* button = new GenericButton;
    button->SetName("NEXT");
    button->SetRect(100, 160, 100, 260);
    button->AddReleaseAction(show_page_two());
    // On the lower layer the button sits under the same click point, yet page ONE stays: the click
    // goes to the top layer alone.
    if (k.lower) low_page->AddGizmo(button);
    else one->AddGizmo(button);
    one->escTarget.Assign("NEXT");
    app.PushLayer(low);
    app.PushLayer(top);
    FrontEndDriver driver(app);
    DriverFrame move, press, release;
    move.x = 150, move.y = 120;
    press.left = 1;
    release.left = 0;
    // Both runs take three frames, which keeps the clock check below the same for each case: 3 *
    // 62500 = 187500 microseconds. Escape needs no mouse release, so an idle frame fills the third
    // place.
    std::vector<DriverFrame> run =
        k.escape ? std::vector<DriverFrame>{move, Keys({1}), Idle()} : std::vector<DriverFrame>{move, press, release};
    // The picture is taken on the last frame, so in the clicked case the page has to change and be
    // drawn within the very frame of the release.
    run.back().shot = Path("shot.png");
    const int64_t before = driver.clock.NowMicros();
    ASSERT_TRUE(driver.Run(run));
    // Frames of 1/16 s on the manual clock, nothing waited besides.
    EXPECT_EQ(driver.clock.NowMicros() - before, 3 * 62500);
    EXPECT_STREQ(app.GetCurrentPageName(), k.lower ? "ONE" : "TWO");
    PythonCheck(std::string("want = np.asarray(Image.open('") + k.picture +
                "').convert('RGB'))\n"
                "got = np.asarray(Image.open('shot.png').convert('RGB'))\n"
                "assert np.array_equal(got, want), np.argwhere((got != want).any(axis=2))[:3]\n"
                "print('ok')\n");
    app.Shutdown();
  }
}

}  // namespace
