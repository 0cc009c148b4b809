// The dispatcher's handlers that the race field provides: its own effects (vehicle
// state, object poses, visual state) and the calls it passes on to weather and the
// pits. Race control registers its own (ai/race_control_routes.cpp).
#include <cstring>

#include "ai/weather.h"
#include "audio/sound.h"
#include "common/random.h"
#include "common/trace.h"
#include "frontend/options.h"
#include "net/NetComm.h"
#include "race/collision_world.h"
#include "race/dynman.h"
#include "race/event_dispatch.h"
#include "race/step_probe.h"

namespace {

uint64_t gMalformed = 0;

}  // namespace

namespace race_handlers {

uint64_t MalformedCount() { return gMalformed; }
void NoteMalformed(const EventMessage& m, const char* why) {
  ++gMalformed;
  if (LogThisOccurrence(gMalformed))
    SW_TRACE(1, "Event message %d/%d (slot %d, length %d) ignored: %s", m.Category(), m.Subtype(), m.Slot(),
             m.Length(), why);
}

// The routes' gates already keep a message naming no car out; this holds whatever
// a later edit of the table lets through.
VehicleSlot* SlotOf(const EventMessage& m) {
  if (m.Slot() < 0 || m.Slot() >= DynMan::kSlotCount) {
    NoteMalformed(m, "names no car of the field");
    return nullptr;
  }
  return &gDynMan.slots[m.Slot()];
}
void ResetForTest() {
  gMalformed = 0;
}

void VehicleState(const EventMessage& m, const DispatchContext&) {
  VehicleSlot* slot = SlotOf(m);
  if (!slot) return;
  race::NoteStep("NetComm::StoreVehicleSnapshot", m.Slot());
  gNetComm.StoreVehicleSnapshot(m.Slot(), m);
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
    NoteMalformed(m, "visual state is neither 6 nor 18 bytes");
  }
}

void WeatherState(const EventMessage& m, const DispatchContext&) {
  if (m.Length() != WeatherMan::kStateBytes) return NoteMalformed(m, "weather state is not 12 bytes");
  race::NoteStep("WeatherMan::ApplyStateMessage");
  gWeatherMan.ApplyStateMessage(m);
}

void WeatherScript(const EventMessage& m, const DispatchContext&) {
  // Cloud names become texture names the engine searches for.
  char sunny[WeatherSky::kMapChars], rainy[WeatherSky::kMapChars];
  if (!WeatherSky::ReadCloudMessage(m, sunny, rainy)) return NoteMalformed(m, "cloud maps are not two safe names");
  race::NoteStep("WeatherMan::ApplyCloudMessage");
  gWeatherMan.ApplyCloudMessage(m);
}

void WeatherLevel(const EventMessage& m, const DispatchContext&) {
  uint8_t v = 0;
  if (m.Length() != 1 || !m.ReadU8(0, &v)) return NoteMalformed(m, "lightning is not 1 byte");
  gWeatherMan.lightningFlash = v / 255.0f;
}

// Race control posts it every grid-walk frame; the music plays once a session.
void PreRaceMusic(const EventMessage&, const DispatchContext&) {
  race::NoteStep("PlayPreRaceMusic");
  gOptions.PlayPreRaceMusic();
}

void WeatherSound(const EventMessage& m, const DispatchContext&) {
  uint8_t v = 0;
  if (m.Length() != 1 || !m.ReadU8(0, &v)) return NoteMalformed(m, "rumble is not 1 byte");
  gSound.PlayOneShot(5 + SwRand() % 3, v / 255.0f);
}

void PitRepair(const EventMessage& m, const DispatchContext&) {
  float start = 0.0f;
  uint32_t bits = 0;
  if (!m.ReadU32(0, &bits)) return NoteMalformed(m, "pit repair needs 4 bytes");
  std::memcpy(&start, &bits, 4);
  VehicleSlot* slot = SlotOf(m);
  if (!slot) return;
  slot->dynamics.RepairWings();
  // The graphics' partial repair from the moment the repair started; a time that is not
  // finite would break the history's order, so only that half is skipped.
  if (!slot->dynamics.graphics.AddPartialRepair(start)) NoteMalformed(m, "pit repair time not finite");
}

void DentImpact(const EventMessage& m, const DispatchContext&) {
  DentMessage d;
  if (!DecodeDentPayload(m.payload, m.PayloadLength(), &d)) return NoteMalformed(m, "dent needs 10 bytes");
  VehicleSlot* slot = SlotOf(m);
  if (!slot) return;
  if (!slot->dynamics.graphics.ApplyImpact(d.time, d.point, d.vector)) NoteMalformed(m, "dent time not finite");
}

void FullRepair(const EventMessage& m, const DispatchContext&) {
  float time = 0.0f;
  if (!m.ReadF32(0, &time)) return NoteMalformed(m, "repair needs 4 bytes");
  VehicleSlot* slot = SlotOf(m);
  if (!slot) return;
  if (!slot->dynamics.graphics.AddFullRepair(time)) NoteMalformed(m, "repair time not finite");
}

void PitRequest(const EventMessage& m, const DispatchContext&) {
  VehicleSlot* slot = SlotOf(m);
  if (!slot) return;
  slot->dynamics.pitState.ApplyPitMessage(m);
}

}  // namespace race_handlers
