// One end of a mark strip (the groove, the tyre marks).
#pragma once
#include <cstdint>

// Centre, half-width vector, the texture coordinates at its two sides and its
// colour (alpha in the top byte).
struct GrooveSection {
  float centre[3] = {};
  float halfWidth[3] = {};
  float trim[2] = {0.0f, 1.0f};
  uint32_t colour = 0xFFFFFFu;
};
