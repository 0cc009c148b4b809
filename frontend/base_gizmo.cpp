#include "frontend/base_gizmo.h"

#include "frontend/screen_quad.h"

BaseGizmo::BaseGizmo() = default;

BaseGizmo::~BaseGizmo() {
  // Iterative over the siblings: a long chain must not deepen the stack.
  BaseGizmo* child = firstChild;
  firstChild = nullptr;
  while (child) {
    BaseGizmo* next = child->nextSibling;
    delete child;
    child = next;
  }
}

int32_t BaseGizmo::GetLeft() const { return offsetPoints.size() > 0 ? left + offsetPoints[0].x : -1; }
int32_t BaseGizmo::GetTop() const { return offsetPoints.size() > 0 ? top + offsetPoints[0].y : -1; }
int32_t BaseGizmo::GetRight() const { return offsetPoints.size() > 1 ? left + offsetPoints[1].x : -1; }
int32_t BaseGizmo::GetBottom() const { return offsetPoints.size() > 1 ? top + offsetPoints[1].y : -1; }

bool BaseGizmo::HitTest(int32_t x, int32_t y) const { return visible && OptionsObject::HitTest(x, y); }

bool BaseGizmo::ReadCustomData(Options_OSC_Reader*) { return false; }
bool BaseGizmo::WriteCustomData(std::FILE*, int32_t) { return false; }

void BaseGizmo::SetDisabled(uint8_t flag) {
  disabled = flag;
  for (BaseGizmo* c = firstChild; c; c = c->nextSibling) c->SetDisabled(flag);
}

void BaseGizmo::SetVisible(uint8_t flag) {
  visible = flag;
  for (BaseGizmo* c = firstChild; c; c = c->nextSibling) c->SetVisible(flag);
}

void BaseGizmo::SetState(int32_t n) {
  if (n == state) return;
  state = n;
  animationClock_s = 0.0f;
}

bool BaseGizmo::OnKeys(const int32_t*, int32_t) { return false; }
bool BaseGizmo::AcceptsDrop(const char*) { return false; }
bool BaseGizmo::OnDrop(const char*, void*, int32_t) { return false; }

void BaseGizmo::GetColours(uint32_t& c0, uint32_t& c1, uint32_t& c2, uint32_t& c3) {
  c0 = c1 = c2 = c3 = 0x00FFFFFFu;
}

void BaseGizmo::MoveBy(int32_t dx, int32_t dy) {
  ShiftBy(dx, dy);
  for (BaseGizmo* c = firstChild; c; c = c->nextSibling) c->MoveBy(dx, dy);
  Init();
}

void BaseGizmo::ReleaseQuads() {
  for (auto& q : quads)
    if (q) q->ReleaseTexture();
}

void BaseGizmo::SetPlace(OptionsApp* owner_, OptionsLayer* layer_, OptionsPage* page_) {
  const auto place = [&](BaseGizmo* g) {
    g->owner = owner_;
    g->layer = layer_;
    g->page = page_;
  };
  place(this);
  ForEachGizmoDepthFirst(firstChild, place);
}
