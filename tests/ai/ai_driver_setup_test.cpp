// The computer driver's session set-up and placement on the generated oval:
// follow values by track type, the wander drawn from the shared generator, the
// stall waypoint, whether placement parks the car, and that a new session keeps no
// time from the last one's race clock.
#include <gtest/gtest.h>

#include <cfloat>

#include "ai/track_info.h"
#include "common/random.h"
#include "tests/ai/ai_driver_fixture.h"

namespace {

using aitest::DriverTest;

TEST_F(DriverTest, FollowValuesByTrackType) {
  struct Row {
    int32_t type;
    float closing, follow, brakeFactor, braking, gap;
  };
  const Row rows[] = {
      {TrackInfo::kSpeedway, 2, 1, 0.8f, 0.8f, 8},
      {TrackInfo::kSuperspeedway, 2, 1, 0.7f, 0.7f, 7},
      {TrackInfo::kShortTrack, 2, 1.5f, 0.9f, 0.8f, 8},
      {TrackInfo::kRoadCourse, 3, 2, 1.0f, 0.8f, 8},
  };
  for (const Row& r : rows) {
    gTrackInfo.trackType = r.type;
    AIDriver& d = Driver(Car(3).slotId);
    d.Init(false);
    EXPECT_EQ(d.following.closingGain, r.closing) << r.type;
    EXPECT_EQ(d.following.followGain, r.follow) << r.type;
    EXPECT_EQ(d.following.brakeFactor, r.brakeFactor) << r.type;
    EXPECT_EQ(d.following.brakingAggressiveness, r.braking) << r.type;
    EXPECT_EQ(d.following.baseFollowGap, r.gap) << r.type;
    EXPECT_EQ(d.states.speedLimit, 500.0f);
    EXPECT_EQ(d.states.aiState, 0);
  }
}

TEST_F(DriverTest, WanderComesFromTheSharedGenerator) {
  // The classic generator seeded with 1 gives 41, 18467, 6334, 26500.
  AIDriver& d = Driver(Car(2).slotId);
  SwSrand(1);
  d.Init(false);
  EXPECT_EQ(d.states.wanderPeriod, 3.0f);
  EXPECT_FLOAT_EQ(d.states.wanderAmplitude, 0.185f);
  d.Reset();
  EXPECT_EQ(d.states.wanderPeriod, 8.0f);
  EXPECT_FLOAT_EQ(d.states.wanderAmplitude, 0.1f);
}

TEST_F(DriverTest, StallWaypointIsTheStallsOwn) {
  struct Row {
    int32_t stall;
    int32_t branch;  // -1: none
  };
  const Row rows[] = {{0, 50}, {10, 60}, {43, 93}, {-1, -1}, {44, -1}, {47, -1}};
  for (const Row& r : rows) {
    VehicleSlot& s = Car(5);
    s.pitStall = r.stall;
    s.driver.FindStallWaypoint();
    if (r.branch < 0) {
      EXPECT_EQ(s.driver.stallWaypoint, nullptr) << r.stall;
    } else {
      ASSERT_NE(s.driver.stallWaypoint, nullptr) << r.stall;
      EXPECT_EQ(s.driver.stallWaypoint->branchId, r.branch);
    }
    EXPECT_EQ(s.driver.stallPitLane, 1) << r.stall;
  }
}

TEST_F(DriverTest, PlacementParksComputerCarsOutsideARace) {
  struct Row {
    int32_t session, mode;
    bool active;
  };
  const Row rows[] = {{7, 1, true}, {4, 1, false}, {5, 1, false}, {4, 0, true}, {4, 2, true}};
  for (const Row& r : rows) {
    gGame.sessionType = r.session;
    VehicleSlot& s = Car(4, r.mode);
    s.flags = r.active ? 0 : VehicleSlot::kActive | VehicleSlot::kOnTrack | VehicleSlot::kLive;
    s.driver.lines.lineWord = 3;
    s.driver.controls.throttleMemory = 0.0f;
    s.driver.lines.nearLateralLimit[0] = 0.0f;
    s.driver.Init(true);
    s.driver.Reset();
    EXPECT_EQ(s.HasFlag(VehicleSlot::kActive), r.active) << r.session << " " << r.mode;
    EXPECT_EQ(s.HasFlag(VehicleSlot::kOnTrack), r.active);
    EXPECT_EQ(s.HasFlag(VehicleSlot::kLive), r.active);
    EXPECT_EQ(s.driver.lines.lineWord, 11);
    EXPECT_EQ(s.driver.controls.throttleMemory, 0.5f);
    EXPECT_EQ(s.driver.lines.nearLateralLimit[0], -5.0f);
    EXPECT_EQ(s.driver.lines.farLateralLimit[1], 100.0f);
    EXPECT_EQ(s.driver.states.speedCap, 500.0f);
    EXPECT_EQ(s.driver.tracking.pathId, r.session == 7 ? 1 : s.driver.stallPitLane);
  }
}

TEST_F(DriverTest, SessionSetUpGivesTheModelTheStrengthBlend) {
  for (float blend : {0.8f, 1.0f, 1.15f}) {
    gAIDatabase.strengthMultiplier = blend;
    VehicleSlot& s = Car(6);
    s.driver.states.pitCheckTime = 3.0f;
    calls.clear();
    s.driver.Init(true);
    EXPECT_EQ(s.driver.talent.appliedGripFactor, blend < 1.0f ? 1.0f : blend);
    EXPECT_EQ(s.dynamics.aiGripFactor, blend < 1.0f ? 1.0f : blend);
    EXPECT_EQ(s.driver.states.pitCheckTime, FLT_MAX);
    EXPECT_EQ(Count("VehicleDynamics::ApplyAIGripFactor@6"), 1);
    EXPECT_EQ(Count("AIDriver::PlanPits@6"), 1);
  }
  // The player's car keeps its grip.
  VehicleSlot& p = Car(7, 0);
  calls.clear();
  p.driver.Init(true);
  EXPECT_EQ(Count("VehicleDynamics::ApplyAIGripFactor@7"), 0);
}

TEST_F(DriverTest, ANewSessionKeepsNothingOfWhatTheCarWasDoing) {
  // Each of these holds something until a time on the race clock, which the next
  // session starts again from 0; a long session leaves them far ahead of it. The
  // grip restore counts down to writing a stored grip back onto the car; a blend,
  // groove mix or recovery would go on from where the last session left it.
  VehicleSlot& s = Car(8);
  AIDriver& d = s.driver;
  const AIDriver fresh;
  struct Row {
    const char* name;
    float* field;
    float fresh;
  };
  const Row rows[] = {
      {"decision time", &d.states.decisionTime, fresh.states.decisionTime},
      {"crossing time", &d.states.crossingTime, fresh.states.crossingTime},
      {"pit entry slow", &d.states.pitEntrySlowUntil, fresh.states.pitEntrySlowUntil},
      {"caution follow", &d.states.cautionFollowTime, fresh.states.cautionFollowTime},
      {"wander ramp", &d.states.wanderRamp, fresh.states.wanderRamp},
      {"predicted hold", &d.speedWalk.predictedHoldUntil, fresh.speedWalk.predictedHoldUntil},
      {"zone time", &d.speedWalk.zoneTime, fresh.speedWalk.zoneTime},
      {"line change hold", &d.lines.lineChangeHold, fresh.lines.lineChangeHold},
      {"blend blocked", &d.lines.blendBlockedTime, fresh.lines.blendBlockedTime},
      {"low side blocked", &d.following.sideBlockedUntil[0], fresh.following.sideBlockedUntil[0]},
      {"high side blocked", &d.following.sideBlockedUntil[1], fresh.following.sideBlockedUntil[1]},
      {"free running", &d.following.freeRunningUntil, fresh.following.freeRunningUntil},
      {"move high", &d.following.moveHighUntil, fresh.following.moveHighUntil},
      {"pass blocked", &d.following.passBlockedUntil, fresh.following.passBlockedUntil},
      {"grip restore", &d.controls.gripRestoreTimer, fresh.controls.gripRestoreTimer},
      {"groove mix", &d.lines.mixFraction, fresh.lines.mixFraction},
      {"line blend", &d.lines.blendFraction, fresh.lines.blendFraction},
  };
  for (const Row& r : rows) *r.field = 3000.0f;
  // A contact in the last session's final second left a grip to write back.
  d.controls.gripRestoreMask = 3;
  d.controls.gripRestoreValue = 0.5f;
  // A recovery not yet at pace, and a groove mix toward a lane.
  d.controls.recoveryZoneMarking = true;
  d.lines.mixMode = 2;
  d.Init(true);
  d.Reset();
  for (const Row& r : rows) EXPECT_EQ(*r.field, r.fresh) << r.name;
  EXPECT_EQ(d.controls.gripRestoreMask, 0);
  EXPECT_FALSE(d.controls.recoveryZoneMarking);
  EXPECT_EQ(d.lines.mixMode, 0);
}

}  // namespace
