// Generic_Tab_NavBar: a bar of tabs arranged as a tree, configured by its
// CUSTOMDATA block, showing one row of tabs per open level and changing pages
// when a tab is chosen. The root tab is never drawn; its children form the first
// row, and each child row is centred under its parent, one row pitch lower.
#pragma once
#include <cstdint>
#include <cstdio>

#include "common/owned_string.h"
#include "common/ptr_list.h"
#include "frontend/base_gizmo.h"
#include "presentation/util.h"

class ConfigLine;

// A tab's sprite, drawn blended by its colour's alpha also without a texture
// (the toolkit blends only textured sprites; the tab colours are half opaque).
class TabSprite : public NamedSprite {
 public:
  void BlendByAlpha();
};

struct TabEntry {
  TabEntry() = default;
  // Frees the children.
  ~TabEntry() { children.DeleteAll(); }
  TabEntry(const TabEntry&) = delete;
  TabEntry& operator=(const TabEntry&) = delete;

  TabEntry* Child(int32_t i) const { return static_cast<TabEntry*>(children.ItemAt(i)); }
  int32_t ChildCount() const { return children.Count(); }
  // Appends an owned child and becomes its parent.
  void AddChild(TabEntry* child);

  OwnedString name;
  OwnedString page;
  OwnedString autoSelectChild;
  TabEntry* parent = nullptr;
  PtrList children;  // owned TabEntry
  uint8_t unselected = 1;
  TabSprite sprite;
  int32_t x = 0, y = 0;  // layout units, as laid out
};

struct TabBarSettings {
  int32_t tabWidth = 100;
  int32_t tabHeight = 40;
  int32_t spaceHorizontal = 5;
  int32_t spaceVertical = 5;
  uint32_t colourNotSelected = 0x80000000u;
  uint32_t colourSelected = 0x80FFFF00u;
  uint32_t colourRollover = 0x80000000u;
  float rolloverPulseTime = 0.75f;  // kept and written back; nothing else reads it
  float fontScale = 1.0f;
  uint32_t fontColourNotSelected = 0xFFFFFFFFu;
  uint32_t fontColourSelected = 0xFFFFFFFFu;
  uint32_t fontColourRollover = 0xFFFFFFFFu;
};

class GenericTabNavBar : public BaseGizmo {
 public:
  // A block line holds up to 383 characters.
  static constexpr int32_t kBlockLineChars = 384;
  // Tabs nest at most this deep (the root is level 1) and number at most this
  // many; further ones are read over and dropped.
  static constexpr int32_t kMaxTabDepth = 16;
  static constexpr int32_t kMaxTabs = 256;

  GenericTabNavBar() = default;
  ~GenericTabNavBar() override;

  int32_t Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) override;
  bool ReadCustomData(Options_OSC_Reader* reader) override;
  bool WriteCustomData(std::FILE* file, int32_t indent) override;
  void OnPageEnter() override;
  void OnLoaded() override;
  int32_t OnPress() override;
  int32_t OnRelease() override { return 0; }
  int32_t OnHold() override { return 0; }
  int32_t PressHook() override { return 0; }
  int32_t ReleaseHook() override { return 0; }
  // A bar moved since it was laid out (a page's offset, MoveBy) lays out again.
  int32_t Init() override;
  int32_t Update() override { return 0; }

  void WriteTab(std::FILE* file, const TabEntry* tab, int32_t indent) const;
  // Start of the tab's child row (layout units) and the sprites of the subtree.
  void LayoutRow(TabEntry* tab, int64_t x, int64_t y, bool centred);
  // The right-most and bottom-most sprite edges, screen pixels.
  void MeasureTree(const TabEntry* tab, int32_t* right_px, int32_t* bottom_px) const;
  void DrawRow(const TabEntry* row_parent);
  // The pointer (layout units) over the tab's sprite, edges included.
  bool TabHit(const TabEntry* tab, int32_t x, int32_t y) const;
  // Pages change through FindPage/ShowPage without history; a Page naming no
  // page changes none.
  void SelectTab(TabEntry* tab, bool with_parents, bool auto_child, bool change_page);
  // Adds the tab's child row unless it is shown already.
  void ShowRow(TabEntry* tab);
  void ClearRows() { rows.DeleteAll(); }
  TabEntry* ShownRow(int32_t i) const { return static_cast<TabEntry*>(rows.ItemAt(i)); }
  int32_t ShownRowCount() const { return rows.Count(); }
  // The first tab (depth first, a tab before its children) whose Page is the
  // name, without case; null when none.
  TabEntry* FindTabOfPage(const char* page_name) const;
  void FreeTree();
  int32_t TabCount() const { return tabCount; }

  TabEntry* root = nullptr;
  PtrList rows;  // not owned: the tabs whose child rows are shown, in order
  OwnedString texture;
  TabBarSettings settings;
  int32_t tabCount = 0;

 private:
  class BlockReader;
  TabEntry* ReadTab(BlockReader& in, const char* name, int32_t level);
  void DropTab(BlockReader& in, const char* why);
  void SettingLine(ConfigLine& line);
  void ChangePage(const TabEntry* tab);

  bool laidOut_ = false;
  int32_t laidOutLeft_ = 0, laidOutTop_ = 0;
  int32_t droppedTabs_ = 0;
};
