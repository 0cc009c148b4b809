// The race field's readings of the car being viewed for the force-feedback update.
#include <gtest/gtest.h>

#include "presentation/specialfx.h"
#include "race/dynman.h"
#include "race/force_feedback_readings.h"
#include "race/htree.h"
#include "shell/plrfile.h"
#include "tests/support/reset_managers.h"
#include "vehicle/hdvehicle.h"

namespace {

// Surface i carries the number 6 + i in sounds[0] and cell i points at surface i, so the number
// read for a wheel tells which cell it came from. Both SetUp and TearDown reset the managers,
// because the tests write to global cars and to the player file.
class FfbReadingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    gPlayerFile.noPlayer = 0;
    ASSERT_TRUE(gDynMan.HasPlayerVehicle());
    for (int32_t i = 0; i < 4; ++i) {
      surfaces[i].sounds[0] = 6 + i;  // dry, wet, grass, dirt
      cells[i].surface = &surfaces[i];
    }
  }
  void TearDown() override { swtest::ResetAllManagers(); }
  VehicleDynamics& Car(int32_t slot) { return gDynMan.slots[slot].dynamics; }
  TerrainSurface surfaces[4];
  HatCell cells[4];
};

TEST_F(FfbReadingsTest, FieldsOfTheCurrentCar) {
  ForceFeedbackReadings r;
  // A non-zero value beforehand shows that the call overwrites the record even when there is no
  // car to read.
  r.engineSpeed = 5.0f;
  race::ReadForceFeedback(r);  // no current car: a zero record, assisted
  EXPECT_EQ(r.engineSpeed, 0.0f);
  EXPECT_TRUE(r.assisted);
  EXPECT_FALSE(r.hasMatrix);

  VehicleDynamics& d = Car(0);
  // Four different values, each exact as a float, so a swapped wheel fails the plain equality
  // checks below.
  const float spins[4] = {-10.5f, -11.0f, 12.25f, -13.0f};
  for (int32_t w = 0; w < 4; ++w) {
    d.wheels[w].spin = spins[w];
    d.wheels[w].groundCellCache = &cells[w];
  }
  d.wheels[2].groundCellCache = nullptr;  // no ground cell: kind 0
  // Only part 1 is set, and below only the second front wheel reads as absent: a true part state
  // means the wheel is not present.
  d.graphics.SetPartState(1, true);
  d.engineSpeed = 640.0f;
  d.brake = 0.25f;
  d.steering = -0.5f;
  d.controlMode = 0;
  // The viewed car and the player's car must be the same slot here; otherwise the reading would
  // come back assisted.
  gDynMan.currentSlot = gDynMan.playerSlot = &gDynMan.slots[0];
  gHDVehicle.steeringFeedback = 1234.5;
  gHDVehicle.state.matrix[1] = 0.5;
  // The front tyres' grip (temperature and wear) as the high-detail car left it.
  gHDVehicle.corners[0].gripFactor = 0.75;
  gHDVehicle.corners[1].gripFactor = 0.5;
  // A third value, unlike the first two, would show up in frontGrip if the wrong corner were read.
  gHDVehicle.corners[2].gripFactor = 0.25;
  race::ReadForceFeedback(r);
  for (int32_t w = 0; w < 4; ++w) EXPECT_EQ(r.wheelSpin[w], spins[w]) << w;
  EXPECT_EQ(r.surface[0], 6);
  EXPECT_EQ(r.surface[1], 7);
  EXPECT_EQ(r.surface[2], 0);
  EXPECT_EQ(r.surface[3], 9);
  EXPECT_TRUE(r.frontPresent[0]);
  EXPECT_FALSE(r.frontPresent[1]);
  EXPECT_EQ(r.engineSpeed, 640.0f);
  EXPECT_EQ(r.brake, 0.25f);
  EXPECT_EQ(r.steering, -0.5f);
  EXPECT_FALSE(r.assisted);
  EXPECT_EQ(r.steeringLoad, 1234.5f);
  EXPECT_EQ(r.frontGrip[0], 0.75f);
  EXPECT_EQ(r.frontGrip[1], 0.5f);
  ASSERT_TRUE(r.hasMatrix);
  for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(r.matrix[i], gHDVehicle.state.matrix[i]) << i;
}

TEST_F(FfbReadingsTest, AssistedCases) {
  // A reading is unassisted only if there is a player vehicle, it is the one viewed, its control
  // mode is 0, and it is not in the pit lane with autopit on. The last two rows show that neither
  // pit condition is enough by itself.
  const struct {
    const char* name;
    int32_t noPlayer;
    bool viewingPlayer;
    int32_t controlMode;
    bool inPitLane;
    int32_t autopit;
    bool assisted;
  } cases[] = {
      {"the player drives", 0, true, 0, false, 0, false},
      {"no player vehicle", 1, true, 0, false, 0, true},
      {"another car viewed", 0, false, 0, false, 0, true},
      {"the computer drives", 0, true, 1, false, 0, true},
      {"pit lane with autopit", 0, true, 0, true, 1, true},
      {"pit lane without autopit", 0, true, 0, true, 0, false},
      {"autopit off the pit lane", 0, true, 0, false, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gPlayerFile.noPlayer = c.noPlayer;
    gPlayerFile.autopit.value = c.autopit;
    gDynMan.playerSlot = &gDynMan.slots[0];
    gDynMan.currentSlot = &gDynMan.slots[c.viewingPlayer ? 0 : 1];
    // Both cars get the same state, so in the row with another car viewed nothing but the choice
    // of slot can make the reading assisted.
    for (int32_t s : {0, 1}) {
      Car(s).controlMode = c.controlMode;
      Car(s).pitState.inPitLane = c.inPitLane;
    }
    ForceFeedbackReadings r;
    race::ReadForceFeedback(r);
    EXPECT_EQ(r.assisted, c.assisted);
  }
}

}  // namespace
