#include "race/event_queue.h"

EventQueue gIncomingQueue;
EventQueue gOutgoingQueue;

// Stand-ins until the race-field issue: nothing is queued yet.
void EventQueue::Drain() {}
void QueueAllVehicleSnapshots(EventQueue&) {}
