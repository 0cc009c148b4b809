// Path tracking on a short straight chain: the look-ahead index, when the current
// waypoint is searched again, the chain through the fork, the pit road, road edges,
// the waypoint speed, the pit-lane lines, the reachable range and the speed zones
// a slow car leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ai/steward.h"
#include "engine/vidman.h"
#include "tests/ai/reference_queries.h"
#include "tests/ai/short_chain.h"

namespace {

using aitest::ChainTest;

int32_t Index(const Waypoint* w) { return gAIDatabase.IndexOf(w); }

// The bands are closed below: 10.0 m/s already gives 1 while 9.9 still gives 0, and from 70 up the
// index stays at 5.
TEST_F(ChainTest, LookAheadIndexByBand) {
  struct Row {
    float speed;
    int32_t index;
  };
  const Row rows[] = {{0.0f, 0},  {9.9f, 0},  {10.0f, 1}, {34.9f, 1}, {35.0f, 2}, {44.9f, 2},
                      {45.0f, 3}, {59.9f, 3}, {60.0f, 4}, {69.9f, 4}, {70.0f, 5}, {90.0f, 5}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.speed);
    VehicleSlot& s = Car();
    s.driver.tracking.currentWaypoint = nullptr;
    Pose(s, Main(5), 0.0f, r.speed);
    ASSERT_TRUE(s.driver.TrackPath());
    const int32_t at = Index(s.driver.tracking.currentWaypoint);
    EXPECT_EQ(s.driver.tracking.lookAheadIndex, r.index);
    EXPECT_EQ(Index(s.driver.tracking.lookAheadWaypoint), at + r.index);
  }
}

TEST_F(ChainTest, CurrentWaypointSearchedAgainOnlyWhenFar) {
  struct Row {
    const char* name;
    float along;  // metres moved along the road after the first tick
    float side;
    bool found;
    bool reference;  // holds the reference scan's waypoint, else keeps its own
  };
  // The first tick leaves the car holding a waypoint near Main(20). At 56 m behind it that
  // waypoint is still kept, and at 57 m the path is searched anew. Moving back is what tells the
  // two apart, since after a move forwards the car walks on along the path in any case.
  const Row rows[] = {
      {"moved 56 m back: kept", -56.0f, 0.0f, true, false},
      {"moved 57 m back: searched again", -57.0f, 0.0f, true, true},
      {"moved 57 m on: searched again", 57.0f, 0.0f, true, true},
      {"passed it: walks on", 15.0f, 0.0f, true, true},
      {"far off the road: none", 0.0f, 500.0f, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    VehicleSlot& s = Car();
    Pose(s, Main(20), 0.0f, 20.0f);
    ASSERT_TRUE(s.driver.TrackPath());
    Waypoint* before = s.driver.tracking.currentWaypoint;
    Pose(s, Main(20), r.side, 20.0f, r.along);
    EXPECT_EQ(s.driver.TrackPath(), r.found);
    if (!r.found) {
      EXPECT_EQ(s.driver.tracking.currentWaypoint, nullptr);
    } else if (r.reference) {
      EXPECT_EQ(s.driver.tracking.currentWaypoint,
                aitest::ReferenceNearestWaypointOnPath(gAIDatabase, s.dynamics.position, 0));
    } else {
      EXPECT_EQ(s.driver.tracking.currentWaypoint, before);
    }
  }
}

TEST_F(ChainTest, PoseThatIsNotFiniteFindsNothing) {
  VehicleSlot& s = Car();
  Pose(s, Main(5), 0.0f, 20.0f);
  s.dynamics.velocity[2] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(s.driver.TrackPath());
  Pose(s, Main(5), 0.0f, 20.0f);
  s.dynamics.angles[1] = std::numeric_limits<float>::infinity();
  EXPECT_FALSE(s.driver.TrackPath());
}

TEST_F(ChainTest, WaypointsAreDroppedWhenTheTableIsFreed) {
  VehicleSlot& s = Car();
  AIDriver& d = s.driver;
  Pose(s, Main(5), 0.0f, 40.0f);
  ASSERT_TRUE(d.TrackPath());
  // Set by hand so that the null checks after Post have something to find cleared. These pointers
  // lead into the table that Post frees, and one left behind would dangle.
  d.speedWalk.zoneWaypoint = d.speedWalk.brakingWaypoint = d.stallWaypoint = Main(7);
  gAIDatabase.Post();
  EXPECT_EQ(d.tracking.currentWaypoint, nullptr);
  EXPECT_EQ(d.tracking.lookAheadWaypoint, nullptr);
  for (const Waypoint* c : d.tracking.chain) EXPECT_EQ(c, nullptr);
  EXPECT_EQ(d.speedWalk.zoneWaypoint, nullptr);
  EXPECT_EQ(d.speedWalk.brakingWaypoint, nullptr);
  EXPECT_EQ(d.stallWaypoint, nullptr);
  // A new table: the car finds its waypoint afresh.
  ASSERT_TRUE(Load(WriteAiw(aitest::ShortChain(kCount, kFork, kLane))));
  gAIDatabase.Restart();
  EXPECT_TRUE(d.TrackPath());
  EXPECT_EQ(d.tracking.currentWaypoint->branchId, 0);
}

TEST_F(ChainTest, ChainTakesTheForkOfItsChoice) {
  for (const int32_t choice : {0, 1}) {
    SCOPED_TRACE(choice);
    SetUp();
    VehicleSlot& s = Car();
    s.driver.pitPlan.forkChoice = choice;
    // One waypoint short of the fork: chain[0] is Main(10) for either choice, and the branch taken
    // shows from chain[1] on.
    Pose(s, Main(9), 0.0f, 20.0f);
    ASSERT_TRUE(s.driver.TrackPath());
    ASSERT_EQ(s.driver.tracking.currentWaypoint, Main(9));
    EXPECT_EQ(s.driver.tracking.chain[0], Main(10));
    EXPECT_EQ(s.driver.tracking.chain[1], choice == 1 ? Lane(0) : Main(11));
    EXPECT_EQ(s.driver.tracking.chain[2], choice == 1 ? Lane(1) : Main(12));
  }
}

TEST_F(ChainTest, PitRoadEnteredAndLeftTellsThePitControl) {
  VehicleSlot& s = Car();
  AIDriver& d = s.driver;
  d.pitPlan.forkChoice = 1;
  Pose(s, Main(10), 0.0f, 20.0f);
  ASSERT_TRUE(d.TrackPath());
  ASSERT_EQ(d.tracking.chain[0], Lane(0));
  // Past the fork on the lane's line: the current waypoint follows the chain onto it.
  Pose(s, Lane(0), 0.0f, 20.0f, 1.0f);
  ASSERT_TRUE(d.TrackPath());
  EXPECT_EQ(d.tracking.currentWaypoint->branchId, 1);
  EXPECT_EQ(d.tracking.pathId, 1);
  EXPECT_EQ(d.tracking.previousPathId, 0);
  // The pit control holds the cars on the lane by slot, here 3: the entry is filled when the path
  // changes to 1 and emptied when it goes back to 0.
  EXPECT_EQ(gPitMan.laneCars[3], &s);
  // Driving down the lane (past its last waypoint the chain leads onto the main path).
  for (int j = 1; j < kLane - 1; ++j) {
    Pose(s, Lane(j), 0.0f, 20.0f, 1.0f);
    ASSERT_TRUE(d.TrackPath());
    EXPECT_EQ(d.tracking.pathId, 1);
  }
  Pose(s, Main(kFork + kLane + 1), 0.0f, 20.0f, 1.0f);
  ASSERT_TRUE(d.TrackPath());
  EXPECT_EQ(d.tracking.pathId, 0);
  EXPECT_EQ(gPitMan.laneCars[3], nullptr);
}

TEST_F(ChainTest, LeavingThePitRoadSidewaysRunsTheTrackingOnceMore) {
  VehicleSlot& s = Car();
  AIDriver& d = s.driver;
  d.tracking.pathId = 1;
  d.lines.lineWord = 15;
  Pose(s, Lane(1), 0.0f, 20.0f);
  ASSERT_TRUE(d.TrackPath());
  ASSERT_EQ(d.tracking.currentWaypoint->branchId, 1);
  // Heading for its stall.
  d.pitPlan.onPitBranch = true;
  d.speedWalk.stopDistance = 30.0f;
  d.lines.forcedLateral = -3.0f;
  // Onto the main road's line: 8 m right of the lane, beyond its drivable width and room.
  Pose(s, Lane(1), 8.0f, 20.0f, 1.0f);
  ASSERT_TRUE(d.TrackPath());
  EXPECT_EQ(d.tracking.pathId, 0);
  EXPECT_EQ(d.lines.lineWord, 6);
  // The stall approach ended with the pit road: it used to go on and, abreast of the
  // stall, stop the car on the track and set it down in its stall.
  EXPECT_FALSE(d.pitPlan.onPitBranch);
  EXPECT_EQ(d.speedWalk.stopDistance, 0.0f);
  EXPECT_EQ(d.lines.forcedLateral, 0.0f);
  ASSERT_NE(d.tracking.currentWaypoint, nullptr);
  EXPECT_EQ(d.tracking.currentWaypoint->branchId, 0);
  // The second pass rebuilt the chain on the main path.
  ASSERT_NE(d.tracking.lookAheadWaypoint, nullptr);
  EXPECT_EQ(d.tracking.lookAheadWaypoint->branchId, 0);
  // The car was placed 8 m from the lane's line. Measured from the main road's line its lateral is
  // 0, which shows that the second pass worked it out again.
  EXPECT_NEAR(d.tracking.lateral, 0.0f, 1e-3f);
}

// Each side takes the smallest room over the span, the left as a negative lateral and the right as
// a positive one: 3 m on the left of waypoint 5 gives -3, 2 m on the right of waypoint 6 gives 2.
// Inner and outer edges are found separately and may come from different waypoints.
TEST_F(ChainTest, RoadEdgesAreTheNarrowestOverTheSpanAndOnRoadHasMargin) {
  VehicleSlot& s = Car();
  AIDriver& d = s.driver;
  // Look-ahead index 2 from waypoint 5: the span is 5, 6 and 7.
  Main(5)->leftRoom = 3.0f;
  Main(6)->rightRoom = 2.0f;
  Main(6)->outerLeftRoom = 5.0f;
  Main(7)->outerRightRoom = 6.0f;
  Main(8)->rightRoom = 0.5f;  // beyond the look-ahead: not counted
  Pose(s, Main(5), 0.0f, 40.0f);
  ASSERT_TRUE(d.TrackPath());
  ASSERT_EQ(d.tracking.lookAheadWaypoint, Main(7));
  EXPECT_FLOAT_EQ(d.tracking.roadEdge[0], -3.0f);
  EXPECT_FLOAT_EQ(d.tracking.roadEdge[1], 2.0f);
  EXPECT_FLOAT_EQ(d.tracking.outerEdge[0], -5.0f);
  EXPECT_FLOAT_EQ(d.tracking.outerEdge[1], 6.0f);

  struct Row {
    float lateral;
    bool onRoad;
  };
  // Rooms 4.5 m each side of waypoint 20's line, plus 2.5 m.
  const Row rows[] = {{0.0f, true}, {6.95f, true}, {7.05f, false}, {-6.95f, true}, {-7.05f, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.lateral);
    d.tracking.currentWaypoint = nullptr;
    // At 5 m/s the look-ahead index is 0, so the span is waypoint 20 alone and the rooms changed
    // above do not count. The limit is 4.5 + 2.5 = 7 m, tried 0.05 m to either side.
    Pose(s, Main(20), r.lateral, 5.0f);
    ASSERT_TRUE(d.TrackPath());
    ASSERT_EQ(d.tracking.currentWaypoint, Main(20));
    EXPECT_EQ(d.tracking.onRoad, r.onRoad);
  }
}

TEST_F(ChainTest, WaypointSpeedAndRatios) {
  struct Row {
    const char* name;
    float cheat, radius;
    int32_t status, phase, path;
    float speed;
    float waypointSpeed, speedRatio;
  };
  const float pace = 0.9f, surplus = 0.1f;
  const float corner = std::sqrt(1.1f * 9.81f * 100.0f);  // the constant-grip car's 1.1 g at 100 m
  gSteward.pitSpeedLimit = 20.0f;
  gSteward.formationSpeed = 30.0f;
  // The corner speed is sqrt(1.1 * 9.81 * 100) = 32.85, times the pace skill of 0.9 = 29.56 m/s. A
  // cheat speed replaces it whole, unscaled. On the pit lane, under caution and on the pace lap a
  // limit takes its place, 20 * 0.9 = 18 or 30 * 0.9 = 27, but the speed ratio still divides by
  // the corner speed: on the lane 9 / 29.56 = 0.304, while the pace ratio is 9 / 18 = 0.5.
  const Row rows[] = {
      {"cheat speed", 30.0f, 100.0f, 5, 5, 0, 20.0f, 30.0f, 20.0f / 30.0f},
      {"corner", 0.0f, 100.0f, 5, 5, 0, 20.0f, corner * pace, 20.0f / (corner * pace)},
      {"straight: at most 70", 0.0f, Waypoint::kStraightRadius, 5, 5, 0, 35.0f, 70.0f, 0.5f},
      {"stall's pit lane", 0.0f, 100.0f, 5, 5, 1, 9.0f, 18.0f, 9.0f / (corner * pace)},
      {"caution line", 0.0f, 100.0f, 10, 6, 0, 20.0f, 27.0f, 20.0f / (corner * pace)},
      {"pace lap", 0.0f, 100.0f, 5, 3, 0, 20.0f, 27.0f, 20.0f / (corner * pace)},
      {"standing: ratio of 0", 0.0f, 100.0f, 5, 5, 0, 0.0f, corner * pace, 0.0f},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    gSteward.pitSpeedLimit = 20.0f;
    gSteward.formationSpeed = 30.0f;
    VehicleSlot& s = Car();
    AIDriver& d = s.driver;
    d.talent.paceSkill = pace;
    d.talent.skillSurplus = surplus;
    d.tracking.pathId = r.path;
    s.scoring.raceStatus = r.status;
    gGame.racePhase = r.phase;
    Waypoint* w = r.path == 1 ? Lane(2) : Main(20);
    w->speedFactor = r.cheat;
    w->lineRadius = r.radius;
    Pose(s, w, 0.0f, r.speed);
    ASSERT_TRUE(d.TrackPath());
    ASSERT_EQ(d.tracking.currentWaypoint, w);
    EXPECT_NEAR(d.tracking.waypointSpeed, r.waypointSpeed, 1e-3f);
    EXPECT_NEAR(d.tracking.speedRatio, r.speedRatio, 1e-4f);
    EXPECT_NEAR(d.tracking.paceRatio, r.speed / r.waypointSpeed, 1e-4f);
    EXPECT_NEAR(d.talent.paceFraction, std::min(r.speed / r.waypointSpeed, 1.0f), 1e-4f);
  }
}

// Both ratios divide by at least 0.1, so a waypoint speed of 0 gives a large finite number instead
// of infinity.
TEST_F(ChainTest, ZeroWaypointSpeedKeepsTheRatiosFinite) {
  VehicleSlot& s = Car();
  AIDriver& d = s.driver;
  d.talent.paceSkill = 0.0f;  // a corner speed of 0
  Main(20)->lineRadius = 100.0f;
  Pose(s, Main(20), 0.0f, 20.0f);
  ASSERT_TRUE(d.TrackPath());
  EXPECT_FLOAT_EQ(d.tracking.speedRatio, 200.0f);  // 20 / 0.1
  EXPECT_FLOAT_EQ(d.tracking.paceRatio, 200.0f);
}

TEST_F(ChainTest, PitLaneLines) {
  struct Row {
    const char* name;
    bool extra;
    int32_t path;  // 0: at the fork, 1: at the lane's end, 2: at a pit mark 6 on the lane
    int32_t line;
    bool blending;
    int32_t to, previous;
    bool blend;
  };
  const Row rows[] = {
      {"fork: 7 to 15", false, 0, 7, false, 15, 11, false},
      {"fork: 8 to 17", false, 0, 8, false, 17, 11, false},
      {"fork: other to 15", false, 0, 11, false, 15, 11, false},
      {"fork: the extra car's other to 16", true, 0, 11, false, 16, 11, false},
      {"fork: the extra car's 7 to 15", true, 0, 7, false, 15, 11, false},
      {"fork during a blend: line 14 onto 15", false, 0, 8, true, 15, 14, true},
      {"lane end: 15 to 7", false, 1, 15, false, 7, 11, false},
      {"lane end: 17 to 8", false, 1, 17, false, 8, 11, false},
      {"lane end: 16 to 12", false, 1, 16, false, 12, 11, false},
      {"lane end: 11 stays", false, 1, 11, false, 11, 11, false},
      {"pit mark: 8 to 17", false, 2, 8, false, 17, 8, true},
      {"pit mark: 12 to 16", false, 2, 12, false, 16, 12, true},
      {"pit mark: 11 to 15", false, 2, 11, false, 15, 11, true},
      {"pit mark: 16 stays", false, 2, 16, false, 16, 11, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    gVidMan.raceClock = 50.0;
    VehicleSlot& s = Car(r.extra ? 48 : 3);
    AIDriver& d = s.driver;
    d.SetSlotIndex(r.extra ? 48 : 3);
    // Needed for the fork rows: with a choice of 0 the look-ahead would stay on the main road and
    // no lane line would be taken.
    d.pitPlan.forkChoice = 1;
    d.lines.lineWord = r.line;
    if (r.blending) {
      d.lines.previousLine = 11;
      d.lines.blendFraction = 0.5f;
      d.lines.lineLateral = 2.0f;
    }
    // At 40 m/s the look-ahead is two waypoints on.
    Waypoint* at = r.path == 0 ? Main(9) : r.path == 1 ? Lane(kLane - 2) : Lane(1);
    // Lane(3) is the look-ahead from Lane(1), which is where the mark is looked for. 0x26 has the
    // bit 0x20 set besides the 6, so a read without the five-bit mask would give 38.
    if (r.path == 2) Lane(3)->marks = 0x26;  // mark 6 in the low five bits
    d.tracking.pathId = r.path == 0 ? 0 : 1;
    Pose(s, at, 0.0f, 40.0f);
    ASSERT_TRUE(d.TrackPath());
    EXPECT_EQ(d.lines.lineWord, r.to);
    EXPECT_EQ(d.lines.previousLine, r.previous);
    EXPECT_EQ(d.lines.blendFraction > 0.0f, r.blend);
    if (r.path == 0) {
      EXPECT_TRUE(d.pitPlan.pitLaneLine);
    }
    if (r.blending) {
      EXPECT_EQ(d.lines.blendBaseLine, 15);
      // The blend starts where the line lateral stood.
      EXPECT_NEAR(d.BlendedLineLateral(d.tracking.lookAheadWaypoint), 2.0f, 1e-4f);
    }
    // The row that stays on 11 is left out, since target and hold belong to a real change of line.
    // The hold runs to race clock 50 + 10 = 60.
    if (r.path == 1 && r.to != r.line) {
      EXPECT_FLOAT_EQ(d.lines.lateralTarget, d.PathLateral(r.to, d.tracking.lookAheadWaypoint));
      EXPECT_FLOAT_EQ(d.lines.lineChangeHold, 60.0f);
    }
  }
}

TEST_F(ChainTest, ReachableRangeFromTheHeading) {
  // The car at waypoint 5 looks 10 m ahead to waypoint 6 (whose lateral axis is -x):
  // a ray at yaw t meets it at lateral 10 tan t.
  struct Row {
    const char* name;
    float turn, ratio, yaw;
    float low, high, projected;
  };
  auto lat = [](double t) { return static_cast<float>(10.0 * std::tan(t)); };
  // The reach is bounded by two rays, each 1.2 * f off the heading, f being the turn factor over
  // the speed ratio: 0.02411 / 0.5 = 0.0482 makes a1 0.0579 rad, so a car pointing straight ahead
  // reaches 10 tan 0.0579 = 0.58 m to either side. With the ratio floored it is 0.289 rad and 2.98
  // m.
  const double a1 = 1.2 * 0.02411 / 0.5;  // f from the turn factor and the ratio
  const double a2 = 1.2 * 0.02411 / 0.1;  // the ratio taken at least 0.1
  const double a3 = 1.2 * 1.3;            // f at most 1.3
  const double kHalfPi = 1.5707963267948966;
  // In the capped row 1.0 / 0.5 = 2 is cut to 1.3, so the rays stand at 0.3 - 1.56 and 0.3 + 1.56
  // rad. The second has swung past the parallel and its tangent changes sign, giving -31.1 and
  // -33.6, both on one side. The projected 3.09 then lies outside, and the high end becomes 3.09 +
  // 2 = 5.09. In the last row the ray at a right angle counts as 0 instead of a huge tangent.
  const Row rows[] = {
      {"straight ahead", 0.02411f, 0.5f, 0.0f, lat(-a1), lat(a1), 0.0f},
      {"ratio floored", 0.02411f, 0.01f, 0.0f, lat(-a2), lat(a2), 0.0f},
      {"factor capped, projected beyond: 2 m past", 1.0f, 0.5f, 0.3f, std::min(lat(0.3 - a3), lat(0.3 + a3)),
       lat(0.3) + 2.0f, lat(0.3)},
      {"a ray parallel: 0", 0.1f, 1.0f, static_cast<float>(kHalfPi - 0.12), 0.0f,
       lat(kHalfPi - 0.12) + 2.0f, lat(kHalfPi - 0.12)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    VehicleSlot& s = Car();
    AIDriver& d = s.driver;
    Pose(s, Main(5));
    d.tracking.currentWaypoint = Main(5);
    d.tracking.lookAheadWaypoint = Main(6);
    d.tracking.lookAheadIndex = 1;
    Main(5)->lookAhead[0] = r.turn;
    d.tracking.speedRatio = r.ratio;
    // Yaw 0 looks along -z, and a positive yaw turns towards -x, which is positive lateral at
    // waypoint 6.
    d.tracking.heading[0] = -std::sin(r.yaw);
    d.tracking.heading[2] = -std::cos(r.yaw);
    d.ComputeReach();
    // Near the parallel the tangent is steep, so the tolerance grows with the result: a high end
    // of 84.9 m in the last row allows 0.085 m.
    const float tol = 1e-3f * std::max(1.0f, std::fabs(r.high));
    EXPECT_NEAR(d.tracking.reach[0], r.low, tol);
    EXPECT_NEAR(d.tracking.reach[1], r.high, tol);
    EXPECT_NEAR(d.tracking.projectedLateral, r.projected, tol);
  }
}

TEST_F(ChainTest, SlowCarMarksASpeedZone) {
  struct Row {
    const char* name;
    bool extra;
    float sinceAtSpeed, yaw, predicted;
    bool marked;
  };
  // Two separate reasons mark a zone: more than a second since the car was last at speed, or a
  // heading well off the road, with the limit between 0.6 and 0.8 rad. Either one counts only
  // while the car is slower than predicted, here 20 against 30 m/s.
  const Row rows[] = {
      {"slow for over a second", false, 1.5f, 0.0f, 30.0f, true},
      {"slow for half a second", false, 0.5f, 0.0f, 30.0f, false},
      {"heading 0.8 rad off", false, 0.5f, 0.8f, 30.0f, true},
      {"heading 0.6 rad off", false, 0.5f, 0.6f, 30.0f, false},
      {"not slower than predicted", false, 1.5f, 0.0f, 10.0f, false},
      {"the extra car never", true, 1.5f, 0.0f, 30.0f, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    gVidMan.raceClock = 100.0;
    const int32_t slot = r.extra ? 48 : 3;
    VehicleSlot& s = Car(slot);
    AIDriver& d = s.driver;
    d.SetSlotIndex(slot);
    d.states.crossingTime = 100.0f - r.sinceAtSpeed;
    d.speedWalk.predictedSpeed = r.predicted;
    Pose(s, Main(20), 1.0f, 20.0f);
    // Turned after Pose, so that the yaw of the row stands, while the velocity still points along
    // the road.
    s.dynamics.angles[1] = r.yaw;
    ASSERT_TRUE(d.TrackPath());
    Waypoint* w = d.tracking.currentWaypoint;
    EXPECT_EQ(w->zoneExpiry > 100.0f, r.marked);
    if (r.marked) {
      // The zone ends 0.3 s after the mark, so it lapses by itself once the car stops renewing it.
      EXPECT_NEAR(w->zoneExpiry, 100.3f, 1e-3f);
      // The zone holds a pointer to the car's along speed, not a copy, so its value follows the
      // car as it slows or picks up. The driver therefore has to outlive the zone.
      EXPECT_EQ(w->zoneSource, &d.tracking.alongSpeed);
      EXPECT_NEAR(w->zoneLow, d.tracking.lateral - 3.0f, 1e-4f);
      EXPECT_NEAR(w->zoneHigh, d.tracking.lateral + 3.0f, 1e-4f);
    }
  }
}

}  // namespace
