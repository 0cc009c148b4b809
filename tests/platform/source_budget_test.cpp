#include <gtest/gtest.h>

#include "platform/source_budget.h"

namespace {
constexpr int64_t kSecond = 1000000;
}

TEST(SourceBudgetTest, SpendsRefillsAndNeverLends) {
  plat::SourceBudget b(4, 100.0, 10.0);  // 100 at once, 10 more each second
  EXPECT_TRUE(b.Spend(1, 60.0, 0));
  EXPECT_FALSE(b.Spend(1, 60.0, 0));  // 40 left: refused whole, nothing spent
  EXPECT_DOUBLE_EQ(b.Available(1, 0), 40.0);
  EXPECT_TRUE(b.Spend(2, 100.0, 0));  // another source has its own
  EXPECT_DOUBLE_EQ(b.Available(1, 2 * kSecond), 60.0);
  EXPECT_DOUBLE_EQ(b.Available(1, 60 * kSecond), 100.0);  // never above the burst
  b.Credit(2, 30.0, 0);
  EXPECT_DOUBLE_EQ(b.Available(2, 0), 30.0);
  b.Credit(2, 1000.0, 0);
  EXPECT_DOUBLE_EQ(b.Available(2, 0), 100.0);  // a credit stops at the burst
  b.Charge(3, 500.0, 60 * kSecond);
  EXPECT_DOUBLE_EQ(b.Available(3, 60 * kSecond), 0.0);  // a charge stops at zero
  EXPECT_DOUBLE_EQ(b.Available(9, 0), 100.0);           // unknown: the whole burst
}

// New sources can neither push a busy one out nor get a fresh budget while the
// table is full: they share the overflow budget until entries refill.
TEST(SourceBudgetTest, FullTableSharesOneOverflowBudget) {
  plat::SourceBudget b(2, 3.0, 1.0);
  b.Charge(1, 3.0, 0);
  b.Charge(2, 3.0, 0);
  EXPECT_EQ(b.ActiveSources(0), 2);
  for (uint64_t s = 10; s < 13; ++s) EXPECT_TRUE(b.Spend(s, 1.0, 0)) << s;  // the overflow's 3
  EXPECT_FALSE(b.Spend(13, 1.0, 0));
  EXPECT_EQ(b.OverflowCount(), 4u);
  EXPECT_DOUBLE_EQ(b.Available(1, 0), 0.0);  // still held back
  EXPECT_DOUBLE_EQ(b.Available(14, 0), 0.0);
  // Three seconds on, source 1's entry has refilled: it expires and serves another.
  EXPECT_TRUE(b.Spend(20, 3.0, 3 * kSecond));
  EXPECT_EQ(b.OverflowCount(), 4u);
  EXPECT_EQ(b.ActiveSources(3 * kSecond), 1);
}

// A table the size the query port uses, filled by busy sources and then flooded by
// new ones: the busy sources keep what they spent, the newcomers share the overflow,
// and each entry serves a newcomer only once it has refilled, whichever it is.
TEST(SourceBudgetTest, LargeFullTableReusesOnlyRefilledEntries) {
  constexpr int32_t kCapacity = 1024;
  plat::SourceBudget b(kCapacity, 10.0, 1.0);  // a spent entry refills in 10 s
  for (uint64_t s = 0; s < kCapacity; ++s) b.Charge(s, s == 700 ? 1.0 : 10.0, 0);  // 700 refills in 1 s
  EXPECT_EQ(b.ActiveSources(0), kCapacity);
  for (uint64_t s = 5000; s < 5010; ++s) b.Charge(s, 1.0, 0);
  EXPECT_EQ(b.OverflowCount(), 10u);
  EXPECT_DOUBLE_EQ(b.Available(6000, 0), 0.0);  // the overflow's 10 are spent

  // One second on only source 700 has refilled: one newcomer takes its entry.
  EXPECT_TRUE(b.Spend(7000, 10.0, kSecond));
  EXPECT_DOUBLE_EQ(b.Available(7000, kSecond), 0.0);
  EXPECT_DOUBLE_EQ(b.Available(700, kSecond), 1.0);  // the overflow's, refilled by 1
  EXPECT_FALSE(b.Spend(7001, 2.0, kSecond));
  EXPECT_EQ(b.OverflowCount(), 11u);
  EXPECT_DOUBLE_EQ(b.Available(1, kSecond), 1.0);  // still its own, refilling
  EXPECT_EQ(b.ActiveSources(kSecond), kCapacity);
  // Ten seconds on, every spent entry has refilled: all but the newcomer's expire.
  EXPECT_EQ(b.ActiveSources(10 * kSecond), 1);
  for (uint64_t s = 8000; s < 8000 + kCapacity - 1; ++s) EXPECT_TRUE(b.Spend(s, 10.0, 10 * kSecond)) << s;
  EXPECT_EQ(b.OverflowCount(), 11u);
  EXPECT_EQ(b.ActiveSources(10 * kSecond), kCapacity);
  // Every source still finds its own spent entry after all those moves, none the
  // overflow's (which holds 10 again by now).
  for (uint64_t s = 8000; s < 8000 + kCapacity - 1; ++s) EXPECT_DOUBLE_EQ(b.Available(s, 10 * kSecond), 0.0) << s;
  EXPECT_DOUBLE_EQ(b.Available(7000, 10 * kSecond), 9.0);
  EXPECT_DOUBLE_EQ(b.Available(1, 10 * kSecond), 10.0);  // gone: the overflow's
}
