/*
 * Keeps a list of entries with a current position, steps round it, and mirrors it in a companion
 * scroll box that opens as a drop-down. A step or a pick goes through MoveTo, which sets the
 * position and then calls OnPositionChanged; in the drop-down that applies the choice and
 * refreshes the text. While open, Update looks for a press on a companion item or outside both
 * gizmos; while closed, the plain spin box's update runs. Companion items are made in entry order
 * at each opening, so an item's index is also the entry's index.
 */
#include "frontend/screens/list_spin_box.h"

#include "frontend/options_app.h"
#include "frontend/scroll_box.h"
#include "frontend/screens/list_sort.h"

ListSpinBox::~ListSpinBox() { entries.DeleteAll(); }

void ListSpinBox::ClearEntries() {
  entries.DeleteAll();
  position = -1;
}

ListBoxEntry* ListSpinBox::AddEntry(const char* label, const char* sort_key) {
  auto* e = new ListBoxEntry(this);
  e->label.Assign(label ? label : "");
  e->SetItemText(sort_key);
  entries.Append(e, true);
  return e;
}

// The position stays a plain index, so after a sort it may name a different entry until ShowEntry
// or MoveTo sets it anew.
void ListSpinBox::SortEntries() { entries.Sort(ScrollItemPrecedes); }

ListBoxEntry* ListSpinBox::EntryAt(int32_t i) const {
  return i >= 0 && i < entries.Count() ? static_cast<ListBoxEntry*>(entries.ItemAt(i)) : nullptr;
}

bool ListSpinBox::ShowEntry(int32_t i) {
  const ListBoxEntry* e = EntryAt(i);
  if (!e) return false;
  position = i;
  SetText(e->label.CStr());
  return true;
}

bool ListSpinBox::MoveTo(int32_t index) {
  // With a single entry already shown, a step lands on the current position and stops here,
  // without a notification.
  if (!EntryAt(index) || index == position) return false;
  position = index;
  OnPositionChanged();
  return true;
}

void ListSpinBox::Step(int32_t direction) {
  const int32_t n = EntryCount();
  if (n == 0) return;
  int32_t next = direction == kNext ? position + 1 : position - 1;
  // The wrap also covers position -1: next gives 0, and previous gives -2, which becomes n - 1.
  if (next >= n) next = 0;
  if (next < 0) next = n - 1;
  MoveTo(next);
}

// ---- Drop-down ----

BaseGizmo* DropDownListBox::Companion() const {
  if (!owner || FriendGizmoCount() < 1) return nullptr;
  BaseGizmo* g = owner->FindGizmo(GetFriendGizmoName(0));
  return g == this ? nullptr : g;
}

void DropDownListBox::FillCompanion() {
  auto* box = dynamic_cast<GenericScrollBox*>(Companion());
  if (!box) return;
  // The old items go first; otherwise each opening would add the whole list again.
  box->items.DeleteAll();
  for (int32_t i = 0; i < EntryCount(); ++i) {
    auto* item = new TextItem(box);
    item->SetFontAndText(box->GetFont1Name(), EntryAt(i)->label.CStr());
    box->AddItem(item, true);
  }
  box->selectedItem = position;
  box->Layout();
}

int32_t DropDownListBox::CompanionItemAt(int32_t x, int32_t y) const {
  const auto* box = dynamic_cast<const GenericScrollBox*>(Companion());
  if (!box) return -1;
  for (int32_t i = 0; i < box->ItemCount(); ++i) {
    const ScrollBoxItem* item = box->GetItem(i);
    if (item && item->visible && item->HitTest(x, y)) return i;
  }
  return -1;
}

void DropDownListBox::Open() {
  SetState(kOpen);
  FillCompanion();
  if (BaseGizmo* c = Companion()) c->SetVisible(1);
  OnOpenChanged();
}

void DropDownListBox::Close(int32_t new_state) {
  SetState(new_state);
  textStyle = 0;
  if (BaseGizmo* c = Companion()) c->SetVisible(0);
  OnOpenChanged();
}

int32_t DropDownListBox::OnPress() {
  if (disabled) return -1;
  int32_t mx = 0, my = 0;
  if (owner) owner->GetMousePos(&mx, &my);
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (GetPointXY(0, &x0, &y0) && GetPointXY(1, &x1, &y1) && mx >= x0 && mx <= x1 && my >= y0 && my <= y1) {
    if (IsOpen()) Close(kToggledClosed);
    else Open();
  }
  if (IsOpen()) return 0;
  return ListSpinBox::OnPress();
}

int32_t DropDownListBox::Update() {
  if (IsOpen()) {
    OptionsApp::InputSnapshot input;
    if (owner) owner->GetInputState(&input);
    const bool pressed = input.event == OptionsApp::kPress || input.event == OptionsApp::kDoublePress ||
                         input.event == OptionsApp::kRightPress || input.event == OptionsApp::kMiddlePress;
    if (pressed) {
      const BaseGizmo* c = Companion();
      const int32_t item = CompanionItemAt(input.x, input.y);
      if (item >= 0) {
        // The pick is applied before the box closes, so OnOpenChanged already finds the new
        // position.
        MoveTo(item);
        Close(kNormal);
      } else if (!HitTest(input.x, input.y) && !(c && c->visible && c->HitTest(input.x, input.y))) {
        Close(kNormal);
      }
    }
    Sync();
  } else {
    ListSpinBox::Update();  // Sync runs last in it
  }
  return 0;
}

void DropDownListBox::OnPageEnter() {
  // Runs even when the box is already closed, so OnOpenChanged is called on every page entry.
  Close(kNormal);
  OnMouseLeave();
}

void DropDownListBox::OnPositionChanged() {
  if (owner) owner->ReleaseGizmoResources();
  Apply();
  ShowEntry(position);
}
