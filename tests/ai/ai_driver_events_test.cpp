// The computer driver's reactions to race control's events, typed as a table of
// (state, event, scoring status, flag state, race phase, car) -> next state and
// the named effects, on the generated oval.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>

#include "ai/pace_car.h"
#include "tests/ai/ai_driver_fixture.h"

namespace {

using aitest::DriverTest;

class EventTest : public DriverTest {
 protected:
  // A car of slot i in a race, on the main path, in state `state`.
  AIDriver& Prepared(int32_t i, int32_t state) {
    VehicleSlot& s = Car(i);
    gGame.sessionType = 7;
    s.dynamics.fuel = 50.0f;
    s.driver.Init(true);
    PoseAt(s, OnBranch(0, 100.0f));
    s.driver.Reset();
    s.driver.states.aiState = state;
    s.driver.lines.lastLineRequest = {};
    calls.clear();
    return s.driver;
  }
};

TEST_F(EventTest, ReactionsTable) {
  struct Row {
    const char* name;
    int32_t slot, state, event, status, flag, phase, position;
    float stallLateral;
    int32_t next;
    int32_t line;  // the line requested (forced, 0.005), -1 none
    const char* note;
  };
  const Row rows[] = {
      {"pit exit ignored when idle", 3, 0, 5, 5, 0, 5, 2, 2, 0, -1, nullptr},
      {"pit exit ignored by the extra car", 48, 15, 5, 5, 0, 5, 2, 2, 15, -1, nullptr},
      {"pit exit with the pits closed", 3, 8, 5, 5, 2, 5, 2, 2, 18, -1, "PitMan::SetPitLaneCar@3"},
      {"pit exit under green, stall right", 3, 8, 5, 5, 0, 5, 2, 2, 5, 8, "PitMan::SetPitLaneCar@3"},
      {"pit exit under yellow, stall left", 3, 8, 5, 5, 1, 5, 2, -2, 5, 7, nullptr},
      {"pit exit in the line-up", 3, 14, 5, 5, 0, 5, 2, 2, 14, -1, "PitMan::SetPitLaneCar@3"},
      {"pit exit joining the line-up", 3, 17, 5, 5, 3, 5, 2, 2, 17, -1, nullptr},
      {"green ends the caution line", 3, 18, 16, 5, 0, 5, 2, 0, 5, -1, nullptr},
      {"green on the pit lane", 3, 8, 16, 5, 0, 5, 2, 0, 6, -1, nullptr},
      {"green pending", 3, 18, 16, 9, 0, 5, 2, 0, 18, -1, nullptr},
      {"caution line", 3, 5, 16, 10, 3, 6, 2, 0, 18, -1, nullptr},
      {"caution line, on the pit lane", 3, 8, 16, 10, 3, 6, 2, 0, 8, -1, nullptr},
      {"caution line, in the stall", 3, 1, 16, 10, 3, 6, 2, 0, 1, -1, nullptr},
      {"caution line, switched off", 3, 3, 16, 10, 3, 6, 2, 0, 3, -1, nullptr},
      {"green, switched off", 3, 3, 16, 5, 0, 5, 2, 0, 3, -1, nullptr},
      {"may pass outside, not leading", 3, 5, 16, 10, 7, 5, 2, 0, 18, -1, nullptr},
      {"may pass outside, leading", 3, 18, 16, 10, 7, 5, 1, 0, 5, -1, nullptr},
      {"service finished", 3, 1, 15, 5, 0, 5, 2, 0, 10, -1, nullptr},
      {"service finished, switched off", 3, 3, 15, 5, 0, 5, 2, 0, 3, -1, nullptr},
      {"pit entry", 3, 7, 4, 5, 0, 5, 2, 0, 8, 7, "PitMan::SetPitLaneCar@3"},
      {"pit entry when idle", 3, 0, 4, 5, 0, 5, 2, 0, 0, -1, nullptr},
      {"start/finish line", 3, 6, 1, 5, 0, 5, 2, 0, 5, -1, nullptr},
      {"failure", 3, 5, 17, 5, 0, 5, 2, 0, 7, -1, "AIDriver::RequestPit@3"},  // the request heads it in
      {"failure of the player's car", 0, 5, 17, 5, 0, 5, 2, 0, 5, -1, nullptr},
      {"sector line", 3, 5, 2, 5, 0, 5, 2, 0, 5, -1, nullptr},
      {"sector line 2", 3, 7, 3, 5, 0, 5, 2, 0, 7, -1, nullptr},
      {"entered the pit path", 3, 5, 14, 5, 0, 5, 2, 0, 5, -1, nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    AIDriver& d = Prepared(r.slot, r.state);
    VehicleSlot& s = gDynMan.slots[r.slot];
    ASSERT_EQ(s.IsLocalPlayer(), r.slot == 0);
    s.scoring.raceStatus = r.status;
    s.scoring.position = r.position;
    gSteward.flagState = r.flag;
    gGame.racePhase = r.phase;
    if (d.stallWaypoint) d.stallWaypoint->dryLateral = r.stallLateral;
    d.SetState(r.event);
    EXPECT_EQ(d.states.aiState, r.next);
    EXPECT_EQ(d.lines.lastLineRequest.line, r.line);
    if (r.line >= 0) {
      EXPECT_TRUE(d.lines.lastLineRequest.forced);
      EXPECT_EQ(d.lines.lastLineRequest.rate, 0.005f);
    }
    if (r.note) {
      EXPECT_EQ(Count(r.note), 1) << r.note;
    }
    if (r.slot == 0) {
      EXPECT_EQ(Count("AIDriver::RequestPit@0"), 0);
    }
  }
}

TEST_F(EventTest, EffectsBesideTheState) {
  AIDriver& d = Prepared(4, 6);
  d.clock = 30.0f;
  d.SetState(1);
  EXPECT_EQ(d.states.pitCheckTime, 32.0f);

  d.SetState(17);
  EXPECT_EQ(d.states.nudgeTimer, 30.75f);

  // Green: the car on the pit lane gets the racing status and waits a tick for it.
  d.states.aiState = 8;
  gGame.racePhase = 5;
  d.states.cautionFollowTime = 3.0f;
  gDynMan.slots[4].scoring.raceStatus = 10;
  gDynMan.slots[4].scoring.position = 1;
  d.SetState(16);
  EXPECT_EQ(gDynMan.slots[4].scoring.raceStatus, 5);
  EXPECT_EQ(d.states.storedPhase, 5);
  EXPECT_EQ(d.states.cautionFollowTime, 0.0f);

  // Pit entry: the stall's pit lane becomes the path.
  d.stallPitLane = 2;
  d.states.aiState = 7;
  d.SetState(4);
  EXPECT_EQ(d.tracking.pathId, 2);
  EXPECT_TRUE(d.pitPlan.onPitBranch);

  // Pit exit: back to the track's gains, flags cleared.
  d.states.aiState = 8;
  d.following.closingGain = 3.0f;
  d.pitPlan.pitArmed = true;
  d.lines.forcedLateral = 1.0f;
  d.SetState(5);
  EXPECT_EQ(d.following.closingGain, 2.0f);
  EXPECT_FALSE(d.pitPlan.pitArmed);
  EXPECT_FALSE(d.pitPlan.onPitBranch);
  EXPECT_EQ(d.lines.forcedLateral, 0.0f);

  // A retired car goes idle at event 0.
  d.states.aiState = 5;
  gDynMan.slots[4].scoring.finishStatus = 2;
  d.SetState(0);
  EXPECT_EQ(d.states.aiState, 0);
}

TEST_F(EventTest, PitEntryParksThePaceCar) {
  gDynMan.extraList[0] = &gDynMan.slots[48];
  AIDriver& d = Prepared(48, 7);
  gPaceCar.active = true;
  d.SetState(4);
  // State 8, then parking deactivates the driver: it ends in the final state.
  EXPECT_EQ(d.states.aiState, 3);
  EXPECT_FALSE(gPaceCar.active);
  EXPECT_FALSE(gDynMan.slots[48].HasFlag(VehicleSlot::kOnTrack));
  EXPECT_EQ(Count("PitMan::SetPitLaneCar@48"), 0);
}

TEST_F(EventTest, ServiceAfterTheLeaderFinishedRestartsTheCarInsideTheEvent) {
  AIDriver& d = Prepared(5, 1);
  gGame.racePhase = 8;
  d.stallPitLane = 2;
  gDynMan.slots[5].dynamics.pitState.pitRequest = 3;
  d.SetState(15);
  // Restart placed the car (state 0 from its Reset); the event's own step then
  // gave the path id the stall's pit lane, over the 1 that a race's placement sets.
  EXPECT_EQ(Count("VehicleSlot::PlaceAtStart@5"), 1);
  EXPECT_EQ(d.states.aiState, 0);
  EXPECT_EQ(d.tracking.pathId, 2);
  EXPECT_EQ(gDynMan.slots[5].dynamics.pitState.pitRequest, 0);
}

}  // namespace
