// A program runs session after session in one process: a short race on the generated
// oval run a second time must run exactly as the first. Anything the first leaves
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
  ovalrun::RaceStats runs[2];
  for (ovalrun::RaceStats& r : runs) {
    r = ovalrun::Race(dir.path(), 4, 1, true);
    ASSERT_TRUE(r.opened);
    ovalrun::PrintRace("4 cars, 1 lap", r);
  }
  const ovalrun::RaceStats &a = runs[0], &b = runs[1];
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
