// The items of a scroll box: small objects, not gizmos, behind one interface the
// box lays out, draws, hit-tests and sorts. A surface picture, a stand-in for
// another gizmo, and a picture with a caption; the game adds its own kinds.
#pragma once
#include <cstdint>

#include "common/owned_string.h"

class BaseGizmo;
class SurfaceEntry;

class ScrollBoxItem {
 public:
  explicit ScrollBoxItem(BaseGizmo* owner_box) : ownerBox(owner_box) {}
  virtual ~ScrollBoxItem() = default;
  ScrollBoxItem(const ScrollBoxItem&) = delete;
  ScrollBoxItem& operator=(const ScrollBoxItem&) = delete;

  virtual int32_t GetWidth() const { return width; }
  virtual int32_t GetHeight() const { return height; }
  // Draws at the item's own position.
  virtual void DrawItem() { DrawAt(x, y); }
  virtual void DrawAt(int32_t, int32_t) {}
  // "" when unset; the box shows it as its tooltip while the item is hovered.
  virtual const char* GetText() const { return text.CStr(); }
  virtual void SetItemVisible(uint8_t flag) { visible = flag; }

  void SetItemText(const char* value) { text.Assign(value ? value : ""); }
  void SetPosition(int32_t x_, int32_t y_) {
    x = x_;
    y = y_;
  }
  void SetClip(int32_t left_, int32_t right_, int32_t top_, int32_t bottom_) {
    clipLeft = left_;
    clipRight = right_;
    clipTop = top_;
    clipBottom = bottom_;
  }
  // Within x .. x + width and y .. y + height, both ends included.
  bool HitTest(int32_t px, int32_t py) const;
  // This item's text sorts before the other's, byte-wise.
  bool CompareItemText(const ScrollBoxItem& other) const;

  int32_t width = 0, height = 0;
  int32_t x = 0, y = 0;  // layout pixels
  OwnedString text;
  int32_t clipTop = 0, clipBottom = 0, clipLeft = 0, clipRight = 0;
  uint8_t visible = 0;
  BaseGizmo* ownerBox = nullptr;
};

// A whole surface drawn through the owner box's quad for it.
class SurfaceItem : public ScrollBoxItem {
 public:
  using ScrollBoxItem::ScrollBoxItem;
  int32_t GetWidth() const override;
  int32_t GetHeight() const override;
  void DrawAt(int32_t x_, int32_t y_) override;
  // Binds the surface (null unbinds) and takes its size.
  void SetSurface(SurfaceEntry* entry);

  SurfaceEntry* surface = nullptr;
};

// Stands for a gizmo of the page, which draws itself there: the item moves it.
class PictureItem : public ScrollBoxItem {
 public:
  using ScrollBoxItem::ScrollBoxItem;
  // The size becomes the gizmo's width + 1 and height + 1 (0 for a side that is
  // not positive).
  void SetGizmo(BaseGizmo* g);
  void DrawAt(int32_t x_, int32_t y_) override;
  // Shows and enables the gizmo together.
  void SetItemVisible(uint8_t flag) override;

  BaseGizmo* gizmo = nullptr;
};

// A surface with a caption in a named font. The caption is drawn as given: no
// dictionary lookup.
class TextItem : public SurfaceItem {
 public:
  static constexpr int32_t kMaxCaption = 511;

  using SurfaceItem::SurfaceItem;
  // Each stores its value; while a side of the item is 0 the item first takes the
  // size of the caption measured in the font.
  void SetText(const char* value);
  void SetFont(const char* name);
  void SetFontAndText(const char* font_name, const char* value);
  // Alignment 0 x + 10, 1 centred in the width, 2 right-aligned; centred
  // vertically when lower than the item; cut from its end to the room left.
  void DrawAt(int32_t x_, int32_t y_) override;

  OwnedString caption;
  OwnedString font;
  int32_t alignment = 0;

 private:
  void TakeMeasuredSize();
};
