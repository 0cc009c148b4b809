// Page changes: the history of eight, GotoPage and ShowPage failures, fades,
// focus, the pending page enter, the draw stack and finding pages and gizmos.
#include <gtest/gtest.h>

#include "engine/render.h"
#include "tests/frontend/screen_model_fixture.h"

namespace {

// Records the engine's fade requests as strings, so a test can compare a page change's fades, with
// their order, length and waiting, against a plain list. Gizmo events come from the base fixture's
// log instead; TakeLog hands them over and empties it, so each check sees what happened since the
// last one.
class PageChangesTest : public ScreenModelTest {
 protected:
  void SetUp() override {
    ScreenModelTest::SetUp();
    // The probe sits in a global and captures this, so TearDown has to clear it before the fixture
    // goes; a later fade would otherwise write into a destroyed vector.
    gRender.fadeProbe = [this](int from, int to, float s, bool wait) {
      // Seconds are cut to whole milliseconds: a fade from 0 to 2 over 0.25 s without waiting is
      // stored as "0>2 250ms".
      fades_.push_back(std::to_string(from) + ">" + std::to_string(to) + " " + std::to_string(static_cast<int>(s * 1000)) +
                       "ms" + (wait ? " wait" : ""));
    };
  }
  void TearDown() override {
    gRender.fadeProbe = nullptr;
    ScreenModelTest::TearDown();
  }
  std::vector<std::string> fades_;
};

TEST_F(PageChangesTest, TheHistoryKeepsTheEightMostRecentPages) {
  OptionsLayerBase* l = Layer("L");
  std::vector<OptionsPage*> pages;
  for (int i = 0; i < 10; ++i) pages.push_back(Page(l, ("P" + std::to_string(i)).c_str()));
  app_.PushLayer(l);
  // Nine changes: P0 -> P1 -> ... -> P9 leave P1..P8 in the history (P0 dropped).
  for (int i = 1; i <= 9; ++i) ASSERT_EQ(app_.GotoPage(pages[static_cast<size_t>(i)]->GetName(), 0), 1);
  ASSERT_EQ(app_.HistoryCount(), 8);
  // Slot 0 holds the oldest entry: HistoryAt(0) is P1 and HistoryAt(7) is P8, the page left by the
  // last change. P9 is on show and in no slot.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(app_.HistoryAt(i), pages[static_cast<size_t>(i + 1)]) << i;
  // Eight steps back succeed, newest first, down to the oldest page kept; the
  // ninth does nothing.
  for (int i = 8; i >= 1; --i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(app_.GoBack(), 1);
    EXPECT_EQ(l->currentPage, pages[static_cast<size_t>(i)]);
  }
  // A step back takes its entry off and does not record the page it leaves; otherwise eight steps
  // could not bring the count to 0.
  EXPECT_EQ(app_.HistoryCount(), 0);
  EXPECT_EQ(app_.GoBack(), 0);
  EXPECT_EQ(l->currentPage, pages[1]);
  EXPECT_EQ(app_.HistoryCount(), 0);
}

// The first page shown enters no history; going back from the second page returns
// to it (a back button on the page after the start page used to do nothing).
TEST_F(PageChangesTest, BackFromTheSecondPageReturnsToTheFirst) {
  OptionsLayerBase* l = Layer("L");
  OptionsPage* first = Page(l, "FIRST");
  Page(l, "SECOND");
  // The test does not push the layer itself. GotoPage has to put it on the stack, because
  // GetCurrentPageName further down reads the top layer.
  ASSERT_EQ(app_.GotoPage("FIRST", 0), 1);
  ASSERT_EQ(app_.HistoryCount(), 0);
  EXPECT_EQ(app_.GoBack(), 0);  // nothing before the first page
  ASSERT_EQ(app_.GotoPage("SECOND", 0), 1);
  EXPECT_EQ(app_.GoBack(), 1);
  EXPECT_EQ(l->currentPage, first);
  EXPECT_STREQ(app_.GetCurrentPageName(), "FIRST");
  EXPECT_EQ(app_.HistoryCount(), 0);
}

TEST_F(PageChangesTest, GotoPageOfAnUnknownNameChangesNothing) {
  OptionsLayerBase* l = Layer("L");
  // Added first, so it is the page on show when the layer is pushed. The change to A then records
  // it, which is the one history entry the loop below expects to stay.
  OptionsPage* unnamed = Page(l, nullptr);
  OptionsPage* a = Page(l, "A");
  l->AddGizmo(Gizmo("LG"));
  app_.PushLayer(l);
  ASSERT_EQ(app_.GotoPage("A", 0), 1);
  // Runs the enter events still pending from the change to A; together with the emptied log this
  // leaves a plain update as all the loop can see.
  app_.UpdateGizmos();
  TakeLog();
  const struct {
    const char* name;
    const char* page;
  } kCases[] = {{"unknown", "NOPE"}, {"null", nullptr}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(app_.GotoPage(c.page, 1), 0);
    EXPECT_EQ(app_.HistoryCount(), 1);
    EXPECT_EQ(l->currentPage, a);
    app_.UpdateGizmos();
    EXPECT_EQ(TakeLog(), Log{"Update:LG"});  // no leave, no enter
  }
  EXPECT_TRUE(fades_.empty());
  // "" finds the page without a name.
  EXPECT_EQ(app_.GotoPage("", 0), 1);
  EXPECT_EQ(l->currentPage, unnamed);
}

// A page no layer holds (the screen reader passes null for an unknown DOPAGE name).
TEST_F(PageChangesTest, ShowPageOfAPageNoLayerHoldsEntersTheOldPageAgain) {
  OptionsLayerBase* l = Layer("L");
  OptionsLayerBase* other = Layer("OTHER");
  OptionsPage* a = Page(l, "A");
  // A second layer below gives the stack an order that a failed call could disturb; the loop
  // checks both ends of it.
  Page(other, "O");
  a->AddGizmo(Gizmo("AG"));
  app_.PushLayer(other);
  app_.PushLayer(l);
  app_.UpdateGizmos();
  TakeLog();
  OptionsPage stray;
  // The cast gives both list elements the same type, without which the braced list has no
  // deducible element type.
  for (OptionsPage* p : {&stray, static_cast<OptionsPage*>(nullptr)}) {
    SCOPED_TRACE(p ? "stray" : "null");
    // Read again on each pass, since a failed call still adds an entry. The page on show is
    // recorded and its gizmos get their leave event although the call returns 0, so the same page
    // has to be entered again at the next update.
    const int32_t history = app_.HistoryCount();
    EXPECT_EQ(app_.ShowPage(p, true, true), 0);
    EXPECT_EQ(app_.HistoryCount(), history + 1);
    EXPECT_EQ(app_.HistoryAt(history), a);
    EXPECT_EQ(app_.TopLayer(), l);
    EXPECT_EQ(app_.BottomLayer(), other);
    EXPECT_EQ(l->currentPage, a);
    EXPECT_EQ(TakeLog(), Log{"Leave:AG"});
    app_.UpdateGizmos();
    EXPECT_EQ(TakeLog(), (Log{"Enter:AG", "Update:AG"}));
  }
  EXPECT_TRUE(fades_.empty());
}

TEST_F(PageChangesTest, FadesFollowTheLayerAndTheNotice) {
  // A notice_s of -1 means no notice is showing. With one showing, the change runs without fades
  // and takes the notice down, even where no fade was asked for; a modal layer's page does not
  // fade either.
  const struct {
    const char* name;
    int32_t kind;
    float notice_s;
    bool fade;
    std::vector<std::string> fades;
    float notice_after_s;
  } kCases[] = {
      {"normal", OptionsLayerBase::kNormal, -1.0f, true, {"2>0 100ms wait", "0>2 250ms"}, -1.0f},
      {"no fade asked", OptionsLayerBase::kNormal, -1.0f, false, {}, -1.0f},
      {"modal", OptionsLayerBase::kModal, -1.0f, true, {}, -1.0f},
      {"notice showing", OptionsLayerBase::kNormal, 2.0f, true, {}, -1.0f},
      {"notice over a plain change", OptionsLayerBase::kNormal, 2.0f, false, {}, -1.0f},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new application for each row, so no notice, stack or current page carries over from the
    // row before.
    TestOptionsApp app;
    OptionsPage* page = Page(LayerIn(app, "L", c.kind), "P");
    app.noticeSeconds = c.notice_s;
    fades_.clear();
    EXPECT_EQ(app.ShowPage(page, true, c.fade), 1);
    EXPECT_EQ(fades_, c.fades);
    EXPECT_EQ(app.noticeSeconds, c.notice_after_s);
  }
}

TEST_F(PageChangesTest, FocusStaysOnlyOnTheTopLayersOwnGizmos) {
  OptionsLayerBase* l = Layer("L");
  OptionsLayerBase* other = Layer("OTHER");
  OptionsPage* a = Page(l, "A");
  OptionsPage* b = Page(l, "B");
  OptionsPage* target = Page(l, "T");
  OptionsPage* o = Page(other, "O");
  TestGizmo* own = Gizmo("OWN");
  l->AddGizmo(own);
  TestGizmo* in_a = Gizmo("INA");
  a->AddGizmo(in_a);
  TestGizmo* child = in_a->Child(Gizmo("CHILD"));
  TestGizmo* in_target = Gizmo("INT");
  target->AddGizmo(in_target);
  b->pagePointer.Assign("T");  // B shows T's gizmos, but does not own them
  TestGizmo* in_other = Gizmo("INO");
  o->AddGizmo(in_other);
  // Focus survives when the gizmo sits directly in the layer's list or in the shown page's own
  // list. A child fails although its parent is on page A, and in_target is kept when T is shown
  // but dropped when B merely points to T.
  const struct {
    const char* name;
    BaseGizmo* focus;
    OptionsPage* show;
    bool stays;
  } kCases[] = {{"layer's own gizmo", own, a, true},       {"page's own gizmo", in_a, a, true},
                {"a child", child, a, false},             {"through a pointer", in_target, b, false},
                {"the pointed-to page itself", in_target, target, true},
                {"another layer's", in_other, a, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    app_.focusGizmo = c.focus;
    ASSERT_EQ(app_.ShowPage(c.show, false, false), 1);
    EXPECT_EQ(app_.focusGizmo, c.stays ? c.focus : nullptr);
  }
}

TEST_F(PageChangesTest, EnterEventsRunOnceAtTheNextUpdateOrDraw) {
  OpenScreen(800, 600);
  OptionsLayerBase* l = Layer("L");
  OptionsPage* a = Page(l, "A");
  OptionsPage* b = Page(l, "B");
  l->AddGizmo(Gizmo("LG"));
  a->AddGizmo(Gizmo("AG"));
  b->AddGizmo(Gizmo("BG"));
  app_.PushLayer(l);
  TakeLog();
  ASSERT_EQ(app_.GotoPage("B", 0), 1);
  // Leave events run inside GotoPage itself, the layer's gizmos before the page's. No enter is
  // logged yet; it waits for the next update or draw.
  EXPECT_EQ(TakeLog(), (Log{"Leave:LG", "Leave:AG"}));
  app_.UpdateGizmos();
  app_.UpdateGizmos();
  // Enter goes layer first, then page, while updates go page first, then layer. Two updates and a
  // single pair of enters show that the first one used up the pending enter.
  EXPECT_EQ(TakeLog(), (Log{"Enter:LG", "Enter:BG", "Update:BG", "Update:LG", "Update:BG", "Update:LG"}));
  ASSERT_EQ(app_.GotoPage("A", 0), 1);
  TakeLog();
  // Here the draw has to run the pending enter, with no update in between; the second draw shows
  // that it does not repeat.
  EXPECT_EQ(app_.Draw(false), 0);
  EXPECT_EQ(app_.Draw(false), 0);
  const Log drawn = TakeLog();
  EXPECT_EQ(std::count(drawn.begin(), drawn.end(), "Enter:AG"), 1);
  EXPECT_EQ(std::count(drawn.begin(), drawn.end(), "Enter:LG"), 1);
  EXPECT_EQ(drawn.front(), "Enter:LG");
}

TEST_F(PageChangesTest, DropPopupsPushAndPop) {
  // DropPopups pops modal layers from the top until it meets a normal layer or has one layer left,
  // and returns 1 if it popped something. For {0, 1, 1} it pops twice and stops at the normal
  // layer; for {1, 1} it pops once.
  const struct {
    const char* name;
    std::vector<int32_t> stack;  // kinds, bottom first
    int32_t result;
    int32_t depth_after;
  } kCases[] = {{"a modal layer alone stays", {1}, 0, 1},
                {"two modal layers over a normal one both go", {0, 1, 1}, 1, 1},
                {"a normal one on top stays", {1, 0}, 0, 2},
                {"modal over modal: the bottom one stays", {1, 1}, 1, 1},
                {"empty stack", {}, 0, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TestOptionsApp app;
    for (int32_t kind : c.stack) app.PushLayer(LayerIn(app, "L", kind));
    EXPECT_EQ(app.DropPopups(), c.result);
    EXPECT_EQ(app.StackDepth(), c.depth_after);
    if (c.depth_after) {
      // The layers were created bottom first, so LayerAt(0), which counts by creation, is the one
      // that has to remain at the bottom.
      EXPECT_EQ(app.BottomLayer(), app.LayerAt(0));
    }
  }
  // A push moves a layer already on the stack to the top; a pop with one left does nothing.
  OptionsLayerBase* a = Layer("A");
  OptionsLayerBase* b = Layer("B");
  OptionsLayerBase* c = Layer("C");
  app_.PushLayer(a);
  app_.PushLayer(b);
  app_.PushLayer(c);
  // Bottom to top the stack goes from A, B, C to B, C, A. The depth stays 3, and the below links
  // must close the gap A left.
  app_.PushLayer(a);
  EXPECT_EQ(app_.StackDepth(), 3);
  EXPECT_EQ(app_.BottomLayer(), b);
  EXPECT_EQ(app_.TopLayer(), a);
  EXPECT_EQ(a->below, c);
  EXPECT_EQ(c->below, b);
  app_.PushLayer(c);  // the middle one
  EXPECT_EQ(app_.TopLayer(), c);
  EXPECT_EQ(app_.StackDepth(), 3);
  app_.PopLayer();
  app_.PopLayer();
  EXPECT_EQ(app_.TopLayer(), b);
  app_.PopLayer();
  EXPECT_EQ(app_.TopLayer(), b);
  EXPECT_EQ(app_.StackDepth(), 1);
}

TEST_F(PageChangesTest, CurrentPageNameFindPageAndFindGizmo) {
  EXPECT_EQ(app_.GetCurrentPageName(), nullptr);  // no top layer
  OptionsLayerBase* l1 = Layer("L1");
  OptionsLayerBase* l2 = Layer("L2");
  app_.PushLayer(l1);
  EXPECT_EQ(app_.GetCurrentPageName(), nullptr);  // no pages
  // The first page added to a layer becomes its current page at once, even with the layer already
  // on the stack. Its name reads as "" and not as null.
  OptionsPage* unnamed = Page(l1, nullptr);
  EXPECT_STREQ(app_.GetCurrentPageName(), "");
  OptionsPage* first = Page(l1, "Same");
  // Layer L2 is not pushed in this test, so finding this page shows that the search covers the
  // application's layers and not just the draw stack.
  OptionsPage* last = Page(l2, "same");
  ASSERT_EQ(app_.ShowPage(first, false, false), 1);
  EXPECT_STREQ(app_.GetCurrentPageName(), "SAME");
  // The last match of all layers, without case.
  EXPECT_EQ(app_.FindPage("sAmE"), last);
  EXPECT_EQ(app_.FindPage(""), unnamed);
  EXPECT_EQ(app_.FindPage(nullptr), nullptr);
  // Application gizmos, then per layer its own and then its pages'; children not.
  TestGizmo* page_x = Gizmo("X");
  first->AddGizmo(page_x);
  TestGizmo* page_y = Gizmo("Y");
  last->AddGizmo(page_y);
  TestGizmo* layer_y = Gizmo("Y");
  l2->AddGizmo(layer_y);
  TestGizmo* holder = Gizmo("HOLDER");
  holder->Child(Gizmo("HIDDEN"));
  l1->AddGizmo(holder);
  EXPECT_EQ(app_.FindGizmo("x"), page_x);
  // The layer's own Y wins although the page's Y was added earlier. FindGizmo takes the first
  // match of its walk, where FindPage takes the last.
  EXPECT_EQ(app_.FindGizmo("y"), layer_y);
  EXPECT_EQ(app_.FindGizmo("HIDDEN"), nullptr);
  EXPECT_EQ(app_.FindGizmo(nullptr), nullptr);
  TestGizmo* app_x = Gizmo("x");
  app_.AddAppGizmo(app_x);
  EXPECT_EQ(app_.FindGizmo("X"), app_x);
}

}  // namespace
