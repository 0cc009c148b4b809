/*
 * Init takes the points, surfaces and spacing; Layout derives the cell size, the columns and rows
 * and lastOffset from the items, so it has to run after they are added. The shared scroll state is
 * offset: wheel, arrows and track change it within 0 to lastOffset, and PlaceItems turns it into
 * the positions and visibility that Paint and Update read. Points 0 and 1 bound the up arrow, 2
 * and 3 the down arrow, 4 and 5 the item area, 6 and 7 the thumb track. A press scrolls once and
 * records what is held, and Update carries it on.
 */
#include "frontend/scroll_box.h"

#include <algorithm>
#include <cstring>

#include "common/ascii.h"
#include "frontend/attribute_set.h"
#include "frontend/options_app.h"
#include "frontend/scroll_box_item.h"
#include "frontend/surfaces.h"

namespace {
int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

SurfaceEntry* FrameSurface(const BaseGizmo& g, int32_t i) {
  const AttributeFrame* f = g.GetAttributeFrame(i);
  return f ? f->surface : nullptr;
}
}  // namespace

GenericScrollBox::GenericScrollBox() { state = kStateNoBar; }

GenericScrollBox::~GenericScrollBox() { items.DeleteAll(); }

bool GenericScrollBox::AddItem(ScrollBoxItem* item, bool owned) { return items.Append(item, owned); }

ScrollBoxItem* GenericScrollBox::GetItem(int32_t index) const {
  return static_cast<ScrollBoxItem*>(items.ItemAt(index));
}

ScrollBoxItem* GenericScrollBox::GetSelectedItem() const { return GetItem(selectedItem); }

int32_t GenericScrollBox::Init() {
  for (int32_t i = 0; i < 8; ++i) {
    pointX[i] = GetPointX(i);
    pointY[i] = GetPointY(i);
  }
  // A negative y at point 4 means the item area is not given, and the box's own rectangle serves
  // instead.
  if (pointY[4] < 0) {
    pointX[4] = GetLeft();
    pointY[4] = GetTop();
    pointX[5] = GetRight();
    pointY[5] = GetBottom();
  }
  selectedItem = 0;
  SetState(barState);
  selectionHighlight = FrameSurface(*this, 6);
  hoverHighlight = FrameSurface(*this, 7);
  thumb = FrameSurface(*this, 5);
  ReadLayout();
  // The box shows its items' texts as its tooltip, in the base look.
  tooltipBgColour = kDefaultTooltipBgColour;
  tooltipBgMap.Assign(kDefaultTooltipBgMap);
  tooltipJustification = 0;
  tooltipFont.Assign(kDefaultTooltipFont);
  tooltipFontScaleX = tooltipFontScaleY = 1.2f;
  tooltipFontColour = 0xFFFFFFFFu;
  return 0;
}

void GenericScrollBox::ReadLayout() {
  char text[kMaxLayoutChars + 1] = {};
  // The buffer is zeroed and one byte longer than the copy, so a caption cut at the limit still
  // ends in a zero.
  std::strncpy(text, captions[1].CStr(), kMaxLayoutChars);
  int32_t token = 0;
  for (char* p = text; *p && token < 3;) {
    while (*p == ' ' || *p == '\t') ++p;
    if (!*p) break;
    char* end = p;
    while (*end && *end != ' ' && *end != '\t') ++end;
    const char saved = *end;
    *end = 0;
    if (token < 2) {
      // Decimal, bounded so that sums with cell sizes stay in range.
      int64_t v = 0;
      const bool negative = *p == '-';
      // "-5 12 c" gives row spacing -5, column spacing 12 and centring; a number token without
      // digits counts as 0. The cap applies after each digit, so a long run of digits cannot
      // overflow.
      for (const char* d = p + negative; AsciiIsDigit(*d); ++d) v = std::min<int64_t>(v * 10 + (*d - '0'), 30000);
      (token == 0 ? rowSpacing : columnSpacing) = static_cast<int32_t>(negative ? -v : v);
    } else {
      const char c = AsciiToUpper(*p);
      if (c == 'L') alignment = 0;
      if (c == 'C') alignment = 1;
      if (c == 'R') alignment = 2;
    }
    ++token;
    *end = saved;
    // The character after the token was put back first; left at zero, it would end the loop after
    // one token.
    p = end;
  }
}

int32_t GenericScrollBox::RowStep() const { return Clamp32(int64_t{cellHeight} + rowSpacing); }

// The largest item width and height make the cell, so items of mixed sizes still share one grid.
void GenericScrollBox::Layout() {
  cellWidth = cellHeight = 0;
  for (PtrList::Node* n = items.head; n; n = n->next) {
    const auto* item = static_cast<const ScrollBoxItem*>(n->item);
    cellWidth = std::max(cellWidth, item->GetWidth());
    cellHeight = std::max(cellHeight, item->GetHeight());
  }
  const int64_t count = items.Count();
  const int64_t area_w = int64_t{pointX[5]} - pointX[4], area_h = int64_t{pointY[5]} - pointY[4];
  const int64_t column_step = int64_t{cellWidth} + columnSpacing, row_step = int64_t{cellHeight} + rowSpacing;
  // An area 300 wide with cells of 90 and a spacing of 10 holds 300 / 100 = 3 columns, and 7 items
  // then need 3 rows. A step of 0 or less, possible with negative spacing, must not be divided by
  // and gives one column.
  int64_t cols = column_step > 0 ? area_w / column_step : 1;
  if (count > 0 && cols < 1) cols = 1;
  columns = Clamp32(cols);
  rows = cols > 0 ? Clamp32(count / cols + (count % cols ? 1 : 0)) : 0;
  // Only whole rows are shown, so only whole rows count as visible: a row cut by
  // the bottom edge would otherwise never come into view.
  int64_t last = 0;
  if (row_step > 0) {
    // The last visible row needs no gap below it, hence the added spacing. An area 100 high with
    // cells of 30 and a spacing of 5 shows 105 / 35 = 3 rows; with 5 rows in total the last offset
    // is 2 * 35 = 70.
    const int64_t visible_rows = (area_h + rowSpacing) / row_step;
    last = std::max<int64_t>(0, (rows - visible_rows) * row_step);
  }
  lastOffset = Clamp32(last);
  // A single column is forced even when the cell is wider than the area, and this catches that
  // case.
  const bool too_wide = count > 0 && cols * column_step - columnSpacing > area_w;
  if (lastOffset > 0 || too_wide) {
    barState = kStateBar;
    SetState(barState);
  }
  // lastOffset may have shrunk, so the old offset is brought back into range before the items are
  // placed.
  ClampOffset(offset);
  PlaceItems();
}

void GenericScrollBox::PlaceItems() {
  const int64_t count = items.Count();
  if (count == 0 || columns <= 0) return;
  const int64_t column_step = int64_t{cellWidth} + columnSpacing, row_step = RowStep();
  const int64_t area_w = int64_t{pointX[5]} - pointX[4];
  // A list shorter than one line is aligned by its own length: 2 items with a step of 100 in an
  // area of 300 leave 100 free, a shift of 50 when centred.
  const int64_t free_w = area_w - column_step * std::min<int64_t>(columns, count);
  const int64_t shift = alignment == 1 ? free_w / 2 : alignment == 2 ? free_w : 0;
  int64_t i = 0;
  for (PtrList::Node* n = items.head; n; n = n->next, ++i) {
    auto* item = static_cast<ScrollBoxItem*>(n->item);
    const int64_t x = (i % columns) * column_step + pointX[4] + shift;
    const int64_t y = (i / columns) * row_step + pointY[4] - offset;
    item->SetPosition(Clamp32(x), Clamp32(y));
    // An item cut by the top or bottom edge is hidden as a whole. SetItemVisible is virtual, so an
    // item that stands for a gizmo passes the flag on to it.
    item->SetItemVisible(y >= pointY[4] && y + item->GetHeight() <= pointY[5] ? 1 : 0);
  }
}

// The 64-bit argument lets callers add a step to offset without overflow. Layout keeps lastOffset
// at 0 or more, which keeps the two bounds in order.
void GenericScrollBox::ClampOffset(int64_t value) { offset = Clamp32(std::clamp<int64_t>(value, 0, lastOffset)); }

void GenericScrollBox::ScrollUp(int32_t step) {
  const int64_t by = snapping ? RowStep() : step == -1 ? scrollStep : step;
  ClampOffset(int64_t{offset} - by);
  PlaceItems();
}

void GenericScrollBox::ScrollDown(int32_t step) {
  const int64_t by = snapping ? RowStep() : step == -1 ? scrollStep : step;
  ClampOffset(int64_t{offset} + by);
  PlaceItems();
}

void GenericScrollBox::DrawSurfaceAt(SurfaceEntry* surface, int32_t x, int32_t y) {
  if (surface) DrawSurfaceRegion(surface, 0, 0, nullptr, x, y, surface->width, surface->height);
}

int32_t GenericScrollBox::Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) {
  top_ = GetTop();
  bottom_ = GetBottom();
  left_ = GetLeft();
  right_ = GetRight();
  // The highlights are drawn before the items and so lie beneath them.
  if (highlightsEnabled && highlightsShown) {
    const ScrollBoxItem* selected = GetSelectedItem();
    if (selected && selected->visible) DrawSurfaceAt(selectionHighlight, selected->x, selected->y);
    const ScrollBoxItem* hovered = GetItem(hoveredItem);
    if (hovering && hovered && hovered->visible) DrawSurfaceAt(hoverHighlight, hovered->x, hovered->y);
  }
  for (PtrList::Node* n = items.head; n; n = n->next) {
    auto* item = static_cast<ScrollBoxItem*>(n->item);
    item->SetClip(pointX[4], pointX[5], pointY[4], pointY[5]);
    if (item->visible) item->DrawItem();
  }
  if (barState != kStateNoBar && thumb) {
    int64_t y = pointY[6];
    if (lastOffset > 0) {
      // The thumb's top moves over the track less the thumb's height. With a track from 100 to
      // 300, a thumb of 20 and offset 35 of 70, y is 100 + 0.5 * 180 = 190.
      const double travel = double(pointY[7]) - pointY[6] - thumb->height;
      y += static_cast<int64_t>(double(offset) / lastOffset * travel);
    }
    DrawSurfaceAt(thumb, pointX[6], Clamp32(y));
  }
  return 0;
}

int32_t GenericScrollBox::OnMouseLeave() {
  hovering = 0;
  return 0;
}

int32_t GenericScrollBox::OnWheelUp() {
  ScrollUp(kWheelStep);
  return 0;
}

int32_t GenericScrollBox::OnWheelDown() {
  ScrollDown(kWheelStep);
  return 0;
}

bool GenericScrollBox::InsideStrictly(int32_t a, int32_t b, int32_t x, int32_t y) const {
  return x > pointX[a] && x < pointX[b] && y > pointY[a] && y < pointY[b];
}

int32_t GenericScrollBox::OnPress() {
  if (disabled) return 0;
  int32_t mx = 0, my = 0;
  if (owner) owner->GetMousePos(&mx, &my);
  pressed = 1;
  if (InsideStrictly(6, 7, mx, my)) pressedOnTrack = 1;
  // Without a bar the arrows do nothing, so barState cannot leave kStateNoBar through a press.
  if (barState != kStateNoBar) {
    if (InsideStrictly(0, 1, mx, my)) {
      barState = kStateUpHeld;
      ScrollUp(-1);
      // The timer runs on in Update whether or not something is held, so a new hold has to start
      // it from zero.
      holdTimer_s = 0.0f;
    } else if (InsideStrictly(2, 3, mx, my)) {
      barState = kStateDownHeld;
      ScrollDown(-1);
      holdTimer_s = 0.0f;
    }
    PlaceItems();
  }
  if (mx >= pointX[4] && mx <= pointX[5] && my >= pointY[4] && my <= pointY[5]) selectedItem = hoveredItem;
  SetState(barState);
  PressHook();
  return 0;
}

int32_t GenericScrollBox::OnRelease() {
  pressed = pressedOnTrack = 0;
  if (barState != kStateNoBar) {
    barState = kStateBar;
    SetState(barState);
  }
  return 0;
}

int32_t GenericScrollBox::Update() {
  int32_t mx = 0, my = 0;
  if (owner) {
    owner->GetMousePos(&mx, &my);
    holdTimer_s += owner->GetFrameTime();
  }
  hovering = 0;
  int32_t i = 0;
  // The first hit wins. HitTest includes both ends, so where two items share an edge the earlier
  // one is hovered.
  for (PtrList::Node* n = items.head; n; n = n->next, ++i) {
    const auto* item = static_cast<const ScrollBoxItem*>(n->item);
    if (!item->HitTest(mx, my)) continue;
    hoveredItem = i;
    hovering = 1;
    tooltips[0].Assign(item->GetText());
    break;
  }
  if (pressed && barState == kStateUpHeld) {
    // A held arrow scrolls one step per Update and two once the hold outlasts repeatDelay_s: 10,
    // then 20, with the default scrollStep.
    ScrollUp(-1);
    if (holdTimer_s > repeatDelay_s) ScrollUp(-1);
  } else if (pressed && barState == kStateDownHeld) {
    ScrollDown(-1);
    if (holdTimer_s > repeatDelay_s) ScrollDown(-1);
  } else if (pressedOnTrack) {
    const int32_t thumb_h = thumb ? thumb->height : 0;
    const int64_t divisor = int64_t{pointY[7]} - thumb_h - pointY[6];
    int64_t value = 0;
    // This is the reverse of the thumb placement in Paint: mouse y 190 on that track gives 90 /
    // 180 * 70 = 35. A track exactly as long as the thumb would divide by zero and keeps the value
    // 0.
    if (divisor != 0) value = static_cast<int64_t>(double(int64_t{my} - pointY[6]) / double(divisor) * lastOffset);
    ClampOffset(value);
    const int32_t row_step = RowStep();
    // Snapping rounds down to a whole row, so 50 becomes 35 with a row step of 35.
    if (snapping && row_step > 0) offset -= offset % row_step;
  }
  PlaceItems();
  AfterUpdate();
  return 0;
}
