/*
 * Checks the seedable SwRand generator and the Random class built on it, with both time sources
 * replaced by counters the tests control. Random keeps static state, so the fixture resets it
 * before and after each test and installs the fake sources in between. Tests then seed, draw, and
 * compare sequences, ranges or the trace file.
 */
#include "common/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/trace.h"
#include "tests/support/test_support.h"

namespace {

uint32_t gTicks = 0;
uint32_t gCycles = 0;
uint32_t Ticks() { return gTicks; }
// Each read moves on by 977, so successive draws see different cycle counts even while the ticks
// stand still.
uint32_t CyclesNow() { return gCycles += 977; }

class RandomTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Random::ResetForTest();
    gTicks = 5000;
    gCycles = 0;
    Random::SetTimeSources(Ticks, CyclesNow);
  }
  void TearDown() override { Random::ResetForTest(); }
};

}  // namespace

TEST_F(RandomTest, CLibraryCompatibleGenerator) {
  // The classic C library sequence for seed 1 (also the state at start).
  const int32_t seed1[] = {41, 18467, 6334, 26500, 19169, 15724};
  for (int32_t v : seed1) EXPECT_EQ(SwRand(), v);
  SwSrand(1);
  EXPECT_EQ(SwRand(), 41);
  // Random::Seed seeds it with the tick count and draws 512 values for its tables.
  Random::Seed();
  // Reseeding with 5000, the tick count from SetUp, and dropping 512 values must bring SwRand to
  // the same place, so the next three values agree.
  std::vector<int32_t> after_seed;
  for (int i = 0; i < 3; ++i) after_seed.push_back(SwRand());
  SwSrand(5000);
  for (int i = 0; i < 512; ++i) SwRand();
  for (int32_t v : after_seed) EXPECT_EQ(SwRand(), v);
}

TEST_F(RandomTest, DrawsMixTheClockIn) {
  Random::Seed();
  const uint32_t a = Random::Next();
  gTicks += 1;
  const uint32_t b = Random::Next();
  EXPECT_NE(a, b);
  for (int i = 0; i < 2000; ++i) {
    const float g = Random::Gaussian();
    // The bound is about 5.83 on either side.
    ASSERT_LE(g, 16.5f * 0.35355338f);
    ASSERT_GE(g, -16.5f * 0.35355338f);
  }
}

TEST_F(RandomTest, Orderings) {
  Random::Seed();
  int32_t out[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  EXPECT_TRUE(Random::GenerateRandomOrdering(4, 4, out));
  EXPECT_EQ(out[0], 4);
  // Put back to -1 so that the next check shows a reversed range writes nothing.
  out[0] = -1;
  EXPECT_FALSE(Random::GenerateRandomOrdering(5, 4, out));
  EXPECT_EQ(out[0], -1);
  EXPECT_FALSE(Random::GenerateRandomOrdering(0, 4, nullptr));
  EXPECT_TRUE(Random::GenerateRandomOrdering(0, 1, out));
  // The order of 0 and 1 is random, but their sum is not.
  EXPECT_EQ(out[0] + out[1], 1);
  EXPECT_TRUE(Random::GenerateRandomOrdering(-3, 4, out));
  std::vector<int32_t> sorted(out, out + 8);
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<int32_t>{-3, -2, -1, 0, 1, 2, 3, 4}));
}

TEST_F(RandomTest, SafetyValve) {
  swtest::ScopedTempDir dir;
  dir.Enter();
  gTrace.ReadCommandLine("trace=1", "");
  Random::Seed();
  // 100,001 values cannot be placed in 1,001 draws.
  std::vector<int32_t> out(100001, -7);
  EXPECT_FALSE(Random::GenerateRandomOrdering(0, 100000, out.data()));
  int set = 0;
  while (set < 100001 && out[set] != -7) ++set;
  // Only repeated values waste a draw, and about five repeats are expected in 1,001 draws from so
  // wide a range.
  EXPECT_GT(set, 900);
  EXPECT_LE(set, 1001);
  for (int i = set; i < 100001; ++i) ASSERT_EQ(out[i], -7);
  // Not written while a race frame runs.
  Random::SetRunPhaseQuery([] { return true; });
  EXPECT_FALSE(Random::GenerateRandomOrdering(0, 100000, out.data()));
  gTrace.Close();
  std::string log;
  swtest::ReadFile(dir.Join("trace.txt"), log);
  const std::string line = "Random::GenerateRandomOrdering hit safety valve.  Failed to generate ordering";
  ASSERT_NE(log.find(line), std::string::npos);
  // First and last match coincide, so the line was written once although two calls failed.
  EXPECT_EQ(log.find(line), log.rfind(line));
}
