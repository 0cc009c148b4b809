// GaugeDial: a round dial with a rotating needle, shared by the HUD's dashboard and
// the cockpit gauges. The reading is a converted, clamped value of one kind; the
// needle sweeps from the start angle to the end angle over the kind's range.
#pragma once
#include <cstdint>

class VornBitmap;
class VornPolygon;
class VornTexture;

class GaugeDial {
 public:
  enum Kind : int32_t { kRpm = 0, kWaterTemp = 1, kOilTemp = 2, kOilPressure = 3, kFuelPressure = 4 };
  // The degree-to-radian factor the needles use (not pi / 180).
  static constexpr float kRadiansPerDegree = 0.01745433f;

  // The shown value of a raw one (rad/s, kelvin or kPa) and the kind's range; false
  // for an unknown kind.
  static bool Convert(int32_t kind, float raw, float& value, float& minimum, float& maximum);
  // Stores value - minimum and the range of the kind (nothing for an unknown kind).
  void SetReading(int32_t kind, float raw);
  void SetSweep(float start_degrees, float end_degrees) {
    startAngle = start_degrees;
    endAngle = end_degrees;
  }
  // Needle angle in degrees: direction 0 sweeps down from the start, 1 up, any other
  // stays at the start.
  float NeedleDegrees() const;
  // The needle quad's corners (x, y) on the screen, y growing downward: at half its
  // diagonal from its centre, at the needle angle +- the angle between the needle's
  // length and its half-diagonal, the tip pair first.
  void NeedleCorners(float corners[4][2]) const;

  // The dial's art over (x, y, width, height) of its target, and the needle's art
  // centred on the dial at the needle picture's size times the scale. Each is 0, or
  // 1 when the picture does not load (the dial then draws without it).
  int32_t LoadDial(const char* texture, float x, float y, float width, float height);
  // The dial at (x, y) at its picture's size times (scale_x, scale_y).
  int32_t LoadDialScaled(const char* texture, float x, float y, float scale_x, float scale_y);
  int32_t LoadNeedle(const char* texture, float scale_x, float scale_y);
  // Frees the quads and gives the pictures back.
  void Release();
  // Stores the reading, then draws the dial and the needle turned to it onto
  // `target` (null: the screen).
  void SetValue(int32_t kind, float raw, VornBitmap* target);

  int32_t direction = 0;
  float startAngle = 0.0f, endAngle = 0.0f;
  float value = 0.0f, range = 0.0f;
  // The needle rectangle: centre and size in pixels.
  float needleX = 0.0f, needleY = 0.0f, needleWidth = 0.0f, needleHeight = 0.0f;
  float dialX = 0.0f, dialY = 0.0f, dialWidth = 0.0f, dialHeight = 0.0f;
  VornPolygon* dialQuad = nullptr;
  VornPolygon* needleQuad = nullptr;
  VornTexture* dialTexture = nullptr;
  VornTexture* needleTexture = nullptr;

 private:
  void PlaceDial(float x, float y, float width, float height);
};
