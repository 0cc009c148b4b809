// A short straight chain for the path-tracking and line tests, written with the
// waypoint writer: `count` main waypoints 10 m apart heading -z from the origin
// (yaw 0 faces along it; the lateral axis, right of travel, is -x), a road 12 m
// wide, and a pit lane (branch 1) 8 m to the low side (nearer at its ends) that
// forks off waypoint `fork` and rejoins the main path after `lane` waypoints.
#pragma once
#include <gtest/gtest.h>

#include <cmath>

#include "ai/ai_driver.h"
#include "ai/pitman.h"
#include "race/dynman.h"
#include "shell/game.h"
#include "tests/ai/aidb_fixture.h"

namespace aitest {

constexpr float kSpacing = 10.0f;

inline AiwDescription ShortChain(int count, int fork, int lane) {
  AiwDescription d;
  auto fill = [](Waypoint& w, float x, float z, float lapDistance, int32_t branch) {
    w.pos[0] = x;
    w.pos[2] = z;
    w.perp[0] = -1.0f;
    w.normal[1] = 1.0f;
    w.width[0] = w.width[1] = 6.0f;
    w.width[2] = w.width[3] = 8.0f;
    w.drivableWidth[0] = w.drivableWidth[1] = 6.0f;
    w.lapDistance = lapDistance;
    w.branchId = branch;
  };
  for (int i = 0; i < count; ++i) {
    Waypoint w;
    fill(w, 0.0f, -kSpacing * i, kSpacing * i, 0);
    w.linkIndex[0] = i - 1;
    w.linkIndex[1] = i + 1 < count ? i + 1 : -1;
    w.linkIndex[2] = i == fork && lane > 0 ? count : -1;
    d.waypoints.push_back(w);
  }
  for (int j = 0; j < lane; ++j) {
    Waypoint w;
    // 8 m to the low side, closer where it forks off and where it rejoins.
    const float x = j == 0 ? 3.0f : j == lane - 2 ? 5.0f : j == lane - 1 ? 2.0f : 8.0f;
    fill(w, x, -kSpacing * (fork + 1 + j), kSpacing * (fork + 1 + j), 1);
    w.linkIndex[0] = j == 0 ? fork : count + j - 1;
    const int rejoin = fork + 1 + lane;
    w.linkIndex[1] = j + 1 < lane ? count + j + 1 : (rejoin < count ? rejoin : -1);
    d.waypoints.push_back(w);
  }
  return d;
}

class ChainTest : public AIDbTest {
 protected:
  void SetUp() override {
    AIDbTest::SetUp();
    ASSERT_TRUE(Load(WriteAiw(ShortChain(kCount, kFork, kLane))));
    gAIDatabase.Restart();
    gDynMan.ResetAllSlots();
    gGame.sessionType = 0;
  }
  // A computer-driven car in slot i, racing (state 5), on the constant-grip model.
  VehicleSlot& Car(int32_t i = 3) {
    VehicleSlot& s = gDynMan.slots[i];
    s.dynamics.SetControlMode(1, false);
    s.dynamics.aiModel = &model;
    s.dynamics.fuel = s.dynamics.fuelCapacity = 80.0f;
    s.driver.states.aiState = 5;
    s.driver.states.wanderRamp = 0.0f;
    return s;
  }
  static Waypoint* Main(int i) { return &gAIDatabase.waypoints[i]; }
  static Waypoint* Lane(int j) { return &gAIDatabase.waypoints[kCount + j]; }
  // On the waypoint's line position, `lateral` to the right, facing along the road at `speed`.
  static void Pose(VehicleSlot& s, const Waypoint* w, float lateral = 0.0f, float speed = 0.0f, float along = 0.0f) {
    for (int i = 0; i < 3; ++i) s.dynamics.position[i] = w->linePos[i] + lateral * w->perp[i] + along * w->lineDir[i];
    s.dynamics.angles[1] = 0.0f;
    for (int i = 0; i < 3; ++i) s.dynamics.velocity[i] = speed * w->lineDir[i];
    s.dynamics.nearestWaypoint = nullptr;
  }

  static constexpr int kCount = 40, kFork = 10, kLane = 6;
  ConstantGripModel model;
};

}  // namespace aitest
