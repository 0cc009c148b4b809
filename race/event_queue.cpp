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
  // session); the read cursor then lies past the end and the loop stops there.
  while (read_ < end_) {
    storage_[read_].Dispatch();
    ++read_;
    --count_;
  }
  Discard();
}

void EventQueue::Discard() {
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
