// Every frame a car's graphics and sound follow its dynamics: the pose at the frame's
// time, the wheels, lamps, helmet, body scale and the sounds of its surfaces and wind.
#include <algorithm>
#include <cmath>

#include "engine/vidman.h"
#include "presentation/Replay.h"
#include "presentation/specialfx.h"
#include "race/dynman.h"
#include "race/event_message.h"
#include "race/field_vec.h"
#include "race/htree.h"
#include "race/vehicle_dynamics.h"
#include "race/vehicle_fx_calls.h"
#include "race/vehicle_slot.h"
#include "shell/plrfile.h"
#include "vehicle/hdvehicle.h"

namespace {

constexpr int32_t kHornSound = 44, kWindSound = 5, kLocalSkidSound = 21, kStarterSound = 39;
constexpr int32_t kDrySkidKind = 22;
// kSpinWrap is 16 pi, eight whole turns; mode 2 wheel angles are left alone until they pass it.
constexpr float kTwoPi = 6.2831855f, kSpinWrap = 50.265484f;
constexpr float kBrakeLightLevel = 0.01f;
constexpr float kLeanLimit = 0.3f;
constexpr float kMarkHeight_m = 0.05f, kMarkMaxRise_m = 0.1f;

// Null for an id outside the slot table, so callers test the pointer and not the range.
VehicleSlot* SlotFor(int32_t id) { return id >= 0 && id < DynMan::kSlotCount ? &gDynMan.slots[id] : nullptr; }

// The presentation's own generator: drawn every frame, so kept off the race's.
uint32_t NextLean(uint32_t& state) {
  // The low bits of such a generator repeat quickly (bit 0 simply alternates), so the result is
  // bits 16-30. UpdateHelmetLean uses the lowest of these as a coin toss.
  state = state * 1103515245u + 12345u;
  return state >> 16 & 0x7FFFu;
}

// Blends the wheels that share one sound into a single trigger: the loudest wheel sets the volume,
// while pitch and place are means weighted by loudness. Weights 0.6 and 0.2 with pitches 1.0 and
// 1.2 give volume 0.6 and pitch 0.84 / 0.8 = 1.05.
struct Mix {
  float largest = 0.0f, sum = 0.0f, pitch = 0.0f, point[3] = {};
  void Add(float weight, float p, const float at[3]) {
    // Written as a negation so that a NaN weight is dropped along with zero and negative ones.
    if (!(weight > 0.0f)) return;
    largest = std::max(largest, weight);
    sum += weight;
    pitch += weight * p;
    for (int i = 0; i < 3; ++i) point[i] += weight * at[i];
  }
  void Trigger(VehicleSoundSet& s, int32_t sound, int32_t type) const {
    // Passing this test also means sum is above zero, which the divisions below rely on.
    if (!(largest > 0.001f)) return;
    float at[3];
    for (int i = 0; i < 3; ++i) at[i] = point[i] / sum;
    s.TriggerSoundAt(sound, type, std::min(largest, 1.0f), pitch / sum, at);
  }
};

}  // namespace

void VehicleDynamics::SetWheelSurface(int32_t wheel, uint8_t a, uint8_t b, const float point[3]) {
  if (wheel < 0 || wheel >= 4 || !point) return;
  WheelSurface& s = wheelSurfaces[wheel];
  s.a = a;
  s.b = b;
  for (int i = 0; i < 3; ++i) s.point[i] = point[i];
}

// Mode 0 reads the limiter of gHDVehicle's engine. Other modes infer the lamp from the pit phase,
// and it goes out once the car is below 1 m/s at its stall.
bool VehicleDynamics::IsPitLimiterLit() const {
  if (controlMode == 0) return gHDVehicle.engine.speedLimiter != 0 && gHDVehicle.engine.limiterOn != 0;
  const int32_t phase = pitState.pitRequest;
  if (phase < PitState::kInLane || phase > PitState::kDone || speedLimiter == 0) return false;
  const float speed = Length(FieldVec::Of(velocity));
  return !(speed < 1.0f && IsAtPitStall());
}

float VehicleDynamics::GetThrottle() const {
  if (topGearWheelSpeed == 0.0f) return 0.0f;
  const float r = std::fabs(wheelEngineSpeed / topGearWheelSpeed);
  // A NaN ratio fails the comparison and gives 0.
  return r > 0.0f ? std::min(r, 1.0f) : 0.0f;
}

// The control mode picks the source of the pose: gHDVehicle for 0, this car's own wheels for 1 and
// 2, the replay for 3. Any other mode gets only the helmet lean. Wheels and lean are set before
// UpdateInstances.
void VehicleDynamics::SyncGraphicsAndSound(float t) {
  const auto h = static_cast<float>(gVidMan.frameStep);
  if (controlMode == 0) {
    PoseGraphicsAt(t);
    // Forward is the car's negative z axis, hence the sign.
    graphics.forwardSpeed = -localVelocity[2];
    // With no fuel left the sound set is given an engine speed of 0, whatever engineSpeed still
    // holds.
    soundSet.SetState(position, orientation, velocity, fuel > 0.0f ? engineSpeed : 0.0f, throttle);
    if (horn) soundSet.TriggerSound(kHornSound, 1, 1.0f, 1.0f);
    graphics.limiterLamp = IsPitLimiterLit();
    graphics.brakeLight = brake > kBrakeLightLevel;
    if (gHDVehicle.Built()) {
      graphics.rawSteer = static_cast<float>(gHDVehicle.state.steering);
      gHDVehicle.HeadViewOffset(graphics.headOffset, graphics.headAngles);
      for (int32_t i = 0; i < 4; ++i) {
        if (!graphics.PartAttached(i)) continue;
        double p[3], wheel_m[9], spindle_m[9];
        gHDVehicle.WheelLocalPose(i, p, wheel_m, spindle_m);
        for (int k = 0; k < 3; ++k) graphics.wheelTransforms[i].position[k] = static_cast<float>(p[k]);
        graphics.SetWheelSpinModel(i, wheels[i].spin);
      }
      gHDVehicle.maxScrapeForce = 0.0;
    }
    UpdateSurfaceSounds();
  } else if (controlMode == 1 || controlMode == 2) {
    // In mode 2 this function leaves both lamps as they are.
    if (controlMode == 1) {
      graphics.limiterLamp = IsPitLimiterLit();
      graphics.brakeLight = brake > kBrakeLightLevel;
    }
    PoseGraphicsAt(t);
    graphics.rawSteer = steering;
    graphics.forwardSpeed = -localVelocity[2];
    soundSet.SetState(position, orientation, velocity, engineSpeed, throttle);
    if (horn) soundSet.TriggerSound(kHornSound, 1, 1.0f, 1.0f);
    if (controlMode == 2) {
      // Mode 2 works out its steer and spin angles here, from the steering and the spin rates;
      // mode 1 uses the angles its wheels already hold.
      wheels[0].steerAngle = wheels[1].steerAngle = steerLock * steering;
      for (AIWheel& w : wheels) {
        w.spinAngle += h * w.spin;
        // Removes whole turns only, so the drawn wheel does not jump while the float keeps its
        // precision: 51 rad becomes about 0.73. fmod keeps the sign for a wheel turning backwards.
        if (std::fabs(w.spinAngle) > kSpinWrap) w.spinAngle = std::fmod(w.spinAngle, kTwoPi);
      }
    }
    for (int32_t i = 0; i < 4; ++i) {
      if (!graphics.PartAttached(i)) continue;
      const AIWheel& w = wheels[i];
      graphics.SetWheelPose(i, w.position[1], w.spinAngle, w.steerAngle);
      graphics.SetWheelSpinModel(i, w.spin);
    }
    UpdateSurfaceSounds();
  } else if (controlMode == 3) {
    EventMessage m;
    const float now = gReplayManager.GetTime();
    VehicleSlot* slot = SlotFor(slotId);
    // When the slot is invalid or the replay yields nothing, no snapshot is applied and the lines
    // below use the state already held.
    if (slot && gReplayManager.SetVehicleFromReplay(slotId, &m, now)) slot->ApplySnapshot(m, now);
    graphics.forwardSpeed = -ToLocal(orientation, FieldVec::Of(soundSet.velocity))[2];
    if (horn) soundSet.TriggerSound(kHornSound, 1, 1.0f, 1.0f);
  }
  UpdateHelmetLean();
  if (controlMode < 0 || controlMode > 3) return;
  graphics.UpdateInstances();
  // The detail level is looked at only when the counter reaches a multiple of 16.
  if ((++syncCallCounter & 15) != 0) return;
  const VehicleSlot* slot = SlotFor(slotId);
  const bool viewed = slot && gDynMan.currentSlot == slot;
  graphics.SetLodMultiplier(!viewed && IsAtPitStall() ? gPlayerFile.garageDetail.value : 1.0f);
}

// The lean follows a target made of sideways acceleration and a shake that grows with speed
// squared and takes a random sign at each call. At 80 m/s v is about 0.447 and e about 0.06.
void VehicleDynamics::UpdateHelmetLean() {
  float h = static_cast<float>(gVidMan.frameStep);
  if (gReplayManager.mode == 2) h = gReplayManager.GetElapsed();
  // A step of 0 leaves the lean where it was.
  if (!std::isfinite(h) || h < 0.0f) h = 0.0f;
  const float v = Length(FieldVec::Of(velocity)) * 2.2369363f * 0.0025f;
  float e = 0.3f * v * v;
  if (NextLean(leanRandom) & 1u) e = -e;
  const float g = std::clamp(e - 0.05f * accelLocal[0], -kLeanLimit, kLeanLimit);
  const float previous = graphics.helmetLean;
  // Each call closes 8h of the gap to the target: 8 percent at 0.01 s, all of it at 0.125 s.
  // Longer steps overshoot, and the clamp below bounds the result.
  float lean = previous + 8.0f * h * (g + e - previous);
  // clamp would let a NaN through, and as the next call's previous value it would never go away;
  // hence the reset to 0.
  lean = std::isfinite(lean) ? std::clamp(lean, -kLeanLimit, kLeanLimit) : 0.0f;
  graphics.SetHelmetLean(lean);
}

// Surface and wind sounds play only for the car in the current slot; the starter is outside that
// test. Each distinct surface sound is triggered once per kind, mixed from all the wheels on it.
void VehicleDynamics::UpdateSurfaceSounds() {
  const VehicleSlot* slot = SlotFor(slotId);
  const bool local = controlMode == 0;
  const float speed = Length(FieldVec::Of(velocity));
  if (slot && gDynMan.currentSlot == slot) {
    const TerrainSurface* surface[4] = {};
    for (int32_t i = 0; i < 4; ++i) {
      // A wheel without a ground cell, or whose cell has no surface, takes no part in the mixes
      // below.
      const HatCell* cell = local ? gHDVehicle.corners[i].groundQuery.cell : wheels[i].groundCellCache;
      surface[i] = cell ? cell->surface : nullptr;
    }
    // Skid sounds start when gripUse falls below this level and grow louder as it falls further.
    const float d = local ? 0.83f : 0.5f;
    for (int32_t kind_index : {1, 0}) {
      int32_t done[4] = {-1, -1, -1, -1};
      for (int32_t i = 0; i < 4; ++i) {
        if (!surface[i]) continue;
        const int32_t k = surface[i]->sounds[kind_index];
        // Negative means no sound. If the wheels' sounds are 7, 7, 9, 7, wheel 0 triggers 7 for
        // three wheels, wheel 2 triggers 9, and the others are skipped here.
        if (k < 0 || std::find(done, done + 4, k) != done + 4) continue;
        done[i] = k;
        if (kind_index == 1 && k == kDrySkidKind && local) {
          Mix squeal;
          for (int32_t j = 0; j < 4; ++j) {
            if (!surface[j] || surface[j]->sounds[1] != k) continue;
            const float u = wheels[j].gripUse;
            if (!(u > -0.22f && u < 0.81f)) continue;
            // Two half cosine waves joined at 0.47: the phase runs from 0 at 0.81 to pi at 0.47,
            // then to 2 pi at -0.22. The squeal is thus silent at both ends and strongest at 0.47.
            const float phase = u > 0.47f ? (0.81f - u) * 9.239979f : (0.47f - u) * 4.553033f + 3.1415927f;
            const float c = static_cast<float>(gHDVehicle.corners[j].slideSpeed);
            squeal.Add((1.0f - std::cos(phase)) / 2.0f * wheels[j].maxForce / 16384.0f,
                       1.05f - 0.25f * u + c / 512.0f, wheels[j].position);
          }
          squeal.Trigger(soundSet, kLocalSkidSound, 2);
        }
        Mix mix;
        for (int32_t j = 0; j < 4; ++j) {
          if (!surface[j] || surface[j]->sounds[kind_index] != k) continue;
          const AIWheel& w = wheels[j];
          if (kind_index == 1) {
            const float u = w.gripUse;
            if (!(u < d)) continue;
            const float c = local ? static_cast<float>(gHDVehicle.corners[j].slideSpeed)
                                  : controlMode == 1 ? 5.0f : w.slideSpeed;
            // In mode 1, gripUse 0.1 with maxForce 8192 gives weight 0.4 and pitch 1.05 - 0.025 +
            // 5 / 512, about 1.035.
            mix.Add((d - u) * w.maxForce / 8192.0f, 1.05f - 0.25f * u + c / 512.0f, w.position);
          } else {
            // Loudness stops growing with speed at 32 m/s, but pitch keeps rising. With maxForce
            // 4096 at 16 m/s the weight is 0.25 and the pitch 0.8625.
            mix.Add(w.maxForce * std::min(speed, 32.0f) / 262144.0f, speed / 256.0f + 0.8f, w.position);
          }
        }
        mix.Trigger(soundSet, k, kind_index == 1 ? 2 : 1);
      }
    }
    // Speed through the air, with the wind taken off: silent up to 2 m/s, full at 100. At 51 m/s
    // air is 0.5 and the volume 0.25.
    const float air = (Length(FieldVec::Of(velocity) - FieldVec::Of(wind)) - 2.0f) / 98.0f;
    if (air > 0.0f) soundSet.TriggerSound(kWindSound, 1, std::min(air * air, 1.0f), speed / 256.0f + 0.9f);
  }
  // Modes 2 and 3 never sound the starter.
  const bool starter = local ? gHDVehicle.engine.starterTimer > gHDVehicle.engine.starterTiming[0]
                             : controlMode == 1 && startTimer > starterTiming[0];
  if (starter) soundSet.TriggerSound(kStarterSound, 2, 1.0f, 1.0f);
}

void VehicleDynamics::UpdateWheelGroundContacts() {
  const VehicleSlot* slot = SlotFor(slotId);
  if (!slot || !slot->HasFlag(VehicleSlot::kOnTrack)) return;
  for (int32_t i = 0; i < 4; ++i) {
    // Uses the graphics pose, not the dynamics one, so marks lie under the car as drawn.
    const FieldVec p = ToWorld(graphics.matrix, FieldVec::Of(wheels[i].position)) + FieldVec::Of(graphics.position);
    HatQuery q;
    q.x = p[0];
    q.y = p[1];
    q.z = p[2];
    q.maxRise = kMarkMaxRise_m;
    q.best = 1e37;
    q.cell = wheels[i].groundCellCache;
    float normal[3];
    const HatCell* cell = gHeightTree.QueryGroundNormal(q, normal);
    if (!cell) continue;
    // Replaced only on a hit, so a failed query keeps the last cell, which also seeds the next
    // query and gives UpdateSurfaceSounds its surface outside mode 0.
    wheels[i].groundCellCache = cell;
    const float mark[3] = {p[0], static_cast<float>(q.height) + kMarkHeight_m, p[2]};
    if (cell->surface) vfx::LayTireMarks(cell->surface, graphics.wheels[i].effects, mark, normal, slotId);
  }
}
