// The player's high-detail car allocates nothing while it ticks: the sample car
// dropped onto flat ground, one simulated second at each rate after its first tick
// (the build allocates the step save area), counted by this program's replaced
// allocation functions.
#include <gtest/gtest.h>

#include <cmath>

#include "race/dynman.h"
#include "shell/plrfile.h"
#include "tests/ai_model_alloc/allocation_counter.h"
#include "tests/race/plane_ground.h"
#include "tests/vehicle/vehdata_fixture.h"
#include "vehicle/hdvehicle.h"

namespace {

class HDTickAllocation : public swtest::SampleCarTest {};

TEST_F(HDTickAllocation, ASecondOfTicksAllocatesNothing) {
  for (int32_t rate : {1, 0}) {
    SCOPED_TRACE(testing::Message() << "Half Rate " << rate);
    gDynMan.ResetAllSlots();
    gPlayerFile.halfRate.value = rate;
    VehicleSlot& s = gDynMan.slots[0];
    ASSERT_TRUE(s.AssignVehicle(0));
    CopyBounded(s.setupPath, "SEASON04\\VEHICLES\\STELLWYN\\ai.svm", sizeof s.setupPath - 1);
    s.dynamics.SetControlMode(0, false);
    s.dynamics.Reset();
    HDVehicle& h = gHDVehicle;
    ASSERT_TRUE(h.Built());
    racetest::BuildPlaneGround(0, 0, 0);
    double low = 1e9;
    for (const HDCorner& c : h.corners) low = std::fmin(low, c.wheel->position.y - c.radius);
    const double up[3] = {0, 0.01 - low, 0};
    h.Translate(up);

    const int32_t hz = rate ? 160 : 320;
    h.Step(1.0 / hz);
    allocation_counter::Start();
    for (int32_t k = 2; k <= hz + 1; ++k) h.Step(static_cast<double>(k) / hz);
    EXPECT_EQ(allocation_counter::Stop(), 0);
    EXPECT_EQ(h.nonFiniteSteps, 0);
    EXPECT_GT(h.body->velocity.Length(), 0.0);  // it did move: falling, then bouncing
  }
}

}  // namespace
