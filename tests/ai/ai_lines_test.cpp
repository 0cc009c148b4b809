// Lines on a short chain: the line table and the wander, the nearest recovery
// line, line changes and their refusals, blends (with interruptions, blocking and
// the hand-over), the target range, the near limits, the lateral target and the
// line choice.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/vidman.h"
#include "race/step_probe.h"
#include "tests/ai/short_chain.h"
#include "tests/ai/traffic_fields.h"

namespace {

// The fixture waypoint's lanes: L0 -2, L1 3, L3 -6, L4 -4 (L2, the line, 0).
constexpr float kL0 = -2.0f, kL1 = 3.0f, kL3 = -6.0f, kL4 = -4.0f;

// Gives every waypoint the same lanes, so a line's lateral can be worked out from the constants
// above whichever waypoint a driver looks at. Tests that change a waypoint or another car inside
// their row loop call SetUp again for each row, so that no row sees what the one before it wrote.
class LinesTest : public aitest::ChainTest {
 protected:
  void SetUp() override {
    // The base set-up goes first, so that the lanes written below are the ones that stand.
    ChainTest::SetUp();
    for (Waypoint& w : gAIDatabase.waypoints) {
      w.lockedLanes = 3;
      w.laneLateral[0] = kL0;
      w.laneLateral[1] = kL1;
      w.transitionLateral[0] = kL3;
      w.transitionLateral[1] = kL4;
      w.clearDistance[0] = w.clearDistance[1] = 500.0f;
    }
    gVidMan.raceClock = 100.0;
  }
  // A car on waypoint 6, looking at it, line 11, no blend.
  AIDriver& Driver(int32_t slot = 3) {
    VehicleSlot& s = Car(slot);
    AIDriver& d = s.driver;
    d.SetSlotIndex(slot);
    Pose(s, Main(6));
    d.tracking.currentWaypoint = d.tracking.lookAheadWaypoint = Main(6);
    // The same time as the race clock set in SetUp; holds and timers in the tests are written
    // relative to it.
    d.clock = 100.0f;
    d.lines.lineWord = 11;
    d.lines.previousLine = 11;
    d.lines.blendFraction = 0.0f;
    // With aggression 1 a line change is held for 4 s, the shortest hold that HoldByAggression
    // checks.
    d.talent.aggression = 1.0f;
    d.tracking.roadEdge[0] = -4.5f;
    d.tracking.roadEdge[1] = 4.5f;
    d.tracking.onRoad = true;
    return d;
  }
};

TEST_F(LinesTest, LineTable) {
  struct Row {
    const char* name;
    int32_t line, mix;
    float expected;
  };
  const Row rows[] = {
      {"well below low", 5, 0, kL0 - 6.5f},  {"below low", 6, 0, kL0 - 3.5f},
      {"low", 7, 0, kL0},                    {"high", 8, 0, kL1},
      {"above high", 9, 0, kL1 + 3.5f},      {"below the groove", 10, 0, -3.5f},
      {"groove", 11, 0, 0.0f},               {"groove mixed with low", 11, 1, 0.25f * kL0},
      {"groove mixed with high", 11, 2, 0.25f * kL1}, {"extra car's pit side", 12, 0, kL0 + 2.25f},
      {"held offset on 8", 13, 0, kL1 + 1.5f}, {"interrupted blend on 7", 14, 0, kL0 - 1.0f},
      {"first pit-lane line", 15, 0, kL3},   {"between", 16, 0, 0.5f * (kL3 + kL4)},
      {"second pit-lane line", 17, 0, kL4},  {"mode 2", 2, 0, 0.0f},
      {"mode 4", 4, 0, 0.0f},                {"none", 18, 0, 0.0f},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    AIDriver& d = Driver();
    d.lines.mixMode = r.mix;
    // Set for every row, also those with mix mode 0: the plain groove row still expects 0, so the
    // fraction alone moves nothing. With mode 1 the groove goes a quarter of the way to the low
    // lane, to -0.5, and with mode 2 to 0.75.
    d.lines.mixFraction = 0.25f;
    d.lines.forcedLineBase = 8;
    d.lines.forcedLineOffset = 1.5f;
    d.lines.blendBaseLine = 7;
    d.lines.blendOffset = -1.0f;
    EXPECT_FLOAT_EQ(d.PathLateral(r.line), r.expected);
  }
}

TEST_F(LinesTest, RecoveryLinesTakeTheNearerEdge) {
  // Rooms 4.5 m each side; outer rooms 6.5 m: half-way between 4.5 and 5 m.
  struct Row {
    float lateral, expected;
  };
  // The choice changes between 0.4 and 0.6, not at 0, so the low edge is favoured a little around
  // the middle: from 0.4 the car is still sent to -4.75, although 4.75 is closer.
  const Row rows[] = {{-2.0f, -4.75f}, {0.0f, -4.75f}, {0.4f, -4.75f}, {0.6f, 4.75f}, {2.0f, 4.75f}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.lateral);
    AIDriver& d = Driver();
    d.tracking.lateral = r.lateral;
    EXPECT_FLOAT_EQ(d.PathLateral(0), r.expected);
    EXPECT_FLOAT_EQ(d.PathLateral(1), r.expected);
  }
}

TEST_F(LinesTest, WanderOutsideQualifyingOnly) {
  for (const int32_t session : {0, 5, 7}) {
    SCOPED_TRACE(session);
    gGame.sessionType = session;
    AIDriver& d = Driver();
    d.states.wanderPeriod = 2.0f;
    d.states.wanderAmplitude = 0.5f;
    d.states.wanderRamp = 0.8f;
    d.clock = 3.0f;
    // The sine is taken of clock over period, 3 / 2 = 1.5. Taking the amplitude off again keeps
    // the wander at or below 0, so it moves a line only towards the low side. Here it is (0.4987 -
    // 0.5) * 0.8, about -0.001, small but well above the tolerance of the checks.
    const float wander = session == 5 ? 0.0f : (std::sin(1.5f) * 0.5f - 0.5f) * 0.8f;
    EXPECT_NEAR(d.PathLateral(7), kL0 + wander, 1e-5f);
    EXPECT_NEAR(d.PathLateral(11), wander, 1e-5f);
  }
}

TEST_F(LinesTest, NearestLine) {
  // 7 at -2, 8 at 3, 11 at 0, 9 at 6.5, 6 at -5.5: ties go to the earlier one.
  struct Row {
    float lateral;
    int32_t line;
  };
  // Four rows are exact ties. -1 is 1 m from both 7 and 11 and gives 7; 1.5 lies midway between 8
  // and 11 and gives 8; -3.75 is 1.75 m from both 7 and 6 and gives 7; 4.75 is 1.75 m from both 8
  // and 9 and gives 8.
  const Row rows[] = {{-1.0f, 7}, {1.5f, 8}, {0.4f, 11}, {5.0f, 9}, {-4.0f, 6}, {-3.75f, 7}, {4.75f, 8}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.lateral);
    AIDriver& d = Driver();
    d.tracking.lateral = r.lateral;
    d.lines.lineWord = 13;
    EXPECT_EQ(d.NearestLine(true), r.line);
    EXPECT_EQ(d.NearestLine(false), 13);  // computer control keeps its line word
    // With control mode 0 the line word is no longer trusted as the answer, and the call measures
    // from the car's lateral even when it is passed false.
    d.Slot()->dynamics.controlMode = 0;
    EXPECT_EQ(d.NearestLine(false), r.line);
  }
}

// A refused change returns false and leaves the line word and the blend as they were. A slip count
// above 4 refuses even a forced change, though not for the extra car in slot 48. Side checks go by
// whether the new line lies lower or higher than the present one, and clear distance by the line
// asked for.
TEST_F(LinesTest, SetTargetPathRefusals) {
  struct Row {
    const char* name;
    int32_t line;
    // Forcing skips the check of the sides and nothing else: forced rows are still refused for
    // sliding and for clear distance. The extra car skips the sides and the slip limit, but not
    // the clear distance.
    bool forced, extra;
    int32_t slip;
    bool lowFree, highFree;
    float clear0, clear1, l0;
    int32_t from;
    bool accepted;
  };
  const Row rows[] = {
      {"no line", 18, true, false, 0, true, true, 500, 500, kL0, 11, false},
      {"sliding", 8, true, false, 5, true, true, 500, 500, kL0, 11, false},
      {"slip 4", 8, true, false, 4, true, true, 500, 500, kL0, 11, true},
      {"the extra car slides on", 8, true, true, 5, true, true, 500, 500, kL0, 11, true},
      {"lower, low side taken", 7, false, false, 0, false, true, 500, 500, kL0, 11, false},
      {"lower, high side taken", 7, false, false, 0, true, false, 500, 500, kL0, 11, true},
      {"lower, forced", 7, true, false, 0, false, false, 500, 500, kL0, 11, true},
      {"higher, high side taken", 8, false, false, 0, true, false, 500, 500, kL0, 11, false},
      {"higher, low side taken", 8, false, false, 0, false, true, 500, 500, kL0, 11, true},
      {"the extra car ignores sides", 8, false, true, 0, false, false, 500, 500, kL0, 11, true},
      {"pit-lane line ignores sides", 15, false, false, 0, false, false, 500, 500, kL0, 11, true},
      {"same lateral above 6: neither side", 7, false, false, 0, false, false, 500, 500, 0.0f, 11, true},
      {"same lateral, line 6: a side", 6, false, false, 0, false, false, 500, 500, 3.5f, 11, false},
      {"line 6, clear 399 m", 6, true, false, 0, true, true, 399, 500, kL0, 11, false},
      {"line 6, clear 400 m", 6, true, false, 0, true, true, 400, 500, kL0, 11, true},
      {"line 9, clear 399 m", 9, true, false, 0, true, true, 500, 399, kL0, 11, false},
      {"line 9 for the extra car too", 9, true, true, 0, true, true, 500, 399, kL0, 11, false},
      {"line 10, low line near, clear 399 m", 10, true, false, 0, true, true, 399, 500, kL0, 11, false},
      {"line 10, low line near, clear 400 m", 10, true, false, 0, true, true, 400, 500, kL0, 11, true},
      {"line 10, low line far below", 10, true, false, 0, true, true, 399, 500, -3.0f, 11, true},
      {"the same line", 8, false, false, 0, false, false, 500, 500, kL0, 8, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Needed for each row, because the rows write their clear distances and low lane into waypoint
    // 6 itself.
    SetUp();
    AIDriver& d = Driver(r.extra ? 48 : 3);
    aitest::SetSides(d, r.lowFree, r.highFree);
    d.controls.slipCounter = r.slip;
    d.lines.lineWord = r.from;
    Main(6)->clearDistance[0] = r.clear0;
    Main(6)->clearDistance[1] = r.clear1;
    Main(6)->laneLateral[0] = r.l0;
    EXPECT_EQ(d.SetTargetPath(r.line, 0.005f, r.forced), r.accepted);
    EXPECT_EQ(d.lines.lineWord, r.accepted ? r.line : r.from);
    // Asking for the line the car is already on succeeds but starts no blend. The blend fraction
    // is the part still to go: 1 at the start of a change and 0 when there is none.
    const bool changed = r.accepted && r.line != r.from;
    EXPECT_EQ(d.lines.blendFraction, changed ? 1.0f : 0.0f);
    if (changed) {
      EXPECT_EQ(d.lines.previousLine, r.from);
    }
  }
}

TEST_F(LinesTest, HoldByAggression) {
  for (const float aggression : {0.0f, 0.5f, 1.0f}) {
    SCOPED_TRACE(aggression);
    AIDriver& d = Driver();
    d.talent.aggression = aggression;
    ASSERT_TRUE(d.SetTargetPath(8, 0.005f, true));
    // The hold runs from 10.5 s at aggression 0, through 7.25 s at 0.5, to 4 s at 1.
    EXPECT_FLOAT_EQ(d.lines.lineChangeHold - d.clock, 10.5f - 6.5f * aggression);
  }
}

TEST_F(LinesTest, ChangeDuringABlendHoldsWhereTheBlendStands) {
  struct Row {
    const char* name;
    float fraction;
    int32_t previous, base;
    float offset;
    int32_t expectedBase;
  };
  // The base is whichever line the car is nearer to. When the previous line is already 14, its own
  // base is carried over, since 14 cannot serve as the base of itself.
  const Row rows[] = {
      {"more than half-way to go: base the previous line", 0.7f, 7, 11, 0.0f, 7},
      {"half-way or less: base the current line", 0.5f, 7, 11, 0.0f, 8},
      {"already interrupted, early: the base stays", 0.7f, 14, 7, 1.0f, 7},
      {"already interrupted, late: the current line", 0.3f, 14, 7, 1.0f, 8},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    AIDriver& d = Driver();
    d.lines.lineWord = 8;
    d.lines.previousLine = r.previous;
    d.lines.blendBaseLine = r.base;
    d.lines.blendOffset = r.offset;
    d.lines.blendFraction = r.fraction;
    // The line lateral has to hold the running blend before it is read as the place to compare
    // with.
    d.ComputeLineLateral();  // one tick of the running blend
    const float standing = d.lines.lineLateral;
    ASSERT_TRUE(d.SetTargetPath(11, 0.005f, true));
    EXPECT_EQ(d.lines.lineWord, 11);
    EXPECT_EQ(d.lines.previousLine, 14);
    EXPECT_EQ(d.lines.blendBaseLine, r.expectedBase);
    EXPECT_FLOAT_EQ(d.lines.blendFraction, 1.0f);
    // No jump: the new blend starts where the old one stood.
    EXPECT_NEAR(d.BlendedLineLateral(Main(6)), standing, 1e-5f);
  }
}

TEST_F(LinesTest, BlendTakesTwoHundredTicks) {
  AIDriver& d = Driver();
  d.lines.lineWord = 7;
  ASSERT_TRUE(d.SetTargetPath(8, 0.005f, true));
  int ticks = 0;
  // The limit of 400 ends the loop even if the fraction never reaches 0, so a broken blend fails
  // the check below instead of hanging the test.
  while (d.lines.blendFraction > 0.0f && ticks < 400) {
    d.ComputeLineLateral();
    ++ticks;
  }
  // 1 / 0.005 is 200 ticks, which at 0.025 s a tick is 5 s.
  EXPECT_EQ(ticks, 200);
  EXPECT_FLOAT_EQ(d.lines.lineLateral, kL1);
  d.ComputeLineLateral();
  EXPECT_EQ(d.lines.blendDirection, 0);
}

TEST_F(LinesTest, BlendOffsetNeverGrows) {
  AIDriver& d = Driver();
  d.lines.lineWord = 7;
  ASSERT_TRUE(d.SetTargetPath(8, 0.005f, true));
  // Larger than the 5 m between the two lanes, so the first tick passes and sets the real starting
  // value.
  float largest = 100.0f;
  for (int tick = 1; tick <= 150; ++tick) {
    // The high lane moves away mid-blend: the offset from it still only shrinks.
    if (tick == 100) Main(6)->laneLateral[1] = 6.0f;
    // At tick 100 half the blend is left. Taken plainly from the moved lane, the offset would be
    // 0.5 * 8 = 4 m, while the tick before left about 2.5 m; the smaller one has to win.
    d.ComputeLineLateral();
    const float offset = std::fabs(d.lines.lineLateral - d.PathLateral(8));
    EXPECT_LE(offset, largest + 1e-5f) << "tick " << tick;
    largest = offset;
  }
  EXPECT_EQ(d.lines.blendDirection, 1);  // towards the high line
  // A pit-lane line's offset may grow.
  AIDriver& e = Driver(4);
  e.lines.lineWord = 7;
  ASSERT_TRUE(e.SetTargetPath(15, 0.005f, true));
  for (int tick = 1; tick < 100; ++tick) e.ComputeLineLateral();
  Main(6)->transitionLateral[0] = -12.0f;
  e.ComputeLineLateral();
  EXPECT_NEAR(std::fabs(e.lines.lineLateral - e.PathLateral(15)), 10.0f * e.lines.blendFraction, 1e-4f);
}

TEST_F(LinesTest, BlockedBlendTurnsRoundAfterTwoSeconds) {
  struct Row {
    const char* name;
    int32_t previous;
    bool pitLane;
    bool turns;
  };
  const Row rows[] = {
      {"on the main path", 7, false, true},
      {"on the pit lane", 7, true, false},
      {"from an interrupted blend", 14, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    AIDriver& d = Driver();
    d.lines.lineWord = 8;
    d.lines.previousLine = r.previous;
    d.lines.blendBaseLine = 7;
    d.lines.blendFraction = 0.6f;
    d.lines.blendBlocked = 1;
    if (r.pitLane) d.tracking.currentWaypoint = Lane(2);
    for (int i = 0; i < 79; ++i) d.ComputeLineLateral();
    EXPECT_EQ(d.lines.lineWord, 8);  // 1.975 s
    const float before = d.lines.lineLateral;
    // Three more ticks bring the time to 2.05 s, just past the limit.
    for (int i = 0; i < 3; ++i) d.ComputeLineLateral();
    EXPECT_EQ(d.lines.lineWord, r.turns ? r.previous : 8);
    if (r.turns) {
      EXPECT_EQ(d.lines.previousLine, 8);
      EXPECT_NEAR(d.lines.blendFraction, 0.4f, 1e-6f);
      EXPECT_NEAR(d.lines.lineLateral, before, 1e-5f);  // turned round in place
    }
    // Rows that do not turn still show 0.6 after all 82 ticks.
    EXPECT_FLOAT_EQ(d.lines.blendFraction, r.turns ? 0.4f : 0.6f);
  }
}

TEST_F(LinesTest, HandOverBlendsFromTheCarToItsBaseLine) {
  AIDriver& d = Driver();
  d.tracking.lateral = 1.0f;
  // As the player's hand-over sets it: line 13 holds the car where it is.
  d.lines.forcedLineBase = 8;
  d.lines.forcedLineOffset = d.tracking.lateral - d.PathLateral(8);
  d.lines.lineWord = 13;
  ASSERT_TRUE(d.SetTargetPath(8, 0.005f, true));
  d.ComputeLineLateral();
  EXPECT_NEAR(d.lines.lineLateral, 1.0f + 0.005f * (kL1 - 1.0f), 1e-4f);
  for (int i = 1; i < 200; ++i) d.ComputeLineLateral();
  EXPECT_FLOAT_EQ(d.lines.lineLateral, kL1);
  EXPECT_EQ(d.lines.blendFraction, 0.0f);
}

// ComputeLateralLimits gives the range relative to the line lateral, so with a lateral of 1 each
// expected value is 1 less than the place on the road. The outer edges -4..3 become -5..2 and the
// road edges -2..1.5 become -3..0.5. In state 19 the high end is -2 + 0.5 - 1 = -2.5.
TEST_F(LinesTest, TargetRange) {
  struct Row {
    const char* name;
    int32_t state, line, lookBranch, damage;
    float lateral;
    // A band counts only when its first value is below its second, so {1, -1} means none. Its ends
    // are already relative to the line lateral: passing below {-1, 2} caps the range at -1, or at
    // -3 when making room, and passing above starts it at 2. As the range ends at 2 anyway,
    // passing above leaves a single point.
    float band[2];
    bool lowFree, makeRoom;
    float low, high;  // relative to the line lateral of 1
    const char* asked;
  };
  // Reach -3..6; outer edges -4..3; road edges -2..1.5; line lateral 1.
  const Row rows[] = {
      {"reach less 2, narrowed to the outer edges", 5, 11, 0, 0, 0.0f, {1, -1}, true, false, -5.0f, 2.0f, ""},
      {"other branch: not narrowed", 5, 11, 1, 0, 0.0f, {1, -1}, true, false, -6.0f, 5.0f, ""},
      {"state 19: 0.5 m above the low line", 19, 11, 0, 0, 0.0f, {1, -1}, true, false, -5.0f, kL0 + 0.5f - 1.0f, ""},
      {"within the road: pushed to its edges", 5, 11, 0, 0, 1.0f, {1, -1}, true, false, -3.0f, 0.5f, ""},
      {"far beyond the edge: not pushed", 5, 11, 0, 0, 4.0f, {1, -1}, true, false, -5.0f, 2.0f, ""},
      {"spin recovery: not pushed", 5, 1, 0, 0, 1.0f, {1, -1}, true, false, -5.0f, 2.0f, ""},
      {"wrecked with fuel: not pushed", 5, 11, 0, 2, 1.0f, {1, -1}, true, false, -5.0f, 2.0f, ""},
      {"band: passes below", 5, 11, 0, 0, 0.0f, {-1, 2}, true, false, -5.0f, -1.0f, "low"},
      {"band, making room: 2 m more", 5, 11, 0, 0, 0.0f, {-1, 2}, true, true, -5.0f, -3.0f,
       "low"},
      {"band, low side taken: passes above", 5, 11, 0, 0, 0.0f, {-1, 2}, false, false, 2.0f, 2.0f,
       "high"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    AIDriver& d = Driver();
    // Slot 4 ahead on the low side, slot 5 behind on the high side: the ones asked.
    d.following.neighbours[0].slot = 4;
    d.following.neighbours[1].slot = 5;
    // The class index is a place in the neighbour list, not a slot: 0 leads to slot 4 and 1 to
    // slot 5.
    d.following.classIndex[AIDriver::kAheadLow] = 0;
    d.following.classIndex[AIDriver::kBehindHigh] = 1;
    d.states.aiState = r.state;
    d.lines.lineWord = r.line;
    d.lines.lineLateral = 1.0f;
    d.tracking.lateral = r.lateral;
    d.tracking.reach[0] = -3.0f;
    d.tracking.reach[1] = 6.0f;
    d.tracking.outerEdge[0] = -4.0f;
    d.tracking.outerEdge[1] = 3.0f;
    d.tracking.roadEdge[0] = -2.0f;
    d.tracking.roadEdge[1] = 1.5f;
    d.pitPlan.carDamageState = r.damage;
    d.speedWalk.blockedBand[0] = r.band[0];
    d.speedWalk.blockedBand[1] = r.band[1];
    // This is the request another driver has made of this car. The same flag is checked on slots 4
    // and 5 below, as this driver's own request to them.
    d.lines.makeRoom = r.makeRoom;
    aitest::SetSides(d, r.lowFree, true);
    // Only the look-ahead waypoint moves to the lane; the current one stays on the main path. That
    // is enough to stop the narrowing to the outer edges.
    if (r.lookBranch == 1) d.tracking.lookAheadWaypoint = Lane(2);
    d.ComputeLateralLimits();
    EXPECT_FLOAT_EQ(d.lines.relativeRange[0], r.low);
    EXPECT_FLOAT_EQ(d.lines.relativeRange[1], r.high);
    EXPECT_EQ(d.lines.bandActive, r.band[0] < r.band[1]);
    // A pass on the low side asks the car ahead there, and one on the high side asks the car
    // behind there. With no band neither is asked, so both flags have to stay false.
    EXPECT_EQ(gDynMan.slots[4].driver.lines.makeRoom, std::string(r.asked) == "low");
    EXPECT_EQ(gDynMan.slots[5].driver.lines.makeRoom, std::string(r.asked) == "high");
  }
}

TEST_F(LinesTest, NearLimitsCreep) {
  struct Row {
    const char* name;
    float n0, b0, n1, b1;
    bool band;
    float e0, e1;
  };
  // No step goes past its goal: -0.05 + 0.1 stops at 0, 0.48 + 0.05 stops at 0.5, and 0.21 - 0.025
  // stops at 0.2. The rows for the high limit mirror those for the low one.
  const Row rows[] = {
      {"low below 0, bound above 0: 0.1 up to 0", -1.0f, 0.5f, 2.0f, 2.0f, false, -0.9f, 2.0f},
      {"low below 0, bound above 0: stops at 0", -0.05f, 0.5f, 2.0f, 2.0f, false, 0.0f, 2.0f},
      {"low below its bound: 0.05", 0.2f, 0.5f, 2.0f, 2.0f, false, 0.25f, 2.0f},
      {"low below its bound, band: 0.1", 0.2f, 0.5f, 2.0f, 2.0f, true, 0.3f, 2.0f},
      {"low below its bound: not past it", 0.48f, 0.5f, 2.0f, 2.0f, false, 0.5f, 2.0f},
      {"low above its bound, high below 0: 0.1", 0.5f, 0.2f, -1.0f, -1.0f, false, 0.4f, -1.0f},
      {"low above its bound: 0.025", 0.5f, 0.2f, 2.0f, 2.0f, false, 0.475f, 2.0f},
      {"low above its bound: set to it", 0.21f, 0.2f, 2.0f, 2.0f, false, 0.2f, 2.0f},
      {"high above 0, bound below 0: 0.1 down to 0", -2.0f, -2.0f, 1.0f, -0.5f, false, -2.0f, 0.9f},
      {"high above 0, bound below 0: stops at 0", -2.0f, -2.0f, 0.05f, -0.5f, false, -2.0f, 0.0f},
      {"high above its bound: 0.05", -2.0f, -2.0f, -0.2f, -0.5f, false, -2.0f, -0.25f},
      {"high above its bound, band: 0.1", -2.0f, -2.0f, -0.2f, -0.5f, true, -2.0f, -0.3f},
      {"high below its bound, low above 0: 0.1", 1.0f, 1.0f, -0.5f, -0.2f, false, 1.0f, -0.4f},
      {"high below its bound: 0.025", -2.0f, -2.0f, -0.5f, -0.2f, false, -2.0f, -0.475f},
      {"high below its bound: set to it", -2.0f, -2.0f, -0.21f, -0.2f, false, -2.0f, -0.2f},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    AIDriver& d = Driver();
    d.lines.lineLateral = 0.0f;
    d.lines.nearLateralLimit[0] = r.n0;
    d.lines.nearLateralLimit[1] = r.n1;
    d.lines.relativeRange[0] = r.b0;
    d.lines.relativeRange[1] = r.b1;
    d.lines.bandActive = r.band;
    d.SmoothLateral();
    EXPECT_NEAR(d.lines.nearLateralLimit[0], r.e0, 1e-6f);
    EXPECT_NEAR(d.lines.nearLateralLimit[1], r.e1, 1e-6f);
  }
  // Off the road, on a pit branch or sliding: the bounds at once.
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    AIDriver& d = Driver();
    // Each pass sets one of the three conditions and leaves the other two normal, so each is shown
    // to be enough by itself.
    d.tracking.onRoad = k != 0;
    d.tracking.pathId = k == 1 ? 1 : 0;
    d.controls.slipCounter = k == 2 ? 5 : 0;
    d.lines.nearLateralLimit[0] = -1.0f;
    d.lines.nearLateralLimit[1] = 1.0f;
    d.lines.relativeRange[0] = 0.5f;
    d.lines.relativeRange[1] = 3.0f;
    d.SmoothLateral();
    // Creeping would have given -0.9 and 1.025 here, so these values show that the steps were
    // skipped.
    EXPECT_EQ(d.lines.nearLateralLimit[0], 0.5f);
    EXPECT_EQ(d.lines.nearLateralLimit[1], 3.0f);
  }
}

// When the line lies outside the near limits, the target stops at the limit. Above 15 m/s and with
// no slip the throttle is cut by a tenth for each metre the line lies beyond it, and at most by
// half: 1 m leaves 0.9 of it, 0.5 m leaves 0.95, and 6 m would leave 0.4 but is held at 0.5.
TEST_F(LinesTest, LateralTargetHeldAtABound) {
  struct Row {
    const char* name;
    float line, low, high;  // the bounds relative to the line lateral
    // The blend counts as blocked only when it is heading into the limit that holds it: direction
    // 1 at the high limit or -1 at the low one. In the second row the line is held at the high
    // limit while the blend heads low, so it is not blocked.
    int32_t slip, direction;
    float speed, throttle;
    int32_t blocked;
    float target;
  };
  const Row rows[] = {
      {"above, fast: throttle eased by the overshoot", 2.0f, -5.0f, -1.0f, 0, 1, 20.0f, 0.5f * 0.9f, 1, 1.0f},
      {"far above: at most halved", 10.0f, -9.0f, -6.0f, 0, -1, 20.0f, 0.5f * 0.5f, 0, 4.0f},
      {"above at 15 m/s: throttle kept", 2.0f, -5.0f, -1.0f, 0, 1, 15.0f, 0.5f, 1, 1.0f},
      {"above while sliding: throttle kept", 2.0f, -5.0f, -1.0f, 1, 1, 20.0f, 0.5f, 1, 1.0f},
      {"below the low bound", 2.0f, 0.5f, 3.0f, 0, -1, 20.0f, 0.5f * 0.95f, 1, 2.5f},
      {"within", 2.0f, -5.0f, 3.0f, 0, 1, 20.0f, 0.5f, 0, 2.0f},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    AIDriver& d = Driver();
    d.lines.lineLateral = r.line;
    d.controls.slipCounter = r.slip;
    d.tracking.onRoad = false;  // the near limits take the bounds at once
    d.lines.relativeRange[0] = r.low;
    d.lines.relativeRange[1] = r.high;
    d.lines.blendDirection = r.direction;
    // Starts as the opposite of what the row expects, so the call has to write the flag in both
    // cases.
    d.lines.blendBlocked = 1 - r.blocked;
    d.tracking.carSpeed = r.speed;
    d.controls.throttle = 0.5f;
    // A reach far beyond every target here keeps the path from being marked dirty.
    d.tracking.reach[0] = -50.0f;
    d.tracking.reach[1] = 50.0f;
    d.tracking.pathDirty = false;
    d.SmoothLateral();
    EXPECT_NEAR(d.lines.lateralTarget, r.target, 1e-5f);
    EXPECT_NEAR(d.controls.throttle, r.throttle, 1e-6f);
    EXPECT_EQ(d.lines.blendBlocked, r.blocked);
    EXPECT_FALSE(d.tracking.pathDirty);
  }
}

// A forced lateral replaces the line as the target but is still held within the outer rooms, so 10
// becomes 6.5. The path is marked dirty when the target comes up against the reach, as in the last
// row, where both are 2.
TEST_F(LinesTest, ForcedLateralNudgeAndPathDirty) {
  struct Row {
    const char* name;
    float forced;
    bool nudge;
    float reachHigh;
    float target;
    bool dirty;
  };
  // Outer rooms of 6.5 m; the line lateral 0.
  const Row rows[] = {
      {"forced within", 2.0f, false, 50.0f, 2.0f, false},
      {"forced beyond the outer room", 10.0f, false, 50.0f, 6.5f, false},
      {"forced beyond the other", -10.0f, false, 50.0f, -6.5f, false},
      {"failure nudge", 0.0f, true, 50.0f, 0.5f, false},
      {"at the reachable limit", 2.0f, false, 2.0f, 2.0f, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    AIDriver& d = Driver();
    d.lines.lineLateral = 0.0f;
    d.tracking.onRoad = false;
    d.lines.relativeRange[0] = -20.0f;
    d.lines.relativeRange[1] = 20.0f;
    d.lines.forcedLateral = r.forced;
    // The timer holds an end time on the clock, not a length; with 0.75 s left the nudge puts the
    // target at 0.5.
    d.states.nudgeTimer = r.nudge ? d.clock + 0.75f : 0.0f;
    d.tracking.reach[0] = -50.0f;
    d.tracking.reach[1] = r.reachHigh;
    d.tracking.pathDirty = false;
    d.SmoothLateral();
    EXPECT_FLOAT_EQ(d.lines.lateralTarget, r.target);
    EXPECT_EQ(d.tracking.pathDirty, r.dirty);
  }
}

TEST_F(LinesTest, LimitsPushersAndSideHelpers) {
  AIDriver& d = Driver();
  d.lines.lineLateral = 1.0f;
  // With the line lateral at 1, the target range -2..2 and the relative range -3..1 describe the
  // same stretch of road. The flag passed to the push calls picks between them: true works on the
  // first, false on the second.
  d.lines.targetRange[0] = -2.0f;
  d.lines.targetRange[1] = 2.0f;
  d.lines.relativeRange[0] = -3.0f;
  d.lines.relativeRange[1] = 1.0f;
  d.PushLowLimit(-3.0f, true);  // lower: no change
  EXPECT_EQ(d.lines.targetRange[0], -2.0f);
  d.PushLowLimit(5.0f, true);  // never past the high bound
  EXPECT_EQ(d.lines.targetRange[0], 2.0f);
  d.PushHighLimit(0.0f, false);  // relative: 0 - 1
  EXPECT_EQ(d.lines.relativeRange[1], -1.0f);
  // -10 less the line lateral would be -11, but a pushed limit stops at the opposite one, here -3.
  d.PushHighLimit(-10.0f, false);
  EXPECT_EQ(d.lines.relativeRange[1], -3.0f);

  d.tracking.roadEdge[0] = -4.0f;
  d.tracking.roadEdge[1] = 4.0f;
  d.lines.lineLateral = 2.0f;
  // From a line lateral of 2 there are 6 m to the low road edge, which gives 1, and 2 m to the
  // high one, which gives 0.5.
  d.ComputeSideClearance();
  EXPECT_FLOAT_EQ(d.lines.sideClearance[0], 1.0f);
  EXPECT_FLOAT_EQ(d.lines.sideClearance[1], 0.5f);
  d.lines.blendFraction = 0.5f;  // not during a blend
  d.lines.lineLateral = -4.0f;
  // At -4 the line lies on the low road edge itself, so the value of 1 still found below is the
  // one kept from before the blend.
  d.ComputeSideClearance();
  EXPECT_FLOAT_EQ(d.lines.sideClearance[0], 1.0f);

  EXPECT_EQ(d.SideLineIfClear(true, kL0 + 3.0f), 7);
  EXPECT_EQ(d.SideLineIfClear(true, kL0 + 2.9f), 18);
  EXPECT_EQ(d.SideLineIfClear(false, kL1 - 3.0f), 8);
  EXPECT_EQ(d.SideLineIfClear(false, kL1 - 2.9f), 18);
}

TEST_F(LinesTest, ChooseLine) {
  struct Row {
    const char* name;
    int32_t line;
    bool pace, lowFree, highFree, alongLow, alongHigh, lapped, partner, holdOver;
    float tread, lateral;
    int32_t expected;
  };
  // Tread against a high-line wear of 0.5; lateral near 8 (3) or 7 (-2).
  const Row rows[] = {
      {"6 slow, nearest high: mode 9", 6, false, true, true, false, false, false, false, true, 1.0f, 3.0f, 9},
      {"6 slow, nearest low: stays", 6, false, true, true, false, false, false, false, true, 1.0f, -5.0f, 6},
      {"6 at pace, high free: 7", 6, true, true, true, false, false, false, false, true, 1.0f, -5.0f, 7},
      {"6 at pace, high taken", 6, true, true, false, false, false, false, false, true, 1.0f, -5.0f, 6},
      {"7 lapped car: 8", 7, true, true, true, false, false, true, true, true, 1.0f, -2.0f, 8},
      {"7 clear, hold over: 11", 7, true, true, true, false, false, false, false, true, 1.0f, -2.0f, 11},
      {"7 clear, hold running", 7, true, true, true, false, false, false, false, false, 1.0f, -2.0f, 7},
      {"7 drafting partner", 7, true, true, true, false, false, false, true, true, 1.0f, -2.0f, 7},
      {"7 lapped, clear: later 11 wins", 7, true, true, true, false, false, true, false, true, 1.0f, -2.0f, 11},
      {"7 alongside low: 8 wins over 11", 7, true, true, true, true, false, false, false, true, 1.0f, -2.0f, 8},
      {"7 worn: 8 wins over 11", 7, true, true, true, false, false, false, false, true, 0.4f, -2.0f, 8},
      {"7 worn, high taken", 7, true, true, false, false, false, false, false, true, 0.4f, -2.0f, 7},
      {"8 clear, fresh tyres: 11", 8, true, true, true, false, false, false, false, true, 1.0f, 3.0f, 11},
      {"8 worn: stays", 8, true, true, true, false, false, false, false, true, 0.4f, 3.0f, 8},
      {"8 lapped car: stays", 8, true, true, true, false, false, true, false, true, 1.0f, 3.0f, 8},
      {"8 alongside high: 7", 8, true, true, true, false, true, false, true, true, 1.0f, 3.0f, 7},
      {"9 slow, nearest low: mode 6", 9, false, true, true, false, false, false, false, true, 1.0f, -2.0f, 6},
      {"9 at pace, low free: 8", 9, true, true, true, false, false, false, false, true, 1.0f, 6.0f, 8},
      {"10 hold over: 11", 10, true, true, true, false, false, false, false, true, 1.0f, 0.0f, 11},
      {"10 hold running", 10, true, true, true, false, false, false, false, false, 1.0f, 0.0f, 10},
      {"11 lapped car: 8", 11, true, true, true, false, false, true, false, true, 1.0f, 0.0f, 8},
      {"11 worn, clear: 8", 11, true, true, true, false, false, false, false, true, 0.4f, 0.0f, 8},
      {"11 fresh, clear: stays", 11, true, true, true, false, false, false, false, true, 1.0f, 0.0f, 11},
      {"11 low taken: 8", 11, true, false, true, false, false, false, false, true, 1.0f, 0.0f, 8},
      {"11 alongside high: 7", 11, true, true, true, false, true, false, false, true, 1.0f, 0.0f, 7},
      {"11 high taken: 7", 11, true, true, false, false, false, false, false, true, 1.0f, 0.0f, 7},
      {"11 alongside low: 8", 11, true, true, true, true, false, false, false, true, 1.0f, 0.0f, 8},
      {"11 alongside low, high taken, near 9: stands", 11, true, true, false, true, false, false, false, true, 1.0f,
       6.0f, 7},
      {"11 alongside low, high taken, far from 9: 8", 11, true, true, false, true, false, false, false, true, 1.0f,
       0.0f, 8},
      {"13 both free: 11", 13, true, true, true, false, false, false, false, true, 1.0f, 0.0f, 11},
      {"13 low free: 7", 13, true, true, false, false, false, false, false, true, 1.0f, 0.0f, 7},
      {"13 low taken: 8", 13, true, false, true, false, false, false, false, true, 1.0f, 0.0f, 8},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    AIDriver& d = Driver();
    aitest::SetSides(d, r.lowFree, r.highFree);
    aitest::SetAlongside(d, r.alongLow, r.alongHigh);
    d.lines.lineWord = r.line;
    d.lines.forcedLineBase = 11;
    // With a pace ratio of 0.5, 55 counts as at pace and 10 as slow.
    d.tracking.carSpeed = r.pace ? 55.0f : 10.0f;
    d.tracking.paceRatio = 0.5f;
    d.lines.lappedCarNear = r.lapped;
    d.following.draftingPartner = r.partner ? 5 : -1;
    d.lines.lineChangeHold = r.holdOver ? d.clock - 1.0f : d.clock + 1.0f;
    d.talent.highLineWear = 0.5f;
    // All wheels get the same value, so the result does not depend on which wheel is looked at.
    for (auto& w : d.Slot()->dynamics.wheels) w.wear = r.tread;
    d.tracking.lateral = r.lateral;
    d.ChooseLine();
    EXPECT_EQ(d.lines.lineWord, r.expected);
  }
}

// The first row is the yardstick: its car alongside low leads to 8, so the rows that have the same
// car and end on 11 show that the choice was not made at all. State 8 does not use the racing
// rules; it takes one of two fixed lines, and waits on its present line while a car is alongside
// on that side.
TEST_F(LinesTest, NoChoiceWhenBusyAndThePitLaneLineInState8) {
  struct Row {
    const char* name;
    int32_t state, phase;
    float fraction;
    bool onPitBranch, alongLow, alongHigh;
    int32_t expected;
  };
  // From line 11 a choice would be 8 (alongside low); the pit-lane lines are 7 and 8.
  const Row rows[] = {
      {"racing: a choice", 5, 5, 0.0f, false, true, false, 8},
      {"during a blend", 5, 5, 0.5f, false, true, false, 11},
      {"pace lap", 5, 3, 0.0f, false, true, false, 11},
      {"caution", 5, 6, 0.0f, false, true, false, 11},
      {"state 6", 6, 5, 0.0f, false, true, false, 11},
      {"state 7", 7, 5, 0.0f, false, true, false, 11},
      {"state 8 on the pit branch: the first", 8, 5, 0.0f, true, false, false, 7},
      {"state 8 off it: the second", 8, 5, 0.0f, false, false, false, 8},
      {"state 8, a car alongside there", 8, 5, 0.0f, false, false, true, 11},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    AIDriver& d = Driver();
    d.states.aiState = r.state;
    gGame.racePhase = r.phase;
    d.lines.blendFraction = r.fraction;
    // Only this flag tells state 8 which of the two lines to take; the car itself stays on the
    // main path in every row.
    d.pitPlan.onPitBranch = r.onPitBranch;
    aitest::SetAlongside(d, r.alongLow, r.alongHigh);
    d.tracking.carSpeed = 55.0f;
    d.ChooseLine();
    EXPECT_EQ(d.lines.lineWord, r.expected);
  }
}

}  // namespace
