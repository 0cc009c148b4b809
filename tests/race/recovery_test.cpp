// Recovery of overturned, airborne and stationary cars, eight passes a second, and
// where a car stands against the track edges. A flat ground in the height tree and a
// straight row of waypoints along +x, 4 m wide to -z and 8 m to +z, with a pit stall.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ai/ai_db.h"
#include "ai/aiw_writer.h"
#include "ai/waypoint.h"
#include "common/rotation.h"
#include "race/contact_calls.h"
#include "race/dynman.h"
#include "race/htree.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "tests/ai/race_control_helpers.h"
#include "tests/race/plane_ground.h"
#include "tests/race/race_fixture.h"
#include "tests/support/test_support.h"

namespace {

using aitest::Posted;

// An eighth of a second is exact in binary, so the timers add up without rounding: 40 passes make
// exactly 5.0 s, which is not yet past a 5 s limit, and pass 41 makes 5.125 s, which is.
constexpr float kDt = 0.125f;
constexpr float kPi = 3.14159265f;
const float kStall[3] = {50.0f, 0.0f, -30.0f};

class Recovery : public racetest::RaceTest {
 protected:
  // Tests with rows call this again for each row, so it has to rebuild everything a row may have
  // changed: managers, track, ground, field and recorded calls. The base SetUp leaves the calls
  // vector alone, hence the clear.
  void SetUp() override {
    RaceTest::SetUp();
    calls.clear();
    // Comes before the load below, which opens the track file by its bare name.
    dir.Enter();
    AiwDescription d;
    d.lapLength = 200.0f;
    // The waypoints stand at x = -100 to 100, 10 m apart, so the one with index 10 is at x = 0.
    // The row is open: both ends link to -1.
    for (int i = 0; i < 21; ++i) {
      Waypoint w;
      w.pos[0] = 10.0f * static_cast<float>(i) - 100.0f;
      w.linkIndex[0] = i - 1;
      w.linkIndex[1] = i < 20 ? i + 1 : -1;
      w.branchId = 0;
      w.perp[2] = 1.0f;
      // Side 0 lies against perp (-z) and side 1 along it (+z). The unequal widths let a test
      // notice when the two sides are mixed up.
      w.width[0] = w.drivableWidth[0] = 4.0f;
      w.width[1] = w.drivableWidth[1] = 8.0f;
      w.lapDistance = 10.0f * static_cast<float>(i);
      d.waypoints.push_back(w);
    }
    TrackSpot stall;
    for (int k = 0; k < 3; ++k) stall.pos[k] = kStall[k];
    stall.ori[1] = 1.0f;
    d.pits.push_back(stall);
    ASSERT_TRUE(swtest::WriteFile(dir.Join("t.aiw"), WriteAiw(d)));
    ASSERT_TRUE(gAIDatabase.LoadFile("t.aiw"));
    racetest::BuildPlaneGround(0.0, 0.0, 0.0);
    // Resets all slots, so the masses, stall numbers and poses below must be set after it.
    MakeField(2, 1);
    gDynMan.playerIndex = -1;  // computer cars unless a test makes one the player's
    gDynMan.playerSlot = nullptr;
    gGame.sessionType = 7;
    gGame.racePhase = 5;
    for (int s = 0; s < 2; ++s) {
      VehicleSlot& slot = gDynMan.slots[s];
      slot.pitStall = 0;
      slot.scoring.slotId = s;
      VehicleDynamics& c = slot.dynamics;
      c.mass = 1000.0f, c.inverseMass = 0.001f;
      for (int i = 0; i < 3; ++i) c.inertia[i] = 1000.0f, c.inverseInertia[i] = 0.001f;
      Place(c, 0.0f, 0.0f, 0.0f);
    }
    // Cleared last, so that a test counts only the contact calls made after its set-up.
    contacts::gCalls.Clear();
  }

  VehicleDynamics& Car(int s = 0) { return gDynMan.slots[s].dynamics; }
  VehicleSlot& Slot(int s = 0) { return gDynMan.slots[s]; }

  // Upright (or at the given angles) at (x, 0.5, z), its wheels on the ground, and
  // counted as having stood there.
  void Place(VehicleDynamics& c, float x, float z, float roll, float yaw = 0.0f) {
    const float p[3] = {x, 0.5f, z}, a[3] = {0.0f, yaw, roll};
    c.SetPose(p, a);
    // The stationary timer measures movement from this point. Left at its old value, a car placed
    // more than 2 m away would seem to have moved on the first pass, and the expected pass numbers
    // would be off by one.
    for (int i = 0; i < 3; ++i) c.lastStationaryPosition[i] = c.position[i];
    // Puts all four wheels back on the ground, so a test that wants a wheel past the edge must
    // call Ground after Place.
    for (int i = 0; i < 4; ++i) Ground(c, i, true);
  }
  // The wheel's ground query of the car model, over the flat ground or past its edge.
  static void Ground(VehicleDynamics& c, int wheel, bool on) {
    AIWheel& w = c.wheels[wheel];
    // The test plane ends at x = 1000, so a wheel centre at 1500 finds no ground below it. Even
    // wheels sit at -x and odd ones at +x; wheels 0 and 1 are at -z. The car's position is read
    // here, so its pose has to be set first.
    w.centreWorld[0] = on ? c.position[0] + (wheel % 2 ? 0.8f : -0.8f) : 1500.0f;
    w.centreWorld[1] = 0.3f;
    w.centreWorld[2] = c.position[2] + (wheel < 2 ? -1.3f : 1.3f);
    w.UpdateGroundContact(c.orientation, c.position);
  }
  void Passes(int n, int s = 0) {
    for (int i = 0; i < n; ++i) Car(s).RecoverFlippedOrStuck(kDt);
  }
  // The middle element of the orientation is the cosine of the tilt: 1 on the wheels, 0 on a side,
  // -1 on the roof. Above 0.999 means within about 2.6 degrees of upright.
  bool Upright(int s = 0) { return Car(s).orientation[4] > 0.999f; }
  // Works on slot 0 only. Mode 0 leaves the driving to the player, mode 1 gives the player's car
  // to the computer. Call it after SetUp, which clears the player.
  void MakePlayer(int mode) {
    gDynMan.playerIndex = 0;
    gDynMan.playerSlot = &Slot(0);
    Car().SetControlMode(mode, false);
    ASSERT_TRUE(Slot(0).IsLocalPlayer());
  }
  // Demands that all three flags are down, so a car that lost just one or two of them does not
  // count as taken out.
  bool TakenOut(int s = 0) {
    const VehicleSlot& v = Slot(s);
    return !v.HasFlag(VehicleSlot::kActive) && !v.HasFlag(VehicleSlot::kOnTrack) && !v.HasFlag(VehicleSlot::kLive);
  }

  swtest::ScopedTempDir dir;
};

// The rows bracket each limit: tilts of 40 and 50 degrees, speeds of 4.9 and 6 m/s. The 3 s limit
// is passed at pass 25 (3.125 s), the 5 s limit at pass 41 (5.125 s).
TEST_F(Recovery, OverturnedCarsAreRightedAfterTheirTimeKeepingTheirHeading) {
  struct Row {
    const char* what;
    float roll;        // rad about the car's long axis
    float speed;       // m/s, sideways
    int crash_recovery;
    int player_mode;   // -1: a computer car
    int spin_recovery;
    int righted_at;    // pass at which it is upright; 0: not within 80 passes
  } const kRows[] = {
      {"on its roof at rest: the pass where the timer passes 5 s", kPi, 0.0f, 1, -1, 0, 41},
      {"on its side at rest", kPi / 2, 0.0f, 1, -1, 0, 41},
      {"tilted 50 degrees", 0.8727f, 0.0f, 1, -1, 0, 41},
      {"tilted 40 degrees stays", 0.6981f, 0.0f, 1, -1, 0, 0},
      {"sliding at 6 m/s", kPi, 6.0f, 1, -1, 0, 0},
      {"just under 5 m/s", kPi, 4.9f, 1, -1, 0, 41},
      {"Crash Recovery 0", kPi, 0.0f, 0, -1, 0, 0},
      {"the player with Spin Recovery: 3 s", kPi, 0.0f, 1, 0, 1, 25},
      {"the player without the aids: 5 s", kPi, 0.0f, 1, 0, 0, 41},
      {"the player's car under the computer: 5 s", kPi, 0.0f, 1, 1, 1, 41},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.what);
    SetUp();
    // A standing car would otherwise be removed at pass 26, long before the 41 passes that
    // righting takes.
    gGame.racePhase = 3;  // nobody is removed
    gPlayerFile.crashRecovery.value = r.crash_recovery;
    gPlayerFile.spinRecovery.value = r.spin_recovery;
    gPlayerFile.invulnerability.value = 0;
    if (r.player_mode >= 0) MakePlayer(r.player_mode);
    Place(Car(), 5.0f, 1.0f, r.roll, 0.7f);
    const float v[3] = {0.0f, 0.0f, r.speed};
    Car().SetVelocity(v);
    float before[3], a[3];
    Car().GetPose(before, a);
    int at = 0;
    // Stops at the first upright pass; 80 passes are 10 s, twice the longest wait, and a car still
    // tipped then leaves 0.
    for (int pass = 1; pass <= 80 && !at; ++pass) {
      Passes(1);
      if (Upright()) at = pass;
    }
    EXPECT_EQ(at, r.righted_at);
    if (!at) continue;
    float p[3];
    Car().GetPose(p, a);
    EXPECT_FLOAT_EQ(a[1], 0.7f);  // the heading kept
    EXPECT_EQ(a[0], 0.0f);
    EXPECT_EQ(a[2], 0.0f);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], before[i], 1e-5f);  // set down where it lay
    EXPECT_EQ(Car().velocity[2], 0.0f);
    EXPECT_EQ(Car().recoveryTimer, 0.0f);
  }
}

TEST_F(Recovery, SlidingCarIsRightedOnceItSlowsAndTheTimerRestartsWhenUpright) {
  gGame.racePhase = 3;
  Place(Car(), 5.0f, 1.0f, kPi, 0.0f);
  const float fast[3] = {6.0f, 0.0f, 0.0f};
  Car().SetVelocity(fast);
  // The timer runs on while the car slides, 60 x 0.125 = 7.5 s; the speed only holds back the
  // righting. That is why one slow pass is enough afterwards.
  Passes(60);
  EXPECT_FALSE(Upright());
  EXPECT_FLOAT_EQ(Car().recoveryTimer, 7.5f);
  const float slow[3] = {4.0f, 0.0f, 0.0f};
  Car().SetVelocity(slow);
  Passes(1);
  EXPECT_TRUE(Upright());
  // A car back on its wheels starts from 0 when it tips again.
  Place(Car(), 5.0f, 1.0f, 0.3f);
  // A roll of 0.3 rad is about 17 degrees, well below the tilt that counts as overturned, so a
  // single pass must drop the 4 s already gathered.
  Car().recoveryTimer = 4.0f;
  Passes(1);
  EXPECT_EQ(Car().recoveryTimer, 0.0f);
}

// A position counts as good when at least three wheels are attached and every attached wheel has
// ground below it. Being put back or pushed takes two passes in a row: the first only marks the
// car, the second acts.
TEST_F(Recovery, GroundRulesPutBackOrPushWithoutDamage) {
  struct Row {
    const char* what;
    bool attached[4];
    bool ground[4];
    bool good;  // the last good position becomes the current one
  } const kRows[] = {
      {"four wheels on the ground", {true, true, true, true}, {true, true, true, true}, true},
      {"three attached, all grounded", {true, true, false, true}, {true, true, false, true}, true},
      {"two attached, both grounded", {true, false, false, true}, {true, false, false, true}, false},
      {"one wheel past the ground's edge", {true, true, true, true}, {true, true, true, false}, false},
      {"a lost wheel past the edge does not count", {true, true, true, false}, {true, true, true, false}, true},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.what);
    SetUp();
    Place(Car(), 20.0f, 1.0f, 0.0f);
    for (int i = 0; i < 4; ++i) {
      // The part state is true for a lost part, hence the negation.
      Car().graphics.SetPartState(i, !r.attached[i]);
      Ground(Car(), i, r.ground[i]);
    }
    Passes(1);
    EXPECT_EQ(Car().hasLastGoodPosition, r.good);
    if (r.good) {
      EXPECT_EQ(Car().lastGoodPosition[0], Car().position[0]);
    }
  }

  // Every wheel past the edge for two passes: put back, stopped, and not pushed on.
  SetUp();
  Place(Car(), 20.0f, 1.0f, 0.0f);
  // One pass with all wheels grounded records the good position at x = 20, z = 1 that the rest of
  // this test returns to.
  Passes(1);
  const float good[3] = {Car().position[0], Car().position[1], Car().position[2]};
  // 3 m and 4 m from the good position in x and z, so the horizontal distance is 5 m.
  Place(Car(), 23.0f, 5.0f, 0.0f);
  const float v[3] = {3.0f, 1.0f, 4.0f};
  Car().SetVelocity(v);
  for (int i = 0; i < 4; ++i) Ground(Car(), i, false);
  Passes(1);
  EXPECT_EQ(Car().position[0], 23.0f);  // one pass is not enough
  EXPECT_TRUE(Car().wasAirborne);
  Passes(1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Car().position[i], good[i]);
  EXPECT_EQ(Car().velocity[0], 0.0f);
  EXPECT_EQ(Car().velocity[2], 0.0f);

  // Two wheels past the edge for two passes: pushed 0.5 m towards the good position,
  // lifted by a tenth of the horizontal distance; moving away, the normal speed goes.
  for (float away : {1.0f, -1.0f}) {
    SCOPED_TRACE(away > 0 ? "moving away" : "moving towards it");
    Place(Car(), 23.0f, 5.0f, 0.0f);
    // Same height as the good position, so the push direction rises by the lift alone.
    Car().position[1] = good[1];
    // The mark left by the passes before would make the very first pass push.
    Car().wasAirborne = false;
    const float u[3] = {3.0f * away, 0.0f, 4.0f * away};
    Car().SetVelocity(u);
    Ground(Car(), 0, false);
    Ground(Car(), 3, false);
    const float start[3] = {Car().position[0], Car().position[1], Car().position[2]};
    Passes(1);
    EXPECT_EQ(Car().position[0], start[0]);
    Passes(1);
    // Towards the good position the offset is -3 and -4 m, and the lift is a tenth of 5 m, so the
    // direction is (-3, 0.5, -4) divided by its length, the root of 9 + 0.25 + 16 = 25.25.
    const float n[3] = {-3.0f / std::sqrt(25.25f), 0.5f / std::sqrt(25.25f), -4.0f / std::sqrt(25.25f)};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(Car().position[i], start[i] + 0.5f * n[i], 1e-5f);
    // Speed along the push direction. Moving away it starts at -25 / 5.025, about -4.98 m/s, and
    // must be taken out; moving towards the good position it is positive and stays.
    const float vn = Car().velocity[0] * n[0] + Car().velocity[1] * n[1] + Car().velocity[2] * n[2];
    if (away > 0) {
      EXPECT_NEAR(vn, 0.0f, 1e-5f);
    } else {
      EXPECT_NEAR(Car().velocity[0], -3.0f, 1e-5f);
      EXPECT_NEAR(Car().velocity[2], -4.0f, 1e-5f);
    }
  }
  // Covers the put-back and both pushes, since the counters were last cleared by the SetUp before
  // them.
  EXPECT_EQ(contacts::gCalls.Count("VehicleDynamics::ApplyContactDamage"), 0);
  EXPECT_EQ(contacts::gCalls.Count("AIDriver::ReactToContact"), 0);

  // With "Crash Recovery" 0 nothing is put back.
  gPlayerFile.crashRecovery.value = 0;
  Place(Car(), 23.0f, 5.0f, 0.0f);
  for (int i = 0; i < 4; ++i) Ground(Car(), i, false);
  Passes(3);
  EXPECT_EQ(Car().position[0], 23.0f);
}

// The wheels were grounded in SetUp but no pass ran, so there is no good position yet. Three
// passes are more than the two a put-back needs, and x = 30 makes a jump to the origin visible.
TEST_F(Recovery, CarNeverStoodOnTheGroundIsNotMovedToTheOrigin) {
  for (int i = 0; i < 4; ++i) Ground(Car(), i, false);
  Car().position[0] = 30.0f;
  Passes(3);
  EXPECT_EQ(Car().position[0], 30.0f);
}

// The limit is pi seconds: pass 25 gives 3.125 s, just short of it, and pass 26 gives 3.25 s.
TEST_F(Recovery, StationaryCars) {
  struct Row {
    const char* what;
    int finish;        // finish status
    int session;
    int phase;
    float damage;
    int pit_request;
    float x, z;        // where it stands
    int removed_at;    // pass at which the timer passes "Vehicle Removal" (pi s); 0 never in 200
    bool to_stall;
  } const kRows[] = {
      {"standing in the race", 0, 7, 5, 0.0f, 0, 0.0f, 1.0f, 26, true},
      {"in practice: moved, not retired", 0, 1, 5, 0.0f, 0, 0.0f, 1.0f, 26, true},
      {"before the green", 0, 7, 4, 0.0f, 0, 0.0f, 1.0f, 0, false},
      {"before the green, broken", 0, 7, 4, 2.0f, 0, 0.0f, 1.0f, 26, true},
      {"after the race, broken", 0, 7, 9, 2.0f, 0, 0.0f, 1.0f, 26, true},
      {"damaged but running before the green", 0, 7, 4, 1.0f, 0, 0.0f, 1.0f, 0, false},
      {"in its pit box", 0, 7, 5, 0.0f, 3, 0.0f, 1.0f, 0, false},
      {"at its stall", 0, 7, 5, 0.0f, 0, kStall[0] + 1.5f, kStall[2], 0, false},
      {"retired", 2, 7, 5, 0.0f, 0, 0.0f, 1.0f, 0, false},
      {"6.9 m beyond the wide edge", 0, 7, 5, 0.0f, 0, 0.0f, 14.9f, 26, true},
      {"9 m beyond the wide edge", 0, 7, 5, 0.0f, 0, 0.0f, 17.0f, 26, true},
      {"6.9 m beyond the narrow edge", 0, 7, 5, 0.0f, 0, 0.0f, -10.9f, 26, true},
      {"9 m beyond the narrow edge: retired where it stands", 0, 7, 5, 0.0f, 0, 0.0f, -13.0f, 26, false},
      {"driving school", 0, 8, 5, 0.0f, 0, 0.0f, 1.0f, 0, false},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.what);
    SetUp();
    gGame.sessionType = r.session;
    gGame.racePhase = r.phase;
    Slot().scoring.finishStatus = r.finish;
    Car().damageLevel = r.damage;
    Car().pitState.pitRequest = r.pit_request;
    // Removal clears the smoke. For a car retired where it stands TakenOut stays false, so the
    // loop below takes the cleared smoke as a second sign of the pass.
    Car().smokeLevels[1] = 0.5f;
    Place(Car(), r.x, r.z, 0.0f);
    const float x0 = Car().position[0], z0 = Car().position[2];
    int at = 0;
    for (int pass = 1; pass <= 200 && !at; ++pass) {
      Passes(1);
      if (!Slot().HasFlag(VehicleSlot::kLive) || Car().smokeLevels[1] == 0.0f) at = pass;
    }
    EXPECT_EQ(at, r.removed_at);
    const auto posted = Posted(26);
    // The retirement message goes out once, and only in the race session; in practice the car is
    // moved to its stall without one.
    ASSERT_EQ(posted.size(), r.removed_at && r.session == 7 ? 1u : 0u);
    if (!posted.empty()) {
      EXPECT_EQ(posted[0].payload[0], 1);  // the retire reason
    }
    if (!at) continue;
    EXPECT_EQ(Car().smokeLevels[1], 0.0f);
    EXPECT_EQ(TakenOut(), r.to_stall);
    EXPECT_EQ(Slot().driver.states.aiState == 3, r.to_stall);
    float p[3], a[3];
    Car().GetPose(p, a);
    if (r.to_stall) {
      EXPECT_EQ(p[0], kStall[0]);
      EXPECT_EQ(p[2], kStall[2]);
      EXPECT_EQ(a[1], 1.0f);
    } else {
      EXPECT_EQ(Car().position[0], x0);
      EXPECT_EQ(Car().position[2], z0);
    }
    // Left where it stopped, it keeps the nearest waypoint found again there.
    if (!r.to_stall) {
      EXPECT_NE(Car().nearestWaypoint, nullptr);
    }
  }
}

TEST_F(Recovery, MovingMoreThan2mRestartsTheStationaryTimer) {
  for (float step : {1.9f, 2.1f}) {
    SCOPED_TRACE(step);
    SetUp();
    Place(Car(), 0.0f, 1.0f, 0.0f);
    Passes(20);
    // Moves the car without touching its last stationary position, unlike Place, so the next pass
    // measures the step. The two steps lie on either side of the 2 m limit.
    Car().position[0] += step;
    Passes(6);  // 26 passes in all
    EXPECT_EQ(TakenOut(), step < 2.0f);
    if (step > 2.0f) {
      Passes(20);
      EXPECT_FALSE(TakenOut());
      Passes(1);  // 26 passes after the one that saw the move
      EXPECT_TRUE(TakenOut());
    }
  }
}

TEST_F(Recovery, FinishedCarIsHiddenAfter15s) {
  for (int session : {7, 1}) {
    SCOPED_TRACE(session);
    SetUp();
    gGame.sessionType = session;
    Slot().scoring.finishStatus = 1;
    for (float& s : Car().smokeLevels) s = 0.5f;
    Place(Car(), 0.0f, 1.0f, 0.0f);
    // 120 passes give exactly 15.0 s, which is not yet past the limit; the next pass is.
    Passes(120);  // 15 s
    EXPECT_TRUE(Car().graphics.driverShown);
    EXPECT_EQ(Car().smokeLevels[0], 0.5f);
    Passes(1);
    // Only the race session hides the car, while the smoke is cleared in both.
    EXPECT_EQ(Car().graphics.driverShown, session != 7);
    EXPECT_EQ(Car().graphics.visibilityChanges, session == 7 ? 1 : 0);
    for (float s : Car().smokeLevels) EXPECT_EQ(s, 0.0f);
    EXPECT_FALSE(TakenOut());
    EXPECT_TRUE(Posted(26).empty());
    // Another 15.125 s, enough for a timer that had started over to hide the car a second time.
    Passes(121);  // hidden once only
    EXPECT_EQ(Car().graphics.visibilityChanges, session == 7 ? 1 : 0);
  }
}

TEST_F(Recovery, ThePlayersCar) {
  struct Row {
    const char* what;
    int mode;
    bool engine;
    bool wheel_lost;
    int no_ai;
    bool set_on_track;
    bool retired;
  } const kRows[] = {
      {"driving itself, engine running", 0, true, false, 0, false, false},
      {"driving itself, engine stopped", 0, false, false, 0, false, true},
      {"driving itself, a wheel lost", 0, true, true, 0, false, true},
      {"No AI Control", 0, false, false, 1, false, false},
      {"under the computer, engine running", 1, true, false, 0, true, false},
      {"under the computer, engine stopped", 1, false, false, 0, false, true},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.what);
    SetUp();
    MakePlayer(r.mode);
    gPlayerFile.noAiControl.value = r.no_ai;
    // The nearest waypoint is the one at x = 0. Position and heading both differ from the set-down
    // pose, so a car left alone can be told from one that was moved.
    Place(Car(), 3.0f, -1.0f, 0.0f, 0.4f);
    Car().engineSpeed = r.engine ? 80.0f : 0.0f;
    if (r.wheel_lost) Car().graphics.SetPartState(2, true);
    Passes(26);
    EXPECT_EQ(Posted(26).size(), r.retired ? 1u : 0u);
    EXPECT_EQ(Count("SelectTracksideCamera", 0), r.retired ? 1 : 0);
    EXPECT_FALSE(TakenOut());  // the player's car is never taken to its stall
    float p[3], a[3];
    Car().GetPose(p, a);
    if (r.set_on_track) {
      // The waypoint at x = 0, 7 m to its wider +z side, 0.1 m above the ground,
      // facing along +x.
      EXPECT_NEAR(p[0], 0.0f, 1e-5f);
      EXPECT_NEAR(p[1], 0.1f, 1e-5f);
      EXPECT_NEAR(p[2], 7.0f, 1e-5f);
      EXPECT_NEAR(a[1], -kPi / 2, 1e-6f);
      // The wait starts over, so the car is not set down again on the next pass.
      EXPECT_EQ(Car().stationaryTimer, 0.0f);
    } else {
      EXPECT_EQ(p[0], 3.0f);
      EXPECT_EQ(a[1], 0.4f);
    }
  }
}

TEST_F(Recovery, ThePlayersCarIsSetOnTheGroundOrOnTheWaypointsHeight) {
  for (bool ground : {true, false}) {
    SCOPED_TRACE(ground);
    SetUp();
    MakePlayer(1);
    Car().engineSpeed = 80.0f;
    // Replaces the ground made by SetUp. With ground below, the car is set down at -2 + 0.1 = -1.9
    // m; without a height tree the waypoint's own height of 0 is used, giving 0.1 m.
    racetest::BuildPlaneGround(-2.0, 0.0, 0.0);  // 2 m below the waypoints
    if (!ground) gHeightTree.ResetForTest();
    // Comes after the ground is changed, because Place makes the wheels' ground queries.
    Place(Car(), 3.0f, -1.0f, 0.0f);
    Passes(26);
    float p[3], a[3];
    Car().GetPose(p, a);
    EXPECT_NEAR(p[1], ground ? -1.9f : 0.1f, 1e-5f);
    EXPECT_NEAR(p[2], 7.0f, 1e-5f);
  }
}

TEST_F(Recovery, OnlyActiveCarsDrivenHereAreRecovered) {
  struct Row {
    const char* what;
    int slot;
    int mode;
    bool live;
  } const kRows[] = {
      {"a remote car", 1, 2, true},
      {"a replayed car", 1, 3, true},
      {"a car not stepped", 1, 1, false},
      {"the extra car", DynMan::kMaxActive, 1, true},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.what);
    SetUp();
    VehicleSlot& s = gDynMan.slots[r.slot];
    s.dynamics.SetControlMode(r.mode, false);
    s.SetLive(r.live);
    // SetUp gives a stall only to the first two slots, and the extra car is in neither.
    s.pitStall = 0;
    // On its roof and standing still, the car would be due for removal at pass 26 and for righting
    // at pass 41, both within the 60 passes run here.
    Place(s.dynamics, 0.0f, 1.0f, kPi);
    Passes(60, r.slot);
    EXPECT_LT(s.dynamics.orientation[4], 0.0f);
    // The timer must not even have started, which rules out a car that is merely waiting longer.
    EXPECT_EQ(s.dynamics.recoveryTimer, 0.0f);
    EXPECT_TRUE(s.HasFlag(VehicleSlot::kActive));
    EXPECT_TRUE(Posted(26).empty());
  }
}

// The limit lies 2 m outside each edge: 8 + 2 = 10 m on the +z side and 4 + 2 = 6 m on the -z
// side. A car exactly on the limit is not off.
TEST_F(Recovery, OffTrackMeasuresBeyondTheEdgeOfTheCachedWaypoint) {
  struct Row {
    float z;
    bool off;
  } const kRows[] = {
      {0.0f, false}, {9.9f, false}, {10.0f, false}, {10.01f, true}, {-6.0f, false}, {-6.01f, true}, {-30.0f, true},
  };
  EXPECT_FALSE(Car().IsOffTrack());  // no waypoint cached: not off
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.z);
    Place(Car(), 1.0f, r.z, 0.0f);
    EXPECT_FALSE(Car().IsOffTrack());  // nothing cached after the move
    // Finds and caches the waypoint. IsOffTrack does not search for one itself, so it answers
    // false until this call has been made after a move.
    ASSERT_NE(Car().NearestWaypoint(), nullptr);
    EXPECT_EQ(Car().IsOffTrack(), r.off);
  }
}

}  // namespace
