// A program runs session after session in one process: a short race on the generated
// oval run again after other races must run exactly as it did first. Anything the first leaves
// behind (a driver's times on the old race clock, the speed profile of waypoints
// loaded again, the tick phase, a car model's last pose) makes the second differ.
#include <gtest/gtest.h>

#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"
#include "tools/ai_lap_probe/oval_race.h"

namespace {

TEST(OvalRace, ARaceRunAgainInTheSameProcessRunsAsTheFirst) {
  swtest::ResetAllManagers();
  swtest::ScopedTempDir dir;
  ASSERT_TRUE(swtest::WriteOvalAndCars(dir.path()));
  // Between the two, a longer race of more cars, whose cars end it mid-traffic.
  ovalrun::RaceStats runs[3];
  const int32_t cars[3] = {4, 8, 4}, laps[3] = {1, 2, 1};
  for (int i = 0; i < 3; ++i) {
    runs[i] = ovalrun::Race(dir.path(), cars[i], laps[i], true);
    ASSERT_TRUE(runs[i].opened);
    ovalrun::PrintRace(i == 1 ? "8 cars, 2 laps" : "4 cars, 1 lap", runs[i]);
  }
  const ovalrun::RaceStats &a = runs[0], &b = runs[2];
  EXPECT_EQ(a.simulated, b.simulated);
  EXPECT_EQ(a.laps, b.laps);
  EXPECT_EQ(a.state, b.state);
  EXPECT_EQ(a.passes, b.passes);
  EXPECT_EQ(a.contacts, b.contacts);
  EXPECT_EQ(a.recovering, b.recovering);
  EXPECT_EQ(a.damaged, b.damaged);
  for (VehicleSlot& s : gDynMan.slots) s.dynamics.graphics.bodyInstance = nullptr;
  swtest::ResetAllManagers();
}

}  // namespace
