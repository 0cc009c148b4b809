#include "race/event_queue.h"

#include "common/trace.h"
#include "race/dynman.h"
#include "race/event_dispatch.h"

EventQueue gIncomingQueue("incoming");
EventQueue gOutgoingQueue("outgoing");

EventMessage* EventQueue::Post() {
  EventMessage* p = &storage_[end_];
  if (count_ < kMaxHeld && end_ < kMaxHeld) {
    ++count_;
    ++end_;
    return p;
  }
  // Full, or a handler posting during a drain after the end reached the spare:
  // the post goes into the spare record and is lost.
  ++lost_;
  if (LogThisOccurrence(lost_))
    SW_TRACE(1, "The %s queue is full: message lost (%llu lost so far)", name_, static_cast<unsigned long long>(lost_));
  return p;
}

bool EventQueue::Peek(EventMessage* out) {
  if (peek_ == end_) {
    peek_ = read_;
    return false;
  }
  out->Copy(storage_[peek_]);
  ++peek_;
  return true;
}

void EventQueue::Drain() {
  // The end is read anew after every dispatch: handlers may post into this queue.
  // A handler may also empty it (the race simulator at the end of a simulated
  // session); reading then starts again at the first record, where whatever it
  // posts afterwards lies. A handler that empties and posts for ever cannot hold
  // the frame: past kDrainLimit dispatches the rest is counted as lost.
  int32_t dispatched = 0;
  while (read_ < end_) {
    if (dispatched == kDrainLimit) {
      const int32_t rest = end_ - read_;
      lost_ += static_cast<uint64_t>(rest);
      if (LogThisOccurrence(lost_))
        SW_TRACE(1, "The %s queue refilled past %d messages in one drain: %d lost (%llu lost so far)", name_,
                 kDrainLimit, rest, static_cast<unsigned long long>(lost_));
      break;
    }
    const uint64_t discards = discards_;
    storage_[read_].Dispatch();
    ++dispatched;
    if (discards_ != discards) continue;  // emptied: read_ is back at the first record
    ++read_;
    --count_;
  }
  Discard();
}

void EventQueue::Discard() {
  ++discards_;
  count_ = 0;
  end_ = read_ = peek_ = 0;
}

bool EventQueue::PostReceived(const EventMessage& message) {
  if (!gEventDispatcher.AcceptReceived(message)) return false;
  Post()->Copy(message);
  return true;
}

void EventQueue::ResetForTest() {
  Discard();
  lost_ = 0;
}

void QueueAllVehicleSnapshots(EventQueue& queue) {
  for (int32_t id = gDynMan.FirstVehicle(); !gDynMan.IterationDone(); id = gDynMan.NextVehicle()) {
    if (id < 0 || id >= DynMan::kSlotCount) break;  // slots not yet numbered (before Enter)
    gDynMan.slots[id].QueueSnapshot(queue);
  }
}
