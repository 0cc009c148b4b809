// The scrolling pickers: the driver, profile and track lists and the
// championship's season event list (unique gizmo 3). Each fills itself at Init,
// highlights the item under the mouse, follows the profile's choice and writes
// the player's choice back.
#pragma once
#include <cstdint>
#include <string>

#include "common/owned_string.h"
#include "frontend/app_scroll_box.h"
#include "frontend/scroll_box_item.h"

struct VehicleEntry;

// A text item of the lists: `key` names what it stands for (a vehicle file, a
// profile path, a scene name); the item's own text is its sort text.
class ListTextItem : public TextItem {
 public:
  using TextItem::TextItem;
  OwnedString key;
  OwnedString label;
  char series[2] = {};    // driver items
  uint8_t roadCourse = 0;  // track items
};

// The three application lists: hover and selection shown by the item fonts
// (FONT1 normal, FONT2 hovered, FONT3 selected); firstIndex is the hovered item,
// secondIndex the one shown as selected.
class AppListBox : public AppScrollBox {
 public:
  int32_t OnMouseLeave() override;
  int32_t AfterUpdate() override;

  // Each item as wide as the box's inner width and its label's height + 8.
  ListTextItem* AddTextItem(const char* label, const char* sort_text, int32_t alignment_);
  void SortItems();
  ListTextItem* ItemAt(int32_t i) const;
  // Selects item i (its font follows at the next update); false outside.
  bool Select(int32_t i);

 protected:
  void SetItemFont(int32_t i, const char* font);
  const char* FontOf(int32_t i) const;
};

class DriverScrollList : public AppListBox {
 public:
  int32_t Init() override;
  int32_t PressHook() override;
  void OnPageEnter() override { SelectProfileVehicle(); }
  int32_t AfterUpdate() override;
  void Fill();
  static std::string SortText(const VehicleEntry& v);
  void SelectProfileVehicle();
};

class ProfileScrollList : public AppListBox {
 public:
  int32_t Init() override;
  int32_t PressHook() override;
  void OnPageLeave() override;
  int32_t AfterUpdate() override;
  void Fill();
};

class TrackScrollList : public AppListBox {
 public:
  int32_t Init() override;
  int32_t PressHook() override;
  void OnPageEnter() override { SelectProfileTrack(); }
  int32_t AfterUpdate() override;
  void Fill();
  void SelectProfileTrack();
};

// APP_Unique_ScrollBox_SeasonEventSelect.
class SeasonEventList : public AppScrollBox {
 public:
  static constexpr int32_t kIncluded = 6, kIncludedHovered = 7, kExcluded = 8, kExcludedHovered = 9;

  class EventItem : public TextItem {
   public:
    using TextItem::TextItem;
    int32_t look = 0;
    uint8_t excluded = 0;
    OwnedString trackName;
  };

  int32_t Init() override;
  int32_t OnPress() override;
  int32_t OnMouseLeave() override;
  void OnPageLeave() override;
  int32_t AfterUpdate() override;
  void ResetEventLooks();
  // Font, picture (frame `look`'s first surface) and width of a look.
  void SetLook(EventItem* item, int32_t look);
  EventItem* EventAt(int32_t i) const;
  int32_t IncludedCount() const;
  void Fill();

  uint8_t layoutPending = 0;
  int32_t lastHovered = -1;
};
