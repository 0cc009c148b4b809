/*
 * Runs a drop-down list whose state tells both whether it is open and how the pointer stands to
 * it. The event handlers pick the next state and pass it to Become, which also shows or hides the
 * items to match.
 */
#include "frontend/drop_down.h"

#include "frontend/options_app.h"
#include "frontend/scroll_box_item.h"

GenericDropDown::~GenericDropDown() { items.DeleteAll(); }

bool GenericDropDown::AddItem(ScrollBoxItem* item) {
  if (!items.Append(item, true)) return false;
  // A new item starts hidden, even in an open list, until the next SyncItems.
  item->SetItemVisible(0);
  return true;
}

ScrollBoxItem* GenericDropDown::GetItem(int32_t index) const {
  return static_cast<ScrollBoxItem*>(items.ItemAt(index));
}

void GenericDropDown::SyncItems() {
  const uint8_t open = IsOpen() ? 1 : 0;
  for (PtrList::Node* n = items.head; n; n = n->next) static_cast<ScrollBoxItem*>(n->item)->SetItemVisible(open);
}

void GenericDropDown::Become(int32_t n) {
  // The state changes first, because SyncItems asks IsOpen.
  SetState(n);
  SyncItems();
}

int32_t GenericDropDown::OnMouseEnter() {
  Become(IsOpen() ? kOpenHover : kClosedHover);
  return 0;
}

int32_t GenericDropDown::OnMouseLeave() {
  int32_t n = state;
  if (state == kClosedHover || state == kClosedPressed) {
    n = kClosed;
  } else if (state == kOpenHover) {
    n = kOpen;
  } else if (state == kOpenPressed) {
    int32_t x = 0, y = 0;
    if (owner) owner->GetMousePos(&x, &y);
    // Leaving an open, pressed list for one of its items counts as still hovering.
    n = kOpen;
    for (PtrList::Node* i = items.head; i; i = i->next)
      if (static_cast<const ScrollBoxItem*>(i->item)->HitTest(x, y)) {
        n = kOpenHover;
        break;
      }
  }
  Become(n);
  return 0;
}

void GenericDropDown::OnPageEnter() { Become(kClosed); }

int32_t GenericDropDown::OnPress() {
  Become(IsOpen() ? kOpenPressed : kClosedPressed);
  PressHook();
  return 0;
}

int32_t GenericDropDown::OnRelease() {
  // The press kept the list open or closed; the release is what flips it.
  Become(IsOpen() ? kClosedHover : kOpenHover);
  ReleaseHook();
  return 0;
}
