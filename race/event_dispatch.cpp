/*
 * Sends each event message to the handler for its category and subtype, through a table of routes.
 * The constructor fills that table from a fixed list, and subsystems then use Register to attach
 * handlers and gates to routes the list already holds. Dispatch first checks the content of a
 * message from another node, then looks up its route, tests the gates against a fresh snapshot of
 * the game state and calls the handler. Refused, gated and dispatched messages are counted apart,
 * while one without a route or handler is passed over uncounted.
 */
#include "race/event_dispatch.h"

#include <cmath>

#include "ai/race_clock.h"
#include "common/trace.h"
#include "frontend/options.h"
#include "net/NetComm.h"
#include "presentation/Replay.h"
#include "race/dynman.h"
#include "shell/game.h"

// Its constructor may run before other globals are set up, which works because the route list it
// reads is a compile-time constant.
EventDispatcher gEventDispatcher;

namespace {

using route::kAuthorityOnly;
using route::kCar;
using route::kClientOnly;
using route::kNotFrontEnd;
using route::kNotInPlayback;
using route::kOnTrack;
using route::kQualifyToRace;
using route::kRacer;
using route::kRemoteCar;
using route::kRemoteOrReplayCar;
using route::kWarmUp;
namespace h = race_handlers;

// A car's backfire: its graphics' animation from the message's (recorded) time in
// playback, else from the race clock, and its sound.
void Backfire(const EventMessage& m, const DispatchContext& c) {
  // The slot indexes the array directly, so both bounds are tested here as well as by the route's
  // gate. Slot 48, the extra one, would pass here, but the kRacer gate stops it earlier.
  if (m.Slot() < 0 || m.Slot() >= DynMan::kSlotCount) return;
  VehicleDynamics& d = gDynMan.slots[m.Slot()].dynamics;
  d.graphics.backfireStart_s = c.replayPlayback ? m.Time() : RaceClock();
  d.soundSet.PlayBackfire();
}

// One row of the fixed list. The gate bits add up: a message must pass every bit that is set, and
// 0 lets it through to the owner's gate, if there is one.
struct RouteEntry {
  int8_t category;
  int8_t subtype;
  uint16_t gates;
  EventDispatcher::Handler handler;  // null: the owning subsystem registers it
};

// Every message that acts somewhere. Routes with a null handler belong to other
// owners, which register their handlers and gates: race control's category 4
// (ai/race_control_routes.cpp, at the Steward's Init); for later owners impact
// and sparks (car sounds and effects), race control's caution laps and
// track closing and opening (network).
constexpr RouteEntry kRoutes[] = {
    {1, 0, kCar | kRemoteCar, h::VehicleState},
    {1, 1, kCar | kRemoteCar, h::ObjectPose},
    {1, 2, kCar | kRemoteCar, h::ObjectPose},
    {1, 3, kCar | kRemoteCar, h::ObjectPose},
    {1, 4, kCar | kRemoteCar, h::ObjectPose},
    {1, 5, kCar | kRemoteCar, h::ObjectPose},
    {1, 6, kCar | kRemoteCar, h::ObjectPose},
    {1, 7, kCar | kRemoteCar, h::VehicleState},
    {2, 0, kRacer, Backfire},
    {2, 2, kRacer, h::VisualState},
    {2, 4, 0, h::WeatherState},
    {2, 5, 0, h::WeatherScript},
    {2, 6, 0, h::WeatherLevel},
    {2, 7, kRacer, h::DentImpact},
    {2, 8, kRacer, h::FullRepair},
    {2, 9, 0, h::PreRaceMusic},
    {2, 13, kRacer | kOnTrack, nullptr},
    {3, 6, kNotFrontEnd, h::WeatherSound},
    {4, 7, 0, nullptr},
    {4, 8, kCar | kRemoteOrReplayCar, nullptr},
    {4, 9, 0, nullptr},
    {4, 10, 0, nullptr},
    {4, 11, 0, nullptr},
    {4, 20, kNotInPlayback, nullptr},
    {4, 21, 0, nullptr},
    {4, 22, kClientOnly, nullptr},
    {4, 23, kRacer, nullptr},
    {4, 24, kRacer, nullptr},
    {4, 26, kCar, nullptr},
    {4, 27, kCar, nullptr},
    {4, 28, kCar, nullptr},
    {4, 33, 0, nullptr},
    {4, 34, 0, nullptr},
    {4, 37, kClientOnly, nullptr},
    {4, 38, kClientOnly, nullptr},
    {4, 39, kClientOnly, nullptr},
    {4, 40, 0, nullptr},
    {4, 41, kAuthorityOnly | kWarmUp | kRacer, nullptr},
    {4, 42, kClientOnly, nullptr},
    {4, 43, kRacer, nullptr},
    {4, 44, kAuthorityOnly | kRacer, nullptr},
    {4, 45, kAuthorityOnly | kRacer, nullptr},
    {4, 46, 0, nullptr},
    {4, 47, 0, nullptr},
    {6, 0, kRacer, h::PitRepair},
    {6, 1, kRacer, h::PitRequest},
};

// AcceptReceived refuses a received message of any other category before its route is looked up.
bool CategoryInUse(int32_t c) {
  return c == event::kVehicleState || c == event::kVehicleEvent || c == event::kSound ||
         c == event::kRaceControl || c == event::kPit;
}

}  // namespace

EventDispatcher::EventDispatcher() { InstallRoutes(); }

// Clearing the whole table first also drops handlers and gates that owners registered, so they
// have to register again after a reset.
void EventDispatcher::InstallRoutes() {
  for (auto& row : routes_)
    for (auto& r : row) r = Route{};
  // Pairs missing from the list stay unrouted: Register refuses them and Dispatch skips them. A
  // new message therefore needs a row here, even when its handler comes from elsewhere.
  for (const auto& e : kRoutes) routes_[e.category][e.subtype] = Route{true, e.gates, e.handler};
}

void EventDispatcher::ResetForTest() {
  InstallRoutes();
  dispatched_ = 0;
  gated_ = 0;
  for (auto& d : dropped_) d = 0;
}

// Returns false for a pair out of range or without a route. Otherwise the new handler replaces the
// present one, built-in handlers included, and the gate bits from the list stay in force.
bool EventDispatcher::Register(int32_t category, int32_t subtype, Handler handler, Gate gate) {
  if (category < 0 || category >= kCategories || subtype < 0 || subtype >= kSubtypes) return false;
  Route& r = routes_[category][subtype];
  if (!r.routed) return false;
  r.handler = handler;
  // A null handler clears the gate too, so no gate outlives the owner's handler.
  r.ownerGate = handler ? gate : nullptr;
  return true;
}

// Null can mean a pair out of range, one without a route, or a route still waiting for its owner.
EventDispatcher::Handler EventDispatcher::RegisteredHandler(int32_t category, int32_t subtype) const {
  if (category < 0 || category >= kCategories || subtype < 0 || subtype >= kSubtypes) return nullptr;
  return routes_[category][subtype].handler;
}

// Read anew for each message that has a handler, so a change made by one handler is seen by the
// gates of the next message. The origin is left for Dispatch to fill in.
DispatchContext EventDispatcher::CurrentContext() {
  DispatchContext c;
  c.authority = (gGame.controlFlags & 1) != 0;
  c.replayPlayback = gReplayManager.mode == 2;
  c.sessionType = gGame.sessionType;
  c.frontEndActive = gOptions.IsFrontEndActive();
  c.racePhase = gGame.racePhase;
  return c;
}

// The constant false result lets AcceptReceived count, log and refuse in one return statement.
// Counts are kept per reason, and every refusal is counted even when LogThisOccurrence keeps it
// out of the trace.
bool EventDispatcher::Refuse(const EventMessage& m, Drop reason) {
  const uint64_t n = ++dropped_[static_cast<int>(reason)];
  if (LogThisOccurrence(n)) {
    // Indexed by the Drop value, so the texts must stay in the order of that enumeration.
    static const char* const kReason[] = {"length past the record", "slot out of range", "unused category",
                                          "refused for its sender", "malformed vehicle state"};
    SW_TRACE(1, "Event message %d/%d from node %d dropped: %s (%llu so far)", m.Category(), m.Subtype(),
             m.origin, kReason[static_cast<int>(reason)], static_cast<unsigned long long>(n));
  }
  return false;
}

bool EventDispatcher::AcceptReceived(const EventMessage& m) {
  if (m.Length() > event::kMaxPayload) return Refuse(m, Drop::kBadLength);
  // Slots 0 to 48 pass, and so does the special value for no slot. Handlers that index by slot
  // thus still need a gate or a test of their own.
  if (m.Slot() > DynMan::kSlotCount - 1 && m.Slot() != event::kNoSlot) return Refuse(m, Drop::kBadSlot);
  if (!CategoryInUse(m.Category())) return Refuse(m, Drop::kUnusedCategory);
  if (!gNetComm.MaySenderPost(m)) return Refuse(m, Drop::kSender);
  if (m.Category() == event::kVehicleState && (m.Subtype() == 0 || m.Subtype() == 7)) {
    // A full state (subtype 0) must be exactly 52 bytes and subtype 7 exactly 14. The loop below
    // then reads six floats of the full state, at offsets 28 to 48, and one NaN or infinity
    // refuses the message; for subtype 7 it does not run.
    const int32_t want = m.Subtype() == 0 ? 52 : 14;
    if (m.Length() != want || !std::isfinite(m.Time())) return Refuse(m, Drop::kBadVehicleState);
    float f = 0.0f;
    // Position and angles of a full state.
    for (int32_t off = 28; want == 52 && off < 52; off += 4)
      if (!m.ReadF32(off, &f) || !std::isfinite(f)) return Refuse(m, Drop::kBadVehicleState);
  }
  return true;
}

bool EventDispatcher::PassesGates(const EventMessage& m, uint16_t gates, const DispatchContext& c) const {
  const int32_t slot = m.Slot();
  // kRacer admits slots below 48, while kCar also admits the extra slot 48. The no-slot value has
  // to fail both wherever a handler relies on the gate for its index.
  if ((gates & kRacer) && slot >= DynMan::kMaxActive) return false;
  if ((gates & kCar) && slot >= DynMan::kSlotCount) return false;
  if (gates & (kRemoteCar | kRemoteOrReplayCar)) {
    // Must precede the look-up of the control mode, because these bits may be set without kCar.
    if (slot >= DynMan::kSlotCount) return false;
    const int32_t mode = gDynMan.slots[slot].dynamics.controlMode;
    if ((gates & kRemoteCar) && mode != 2) return false;
    // Control mode 2 satisfies both bits; mode 3 satisfies only kRemoteOrReplayCar.
    if ((gates & kRemoteOrReplayCar) && mode != 2 && mode != 3) return false;
  }
  // The bound is tested first, so HasFlag is reached only for a slot inside the array.
  if ((gates & kOnTrack) && (slot >= DynMan::kSlotCount || !gDynMan.slots[slot].HasFlag(VehicleSlot::kOnTrack)))
    return false;
  if ((gates & kNotFrontEnd) && c.frontEndActive) return false;
  if ((gates & kAuthorityOnly) && !c.authority) return false;
  if ((gates & kClientOnly) && c.authority) return false;
  if ((gates & kNotInPlayback) && c.replayPlayback) return false;
  // A range test, so it depends on the session constants being numbered in order from qualifying
  // to race.
  if ((gates & kQualifyToRace) && (c.sessionType < kSessionQualify || c.sessionType > kSessionRace)) return false;
  if ((gates & kWarmUp) && c.sessionType != kSessionWarmup) return false;
  return true;
}

void EventDispatcher::Dispatch(const EventMessage& m) {
  // A received message was checked on entry; checking again here costs little and
  // covers any path that filled the incoming queue without the entry check.
  if (m.origin != event::kLocalOrigin && !AcceptReceived(m)) return;
  const Route& r = routes_[m.Category()][m.Subtype()];
  // An expected case, not an error: the owner may not have registered its handler yet.
  if (!r.routed || !r.handler) return;
  DispatchContext c = CurrentContext();
  c.origin = m.origin;
  // The owner's gate runs only once the listed gates have passed, so it may rely on them, for
  // example on a slot below 48 where kRacer is set.
  if (!PassesGates(m, r.gates, c) || (r.ownerGate && !r.ownerGate(m, c))) {
    ++gated_;
    return;
  }
  ++dispatched_;
  r.handler(m, c);
}
