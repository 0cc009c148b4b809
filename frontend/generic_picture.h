// Generic pictures: a static picture of its first frame (or a dark fill without
// one) and the etched three-coloured border with a title gap.
#pragma once
#include <cstdint>

#include "frontend/attribute_set.h"
#include "frontend/base_gizmo.h"

class GenericStaticPicture : public InertGizmo {
 public:
  static constexpr uint32_t kFillColour = 0x010101u;

  int32_t Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) override;
  int32_t Update() override;
  // The frame shown: frame 0 of the set; derived pictures may fill and return
  // their own.
  virtual const AttributeFrame* GetFrame() { return GetAttributeFrame(0); }
  virtual int32_t UpdatePicture() { return 0; }

  AttributeFrame ownFrame;
  uint8_t noFrame = 1;
};

class GenericThreeColoredBorder : public InertGizmo {
 public:
  // Three rings one pixel apart; -1 without both gap points, -2 when smaller
  // than 10 either way.
  int32_t Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) override;

  const uint32_t outer = 0x7C7C7Cu, middle = 0x323232u, inner = 0x0C0C0Cu;
};

// Layout x and y as screen pixels (screen width / 800, height / 600, truncated).
int32_t LayoutToPixelX(int32_t x);
int32_t LayoutToPixelY(int32_t y);
