// The two queues of event messages: incoming (network, replay) and outgoing (local posts).
// (Stand-in until the race-field issue, which builds the messages and the dispatcher.)
#pragma once

class EventQueue {
 public:
  void Drain();
};

extern EventQueue gIncomingQueue;
extern EventQueue gOutgoingQueue;

// Queues a state snapshot of every car whose turn it is.
void QueueAllVehicleSnapshots(EventQueue& queue);
