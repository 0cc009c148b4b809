// The dispatcher of event messages: a table by category and subtype whose routes
// carry the gates that decide whether a message acts here at all (the slot it
// names, that car's control mode, the race authority, replay playback, the
// session), and the handler that the owning subsystem registers with its own gate.
//
// Received messages pass AcceptReceived when the network layer puts them into the
// incoming queue, before the host relays them and before the replay records them.
#pragma once
#include <cstdint>

#include "race/event_message.h"
#include "shell/game.h"

struct DispatchContext {
  bool authority = false;       // the game word's bit 0: host or offline
  bool replayPlayback = false;  // replay mode 2
  int32_t sessionType = kSessionTesting;
  bool frontEndActive = false;
  int32_t racePhase = 0;
  int32_t origin = event::kLocalOrigin;  // the message's origin word: -1 posted here, else the sending node
};

namespace route {
enum Gate : uint16_t {
  kRacer = 1u << 0,           // slot < 48
  kCar = 1u << 1,             // slot < 49
  kRemoteCar = 1u << 2,       // the slot's car is in control mode 2
  kRemoteOrReplayCar = 1u << 3,
  kAuthorityOnly = 1u << 4,
  kClientOnly = 1u << 5,      // acts only where this machine is not the authority
  kNotInPlayback = 1u << 6,
  kQualifyToRace = 1u << 7,   // qualifying, warm-up or race
  kWarmUp = 1u << 8,          // warm-up
  kOnTrack = 1u << 9,         // the slot's car is on track (flag 2)
  kNotFrontEnd = 1u << 10,    // not while the front end runs
};
}  // namespace route

class EventDispatcher {
 public:
  using Handler = void (*)(const EventMessage& message, const DispatchContext& context);
  // An owner's own gate of its route (race phase, racers only, own posts only on
  // the authority, ...): true lets the message act.
  using Gate = bool (*)(const EventMessage& message, const DispatchContext& context);

  enum class Drop : uint8_t { kBadLength, kBadSlot, kUnusedCategory, kSender, kBadVehicleState, kCount };

  EventDispatcher();

  // Sets the handler of a routed message and the owner's gate; false (nothing
  // changes) when the table has no route for it. The table's gates stay in force
  // (they hold the slot ranges the handlers rely on); a gate given here is asked
  // after them, and a registration without one leaves only the table's. A null
  // handler returns the route to "ignored".
  bool Register(int32_t category, int32_t subtype, Handler handler, Gate gate = nullptr);
  Handler RegisteredHandler(int32_t category, int32_t subtype) const;

  // Entry check of a received message (origin = the sending node): a length past
  // the record, a slot outside 0-48 and 63, an unused category, a sender that the
  // network layer's rules refuse (`NetComm::MaySenderPost`), or a vehicle state that is not a whole full (52
  // bytes, the network form already expanded) or compact (14) one with finite words. Refusals are counted and logged (rate-limited).
  bool AcceptReceived(const EventMessage& message);

  // Acts on the message through its route; unrouted and gated messages are ignored.
  void Dispatch(const EventMessage& message);

  // The context of this machine now: authority bit, replay playback, session type, front end.
  static DispatchContext CurrentContext();

  uint64_t Dispatched() const { return dispatched_; }
  uint64_t Gated() const { return gated_; }
  uint64_t Dropped(Drop reason) const { return dropped_[static_cast<int>(reason)]; }
  void ResetForTest();

 private:
  struct Route {
    bool routed = false;
    uint16_t gates = 0;
    Handler handler = nullptr;
    Gate ownerGate = nullptr;
  };
  static constexpr int kCategories = 16;
  static constexpr int kSubtypes = 64;

  void InstallRoutes();
  bool Refuse(const EventMessage& message, Drop reason);
  bool PassesGates(const EventMessage& message, uint16_t gates, const DispatchContext& context) const;

  Route routes_[kCategories][kSubtypes];
  uint64_t dispatched_ = 0;
  uint64_t gated_ = 0;
  uint64_t dropped_[static_cast<int>(Drop::kCount)] = {};
};

extern EventDispatcher gEventDispatcher;

// A bounded log for faults that outside input can trigger: the first eight, then
// only each power of two, so a flood leaves a short log and the counter stays exact.
inline bool LogThisOccurrence(uint64_t n) { return n <= 8 || (n & (n - 1)) == 0; }

class VehicleSlot;

// The race field's own handlers (installed with the table), exposed for tests, and
// the payload checks every owner's handlers share.
namespace race_handlers {
// Messages whose payload did not hold what their handler needs (counted, logged rate-limited).
uint64_t MalformedCount();
void NoteMalformed(const EventMessage& m, const char* why);
// The car a message names; null (counted as malformed) when it names none of the field's slots.
VehicleSlot* SlotOf(const EventMessage& m);
void ResetForTest();
void VehicleState(const EventMessage& m, const DispatchContext& c);
void ObjectPose(const EventMessage& m, const DispatchContext& c);
void VisualState(const EventMessage& m, const DispatchContext& c);
void WeatherState(const EventMessage& m, const DispatchContext& c);
void WeatherScript(const EventMessage& m, const DispatchContext& c);
void WeatherLevel(const EventMessage& m, const DispatchContext& c);
void WeatherSound(const EventMessage& m, const DispatchContext& c);
void PreRaceMusic(const EventMessage& m, const DispatchContext& c);
void PitRepair(const EventMessage& m, const DispatchContext& c);
// The car's dent (2/7) and repair (2/8) events, through its graphics' deformation.
void DentImpact(const EventMessage& m, const DispatchContext& c);
void FullRepair(const EventMessage& m, const DispatchContext& c);
void PitRequest(const EventMessage& m, const DispatchContext& c);
}  // namespace race_handlers
