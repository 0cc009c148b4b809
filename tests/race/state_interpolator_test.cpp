// The vehicle-state interpolator: which states it takes, how it predicts, blends and
// extrapolates, and a remote car stepped from a client's states.
#include "race/state_interpolator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "ai/ai_db.h"
#include "common/byte_order.h"
#include "common/rotation.h"
#include "net/NetComm.h"
#include "race/event_dispatch.h"
#include "race/event_queue.h"
#include "race/htree.h"
#include "race/vehicle_snapshot.h"
#include "tests/race/plane_ground.h"
#include "tests/race/race_fixture.h"
#include "tests/support/test_support.h"

namespace {

using racetest::RaceTest;
using snapshot::kFullBytes;

// Builds vehicle-state messages from plain fields and reads them back, so a test states its input
// and checks its result as SnapshotFields while the interpolator sees real encoded payloads.
// Values pass through the encoding on the way, so a field stored coarsely comes back rounded.
class InterpolatorTest : public RaceTest {
 protected:
  // Makes the full form, subtype 0 with kFullBytes of payload, stamped with time t. The slot, 2
  // unless given, names the car the state belongs to.
  static EventMessage State(float t, const SnapshotFields& f, int slot = 2) {
    EventMessage m;
    // A non-fatal check, because the fatal ASSERT macros return without a value and cannot stand
    // in a function that returns a message.
    EXPECT_TRUE(m.EncodeHeader(event::kVehicleState, 0, kFullBytes, slot, EventMessage::FloatBits(t), 0));
    VehicleSnapshot::Encode(f, m.payload);
    return m;
  }
  static SnapshotFields Fields(const EventMessage& m) {
    SnapshotFields f;
    VehicleSnapshot::Decode(m.payload, &f);
    return f;
  }
  // Reads the height straight from the payload: the position's y is the float at byte 32.
  static float Y(const EventMessage& m) { return ReadF32(m.payload + 32); }
};

// Pushes a state at 10 s in session 3, then a second one per row. An earlier or equal time is
// refused, but 4.9 s is 5.1 s back, past the 5 s limit, and is taken. A cleared newer state or a
// changed session also lifts the refusal.
TEST_F(InterpolatorTest, RefusesOnlyAnOlderStateOfTheSameSession) {
  struct Case {
    const char* name;
    float t;
    int session;
    bool clear_newer;
    bool accepted;
  };
  const Case cases[] = {
      {"older, same session", 9.5f, 3, false, false},
      {"same time", 10.0f, 3, false, false},
      {"newer time", 10.5f, 3, false, true},
      {"more than 5 s older", 4.9f, 3, false, true},
      {"nothing held", 9.5f, 3, true, true},
      {"another session", 9.5f, 4, false, true},
  };
  for (const Case& c : cases) {
    VehicleStateInterpolator v;
    // Set before the first push, since the second push is judged against the session in which the
    // held state arrived.
    gGame.sessionType = 3;
    ASSERT_TRUE(v.PushNetworkSnapshot(State(10.0f, {})));
    if (c.clear_newer) v.ClearNewer();
    gGame.sessionType = c.session;
    SnapshotFields f;
    // Marks the second state. In the equal-time row lastTime is 10 whether the state was taken or
    // not, so only this value shows which one is held.
    f.engineSpeed = 123;
    EXPECT_EQ(v.PushNetworkSnapshot(State(c.t, f)), c.accepted) << c.name;
    EXPECT_EQ(Fields(v.newer).engineSpeed, c.accepted ? 123.0f : (c.clear_newer ? 0.0f : 0.0f)) << c.name;
    EXPECT_EQ(v.lastTime, c.accepted ? c.t : 10.0f) << c.name;
  }
}

// Each refused message must raise the counter of its own reason by one and leave the held state
// and lastTime as they were. The infinite-time row uses subtype 7 with 14 bytes, a valid compact
// shape, so it gets as far as the finiteness test; 13 or 52 bytes fail on shape.
TEST_F(InterpolatorTest, RefusesOtherShapesAndNonFiniteWordsAndCountsThem) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    int category, subtype, length;
    float t;
    int nan_at;  // payload offset of a NaN float, -1 none
    VehicleStateInterpolator::Refusal why;
  };
  using R = VehicleStateInterpolator::Refusal;
  const Case cases[] = {
      {"network form not expanded", 1, 0, 40, 1.0f, -1, R::kShape},
      {"short compact", 1, 7, 13, 1.0f, -1, R::kShape},
      {"long compact", 1, 7, 52, 1.0f, -1, R::kShape},
      {"object pose", 1, 3, 52, 1.0f, -1, R::kShape},
      {"other category", 2, 0, 52, 1.0f, -1, R::kShape},
      {"NaN time", 1, 0, 52, nan, -1, R::kNonFinite},
      {"infinite time", 1, 7, 14, inf, -1, R::kNonFinite},
      {"NaN position", 1, 0, 52, 1.0f, 32, R::kNonFinite},
      {"NaN angle", 1, 0, 52, 1.0f, 48, R::kNonFinite},
  };
  VehicleStateInterpolator v;
  ASSERT_TRUE(v.PushNetworkSnapshot(State(0.5f, {})));
  // A byte copy of the held state, compared after each refusal to catch a partial overwrite.
  const EventMessage held = v.newer;
  for (const Case& c : cases) {
    EventMessage m;
    ASSERT_TRUE(m.EncodeHeader(c.category, c.subtype, c.length, 2, EventMessage::FloatBits(c.t), 0));
    if (c.nan_at >= 0) WriteF32(m.payload + c.nan_at, nan);
    // Read afresh for each row, because one interpolator serves the whole table and its counts add
    // up.
    const uint64_t before = v.Refused(c.why);
    EXPECT_FALSE(v.PushNetworkSnapshot(m)) << c.name;
    EXPECT_EQ(v.Refused(c.why), before + 1) << c.name;
    EXPECT_EQ(0, std::memcmp(&v.newer, &held, sizeof held)) << c.name;
    EXPECT_EQ(v.lastTime, 0.5f) << c.name;
    // The replay takes loose-object poses too.
    if (c.subtype != 3) {
      EXPECT_FALSE(v.AddReplaySnapshot(2.0f, m)) << c.name;
    }
  }
}

// The slot number inside the message picks the car whose clearance and ground query are updated.
// Slot 5 is used so that slot 2, the default of State, can show that no other car was touched.
TEST_F(InterpolatorTest, AcceptedStateSmoothsItsSlotsGroundClearance) {
  racetest::BuildPlaneGround(0.0, 0.0, 0.0);
  SnapshotFields f;
  f.position[1] = 0.5f;
  VehicleStateInterpolator v;
  ASSERT_TRUE(v.PushNetworkSnapshot(State(1.0f, f, 5)));
  EXPECT_FLOAT_EQ(gDynMan.slots[5].dynamics.groundClearance_m, 0.05f);  // (0 + min(0.5, 0.1)) / 2
  EXPECT_EQ(gDynMan.slots[2].dynamics.groundClearance_m, 0.0f);
  // The car keeps its query record: the cell found answers its next query near it
  // (a fresh record per call left the tree's cell cache unused).
  const HatCell* found = gDynMan.slots[5].dynamics.groundQuery.cell;
  ASSERT_NE(found, nullptr);
  // The cell must lie inside the tree's own array; a pointer to a copy would fail this range
  // check.
  EXPECT_GE(found, gHeightTree.cells.data());
  EXPECT_LT(found, gHeightTree.cells.data() + gHeightTree.cells.size());
  EXPECT_EQ(gDynMan.slots[2].dynamics.groundQuery.cell, nullptr);
}

TEST_F(InterpolatorTest, PredictPose) {
  VehicleStateInterpolator v;
  EventMessage out;
  // A fill pattern that makes a stray write visible: with no state held the call must return false
  // and leave the output alone.
  std::memset(static_cast<void*>(&out), 0xAB, sizeof out);
  const EventMessage untouched = out;
  EXPECT_FALSE(v.PredictPose(1.0f, &out, 0.0f, false));
  EXPECT_EQ(0, std::memcmp(&out, &untouched, sizeof out));

  // First call: the newer moved ahead.
  SnapshotFields a;
  a.position[1] = 1.0f;
  a.velocity[0] = 10.0f;
  ASSERT_TRUE(v.PushNetworkSnapshot(State(1.0f, a)));
  ASSERT_TRUE(v.PredictPose(1.0f, &out, 0.0f, false));
  EventMessage ahead;
  VehicleStateInterpolator::ExtrapolateSnapshot(1.0f, v.newer, &ahead, 1.0f);
  EXPECT_EQ(0, std::memcmp(out.payload, ahead.payload, kFullBytes));
  // The result is also kept as the older state, so the next prediction blends on from the pose
  // last given out.
  EXPECT_EQ(0, std::memcmp(v.older.payload, out.payload, kFullBytes));
  EXPECT_EQ(v.older.Time(), 1.0f);

  // An older 0.125 s back: the work state is 0.125 s ahead, the weight exactly 0.5.
  SnapshotFields b = a;
  b.engineSpeed = 100.0f;
  b.throttle = 1.0f;
  ASSERT_TRUE(v.PushNetworkSnapshot(State(1.1f, b)));
  ASSERT_TRUE(v.PredictPose(1.125f, &out, 0.0f, false));
  const SnapshotFields mid = Fields(out);
  EXPECT_EQ(mid.engineSpeed, 50.0f);
  // Throttle is stored in fifteenths: halfway from 0 to 1 is 7.5 steps, which rounds to 8, so 8/15
  // comes back and not 0.5.
  EXPECT_EQ(mid.throttle, 8.0f / 15.0f);  // 7.5 to even

  // The older is the pose before the ground clamp; the clamp only raises.
  racetest::BuildPlaneGround(3.0, 0.0, 0.0);
  ASSERT_TRUE(v.PredictPose(1.15f, &out, 0.0f, true));
  EXPECT_FLOAT_EQ(Y(out), 3.0f);
  // The output was raised to 3 m but the stored older state stays near 1 m. If the raised height
  // were stored, the next prediction would start from it and the comparison with lower ground
  // below would fail.
  EXPECT_LT(Y(v.older), 1.01f);
  racetest::BuildPlaneGround(-5.0, 0.0, 0.0);
  ASSERT_TRUE(v.PredictPose(1.175f, &out, 0.0f, true));
  EXPECT_EQ(Y(out), Y(v.older));
  EXPECT_GT(Y(out), 0.9f);
}

// Covers both the interpolated rows and those that fall back to one end. Engine speeds of 100 and
// 200 make the weight readable: 150 is an even blend, 100 the older state alone and 200 the newer
// alone.
TEST_F(InterpolatorTest, BlendWeights) {
  struct Case {
    const char* name;
    float older_t, newer_t, t;
    float dx;  // horizontal move from older to newer
    int older_gear, newer_gear;
    bool has_older;
    float engine;  // expected, older 100, newer 200
    float x;       // expected position x
  };
  // A move of 40 m in 0.1 s means 400 m/s, so the newer state is taken whole. Across a gear change
  // the engine speed is not mixed: weight 0.49 gives the older 100, weight 0.5 already the newer
  // 200. Over a gap of more than 5 s the older state wins if one is held, otherwise the newer.
  const Case cases[] = {
      {"gap over 5 s, older held", 0.0f, 6.0f, 3.0f, 1.0f, 2, 2, true, 100.0f, 0.0f},
      {"gap over 5 s, none held", 0.0f, 6.0f, 3.0f, 1.0f, 2, 2, false, 200.0f, 1.0f},
      {"40 m in 0.1 s jumps", 0.0f, 0.1f, 0.05f, 40.0f, 2, 2, true, 200.0f, 40.0f},
      {"equal times", 1.0f, 1.0f, 1.0f, 0.0f, 2, 2, true, 100.0f, 0.0f},
      {"middle, same gear", 0.0f, 1.0f, 0.5f, 0.0f, 2, 2, true, 150.0f, 0.0f},
      {"middle, gear change", 0.0f, 1.0f, 0.5f, 0.0f, 2, 3, true, 200.0f, 0.0f},
      {"before the middle, gear change", 0.0f, 1.0f, 0.49f, 0.0f, 2, 3, true, 100.0f, 0.0f},
      {"before the older", 1.0f, 2.0f, 0.0f, 1.0f, 2, 2, true, 100.0f, 0.0f},
      {"newer before older (seek back)", 2.0f, 1.0f, 1.5f, 1.0f, 2, 2, true, 100.0f, 0.0f},
  };
  for (const Case& c : cases) {
    VehicleStateInterpolator v;
    SnapshotFields o, n;
    o.engineSpeed = 100, n.engineSpeed = 200, o.gear = c.older_gear, n.gear = c.newer_gear;
    n.position[0] = c.dx;
    v.older = State(c.older_t, o);
    // Only the member's time is marked empty; the older state passed to the blend stays valid. The
    // 6 s gap row with this mark therefore yields the newer state.
    if (!c.has_older) v.older.SetTime(VehicleStateInterpolator::kOlderEmpty);
    const EventMessage older = State(c.older_t, o);
    EventMessage out;
    ASSERT_TRUE(v.BlendSnapshots(c.t, older, State(c.newer_t, n), &out)) << c.name;
    const SnapshotFields f = Fields(out);
    EXPECT_FLOAT_EQ(f.engineSpeed, c.engine) << c.name;
    EXPECT_FLOAT_EQ(f.position[0], c.x) << c.name;
    // The result's time is t limited to the span, with the older time winning. For the seek back,
    // older 2, newer 1 and t 1.5 give min 1, then max 2.
    EXPECT_EQ(out.Time(), std::fmax(c.older_t, std::fmin(c.t, c.newer_t))) << c.name;
  }
}

TEST_F(InterpolatorTest, CatmullRomAgainstTheBasisMatrix) {
  // 0.5 [u^3 u^2 u 1] M [q0 p0 p1 q1]^T, the textbook form.
  const double M[4][4] = {{-1, 3, -3, 1}, {2, -5, 4, -1}, {-1, 0, 1, 0}, {0, 2, 0, 0}};
  // The ends differ by (4, 0, 3), so their distance is exactly 5.
  const float pa[3] = {1, 2, 3}, pb[3] = {5, 2, 6}, va[3] = {2, 0, 0}, vb[3] = {0, 0, 7};
  const double d = 5.0;  // |pb - pa|
  // The outer control points lie one end-to-end distance behind pa and ahead of pb along the
  // velocities' directions: (-4, 2, 3) and (5, 2, 11). The speeds 2 and 7 do not enter, so a curve
  // scaled by speed would fail.
  const double q0[3] = {pa[0] - d, pa[1], pa[2]}, q1[3] = {pb[0], pb[1], pb[2] + d};
  for (float u : {0.1f, 0.25f, 0.5f, 0.8f}) {
    const double us[4] = {double(u) * u * u, double(u) * u, u, 1};
    float got[3];
    CatmullRomPosition(pa, va, pb, vb, u, got);
    for (int i = 0; i < 3; ++i) {
      const double pts[4] = {q0[i], pa[i], pb[i], q1[i]};
      double want = 0;
      for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) want += 0.5 * us[r] * M[r][k] * pts[k];
      EXPECT_NEAR(got[i], want, 1e-5) << u << " " << i;
    }
  }
  const float zero[3] = {};
  float got[3];
  CatmullRomPosition(pa, va, pb, vb, 0.0f, got);
  // The ends are compared exactly, without a tolerance: u = 0 must return pa and u = 1 must return
  // pb.
  EXPECT_EQ(got[0], pa[0]);
  CatmullRomPosition(pa, va, pb, vb, 1.0f, got);
  EXPECT_EQ(got[2], pb[2]);
  // Both ends in one place give a distance of 0; the result must still be that point and not NaN.
  CatmullRomPosition(pa, va, pa, vb, 0.5f, got);
  EXPECT_EQ(got[1], pa[1]);
  // Zero velocities: the outer points are the ends, the path the straight segment.
  CatmullRomPosition(pa, zero, pb, zero, 0.5f, got);
  EXPECT_NEAR(got[0], 3.0f, 1e-6);
  EXPECT_NEAR(got[2], 4.5f, 1e-6);
}

// Checks the eased time factor by itself, then a whole extrapolation whose time ahead exceeds the
// limit.
TEST_F(InterpolatorTest, ExtrapolationFactorsAndGravity) {
  struct Case {
    float delta, limit, want;
  };
  // The wanted values fit delta - delta^2 / (2 * limit), levelling off at half the limit once
  // delta reaches it, with the sign kept. For 0.1 and 0.25 that is 0.1 - 0.01 / 0.5 = 0.08; for
  // 0.3 it is 0.125.
  for (const Case& c : {Case{0.1f, 0.25f, 0.08f}, Case{0.3f, 0.25f, 0.125f}, Case{-0.3f, 0.25f, -0.125f},
                        Case{0.0f, 0.5f, 0.0f}, Case{2.0f, 1.3f, 0.65f}})
    EXPECT_FLOAT_EQ(VehicleStateInterpolator::TimeFactor(c.delta, c.limit), c.want) << c.delta;

  // 2 s ahead clamps to 1.25 s; gravity with the saturated k1 = 0.125.
  SnapshotFields f;
  f.velocity[0] = 4.0f, f.velocity[1] = 1.0f;
  f.angles[0] = 0.1f, f.angles[1] = -1.2f, f.angles[2] = 0.3f;
  EventMessage out;
  VehicleStateInterpolator::ExtrapolateSnapshot(12.0f, State(10.0f, f), &out, 1.0f);
  const SnapshotFields g = Fields(out);
  // 4 m/s over the clamped 1.25 s gives 5 m; the unclamped 2 s would give 8 m.
  EXPECT_FLOAT_EQ(g.position[0], 5.0f);
  EXPECT_NEAR(g.position[1], 1.25f + 1.25f * 0.5f * 0.125f * -9.81f, 1e-5);
  // The time stamp is the one asked for, 12 s, although the motion stops at 1.25 s ahead.
  EXPECT_EQ(out.Time(), 12.0f);
  // No angular velocity: the angles stay, to float rounding of the re-extraction.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(g.angles[i], f.angles[i], 2e-6) << i;
  // The first 28 bytes, which come before the position, are carried over unchanged.
  EXPECT_EQ(0, std::memcmp(out.payload, State(10.0f, f).payload, 28));
}

TEST_F(InterpolatorTest, WallClampKeepsThePredictionInsideTheOuterLimit) {
  // Three waypoints along -z with the lateral axis +x. Their track widths (40) would
  // never clamp; the drivable widths decide.
  struct Case {
    const char* name;
    int branch;
    float dwidth;  // the second "wp_dwidth"
    float x;       // the predicted car's lateral
    float want_x;
  };
  // A car past the limit is set to the drivable width less 0.75 m: width 10 and lateral 12 give
  // 9.25, width 28 and lateral 30 give 27.25. From a width of 28.5 m on, or on a branch other than
  // 0, the lateral stays as predicted.
  const Case cases[] = {
      {"beyond the limit: back to 0.75 m inside", 0, 10.0f, 12.0f, 9.25f},
      {"just at 0.75 m inside: stays", 0, 10.0f, 9.25f, 9.25f},
      {"well inside: stays", 0, 10.0f, 3.0f, 3.0f},
      {"the other side is not this limit", 0, 10.0f, -12.0f, -12.0f},
      {"a wide limit (28.5 m and more) is no wall", 0, 28.5f, 30.0f, 30.0f},
      {"just below 28.5 m clamps", 0, 28.0f, 30.0f, 28.0f - 0.75f},
      {"another branch: no clamp", 1, 10.0f, 12.0f, 12.0f},
  };
  swtest::ScopedTempDir dir;
  // Makes the temporary directory current, so that the bare file name given to LoadFile below is
  // found there.
  dir.Enter();
  for (const Case& c : cases) {
    gAIDatabase.ResetForTest();
    std::string text = "number_waypoints=3\n";
    // Waypoints at z = 0, -10 and -20, linked to their neighbours with -1 at the open ends. The
    // four drivable widths differ, so reading the wrong one shows: the first, 11 for a width of
    // 10, would put the car at 10.25 instead of 9.25.
    for (int i = 0; i < 3; ++i) {
      char wp[320];
      std::snprintf(wp, sizeof wp,
                    "wp_pos=(0,0,%d)\nwp_perp=(1,0,0)\nwp_normal=(0,1,0)\nwp_width=(40,40,40,40)\n"
                    "wp_dwidth=(%g,%g,%g,%g)\nwp_branchID=%d\nwp_ptrs=(%d,%d,-1)\n",
                    -10 * i, c.dwidth + 1.0f, c.dwidth, c.dwidth + 2.0f, c.dwidth + 3.0f, c.branch, i == 0 ? -1 : i - 1,
                    i == 2 ? -1 : i + 1);
      text += wp;
    }
    ASSERT_TRUE(swtest::WriteFile(dir.Join("t.aiw"), text));
    ASSERT_TRUE(gAIDatabase.LoadFile("t.aiw")) << c.name;
    // Confirms that the second width of the file landed at index 1, so a failure further down
    // points at the clamp and not at the loading.
    ASSERT_EQ(gAIDatabase.waypoints[1].drivableWidth[1], c.dwidth) << c.name;
    SnapshotFields f;
    f.position[0] = c.x, f.position[1] = 0.0f, f.position[2] = -10.0f;
    EventMessage out;
    // The state is extrapolated to its own time with no velocity, so only the wall clamp can move
    // the car sideways.
    ASSERT_TRUE(VehicleStateInterpolator::ExtrapolateSnapshot(5.0f, State(5.0f, f), &out, 0.0f)) << c.name;
    const SnapshotFields g = Fields(out);
    EXPECT_FLOAT_EQ(g.position[0], c.want_x) << c.name;
    EXPECT_EQ(g.position[2], -10.0f) << c.name;
  }
}

// Blends two poses of a loose object, at 4 s and 6 s, in the replay's 26-byte form. Position is
// interpolated, while the body number is taken from the older pose: 7 and not 9.
TEST_F(InterpolatorTest, LooseObjectPoseFromTheReplay) {
  // Writes the body number at byte 0, the packed position at 2 and 6, the packed angles at 10 and
  // three 16-bit spin values from 20. Bytes 14 to 19 are not set here.
  auto pose = [](float t, const float p[3], const float angles[3], int16_t body, const int16_t w[3]) {
    EventMessage m;
    EXPECT_TRUE(m.EncodeHeader(event::kVehicleState, 2, 26, 48, EventMessage::FloatBits(t), 0));
    WriteU16(m.payload, static_cast<uint16_t>(body));
    uint32_t wp, wq;
    snapshot::EncodePosition(p, &wp, &wq);
    WriteU32(m.payload + 2, wp);
    WriteU32(m.payload + 6, wq);
    WriteU32(m.payload + 10, snapshot::EncodeAngles(angles));
    for (int i = 0; i < 3; ++i) WriteU16(m.payload + 20 + 2 * i, static_cast<uint16_t>(w[i]));
    return m;
  };
  const float p0[3] = {10, 1, 20}, p1[3] = {14, 1, 24}, a0[3] = {0, 0.5f, 0}, a1[3] = {0, 0.9f, 0};
  const int16_t spin[3] = {0, 128, 0};
  VehicleStateInterpolator v;
  // The first argument is the replay's current time, 5 s: the pose at 4 s becomes the older and
  // the pose at 6 s the newer.
  ASSERT_TRUE(v.AddReplaySnapshot(5.0f, pose(4.0f, p0, a0, 7, spin)));
  ASSERT_TRUE(v.AddReplaySnapshot(5.0f, pose(6.0f, p1, a1, 9, spin)));
  EXPECT_FALSE(v.AddReplaySnapshot(5.0f, pose(7.0f, p1, a1, 9, spin)));  // not earlier than the newer
  EventMessage out;
  ASSERT_TRUE(v.InterpolatePose(5.0f, &out, 0.0f));
  EXPECT_EQ(out.Subtype(), 2);
  EXPECT_EQ(ReadU16(out.payload), 7);
  float p[3];
  snapshot::DecodePosition(ReadU32(out.payload + 2), ReadU32(out.payload + 6), p);
  // 5 s is halfway between 4 s and 6 s, so x is the mean of 10 and 14 and z the mean of 20 and 24.
  EXPECT_EQ(p[0], 12.0f);
  EXPECT_EQ(p[2], 22.0f);
  // At the older time: the older's orientation.
  ASSERT_TRUE(v.InterpolatePose(4.0f, &out, 0.0f));
  EXPECT_EQ(ReadU32(out.payload + 10), ReadU32(v.older.payload + 10));
  // Equal times: lambda 0, the older's position.
  VehicleStateInterpolator same;
  ASSERT_TRUE(same.AddReplaySnapshot(4.0f, pose(4.0f, p0, a0, 7, spin)));
  // Written straight into the member, so both ends stand at 4 s without depending on how the
  // replay treats an equal time.
  same.newer = pose(4.0f, p1, a1, 9, spin);
  ASSERT_TRUE(same.InterpolatePose(4.0f, &out, 0.0f));
  snapshot::DecodePosition(ReadU32(out.payload + 2), ReadU32(out.payload + 6), p);
  EXPECT_EQ(p[0], 10.0f);
}

// A client's car at 30 m/s along x sends a state every 0.05 s; the server takes each
// through the network form, the incoming queue and the dispatcher, and steps the car
// at 40 Hz from its interpolator.
TEST_F(InterpolatorTest, RemoteCarFollowsTheClientsPath) {
  MakeField(4, 1);
  // Mode 2 is a remote car, one driven by received states.
  gDynMan.slots[2].dynamics.SetControlMode(2, false);
  gNetComm.Init();
  const float kSpeed = 30.0f, kY = 1.0f, kZ = 5.0f;
  int sent = 0;
  VehicleDynamics& car = gDynMan.slots[2].dynamics;
  float last_x = -1e9f;
  // Steps of 0.025 s against states every 0.05 s: every second step finds no new state, and the
  // car must be carried on by prediction.
  for (int step = 0; step < 80; ++step) {
    const float now = 0.025f * static_cast<float>(step);
    // Sends what is due by now. The small allowance keeps a state due exactly at this step from
    // slipping to the next through float rounding.
    while (0.05f * static_cast<float>(sent) <= now + 1e-6f) {
      const float t = 0.05f * static_cast<float>(sent);
      SnapshotFields f;
      f.position[0] = 10.0f + kSpeed * t, f.position[1] = kY, f.position[2] = kZ;
      f.velocity[0] = kSpeed;
      f.angles[1] = -1.5707964f;  // nose along +x
      EventMessage m = State(t, f);
      ASSERT_TRUE(m.CompressVehicleState());
      // The packed network form must be expanded before it is posted, since the interpolator
      // refuses it as a wrong shape.
      ASSERT_TRUE(m.ExpandVehicleState());
      m.origin = 1;
      ASSERT_TRUE(gIncomingQueue.PostReceived(m));
      // Delivers the state before the car steps, so that the step already works from it.
      gIncomingQueue.Drain();
      ++sent;
    }
    car.Step(now);
    if (step == 0) continue;
    EXPECT_NEAR(car.position[2], kZ, 1e-3) << step;
    EXPECT_NEAR(car.position[1], kY, 0.02) << step;
    // The car covers 0.75 m per step, so a tolerance of 0.1 m would catch a pose that lags by a
    // single step.
    EXPECT_NEAR(car.position[0], 10.0f + kSpeed * now, 0.1) << step;
    // The car must advance at each checked step, also when a fresh state replaces a predicted one.
    EXPECT_GT(car.position[0], last_x) << step;
    last_x = car.position[0];
  }
  // The last step is at 1.975 s, so the states from 0 to 1.95 s were due: 40 of them.
  EXPECT_EQ(sent, 40);
}

}  // namespace
