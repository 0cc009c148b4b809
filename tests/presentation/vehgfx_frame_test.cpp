// Per-frame looks a car keeps without a scene: the spin model by spin rate, the tyre
// kind forcing a refresh, and the flap steps.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "presentation/vehgfx.h"

namespace {

TEST(VehicleFrame, SpinModelsByRateAndTheTyreKindRefresh) {
  const struct {
    float rate;
    int32_t model;
  } cases[] = {{15.9f, 0}, {16.0f, 1}, {63.9f, 1}, {64.0f, 2}, {-64.0f, 2}, {-16.0f, 1},
               {std::numeric_limits<float>::quiet_NaN(), 0}};
  VehicleGraphics g;
  for (const auto& k : cases) {
    g.SetWheelSpinModel(2, k.rate);
    EXPECT_EQ(g.wheels[2].spinModel, k.model) << k.rate;
  }
  g.SetWheelSpinModel(4, 100.0f);  // no such wheel
  g.SetTireKind(1);
  EXPECT_EQ(g.tireKind, 1);
  for (const VehicleGraphics::Wheel& w : g.wheels) EXPECT_EQ(w.spinModel, -1);
  g.SetWheelSpinModel(0, 0.0f);
  EXPECT_EQ(g.wheels[0].spinModel, 0);
}

TEST(VehicleFrame, FlapsRiseAndFallInSteps) {
  const struct {
    float trigger;
    float level;
  } steps[] = {{30, 0.3f}, {30, 0.6f}, {30, 0.9f}, {30, 0.9f}, {25, 0.6f}, {0, 0.3f}, {0, 0.0f}, {-5, 0.0f}};
  VehicleGraphics g;
  for (const auto& s : steps) {
    g.UpdateFlaps(s.trigger);
    EXPECT_NEAR(g.flapLevel, s.level, 1e-6f) << s.trigger;
    EXPECT_LE(g.flapLevel, 0.9f);
  }
}

}  // namespace
