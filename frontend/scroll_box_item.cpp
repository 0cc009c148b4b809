/*
 * The items supply the size, hit test and drawing that a scroll box works with. A surface item
 * draws through its owner box, a picture item moves another gizmo into place, and a text item
 * draws its surface first and its caption on top. Sizes are taken when a surface, gizmo or caption
 * is set, so they should be set before the box computes its layout.
 */
#include "frontend/scroll_box_item.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frontend/base_gizmo.h"
#include "frontend/options_app.h"
#include "frontend/surfaces.h"

bool ScrollBoxItem::HitTest(int32_t px, int32_t py) const {
  // The far edges are summed in 64 bits, so a position near the 32-bit limit does not wrap round.
  return px >= x && int64_t{px} <= int64_t{x} + GetWidth() && py >= y && int64_t{py} <= int64_t{y} + GetHeight();
}

bool ScrollBoxItem::CompareItemText(const ScrollBoxItem& other) const {
  return std::strcmp(GetText(), other.GetText()) < 0;
}

int32_t SurfaceItem::GetWidth() const { return surface ? surface->width : width; }
int32_t SurfaceItem::GetHeight() const { return surface ? surface->height : height; }

void SurfaceItem::SetSurface(SurfaceEntry* entry) {
  surface = entry;
  // Unbinding keeps the last size, which GetWidth and GetHeight then fall back on.
  if (entry) {
    width = entry->width;
    height = entry->height;
  }
}

void SurfaceItem::DrawAt(int32_t x_, int32_t y_) {
  if (!surface || !ownerBox) return;
  ownerBox->DrawSurfaceRegion(surface, 0, 0, nullptr, x_, y_, surface->width, surface->height);
}

void PictureItem::SetGizmo(BaseGizmo* g) {
  gizmo = g;
  if (!g) return;
  const int64_t w = int64_t{g->GetRight()} - g->GetLeft(), h = int64_t{g->GetBottom()} - g->GetTop();
  width = w > 0 ? static_cast<int32_t>(std::min<int64_t>(w + 1, INT32_MAX)) : 0;
  height = h > 0 ? static_cast<int32_t>(std::min<int64_t>(h + 1, INT32_MAX)) : 0;
}

void PictureItem::DrawAt(int32_t x_, int32_t y_) {
  if (!gizmo) return;
  // ShiftBy gets a distance, not a position: a gizmo with its left at 40 and a target of 100 gets
  // 60, and one already in place gets 0.
  gizmo->ShiftBy(ClampedSum(x_, -int64_t{gizmo->GetLeft()}), ClampedSum(y_, -int64_t{gizmo->GetTop()}));
}

void PictureItem::SetItemVisible(uint8_t flag) {
  // The base call stores the flag even without a gizmo, because the box reads it to decide whether
  // to draw.
  ScrollBoxItem::SetItemVisible(flag);
  if (!gizmo) return;
  gizmo->SetVisible(flag);
  gizmo->SetDisabled(flag ? 0 : 1);
}

void TextItem::TakeMeasuredSize() {
  if (width != 0 && height != 0) return;
  if (!ownerBox || !ownerBox->owner) return;
  int32_t w = 0, h = 0;
  if (ownerBox->owner->MeasureText(font.CStr(), caption.CStr(), &w, &h)) {
    width = w;
    height = h;
  }
}

void TextItem::SetText(const char* value) {
  caption.Assign(value ? value : "");
  TakeMeasuredSize();
}

void TextItem::SetFont(const char* name) {
  font.Assign(name ? name : "");
  TakeMeasuredSize();
}

void TextItem::SetFontAndText(const char* font_name, const char* value) {
  font.Assign(font_name ? font_name : "");
  caption.Assign(value ? value : "");
  TakeMeasuredSize();
}

void TextItem::DrawAt(int32_t x_, int32_t y_) {
  SurfaceItem::DrawAt(x_, y_);
  if (!ownerBox || !ownerBox->owner) return;
  const OptionsApp& app = *ownerBox->owner;
  std::string shown(caption.CStr(), std::min<size_t>(std::strlen(caption.CStr()), kMaxCaption));
  int32_t tw = 0, th = 0;
  if (shown.empty() || !app.MeasureText(font.CStr(), shown.c_str(), &tw, &th)) return;
  const int32_t w = GetWidth(), h = GetHeight();
  int64_t tx = int64_t{x_} + 10;
  if (alignment == 1) {
    tx = int64_t{x_} + std::llabs(int64_t{w} - tw) / 2;
  } else if (alignment == 2) {
    tx = int64_t{x_} + std::llabs(int64_t{w} - tw);
  }
  const int64_t ty = th < h ? int64_t{y_} + (int64_t{h} - th) / 2 : int64_t{y_};
  // The room from the drawing point to the item's right edge.
  const int64_t room = int64_t{w} - (int64_t{x_} - x);
  if (room <= 0) return;
  int32_t cw = tw;
  // One character goes at a time and the rest is measured again until it fits; a caption that fits
  // at once is not measured a second time. The start position stays as computed for the whole
  // caption.
  while (!shown.empty() && cw > room) {
    shown.pop_back();
    if (!app.MeasureText(font.CStr(), shown.c_str(), &cw, nullptr)) return;
  }
  if (shown.empty()) return;
  app.DrawText(font.CStr(), shown.c_str(), ClampedSum(tx, 0), ClampedSum(ty, 0), 0);
}
