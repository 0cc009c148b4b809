// The server's per-client update scheduler: every message that passes through the
// server in a frame is collected here, and each client gets, within its share of
// the server's upload, every guaranteed and non-vehicle message and the cars nearest
// the car it watches, full states first, then short position updates.
#pragma once
#include <cstdint>
#include <vector>

#include "race/event_message.h"
#include "race/htree.h"

class UpdateScheduler {
 public:
  static constexpr int32_t kPlaces = 49;
  static constexpr float kTick_s = 0.005f;
  static constexpr uint8_t kSentBit = 0x80;
  static constexpr int32_t kFullStateBytes = 48;
  static constexpr int32_t kShortUpdateBytes = 22;
  // What one frame may collect of each list: more than both event queues hold.
  static constexpr size_t kListCap = 2048;
  static constexpr float kNoState = -1.0e38f;
  // The most of a client's budget, over time, that messages relayed from other
  // clients spend; they are still never held back.
  static constexpr double kRelayShare = 0.25;

  struct PlaceRecord {
    uint8_t age[kPlaces] = {};  // per receiving place: bit 7 sent, bits 0-6 ticks
    float sendTimer_s = 0.0f;
    bool present = false;
    EventMessage state;  // time word kNoState when none
    bool fullState = false;  // a whole state is held, not only a short update's header
    int32_t bytesPerSecond = 0;
    uint8_t tickInterval = 0;
    int16_t carriedBudget = 0;
    // The part of a byte of budget the whole-byte count left over.
    double carriedFraction = 0.0;
    // Bytes of budget relayed messages may still spend: the share of each frame's
    // budget, kept up to one period's worth.
    double relayAllowance = 0.0;
    float key = 0.0f;
    HatQuery ground;  // this car's ground query record
  };

  UpdateScheduler();

  void Reset(int32_t connection_class);
  void SetBandwidth(int32_t upload_kbits);
  void SetPeerRate(int32_t place, int32_t connection_class);
  // dt from the stopwatch, clamped to 0.001..1 s.
  void BeginFrame();
  void BeginFrameWith(double dt);
  void SetPresent(int32_t place);
  void AddMessage(const EventMessage& m);
  // Fills the output queue for the client at `place` on node `node`.
  void ScheduleVehicleUpdates(int32_t place, int32_t node);
  bool TakeNext(EventMessage* out);
  // The age of place `from`'s state for the client at `to`, with the ticks not yet added.
  uint8_t AgeOf(int32_t from, int32_t to) const;

  static int32_t BandwidthOfClass(int32_t connection_class);
  static int32_t SendRateForBandwidth(int32_t bytes_per_second);
  static uint8_t TickIntervalForBandwidth(int32_t bytes_per_second);
  static double SendPeriodForRate(double bytes_per_second);

  int32_t connectionClass = 0;
  int32_t uploadLimit = -1;  // bytes per second, -1 none
  int64_t lastFrame_us = 0;
  double frameTime_s = 0.0;
  double scale = 1.0;
  double ageRemainder_s = 0.0;
  // Ticks not yet added to the ages (at most 127: an age saturates there). Ages
  // are read only when a client is served, so an empty server never walks them.
  int32_t pendingAgeTicks = 0;
  std::vector<EventMessage> others;
  std::vector<EventMessage> vehicleEvents;
  PlaceRecord places[kPlaces];
  int32_t presentCount = 0;
  int32_t order[kPlaces] = {};
  // What a frame could not hold (beyond kListCap) and what was dropped for its slot.
  int64_t overflowed = 0;
  int64_t droppedSlots = 0;

 private:
  std::vector<const EventMessage*> queue_;
  size_t next_ = 0;
  void ApplyPendingAgeing();

  std::vector<EventMessage> built_;  // short updates made for this output queue
  std::vector<const EventMessage*> events_;
};
