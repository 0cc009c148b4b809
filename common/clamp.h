// In-place clamps used by the settings and session code.
#pragma once
#include <cstdint>

// Stores low or high when the value is outside; returns the value before clamping.
int32_t ClampInt(int32_t* value, int32_t low, int32_t high);
void ClampFloat(float* value, float low, float high);
void ClampByte(uint8_t* value, uint8_t low, uint8_t high);
