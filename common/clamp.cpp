/*
 * Pulls values into a range in place; a NaN float fails both comparisons and so stays NaN.
 */
#include "common/clamp.h"

int32_t ClampInt(int32_t* value, int32_t low, int32_t high) {
  const int32_t old = *value;
  if (old < low) *value = low;
  else if (old > high) *value = high;
  return old;
}

void ClampFloat(float* value, float low, float high) {
  if (*value < low) *value = low;
  else if (*value > high) *value = high;
}

void ClampByte(uint8_t* value, uint8_t low, uint8_t high) {
  if (*value < low) *value = low;
  else if (*value > high) *value = high;
}
