// Render: full-screen colour effects through the display's gamma ramp, set at
// once or faded from one effect to another; and the phase entries.
#pragma once
#include <cstdint>
#include <functional>

class Render {
 public:
  // Effect types: 0 black, 1 60000, 2 identity, 3-6 2/4/8/16 levels, 7-10
  // brightening curves; any other type leaves the ramp as given.
  static void BuildGammaRamp(int type, uint16_t ramp[768]);
  void ApplyGammaEffect(int type);
  void FadeGammaEffect(int from_type, int to_type, float seconds, bool wait);
  // Test seam: each fade's arguments, before it runs.
  std::function<void(int from_type, int to_type, float seconds, bool wait)> fadeProbe;
  void Init();
  void Restart();
  void Post();
};

extern Render gRender;
