/*
 * Keeps one layer's pages and gizmos, and passes drawing, hit tests, page events and updates on to
 * them. Both lists are singly linked, filled at the tail and freed by the destructor. The hit test
 * and the search for a background-hiding gizmo use the current page as it stands, while page
 * events and updates go to the gizmos at the end of that page's pointer chain. A page enter can be
 * left pending and is then sent once by RunPendingEnter.
 */
#include "frontend/options_layer.h"

#include "frontend/base_gizmo.h"
#include "frontend/options_page.h"
#include "frontend/surfaces.h"

namespace {
void DeleteChain(BaseGizmo* g) {
  while (g) {
    // The link is read before the delete, because the gizmo that holds it is gone afterwards.
    BaseGizmo* next = g->nextSibling;
    delete g;
    g = next;
  }
}
}  // namespace

OptionsLayerBase::~OptionsLayerBase() {
  while (firstPage) {
    OptionsPage* next = firstPage->nextPage;
    delete firstPage;
    firstPage = next;
  }
  currentPage = nullptr;
  DeleteChain(firstGizmo);
  firstGizmo = nullptr;
}

bool OptionsLayerBase::HitTest(int32_t x, int32_t y) const {
  if (!OptionsObject::HitTest(x, y)) return false;
  const OptionsPage* p = currentPage;
  if (!p || !p->background) return false;
  // The subtraction is done in 64 bits, since two 32-bit coordinates can lie further apart than 32
  // bits hold. The upper bounds are exclusive: a picture 640 wide accepts dx 0 to 639.
  const int64_t dx = static_cast<int64_t>(x) - p->left, dy = static_cast<int64_t>(y) - p->top;
  return dx >= 0 && dy >= 0 && dx < p->background->width && dy < p->background->height;
}

int32_t OptionsLayerBase::Draw() {
  if (visible == 0) return 0;
  // The page's own list decides, not the page its pointer leads to.
  bool hides = false;
  for (BaseGizmo* g = firstGizmo; g && !hides; g = g->nextSibling) hides = g->HidesBackground();
  if (currentPage)
    for (BaseGizmo* g = currentPage->firstGizmo; g && !hides; g = g->nextSibling) hides = g->HidesBackground();
  if (currentPage) currentPage->Draw(!hides);
  for (BaseGizmo* g = firstGizmo; g; g = g->nextSibling) g->Draw();
  return 0;
}

void OptionsLayerBase::AddPage(OptionsPage* page) {
  if (!page) return;
  page->layer = this;
  page->app = app;
  page->SetRect(top, bottom, left, right);
  // A link left from another list would bring that list's pages in behind this one, uncounted.
  page->nextPage = nullptr;
  OptionsPage** tail = &firstPage;
  while (*tail) tail = &(*tail)->nextPage;
  *tail = page;
  ++pageCount;
  if (!currentPage) currentPage = page;
}

void OptionsLayerBase::AddGizmo(BaseGizmo* gizmo) {
  if (!gizmo) return;
  gizmo->SetPlace(app, static_cast<OptionsLayer*>(this), nullptr);
  // Gizmo coordinates are read relative to the layer, so adding the same gizmo twice would shift
  // it twice.
  gizmo->MoveBy(left, top);
  BaseGizmo** tail = &firstGizmo;
  while (*tail) tail = &(*tail)->nextSibling;
  *tail = gizmo;
  ++gizmoCount;
}

bool OptionsLayerBase::HoldsPage(const OptionsPage* p) const {
  if (!p) return false;
  for (const OptionsPage* q = firstPage; q; q = q->nextPage)
    if (q == p) return true;
  return false;
}

bool OptionsLayerBase::OwnsGizmo(const BaseGizmo* g) const {
  if (!g) return false;
  for (const BaseGizmo* h = firstGizmo; h; h = h->nextSibling)
    if (h == g) return true;
  if (currentPage)
    for (const BaseGizmo* h = currentPage->firstGizmo; h; h = h->nextSibling)
      if (h == g) return true;
  return false;
}

void OptionsLayerBase::SendPageEnter() {
  for (BaseGizmo* g = firstGizmo; g; g = g->nextSibling) g->OnPageEnter();
  if (currentPage)
    for (BaseGizmo* g = currentPage->ChainEnd()->firstGizmo; g; g = g->nextSibling) g->OnPageEnter();
}

void OptionsLayerBase::SendPageLeave() {
  for (BaseGizmo* g = firstGizmo; g; g = g->nextSibling) g->OnPageLeave();
  if (currentPage)
    for (BaseGizmo* g = currentPage->ChainEnd()->firstGizmo; g; g = g->nextSibling) g->OnPageLeave();
}

void OptionsLayerBase::RunPendingEnter() {
  if (!pageEnterPending) return;
  // Cleared before the events go out, so a page change that sets it again from inside OnPageEnter
  // is not lost.
  pageEnterPending = 0;
  SendPageEnter();
}

int32_t OptionsLayer::Update() {
  if (currentPage)
    for (BaseGizmo* g = currentPage->ChainEnd()->firstGizmo; g; g = g->nextSibling) g->Update();
  for (BaseGizmo* g = firstGizmo; g; g = g->nextSibling) g->Update();
  return 0;
}
