// One real frame of the phase driver: the incoming queue is dispatched before the
// cars are stepped, the outgoing queue after the snapshots are queued.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/vidman.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "race/event_queue.h"
#include "tests/race/race_fixture.h"

namespace {

using racetest::RaceTest;

TEST_F(RaceTest, FrameDrainsIncomingBeforeSteppingAndOutgoingAfter) {
  gNetComm.Impl().dedicatedFlag = true;  // Run returns after one frame
  MakeField(2);
  gDynMan.Init();
  // A peer's own-car message (the authority takes no race-wide decision from a peer).
  EventMessage received = Make(4, 27, 0, 0);
  received.origin = 2;
  ASSERT_TRUE(gIncomingQueue.PostReceived(received));
  ASSERT_TRUE(gOutgoingQueue.Post()->EncodeHeader(4, 11, 0, 63, 0, 0));
  gVidMan.raceClock = 0.5;
  calls.clear();

  EXPECT_EQ(gGame.RunFrames(), 0);

  auto at = [&](const char* name, int nth) {
    int seen = 0;
    for (size_t i = 0; i < calls.size(); ++i)
      if (calls[i].name == name && seen++ == nth) return static_cast<int>(i);
    return -1;
  };
  const int incoming = at("ScoringRecord::ApplyRetirement", 0);
  const int outgoing = at("Steward::ApplyOrderMessage", 0);
  ASSERT_GE(incoming, 0);
  ASSERT_GE(outgoing, 0);
  EXPECT_LT(incoming, at("DynMan::HandleDrivingAidKeys", 0));
  EXPECT_LT(at("CollisionWorld::Update", 0), at("VehicleSlot::QueueSnapshot", 0));
  EXPECT_LT(at("VehicleSlot::QueueSnapshot", 2), outgoing);
  EXPECT_EQ(Count("VehicleSlot::QueueSnapshot", 48), 1);
  EXPECT_EQ(gDynMan.PhysicsTick(), 160);
  EXPECT_EQ(gIncomingQueue.Count(), 0);
  // Only the weather's state, which its update (after the drain) posts for the next frame.
  ASSERT_EQ(gOutgoingQueue.Count(), 1);
  EventMessage left;
  gOutgoingQueue.Rewind();
  ASSERT_TRUE(gOutgoingQueue.Peek(&left));
  EXPECT_EQ(left.Category() * 100 + left.Subtype(), 204);
}

}  // namespace
