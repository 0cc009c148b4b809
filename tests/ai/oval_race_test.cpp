// Twelve computer-driven sample cars of spread pace (database "Speed" 60 at the front
// to 100 at the back) race 10 laps under green on the generated oval, seeded, with
// failures and contact damage on: the faster cars get by (at least 10 passes held for
// a lap), every car completes its 10 laps, none reaches damage level 2, and the
// track-order ring is in lap-distance order at every tick. The frames spent in a
// recovery mode are printed: cars with their own bodies still touch and spin now and
// then, which a race without contacts would not.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"
#include "tools/ai_lap_probe/oval_race.h"

namespace {

TEST(OvalRace, TwelveCarsOfSpreadPaceRaceTenLapsUnderGreen) {
  swtest::ResetAllManagers();
  swtest::ScopedTempDir dir;
  ASSERT_TRUE(swtest::WriteOvalAndCars(dir.path()));
  const ovalrun::RaceStats r = ovalrun::Race(dir.path(), 12, 10, true);
  ASSERT_TRUE(r.opened);
  ovalrun::PrintRace("12 cars, 10 laps", r);
  EXPECT_GE(r.passes, 10);
  EXPECT_GE(r.fewestLaps, 10);
  EXPECT_EQ(r.damaged, 0) << "frames with a car at damage level 2";
  EXPECT_EQ(r.misorderedTicks, 0);
  for (VehicleSlot& s : gDynMan.slots) s.dynamics.graphics.bodyInstance = nullptr;
  swtest::ResetAllManagers();
}

}  // namespace
