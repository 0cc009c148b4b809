// The driver's single operations: launching from the stall, rejoining, switching
// off and starting, and the restart window's speed zone.
#include <gtest/gtest.h>

#include "tests/ai/ai_driver_fixture.h"

namespace {

using aitest::DriverTest;

TEST_F(DriverTest, LaunchFromStall) {
  struct Row {
    const char* name;
    int32_t slot, stall;
    float stallLateral;
    float steering, target, exitLateral;
  };
  const Row rows[] = {
      {"stall right of the line", 3, 3, 2.5f, -1.0f, 10.0f, 2.5f},
      {"stall left of the line", 3, 3, -2.5f, 1.0f, -10.0f, -2.5f},
      {"no stall waypoint", 3, 45, 0.0f, 1.0f, -10.0f, -5.0f},
      {"the extra car", 48, 43, 2.5f, 0.0f, 0.0f, 2.5f},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    VehicleSlot& s = Car(r.slot);
    s.pitStall = r.stall;
    s.driver.FindStallWaypoint();
    // Stall 45 has no waypoint, so the pointer has to be tested before the row's lateral is
    // written.
    if (s.driver.stallWaypoint) s.driver.stallWaypoint->dryLateral = r.stallLateral;
    // Cleared so that the flags checked below can only come from the launch.
    s.flags = 0;
    s.driver.LaunchFromStall();
    EXPECT_EQ(s.driver.states.aiState, 9);
    EXPECT_EQ(s.driver.controls.steering, r.steering);
    EXPECT_EQ(s.driver.lines.lateralTarget, r.target);
    EXPECT_EQ(s.driver.states.pitExitLateral, r.exitLateral);
    EXPECT_TRUE(s.HasFlag(VehicleSlot::kActive));
    EXPECT_TRUE(s.HasFlag(VehicleSlot::kOnTrack));
    EXPECT_TRUE(s.HasFlag(VehicleSlot::kLive));
  }
}

// One car goes through the calls in turn, each stage starting from what the last one left:
// Deactivate leaves state 3, which the first Start has to refuse.
TEST_F(DriverTest, RejoinDeactivateAndStart) {
  VehicleSlot& s = Car(4);  // grid place 5: odd
  AIDriver& d = s.driver;
  PoseAt(s, OnBranch(0, 200.0f));
  d.states.wanderRamp = 0.7f;
  d.lines.nearLateralLimit[1] = 1.0f;
  d.Rejoin();
  EXPECT_EQ(d.states.aiState, 6);
  EXPECT_EQ(d.talent.paceFraction, 0.3f);
  EXPECT_EQ(d.lines.lastLineRequest.line, 7);
  EXPECT_EQ(d.states.wanderRamp, 0.0f);
  EXPECT_EQ(d.lines.nearLateralLimit[1], 5.0f);
  EXPECT_NE(d.tracking.currentWaypoint, nullptr);

  s.dynamics.engineSpeed = 500.0f;
  s.dynamics.pitState.pitRequest = 3;
  d.Deactivate();
  EXPECT_EQ(d.states.aiState, 3);
  EXPECT_EQ(s.dynamics.engineSpeed, 0.0f);
  EXPECT_EQ(s.dynamics.pitState.pitRequest, 0);

  d.lines.forcedLateral = 2.0f;
  d.Start();  // never out of 3
  EXPECT_EQ(d.states.aiState, 3);
  EXPECT_EQ(d.lines.forcedLateral, 2.0f);
  // Set by hand, as Start does not lead out of 3.
  d.states.aiState = 0;
  d.Start();
  EXPECT_EQ(d.states.aiState, 5);
  EXPECT_EQ(d.lines.forcedLateral, 0.0f);
  d.states.aiState = 7;
  d.Start();
  EXPECT_EQ(d.states.aiState, 7);
}

TEST_F(DriverTest, RestartWindowMarksTheCarsSpeedOnItsWaypoint) {
  VehicleSlot& s = Car(3);
  gGame.sessionType = 7;
  s.dynamics.fuel = 50.0f;
  s.driver.Init(true);
  PoseAt(s, OnBranch(0, 300.0f));
  s.driver.Reset();
  s.driver.states.aiState = 5;
  s.driver.states.decisionTime = 1e9f;
  // The speed expected below is the size of the velocity, so -30 reads as 30.
  s.dynamics.velocity[2] = -30.0f;
  gSteward.lineUpChangeTime = 2.0f;
  s.driver.TrackPath();
  s.driver.Update();
  const Waypoint* w = s.driver.tracking.currentWaypoint;
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->zoneSource, &s.driver.tracking.carSpeed);
  EXPECT_EQ(s.driver.tracking.carSpeed, 30.0f);
  EXPECT_GT(w->zoneLow, w->zoneHigh);  // an empty lateral range
}

}  // namespace
