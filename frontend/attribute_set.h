// Attribute sets: the named looks of gizmos, with their frames (rectangles of
// cached surfaces, chains of animation sub-frames), sounds, fonts, size and
// offset points.
#pragma once
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "common/owned_string.h"

class OptionsApp;
class SurfaceEntry;

struct AttributeFrame {
  int32_t left = 0, right = 0, top = 0, bottom = 0;  // picture pixels
  int32_t subFrameCount = 0;                         // on the first frame of a chain
  float secondsPerStep = 0.1f;
  int32_t animationRule = 0;
  SurfaceEntry* surface = nullptr;
  AttributeFrame* next = nullptr;     // next frame of the set
  AttributeFrame* nextSub = nullptr;  // next sub-frame of the chain

  // Takes the entry and the picture's full size as the rectangle.
  void SetSurface(SurfaceEntry* entry);
};

// 16-bit (x, y) pairs.
class PointList {
 public:
  void Append(int16_t x, int16_t y) { points_.emplace_back(x, y); }
  // Entry i; i equal to the count appends, false past it.
  bool Set(int32_t i, int16_t x, int16_t y);
  bool Get(int32_t i, int16_t* x, int16_t* y) const;
  int32_t Count() const { return static_cast<int32_t>(points_.size()); }

 private:
  std::vector<std::pair<int16_t, int16_t>> points_;
};

class AttributeSet {
 public:
  explicit AttributeSet(OptionsApp* app) : app_(app) {}
  AttributeSet(const AttributeSet&) = delete;
  AttributeSet& operator=(const AttributeSet&) = delete;

  // A frame of the surface `file` (looked up, not loaded, temporary). Null when the
  // surface is missing: with `report` an "Options Frame Add Error" box says so.
  // With whole surface the rectangle is the full picture. A parent that is one of
  // the set's frames gets the new frame at the end of its sub-frame chain;
  // otherwise the frame is the set's next frame.
  AttributeFrame* AddFrame(int32_t top, int32_t bottom, int32_t left, int32_t right, const char* file,
                           bool whole_surface, bool report, AttributeFrame* parent);
  // Frame i (0-based), null past the count; sub-frames chained after frame i.
  AttributeFrame* Frame(int32_t i) const;
  int32_t FrameCount() const { return static_cast<int32_t>(frames_.size()); }
  int32_t SubFrameCount(int32_t i) const;

  // A negative side is stored as 0.
  void SetSize(int32_t width, int32_t height);
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  // Points 0 and 1 of the offset points, given only when the set holds more than two.
  bool GetSecondaryOffsets(int16_t* x0, int16_t* y0, int16_t* x1, int16_t* y1) const;

  OwnedString name;
  OwnedString sounds[5];  // click, release, focus, lost focus, drag
  OwnedString fonts[4];
  PointList offsets;

 private:
  OptionsApp* app_;
  std::vector<AttributeFrame*> frames_;                  // the set's frames in order
  std::vector<std::unique_ptr<AttributeFrame>> owned_;  // every frame, sub-frames too
  int32_t width_ = 0, height_ = 0;
};
