// Engine, gear and tyre services of a car: the local player's car passes them to the
// high-detail model, every other car changes the simplified model directly.
#include <cmath>
#include <cstring>

#include "common/random.h"
#include "common/trace.h"
#include "engine/vidman.h"
#include "presentation/specialfx.h"
#include "shell/plrfile.h"
#include "vehicle/hdvehicle.h"
#include "race/event_message.h"
#include "race/event_queue.h"
#include "race/pit_menu_link.h"
#include "race/step_probe.h"
#include "race/vehicle_dynamics.h"
#include "vehicle/tire_manager.h"

// Control mode 0 hands the start to the high-detail model and leaves the timer alone. Otherwise an
// instant start, or mode 3, skips the starter delay and its sound.
void VehicleDynamics::StartEngine(bool instant) {
  if (controlMode == 0) {
    race::NoteStep("HDVehicle::StartEngine", slotId);
    gHDVehicle.StartEngine(instant);
    return;
  }
  float timer = 0.0f;
  if (!instant && controlMode != 3) {
    // With timings of 1.0, 0.5 and 0.2, a random value of 0.5 gives 1.45.
    timer = starterTiming[0] + Random::Uniform() * starterTiming[1] + starterTiming[2];
    soundSet.TriggerSound(40, 2, 1.0f, 1.0f);
  }
  // A timer that is not above 0 would never count down: the engine starts at once.
  if (!(timer > 0.0f)) {
    startTimer = 0.0f;
    // An engine already turning faster than idle keeps its speed.
    if (engineSpeed < idleSpeed) engineSpeed = idleSpeed;
    return;
  }
  // UpdateAIEngineAndBrakes counts this down, and only while engineSpeed is 0.
  startTimer = timer;
}

void VehicleDynamics::StopEngine() {
  if (controlMode == 0) {
    race::NoteStep("HDVehicle::SwitchOffEngine", slotId);
    gHDVehicle.SwitchOffEngine();
    return;
  }
  engineSpeed = 0.0f;
}

void VehicleDynamics::AIRequestGear(int32_t gear_in) {
  // ratios holds reverse and seven forward gears.
  if (gear_in < -1 || gear_in > forwardGears || gear_in > 7) return;
  // This also happens for a request that is dropped below because of a failed gearbox or a running
  // shift.
  launchActive = 0;
  if (gearboxFailed) return;
  // Neutral takes no time and cancels a shift in progress.
  if (gear_in == 0) {
    requestedGear = 0;
    shiftTimer = 0.0f;
    gear = 0;
    return;
  }
  // A request made during a shift is dropped, not queued, so the caller has to ask again.
  if (shiftTimer > 0.0f) return;
  if (gear_in > gear) {
    soundSet.PlayShiftUp();
    shiftTimer = upshiftTime;
    // Neutral to first is a standing start: launchActive makes UpdateAIShift aim for launchSpeed
    // and lets the engine run faster than the wheels afterwards.
    if (gear == 0 && gear_in == 1) {
      requestedGear = 1;
      gear = 0;
      launchActive = 1;
      return;
    }
  } else {
    soundSet.PlayShiftDown();
    shiftTimer = downshiftTime;
    // The effect needs a downshift from a forward gear under braking, with fuel and more than half
    // the rev limit: above 400 for a limit of 800.
    if (gear >= 1 && brake > 0.0f && fuel > 0.0f && engineSpeed > revLimit * 0.5f) PostEffectEvent();
  }
  requestedGear = gear_in;
  // The driveline stays open until UpdateAIShift copies requestedGear into gear at the end of the
  // timer.
  gear = 0;
}

void VehicleDynamics::PostEffectEvent() {
  const float now = static_cast<float>(gVidMan.raceClock);
  // Effects are more than 4.5 apart on the race clock: after one at 100.0, 104.5 is still refused.
  // Written as a negation so that a NaN is refused as well.
  if (!(now - lastBackfireTime > 4.5f)) return;
  lastBackfireTime = now;
  EventMessage* m = gOutgoingQueue.Post();
  m->EncodeHeader(2, 0, 0, slotId, EventMessage::FloatBits(lastStepTime), 0);
}

void VehicleDynamics::SetWheelGrip(float grip_in, int32_t wheel) {
  if (wheel > 3) return;
  // A negative index means all four wheels.
  if (wheel < 0) {
    for (AIWheel& w : wheels) w.grip = grip_in;
    return;
  }
  wheels[wheel].grip = grip_in;
}

void VehicleDynamics::SetTireCompound(int32_t wheel, int32_t compound, bool recompute) {
  if (wheel < 0 || wheel > 3) return;
  // The index is held once per car, so after calls with different compounds for single wheels it
  // names the last one.
  compoundIndex = compound;
  const TireCompound* c = tyreBrand ? tyreBrand->CompoundByIndex(compound) : nullptr;
  const int32_t menu_index = race::PitMenuCompoundIndex(c ? c->name.CStr() : "");
  graphics.SetTireKind(menu_index == 5 ? 2 : 0);
  // The high-detail tyre can be rebuilt only once that model exists. The simplified wheel is
  // filled in either way.
  if (controlMode == 0 && gHDVehicle.Built()) {
    gHDVehicle.compoundIndex = compound;
    gHDVehicle.BuildTire(wheel);
  }
  // Without a compound the wheel takes the default tyre: a zero radius would sink it.
  TireWheelParams defaults;
  defaults.SetDefaults();
  const TireWheelParams& t = c ? c->wheels[wheel] : defaults;
  AIWheel& w = wheels[wheel];
  const double scaled = TireCompound::TemperatureScaled(t, 190.0);
  w.rollingResistance = scaled > 0.0 ? static_cast<float>(t.rollingResistance / scaled) : 0.0f;
  // Radius 0.33 and radiusRpm 0.0001 give a growth of about 0.015 and a wheel radius of about
  // 0.338. The test avoids dividing by a zero radius.
  const double growth = t.radius != 0.0 ? t.radiusRpm * 50.0 / t.radius : 0.0;
  if (t.radius == 0.0) SW_TRACE(1, "Vehicle file \"%s\": tyre radius is zero; 0 used", vehicleFileName ? vehicleFileName : "");
  w.radius = static_cast<float>((t.radius + growth) * 0.98);
  w.dryGrip = static_cast<float>(t.aiGripMult * (t.dryLatLong[0] + t.dryLatLong[1]) / 2.0);
  w.wetGrip = static_cast<float>(t.aiGripMult * (t.wetLatLong[0] + t.wetLatLong[1]) / 2.0);
  w.wear = 1.0f;
  // A new tyre starts on its dry grip with the car's current factor included, which
  // ApplyAIGripFactor relies on when it rescales by a ratio.
  w.grip = w.dryGrip * aiGripFactor;
  w.wearRate = static_cast<float>(t.aiWear * gSpecialFX.aiTireWear);
  // The inverse of the peak slip makes the force in ComputeTyreForce reach its limit at that slip:
  // 0.1 gives 10. Without a usable value 17.5 stands in.
  w.slipStiffness = t.aiPeakSlip > 0.0 ? static_cast<float>(1.0 / t.aiPeakSlip) : 17.5f;
  TireSensitivity sens;
  sens.Init(t.aiSens[0], t.aiSens[1]);
  w.loadSensitivity = sens.slope;
  w.loadCap = sens.scale;
  if (recompute) BuildAIPerformanceTables(false);
}

void VehicleDynamics::SetAllTireCompounds(int32_t compound, bool recompute) {
  race::NoteStep("VehicleDynamics::SetAllTireCompounds", slotId);
  // The tables are built once after the four wheels, not after each.
  for (int32_t i = 0; i < 4; ++i) SetTireCompound(i, compound, false);
  if (recompute) BuildAIPerformanceTables(false);
}

const char* VehicleDynamics::GetTireCompoundName() const {
  const TireCompound* c = tyreBrand ? tyreBrand->CompoundByIndex(compoundIndex) : nullptr;
  // The caller gets an empty string, not null, when there is no compound or name.
  return c && c->name.CStr() ? c->name.CStr() : "";
}

void VehicleDynamics::FailEngine() {
  if (gPlayerFile.failureRate[PlayerFile::kCurrent].value == 0) return;
  if (controlMode == 0) {
    race::NoteStep("HDVehicle::WearOutEngine", slotId);
    gHDVehicle.WearOutEngine();
    return;
  }
  // The engine is left with the smallest remaining life rather than none, and one already at 0 is
  // not revived.
  if (componentLife[0] > 0.0f) componentLife[0] = kSmallestLife;
}

void VehicleDynamics::ApplyAIGripFactor(float factor) {
  // The next call divides by the stored factor: it must stay finite and positive.
  if (!(std::isfinite(factor) && factor > 0.0f)) {
    static bool logged = false;
    if (!logged) SW_TRACE(1, "VehicleDynamics::ApplyAIGripFactor: car %d: factor %g refused", slotId, factor);
    logged = true;
    return;
  }
  // The changes are relative to the stored factor, so repeating the same factor gives ratio 1 and
  // alters nothing. Going from 1.0 to 1.1 raises grip by 10 percent.
  const double ratio = static_cast<double>(factor) / aiGripFactor;
  for (AIWheel& w : wheels) w.grip = static_cast<float>(w.grip * ratio);
  const int32_t bits = gPlayerFile.aiPowerCalibration.value;
  if (bits & 1) {
    const double power = std::pow(ratio, 0.45);
    // Odd entries are the throttle range, so closed-throttle torque stays as it was. A ratio of
    // 1.1 scales the range by about 1.044.
    for (size_t e = 1; e < torqueTable.size(); e += 2) torqueTable[e] = static_cast<float>(torqueTable[e] * power);
  }
  if (bits & 2) {
    const double gearing = std::pow(ratio, 0.27);
    // More grip lowers the forward ratios, for longer gears; reverse in ratios[0] is untouched. A
    // ratio of 1.1 divides them by about 1.026.
    for (int32_t g = 1; g <= forwardGears && g < 8; ++g) ratios[g] = static_cast<float>(ratios[g] / gearing);
  }
  if (bits & 4) fuelRate = static_cast<float>(fuelRate * std::pow(ratio, 0.25));
  aiGripFactor = factor;
  BuildAIPerformanceTables(false);
}

void VehicleDynamics::SetFuel(float litres) {
  if (!std::isfinite(litres)) {
    SW_TRACE(1, "VehicleDynamics::SetFuel: car %d: %g litres refused", slotId, litres);
    return;
  }
  if (litres < 0.0f) litres = 0.0f;
  // The player's car stores the amount in both models, so fuel here agrees with what was passed
  // on.
  if (controlMode == 0) gHDVehicle.SetFuel(litres);
  fuel = litres;
}

void VehicleDynamics::ApplyAdjustment(int32_t type, int64_t bits) {
  if (controlMode != 0) return;
  race::NoteStep("HDVehicle::ApplyAdjustment", slotId);
  // The value travels as a double's bits.
  double value = 0;
  // Copying the bytes keeps the bit pattern, where a cast would convert the number: the bits
  // 0x3FF0000000000000 mean 1.0.
  std::memcpy(&value, &bits, sizeof value);
  gHDVehicle.ApplyAdjustment(type, value);
}

void VehicleDynamics::SetCornerAdjustment(int32_t corner, int32_t kind, int64_t bits) {
  if (controlMode != 0) return;
  // The value travels as a double's bits.
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  gHDVehicle.SetCornerAdjustment(corner, kind, value);
}

void VehicleDynamics::HoldInPit(bool hold) {
  if (controlMode == 0) {
    race::NoteStep(hold ? "HDVehicle::HoldInPit(2)" : "HDVehicle::HoldInPit(0)", slotId);
    return;
  }
  if (!hold) return;
  // World and local velocity are two views of one motion and must be cleared together, as the next
  // sub-step reads both. This acts once per call and leaves rotation alone.
  for (int i = 0; i < 3; ++i) velocity[i] = localVelocity[i] = 0.0f;
}

void VehicleDynamics::SetJackHeights(const float heights_m[4]) {
  // All four heights are checked before one is used, so a bad value leaves the car unchanged
  // instead of half raised.
  for (int i = 0; i < 4; ++i) {
    if (!std::isfinite(heights_m[i])) {
      SW_TRACE(1, "VehicleDynamics::SetJackHeights: car %d: wheel %d height %g refused", slotId, i, heights_m[i]);
      return;
    }
  }
  if (controlMode == 0) {
    race::NoteStep("HDVehicle::SetJackHeights", slotId);
    gHDVehicle.SetJackHeights(heights_m);
    return;
  }
  // UpdateGroundContact subtracts this from the wheel's clearance, so 0.1 lifts the car as if the
  // ground were 0.1 higher.
  for (int i = 0; i < 4; ++i) wheels[i].heightOffset = heights_m[i];
}

void VehicleDynamics::SetPitLimiter(bool on) {
  // The simplified model has no limiter, so for other cars the call does nothing.
  if (controlMode != 0) return;
  race::NoteStep(on ? "HDVehicle::SetSpeedLimiter(1)" : "HDVehicle::SetSpeedLimiter(0)", slotId);
  gHDVehicle.SetSpeedLimiter(on, true);
}
