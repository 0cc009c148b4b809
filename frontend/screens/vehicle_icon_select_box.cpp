/*
 * Loads one icon per active car and draws it beside the select box row mapped to that car.
 * RebuildIcons fills icons_ in active-list order, SetRowIcon maps rows to indexes in that list,
 * and IconOfRow joins the two. DrawRows moves the icons to the rows on view, and Paint draws them
 * before the base class paints. After the active list changes, the icons must be rebuilt for the
 * indexes to match again.
 */
#include "frontend/screens/vehicle_icon_select_box.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/owned_string.h"
#include "common/trace.h"
#include "presentation/util.h"
#include "race/dynman.h"
#include "race/vehicle_slot.h"

namespace {

constexpr uint32_t kOpaqueWhite = 0xFFFFFFFFu;
constexpr char kIconSuffix[] = "icon.tga";

// Callers multiply in 64 bits and clamp after dividing, so large coordinates saturate instead of
// wrapping.
int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Layout units (800 x 600) to the screen's pixels.
int32_t PixelsX(int64_t x) { return Clamp32(x * ScreenWidth() / 800); }
int32_t PixelsY(int64_t y) { return Clamp32(y * ScreenHeight() / 600); }

}  // namespace

VehicleIconSelectBox::VehicleIconSelectBox() { std::fill(std::begin(rowIcon_), std::end(rowIcon_), -1); }

VehicleIconSelectBox::~VehicleIconSelectBox() { ReleaseIcons(); }

bool VehicleIconSelectBox::IconPath(const char* vehicle_path, char* out, size_t size) {
  if (!out || size == 0) return false;
  out[0] = '\0';
  if (!vehicle_path) return false;
  const size_t n = strnlen(vehicle_path, 1024);
  // The last '.', anywhere in the path (a dotted folder with a bare file name too).
  size_t stem = n;
  for (size_t i = n; i > 0; --i)
    if (vehicle_path[i - 1] == '.') {
      stem = i - 1;
      break;
    }
  // The suffix size includes its terminator: "Cars\A\b.veh" keeps 8 characters and needs 8 + 9 =
  // 17 bytes. On failure out stays an empty string.
  if (stem + sizeof kIconSuffix > size) return false;
  std::memcpy(out, vehicle_path, stem);
  std::memcpy(out + stem, kIconSuffix, sizeof kIconSuffix);
  return true;
}

void VehicleIconSelectBox::ReleaseIcons() {
  for (auto& icon : icons_)
    if (icon) icon->Release();
  icons_.clear();
}

void VehicleIconSelectBox::RebuildIcons() {
  ReleaseIcons();
  const int32_t n = gDynMan.ActiveCountBounded();
  icons_.reserve(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    const VehicleSlot* car = gDynMan.activeList[i];
    char path[sizeof car->vehiclePath + sizeof kIconSuffix];
    std::unique_ptr<NamedSprite> icon;
    if (car && IconPath(car->vehiclePath, path, sizeof path)) {
      icon = std::make_unique<NamedSprite>();
      if (icon->Load(path, kOpaqueWhite, path, 0, 0, 0, kIconPixels, kIconPixels, 0, nullptr) != 0) {
        SW_TRACE(2, "No icon for car %d: %s", car->slotId, path);
        icon->Release();
        icon.reset();
      } else {
        // One 32nd by one 24th of the screen is 25 by 25 in 800 x 600 layout units.
        icon->SetSize(ScreenWidth() / 32, ScreenHeight() / 24);
      }
    }
    // A null is stored for a car without an icon, so positions stay equal to active-list indexes.
    icons_.push_back(std::move(icon));
  }
  // Must be set before PlaceIcons, which reads it.
  iconOffset = kPlacedIconOffset;
  PlaceIcons();
}

void VehicleIconSelectBox::SetRowIcon(int32_t row, int32_t active_index) {
  // The index is stored unchecked and IconOfRow tests it on use, so rows may be mapped before the
  // icons are loaded.
  if (row >= 0 && row < kMaxRows) rowIcon_[row] = active_index;
}

int32_t VehicleIconSelectBox::RowIcon(int32_t row) const { return row >= 0 && row < kMaxRows ? rowIcon_[row] : -1; }

const NamedSprite* VehicleIconSelectBox::Icon(int32_t active_index) const {
  return active_index >= 0 && active_index < IconCount() ? icons_[static_cast<size_t>(active_index)].get() : nullptr;
}

NamedSprite* VehicleIconSelectBox::IconOfRow(int32_t row) const {
  const int32_t i = RowIcon(row);
  return row < RowCount() && i >= 0 && i < IconCount() ? icons_[static_cast<size_t>(i)].get() : nullptr;
}

void VehicleIconSelectBox::PlaceIcons() {
  Layout();
  if (rowHeight <= 0) return;
  // Negative spacing counts as none. With a first top of 100, height 20 and spacing 5, the third
  // visible row is at 100 + 2 * 25 = 150, or pixel 300 on a screen 1200 high.
  const int64_t pitch = int64_t{rowHeight} + std::max(rowSpacing, 0);
  const int64_t first_top = GetPointY(2) > 0 ? GetPointY(2) : top;
  const int64_t row_left = int64_t{left} + margin;
  for (int32_t d = 0; d < visibleRows; ++d) {
    NamedSprite* icon = IconOfRow(firstVisibleRow + d);
    if (icon) icon->Place(PixelsX(row_left + iconOffset), PixelsY(first_top + d * pitch), 0, 0);
  }
}

int32_t VehicleIconSelectBox::DrawRows(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) {
  const int32_t r = GenericSelectBox::DrawRows(top_, bottom_, left_, right_);
  // Placed after the base has drawn the rows, so the icons follow the current scroll position.
  PlaceIcons();
  return r;
}

int32_t VehicleIconSelectBox::Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) {
  for (int32_t d = 0; d < visibleRows; ++d) {
    NamedSprite* icon = IconOfRow(firstVisibleRow + d);
    int32_t w = 0, h = 0;
    if (icon) icon->GetSize(&w, &h);
    // An icon without a size is skipped. The icons are drawn first, so the base's painting lands
    // on top of them.
    if (w > 0 && h > 0) icon->Draw();
  }
  return GenericSelectBox::Paint(top_, bottom_, left_, right_);
}

bool VehicleIconSelectBox::ReleaseResources() {
  ReleaseIcons();
  return GenericSelectBox::ReleaseResources();
}
