// AI drivers and race control read one race clock: the one the frame advanced,
// however long the frame has run since (the game time adds that, so on a busy
// server a zone's end or a restart window would move with the machine's load).

#include "ai/steward.h"
#include "ai/waypoint.h"
#include "race/event_message.h"
#include "tests/engine/vidman_fixture.h"

namespace {

class RaceClockTest : public VidManTest {
 protected:
  void SetUp() override {
    VidManTest::SetUp();
    gVidMan.SetGameTime(100.0, false);
    clock_.Advance(700000);  // 0.7 s into the frame: the frame stopwatch runs
  }
};

TEST_F(RaceClockTest, ZonesAndRaceControlDateByTheFramesClock) {
  ASSERT_NEAR(gVidMan.GetGameTime(), 100.7, 1e-9);

  // A zone marked for 2 s ends when the drivers' clock (the race clock) reads 102.
  Waypoint w;
  w.branchId = 0;
  const float source_mps = 30.0f;
  w.MarkSpeedZone(&source_mps, 2.0f, -1.0f, 1.0f);
  EXPECT_EQ(w.zoneExpiry, 102.0f);

  // Race control dates the green from the same clock.
  EventMessage m{};
  ASSERT_TRUE(m.EncodeHeader(event::kRaceControl, 21, 8, event::kNoSlot, 0, event::kGuaranteed));
  gSteward.ApplyPhaseMessage(m);
  EXPECT_EQ(gSteward.greenTime, 100.0f);
}

}  // namespace
