// A car driven on this machine publishes its graphics' visual state (2/2) after its
// snapshots when it changed, and at least every 4 s so that late joiners catch up.
#include <cstring>

#include "engine/vidman.h"
#include "race/event_message.h"
#include "race/event_queue.h"
#include "race/step_probe.h"
#include "race/vehicle_dynamics.h"

namespace {

constexpr float kMinInterval_s = 0.125f, kRefresh_s = 4.0f;
constexpr int32_t kVisualStateSubtype = 2;
constexpr int32_t kShortBytes = 6;

}  // namespace

void VehicleDynamics::QueueVisualState() {
  race::NoteStep("VehicleDynamics::QueueVisualState", slotId);
  // The race clock as the snapshot just posted reads it.
  const auto now = static_cast<float>(gVidMan.GetGameTime());
  const float dt = now - lastVisualStateTime;
  // A clock set back (network clock sync) must not hold the state back until it
  // passes the old time again: it counts as overdue.
  const bool overdue = !(dt >= 0.0f) || dt > kRefresh_s;
  if (!overdue && dt < kMinInterval_s) return;
  graphics.PackVisualState();
  const uint8_t* state = graphics.visualState;
  if (!overdue && std::memcmp(state, sentVisualState, kVisualStateBytes) == 0) return;
  EventMessage* m = gOutgoingQueue.Post();
  if (!m) return;
  lastVisualStateTime = now;
  std::memcpy(sentVisualState, state, kVisualStateBytes);
  bool short_form = state[6] == 0;
  for (int i = 8; i < 12; ++i) short_form = short_form && state[i] == 0;
  const int32_t length = short_form ? kShortBytes : kVisualStateBytes;
  m->EncodeHeader(event::kVehicleEvent, kVisualStateSubtype, length, slotId, EventMessage::FloatBits(now),
                  event::kOrdinary);
  std::memcpy(m->payload, state, static_cast<size_t>(length));
}
