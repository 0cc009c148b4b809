// The base of everything on a front-end screen: a rectangle in the 800 x 600
// layout, an optional second rectangle kept as offsets from the first one's
// top-left corner, and an upper-case name.
#pragma once
#include <cstdint>

#include "common/owned_string.h"

// a + b held within the 32-bit range.
int32_t ClampedSum(int64_t a, int64_t b);

class OptionsObject {
 public:
  OptionsObject() = default;
  virtual ~OptionsObject() = default;
  OptionsObject(const OptionsObject&) = delete;
  OptionsObject& operator=(const OptionsObject&) = delete;

  // The second rectangle's absolute edges; -1 without one.
  virtual int32_t GetLeft() const;
  virtual int32_t GetTop() const;
  virtual int32_t GetRight() const;
  virtual int32_t GetBottom() const;
  // Inside the rectangle, edges included.
  virtual bool HitTest(int32_t x, int32_t y) const;

  void SetRect(int32_t top_, int32_t bottom_, int32_t left_, int32_t right_);
  // From absolute edges (stored relative to left and top) or from offsets.
  void SetSecondRectEdges(int32_t left_edge, int32_t top_edge, int32_t right_edge, int32_t bottom_edge);
  void SetSecondRectOffsets(int32_t x1_, int32_t y1_, int32_t x2_, int32_t y2_);
  bool HasSecondRect() const { return !(x1 == -1 && y1 == -1 && x2 == -1 && y2 == -1); }
  // Moves the top-left corner to (x, y), the size kept.
  void MoveTo(int32_t x, int32_t y);
  void SetSize(int32_t w, int32_t h);
  void ShiftBy(int32_t dx, int32_t dy);
  // Stored upper-cased; null keeps the name.
  void SetName(const char* text);
  const char* GetName() const { return name.CStr(); }

  int32_t top = 0, bottom = 0, left = 0, right = 0;
  int32_t x1 = -1, y1 = -1, x2 = -1, y2 = -1;
  OwnedString name;
};
