// In-place clamps used by the settings and session code.
#pragma once
#include <cstdint>

// Stores low or high when the value is outside; returns the value before clamping.
int32_t ClampInt(int32_t* value, int32_t low, int32_t high);
void ClampFloat(float* value, float low, float high);
void ClampByte(uint8_t* value, uint8_t low, uint8_t high);

// Truncation toward zero that is defined for every input: NaN gives 0, values
// beyond the 32-bit range their bound.
inline int32_t SaturatingTruncate(double v) {
  if (v != v) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}
