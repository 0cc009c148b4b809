// The two queues of event messages that carry every message through one frame:
// incoming (filled by the network layer and replay playback) and outgoing
// (filled by every local producer). Each holds 1,024 records of which at most
// 1,023 hold messages; the last is a spare that takes posts while the queue is
// full, so such a post is lost. Every lost post is counted and logged.
//
// Frame contract: the network layer receives into the incoming queue (a host
// relays each message to the other peers by Rewind and Peek first), the replay
// records by Peek, the incoming queue is drained; after the stepping and the
// snapshots the network sends and the replay records the outgoing queue by Peek,
// then it is drained. Drain dispatches in posting order, including what handlers
// post into the queue being drained, also after a handler emptied it.
#pragma once
#include <cstdint>

#include "race/event_message.h"

class EventQueue {
 public:
  static constexpr int32_t kRecords = 1024;
  static constexpr int32_t kMaxHeld = kRecords - 1;
  // Dispatches one drain makes at most (twice what a full queue holds).
  static constexpr int32_t kDrainLimit = 2 * kRecords;

  explicit EventQueue(const char* name) : name_(name) {}
  EventQueue(const EventQueue&) = delete;
  EventQueue& operator=(const EventQueue&) = delete;

  // The record to fill in place (EncodeHeader and the payload). Never null: while
  // the queue is full it is the spare record, which nothing dispatches or reads.
  EventMessage* Post();
  // Copies the message at the peek cursor and advances it; at the end the cursor
  // goes back to the first undispatched message and the result is false.
  bool Peek(EventMessage* out);
  void Rewind() { peek_ = read_; }
  // Dispatches every message in order, then empties the queue.
  void Drain();
  // Empties the queue without dispatching (the race simulator's end of a session).
  void Discard();

  // The network layer's entry for a received message (origin = the sending node):
  // the dispatcher's entry check runs first, so a refused message is never relayed,
  // recorded or dispatched. False when refused.
  bool PostReceived(const EventMessage& message);

  int32_t Count() const { return count_; }
  uint64_t LostCount() const { return lost_; }
  void ResetForTest();

 private:
  int32_t count_ = 0;
  int32_t end_ = 0;
  int32_t read_ = 0;
  int32_t peek_ = 0;
  uint64_t lost_ = 0;
  uint64_t discards_ = 0;  // tells a drain that a handler emptied the queue
  const char* name_;
  EventMessage storage_[kRecords];
};

extern EventQueue gIncomingQueue;
extern EventQueue gOutgoingQueue;

// Queues a state snapshot of every car of the field: the active cars, then the extra car.
void QueueAllVehicleSnapshots(EventQueue& queue);
