// Twelve computer-driven sample cars of spread pace (database "Speed" 60 at the front
// to 100 at the back) race 10 laps under green on the generated oval, seeded, with
// failures and contact damage on: the faster cars get by (at least 10 passes held for
// a lap), every car completes its 10 laps, none reaches damage level 2, and the
// track-order ring is in lap-distance order at every tick. The bench starts every car
// racing at once from its grid place beside the pit lane at 20 m/s, the fast ones at
// the back, so the first seconds are a scrum in which cars touch and spin; once it has
// cleared no car touches another or goes into a recovery mode.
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
  constexpr int64_t kScrumFrames = static_cast<int64_t>(30.0 / ovalrun::kFrame);
  int64_t recovering = 0, contacts = 0;
  float restore[12] = {};
  const ovalrun::RaceStats r = ovalrun::Race(dir.path(), 12, 10, true, [&](int64_t frame, bool after) {
    if (!after) return;
    for (int32_t n = 0; n < 12; ++n) {
      const AIDriver& d = gDynMan.slots[n].driver;
      const bool late = frame >= kScrumFrames;
      if (late && (d.lines.lineWord <= 4 || d.states.aiState == 4)) ++recovering;
      if (late && d.controls.gripRestoreTimer > restore[n]) ++contacts;
      restore[n] = d.controls.gripRestoreTimer;
    }
  });
  ASSERT_TRUE(r.opened);
  ovalrun::PrintRace("12 cars, 10 laps", r);
  EXPECT_GE(r.passes, 10);
  EXPECT_GE(r.fewestLaps, 10);
  EXPECT_EQ(r.damaged, 0) << "frames with a car at damage level 2";
  EXPECT_EQ(r.misorderedTicks, 0);
  std::printf("after the start's first 30 s: %lld frames in a recovery mode, %lld contacts\n",
              static_cast<long long>(recovering), static_cast<long long>(contacts));
  EXPECT_EQ(recovering, 0) << "frames with a car in a recovery mode after the start";
  EXPECT_EQ(contacts, 0) << "contact reactions after the start";
  for (VehicleSlot& s : gDynMan.slots) s.dynamics.graphics.bodyInstance = nullptr;
  swtest::ResetAllManagers();
}

}  // namespace
