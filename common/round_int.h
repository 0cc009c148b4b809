// Rounding of displayed figures to whole numbers: halves go to the even neighbour,
// and a figure outside the integer range (or NaN, from a hand-edited file) is
// clamped first, so the conversion is always defined.
#pragma once
#include <cmath>
#include <cstdint>

inline int32_t RoundToInt(double x) {
  if (!(x == x)) return 0;
  if (x >= 2147483647.0) return INT32_MAX;
  if (x <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(std::nearbyint(x));  // the default mode rounds halves to even
}
