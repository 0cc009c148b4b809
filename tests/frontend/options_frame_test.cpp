// The screen file's actions and the frame: Init of every gizmo, the update, the
// draw's status gate, layer and page drawing, overlays and presents.
#include <gtest/gtest.h>

#include "engine/render.h"
#include "frontend/gizmo_action.h"
#include "tests/frontend/screen_model_fixture.h"

namespace {

// A layer that notes its mouse hook.
class RecordingLayer : public OptionsLayer {
 public:
  // The log is borrowed, not owned, so it has to outlive the layer. With the fixture's log passed
  // in, the mouse line falls in sequence with the gizmos' lines.
  explicit RecordingLayer(std::vector<std::string>* log) : log_(log) {}
  void MouseOnTop(int32_t x, int32_t y) override {
    log_->push_back("Mouse:" + std::to_string(x) + "," + std::to_string(y));
  }

 private:
  std::vector<std::string>* log_;
};

using FrameTest = ScreenModelTest;

// Each case starts from the same state, history A then B with the modal POPUP on top, runs one
// action from a gizmo on that popup and compares what the action could have changed. Unknown names
// must leave the state alone: DO_PAGE with NONE keeps POPUP, a history of 2 and no fade.
TEST_F(FrameTest, ActionsOfEachKind) {
  std::vector<std::string> fades;
  // The probe refers to the local vector while gRender is global, so it is cleared at the end of
  // the test; a later fade would otherwise write into a dead vector.
  gRender.fadeProbe = [&](int from, int to, float, bool) { fades.push_back(std::to_string(from) + ">" + std::to_string(to)); };
  // The expected history counts from 2: a page change makes it 3, going back makes it 1, and
  // dropping the popups keeps 2 while B shows again. The lower-case target b has to find page B.
  const struct {
    const char* name;
    int32_t kind;
    const char* target;
    const char* gizmo;
    int32_t status;
    const char* top;
    const char* page;
    int32_t history;
    Log log;
    size_t fades;
    const char* focus;
  } kCases[] = {
      {"DO_PAGE", GizmoAction::kDoPage, "b", "", 5, "NORMAL", "B", 3, {"Leave:POP"}, 2, nullptr},
      {"DO_PAGE unknown", GizmoAction::kDoPage, "NONE", "", 5, "MODAL", "POPUP", 2, {}, 0, nullptr},
      {"DO_LAYER", GizmoAction::kDoLayer, "NORMAL", "", 5, "MODAL", "POPUP", 2, {}, 0, nullptr},
      {"DROP_POPUPS", GizmoAction::kDropPopups, "", "", 5, "NORMAL", "B", 2, {}, 0, nullptr},
      {"EXIT_GAME", GizmoAction::kExitGame, "", "", -1, "MODAL", "POPUP", 2, {}, 0, nullptr},
      {"SIMULATECLICK", GizmoAction::kSimulateClick, "", "pop", 5, "MODAL", "POPUP", 2,
       {"OnPress:POP", "OnRelease:POP"}, 0, "POP"},
      {"SIMULATECLICK unknown", GizmoAction::kSimulateClick, "", "NONE", 5, "MODAL", "POPUP", 2, {}, 0, nullptr},
      {"DO_LAST_PAGE", GizmoAction::kDoLastPage, "", "", 5, "NORMAL", "B", 1, {"Leave:POP"}, 2, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // EXIT_GAME leaves -1 here, which would carry over into the following cases.
    gFrontEndStatus = 5;
    TestOptionsApp app;
    OptionsLayerBase* n = LayerIn(app, "NORMAL");
    OptionsLayerBase* m = LayerIn(app, "MODAL", OptionsLayerBase::kModal);
    Page(n, "A");
    Page(n, "B");
    OptionsPage* popup = Page(m, "POPUP");
    TestGizmo* source = Gizmo("POP");
    popup->AddGizmo(source);
    // History: A, then B; the modal popup on top.
    ASSERT_EQ(app.GotoPage("A", 0), 1);
    ASSERT_EQ(app.GotoPage("B", 0), 1);
    ASSERT_EQ(app.GotoPage("POPUP", 0), 1);
    // Three page changes leave a count of 2: the popup on the modal layer is shown without being
    // recorded.
    ASSERT_EQ(app.HistoryCount(), 2);
    TakeLog();
    fades.clear();
    GizmoAction action;
    action.kind = c.kind;
    action.target.Assign(c.target);
    action.gizmo.Assign(c.gizmo);
    // The result is 0 even for an unknown page or gizmo, so a caller can't tell a miss from it.
    EXPECT_EQ(action.Execute(source), 0);
    EXPECT_EQ(gFrontEndStatus, c.status);
    EXPECT_STREQ(app.TopLayer()->GetName(), c.top);
    EXPECT_STREQ(app.GetCurrentPageName(), c.page);
    EXPECT_EQ(app.HistoryCount(), c.history);
    EXPECT_EQ(TakeLog(), c.log);
    EXPECT_EQ(fades.size(), c.fades);
    EXPECT_STREQ(app.focusGizmo ? app.focusGizmo->GetName() : nullptr, c.focus);
  }
  gRender.fadeProbe = nullptr;
}

// A simulated click naming its own gizmo, or two naming each other, used to
// recurse until the stack overflowed.
TEST_F(FrameTest, SimulatedClicksThatClickThemselvesAreRefused) {
  StartTrace();
  OptionsLayerBase* l = Layer("L");
  // The press handler runs a simulated click on another gizmo, so the clicks nest inside the
  // press. The name is captured by value because the handler runs after the call's string is gone.
  const auto clicker = [&](const std::string& name, const std::string& clicks) {
    TestGizmo* g = Gizmo(name.c_str());
    l->AddGizmo(g);
    g->onPress = [g, clicks] {
      GizmoAction a;
      a.kind = GizmoAction::kSimulateClick;
      a.gizmo.Assign(clicks.c_str());
      a.Execute(g);
    };
  };
  clicker("SELF", "SELF");
  clicker("PING", "PONG");
  clicker("PONG", "PING");
  // N0 to N9 each click the next one. N0 to N7 make eight nested clicks; the ninth, on N8, is
  // refused, so neither N8 nor N9 logs a press, and the releases unwind from N7 back to N0.
  for (int i = 0; i < 10; ++i)
    clicker("N" + std::to_string(i), "N" + std::to_string(i + 1));
  TakeLog();
  const struct {
    const char* name;
    const char* start;
    Log log;
  } kCases[] = {
      {"itself", "SELF", {"OnPress:SELF", "OnRelease:SELF"}},
      {"a pair", "PING", {"OnPress:PING", "OnPress:PONG", "OnRelease:PONG", "OnRelease:PING"}},
      {"eight deep",
       "N0",
       {"OnPress:N0", "OnPress:N1", "OnPress:N2", "OnPress:N3", "OnPress:N4", "OnPress:N5", "OnPress:N6", "OnPress:N7",
        "OnRelease:N7", "OnRelease:N6", "OnRelease:N5", "OnRelease:N4", "OnRelease:N3", "OnRelease:N2", "OnRelease:N1",
        "OnRelease:N0"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(app_.SimulateClick(c.start));
    EXPECT_EQ(TakeLog(), c.log);
  }
  const std::string text = TraceText();
  // One refusal for each of the three chains: SELF, PING and N8. A second attempt within a chain
  // would raise the count.
  EXPECT_EQ(swtest::CountOccurrences(text, "Simulated click on"), 3u) << text;
  EXPECT_EQ(swtest::CountOccurrences(text, "\"N8\""), 1u) << text;
}

TEST_F(FrameTest, InitAllGizmosWalksLayersPagesAndChildrenInOrder) {
  OptionsLayerBase* l1 = Layer("L1");
  OptionsLayerBase* l2 = Layer("L2");
  OptionsPage* p1 = Page(l1, "P1");
  Page(l1, "P2");  // empty
  TestGizmo* a = Gizmo("A");
  TestGizmo* a1 = a->Child(Gizmo("A1"));
  a1->Child(Gizmo("A11"));
  a->Child(Gizmo("A2"));
  p1->AddGizmo(a);
  p1->AddGizmo(Gizmo("B"));
  l1->AddGizmo(Gizmo("LG"));
  OptionsPage* p3 = Page(l2, "P3");
  p3->AddGizmo(Gizmo("C"));  // L2 has no gizmos of its own
  app_.AddAppGizmo(Gizmo("APP"));
  TakeLog();
  // The walk goes depth first through a page's gizmos, takes the layer's own after its pages, then
  // moves to the next layer; application gizmos are left out. The -2 comes with a completed walk
  // here: C on the last layer has been initialised.
  EXPECT_EQ(app_.InitAllGizmos(), -2);
  EXPECT_EQ(TakeLog(), (Log{"Init:A", "Init:A1", "Init:A11", "Init:A2", "Init:B", "Init:LG", "Init:C"}));
}

TEST_F(FrameTest, UpdateReachesTheTopLayerOnly) {
  auto rl = std::make_unique<RecordingLayer>(&log_);
  OptionsLayerBase* top = app_.AddLayer(std::move(rl));
  OptionsLayerBase* low = Layer("LOW");
  OptionsPage* shown = Page(top, "SHOWN");
  OptionsPage* end = Page(top, "END");
  // The pointer is set before the gizmo is added, because AddGizmo on a page with a pointer puts
  // the gizmo on the page it names; PG ends up on END.
  shown->pagePointer.Assign("END");
  shown->AddGizmo(Gizmo("PG"));
  EXPECT_EQ(end->firstGizmo->GetName(), std::string("PG"));
  top->AddGizmo(Gizmo("LG"));
  OptionsPage* lp = Page(low, "LP");
  lp->AddGizmo(Gizmo("LOWPG"));
  low->AddGizmo(Gizmo("LOWG"));
  app_.AddAppGizmo(Gizmo("APP"));
  app_.PushLayer(low);
  app_.PushLayer(top);
  // Entering and updating run in opposite orders: the pending page entry reaches the layer's gizmo
  // before the page's, while the update takes the page's first. The application gizmo comes before
  // both, and nothing on LOW is touched.
  top->pageEnterPending = 1;
  app_.mouseX = 12;
  app_.mouseY = 34;
  TakeLog();
  EXPECT_EQ(app_.UpdateGizmos(), 0);
  EXPECT_EQ(TakeLog(), (Log{"Update:APP", "Mouse:12,34", "Enter:LG", "Enter:PG", "Update:PG", "Update:LG"}));
}

TEST_F(FrameTest, DrawOnlyInTheDrawingStatesAndPresentOnRequest) {
  OpenScreen(800, 600);
  PillowPicture("bg.tga", 64, 32, "solid:1,2,3");
  OptionsLayerBase* l = Layer("L");
  OptionsPage* p = Page(l, "P");
  Background(p, "bg.tga");
  p->AddGizmo(Gizmo("PG"));
  app_.PushLayer(l);
  const struct {
    int32_t status;
    int32_t result;
  } kCases[] = {{1, -1}, {2, -1}, {4, -1}, {-1, -1}, {0, 0}, {3, 0}, {5, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.status);
    gFrontEndStatus = c.status;
    const size_t draws = DrawLogSize();
    TakeLog();
    EXPECT_EQ(app_.Draw(false), c.result);
    EXPECT_EQ(DrawLogSize() > draws, c.result == 0);
    EXPECT_EQ(TakeLog().empty(), c.result != 0);
  }
  gFrontEndStatus = 5;
  const int presents = Presents();
  EXPECT_EQ(app_.Draw(false), 0);
  EXPECT_EQ(Presents(), presents);
  EXPECT_EQ(app_.Draw(true), 0);
  EXPECT_EQ(Presents(), presents + 1);
}

TEST_F(FrameTest, InvisibleLayersAndHiddenBackgrounds) {
  OpenScreen(800, 600);
  PillowPicture("bg.tga", 64, 32, "solid:1,2,3");
  const struct {
    const char* name;
    const char* hider;  // "layer", "page", "pointed" or ""
    bool visible;
    bool background_drawn;
    bool gizmos_drawn;
  } kCases[] = {{"plain", "", true, true, true},
                {"a layer gizmo hides it", "layer", true, false, true},
                {"a page gizmo hides it", "page", true, false, true},
                {"a gizmo of the pointed-to page does not", "pointed", true, true, true},
                {"invisible layer", "", false, false, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TestOptionsApp app;
    OptionsLayerBase* l = LayerIn(app, "L");
    OptionsPage* shown = Page(l, nullptr);
    OptionsPage* other = Page(l, "OTHER");
    SurfaceEntry* e = app.LoadSurface("bg.tga", true, false, true);
    ASSERT_NE(e, nullptr);
    shown->SetBackground(e);
    other->SetBackground(e);
    TestGizmo* lg = Gizmo("LG");
    l->AddGizmo(lg);
    TestGizmo* pg = Gizmo("PG");
    shown->AddGizmo(pg);
    TestGizmo* og = Gizmo("OG");
    other->AddGizmo(og);
    if (std::string(c.hider) == "layer") lg->hidesBackground = true;
    if (std::string(c.hider) == "page") pg->hidesBackground = true;
    if (std::string(c.hider) == "pointed") {
      og->hidesBackground = true;
      l->currentPage = other;
      // The shown page points at OTHER: OTHER's gizmo is drawn, but does not own the page.
      OptionsPage* pointer = Page(l, nullptr);
      pointer->pagePointer.Assign("OTHER");
      l->currentPage = pointer;
    }
    l->visible = c.visible ? 1 : 0;
    app.PushLayer(l);
    TakeLog();
    // The draw log and the text log are counted apart: these gizmos add nothing to the former, so
    // a hidden background shows as no growth while LG still logs its draw.
    const size_t draws = DrawLogSize();
    // An invisible layer is no failure: the frame returns 0 with nothing drawn.
    EXPECT_EQ(app.Draw(false), 0);
    EXPECT_EQ(DrawLogSize() > draws, c.background_drawn);
    const Log drawn = TakeLog();
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), "Draw:LG"), c.gizmos_drawn ? 1 : 0);
  }
}

TEST_F(FrameTest, APageWithoutBackgroundFillsTheScreenAndDrawsNoGizmo) {
  OpenScreen(800, 600);
  FillScreen(0xFF808080u);
  OptionsLayerBase* l = Layer("L");
  OptionsPage* p = Page(l, "P");
  p->AddGizmo(Gizmo("PG", 0xFFFF0000u)->At(10, 10, 50, 50));
  TakeLog();
  // A page without a background stops with -1 after the fill and before its gizmos; a red square
  // at 10, 10 would betray a drawn PG.
  EXPECT_EQ(p->Draw(true), -1);
  EXPECT_TRUE(TakeLog().empty());
  // The mask drops alpha and leaves a blue of 16. ASSERT stops at the first wrong pixel instead of
  // reporting up to 480000 of them.
  for (uint32_t px : Screen().argb) ASSERT_EQ(px & 0xFFFFFFu, 0x000010u);
}

TEST_F(FrameTest, OverlaysAndTheNoticeInTheirOrder) {
  OpenScreen(800, 600);
  OptionsLayerBase* l = Layer("L");
  // P has no background, so its own draw returns -1, yet the application's frame still returns 0
  // and runs the overlays.
  Page(l, "P");
  app_.PushLayer(l);
  Log steps;
  app_.frameProbe = [&](const char* step) { steps.push_back(step); };
  const struct {
    const char* name;
    bool present;
    // A negative value means no notice and stays as it is; a running notice loses the frame time,
    // 1.0 - 0.25 = 0.75.
    float notice_s;
    Log steps;
    float notice_after_s;
  } kCases[] = {
      {"plain", false, -1.0f, {"messages", "drag", "tooltip"}, -1.0f},
      {"present", true, -1.0f, {"messages", "drag", "tooltip", "present"}, -1.0f},
      {"notice presents anyway", false, 1.0f, {"messages", "drag", "tooltip", "notice", "present"}, 0.75f},
      {"notice with present: once", true, 1.0f, {"messages", "drag", "tooltip", "notice", "present"}, 0.75f},
  };
  app_.frameTime_s = 0.25f;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    steps.clear();
    app_.noticeSeconds = c.notice_s;
    const int presents = Presents();
    EXPECT_EQ(app_.Draw(c.present), 0);
    EXPECT_EQ(steps, c.steps);
    EXPECT_FLOAT_EQ(app_.noticeSeconds, c.notice_after_s);
    // A notice forces a present of its own, but together with a requested one there is still a
    // single present per frame.
    EXPECT_EQ(Presents() - presents, c.steps.back() == "present" ? 1 : 0);
  }
}

}  // namespace
