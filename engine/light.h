// Scene lights: directional (the sun), static and moving omni lights, and
// volume lights bounded by six planes.
#pragma once
#include <cstdint>

#include "engine/engine.h"
#include "engine/maths.h"

class VornLight : public VornObject {
 public:
  static constexpr uint32_t kDirectional = 0x1;
  static constexpr uint32_t kMovingOmni = 0x2;
  static constexpr uint32_t kStaticOmni = 0x4;
  static constexpr uint32_t kVolume = 0x8;
  // VornMesh::ChooseLights passes over an omni light with this bit.
  static constexpr uint32_t kNotChosen = 0x20;
  static constexpr uint32_t kActive = 0x80;
  // Full strength within the range instead of a linear fall to 0 at its edge; the range still cuts
  // the light off.
  static constexpr uint32_t kNoAttenuation = 0x100;
  static constexpr uint32_t kCastShadow = 0x800;

  void SetName(const char* name, uint32_t type);
  void SetActive(bool on);
  void SetCastShadow(bool on);
  void SetColour(int number, int r, int g, int b);
  void SetColourRGB(int number, uint32_t rgb);
  void SetIntensity(int number, float value);
  void GetIntensity(int number, float* out) const;
  void SetPosition(float x, float y, float z);
  void SetDirection(float x, float y, float z);
  void GetDirection(float* x, float* y, float* z) const;
  void SetRange(float range);
  void SetPlane(int index, float a, float b, float c, float d);
  // One bit per kind of light; reads 0 until SetName has added one.
  uint32_t Type() const { return flags & 0xF; }

  // kActive and kNoAttenuation (0x80 + 0x100).
  uint32_t flags = 0x180;
  // Each row already includes its intensity.
  float colour[3][3] = {{0, 0, 0}, {1, 1, 1}, {1, 1, 1}};
  float intensity[3] = {1, 1, 1};
  VornVec3 position;
  VornVec3 direction{0, -1, 0};
  float range = 0.0f;
  // Volume lights are tested in world space; a point must satisfy x*px + y*py + z*pz <= w for all
  // six.
  VornVec4 planes[6];
  char name[16] = {};
  VornLight* prev = nullptr;
  VornLight* next = nullptr;
};
