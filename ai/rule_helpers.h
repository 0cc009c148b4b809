// Small readings of a car the rule step and the caution order share.
#pragma once
#include <cmath>

#include "ai/waypoint.h"
#include "race/dynman.h"
#include "shell/game.h"

namespace rules {

inline bool Authority() { return (gGame.controlFlags & 1) != 0; }

inline bool IsLocalPlayerCar(const VehicleSlot& s) { return &s == gDynMan.playerSlot && s.IsLocalPlayer(); }

inline float Speed(const VehicleDynamics& d) {
  const float* v = d.velocity;
  return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// The unit direction of travel along the path at w (zero where the path has no length).
inline void PathDirection(const Waypoint& w, float out[3]) {
  const float* from = w.next ? w.pos : w.prev ? w.prev->pos : w.pos;
  const float* to = w.next ? w.next->pos : w.pos;
  const float d[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
  const float n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  for (int k = 0; k < 3; ++k) out[k] = n > 0.0f ? d[k] / n : 0.0f;
}

}  // namespace rules
