// Generic_ScrollBox: items laid out in a grid of equal cells that scrolls
// vertically, with arrows, a thumb track, a selection and a hover highlight.
#pragma once
#include <cstdint>

#include "common/ptr_list.h"
#include "frontend/base_gizmo.h"

class ScrollBoxItem;
class SurfaceEntry;

class GenericScrollBox : public BaseGizmo {
 public:
  // The box's states: the bar unused, in use, an arrow held.
  static constexpr int32_t kStateNoBar = 4, kStateBar = 0, kStateUpHeld = 2, kStateDownHeld = 3;
  static constexpr int32_t kWheelStep = 32;
  static constexpr int32_t kMaxLayoutChars = 63;

  GenericScrollBox();
  // Deletes the items it owns.
  ~GenericScrollBox() override;

  int32_t Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) override;
  int32_t OnMouseLeave() override;
  int32_t OnWheelUp() override;
  int32_t OnWheelDown() override;
  int32_t OnPress() override;
  int32_t OnRelease() override;
  int32_t OnHold() override { return 0; }
  int32_t PressHook() override { return 0; }
  int32_t ReleaseHook() override { return 0; }
  int32_t Init() override;
  int32_t Update() override;
  // Called last by Update; the game's boxes follow the hover here.
  virtual int32_t AfterUpdate() { return 0; }

  // Appends; false for a null item.
  bool AddItem(ScrollBoxItem* item, bool owned);
  ScrollBoxItem* GetItem(int32_t index) const;
  int32_t ItemCount() const { return items.Count(); }
  // Null when the selection is outside the list.
  ScrollBoxItem* GetSelectedItem() const;
  void Layout();
  void PlaceItems();
  // Step -1 is the scroll step; with snapping one row whatever the step.
  void ScrollUp(int32_t step);
  void ScrollDown(int32_t step);
  // CAPTION2: row spacing, column spacing, "l", "c" or "r".
  void ReadLayout();

  int32_t alignment = 0;
  SurfaceEntry* selectionHighlight = nullptr;
  SurfaceEntry* hoverHighlight = nullptr;
  SurfaceEntry* thumb = nullptr;
  PtrList items;
  int32_t orientation = 1;
  uint8_t snapping = 0;
  int32_t barState = kStateNoBar;
  float repeatDelay_s = 0.5f;
  float holdTimer_s = 0.0f;
  int32_t pointX[8] = {}, pointY[8] = {};
  int32_t columnSpacing = 0, rowSpacing = 0;
  int32_t rows = 0, columns = 0;
  int32_t cellWidth = 0, cellHeight = 0;
  int32_t offset = 0, lastOffset = 0;
  int32_t hoveredItem = 0, selectedItem = 0;
  int32_t scrollStep = 10;
  uint8_t highlightsShown = 1;
  uint8_t pressed = 0, pressedOnTrack = 0, hovering = 0;
  uint8_t highlightsEnabled = 1;

 private:
  int32_t RowStep() const;
  void ClampOffset(int64_t value);
  void DrawSurfaceAt(SurfaceEntry* surface, int32_t x, int32_t y);
  bool InsideStrictly(int32_t a, int32_t b, int32_t x, int32_t y) const;
};
