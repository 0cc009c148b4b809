// What of the car shows for the camera's view of it (outside, cockpit, hidden), and
// the start of a new run.
#include <cstring>
#include <random>

#include "ai/race_clock.h"
#include "common/byte_order.h"
#include "engine/instance.h"
#include "presentation/camera_manager.h"
#include "presentation/vehgfx.h"
#include "race/dynman.h"
#include "race/vehicle_slot.h"
#include "presentation/vehgfx_looks.h"
#include "race/event_message.h"
#include "race/event_queue.h"
#include "shell/plrfile.h"

namespace {

constexpr int32_t kRepairSubtype = 8;

// Default-seeded, so each program run draws the same sequence. The cars share it, and a car's
// values depend on the order of the calls.
std::minstd_rand gLooks;

// Both switches on, both off, or the main one only.
void Shown(VornInstance* in, bool recurse = false) {
  if (in) in->SetVisibility(1, 1, recurse ? 1 : 0, 0);
}
void Hidden(VornInstance* in, bool recurse = false) {
  if (in) in->SetVisibility(0, 0, recurse ? 1 : 0, 0);
}
void MainOnly(VornInstance* in) {
  if (in) in->SetVisibility(1, 0, 0, 0);
}
void ShownIf(VornInstance* in, bool on) { on ? Shown(in) : Hidden(in); }

}  // namespace

// Each mode first switches the whole body tree, then sets the exceptions one by one. The recursive
// call has to come first, or it would undo them.
void VehicleGraphics::SetViewMode(int32_t mode, bool force) {
  // Mode 3 is also what gets stored, so the first call after the car is back on track counts as a
  // change.
  if (!onTrack) mode = 3;
  // The camera's group may change under an unchanged mode.
  TellSoundSet(mode);
  if (mode == viewMode && !force) return;
  viewMode = mode;
  ++visibilityChanges;
  VornInstance* body = bodyInstance;
  if (!body) return;
  const bool any_off = AnyPartDetached();
  if (mode == 0) {
    Shown(body, true);
    Hidden(named[kCockpit], true);
    const int32_t shadows = gPlayerFile.shadows.value;
    // Setting 1 gives a shadow to the local car only, 2 and above to the others as well.
    body->SetShadowEnabled(shadows > (localCar ? 0 : 1), true, false);
    if (!tyresShown)
      for (int32_t w = 0; w < kWheelParts; ++w) Hidden(partInstances[w], true);
    if (!driverShown)
      for (int32_t k : {kHelmet, kHelmet2, kHelmet3, kDriverBody, kLeftArm, kRightArm}) Hidden(named[k], true);
    // A part that starts hidden is hidden again after the recursive show, unless it has come off
    // and must be seen.
    for (int32_t n = kFirstBodyPart; n < kParts; ++n)
      if (!parts[n].initiallyVisible && !partDetached[n]) Hidden(partInstances[n], true);
    // Level 0.5 shows the middle flaps and 0.9 the raised ones; at 0.2 or below neither shows, and
    // exactly 0.8 still counts as middle.
    ShownIf(named[kFlapsMid], flapLevel > 0.2f && flapLevel <= 0.8f);
    ShownIf(named[kFlapsUp], flapLevel > 0.8f);
    Hidden(named[kCockpitFlapsMid]);
    Hidden(named[kCockpitFlapsUp]);
    if (intactVariant && any_off) Hidden(intactVariant, true);
    if (damagedVariant && !any_off) Hidden(damagedVariant, true);
  } else if (mode == 1) {
    body->SetVisibility(0, 0, 1, 0);
    MainOnly(body);
    if (!partDetached[kFrontWingPart]) Shown(partInstances[kFrontWingPart], true);
    if (gPlayerFile.wheelsVisibleInCockpit.value) {
      for (int32_t w = 0; w < 2; ++w) {
        if (!partDetached[w] && tyresShown) Shown(partInstances[w], true);
        // A spindle sharing the tyre's instance is skipped, or it would show a tyre that
        // tyresShown keeps hidden.
        if (!partDetached[w] && spindles[w].instance != partInstances[w]) Shown(spindles[w].instance, true);
      }
      Shown(named[kSuspension], true);
    }
    const int32_t arms = gPlayerFile.cockpitArms.value;
    if (arms == 2) {
      Shown(named[kLeftArm], true);
      Shown(named[kRightArm], true);
    }
    if (arms == 1 || arms == 2) Shown(named[kSteeringWheel], true);
    Shown(named[kCockpit], true);
    body->SetShadowEnabled(false, true, false);
    if (flapLevel > 0.2f) Shown(named[flapLevel > 0.8f ? kCockpitFlapsUp : kCockpitFlapsMid]);
  } else {
    body->SetVisibility(0, 0, 1, 0);
    MainOnly(body);
    body->SetShadowEnabled(false, true, false);
    MainOnly(named[kLeftArm]);
    MainOnly(named[kRightArm]);
  }
}

// Any mode but 0 counts as inside. In mode 0 the car does so only if it is the current slot and
// the camera belongs to one of the three groups.
void VehicleGraphics::TellSoundSet(int32_t mode) {
  if (!owner) return;
  bool inside = mode != 0;
  if (!inside && gDynMan.currentSlot == owner) {
    const Camera* camera = gCameraManager.GetCurrent();
    inside = camera && (camera->InGroup("Drivable") || camera->InGroup("Onboard") || camera->InGroup("Swingman"));
  }
  // After Release soundInside is -1, which equals neither state, so the next call passes its
  // result on.
  if (soundInside == (inside ? 1 : 0)) return;
  soundInside = inside ? 1 : 0;
  owner->dynamics.soundSet.SetInside(inside);
}

bool VehicleGraphics::AnyPartDetached() const {
  // A detached flag without an instance does not count.
  for (int32_t n = 0; n < kParts; ++n)
    if (partDetached[n] && partInstances[n]) return true;
  return false;
}

void VehicleGraphics::Reset(bool repair, int32_t slot_id, int32_t control_mode) {
  rainLightOn = false;
  if (named[kRainLight]) named[kRainLight]->SetMaterialFrame(0, nullptr, 0);
  // A draw of 0.5 gives 0.08. UpdateInstances compares this with the mean wetness, so the cars'
  // rain lights come on at slightly different moments.
  rainLightThreshold = 0.01f + 0.14f * VehicleLooksUniform();
  RestoreAllParts();
  // A repair removes the dents at once; otherwise every copy of the car repairs at the
  // moment posted here.
  if (repair) RepairAll();
  // Posted only for control modes 0 and 1; the payload is the four bytes of the current race time.
  if (!repair && (control_mode == 0 || control_mode == 1) && slot_id >= 0) {
    const float now = RaceClock();
    EventMessage* m = gOutgoingQueue.Post();
    if (m->EncodeHeader(event::kVehicleEvent, kRepairSubtype, 4, slot_id, EventMessage::FloatBits(now),
                        event::kOrdinary))
      WriteF32(m->payload, now);
  }
  tyresShown = driverShown = true;
  // Forced because the mode is unchanged while the parts and the two flags above may differ; it
  // must follow both.
  SetViewMode(viewMode, true);
  blinkRequest = false;
  SetLodMultiplier(1.0f);
  ClearVisualState();
  armsAtRest = true;
  // No computed frame is -1, so the next UpdateInstances sets the material frame afresh.
  backfireFrame = -1;
  // The lowest float makes the age exceed the duration, so no backfire shows until StartBackfire.
  backfireStart_s = -3.4028235e38f;
  // The time 32 frames take: speed 16 gives 2 s. BackfireAnimSpeed returns at least 1, so the
  // division holds and 32 s is the longest.
  backfireDuration_s = 32.0f / BackfireAnimSpeed();
  for (Emitter& e : emitters) e = Emitter{};
  emitterFlag = false;
}

float VehicleLooksUniform() { return std::uniform_real_distribution<float>(0.0f, 1.0f)(gLooks); }
