/*
 * Owns a page's gizmos and background quad, and lets one page stand in for another by name. Adding
 * a gizmo and drawing first resolve the pointer chain through ChainEnd and then work on the page
 * found there. Setting the background and releasing quads act on the page itself.
 */
#include "frontend/options_page.h"

#include <algorithm>
#include <vector>

#include "common/trace.h"
#include "engine/bitmap.h"
#include "engine/device.h"
#include "frontend/base_gizmo.h"
#include "frontend/options_app.h"
#include "frontend/options_layer.h"
#include "frontend/screen_quad.h"
#include "frontend/surfaces.h"

namespace {
constexpr uint32_t kNoBackgroundColour = 0xFF000010u;  // RGB (0, 0, 16)
}  // namespace

OptionsPage::OptionsPage() = default;

OptionsPage::~OptionsPage() {
  while (firstGizmo) {
    BaseGizmo* next = firstGizmo->nextSibling;
    delete firstGizmo;
    firstGizmo = next;
  }
}

OptionsPage* OptionsPage::ChainEnd() {
  if (!*pagePointer.CStr() || !app) return this;
  // Pages that point at each other would make every draw walk forever.
  std::vector<const OptionsPage*> seen{this};
  OptionsPage* p = this;
  while (*p->pagePointer.CStr()) {
    OptionsPage* next = app->FindPage(p->pagePointer.CStr());
    if (!next) break;
    if (std::find(seen.begin(), seen.end(), next) != seen.end()) {
      // The flag belongs to the page the walk started from. Draws repeat this walk, so without it
      // the trace would fill with the same report.
      if (!loopReported_) {
        loopReported_ = true;
        SW_TRACE(1, "Page \"%s\": its page pointers come back to \"%s\"; \"%s\" is shown", GetName(),
                 next->GetName(), p->GetName());
      }
      break;
    }
    // With A pointing to B and B back to A, a walk from A has seen A and B when A comes up again,
    // so it returns B; a walk from B returns A.
    seen.push_back(next);
    p = next;
  }
  return p;
}

void OptionsPage::AddGizmo(BaseGizmo* gizmo) {
  if (!gizmo) return;
  OptionsPage* end = ChainEnd();
  gizmo->SetPlace(end->app, static_cast<OptionsLayer*>(end->layer), end);
  // The gizmo is moved by the end page's corner, which is the page that will draw it, not by this
  // page's.
  gizmo->MoveBy(end->left, end->top);
  BaseGizmo** tail = &end->firstGizmo;
  while (*tail) tail = &(*tail)->nextSibling;
  *tail = gizmo;
  ++end->gizmoCount;
}

void OptionsPage::SetBackground(SurfaceEntry* surface) {
  background = surface;
  backgroundQuad.reset();
  if (!surface) return;
  if (layer) {
    // A reversed layer rectangle counts as size 0. For edges 0 and 799, lw is 799, and a picture
    // 640 wide goes to (799 + 1) / 2 - 320 = 80.
    const int64_t lw = std::max<int64_t>(int64_t{layer->right} - layer->left, 0);
    const int64_t lh = std::max<int64_t>(int64_t{layer->bottom} - layer->top, 0);
    ShiftBy(ClampedSum((lw + 1) / 2 - surface->width / 2, -int64_t{left}),
            ClampedSum((lh + 1) / 2 - surface->height / 2, -int64_t{top}));
  }
  backgroundQuad = std::make_unique<ScreenQuad>();
  backgroundQuad->Create(true);
  backgroundQuad->SetSurfaceName(surface->Name());
  backgroundQuad->SetPosition(static_cast<float>(left), static_cast<float>(top));
  backgroundQuad->SetSize(static_cast<float>(surface->width), static_cast<float>(surface->height));
}

int32_t OptionsPage::Draw(bool with_background) {
  OptionsPage* end = ChainEnd();
  if (!end->background) {
    if (VornBitmap* screen = gVornDevice.ScreenBitmap())
      screen->FillRect(0, 0, screen->width, screen->height, kNoBackgroundColour);
    return -1;
  }
  if (with_background && end->backgroundQuad && end->app) {
    // Set again at each draw, since the page may have moved after SetBackground built the quad.
    end->backgroundQuad->SetPosition(static_cast<float>(end->left), static_cast<float>(end->top));
    end->backgroundQuad->Draw(*end->app);
  }
  for (BaseGizmo* g = end->firstGizmo; g; g = g->nextSibling) g->Draw();
  return 0;
}

void OptionsPage::ReleaseQuads() {
  if (backgroundQuad) backgroundQuad->ReleaseTexture();
  // Walks this page's own list without following the page pointer, so a page that is pointed to
  // has to be released itself.
  for (BaseGizmo* g = firstGizmo; g; g = g->nextSibling) g->ReleaseQuads();
}
