// Objects of the screen model: names, rectangles and hit tests, pages and gizmos
// placed in their layers, backgrounds centred, and page pointers followed.
#include <gtest/gtest.h>

#include <climits>

#include "frontend/options_object.h"
#include "frontend/screen_quad.h"
#include "frontend/surfaces.h"
#include "tests/frontend/screen_model_fixture.h"

namespace {

using ObjectsTest = ScreenModelTest;

TEST_F(ObjectsTest, NamesRectanglesAndHitTests) {
  OptionsObject o;
  o.SetName("Main Menu 2");
  EXPECT_STREQ(o.GetName(), "MAIN MENU 2");
  o.SetName(nullptr);
  EXPECT_STREQ(o.GetName(), "MAIN MENU 2");
  o.SetRect(20, 60, 10, 110);
  // Without a second rectangle the four edges answer -1.
  EXPECT_EQ(o.GetLeft(), -1);
  EXPECT_EQ(o.GetTop(), -1);
  EXPECT_EQ(o.GetRight(), -1);
  EXPECT_EQ(o.GetBottom(), -1);
  // Set from absolute edges, stored relative to left and top, given back absolute.
  o.SetSecondRectEdges(15, 30, 100, 50);
  EXPECT_EQ(o.x1, 5);
  EXPECT_EQ(o.y1, 10);
  EXPECT_EQ(o.x2, 90);
  EXPECT_EQ(o.y2, 30);
  o.MoveTo(110, 220);
  EXPECT_EQ(o.right, 210);
  EXPECT_EQ(o.bottom, 260);
  EXPECT_EQ(o.GetLeft(), 115);
  EXPECT_EQ(o.GetBottom(), 250);
  o.SetSize(30, 40);
  EXPECT_EQ(o.right, 140);
  EXPECT_EQ(o.bottom, 260);
  const struct {
    const char* name;
    int32_t x, y;
    bool hit;
  } kCases[] = {{"left edge", 110, 230, true},   {"right edge", 140, 230, true}, {"past right", 141, 230, false},
                {"before left", 109, 230, false}, {"top edge", 120, 220, true},   {"bottom edge", 120, 260, true},
                {"past bottom", 120, 261, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(o.HitTest(c.x, c.y), c.hit);
  }
  // Values near the 32-bit ends (a screen file may give any) saturate instead of
  // overflowing.
  o.SetRect(INT32_MIN + 3, INT32_MAX - 3, INT32_MIN + 3, INT32_MAX - 3);
  o.ShiftBy(10, -10);
  EXPECT_EQ(o.right, INT32_MAX);
  EXPECT_EQ(o.top, INT32_MIN);
  o.SetSecondRectEdges(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN);
  EXPECT_EQ(o.x1, INT32_MAX);
  EXPECT_EQ(o.x2, -13);
  EXPECT_EQ(o.GetLeft(), INT32_MIN + 13 + int64_t{INT32_MAX});
  o.MoveTo(INT32_MAX, 0);
  EXPECT_EQ(o.right, INT32_MAX);
}

TEST_F(ObjectsTest, PagesTakeTheLayerAndGizmosMoveByTheirHolder) {
  OptionsLayerBase* l = Layer("L", OptionsLayerBase::kNormal, 40, 439, 30, 529);
  OptionsPage* a = Page(l, "A");
  OptionsPage* b = Page(l, "B");
  EXPECT_EQ(l->pageCount, 2);
  EXPECT_EQ(l->currentPage, a);
  EXPECT_EQ(b->layer, l);
  EXPECT_EQ(b->left, 30);
  EXPECT_EQ(b->top, 40);
  EXPECT_EQ(b->right, 529);
  EXPECT_EQ(b->bottom, 439);
  // A layer gizmo and its children move by the layer's corner and take the layer.
  TestGizmo* g = Gizmo("G")->At(5, 6, 10, 10);
  TestGizmo* child = g->Child(Gizmo("C")->At(7, 8, 2, 2));
  TestGizmo* grandchild = child->Child(Gizmo("GC")->At(1, 1, 1, 1));
  l->AddGizmo(g);
  EXPECT_EQ(g->left, 35);
  EXPECT_EQ(g->top, 46);
  EXPECT_EQ(child->left, 37);
  EXPECT_EQ(child->top, 48);
  EXPECT_EQ(grandchild->left, 31);
  for (const BaseGizmo* x : {static_cast<BaseGizmo*>(g), static_cast<BaseGizmo*>(child), static_cast<BaseGizmo*>(grandchild)}) {
    EXPECT_EQ(x->layer, l);
    EXPECT_EQ(x->page, nullptr);
    EXPECT_EQ(x->owner, &app_);
  }
  // Each moved gizmo runs Init after its children.
  EXPECT_EQ(TakeLog(), (Log{"Init:GC", "Init:C", "Init:G"}));
  // A page gizmo moves by its page's corner.
  b->MoveTo(100, 200);
  TestGizmo* p = Gizmo("P")->At(1, 2, 3, 4);
  b->AddGizmo(p);
  EXPECT_EQ(p->left, 101);
  EXPECT_EQ(p->top, 202);
  EXPECT_EQ(p->page, b);
  EXPECT_EQ(p->layer, l);
  EXPECT_EQ(b->gizmoCount, 1);
}

TEST_F(ObjectsTest, ABackgroundCentresItsPageInTheLayer) {
  OpenScreen(800, 600);
  const struct {
    const char* name;
    int32_t w, h;
    int32_t left, top;
  } kCases[] = {{"300 x 200", 300, 200, 250, 200}, {"800 x 600", 800, 600, 0, 0}, {"odd 301 x 201", 301, 201, 250, 200}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    OptionsLayerBase* l = Layer("L");
    OptionsPage* page = Page(l, "P");
    TestGizmo* before = Gizmo("BEFORE")->At(10, 20, 5, 5);
    page->AddGizmo(before);
    SurfaceEntry surface;
    surface.SetName("pic.tga");
    surface.width = c.w;
    surface.height = c.h;
    page->SetBackground(&surface);
    EXPECT_EQ(page->left, c.left);
    EXPECT_EQ(page->top, c.top);
    // The gizmo added before the background stays where it was.
    EXPECT_EQ(before->left, 10);
    EXPECT_EQ(before->top, 20);
    // Its quad sits at the page's corner with the picture's size.
    int32_t qx = 0, qy = 0, qw = 0, qh = 0;
    ASSERT_NE(page->backgroundQuad, nullptr);
    page->backgroundQuad->GetPosition(&qx, &qy);
    page->backgroundQuad->GetSize(&qw, &qh);
    EXPECT_EQ(qx, c.left);
    EXPECT_EQ(qy, c.top);
    EXPECT_EQ(qw, c.w);
    EXPECT_EQ(qh, c.h);
    page->background = nullptr;
  }
}

TEST_F(ObjectsTest, TheLayerHitTestNeedsTheCurrentPagesPicture) {
  OptionsLayerBase* l = Layer("L", OptionsLayerBase::kNormal, 0, 599, 0, 799);
  EXPECT_FALSE(l->HitTest(400, 300));  // no page
  OptionsPage* page = Page(l, "P");
  EXPECT_FALSE(l->HitTest(400, 300));  // no background
  SurfaceEntry surface;
  surface.width = 200;
  surface.height = 100;
  page->SetBackground(&surface);  // the page's corner goes to (300, 250)
  const struct {
    const char* name;
    int32_t x, y;
    bool hit;
  } kCases[] = {{"picture's corner", 300, 250, true}, {"last picture pixel", 499, 349, true},
                {"right of it", 500, 300, false},      {"left of it", 299, 300, false},
                {"below it", 400, 350, false},         {"outside the layer", 800, 300, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(l->HitTest(c.x, c.y), c.hit);
  }
  page->background = nullptr;
}

TEST_F(ObjectsTest, PagePointersLeadToTheChainsEnd) {
  OptionsLayerBase* l = Layer("L");
  OptionsPage* a = Page(l, "A");
  OptionsPage* b = Page(l, "B");
  OptionsPage* c = Page(l, "C");
  b->MoveTo(0, 0);
  c->MoveTo(40, 50);
  a->pagePointer.Assign("b");
  EXPECT_EQ(a->ChainEnd(), b);
  b->pagePointer.Assign("C");
  EXPECT_EQ(a->ChainEnd(), c);
  // Gizmos added to A land in C, moved by C's corner.
  TestGizmo* g = Gizmo("G")->At(1, 1, 2, 2);
  a->AddGizmo(g);
  EXPECT_EQ(a->firstGizmo, nullptr);
  EXPECT_EQ(c->firstGizmo, g);
  EXPECT_EQ(g->page, c);
  EXPECT_EQ(g->left, 41);
  // Updates and page events of A's layer reach C's gizmos.
  TakeLog();
  app_.PushLayer(l);
  l->currentPage = a;
  app_.UpdateGizmos();
  l->SendPageLeave();
  EXPECT_EQ(TakeLog(), (Log{"Update:G", "Leave:G"}));
  // A pointer to a page nobody has ends the chain where it is.
  c->pagePointer.Assign("NOWHERE");
  EXPECT_EQ(a->ChainEnd(), c);
}

// Pages pointing at each other used to make every walk of the chain endless.
TEST_F(ObjectsTest, APointerLoopEndsBeforeTheRepeatWithOneLinePerPage) {
  StartTrace();
  OptionsLayerBase* l = Layer("L");
  OptionsPage* a = Page(l, "LOOPA");
  OptionsPage* b = Page(l, "LOOPB");
  OptionsPage* self = Page(l, "SELF");
  a->pagePointer.Assign("LOOPB");
  b->pagePointer.Assign("LOOPA");
  self->pagePointer.Assign("SELF");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(a->ChainEnd(), b);
    EXPECT_EQ(b->ChainEnd(), a);
    EXPECT_EQ(self->ChainEnd(), self);
  }
  const std::string text = TraceText();
  EXPECT_EQ(swtest::CountOccurrences(text, "Page \"LOOPA\""), 1u) << text;
  EXPECT_EQ(swtest::CountOccurrences(text, "Page \"LOOPB\""), 1u) << text;
  EXPECT_EQ(swtest::CountOccurrences(text, "Page \"SELF\""), 1u) << text;
}

}  // namespace
