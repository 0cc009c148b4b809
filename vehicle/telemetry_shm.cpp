/*
 * Publishes the viewed car's state as 45 words in a shared memory block. Open maps the block and
 * fills in defaults, and Update then overwrites the words from the current slot, the steward and
 * the clocks. Words that only the local player's car can supply fall back to their defaults while
 * another car is in view. The Put helpers write without checking, so their callers must first make
 * sure that the block is mapped.
 */
#include "vehicle/telemetry_shm.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "ai/steward.h"
#include "common/byte_order.h"
#include "common/trace.h"
#include "engine/vidman.h"
#include "platform/fs.h"
#include "race/dynman.h"
#include "shell/game.h"
#include "shell/osman.h"
#include "vehicle/hdvehicle.h"

TelemetrySharedMemory gTelemetryShm;

namespace {

constexpr double kKelvinOffset = 273.16;

float Celsius(double kelvin) { return static_cast<float>(kelvin - kKelvinOffset); }

uint32_t FloatBits(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

}  // namespace

std::string TelemetrySharedMemory::BlockNameForTree(const char* folder) {
  return plat::SharedBlockNameForFolder(kNamePrefix, folder);
}

// Drops an earlier block first. The defaults follow the mapping at once, so readers do not wait
// for the first Update to see valid words.
void TelemetrySharedMemory::Open(const char* name) {
  Close();
  std::string wanted = name ? name : BlockNameForTree(plat::CurrentDir().c_str());
  if (wanted.empty()) {
    SW_TRACE(1, "Telemetry block not used: the data folder cannot be examined");
    return;
  }
  // Only the run holding the tree's lock can know a block under the tree's name is
  // a killed run's and not a live one's.
  const bool lock_held = gOSMan.InstanceLockHeld();
  std::string reason;
  if (!plat::CreateSharedBlock(wanted.c_str(), kBytes, lock_held, &block_, &reason)) {
    SW_TRACE(1, "Telemetry block %s not used: %s", wanted.c_str(), reason.c_str());
    return;
  }
  SW_TRACE(2, "Telemetry block %s open", wanted.c_str());
  FillDefaults();
}

void TelemetrySharedMemory::Close() { plat::CloseSharedBlock(&block_); }

uint32_t TelemetrySharedMemory::Word(int32_t index) const {
  if (!block_.Mapped() || index < 0 || index >= kWords) return 0;
  return ReadU32(block_.data + 4 * index);
}

void TelemetrySharedMemory::PutInt(int32_t index, int32_t v) {
  WriteU32(block_.data + 4 * index, static_cast<uint32_t>(v));
}

void TelemetrySharedMemory::PutFloat(int32_t index, float v) { WriteU32(block_.data + 4 * index, FloatBits(v)); }

// Water at 272.16 K converts to -1.0 degrees, which readers would take for a missing value; it is
// stored as about -1.0001 instead.
void TelemetrySharedMemory::PutReading(int32_t index, float v) {
  WriteU32(block_.data + 4 * index, v == -1.0f ? kRealMinusOne : FloatBits(v));
}

// These are exactly the words Update writes after its local-player check. Keep the two lists in
// step, or another car would show the player's old readings.
void TelemetrySharedMemory::FillLocalDefaults() {
  for (int32_t i : {8, 11, 12, 13}) PutFloat(i, -1.0f);
  for (int32_t i = 23; i <= 34; ++i) PutFloat(i, -1.0f);
  PutInt(35, -1);
}

// Words 0 to 5 get their zeros only here; Update leaves them alone.
void TelemetrySharedMemory::FillDefaults() {
  if (!block_.Mapped()) return;
  for (int32_t i = 0; i <= 5; ++i) PutInt(i, 0);
  for (int32_t i = 6; i <= 13; ++i) PutFloat(i, -1.0f);
  PutFloat(14, 0.0f);
  PutInt(15, -1);
  PutInt(16, -1);
  PutFloat(17, -1.0f);
  PutFloat(18, -1.0f);
  PutFloat(19, -1.0f);
  PutInt(20, -1);
  PutInt(21, -1);
  PutInt(22, -2);
  FillLocalDefaults();
  for (int32_t i = 36; i < kWords; ++i) PutFloat(i, 0.0f);
}

void TelemetrySharedMemory::Update() {
  if (!block_.Mapped()) return;
  const VehicleSlot* s = gDynMan.currentSlot;
  // No car in view (between events, or the server's own place): never a departed
  // car's last values.
  if (!s || s->dynamics.controlMode == -1) {
    FillDefaults();
    return;
  }
  const VehicleDynamics& d = s->dynamics;
  const ScoringRecord& r = s->scoring;
  PutFloat(6, d.engineSpeed);
  PutFloat(7, d.revLimit);
  PutFloat(9, d.fuel);
  PutFloat(10, d.fuelCapacity);
  // Widened before multiplying, so that large speeds lose no precision in float.
  const double v2 = static_cast<double>(d.velocity[0]) * d.velocity[0] +
                    static_cast<double>(d.velocity[1]) * d.velocity[1] +
                    static_cast<double>(d.velocity[2]) * d.velocity[2];
  PutFloat(14, static_cast<float>(std::sqrt(v2)));
  // INT_MAX in raceLaps means no lap limit is set, which readers see as -1.
  PutInt(15, gSteward.raceLaps == INT_MAX ? -1 : gSteward.raceLaps);
  PutInt(16, r.lapsCompleted);
  PutFloat(17, r.bestLap > 0.0f ? r.bestLap : -1.0f);
  // Lap times count from zero: after 3 completed laps the last one is LapTime(2).
  PutFloat(18, r.lapsCompleted >= 1 ? r.LapTime(r.lapsCompleted - 1) : -1.0f);
  const float lap = static_cast<float>(gVidMan.raceClock) - r.lapStart;
  // The running lap is shown only for a valid, started lap of an unfinished car; a negative time,
  // with the clock behind lapStart, also counts as not available.
  const bool timed = r.lapValidity == 2 && lap >= 0.0f && r.finishStatus == 0 && !r.startLine && gGame.racePhase > 3;
  PutFloat(19, timed ? lap : -1.0f);
  PutInt(20, r.position);
  PutInt(21, gDynMan.ActiveCountBounded());
  PutInt(22, d.gear);
  for (int32_t i = 0; i < 3; ++i) {
    PutFloat(36 + i, d.graphics.position[i]);
    PutFloat(39 + i, d.graphics.position[i]);
    PutFloat(42 + i, d.accelLocal[i]);
  }
  if (!s->IsLocalPlayer()) {
    FillLocalDefaults();
    return;
  }
  const HDVehicle& h = gHDVehicle;
  PutReading(8, static_cast<float>(h.FuelPressure()));
  PutReading(11, Celsius(h.waterTemp_k));
  PutReading(12, Celsius(h.oilTemp_k));
  PutReading(13, static_cast<float>(h.engine.oilPressure));
  for (int32_t w = 0; w < 4; ++w)
    for (int32_t j = 0; j < 3; ++j) PutFloat(23 + 3 * w + j, Celsius(h.corners[w].tireTemp_k[j]));
  PutInt(35, r.penaltyCount);
}
