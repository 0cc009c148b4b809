// Generic_DropDown: a button that opens and closes a set of items. States: 0
// closed, 1 closed and hovered, 2 closed and pressed, 3 open, 4 open and hovered,
// 5 open and pressed. Every event ends with the items shown and enabled exactly
// while it is open, so a closed menu's items take no clicks.
#pragma once
#include <cstdint>

#include "common/ptr_list.h"
#include "frontend/base_gizmo.h"

class ScrollBoxItem;

class GenericDropDown : public BaseGizmo {
 public:
  static constexpr int32_t kClosed = 0, kClosedHover = 1, kClosedPressed = 2, kOpen = 3, kOpenHover = 4,
                           kOpenPressed = 5;

  // Deletes the items.
  ~GenericDropDown() override;

  int32_t Paint(int32_t&, int32_t&, int32_t&, int32_t&) override { return 0; }
  int32_t OnMouseEnter() override;
  // 5 goes to 4 when the pointer is over one of the items, else 3.
  int32_t OnMouseLeave() override;
  void OnPageEnter() override;
  int32_t OnPress() override;
  // Open states close (1), closed ones open (4).
  int32_t OnRelease() override;
  int32_t OnHold() override { return 0; }
  int32_t PressHook() override { return 0; }
  int32_t ReleaseHook() override { return 0; }
  int32_t Init() override { return 0; }
  int32_t Update() override {
    UpdateEnabled();
    return 0;
  }
  virtual int32_t UpdateEnabled() { return 0; }

  // Appends the item, owned, hidden; false for a null item.
  bool AddItem(ScrollBoxItem* item);
  ScrollBoxItem* GetItem(int32_t index) const;
  int32_t ItemCount() const { return items.Count(); }
  void DeleteItems() { items.DeleteAll(); }
  // Each item visible (and a picture item's gizmo enabled) exactly while open.
  void SyncItems();
  bool IsOpen() const { return state >= kOpen && state <= kOpenPressed; }

  PtrList items;

 protected:
  void Become(int32_t n);
};
