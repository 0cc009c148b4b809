// The player's high-detail car after ticks its model could not take: one or two failed
// ticks leave it where its last tick began; three in a row hand it to the recovery
// path, which sets it down at its last good position, still and whole, and the model
// ticks on from there.
#include <gtest/gtest.h>

#include <cmath>

#include "presentation/specialfx.h"
#include "race/dynman.h"
#include "tests/race/plane_ground.h"
#include "tests/vehicle/vehdata_fixture.h"
#include "vehicle/hdvehicle.h"

namespace {

class FailedModelRecoveryTest : public swtest::SampleCarTest {
 protected:
  void SetUp() override {
    SampleCarTest::SetUp();
    if (HasFatalFailure()) return;
    gDynMan.ResetAllSlots();
  }
};

TEST_F(FailedModelRecoveryTest, ThreeFailedTicksInARowPutTheCarBackAtItsLastGoodPosition) {
  HDVehicle& h = BuildPlayerCar(1);
  VehicleDynamics& d = gDynMan.slots[0].dynamics;
  racetest::BuildPlaneGround(0, 0, 0);
  for (TerrainSurface& s : gSpecialFX.surfaces) s.dryGrip = 1.0f;
  double low = 1e9;
  for (const HDCorner& c : h.corners) low = std::fmin(low, c.wheel->position.y - c.radius);
  const double up[3] = {0, 0.01 - low, 0};
  h.Translate(up);
  int32_t k = 0;
  for (; k < 320; ++k) d.Step(static_cast<float>(k + 1) / 160.0f);  // on its springs
  // Where the recovery pass last saw every wheel on the ground.
  for (int i = 0; i < 3; ++i) d.lastGoodPosition[i] = d.position[i];
  d.hasLastGoodPosition = true;
  const float good[3] = {d.position[0], d.position[1], d.position[2]};
  // Carried 20 m on, and there its model goes wrong tick after tick.
  const double on[3] = {0, 0, -20};
  h.Translate(on);
  const double point[3] = {0, 0, 0}, nan_force[3] = {std::nan(""), 0, 0};
  const Vec3 stuck = h.body->position;
  for (int32_t n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    h.AddForceAtPoint(point, nan_force);
    d.Step(static_cast<float>(++k) / 160.0f);
    if (n < 3) {
      EXPECT_EQ(h.body->position, stuck);
      continue;
    }
    // Handed over: at the last good position, still.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(d.position[i], good[i], 1e-3) << i;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(d.velocity[i], 0.0f) << i;
  }
  EXPECT_EQ(h.nonFiniteSteps, 3);
  // The force was the failure; without it the car ticks on, settling where it was set.
  h.ClearExternalForces();
  for (int32_t n = 0; n < 320; ++n) d.Step(static_cast<float>(++k) / 160.0f);
  EXPECT_EQ(h.nonFiniteSteps, 3);
  EXPECT_NEAR(d.position[2], good[2], 0.05);
  double loads = 0;
  for (const HDCorner& c : h.corners) loads += c.tireLoad;
  EXPECT_GT(loads, 0.0);
}

}  // namespace
