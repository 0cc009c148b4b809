#include "race/event_queue.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "race/event_dispatch.h"
#include "tests/race/race_fixture.h"

namespace {

using racetest::RaceTest;

// Messages 2/0 (a routed event whose handler the car graphics will register) with
// the posting number in word 1; the test handler records what it saw.
std::vector<uint32_t> gSeen;
EventQueue* gRepostInto = nullptr;
int gReposts = 0;
EventQueue* gDiscardOn = nullptr;  // emptied by the handler on its first message
uint32_t gPostsAfterDiscard = 0;   // posted into it by that handler right after
EventQueue* gRefillForever = nullptr;  // emptied and posted into by every call

void Record(const EventMessage& m, const DispatchContext&) {
  gSeen.push_back(m.word1);
  if (gRefillForever) {
    gRefillForever->Discard();
    gRefillForever->Post()->EncodeHeader(2, 0, 0, 1, 7000, 0);
  }
  if (gDiscardOn) {
    EventQueue* q = std::exchange(gDiscardOn, nullptr);
    q->Discard();
    const uint32_t posts = std::exchange(gPostsAfterDiscard, 0u);
    for (uint32_t i = 0; i < posts; ++i) q->Post()->EncodeHeader(2, 0, 0, 1, 6000 + i, 0);
  }
  if (gRepostInto && gReposts > 0) {
    --gReposts;
    gRepostInto->Post()->EncodeHeader(2, 0, 0, 1, 5000 + gReposts, 0);
  }
}

class QueueTest : public RaceTest {
 protected:
  void SetUp() override {
    RaceTest::SetUp();
    gSeen.clear();
    gRepostInto = nullptr;
    gReposts = 0;
    gDiscardOn = nullptr;
    gPostsAfterDiscard = 0;
    gRefillForever = nullptr;
    ASSERT_TRUE(gEventDispatcher.Register(2, 0, Record));
    queue = std::make_unique<EventQueue>("test");
  }
  void PostNumbered(uint32_t n) { ASSERT_TRUE(queue->Post()->EncodeHeader(2, 0, 0, 1, n, 0)); }

  std::unique_ptr<EventQueue> queue;
};

TEST_F(QueueTest, FullQueueLosesTheExtraPostAndCountsIt) {
  for (uint32_t i = 0; i < 1023; ++i) PostNumbered(i);
  EXPECT_EQ(queue->Count(), 1023);
  EXPECT_EQ(queue->LostCount(), 0u);
  PostNumbered(99999);
  PostNumbered(99998);
  EXPECT_EQ(queue->Count(), 1023);
  EXPECT_EQ(queue->LostCount(), 2u);
  queue->Drain();
  ASSERT_EQ(gSeen.size(), 1023u);
  for (uint32_t i = 0; i < 1023; ++i) ASSERT_EQ(gSeen[i], i);
  EXPECT_EQ(queue->Count(), 0);
  // After the drain the queue takes posts again.
  PostNumbered(7);
  EXPECT_EQ(queue->Count(), 1);
  EXPECT_EQ(queue->LostCount(), 2u);
}

TEST_F(QueueTest, PeekRewindsAtTheEnd) {
  EventMessage out;
  EXPECT_FALSE(queue->Peek(&out));  // empty
  for (uint32_t i = 0; i < 3; ++i) PostNumbered(10 + i);
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    for (uint32_t i = 0; i < 3; ++i) {
      ASSERT_TRUE(queue->Peek(&out));
      EXPECT_EQ(out.word1, 10 + i);
    }
    EXPECT_FALSE(queue->Peek(&out));  // and rewinds for the next reader
  }
  ASSERT_TRUE(queue->Peek(&out));
  queue->Rewind();
  ASSERT_TRUE(queue->Peek(&out));
  EXPECT_EQ(out.word1, 10u);
  queue->Drain();
  EXPECT_FALSE(queue->Peek(&out));  // drain resets the peek cursor too
}

TEST_F(QueueTest, RepostDuringDrainIsDispatchedInTheSameDrain) {
  gRepostInto = queue.get();
  gReposts = 2;
  PostNumbered(1);
  PostNumbered(2);
  queue->Drain();
  EXPECT_EQ(gSeen, (std::vector<uint32_t>{1, 2, 5001, 5000}));
  EXPECT_EQ(queue->Count(), 0);
}

// During a drain the count falls while the end stays: once the end reached the
// spare record, a handler's post is lost although the count is below 1,023.
TEST_F(QueueTest, RepostAfterTheEndReachedTheSpareIsLostAndCounted) {
  for (uint32_t i = 0; i < 1023; ++i) PostNumbered(i);
  gRepostInto = queue.get();
  gReposts = 1;
  queue->Drain();
  EXPECT_EQ(gSeen.size(), 1023u);  // the handler's post was never dispatched
  EXPECT_EQ(queue->LostCount(), 1u);
}

// The race simulator empties the queues when a simulated session completes; if that
// happens inside a handler, the drain stops instead of walking on past the records.
TEST_F(QueueTest, HandlerThatEmptiesTheQueueEndsTheDrain) {
  for (uint32_t i = 0; i < 3; ++i) PostNumbered(i);
  gDiscardOn = queue.get();
  queue->Drain();
  EXPECT_EQ(gSeen, (std::vector<uint32_t>{0}));
  EXPECT_EQ(queue->Count(), 0);
  PostNumbered(7);
  queue->Drain();
  EXPECT_EQ(gSeen, (std::vector<uint32_t>{0, 7}));
}

// Posts made after the handler emptied the queue are dispatched in the same drain,
// in order, and none is lost.
TEST_F(QueueTest, PostsAfterAHandlerEmptiedTheQueueAreDispatched) {
  for (const uint32_t k : {1u, 2u, 3u}) {
    SCOPED_TRACE(k);
    gSeen.clear();
    for (uint32_t i = 0; i < 3; ++i) PostNumbered(i);
    gDiscardOn = queue.get();
    gPostsAfterDiscard = k;
    queue->Drain();
    std::vector<uint32_t> expected{0};
    for (uint32_t i = 0; i < k; ++i) expected.push_back(6000 + i);
    EXPECT_EQ(gSeen, expected);
    EXPECT_EQ(queue->LostCount(), 0u);
    EXPECT_EQ(queue->Count(), 0);
  }
}

// A handler that empties and refills the queue at every call cannot hold the frame:
// the drain stops at its limit and counts what is left as lost.
TEST_F(QueueTest, ADrainThatNeverEmptiesStopsAtItsLimit) {
  PostNumbered(1);
  gRefillForever = queue.get();
  queue->Drain();
  gRefillForever = nullptr;
  EXPECT_EQ(gSeen.size(), static_cast<size_t>(EventQueue::kDrainLimit));
  EXPECT_EQ(queue->LostCount(), 1u);
  EXPECT_EQ(queue->Count(), 0);
}

TEST_F(QueueTest, PostReceivedChecksBeforeTheQueueSeesTheMessage) {
  EventMessage m = Make(2, 0, 0, 1, 42);
  m.origin = 3;
  EXPECT_TRUE(queue->PostReceived(m));
  m.header |= 60u;  // slot 60: outside the field
  EXPECT_FALSE(queue->PostReceived(m));
  EXPECT_EQ(queue->Count(), 1);
  EventMessage out;
  ASSERT_TRUE(queue->Peek(&out));
  EXPECT_EQ(out.origin, 3);  // the sender travels with the message for relay and replay
}

TEST_F(RaceTest, SnapshotsOfEveryActiveCarThenTheExtraCar) {
  MakeField(3);
  QueueAllVehicleSnapshots(gOutgoingQueue);
  // Each posted snapshot is followed by its visual state; the order of the cars is what counts here.
  std::erase_if(calls, [](const racetest::Call& c) { return c.name != "VehicleSlot::QueueSnapshot"; });
  EXPECT_EQ(calls, (std::vector<racetest::Call>{{"VehicleSlot::QueueSnapshot", 0},
                                                 {"VehicleSlot::QueueSnapshot", 1},
                                                 {"VehicleSlot::QueueSnapshot", 2},
                                                 {"VehicleSlot::QueueSnapshot", 48}}));
  calls.clear();
  gDynMan.activeCount = 0;
  QueueAllVehicleSnapshots(gOutgoingQueue);
  EXPECT_EQ(calls, (std::vector<racetest::Call>{{"VehicleSlot::QueueSnapshot", 48}}));
  // Before the slots are numbered nothing is indexed by a slot id of -1.
  gDynMan.ResetForTest();
  calls.clear();
  QueueAllVehicleSnapshots(gOutgoingQueue);
  EXPECT_TRUE(calls.empty());
}

}  // namespace
