/*
 * Connects race-control messages to the code that applies them. Register enters the route table
 * into the event dispatcher, pairing each subtype with a handler and, for some, a gate that
 * decides whether the message is accepted. Handlers check the payload or the slot where they
 * depend on it, then change the steward, the pace car, the scoring records or the game phase.
 * Lists of slots are checked in full before the first entry is applied, so a bad one changes
 * nothing.
 */
#include "ai/race_control_routes.h"

#include "ai/pace_car.h"
#include "ai/steward.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "platform/clock.h"
#include "audio/commentary.h"
#include "presentation/message_display.h"
#include "race/dynman.h"
#include "race/step_probe.h"
#include "shell/game.h"

namespace race_control_routes {
namespace {

using race_handlers::NoteMalformed;
using race_handlers::SlotOf;

// Payload layout of the running-order (4/7) and starting-order (4/42) lists:
// bytes 0-12 a header of the producer's (4/7: three floats and a flag byte),
// then one slot id per byte; length = 13 + count.
constexpr int32_t kListStart = 13;

// Reads the slot list of a 4/7 or 4/42 message into ids; false (nothing to apply)
// when the list is shorter than its header, longer than the order table, or names
// a slot outside the field.
bool ReadSlotList(const EventMessage& m, int32_t ids[Steward::kOrderEntries], int32_t* count) {
  // The count comes from the length alone: 16 bytes hold three ids, in bytes 13 to 15. On failure
  // ids may be partly filled but count is untouched, so callers must return without using either.
  const int32_t length = m.PayloadLength();
  if (m.Length() < kListStart) {
    NoteMalformed(m, "shorter than the list header");
    return false;
  }
  const int32_t n = length - kListStart;
  if (n > Steward::kOrderEntries) {
    NoteMalformed(m, "list longer than the order table");
    return false;
  }
  for (int32_t i = 0; i < n; ++i) {
    uint8_t id = 0;
    if (!m.ReadU8(kListStart + i, &id) || id >= DynMan::kSlotCount) {
      NoteMalformed(m, "list names a slot outside the field");
      return false;
    }
    ids[i] = id;
  }
  *count = n;
  return true;
}

// Ties one race-control subtype to its handler; a null gate means the route sets no condition of
// its own. Subtypes may share a handler, which then gets the whole message and can tell them
// apart.
struct OwnRoute {
  int8_t subtype;
  EventDispatcher::Handler handler;
  EventDispatcher::Gate gate;
};

constexpr OwnRoute kOwnRoutes[] = {
    {7, RunningOrder, OwnPostOnAuthority},
    {8, Crossing, nullptr},
    {9, ThrottleDrag, OwnPostOnAuthority},
    {10, StewardOrder, OwnPostOnAuthority},
    {11, StewardOrder, OwnPostOnAuthority},
    {20, SessionStart, OwnPostOnAuthority},
    {21, RacePhase, OwnPostOnAuthority},
    {22, Flag, InFlagPhases},
    {23, Penalty, OwnPostOnAuthority},
    {24, PenaltyServed, OwnPostOnAuthority},
    {26, Retirement, nullptr},
    {27, Retirement, nullptr},
    {28, Disqualification, OwnPostOnAuthority},
    {33, TrackOrderFlag, OwnPostOnAuthority},
    {34, TrackOrderFlag, OwnPostOnAuthority},
    {37, LineUp, nullptr},
    {38, GreenFlag, nullptr},
    {39, ManualControl, nullptr},
    {40, WithholdGreen, OwnPostOnAuthority},
    {41, CloseGridGap, nullptr},
    {42, StartingOrder, nullptr},
    {43, AddToLineUp, nullptr},
    {44, RemoveFromLineUp, nullptr},
    {45, MoveToEndOfLine, nullptr},
};

}  // namespace

void Register() {
  for (const OwnRoute& r : kOwnRoutes) gEventDispatcher.Register(event::kRaceControl, r.subtype, r.handler, r.gate);
}

// Where this machine is the authority, only messages it posted itself pass; elsewhere any origin
// does. Race decisions therefore come from one place.
bool OwnPostOnAuthority(const EventMessage& m, const DispatchContext& c) {
  return !c.authority || m.origin == event::kLocalOrigin;
}

// Phase 5 is the one GreenFlag sets, so flag messages are not accepted before the green.
bool InFlagPhases(const EventMessage&, const DispatchContext& c) { return c.racePhase >= 5 && c.racePhase <= 7; }

// Rebuilds the order from a complete list. For ids 7, 3, 9, slot 3 gets position 2 with 7 before
// it and 9 after it; the ends of the list get -1. Entries of gSteward.runningOrder past the list
// keep their old values.
void RunningOrder(const EventMessage& m, const DispatchContext&) {
  int32_t ids[Steward::kOrderEntries];
  int32_t n = 0;
  if (!ReadSlotList(m, ids, &n)) return;
  uint8_t set_order = 0;
  m.ReadU8(12, &set_order);
  float leader[3] = {};
  for (int k = 0; k < 3; ++k) m.ReadF32(4 * k, &leader[k]);
  for (int32_t i = 0; i < n; ++i) {
    ScoringRecord& s = gDynMan.slots[ids[i]].scoring;
    race::NoteStep("ScoringRecord::SetPosition", ids[i]);
    s.SetPosition(i + 1);
    // Byte 12 of the header decides whether orderField follows the new position as well.
    if (set_order) s.orderField = i + 1;
    s.carBefore = i > 0 ? ids[i - 1] : -1;
    s.carAfter = i + 1 < n ? ids[i + 1] : -1;
    // Only the first car takes the leader's times, and a first value of zero or less leaves its
    // old ones in place.
    if (i == 0 && leader[0] > 0.0f)
      for (int k = 0; k < 3; ++k) s.leaderTimes[k] = leader[k];
    gSteward.runningOrder[i] = ids[i];
  }
  race::NoteStep("Commentary::Update");
  // Runs after the loop so that commentary sees the whole new order, not a half-updated one.
  gCommentary.Update(1);
}

// Holds one byte per car in activeList order, so the length must equal the active count or values
// would land on the wrong cars. Bytes 0 to 255 map to 0 to 1: 51 becomes 0.2.
void ThrottleDrag(const EventMessage& m, const DispatchContext&) {
  if (m.Length() != gDynMan.activeCount) return;
  const int32_t n = gDynMan.ActiveCountBounded();
  for (int32_t i = 0; i < n; ++i) {
    uint8_t b = 0;
    if (m.ReadU8(i, &b)) gDynMan.activeList[i]->dynamics.throttleDrag = b / 255.0f;
  }
}

void StewardOrder(const EventMessage& m, const DispatchContext&) {
  race::NoteStep("Steward::ApplyOrderMessage");
  if (!gSteward.ApplyOrderMessage(m)) NoteMalformed(m, "section entries outside the track's sections");
}

void SessionStart(const EventMessage& m, const DispatchContext&) {
  race::NoteStep("Steward::ApplySessionStart");
  gSteward.ApplySessionStart(m);
}

void RacePhase(const EventMessage& m, const DispatchContext&) {
  uint32_t phase = 0;
  // Read as unsigned, so a negative phase turns into a huge number and fails the same test.
  if (!m.ReadU32(0, &phase) || phase > 8) return NoteMalformed(m, "race phase outside 0..8");
  race::NoteStep("Steward::ApplyPhaseMessage");
  gSteward.ApplyPhaseMessage(m);
}

void Crossing(const EventMessage& m, const DispatchContext&) {
  VehicleSlot* slot = SlotOf(m);
  if (!slot) return;
  int16_t code = -1;
  // The code sits in bytes 4 and 5, but the message must have all 8 bytes to be applied.
  if (m.Length() < 8 || !m.ReadS16(4, &code) || code < 0 || code > 2) return NoteMalformed(m, "crossing code outside 0..2");
  if (m.Slot() == DynMan::kExtraSlot) {
    // The pace car's crossings count caution laps only while a caution is out or before the green.
    if (gSteward.flagState > 0 || gGame.racePhase < 5) gPaceCar.OnLineCrossing(code);
    return;
  }
  race::NoteStep("ScoringRecord::ApplyCrossingMessage", m.Slot());
  // A refused crossing is counted against its sender; a negative origin has no sender to count
  // against.
  if (!slot->scoring.ApplyCrossingMessage(m) && m.origin >= 0)
    gNetComm.Impl().CountDrop(m.origin, SenderDrop::kLapCrossing, plat::NowMicros());
}

// Needs no payload: the message itself sets the withholding state and counts one more caution lap.
void WithholdGreen(const EventMessage&, const DispatchContext&) {
  gPaceCar.withholding = true;
  gPaceCar.CountCautionLap();
}

void Flag(const EventMessage& m, const DispatchContext&) {
  uint8_t state = 0, slot = 0;
  if (!m.ReadU8(0, &state) || !m.ReadU8(1, &slot)) return NoteMalformed(m, "flag needs 2 bytes");
  if (state > 8) return NoteMalformed(m, "flag state outside 0..8");
  if (slot >= DynMan::kMaxActive && slot != 255) return NoteMalformed(m, "flag names a slot outside the racers");
  race::NoteStep("Steward::SetFlag");
  // Slot 255 stands for no car and is passed on as -1.
  gSteward.SetFlag(state, slot == 255 ? -1 : slot);
}

void Penalty(const EventMessage& m, const DispatchContext&) {
  uint8_t type = 0;
  // Two bytes are required although only the type is checked here; AddPenalty receives the whole
  // message.
  if (!m.ReadU8(0, &type) || m.Length() < 2) return NoteMalformed(m, "penalty needs 2 bytes");
  if (type < 1 || type > 3) return NoteMalformed(m, "penalty type outside 1..3");
  VehicleSlot* slot = SlotOf(m);
  if (!slot) return;
  race::NoteStep("ScoringRecord::AddPenalty", m.Slot());
  slot->scoring.AddPenalty(m);
}

void PenaltyServed(const EventMessage& m, const DispatchContext&) {
  int8_t kind = 0;
  if (!m.ReadS8(0, &kind)) return NoteMalformed(m, "no penalty type");
  VehicleSlot* slot = SlotOf(m);
  if (!slot) return;
  race::NoteStep("ScoringRecord::ClearPenalties", m.Slot());
  slot->scoring.ClearPenalties(kind);
}

void Retirement(const EventMessage& m, const DispatchContext&) {
  VehicleSlot* slot = SlotOf(m);
  if (!slot) return;
  race::NoteStep("ScoringRecord::ApplyRetirement", m.Slot());
  slot->scoring.ApplyRetirement(m);
}

void Disqualification(const EventMessage& m, const DispatchContext&) {
  VehicleSlot* slot = SlotOf(m);
  if (!slot) return;
  race::NoteStep("ScoringRecord::ApplyDisqualification", m.Slot());
  slot->scoring.ApplyDisqualification(m);
}

// Subtype 33 sets the flag and 34, the other subtype routed here, clears it.
void TrackOrderFlag(const EventMessage& m, const DispatchContext&) { gSteward.trackOrderFlag = m.Subtype() == 33; }

void LineUp(const EventMessage& m, const DispatchContext&) {
  if (m.Length() > DynMan::kMaxActive) return NoteMalformed(m, "line-up of more than 48 cars");
  // The low six bits of each byte are the slot, so 0x85 names slot 5. Six bits reach 63, hence the
  // check against the 48 racers. Every byte is checked before the steward sees the list.
  for (int32_t i = 0; i < m.PayloadLength(); ++i)
    if ((m.payload[i] & 0x3F) >= DynMan::kMaxActive) return NoteMalformed(m, "line-up names a slot outside the racers");
  race::NoteStep("Steward::ApplyLineUpMessage");
  gSteward.ApplyLineUpMessage(m);
}

void GreenFlag(const EventMessage& m, const DispatchContext&) {
  gGame.SetRacePhase(5);
  // Takes the time carried by the message, not the time it is handled. PitMan::MayPitNow measures
  // its entry window from this value.
  gSteward.greenTime = m.Time();
  VehicleSlot* player = gDynMan.playerSlot;
  // Only the local player's car is released from automatic driving and started here; with no such
  // player the phase, time and messages still apply.
  if (player && player->IsLocalPlayer()) {
    player->dynamics.SetAutoDriveReason(false, 8);
    race::NoteStep("ScoringRecord::StartAtGreen", player->slotId);
    player->scoring.StartAtGreen(m.Time(), -1);
  }
  gMessageDisplay.RemoveLine("Withholding Green Flag Until Track Order Has Settled", true);
  gMessageDisplay.PostMessageLine("Green Flag", 3, MessageDisplay::kColourByLevel, false);
  race::NoteStep("Commentary::OnFlag");
  gCommentary.OnFlag(0, -1);
}

void ManualControl(const EventMessage& m, const DispatchContext&) {
  uint8_t b = 0;
  // Any value other than 1, or an empty payload, is ignored without a note.
  if (m.ReadU8(0, &b) && b == 1) {
    race::NoteStep("Commentary::ShowManualControlMessage");
    gCommentary.ShowManualControlMessage();
  }
}

void CloseGridGap(const EventMessage& m, const DispatchContext&) {
  // SlotOf serves only as a check here, since the steward takes the slot number. RemoveFromLineUp
  // and MoveToEndOfLine do the same.
  if (!SlotOf(m)) return;
  race::NoteStep("Steward::CloseGridGap", m.Slot());
  gSteward.CloseGridGap(m.Slot());
}

void StartingOrder(const EventMessage& m, const DispatchContext&) {
  int32_t ids[Steward::kOrderEntries];
  int32_t n = 0;
  if (!ReadSlotList(m, ids, &n)) return;
  // Places count from 1. Cars missing from the list keep their earlier value, and a slot listed
  // twice keeps its last place.
  for (int32_t i = 0; i < n; ++i) gDynMan.slots[ids[i]].scoring.startingOrder = i + 1;
}

void AddToLineUp(const EventMessage& m, const DispatchContext& c) {
  uint32_t value = 0;
  if (!m.ReadU32(0, &value)) return NoteMalformed(m, "line-up value needs 4 bytes");
  VehicleSlot* slot = SlotOf(m);
  if (!slot) return;
  // Stored on every machine that handles the message, before the authority test. The cast restores
  // the sign: 0xFFFFFFFF becomes -1.
  slot->scoring.lineUpValue = static_cast<int32_t>(value);
  if (!c.authority) return;  // race control's half runs only where it decides
  race::NoteStep("Steward::AddToLineUp", m.Slot());
  gSteward.AddToLineUp(m.Slot(), m.Time());
}

void RemoveFromLineUp(const EventMessage& m, const DispatchContext&) {
  if (!SlotOf(m)) return;
  race::NoteStep("Steward::RemoveFromLineUp", m.Slot());
  gSteward.RemoveFromLineUp(m.Slot());
}

// Like the other line-up edits, does nothing when the message names no usable slot.
void MoveToEndOfLine(const EventMessage& m, const DispatchContext&) {
  if (!SlotOf(m)) return;
  race::NoteStep("Steward::MoveToEndOfLine", m.Slot());
  gSteward.MoveToEndOfLine(m.Slot());
}

}  // namespace race_control_routes
