// Race control's events reach the computer drivers in the running server: the
// scripted-car bench's triggers, flags and retirements move the drivers' states.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "ai/ai_driver.h"
#include "ai/pace_car.h"
#include "ai/steward.h"
#include "race/dynman.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "tests/ai/scripted_bench.h"

namespace {

using bench::ScriptedBench;

constexpr int32_t kPace = ScriptedBench::kPaceSlot;

AIDriver& Driver(int32_t slot) { return gDynMan.slots[slot].driver; }

// The bench's cars carry no car model: a fuel load keeps their drivers from taking
// them for crippled.
void Fuel(int32_t slot) { gDynMan.slots[slot].dynamics.fuel = 50.0f; }

// From practice to the race and on to the green, the cars running and the pace car parked.
void ToGreen(ScriptedBench& b) {
  gPlayerFile.flagRules[PlayerFile::kCurrent].SetClamped(2);  // cautions on
  for (int s = 5; s <= 7; ++s) {
    b.NextSession();
    b.Step();
    ASSERT_EQ(gGame.sessionType, s);
  }
  ASSERT_TRUE(b.RunUntil([] { return gGame.racePhase == 3; }, 45.0));
  for (int i = 0; i < 2; ++i) {
    b.PlaceAtItsSpot(i);
    b.SetSpeed(i, 30.0f);
  }
  b.SetPaceCarOnTrack(false);
  ASSERT_TRUE(b.RunUntil([] { return gGame.racePhase == 5; }, 120.0));
  for (int i = 0; i < 2; ++i) b.SetSpeed(i, 50.0f);
}

TEST(BenchDriverTest, TheLineTheCautionAndARetirementReachTheDrivers) {
  ScriptedBench b;
  b.AddCar(0);
  b.AddCar(1);
  b.AddPaceCar();
  b.SetRaceLaps(12);
  ASSERT_TRUE(b.Start());
  ToGreen(b);
  if (HasFatalFailure()) return;
  Fuel(0);
  Fuel(1);

  // A finish-line crossing under green makes the pit check due two seconds on.
  Driver(0).states.pitCheckTime = FLT_MAX;
  const size_t seen = b.Crossings().size();
  ASSERT_TRUE(b.RunUntil(
      [&] {
        for (size_t k = seen; k < b.Crossings().size(); ++k)
          if (b.Crossings()[k].slot == 0 && b.Crossings()[k].code == 0) return true;
        return false;
      },
      60.0));
  EXPECT_LT(Driver(0).states.pitCheckTime, FLT_MAX);
  EXPECT_NEAR(Driver(0).states.pitCheckTime, Driver(0).clock + 2.0f, 0.1f);

  // A stopped car brings out the yellow; taking the caution line puts the other
  // car's driver into the line-up states.
  // (It stays on the track meanwhile: "Vehicle Removal" would take it out after pi s.)
  gPlayerFile.vehicleRemoval.value = 40.0f;
  b.Stop(1);
  ASSERT_TRUE(b.RunUntil([] { return gSteward.flagState == 1; }, 30.0));
  ASSERT_TRUE(b.RunUntil([] { return gDynMan.slots[0].scoring.raceStatus == 10; }, 60.0));
  EXPECT_TRUE(Driver(0).states.aiState == 18 || Driver(0).states.aiState == 19) << Driver(0).states.aiState;
  b.Steps(8);
  EXPECT_TRUE(Driver(0).states.aiState == 18 || Driver(0).states.aiState == 19) << Driver(0).states.aiState;

  // The stopped car retires: its driver stops for good.
  gDynMan.slots[1].scoring.Retire(true, true);
  EXPECT_EQ(gDynMan.slots[1].scoring.finishStatus, 2);
  EXPECT_EQ(Driver(1).states.aiState, 3);
  b.Steps(8);
  EXPECT_EQ(Driver(1).states.aiState, 3);
}

TEST(BenchDriverTest, ThePaceCarLeavesAtThePaceSpeedAndParksAtThePitEntry) {
  ScriptedBench b;
  b.AddCar(0);
  b.AddPaceCar();
  b.SetRaceLaps(12);
  ASSERT_TRUE(b.Start());
  ToGreen(b);
  if (HasFatalFailure()) return;

  // Sent out under a caution (under green the controller would send it straight back
  // in): launched from the stall, then leaving the pits toward the pace state.
  Fuel(kPace);
  gSteward.PostFlag(1, -1);
  gPaceCar.Deploy(true);
  EXPECT_EQ(Driver(kPace).states.aiState, 9);
  EXPECT_TRUE(gPaceCar.IsOnTrack());
  EXPECT_FLOAT_EQ(Driver(kPace).states.speedLimit, gSteward.formationSpeed);
  b.SetSpeed(kPace, 20.0f);
  ASSERT_TRUE(b.RunUntil([] { return Driver(kPace).states.aiState == 15; }, 5.0)) << Driver(kPace).states.aiState;
  b.Steps(40);
  // The extra car keeps the pace speed as its limit whatever the ticks do.
  EXPECT_FLOAT_EQ(Driver(kPace).states.speedLimit, gSteward.formationSpeed);

  // Down the pit lane: the pit-entry trigger parks it off the track.
  b.SetPitLane(kPace, true);
  ASSERT_TRUE(b.RunUntil([] { return !gPaceCar.IsOnTrack(); }, 200.0));
  EXPECT_EQ(Driver(kPace).states.aiState, 3);
  EXPECT_FALSE(gPaceCar.active);
  EXPECT_FALSE(gDynMan.slots[kPace].HasFlag(VehicleSlot::kLive));
}

}  // namespace
