// Generic texts: CAPTION1's translation split at "|" into lines, aligned left,
// centred or right, either cut to a maximum width or with the rectangle grown to
// fit the text.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/base_gizmo.h"

class GenericText : public InertGizmo {
 public:
  static constexpr int32_t kLeft = 1, kCentre = 2, kRight = 3;
  static constexpr int32_t kMaxLines = 16;

  explicit GenericText(int32_t alignment_ = kLeft) : alignment(alignment_) {}

  // The set's FONT1 when there is a set, then DrawLines.
  int32_t Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) override;

  int32_t DrawLines(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_);
  // -1 for null; the caption changes only when the text differs.
  int32_t SetText(const char* text);
  void SetAlignment(int32_t a) { alignment = a; }
  void SetMaxWidth(int32_t w) { maxWidth = w; }

  int32_t alignment;
  int32_t maxWidth = -1;  // below 1: the rectangle fits the text
  std::vector<std::string> lines;  // as last drawn
};
