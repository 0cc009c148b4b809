#include "engine/timer.h"

#include "tests/engine/engine_fixture.h"

using Timers = EngineTest;

TEST_F(Timers, ReadingsOnTheInjectedClock) {
  VornTimer t;
  t.Start();
  clock_.Advance(250000);
  EXPECT_DOUBLE_EQ(t.Elapsed(), 0.25);
  EXPECT_DOUBLE_EQ(t.Lap(), 0.25);
  clock_.Advance(500000);
  EXPECT_DOUBLE_EQ(t.Lap(), 0.5);
  EXPECT_DOUBLE_EQ(t.Elapsed(), 0.75);

  // Accumulated time counts only open spans; Pause without Resume changes nothing,
  // a second Resume keeps the first span start.
  t.Reset(0);
  t.Pause();
  clock_.Advance(1000000);
  EXPECT_DOUBLE_EQ(t.Accumulated(), 0.0);
  t.Resume();
  clock_.Advance(100000);
  t.Resume();
  clock_.Advance(100000);
  EXPECT_DOUBLE_EQ(t.Accumulated(), 0.2);
  t.Pause();
  clock_.Advance(700000);
  EXPECT_DOUBLE_EQ(t.Accumulated(), 0.2);
  t.SetOffset(1.5);
  EXPECT_DOUBLE_EQ(t.Accumulated(), 1.7);
  t.Reset(1);  // running at once
  clock_.Advance(300000);
  EXPECT_DOUBLE_EQ(t.Accumulated(), 0.3);

  // A start at clock 0 still opens a span (counts are biased away from 0).
  clock_.Set(0);
  VornTimer z;
  z.Start();
  z.Pause();
  clock_.Advance(10);
  EXPECT_DOUBLE_EQ(z.Accumulated(), 0.0);
}

TEST_F(Timers, SecondsFormulaAndZeroFrequency) {
  VornTimer::SetFrequencyForTest(1000);
  VornTimer t;
  t.Start();
  // 2^32 + f counts at frequency f: 2^32 / f + 1 seconds.
  EXPECT_DOUBLE_EQ(t.CountsToSeconds((uint64_t{1} << 32) + 1000), 4294967296.0 / 1000 + 1);

  VornTimer::SetFrequencyForTest(0);
  VornTimer none;
  none.Start();
  clock_.Advance(5000000);
  none.Resume();
  clock_.Advance(5000000);
  EXPECT_EQ(none.Elapsed(), 0.0);
  EXPECT_EQ(none.Lap(), 0.0);
  EXPECT_EQ(none.Accumulated(), 0.0);
  uint32_t hi = 7, lo = 7;
  EXPECT_EQ(none.ReadCounter(&hi, &lo), 0);
  EXPECT_EQ(hi, 7u);  // nothing read
}

TEST_F(Timers, TableIndices) {
  VornEngine::StartTimers();
  clock_.Advance(40000);
  const struct {
    const char* name;
    int index;
    bool valid;
  } kCases[] = {{"public 0", 0, true},       {"public 2", 2, true},  {"public 3 is past the count", 3, false},
                {"renderer frame -1", -1, true}, {"own -32", -32, true}, {"below the table", -33, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(engine_timers::Entry(c.index) != nullptr, c.valid);
    EXPECT_DOUBLE_EQ(VornEngine::GetElapsedTime(c.index), c.valid ? 0.04 : 0.0);
    EXPECT_DOUBLE_EQ(VornEngine::GetLapTime(c.index), c.valid ? 0.04 : 0.0);
  }
  // Public index i is table entry i + 32, distinct from the engine's own.
  EXPECT_EQ(engine_timers::Entry(0), engine_timers::Entry(-32) + 32);
  clock_.Advance(10000);
  VornEngine::ResetTimer(1);
  VornEngine::ResetTimer(3);  // ignored
  EXPECT_DOUBLE_EQ(VornEngine::GetElapsedTime(1), 0.0);
  EXPECT_DOUBLE_EQ(VornEngine::GetElapsedTime(0), 0.05);
}

namespace {
uint64_t FixedStamp() { return 0x0000000500000007ull; }
}  // namespace

TEST_F(Timers, TimeStampCounterHalvesAndSource) {
  uint32_t hi = 0, lo = 0;
  SetTimeStampSource(FixedStamp);
  ReadTimeStampCounter(&hi, &lo);
  EXPECT_EQ(hi, 5u);
  EXPECT_EQ(lo, 7u);
  SetTimeStampSource(nullptr);
  uint32_t hi2 = 0, lo2 = 0;
  ReadTimeStampCounter(&hi, &lo);
  ReadTimeStampCounter(&hi2, &lo2);
  const uint64_t a = (uint64_t{hi} << 32) | lo, b = (uint64_t{hi2} << 32) | lo2;
  EXPECT_GT(a, 0u);
  EXPECT_GE(b, a);  // the real counter moves forward
}
