// Slow processes of the computer-driven car: brake heat, fuel, tyre wear, the grip
// that follows wear and wetness, the table refresh and mechanical failures.
#include <algorithm>
#include <cmath>

#include "ai/steward.h"
#include "ai/weather.h"
#include "common/random.h"
#include "engine/vidman.h"
#include "presentation/specialfx.h"
#include "race/dynman.h"
#include "race/step_probe.h"
#include "race/vehicle_dynamics.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "vehicle/vehicle_params.h"

namespace {

// A life this long does not count down: dt is far below the float spacing at this size, so
// subtracting it gives the same value back. It also caps the drawn lives.
constexpr float kNever = 3.4e38f;
// The smoke channel's flag: its level follows the engine's load.
constexpr float kSmokeFollowsLoad = -789.0f;

enum Component : int { kEngine = 0, kBrakes, kGearbox, kSuspension, kTyre };

}  // namespace

// An axle has a single temperature in effect: it is read from the even wheel and written to both,
// so a difference between the two is lost on the first call.
void VehicleDynamics::UpdateAIBrakeTemperatures(float dt) {
  race::NoteStep("VehicleDynamics::UpdateAIBrakeTemperatures", slotId);
  // Wheel temperatures are absolute, so ambient is shifted from Celsius before the two are
  // compared.
  const float ambient = gWeatherMan.ambientTemperature_c + 273.16f;
  const float speed = std::fabs(localVelocity[2]);
  for (int axle = 0; axle < 2; ++axle) {
    const AIAxleBrakes& b = axle == 0 ? frontBrakes : rearBrakes;
    AIWheel& l = wheels[2 * axle];
    AIWheel& r = wheels[2 * axle + 1];
    const float t = l.brakeTemperature;
    // The 0.5 averages the pair's spin times torque; fabs lets a wheel turning backwards heat its
    // brake too.
    const float heat = (std::fabs(l.spin) * l.brakeTorque + std::fabs(r.spin) * r.brakeTorque) * b.brakeHeating * 0.5f;
    l.brakeTemperature = r.brakeTemperature =
        t + dt * ((ambient - t) * (speed * b.ductCooling + b.brakeCooling) + heat);
  }
  // The glow is 0 up to 1023.16, 0.5 at 1148.16 and 1 from 1273.16 upwards.
  for (int i = 0; i < 4; ++i)
    graphics.discGlow[i] = std::clamp((wheels[i].brakeTemperature - 1023.16f) * 0.004f, 0.0f, 1.0f);
}

// Lives stay at kNever unless the failure rate is 1 or 2. Only rate 2 in a race divides by the
// laps ratio, so a ratio of 2 halves a life.
void VehicleDynamics::RollComponentLifetimes(const VehicleParams& params) {
  for (float& life : componentLife) life = kNever;
  const int32_t rate = gPlayerFile.failureRate[PlayerFile::kCurrent].value;
  if (rate != 1 && rate != 2) return;
  const double ratio = gSteward.lapsRatio;
  // A ratio that is not finite or not above 0 would make every life 0 or infinite.
  const bool scaled = rate == 2 && gGame.sessionType == kSessionRace && std::isfinite(ratio) && ratio > 0.0;
  for (float& life : componentLife) {
    double v = (static_cast<double>(Random::Gaussian()) * params.lifetimeVar + params.lifetimeAvg) * 2.1;
    if (scaled) v /= ratio;
    // The cap is applied in double, because converting a value beyond float's range is undefined.
    life = v > static_cast<double>(kNever) ? kNever : static_cast<float>(v);
  }
}

// The first reason recorded stays; later failures of the same car do not replace it.
void VehicleDynamics::RecordRetireReason(int32_t reason) {
  if (slotId < 0 || slotId >= DynMan::kSlotCount) return;
  int32_t& held = gDynMan.slots[slotId].scoring.retireReason;
  if (held == 0) held = reason;
}

// Fuel, mass, wear, grip and the table refresh run on every call; the gates after them hold back
// only the component countdown, which pauses with its lives kept.
void VehicleDynamics::RollMechanicalFailures(float dt) {
  race::NoteStep("VehicleDynamics::RollMechanicalFailures", slotId);
  // 1-2. Fuel and mass.
  if (fuel > 0.0f) {
    // Reason 8 is reported on the step that empties the tank; at 0 the branch is no longer
    // entered.
    fuel -= engineSpeed * fuelRate * throttle * dt;
    if (fuel <= 0.0f) {
      fuel = 0.0f;
      RecordRetireReason(8);
    }
  }
  // Mass is rebuilt from baseMass each time, so burning fuel adds no rounding drift: 100 of fuel
  // adds 72.6.
  mass = baseMass + fuel * 0.726f;
  inverseMass = mass > 0.0f ? 1.0f / mass : 0.0f;

  // 3. Wear. The floor stops the decrease; a tyre already below it (a failed one) keeps its wear.
  const float speed =
      std::sqrt(velocity[0] * velocity[0] + velocity[1] * velocity[1] + velocity[2] * velocity[2]);
  if (speed > 1.0f) {
    float use = 0.0f;
    for (const AIWheel& w : wheels) use += w.gripUse;
    // Wear slows as the summed gripUse rises: a sum of 0 gives 1, and four wheels at 1 each give
    // 0.07.
    const float f = 1.0f - 0.2325f * use;
    const float multiplier = static_cast<float>(gPlayerFile.tireWearMultiplier[PlayerFile::kCurrent].value);
    for (AIWheel& w : wheels) {
      if (!(w.load > 0.0f)) continue;
      const float next = w.wear - f * w.load * w.wearRate * multiplier * dt;
      if (next >= kWearFloor) w.wear = next;
      else if (w.wear > kWearFloor) w.wear = kWearFloor;
    }
  }

  // 4. Grip from wear and wetness.
  const float wet = gWeatherMan.onPathWetness;
  // Track and tyre are both blended linearly by wetness: a dryGrip of 1.5 and a wetGrip of 1.1 at
  // 0.25 wet give 1.4.
  const float track = gSpecialFX.aiDryGrip + (gSpecialFX.aiWetGrip - gSpecialFX.aiDryGrip) * wet;
  for (AIWheel& w : wheels) w.grip = (w.dryGrip + (w.wetGrip - w.dryGrip) * wet) * w.wear * aiGripFactor * track;

  // 5. Table refresh.
  const double now = gVidMan.raceClock;
  // A refresh at 100 stores 102, so the next comes just after 107.5. The absolute difference also
  // triggers one when the clock jumps back, here below 96.5.
  if (std::fabs(now - static_cast<double>(nextGripRefresh)) > 5.5) {
    nextGripRefresh = static_cast<float>(now + 2.0);
    BuildAIPerformanceTables(false);
  }

  // 6. Gates.
  if (gGame.racePhase < 5) return;
  if (slotId < 0 || slotId >= DynMan::kSlotCount) return;
  VehicleSlot& slot = gDynMan.slots[slotId];
  if (slot.scoring.HoldsCautionPlace() && speed < 30.0f) return;
  if (gGame.sessionType == kSessionQualify) return;
  if (slot.IsLocalPlayer() && gDynMan.HasPlayerVehicle()) return;

  // 7. Components.
  for (int i = 0; i < 5; ++i) {
    const float before = componentLife[i];
    // A negative life marks a failure already dealt with, so a component does not fail again on
    // later steps.
    if (before < 0.0f) continue;
    componentLife[i] = before - dt;
    if (componentLife[i] >= 0.0f) continue;
    switch (i) {
      case kEngine: FailEngineNow(before); break;
      case kBrakes:
        // A failure that does not suit the moment is put off by setting the life to 0, not below:
        // the next step takes it negative again and repeats the test. Gearbox and suspension wait
        // the same way.
        if (brake == 0.0f || speed < 10.0f) {
          componentLife[i] = 0.0f;
          break;
        }
        (Random::NextSigned() > 0.6f ? rearBrakes : frontBrakes).brakeTorque *= 1.0f / 32.0f;
        UpdateInverseBrakeTorques();  // else the brake limit keeps asking for the sound brake's input
        damageLevel = 2;
        RecordRetireReason(5);
        break;
      case kGearbox:
        if (engineSpeed < 0.5f * revLimit) {
          componentLife[i] = 0.0f;
          break;
        }
        gearboxFailed = 1;
        // Damage is only raised here; a level of 2 from another failure is kept.
        if (damageLevel == 0) damageLevel = 1;
        RecordRetireReason(2);
        break;
      case kSuspension:
        if (speed < 10.0f) {
          componentLife[i] = 0.0f;
          break;
        }
        wheels[SwRand() % 4].staticHeight += 0.05f;
        damageLevel = 2;
        RecordRetireReason(4);
        break;
      case kTyre: {
        const int32_t wheel = SwRand() % 4;
        // Halving may take the wear below kWearFloor, which the wear step then leaves alone.
        wheels[wheel].wear *= 0.5f;
        race::NoteStep("AIDriver::SetState(17)", slotId);
        slot.driver.SetState(17, wheel);
        break;
      }
    }
  }
}

// Called when the engine's life runs out. An engine without smoke has an even chance of being
// weakened and given a new positive life, which the countdown runs down to a second call;
// otherwise it dies.
void VehicleDynamics::FailEngineNow(float life_before) {
  // Idling in the pits never breaks the engine: the failure waits for revs.
  if (engineSpeed < 0.5f * revLimit) {
    // kSmallestLife is carried through the wait because the smoke roll further down still tests
    // for it.
    componentLife[kEngine] = life_before == kSmallestLife ? kSmallestLife : 0.0f;
    return;
  }
  if (smokeLevels[0] == 0.0f && smokeLevels[1] == 0.0f && smokeLevels[2] == 0.0f) {
    const float u = Random::Uniform();
    if (u < 0.5f) {
      for (size_t e = 1; e < torqueTable.size(); e += 2) torqueTable[e] *= 0.9f;
      float life;
      // The channel sets how long the weakened engine lasts: u = 0.2 gives 200, u = 0.35 gives
      // 22.5 and u = 0.45 gives 2.5.
      if (u < 0.3f) smokeLevels[0] = kSmokeFollowsLoad, life = u * 1000.0f;
      else if (u < 0.4f) smokeLevels[1] = kSmokeFollowsLoad, life = (u - 0.3f) * 450.0f;
      else smokeLevels[2] = kSmokeFollowsLoad, life = (u - 0.4f) * 50.0f;
      if (gPlayerFile.failureRate[PlayerFile::kCurrent].value == 3 && life > 60.0f) life = 60.0f;
      componentLife[kEngine] = life;
      if (damageLevel == 0) damageLevel = 1;
      return;
    }
  }
  // The engine dies.
  const bool flagged = smokeLevels[0] == kSmokeFollowsLoad || smokeLevels[1] == kSmokeFollowsLoad ||
                       smokeLevels[2] == kSmokeFollowsLoad;
  // An engine already smoking keeps its channel. Otherwise one is drawn, and a u of 0.9 or more
  // leaves the engine to die without smoke.
  if (!flagged && (life_before != kSmallestLife || Random::NextSigned() > 0.3f)) {
    const float u = Random::Uniform();
    if (u < 0.4f) smokeLevels[0] = kSmokeFollowsLoad;
    else if (u < 0.65f) smokeLevels[1] = kSmokeFollowsLoad;
    else if (u < 0.9f) smokeLevels[2] = kSmokeFollowsLoad;
  }
  // Counting down leaves the lowest flagged channel in first, or -1 when none is flagged.
  int first = -1;
  for (int c = 2; c >= 0; --c)
    if (smokeLevels[c] == kSmokeFollowsLoad) first = c;
  if (first == 0) {
    // The flag gives way to a fixed level between 0.7 and 1, so the smoke no longer follows the
    // load of an engine without torque.
    smokeLevels[0] = 1.0f - 0.3f * Random::Uniform();
    const float u1 = Random::Uniform();
    if (u1 < 0.2f) smokeLevels[1] = u1 + 0.1f;
  } else if (first == 1) {
    smokeLevels[1] = 1.0f - 0.3f * Random::Uniform();
    const float u1 = Random::Uniform();
    if (u1 < 0.2f) smokeLevels[0] = u1 + 0.1f;
    else if (u1 < 0.8f) smokeLevels[2] = 1.0f - 0.3f * Random::Uniform();
  } else if (first == 2) {
    smokeLevels[2] = 1.0f - 0.3f * Random::Uniform();
    smokeLevels[1] = 1.0f - 0.3f * Random::Uniform();
  }
  for (size_t e = 1; e < torqueTable.size(); e += 2) torqueTable[e] = 0.0f;
  damageLevel = 2;
  RecordRetireReason(1);
}
