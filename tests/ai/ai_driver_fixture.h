// Shared fixture of the computer-driver tests: the generated oval's waypoints
// loaded, the race field numbered, a recorder of the noted calls, and helpers that
// pose a car on a waypoint.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/ai_driver.h"
#include "ai/aiw_writer.h"
#include "ai/steward.h"
#include "race/dynman.h"
#include "race/step_probe.h"
#include "shell/game.h"
#include "tests/ai/aidb_fixture.h"
#include "tools/trackgen/oval.h"

namespace aitest {

class DriverTest : public AIDbTest {
 protected:
  void SetUp() override {
    AIDbTest::SetUp();
    ASSERT_TRUE(Load(WriteAiw(oval::Waypoints(shape))));
    gAIDatabase.Restart();
    gDynMan.ResetAllSlots();
    race::SetStepProbe([this](const char* name, int32_t car) { calls.push_back(name + std::string("@") + std::to_string(car)); });
  }

  // Slot i driven by the computer, stall i, grid place i + 1.
  VehicleSlot& Car(int32_t i, int32_t mode = 1) {
    VehicleSlot& s = gDynMan.slots[i];
    s.dynamics.SetControlMode(mode, false);
    s.pitStall = i == DynMan::kExtraSlot ? 43 : i;
    s.scoring.startingOrder = i + 1;
    // A sound car with fuel and no stop due, so the pit plan's checks stay quiet.
    s.dynamics.fuel = s.dynamics.fuelCapacity = 80.0f;
    s.dynamics.pitState.lapsPerFuel = 0.25f;
    for (auto& e : s.driver.pitPlan.plan) e.stopLap = 1000;
    return s;
  }
  AIDriver& Driver(int32_t i) { return gDynMan.slots[i].driver; }

  // The first waypoint of the branch (0 main path, 1 pit lane) at or past lap distance d.
  static Waypoint* OnBranch(int32_t branch, float d = 0.0f) {
    for (Waypoint& w : gAIDatabase.waypoints)
      if (w.branchId == branch && w.lapDistance >= d) return &w;
    return nullptr;
  }
  // Puts the car on the waypoint's line position, `lateral` to the right, facing along it.
  static void PoseAt(VehicleSlot& s, const Waypoint* w, float lateral = 0.0f) {
    for (int i = 0; i < 3; ++i) s.dynamics.position[i] = w->linePos[i] + lateral * w->perp[i];
    s.dynamics.angles[1] = w->heading;
    s.dynamics.nearestWaypoint = nullptr;
  }
  int Count(const std::string& call) const {
    int n = 0;
    for (const auto& c : calls) n += c == call;
    return n;
  }

  std::vector<std::string> calls;
  const oval::Oval shape{};
};

}  // namespace aitest
