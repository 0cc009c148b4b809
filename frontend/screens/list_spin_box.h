// The list boxes: spin boxes that step through a list of entries the game builds
// at run time (cars, profiles, tracks, events, paint schemes, setups) instead of
// a bound number. ListSpinBox holds the entries and steps over them; DropDownListBox
// adds the drop-down: a press on its text field opens the companion gizmo (the
// first FRIENDGIZMO, a scroll box) that shows every entry for picking.
#pragma once
#include <cstdint>

#include "common/owned_string.h"
#include "common/ptr_list.h"
#include "frontend/app_spin_box.h"
#include "frontend/scroll_box_item.h"

// An entry: the scroll-box item's text is its sort key; the label is what the
// box shows. `key` names the listed object (a vehicle file, a profile path, a
// scene name) and `link` is a number the list gives it.
class ListBoxEntry : public ScrollBoxItem {
 public:
  using ScrollBoxItem::ScrollBoxItem;
  OwnedString label;
  OwnedString key;
  int32_t link = -1;
};

class ListSpinBox : public AppSpinBox {
 public:
  ListSpinBox() = default;
  ~ListSpinBox() override;

  // kNext: the following entry, the first after the last; kPrevious the other way.
  // Nothing without entries.
  void Step(int32_t direction) override;
  // The shown text comes from the entries, not from value labels.
  void RefreshText() override {}
  void OnPageEnter() override {}
  int32_t Init() override { return GenericSpinBox::Init(); }

  // Called when a step or a pick moved the position (after `position` is set).
  virtual void OnPositionChanged() {}
  // A step or pick: true when the position moved.
  bool MoveTo(int32_t index);

  void ClearEntries();
  // Appends an entry (label and sort key); returns it.
  ListBoxEntry* AddEntry(const char* label, const char* sort_key);
  // Merge sort by the entries' sort keys (byte-wise).
  void SortEntries();
  int32_t EntryCount() const { return entries.Count(); }
  ListBoxEntry* EntryAt(int32_t i) const;
  ListBoxEntry* Selected() const { return EntryAt(position); }
  // Position and shown text of entry i (nothing else changes); false outside.
  bool ShowEntry(int32_t i);

  int32_t position = -1;
  PtrList entries;
};

class DropDownListBox : public ListSpinBox {
 public:
  static constexpr int32_t kOpen = 5;
  static constexpr int32_t kToggledClosed = 2;

  int32_t OnPress() override;
  int32_t Update() override;
  int32_t OnRelease() override { return IsOpen() ? 0 : ListSpinBox::OnRelease(); }
  int32_t OnMouseEnter() override { return IsOpen() ? 0 : ListSpinBox::OnMouseEnter(); }
  int32_t OnMouseLeave() override { return IsOpen() ? 0 : ListSpinBox::OnMouseLeave(); }
  void OnPageEnter() override;
  // A moved position releases the gizmos' device resources before it applies.
  void OnPositionChanged() override;

  // The choice of the entry at the box's position written where it belongs.
  virtual void Apply() {}
  // Called after the box opened or closed.
  virtual void OnOpenChanged() {}

  bool IsOpen() const { return state == kOpen; }
  // The companion (first FRIENDGIZMO) or null.
  BaseGizmo* Companion() const;
  // Closes with the state given: the companion hidden, the text style plain.
  void Close(int32_t new_state);
  void Open();

 private:
  // The companion's item under the mouse, or -1.
  int32_t CompanionItemAt(int32_t x, int32_t y) const;
  void FillCompanion();
};
