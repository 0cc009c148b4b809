// The telemetry recorder of the player's high-detail car: the geometry signature it
// checks a recording against, and the recording's close. (Telemetry issue: the
// recorder itself; its close is noted until then.)
#pragma once
#include <cstdint>

#include "race/step_probe.h"

class Telemetry {
 public:
  // Weights of the geometry signature over the wheels' horizontal coordinates, in the
  // order x0, z0, x1, z1, ... (front left, front right, rear left, rear right). Unequal,
  // so that swapping two wheels or the axes changes the sum.
  static constexpr double kGeometryWeights[8] = {1.0, 3.0, 5.0, 7.0, 11.0, 13.0, 17.0, 19.0};

  // The weighted sum of the four wheel positions' x and z (the graphics' rest positions).
  static float GeometrySignature(const float wheels[4][3]) {
    double sum = 0.0;
    for (int32_t i = 0; i < 4; ++i)
      sum += kGeometryWeights[2 * i] * wheels[i][0] + kGeometryWeights[2 * i + 1] * wheels[i][2];
    return static_cast<float>(sum);
  }

  // Closes a running recording of the car's telemetry.
  static void CloseFile() { race::NoteStep("Telemetry::CloseFile"); }
};
