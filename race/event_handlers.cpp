// The dispatcher's handlers that the race field provides: its own effects (vehicle
// state, visual state, throttle drag, running and starting order) and the calls it
// passes on to race control, scoring, weather and the commentary.
#include <cstring>

#include "ai/pace_car.h"
#include "ai/steward.h"
#include "ai/weather.h"
#include "audio/commentary.h"
#include "common/trace.h"
#include "presentation/message_display.h"
#include "race/collision_world.h"
#include "race/dynman.h"
#include "race/event_dispatch.h"
#include "race/step_probe.h"
#include "shell/game.h"

namespace {

SnapshotStore gSnapshotStore = nullptr;
uint64_t gMalformed = 0;

void Malformed(const EventMessage& m, const char* why) {
  ++gMalformed;
  if (LogThisOccurrence(gMalformed))
    SW_TRACE(1, "Event message %d/%d (slot %d, length %d) ignored: %s", m.Category(), m.Subtype(), m.Slot(),
             m.Length(), why);
}

// Payload layout of the running-order (4/7) and starting-order (4/42) lists:
// bytes 0-12 a header of the producer's (4/7: three floats and a flag byte),
// then one slot id per byte; length = 13 + count.
constexpr int32_t kListStart = 13;

// Reads the slot list of a 4/7 or 4/42 message into ids; false (nothing to apply)
// when the list is shorter than its header, longer than the order table, or names
// a slot outside the field.
bool ReadSlotList(const EventMessage& m, int32_t ids[Steward::kOrderEntries], int32_t* count) {
  const int32_t length = m.PayloadLength();
  if (m.Length() < kListStart) {
    Malformed(m, "shorter than the list header");
    return false;
  }
  const int32_t n = length - kListStart;
  if (n > Steward::kOrderEntries) {
    Malformed(m, "list longer than the order table");
    return false;
  }
  for (int32_t i = 0; i < n; ++i) {
    uint8_t id = 0;
    if (!m.ReadU8(kListStart + i, &id) || id >= DynMan::kSlotCount) {
      Malformed(m, "list names a slot outside the field");
      return false;
    }
    ids[i] = id;
  }
  *count = n;
  return true;
}

// The car a message names; null (counted, logged) when it names none of the field's
// slots. The routes' gates already keep such messages out; this holds whatever a
// later edit of the table lets through.
// Race control's own decisions: the authority acts on what it posted itself and
// never on a peer's claim of the same message.
bool OwnPostOnAuthority(const EventMessage& m, const DispatchContext& c) {
  if (!c.authority || m.origin == event::kLocalOrigin) return true;
  Malformed(m, "race-control decision from a peer");
  return false;
}

VehicleSlot* SlotOf(const EventMessage& m) {
  if (m.Slot() < 0 || m.Slot() >= DynMan::kSlotCount) {
    Malformed(m, "names no car of the field");
    return nullptr;
  }
  return &gDynMan.slots[m.Slot()];
}

}  // namespace

void SetSnapshotStore(SnapshotStore store) { gSnapshotStore = store; }

namespace race_handlers {

uint64_t MalformedCount() { return gMalformed; }
void ResetForTest() {
  gMalformed = 0;
  gSnapshotStore = nullptr;
}

void VehicleState(const EventMessage& m, const DispatchContext&) {
  VehicleSlot* slot = SlotOf(m);
  if (!slot) return;
  race::NoteStep("NetComm::StoreVehicleSnapshot", m.Slot());
  if (gSnapshotStore) gSnapshotStore(m.Slot(), m);
  // Only the full snapshot carries a status (bits 28-30 of its word 1); the compact
  // state's bytes there are velocity bits.
  uint32_t word = 0;
  if (m.Subtype() == 0 && m.ReadU32(4, &word)) slot->SetRemoteStatus(static_cast<int32_t>((word >> 28) & 7u));
}

void ObjectPose(const EventMessage& m, const DispatchContext&) { gCollisionWorld.ApplyObjectPoseMessage(m); }

void VisualState(const EventMessage& m, const DispatchContext&) {
  VehicleSlot* slot = SlotOf(m);
  if (!slot) return;
  VehicleDynamics& d = slot->dynamics;
  if (d.controlMode == 0 || d.controlMode == 1) return;
  uint8_t* state = d.receivedVisualState;
  if (m.Length() == 18) {
    std::memcpy(state, m.payload, VehicleDynamics::kVisualStateBytes);
  } else if (m.Length() == 6) {
    // The short form carries bytes 0-5 and means zero in byte 6 and bytes 8-11; byte 7
    // and bytes 12-17 keep what this car last received (the record's bytes there are stale).
    std::memcpy(state, m.payload, 6);
    state[6] = 0;
    std::memset(state + 8, 0, 4);
  } else {
    Malformed(m, "visual state is neither 6 nor 18 bytes");
  }
}

void WeatherState(const EventMessage& m, const DispatchContext&) {
  race::NoteStep("WeatherMan::ApplyStateMessage");
  gWeatherMan.ApplyStateMessage(m);
}

void WeatherScript(const EventMessage& m, const DispatchContext&) {
  race::NoteStep("WeatherMan::ApplyScriptMessage");
  gWeatherMan.ApplyScriptMessage(m);
}

void WeatherLevel(const EventMessage& m, const DispatchContext&) {
  uint8_t v = 0;
  if (!m.ReadU8(0, &v)) return Malformed(m, "no level byte");
  gWeatherMan.levelValue = v / 255.0f;
}

void RunningOrder(const EventMessage& m, const DispatchContext& c) {
  if (!OwnPostOnAuthority(m, c)) return;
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
    if (set_order) s.orderField = i + 1;
    s.carBefore = i > 0 ? ids[i - 1] : -1;
    s.carAfter = i + 1 < n ? ids[i + 1] : -1;
    if (i == 0 && leader[0] > 0.0f)
      for (int k = 0; k < 3; ++k) s.leaderTimes[k] = leader[k];
    gSteward.runningOrder[i] = ids[i];
  }
  race::NoteStep("Commentary::Update");
  gCommentary.Update(1);
}

void ThrottleDrag(const EventMessage& m, const DispatchContext& c) {
  if (!OwnPostOnAuthority(m, c)) return;
  if (m.Length() != gDynMan.activeCount) return;
  const int32_t n = gDynMan.ActiveCountBounded();
  for (int32_t i = 0; i < n; ++i) {
    uint8_t b = 0;
    if (m.ReadU8(i, &b)) gDynMan.activeList[i]->dynamics.throttleDrag = b / 255.0f;
  }
}

void StewardOrder(const EventMessage& m, const DispatchContext& c) {
  if (!OwnPostOnAuthority(m, c)) return;
  race::NoteStep("Steward::ApplyOrderMessage");
  if (!gSteward.ApplyOrderMessage(m)) Malformed(m, "section entries outside the track's sections");
}

void SessionStart(const EventMessage& m, const DispatchContext& c) {
  if (!OwnPostOnAuthority(m, c)) return;
  race::NoteStep("Steward::ApplySessionStart");
  gSteward.ApplySessionStart(m);
}

void RacePhase(const EventMessage& m, const DispatchContext& c) {
  if (!OwnPostOnAuthority(m, c)) return;
  uint32_t phase = 0;
  if (!m.ReadU32(0, &phase) || phase > 8) return Malformed(m, "race phase outside 0..8");
  race::NoteStep("Steward::ApplyPhaseMessage");
  gSteward.ApplyPhaseMessage(m);
}

void Crossing(const EventMessage& m, const DispatchContext&) {
  VehicleSlot* slot = SlotOf(m);
  if (!slot) return;
  int16_t code = -1;
  if (m.Length() < 8 || !m.ReadS16(4, &code) || code < 0 || code > 2) return Malformed(m, "crossing code outside 0..2");
  if (m.Slot() == DynMan::kExtraSlot) {
    // The pace car's crossings count caution laps only while a caution is out or before the green.
    if (gSteward.flagState > 0 || gGame.racePhase < 5) gPaceCar.OnLineCrossing(code);
    return;
  }
  race::NoteStep("ScoringRecord::ApplyCrossingMessage", m.Slot());
  slot->scoring.ApplyCrossingMessage(m);
}

void WithholdGreen(const EventMessage& m, const DispatchContext& c) {
  if (!OwnPostOnAuthority(m, c)) return;
  gPaceCar.withholding = true;
  gPaceCar.CountCautionLap();
}

void Flag(const EventMessage& m, const DispatchContext&) {
  uint8_t state = 0, slot = 0;
  if (!m.ReadU8(0, &state) || !m.ReadU8(1, &slot)) return Malformed(m, "flag needs 2 bytes");
  if (state > 8) return Malformed(m, "flag state outside 0..8");
  if (slot >= DynMan::kMaxActive && slot != 255) return Malformed(m, "flag names a slot outside the racers");
  race::NoteStep("Steward::SetFlag");
  gSteward.SetFlag(state, slot == 255 ? -1 : slot);
}

void Penalty(const EventMessage& m, const DispatchContext&) {
  VehicleSlot* slot = SlotOf(m);
  if (!slot) return;
  race::NoteStep("ScoringRecord::AddPenalty", m.Slot());
  slot->scoring.AddPenalty(m);
}

void PenaltyServed(const EventMessage& m, const DispatchContext&) {
  int8_t kind = 0;
  if (!m.ReadS8(0, &kind)) return Malformed(m, "no penalty type");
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

void TrackOrderFlag(const EventMessage& m, const DispatchContext& c) {
  if (OwnPostOnAuthority(m, c)) gSteward.trackOrderFlag = m.Subtype() == 33;
}

void LineUp(const EventMessage& m, const DispatchContext&) {
  if (m.Length() > DynMan::kMaxActive) return Malformed(m, "line-up of more than 48 cars");
  for (int32_t i = 0; i < m.PayloadLength(); ++i)
    if ((m.payload[i] & 0x3F) >= DynMan::kMaxActive) return Malformed(m, "line-up names a slot outside the racers");
  race::NoteStep("Steward::ApplyLineUpMessage");
  gSteward.ApplyLineUpMessage(m);
}

void GreenFlag(const EventMessage& m, const DispatchContext&) {
  gGame.SetRacePhase(5);
  gSteward.greenTime = m.Time();
  VehicleSlot* player = gDynMan.playerSlot;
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
  if (m.ReadU8(0, &b) && b == 1) {
    race::NoteStep("Commentary::ShowManualControlMessage");
    gCommentary.ShowManualControlMessage();
  }
}

void CloseGridGap(const EventMessage& m, const DispatchContext&) {
  if (!SlotOf(m)) return;
  race::NoteStep("Steward::CloseGridGap", m.Slot());
  gSteward.CloseGridGap(m.Slot());
}

void StartingOrder(const EventMessage& m, const DispatchContext&) {
  int32_t ids[Steward::kOrderEntries];
  int32_t n = 0;
  if (!ReadSlotList(m, ids, &n)) return;
  for (int32_t i = 0; i < n; ++i) gDynMan.slots[ids[i]].scoring.startingOrder = i + 1;
}

void AddToLineUp(const EventMessage& m, const DispatchContext& c) {
  uint32_t value = 0;
  if (!m.ReadU32(0, &value)) return Malformed(m, "line-up value needs 4 bytes");
  VehicleSlot* slot = SlotOf(m);
  if (!slot) return;
  slot->scoring.lineUpValue = value;
  if (!c.authority) return;  // race control's half runs only where it decides
  race::NoteStep("Steward::AddToLineUp", m.Slot());
  gSteward.AddToLineUp(m.Slot(), m.Time());
}

void RemoveFromLineUp(const EventMessage& m, const DispatchContext&) {
  if (!SlotOf(m)) return;
  race::NoteStep("Steward::RemoveFromLineUp", m.Slot());
  gSteward.RemoveFromLineUp(m.Slot());
}

void PitRepair(const EventMessage& m, const DispatchContext&) {
  float start = 0.0f;
  uint32_t bits = 0;
  if (!m.ReadU32(0, &bits)) return Malformed(m, "pit repair needs 4 bytes");
  std::memcpy(&start, &bits, 4);
  VehicleSlot* slot = SlotOf(m);
  if (!slot) return;
  slot->dynamics.RepairWings();
  // The car's graphics restore their parts with the value (noted until the vehicle-graphics issue).
  race::NoteStep("VehicleGraphics::RestoreParts", m.Slot());
}

void PitRequest(const EventMessage& m, const DispatchContext&) {
  VehicleSlot* slot = SlotOf(m);
  if (!slot) return;
  slot->dynamics.pitState.ApplyPitMessage(m);
}

void MoveToEndOfLine(const EventMessage& m, const DispatchContext&) {
  if (!SlotOf(m)) return;
  race::NoteStep("Steward::MoveToEndOfLine", m.Slot());
  gSteward.MoveToEndOfLine(m.Slot());
}

}  // namespace race_handlers
