// The roof flaps: raised in steps while the dynamics' trigger stays high.
#include <algorithm>

#include "presentation/vehgfx.h"

namespace {

constexpr float kFlapTrigger = 25.0f;
constexpr float kFlapStep = 0.3f;
constexpr float kFlapTop = 0.9f;

}  // namespace

void VehicleGraphics::UpdateFlaps(float trigger) {
  const float level = trigger > kFlapTrigger ? std::min(flapLevel + kFlapStep, kFlapTop)
                                             : std::max(flapLevel - kFlapStep, 0.0f);
  SetFlapLevel(level);
}

void VehicleGraphics::SetFlapLevel(float level) {
  if (level == flapLevel) return;
  flapLevel = level;
  SetViewMode(viewMode, true);
}
