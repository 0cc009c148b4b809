// The running-order message's bytes against Python's struct module.
#include <gtest/gtest.h>

#include <string>

#include "ai/steward.h"
#include "engine/vidman.h"
#include "race/event_queue.h"
#include "tests/race/race_fixture.h"
#include "tests/support/test_support.h"

namespace {

// A negative length prints as no bytes; cast straight to size_t it would become a huge count.
std::string Hex(const uint8_t* p, int n) { return swtest::HexBytes(p, n > 0 ? static_cast<size_t>(n) : 0); }

// What Python packs for the same fields (little-endian floats, then bytes).
std::string PythonPack(const std::string& format, const std::string& values) {
  std::string out;
  // Both strings go unescaped into Python code inside a double-quoted shell argument, so neither
  // may contain quotes, `$` or backticks. The spacing and upper case match what Hex returns.
  const int rc = swtest::RunCommand("/usr/bin/python3 -c \"import struct; print(struct.pack('" + format + "', " +
                                        values + ").hex(' ').upper())\"",
                                    &out);
  // Not fatal: the caller still gets the output, error text included, to compare.
  EXPECT_EQ(rc, 0) << out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

class OrderMessageTest : public racetest::RaceTest {};

TEST_F(OrderMessageTest, SlotsTwoZeroOneWithTheLeadersRecordAndTheLineCrossed) {
  MakeField(3);
  gGame.phase = Game::kRun;
  gGame.sessionType = 7;
  const int laps[] = {2, 1, 3};  // slot 2 leads, then 0, then 1
  for (int i = 0; i < 3; ++i) gDynMan.slots[i].scoring.lapsCompleted = laps[i];
  ScoringRecord& leader = gDynMan.slots[2].scoring;
  leader.leaderTimes[0] = 60.0f;
  leader.leaderTimes[1] = 20.0f;
  leader.leaderTimes[2] = 40.0f;
  gSteward.lineCrossed = true;
  gVidMan.frameTime = 0.025;
  gSteward.UpdateRunningOrder();
  EventMessage m;
  bool found = false;
  gOutgoingQueue.Rewind();
  // The break leaves the matching message in `m` for the checks below.
  while (gOutgoingQueue.Peek(&m))
    if (m.Category() == 4 && m.Subtype() == 7) {
      found = true;
      break;
    }
  ASSERT_TRUE(found);
  // Three 4-byte floats and four single bytes, with no padding.
  ASSERT_EQ(m.Length(), 16);
  EXPECT_EQ(Hex(m.payload, 16), PythonPack("<3f4B", "60, 20, 40, 1, 2, 0, 1"));
  // 60.0f is 0x42700000, so its low byte comes first: 00 00 70 42. After the floats, 01 is the
  // crossed line and 02 00 01 the slots in running order.
  EXPECT_EQ(Hex(m.payload, 16), "00 00 70 42 00 00 A0 41 00 00 20 42 01 02 00 01");
  EXPECT_FALSE(gSteward.lineCrossed);  // told once
}

}  // namespace
