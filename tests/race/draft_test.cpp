// The draft's edge cases: where a leader's wake pushes or pulls a car, who casts
// and feels one, and when the table is built. The wake table, the lookup and whole
// fields are checked against numpy and scipy in test_draft.py.
#include <gtest/gtest.h>

#include <cmath>

#include "race/dynman.h"
#include "tests/race/race_fixture.h"

namespace {

using racetest::RaceTest;

class DraftTest : public RaceTest {
 protected:
  void SetUp() override {
    RaceTest::SetUp();
    gDynMan.BuildWakeTable();
  }
  // Active cars 0..n-1 in slot order.
  static void Active(int n) {
    for (int i = 0; i < n; ++i) gDynMan.activeList[i] = &gDynMan.slots[i];
    gDynMan.activeCount = n;
  }
  static void Place(int slot, float x, float z, float vx, float vz) {
    VehicleDynamics& d = gDynMan.slots[slot].dynamics;
    d.position[0] = x, d.position[1] = 0, d.position[2] = z;
    d.velocity[0] = vx, d.velocity[1] = 0, d.velocity[2] = vz;
    d.accelWorld[0] = d.accelWorld[1] = d.accelWorld[2] = 0;
  }
  static const float* Wind(int slot) { return gDynMan.slots[slot].dynamics.wind; }
};

// A leader at the origin driving +z at 40 m/s on a straight (wake length L = 55.6 m,
// width scale W = 0.825 sqrt(40)); the follower `behind` metres back and `side`
// metres across (x). Push: wind along +z; pull: along -z; none: exactly zero,
// although the follower felt a draft at the pass before.
TEST_F(DraftTest, WhereTheLeadersWakeReaches) {
  const double L = 1.39 * 40, W = 0.825 * std::sqrt(40.0);
  auto columns_off = [&](double behind, double w_offset) {
    const double row = 16 + behind * 128 / L, w = 1 + std::floor(row) / 15;
    return (w + w_offset) * W / 16;  // metres off the line
  };
  enum Expect { kPush, kPull, kNone };
  const struct {
    const char* name;
    double behind, side;
    Expect expect;
    float follower_speed = 40;
  } kCases[] = {
      {"just over a row behind", L / 128 * 1.05, 0, kPush},
      {"half the wake behind", 0.5 * L, 0, kPush},
      {"a standing car half the wake behind", 0.5 * L, 0, kPush, 0},
      {"0.86 L behind", 0.86 * L, 0, kPush},
      {"0.86 L behind, off the line", 0.86 * L, -0.3, kPush},
      {"beside the wake, w + 1 columns", 20, columns_off(20, 1.0), kPull},
      {"beside the wake, w + 4 columns, other side", 20, -columns_off(20, 4.0), kPull},
      // The lookup blends the next column in: a whole column past w + 5 is still.
      {"beyond w + 6 columns", 20, columns_off(20, 6.1), kNone},
      {"past the wake's end, within its reach", 1.001 * L, 0, kNone},
      {"beyond the leader's reach", 1.2 * L, 0, kNone},
      {"ahead of the leader's rows", -0.2 * L, 0, kNone},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Active(2);
    Place(0, 0, 0, 0, 40);
    Place(1, static_cast<float>(c.side), static_cast<float>(-c.behind), 0, c.follower_speed);
    gDynMan.slots[1].dynamics.wind[0] = 3, gDynMan.slots[1].dynamics.wind[2] = 3;
    gDynMan.ComputeDraft();
    const float* w = Wind(1);
    EXPECT_EQ(w[1], 0.0f);
    switch (c.expect) {
      case kPush:
        EXPECT_GT(w[2], 0.0f);  // weak near the wake's end, but a push
        EXPECT_LT(std::fabs(w[0]), 1e-3f * w[2]);  // along the leader's path
        break;
      case kPull:
        EXPECT_LT(w[2], -0.01f);
        EXPECT_LT(std::fabs(w[0]), 1e-3f * -w[2]);
        break;
      case kNone:
        EXPECT_EQ(w[0], 0.0f);
        EXPECT_EQ(w[2], 0.0f);
        break;
    }
  }
}

// A standing car casts no wake; a car whose state is no number casts none and
// feels none (no row or column from a NaN reaches the table).
TEST_F(DraftTest, NoWakeFromAStandingOrBrokenCar) {
  const struct {
    const char* name;
    float leader_speed, follower_x;
  } kCases[] = {
      {"standing leader", 0, 0},
      {"leader with a NaN speed", std::nanf(""), 0},
      {"follower at a NaN place", 40, std::nanf("")},
      {"leader with an infinite speed", INFINITY, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Active(2);
    Place(0, 0, 0, 0, c.leader_speed);
    Place(1, c.follower_x, -10, 0, 40);
    gDynMan.slots[1].dynamics.wind[2] = 5;
    gDynMan.ComputeDraft();
    EXPECT_EQ(Wind(1)[0], 0.0f);
    EXPECT_EQ(Wind(1)[2], 0.0f);
  }
}

// Only the active list takes part: the extra car (slot 48, the pace car) right
// behind an active car feels nothing, and its own wake pushes no one.
TEST_F(DraftTest, TheExtraCarNeitherCastsNorFeels) {
  Active(1);
  gDynMan.extraList[0] = &gDynMan.slots[DynMan::kExtraSlot];
  Place(0, 0, 0, 0, 40);
  Place(DynMan::kExtraSlot, 0, -10, 0, 40);
  gDynMan.ComputeDraft();
  EXPECT_EQ(Wind(DynMan::kExtraSlot)[2], 0.0f);
  Place(0, 0, -10, 0, 40);
  Place(DynMan::kExtraSlot, 0, 0, 0, 40);
  gDynMan.ComputeDraft();
  EXPECT_EQ(Wind(0)[2], 0.0f);
  // The same pair, both active, drafts.
  Place(1, 0, 0, 0, 40);
  Active(2);
  gDynMan.ComputeDraft();
  EXPECT_GT(Wind(0)[2], 0.1f);
}

TEST_F(DraftTest, EnterBuildsTheTableOnce) {
  gDynMan.ResetForTest();
  gDynMan.Enter();
  EXPECT_EQ(gDynMan.wakeTable[16][0], 0.195f);  // the car's own row, on its line
  gDynMan.wakeTable[16][0] = 7;
  gDynMan.Enter();
  EXPECT_EQ(gDynMan.wakeTable[16][0], 7.0f);
}

}  // namespace
