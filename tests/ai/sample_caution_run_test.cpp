// A caution on the sample tree with twelve cars driven by their own drivers: after
// the green the last car stops on the track, the yellow comes, the pace car comes out
// of its box to pick up the leader, and every other car takes the caution line (from
// 5 to 18) and keeps station in it: a minute after the last has joined, every car is
// 6 to 25 m behind the car ahead in its line, centre to centre. The caution then runs its course: the pits open, the pace car goes in
// and the green comes back. Seeded; about seven simulated minutes.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "ai/pace_car.h"
#include "ai/steward.h"
#include "common/random.h"
#include "race/dynman.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "tests/ai/scripted_bench.h"

namespace {

using bench::ScriptedBench;

constexpr int32_t kCars = 12;

float Distance(const VehicleSlot& a, const VehicleSlot& c) {
  const float dx = a.dynamics.position[0] - c.dynamics.position[0];
  const float dz = a.dynamics.position[2] - c.dynamics.position[2];
  return std::sqrt(dx * dx + dz * dz);
}

// The sample tree's race with `cars` driven cars and the pace car, seeded as start-up
// seeds it, cautions on, run to the green.
void RunToGreen(ScriptedBench& b, int32_t cars) {
  b.UseSampleTree();
  for (int32_t i = 0; i < cars; ++i) b.AddDrivenCar(i);
  b.AddPaceCar();
  b.SetRaceLaps(20);
  Random::SetTimeSources(nullptr, nullptr);
  ASSERT_TRUE(b.Start());
  Random::Seed();
  for (int s = 5; s <= 7; ++s) {
    b.NextSession();
    b.Step();
    ASSERT_EQ(gGame.sessionType, s);
  }
  gPlayerFile.flagRules[PlayerFile::kCurrent].SetClamped(2);  // cautions on
  ASSERT_TRUE(b.RunUntil([] { return gGame.racePhase == 5; }, 240.0)) << "no green";
}

// The car stops where it is: its driver parked (it writes nothing then), the pedals held.
void Park(int32_t car) {
  VehicleSlot& s = gDynMan.slots[car];
  s.driver.states.aiState = 3;
  s.dynamics.throttle = 0.0f;
  s.dynamics.brake = 1.0f;
  s.dynamics.steering = 0.0f;
}

TEST(SampleCautionRun, TwelveCarsTakeTheCautionLineAndKeepStation) {
  ScriptedBench b;
  RunToGreen(b, kCars);
  if (HasFatalFailure()) return;
  ASSERT_FALSE(b.RunUntil([] { return gSteward.flagState != 0; }, 20.0)) << "a caution without an incident";

  // The last car in the running order stops where it is.
  const int32_t stopped = gSteward.runningOrder[kCars - 1];
  ASSERT_GE(stopped, 0);
  ASSERT_LT(stopped, kCars);
  auto hold = [&] { Park(stopped); };
  ASSERT_TRUE(b.RunUntil([&] { return Park(stopped), gSteward.flagState != 0; }, 30.0)) << "no yellow";

  // Each other car's way into the line: its first state 18 or 19, after 5; the pace
  // car's outing and the highest flag state seen.
  std::vector<double> joined(kCars, -1.0);
  std::vector<bool> from5(kCars, false);
  int32_t inside = 0, highestFlag = 0;
  bool paceOut = false;
  auto watch = [&] {
    hold();
    paceOut = paceOut || (gPaceCar.active && gPaceCar.IsOnTrack());
    highestFlag = std::max(highestFlag, gSteward.flagState);
    for (int32_t i = 0; i < kCars; ++i) {
      if (i == stopped) continue;
      const int32_t state = gDynMan.slots[i].driver.states.aiState;
      if (state == 5 && joined[i] < 0.0) from5[i] = true;
      if ((state == 18 || state == 19) && joined[i] < 0.0) joined[i] = b.Now();
      if (state == 19) inside |= 1 << i;
    }
  };
  // A car that retired on its own (a slide into the road's edge, say) is out of the
  // race and takes no line; the others all must.
  auto out = [&](int32_t i) { return i == stopped || gDynMan.slots[i].scoring.finishStatus == 2; };
  ASSERT_TRUE(b.RunUntil(
      [&] {
        watch();
        for (int32_t i = 0; i < kCars; ++i)
          if (!out(i) && joined[i] < 0.0) return false;
        return true;
      },
      240.0))
      << "not every car joined the caution line";
  int32_t retired = 0;
  for (int32_t i = 0; i < kCars; ++i) retired += i != stopped && out(i) && joined[i] < 0.0;
  std::printf("cars retired before taking the caution line: %d\n", static_cast<int>(retired));
  ASSERT_FALSE(b.RunUntil(
      [&] {
        watch();
        return gSteward.flagState == 0;
      },
      60.0))
      << "the green came within a minute of the last car joining";

  float low = 1e9f, high = 0.0f;
  int32_t followers = 0;
  for (int32_t i = 0; i < kCars; ++i) {
    if (i == stopped || joined[i] < 0.0) continue;
    SCOPED_TRACE(i);
    EXPECT_TRUE(from5[i]);
    const int32_t state = gDynMan.slots[i].driver.states.aiState;
    EXPECT_TRUE(state == 18 || state == 19) << state;
    const int32_t ahead = gSteward.lineUp.CarAhead(i);
    if (ahead < 0 || ahead >= kCars || ahead == stopped) continue;
    const float gap = Distance(gDynMan.slots[i], gDynMan.slots[ahead]);
    low = std::fmin(low, gap);
    high = std::fmax(high, gap);
    ++followers;
    EXPECT_GE(gap, 6.0f) << "behind " << ahead;
    EXPECT_LE(gap, 25.0f) << "behind " << ahead;
  }
  std::printf("caution, a minute after the last car joined: %d followers %.2f to %.2f m behind the car ahead\n",
              static_cast<int>(followers), static_cast<double>(low), static_cast<double>(high));
  EXPECT_GE(followers, kCars - 3);
  EXPECT_TRUE(paceOut) << "the pace car never came out";
  // Cars of the lead lap line up single file (the outside line): state 19 comes only from
  // a long pass low or a lapped car's inside line, so it is counted, not required.
  std::printf("cars seen in state 19: %d\n", std::popcount(static_cast<uint32_t>(inside)));

  // The rest of the caution: the pits open, the restart is prepared and the green comes.
  EXPECT_TRUE(b.RunUntil(
      [&] {
        watch();
        return gSteward.flagState == 0;
      },
      300.0))
      << "the caution never ended; highest flag state " << highestFlag;
  EXPECT_GE(highestFlag, 6);
  EXPECT_TRUE(b.RunUntil([] { return !gPaceCar.active; }, 60.0)) << "the pace car stayed out after the green";
  // The moving cars were timed at the line, each by the probes of the body its own
  // template built.
  for (int32_t i = 0; i < kCars; ++i) {
    if (i != stopped && joined[i] >= 0.0) {
      EXPECT_GE(gDynMan.slots[i].scoring.lapsCompleted, 2) << "car " << i;
    }
  }
}

}  // namespace

namespace {

// State 19 belongs to a car out of the single-file line: one put in the inside line
// of a double-file restart, or one told to pass low for 5 s to reach its place (only
// a car whose place in the line differs from its place in the running order is; the
// line taken in crossing order gives none). Here one car of twelve runs slowly until
// it is two laps down; when the restart is prepared with more than ten laps to go it
// goes to the inside line and catches up there in state 19, while the lead-lap cars
// stay outside in state 18.
TEST(SampleCautionRun, ALappedCarLinesUpInsideAndCatchesUp) {
  ScriptedBench b;
  RunToGreen(b, kCars);
  if (HasFatalFailure()) return;

  // The last car runs at a fraction of its pace until the leader is two laps up.
  const int32_t slow = gSteward.runningOrder[kCars - 1];
  ASSERT_GE(slow, 0);
  ASSERT_LT(slow, kCars);
  AIDriver& slowDriver = gDynMan.slots[slow].driver;
  const float pace = slowDriver.talent.paceFactor;
  ASSERT_TRUE(b.RunUntil(
      [&] {
        slowDriver.talent.paceFactor = 0.4f;
        const int32_t lead = gSteward.runningOrder[0];
        return lead >= 0 && lead < kCars &&
               gDynMan.slots[lead].scoring.lapsCompleted >= gDynMan.slots[slow].scoring.lapsCompleted + 2;
      },
      300.0))
      << "the leader never lapped car " << slow;
  slowDriver.talent.paceFactor = pace;

  // The last racing lead-lap car stops where it is.
  int32_t stopped = -1;
  for (int32_t k = kCars - 1; k >= 0 && stopped < 0; --k) {
    const int32_t c = gSteward.runningOrder[k];
    if (c >= 0 && c < kCars && c != slow && gDynMan.slots[c].driver.states.aiState == 5) stopped = c;
  }
  ASSERT_GE(stopped, 0);
  auto hold = [&] { Park(stopped); };
  ASSERT_TRUE(b.RunUntil([&] { return Park(stopped), gSteward.flagState != 0; }, 30.0)) << "no yellow";

  // Who reached state 19, and what the line-up was when the restart was prepared.
  uint32_t caughtUp = 0;
  bool slowInside = false;
  auto watch = [&] {
    hold();
    for (int32_t i = 0; i < kCars; ++i)
      if (gDynMan.slots[i].driver.states.aiState == 19) caughtUp |= 1u << i;
    if (gSteward.flagState == 6) slowInside = slowInside || !gSteward.lineUp.IsOutside(slow);
  };
  ASSERT_TRUE(b.RunUntil(
      [&] {
        watch();
        return gSteward.flagState == 7;
      },
      420.0))
      << "no restart; flag state " << gSteward.flagState;
  EXPECT_TRUE(slowInside) << "the lapped car was not put in the inside line";
  EXPECT_EQ(caughtUp, 1u << slow) << "state 19 is the lapped car's alone";
}

}  // namespace
