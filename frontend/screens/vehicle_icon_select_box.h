// A select box whose rows show the icon of the car they stand for: one icon per
// car of the active list (the vehicle file's name with "icon.tga" for its
// extension), each row mapped to the active-list index of its car. The race grid
// and the season statistics tables are built on it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "frontend/select_box.h"

class NamedSprite;

class VehicleIconSelectBox : public GenericSelectBox {
 public:
  static constexpr int32_t kMaxRows = 48;
  static constexpr int32_t kIconPixels = 50;
  static constexpr int32_t kCreatedIconOffset = 40, kPlacedIconOffset = 30;

  VehicleIconSelectBox();
  ~VehicleIconSelectBox() override;

  // The visible rows' icons, then the scroll bar and the rows.
  int32_t Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) override;
  // The rows, then each visible row's icon placed at it.
  int32_t DrawRows(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) override;
  bool ReleaseResources() override;

  // Frees every icon, then loads one per active car in active-list order and
  // places them. A car whose icon does not load has none.
  void RebuildIcons();
  void ReleaseIcons();
  // Each visible row's icon at the row's left plus the icon offset and its top.
  void PlaceIcons();
  // Row 0..47 shows the icon of active-list entry `active_index` (-1 none).
  void SetRowIcon(int32_t row, int32_t active_index);
  int32_t RowIcon(int32_t row) const;
  int32_t IconCount() const { return static_cast<int32_t>(icons_.size()); }
  // Null for a car without an icon or outside the list.
  const NamedSprite* Icon(int32_t active_index) const;

  // The icon's file for a vehicle path: everything from the path's last '.'
  // replaced by "icon.tga" (the whole path when it has none); false when it
  // does not fit.
  static bool IconPath(const char* vehicle_path, char* out, size_t size);

  int32_t iconOffset = kCreatedIconOffset;

 private:
  NamedSprite* IconOfRow(int32_t row) const;

  std::vector<std::unique_ptr<NamedSprite>> icons_;
  int32_t rowIcon_[kMaxRows];
};
