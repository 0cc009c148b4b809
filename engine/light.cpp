/*
 * Fills in the values that the lighting code later reads from a light. Colours are stored already
 * multiplied by their intensity, so an intensity must be set before the colour it should scale;
 * changing it later leaves the stored colour as it was. Callers number the colours and intensities
 * 1 to 3, while the arrays start at 0.
 */
#include "engine/light.h"

#include <cmath>

#include "common/owned_string.h"
#include "engine/scene.h"

namespace {
// Setters of colour, intensity, position, direction and range mark the lights
// of the first listed scene changed (a light does not know its scene).
void MarkChanged() {
  if (VornScene* s = engine_scenes::First()) s->flags |= 0x800;
}
}  // namespace

void VornLight::SetName(const char* n, uint32_t type) {
  CopyBounded(name, n ? n : "", sizeof(name) - 1);
  // Adds to the flags and clears none, so the default bits survive.
  flags |= type;
}

void VornLight::SetActive(bool on) { flags = on ? (flags | kActive) : (flags & ~kActive); }
void VornLight::SetCastShadow(bool on) { flags = on ? (flags | kCastShadow) : (flags & ~kCastShadow); }

void VornLight::SetColour(int number, int r, int g, int b) {
  MarkChanged();
  if (number < 1 || number > 3) return;
  // The product is what is stored: r = 128 with intensity 0.5 gives about 0.251.
  const float k = intensity[number - 1];
  colour[number - 1][0] = static_cast<float>(r) / 255.0f * k;
  colour[number - 1][1] = static_cast<float>(g) / 255.0f * k;
  colour[number - 1][2] = static_cast<float>(b) / 255.0f * k;
}

void VornLight::SetColourRGB(int number, uint32_t rgb) {
  SetColour(number, static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
            static_cast<int>(rgb & 0xFF));
}

void VornLight::SetIntensity(int number, float value) {
  MarkChanged();
  if (number >= 1 && number <= 3) intensity[number - 1] = value;
}

void VornLight::GetIntensity(int number, float* out) const {
  if (out && number >= 1 && number <= 3) *out = intensity[number - 1];
}

void VornLight::SetPosition(float x, float y, float z) {
  MarkChanged();
  position = {x, y, z};
}

void VornLight::SetDirection(float x, float y, float z) {
  MarkChanged();
  const float len = std::sqrt(x * x + y * y + z * z);
  // A zero vector is kept as it is, which avoids dividing by 0.
  direction = len != 0.0f ? VornVec3{x / len, y / len, z / len} : VornVec3{x, y, z};
}

void VornLight::GetDirection(float* x, float* y, float* z) const {
  if (x) *x = direction.x;
  if (y) *y = direction.y;
  if (z) *z = direction.z;
}

void VornLight::SetRange(float r) {
  MarkChanged();
  range = r;
}

void VornLight::SetPlane(int index, float a, float b, float c, float d) {
  // d is negated so that a point is inside when a*x + b*y + c*z <= w: (1, 0, 0, -5) stores w = 5.
  if (index >= 0 && index < 6) planes[index] = {a, b, c, -d};
}
