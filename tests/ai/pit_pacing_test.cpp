// The pacing of computer cars' pit entries: no car sent in while another comes down
// the lane close behind, and the session's entries spread by the band of its
// progress, the cars' plans and the 18-s spacing.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "ai/pitman.h"
#include "ai/steward.h"
#include "ai/waypoint.h"
#include "common/random.h"
#include "engine/vidman.h"
#include "race/vehicle_slot.h"
#include "tests/race/race_fixture.h"

namespace {

// The C library's generator as its formula defines it: the draw after seeding.
int32_t FirstDraw(uint32_t seed) {
  const uint32_t state = seed * 214013u + 2531011u;
  return static_cast<int32_t>((state >> 16) & 0x7FFFu);
}

class PitPacingTest : public racetest::RaceTest {
 protected:
  void SetUp() override {
    RaceTest::SetUp();
    MakeField(3);
    gSteward.greenTime = 0.0f;
    gSteward.endTime = 3600.0f;
    for (int i = 0; i < 3; ++i) {
      VehicleSlot& s = gDynMan.slots[i];
      s.pitStall = i;
      s.driver.tracking.currentWaypoint = &way[i];
      way[i].lapDistance = 500.0f;
    }
    AIDriver& d = gDynMan.slots[0].driver;
    d.pitPlan.stopCount = 4;
    d.pitPlan.stopIndex = 0;
    d.pitPlan.plan[3].stopLap = 20;
  }

 public:
  // Car 1 on the pit branch in the lane table, `gap` metres of lap distance from car 0.
  void LaneCar(float gap, float speed = 5.0f, int32_t state = 8) {
    VehicleSlot& s = gDynMan.slots[1];
    s.driver.pitPlan.onPitBranch = true;
    s.driver.states.aiState = state;
    s.dynamics.velocity[2] = speed;
    way[1].lapDistance = way[0].lapDistance + gap;
    gPitMan.SetPitLaneCar(&s, true);
  }
  Waypoint way[3];
};

TEST_F(PitPacingTest, ACarComingDownTheLaneCloseBehindHoldsTheRelease) {
  struct Row {
    const char* name;
    std::function<void(PitPacingTest&)> setup;
    bool may;
    bool entry_kept;
  } rows[] = {
      {"lane empty", [](PitPacingTest&) {}, true, false},
      {"20 m behind", [](PitPacingTest& t) { t.LaneCar(-20.0f); }, false, true},
      {"44 m behind", [](PitPacingTest& t) { t.LaneCar(-44.0f); }, false, true},
      {"46 m behind", [](PitPacingTest& t) { t.LaneCar(-46.0f); }, true, true},
      {"10 m behind", [](PitPacingTest& t) { t.LaneCar(-10.0f); }, true, true},
      {"20 m ahead", [](PitPacingTest& t) { t.LaneCar(20.0f); }, true, true},
      {"creeping at 0.9 m/s", [](PitPacingTest& t) { t.LaneCar(-20.0f, 0.9f); }, true, true},
      {"held in its stall", [](PitPacingTest& t) { t.LaneCar(-20.0f, 5.0f, 10); }, true, true},
      {"off the pit branch: cleared",
       [](PitPacingTest& t) {
         t.LaneCar(-20.0f);
         gDynMan.slots[1].driver.pitPlan.onPitBranch = false;
       },
       true, false},
      {"beyond the active cars: not looked at",
       [](PitPacingTest& t) {
         t.LaneCar(-20.0f);
         gDynMan.activeCount = 1;
       },
       true, true},
      {"asking car without a waypoint (gap -1)",
       [](PitPacingTest& t) {
         t.LaneCar(-20.0f);
         gDynMan.slots[0].driver.tracking.currentWaypoint = nullptr;
       },
       true, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    gGame.sessionType = 7;
    r.setup(*this);
    EXPECT_EQ(gPitMan.MayPitNow(&gDynMan.slots[0]), r.may);
    EXPECT_EQ(gPitMan.laneCars[1] != nullptr, r.entry_kept);
  }
}

TEST_F(PitPacingTest, SessionBandsSetTheOddsOfARelease) {
  // h = 0, m = 3600: the window is 3600 s and the draw's modulus 325 / (a e 18).
  // Three active cars: e = 8/11 in practice 3, 4 and qualifying, 11/14 elsewhere.
  struct Row {
    const char* name;
    int32_t session;
    float t;
    int32_t laps, stall;
    std::function<void()> setup;
    int32_t modulus;  // 0: no draw, the spacing alone decides
  } rows[] = {
      {"early, stalls 0..3", 4, 100.0f, 0, 0, nullptr, 99},
      {"early, stalls 4..7", 4, 100.0f, 0, 5, nullptr, 35},
      {"early, stalls 8 on", 4, 100.0f, 0, 9, nullptr, 29},
      {"early, past 35% of the plan", 4, 100.0f, 10, 0, nullptr, 248},
      {"early, past 35%, e above 0.8", 4, 100.0f, 10, 0,
       [] {
         VehicleSlot& s = gDynMan.slots[1];
         s.driver.pitPlan.onPitBranch = true;
         gPitMan.SetPitLaneCar(&s, true);
         s.driver.tracking.currentWaypoint = nullptr;  // gap 0: far from the window
       },
       27},
      {"early, past 35%, every car out", 4, 100.0f, 10, 0, [] { gDynMan.activeCount = 11; }, 180555},
      {"early, another session's share", 2, 100.0f, 0, 0, nullptr, 91},
      {"second quarter, stalls 0..3", 4, 1000.0f, 10, 0, nullptr, 62},
      {"second quarter, stalls 4 on", 4, 1000.0f, 10, 4, nullptr, 37},
      {"second quarter, past 70%", 4, 1000.0f, 15, 0, nullptr, 124},
      {"third quarter, before half the plan", 4, 2000.0f, 5, 0, nullptr, 24},
      {"third quarter, laps left by the best lap, at least 360 s", 4, 2000.0f, 15, 0,
       [] { gDynMan.slots[0].scoring.bestLap = 30.0f; }, 110},
      {"third quarter, laps left by the best lap", 4, 2000.0f, 15, 0, [] { gDynMan.slots[0].scoring.bestLap = 200.0f; },
       39},
      {"last quarter", 4, 3000.0f, 15, 0, nullptr, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    int trues = 0;
    for (uint32_t seed = 1; seed <= 400; ++seed) {
      SetUp();
      gGame.sessionType = r.session;
      gVidMan.raceClock = r.t;
      gDynMan.slots[0].scoring.lapsCompleted = r.laps;
      gDynMan.slots[0].pitStall = r.stall;
      if (r.setup) r.setup();
      SwSrand(seed);
      const bool want = r.modulus == 0 || FirstDraw(seed) % r.modulus == 0;
      ASSERT_EQ(gPitMan.MayPitNow(&gDynMan.slots[0]), want) << "seed " << seed;
      EXPECT_EQ(gPitMan.nextPitTime, want ? r.t + 18.0f : 0.0f);
      trues += want;
      // The spacing: within 18 s of the last entry no car goes, whatever the draw.
      SetUp();
      gGame.sessionType = r.session;
      gVidMan.raceClock = r.t;
      gDynMan.slots[0].scoring.lapsCompleted = r.laps;
      gDynMan.slots[0].pitStall = r.stall;
      if (r.setup) r.setup();
      gPitMan.nextPitTime = r.t + 1.0f;
      SwSrand(seed);
      ASSERT_FALSE(gPitMan.MayPitNow(&gDynMan.slots[0])) << "seed " << seed;
      EXPECT_EQ(gPitMan.nextPitTime, r.t + 1.0f);
    }
    if (r.modulus <= 40) {
      EXPECT_GT(trues, 0);
    }
  }
}

TEST_F(PitPacingTest, RaceAndPlanEnds) {
  struct Row {
    const char* name;
    int32_t session, stopIndex;
    bool may;
  } rows[] = {
      {"race: always", 7, 4, true},
      {"practice, plan done", 4, 4, false},
      {"qualifying, plan done", 5, 5, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    gGame.sessionType = r.session;
    gVidMan.raceClock = 3000.0;
    gDynMan.slots[0].driver.pitPlan.stopIndex = r.stopIndex;
    EXPECT_EQ(gPitMan.MayPitNow(&gDynMan.slots[0]), r.may);
  }
}

TEST_F(PitPacingTest, ShortWindowsWithoutADraw) {
  // A session of 40 s: w = 10 / (a e 18) falls below 1 late in the plan, so only
  // the spacing decides and no random number is used.
  gSteward.endTime = 40.0f;
  gGame.sessionType = 4;
  gDynMan.slots[0].scoring.lapsCompleted = 5;  // before half the plan: a = 1
  gVidMan.raceClock = 25.0;                     // p = 0.625
  SwSrand(7);
  gPitMan.nextPitTime = 24.0f;
  EXPECT_TRUE(gPitMan.MayPitNow(&gDynMan.slots[0]));
  EXPECT_EQ(gPitMan.nextPitTime, 43.0f);
  EXPECT_EQ(SwRand(), FirstDraw(7));  // nothing drawn
  gVidMan.raceClock = 26.0;
  EXPECT_FALSE(gPitMan.MayPitNow(&gDynMan.slots[0]));
}

}  // namespace
