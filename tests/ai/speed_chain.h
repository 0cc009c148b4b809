// Shared fixture of the speed, pedal, steering and recovery tests: a short chain
// written with the waypoint-file writer (a straight along -z, or a closed ring),
// one computer-driven car on a constant-grip model that counts its grip asks,
// and helpers that pose the car and give each waypoint its curvatures.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ai/ai_car_model.h"
#include "ai/ai_driver.h"
#include "race/dynman.h"
#include "race/vehicle_slot.h"
#include "tests/ai/aidb_fixture.h"

namespace aitest {

// Constant grip that notes the speed of every grip-along-path ask; `decel`
// overrides the braking grip (zero and negative for the bound's fixtures).
class CountingGrip : public ConstantGripModel {
 public:
  CountingGrip() : ConstantGripModel(1.1f, 9.0f, 3.0f, 85.0f) {}
  float GripAlongPath(float speed, float, const float*, float) override {
    asks.push_back(speed);
    return decel;
  }
  std::vector<float> asks;
  float decel = 9.0f;
};

class SpeedChain : public AIDbTest {
 protected:
  static constexpr float kSpacing = 10.0f;

  // n waypoints 10 m apart: a straight along -z, or a closed ring of the same spacing.
  // pit_zone: a waypoint the file marks as a pit-lane zone (wp_wpse 7), or -1.
  void LoadChain(int n, bool ring, int pit_zone = -1) {
    AiwDescription d;
    const double kPi = 3.14159265358979323846;
    const double radius = n * kSpacing / (2 * kPi);
    for (int i = 0; i < n; ++i) {
      double x = 0, z = -kSpacing * i, dx = 0, dz = -1;
      if (ring) {
        const double t = 2 * kPi * i / n;
        x = radius * std::cos(t) - radius, z = -radius * std::sin(t);
        dx = -std::sin(t), dz = -std::cos(t);
      }
      Waypoint w = Wp(static_cast<float>(x), 0, static_cast<float>(z), ring ? (i + n - 1) % n : i - 1,
                      ring ? (i + 1) % n : (i + 1 < n ? i + 1 : -1));
      // Right of travel (car axes: x left).
      w.perp[0] = static_cast<float>(dz);
      w.perp[2] = static_cast<float>(-dx);
      w.normal[1] = 1;
      for (float& x_ : w.width) x_ = 7.0f;
      w.drivableWidth[0] = w.drivableWidth[1] = 7.0f;
      w.lapDistance = static_cast<float>(kSpacing * i);
      if (i == pit_zone) w.zoneFlag = 7;
      d.waypoints.push_back(w);
    }
    d.lapLength = static_cast<float>(n * kSpacing);
    ASSERT_TRUE(Load(WriteAiw(d)));
    gAIDatabase.Restart();
    for (Waypoint& w : gAIDatabase.waypoints) {
      w.profileSpeed = 80.0f;
      w.segmentLength = kSpacing;
      w.lineCurvature = w.lane0Curvature = w.lane1Curvature = 0.0f;
    }
    gDynMan.ResetAllSlots();
    VehicleSlot& s = gDynMan.slots[0];
    s.dynamics.SetControlMode(1, false);
    s.dynamics.aiModel = &model;
    s.dynamics.steerLock = 0.4f;
    s.dynamics.forwardGears = 4;
    for (AIWheel& w : s.dynamics.wheels) w.gripUse = 1.0f;
    AIDriver& a = Driver();
    a.controls.steerLock = 0.4f;
    a.tracking.pathId = 0;
    a.lines.lineWord = AIDriver::kLineGroove;
    a.speedWalk.speedTarget = AIDriver::kNoTarget;
    a.states.speedCap = a.states.speedLimit = AIDriver::kNoCap;
  }
  VehicleSlot& Slot() { return gDynMan.slots[0]; }
  AIDriver& Driver() { return gDynMan.slots[0].driver; }
  Waypoint& W(int i) { return gAIDatabase.waypoints[i]; }

  // The car on waypoint i's line, `lateral` to its right, heading along the chain
  // (turned by `turn` radians), moving forward at `speed`.
  void PoseAt(int i, float speed, float lateral = 0.0f, float turn = 0.0f) {
    VehicleDynamics& c = Slot().dynamics;
    const Waypoint& w = W(i);
    float p[3], a[3] = {0, w.heading + turn, 0};
    for (int k = 0; k < 3; ++k) p[k] = w.linePos[k] + lateral * w.perp[k];
    c.SetPose(p, a);
    c.velocity[0] = -std::sin(a[1]) * speed;
    c.velocity[1] = 0;
    c.velocity[2] = -std::cos(a[1]) * speed;
    AIDriver& d = Driver();
    d.tracking.currentWaypoint = &W(i);
    d.tracking.lookAheadWaypoint = &W(i);
    d.tracking.carSpeed = speed;
    d.tracking.lateral = lateral;
    d.tracking.onRoad = true;
  }

  CountingGrip model;
};

}  // namespace aitest
