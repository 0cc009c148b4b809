// The track-order ring: built from the active list, kept in descending lap
// distance with ties in their previous order (checked against std::stable_sort),
// left alone with five cars or fewer, rebuilt after a reset; its walk cursors.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "ai/traffic_ring.h"
#include "race/dynman.h"
#include "tests/support/reset_managers.h"

namespace {

class RingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    gDynMan.ResetAllSlots();
  }
  void TearDown() override { swtest::ResetAllManagers(); }
  // The active list in the given slot order.
  static void Activate(const std::vector<int32_t>& slots) {
    for (size_t i = 0; i < slots.size(); ++i) gDynMan.activeList[i] = &gDynMan.slots[slots[i]];
    gDynMan.activeCount = static_cast<int32_t>(slots.size());
  }
  static std::vector<int32_t> Walk() {
    int32_t out[TrackOrderRing::kEntries];
    const int32_t n = gTrackOrderRing.Walk(out, TrackOrderRing::kEntries);
    return {out, out + n};
  }
  static std::vector<int32_t> StableDescending(std::vector<int32_t> order, const std::vector<float>& d) {
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return d[a] > d[b]; });
    return order;
  }
};

TEST_F(RingTest, OneUpdateOrdersLikeStableSort) {
  for (uint32_t seed = 1; seed <= 1000; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    const int32_t n = 6 + static_cast<int32_t>(rng() % 43);
    std::vector<int32_t> slots(TrackOrderRing::kEntries);
    for (int32_t i = 0; i < TrackOrderRing::kEntries; ++i) slots[i] = i;
    std::shuffle(slots.begin(), slots.end(), rng);
    slots.resize(n);
    Activate(slots);
    // Few distinct distances, so ties are common.
    std::vector<float> d(TrackOrderRing::kEntries, 0.0f);
    for (int32_t s : slots) d[s] = static_cast<float>(rng() % 12) * 25.0f;
    gTrackOrderRing.Reset();
    for (int32_t s : slots) gTrackOrderRing.SetDistance(s, d[s]);
    gTrackOrderRing.Update();
    std::vector<int32_t> expected = StableDescending(slots, d);
    ASSERT_EQ(Walk(), expected);
    ASSERT_EQ(gTrackOrderRing.Head(), expected.front());

    // Small moves tick after tick (with crossings of the line): each update
    // orders the previous walk.
    for (int tick = 0; tick < 20; ++tick) {
      for (int32_t s : slots) {
        d[s] += static_cast<float>(rng() % 5) * 4.0f;
        if (d[s] >= 300.0f) d[s] -= 300.0f;
        gTrackOrderRing.SetDistance(s, d[s]);
      }
      expected = StableDescending(expected, d);
      gTrackOrderRing.Update();
      ASSERT_EQ(Walk(), expected) << "tick " << tick;
    }
  }
}

TEST_F(RingTest, FiveOrFewerAndResets) {
  // Five cars: list order stays whatever the distances.
  Activate({4, 2, 9, 7, 1});
  const float d5[] = {10.0f, 50.0f, 30.0f, 70.0f, 20.0f};
  const int32_t slots5[] = {4, 2, 9, 7, 1};
  for (int i = 0; i < 5; ++i) gTrackOrderRing.SetDistance(slots5[i], d5[i]);
  gTrackOrderRing.Update();
  EXPECT_EQ(Walk(), (std::vector<int32_t>{4, 2, 9, 7, 1}));
  gTrackOrderRing.Update();
  EXPECT_EQ(Walk(), (std::vector<int32_t>{4, 2, 9, 7, 1}));

  // A sixth car joins: nothing changes until a reset; then the ring is rebuilt
  // and ordered, keeping the distances already recorded.
  Activate({4, 2, 9, 7, 1, 3});
  gTrackOrderRing.SetDistance(3, 60.0f);
  gTrackOrderRing.Update();
  EXPECT_EQ(Walk(), (std::vector<int32_t>{4, 2, 9, 7, 1}));
  gTrackOrderRing.Reset();
  gTrackOrderRing.Update();
  EXPECT_EQ(Walk(), (std::vector<int32_t>{7, 3, 2, 9, 1, 4}));

  // The extra car (slot 48) and a repeated entry are never in the ring.
  Activate({0, 48, 5, 0});
  gTrackOrderRing.Reset();
  gTrackOrderRing.Update();
  EXPECT_EQ(Walk(), (std::vector<int32_t>{0, 5}));
  EXPECT_FALSE(gTrackOrderRing.Contains(48));
}

TEST_F(RingTest, Cursors) {
  float d = -1.0f;
  // Empty ring, and a car outside it: every step is missing.
  gTrackOrderRing.SetCursor(0);
  EXPECT_EQ(gTrackOrderRing.StepBehind(&d), -1);
  EXPECT_EQ(gTrackOrderRing.StepAhead(&d), -1);
  Activate({0, 1, 2});
  const float dist[] = {30.0f, 20.0f, 10.0f};
  for (int i = 0; i < 3; ++i) gTrackOrderRing.SetDistance(i, dist[i]);
  gTrackOrderRing.Update();
  gTrackOrderRing.SetCursor(7);
  EXPECT_EQ(gTrackOrderRing.StepBehind(&d), -1);
  EXPECT_EQ(gTrackOrderRing.StepAhead(&d), -1);
  // Behind runs down the lap and wraps; ahead runs up it.
  gTrackOrderRing.SetCursor(1);
  EXPECT_EQ(gTrackOrderRing.StepBehind(&d), 2);
  EXPECT_FLOAT_EQ(d, 10.0f);
  EXPECT_EQ(gTrackOrderRing.StepBehind(&d), 0);
  EXPECT_FLOAT_EQ(d, 30.0f);
  EXPECT_EQ(gTrackOrderRing.StepAhead(&d), 0);
  EXPECT_EQ(gTrackOrderRing.StepAhead(&d), 2);
  EXPECT_EQ(gTrackOrderRing.StepAhead(&d), 1);
}

}  // namespace
