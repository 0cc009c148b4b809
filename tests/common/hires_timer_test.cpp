/*
 * Drives HiResTimer from a manual clock, so that every reading is exact and no test has to wait.
 * The fixture installs the clock before each test and removes it afterwards, because
 * plat::SetClock acts outside the fixture. Each test moves the clock by hand and then compares
 * laps, elapsed time and raw counter values.
 */
#include "common/hires_timer.h"

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace {
class HiResTimerTest : public ::testing::Test {
 protected:
  void SetUp() override { plat::SetClock(&clock); }
  void TearDown() override { plat::SetClock(nullptr); }
  plat::ManualClock clock{5000000};
};
}  // namespace

TEST_F(HiResTimerTest, LapsAndElapsedFollowTheClock) {
  HiResTimer t;
  EXPECT_EQ(t.Init(1), 0);
  EXPECT_EQ(t.Frequency(), 1000000u);
  clock.Advance(250000);
  EXPECT_DOUBLE_EQ(t.Lap(), 0.25);
  clock.Advance(1000);
  EXPECT_DOUBLE_EQ(t.Lap(), 0.001);
  EXPECT_DOUBLE_EQ(t.Elapsed(), 0.251);
  clock.Advance(749000);
  EXPECT_DOUBLE_EQ(t.Elapsed(), 1.0);  // keeps growing across laps
  // Restart returns the counter: 5000000 + 250000 + 1000 + 749000.
  EXPECT_EQ(t.Restart(), 6000000u);
  EXPECT_DOUBLE_EQ(t.Elapsed(), 0.0);
  EXPECT_DOUBLE_EQ(t.Lap(), 0.0);
}

TEST_F(HiResTimerTest, LongSpansKeepTheHighWord) {
  // More than 2^32 ticks: the high word's factor must carry the span.
  HiResTimer t;
  t.Init(1);
  clock.Advance(5000000000LL);
  EXPECT_DOUBLE_EQ(t.Elapsed(), 5000.0);
  uint32_t high = 0, low = 0;
  EXPECT_EQ(t.ReadCounter(high, low), 0);
  // The start value 5000000 plus 5000000000; the high word is 1 and the low word 710032704.
  const uint64_t now = 5005000000ULL;
  EXPECT_EQ(high, now >> 32);
  EXPECT_EQ(low, static_cast<uint32_t>(now));
}

TEST_F(HiResTimerTest, WithoutCounterEverythingReadsZero) {
  HiResTimer fresh;
  EXPECT_DOUBLE_EQ(fresh.Lap(), 0.0);
  HiResTimer t;
  t.Init(0);
  clock.Advance(1000000);
  EXPECT_EQ(t.Restart(), 0u);
  EXPECT_DOUBLE_EQ(t.Lap(), 0.0);
  EXPECT_DOUBLE_EQ(t.Elapsed(), 0.0);
  uint32_t high = 7, low = 9;
  t.ReadCounter(high, low);
  EXPECT_EQ(high, 7u);  // untouched without a counter
  EXPECT_EQ(low, 9u);
}
