/*
 * Builds a session's force-feedback effects and takes them down again. Create finds which
 * controller axis serves steering, throttle and brake, collects each controller's actuators, then
 * goes through the slots: BuildSlot checks the profile's settings and fills the effect record,
 * MakeSlot makes it on the device and starts it. The roles and actuator lists must be complete
 * before the first slot is built, since BuildSlot reads them. The profile is written as well as
 * read, so later reads see the axis sharing decided here. AddForce gathers contact forces between
 * two frame updates.
 */
#include "shell/force_feedback.h"

#include <limits>

#include "common/clamp.h"
#include "shell/hwinput.h"
#include "shell/plrfile.h"

using plat::input::EffectKind;
using plat::input::EffectParams;
using plat::input::Result;

float gSmoothedSteeringForce = 0.0f;

namespace {
// Data offsets step by 4 per axis, as HalfAxisOf computes them, so these are the first two axes.
constexpr int32_t kOffsetX = 0, kOffsetY = 4;
constexpr uint32_t kJoltPadDuration = 300000, kJoltDuration = 150000;

// The setting is cast directly, so its numbers 0 to 4 must match EffectKind's order. Anything
// else, such as -1 or 5, becomes a sine.
EffectKind WaveKind(int32_t wave_type) {
  return wave_type >= 0 && wave_type <= 4 ? static_cast<EffectKind>(wave_type) : EffectKind::kSine;
}

// Null for a slot out of range, including the -1 of an unfilled role, and for a slot without an
// open device, so callers may pass a role's controller unchecked.
GameController* Open(HWInput& input, int32_t slot) {
  if (slot < 0 || slot >= HWInput::kControllerSlots) return nullptr;
  GameController& c = input.controllers[slot];
  return c.device.device != nullptr ? &c : nullptr;
}

// A failed query counts as no actuator. The controller's device must be open.
bool IsActuator(GameController& c, int32_t offset) {
  plat::input::ObjectInfo info;
  return c.device.device->GetObjectInfo(offset, info) == Result::kOk &&
         (info.flags & plat::input::kObjectActuator) != 0;
}

// A half-axis binding on X..RZ: its controller slot, data offset and direction.
bool HalfAxisOf(const ControlBinding& b, int32_t& slot, int32_t& offset, int32_t& direction) {
  if (b.kind != ControlBinding::kAxis || b.axisSource == nullptr) return false;
  const int32_t id = b.axisSource->id;
  for (int32_t s = 0; s < HWInput::kControllerSlots; ++s) {
    // Each slot owns 12 consecutive ids, two per axis. The id first + 3 gives offset 3 / 2 * 4 =
    // 4, the second axis, and direction -1 because it is odd. The outputs stay untouched when no
    // slot matches.
    const int32_t first = input_sources::AxisSourceId(s, 0, 0);
    if (id < first || id >= first + 12) continue;
    slot = s;
    offset = (id - first) / 2 * 4;
    direction = (id - first) % 2 == 0 ? 1 : -1;
    return true;
  }
  return false;
}
}  // namespace

bool EnumForceActuatorsCallback(const plat::input::ObjectInfo& object, void* reference) {
  auto* list = static_cast<ActuatorList*>(reference);
  // The count is tested before the write, so the array keeps its bounds even if a call follows a
  // false return.
  if ((object.flags & plat::input::kObjectActuator) != 0 && list->count < ForceFeedback::kMaxActuators)
    list->types[list->count++] = object.type;
  return list->count < ForceFeedback::kMaxActuators;
}

// Expects the roles to be reset to -1 by Create; a role without a usable actuator axis keeps that
// value unless it is shared or moved below.
void ForceFeedback::FindRoles(HWInput& input) {
  PlayerFile& p = gPlayerFile;
  int32_t steeringController = -1;
  constexpr int32_t kRoleControls[][2] = {{kRoleSteering, controls::kSteerLeft},
                                          {kRoleThrottle, controls::kAccelerate},
                                          {kRoleBrake, controls::kBrake}};
  for (const auto& rc : kRoleControls) {
    int32_t slot = -1, offset = 0, direction = 0;
    if (!HalfAxisOf(input.controls[rc[1]], slot, offset, direction)) continue;
    GameController* c = Open(input, slot);
    if (c == nullptr || !c->device.capabilities.forceFeedback) continue;
    // Noted before the actuator test: on a pad the bound steering axis need not be an actuator
    // itself, and the pad step below still needs its controller.
    if (rc[0] == kRoleSteering) steeringController = slot;
    if (!IsActuator(*c, offset)) continue;
    roleController[rc[0]] = slot;
    roleAxis[rc[0]] = offset;
    roleDirection[rc[0]] = direction;
  }
  // Throttle or brake moves to the steering axis when it has no actuator of its own or the profile
  // asks for it. The setting is then forced to 1, because BuildSlot and UpdateJolt read it to
  // learn whether the brake has its own axis.
  const auto share = [this](int32_t role, IntSetting& on_steer_axis) {
    if (roleController[role] >= 0 && on_steer_axis.value == 0) return;
    roleController[role] = roleController[kRoleSteering];
    roleAxis[role] = roleAxis[kRoleSteering];
    roleDirection[role] = roleDirection[kRoleSteering];
    on_steer_axis.SetClamped(1);
  };
  if (roleController[kRoleSteering] >= 0) {
    share(kRoleThrottle, p.ffbThrottleFxOnSteerAxis);
    share(kRoleBrake, p.ffbBrakeFxOnSteerAxis);
  }
  // A pad overrides the roles found so far: all go to the Y actuator, and throttle and brake go to
  // X if it exists and their setting is still 0. Where share has just set it to 1, the role stays
  // on Y.
  GameController* pad = p.ffbDeviceType.value == 3 ? Open(input, steeringController) : nullptr;
  if (pad != nullptr && IsActuator(*pad, kOffsetY)) {
    for (int32_t role : {kRoleSteering, kRoleThrottle, kRoleBrake}) {
      roleController[role] = steeringController;
      roleAxis[role] = kOffsetY;
      roleDirection[role] = 1;
    }
    if (IsActuator(*pad, kOffsetX)) {
      if (p.ffbThrottleFxOnSteerAxis.value == 0) roleAxis[kRoleThrottle] = kOffsetX;
      if (p.ffbBrakeFxOnSteerAxis.value == 0) roleAxis[kRoleBrake] = kOffsetX;
    }
  }
}

// The slot's effect record and controller when its conditions hold.
bool ForceFeedback::BuildSlot(int32_t k) {
  // The effects level needed rises by slot: 1 for steering, 2 for friction, damper, jolt and
  // rumble, 3 for springs and brake, 4 for engine. False leaves the slot without a handle, and the
  // last slot, which has no case, ends that way.
  PlayerFile& p = gPlayerFile;
  const int32_t level = p.ffbEffectsLevel.value;
  Slot& s = slots[k];
  EffectParams& e = s.effect;
  const auto oneAxis = [&](int32_t role) {
    s.controller = roleController[role];
    e.axisCount = 1;
    e.axes[0] = roleAxis[role];
    e.directions[0] = roleDirection[role];
  };
  const bool steering = roleController[kRoleSteering] >= 0;
  switch (k) {
    case kSteering:
      if (level < 1 || p.ffbSteerForceExponent.value == 0.0f || p.ffbSteerForceInputMax.value == 0.0f || !steering)
        return false;
      e.kind = WaveKind(p.ffbSteerVibeWaveType.value);
      oneAxis(kRoleSteering);
      return true;
    case kFriction:
    case kDamper: {
      const FloatSetting& coefficient = k == kFriction ? p.ffbSteerFrictionCoefficient : p.ffbSteerDamperCoefficient;
      const FloatSetting& saturation = k == kFriction ? p.ffbSteerFrictionSaturation : p.ffbSteerDamperSaturation;
      if (level < 2 || coefficient.value == 0.0f || saturation.value == 0.0f || !steering) return false;
      e.kind = k == kFriction ? EffectKind::kFriction : EffectKind::kDamper;
      plat::input::ConditionParams& c = k == kFriction ? frictionParams : damperParams;
      c = {};
      // Settings are fractions of 10000: 0.5 becomes 5000.
      c.positiveCoefficient = c.negativeCoefficient = SaturatingTruncate(coefficient.value * 10000.0f);
      c.positiveSaturation = c.negativeSaturation = SaturatingTruncate(saturation.value * 10000.0f);
      e.conditionCount = 1;
      e.conditions[0] = c;
      oneAxis(kRoleSteering);
      return true;
    }
    case kSpring1:
    case kSpring2: {
      const int32_t c = k - kSpring1;
      const int32_t count = actuatorCount[c];
      // Clears the profile's values for actuators this controller lacks. It comes before the level
      // test, so it happens even when no spring is then made.
      for (int32_t a = count; a < kMaxActuators; ++a) {
        p.springCoefficientPos[c][a].SetClamped(0.0f);
        p.springCoefficientNeg[c][a].SetClamped(0.0f);
        p.springSaturationPos[c][a].SetClamped(0.0f);
        p.springSaturationNeg[c][a].SetClamped(0.0f);
      }
      if (level < 3 || count < 1) return false;
      e.kind = EffectKind::kSpring;
      // The springs name their axes by the object types the enumeration collected, while the other
      // slots use data offsets, hence the flag.
      e.flags = plat::input::kEffectObjectIds | plat::input::kEffectCartesian;
      e.axisCount = e.conditionCount = count;
      for (int32_t a = 0; a < count; ++a) {
        e.axes[a] = actuators[c][a];
        e.directions[a] = a == 0 ? 1 : 0;
        plat::input::ConditionParams& q = e.conditions[a];
        q.positiveCoefficient = SaturatingTruncate(p.springCoefficientPos[c][a].value * 10000.0f);
        q.negativeCoefficient = SaturatingTruncate(p.springCoefficientNeg[c][a].value * 10000.0f);
        q.positiveSaturation = SaturatingTruncate(p.springSaturationPos[c][a].value * 10000.0f);
        q.negativeSaturation = SaturatingTruncate(p.springSaturationNeg[c][a].value * 10000.0f);
      }
      s.controller = c;
      return true;
    }
    case kEngine:
      // A multiplier of 0 would give an infinite period, and zero magnitude with zero slope no
      // strength at any speed, so neither is worth an effect.
      if (level < 4 || p.ffbThrottleVibeFreqMult.value == 0.0f ||
          (p.ffbThrottleVibeZeroMagnitude.value == 0.0f && p.ffbThrottleVibeSlope.value == 0.0f) ||
          roleController[kRoleThrottle] < 0)
        return false;
      e.kind = WaveKind(p.ffbThrottleVibeWaveType.value);
      oneAxis(kRoleThrottle);
      return true;
    case kBrake:
      if (level < 3 || p.ffbBrakeVibeFreqMult.value == 0.0f ||
          (p.ffbBrakeVibeZeroMagnitude.value == 0.0f && p.ffbBrakeVibeSlope.value == 0.0f) ||
          roleController[kRoleBrake] < 0)
        return false;
      e.kind = WaveKind(p.ffbBrakeVibeWaveType.value);
      oneAxis(kRoleBrake);
      return true;
    case kJolt: {
      const bool brake = roleController[kRoleBrake] >= 0;
      if (level < 2 || p.ffbJoltMagnitude.value == 0.0f || (!steering && !brake)) return false;
      const bool pad = p.ffbDeviceType.value == 3;
      e.kind = EffectKind::kConstant;
      // UpdateJolt repeats this choice when it writes the directions, so the two must change
      // together. Two axes are used on a pad, or when the brake has its own axis on the steering
      // controller; otherwise one.
      if (pad && steering) {
        s.controller = roleController[kRoleSteering];
        e.axisCount = 2;
        e.axes[0] = kOffsetX;
        e.axes[1] = kOffsetY;
        e.directions[0] = e.directions[1] = 1;
      } else if (!steering) {
        oneAxis(kRoleBrake);
        e.directions[0] = 1;
      } else if (brake && p.ffbBrakeFxOnSteerAxis.value == 0 &&
                 roleController[kRoleBrake] == roleController[kRoleSteering]) {
        s.controller = roleController[kRoleSteering];
        e.axisCount = 2;
        e.axes[0] = roleAxis[kRoleSteering];
        e.axes[1] = roleAxis[kRoleBrake];
        e.directions[0] = e.directions[1] = 1;
      } else {
        oneAxis(kRoleSteering);
        e.directions[0] = 1;
      }
      e.hasEnvelope = true;
      e.envelope = {10000, 0, 0, 100000};
      e.duration = pad ? kJoltPadDuration : kJoltDuration;
      joltParams = {};
      return true;
    }
    case kRumble:
      if (level < 2 || p.ffbRumbleStripMagnitude.value == 0.0f || !steering) return false;
      e.kind = WaveKind(p.ffbRumbleStripWaveType.value);
      oneAxis(kRoleSteering);
      return true;
    default:
      return false;
  }
}

// Each early return leaves created false, so Update passes the slot over, but the handle may
// already be set; that is why Release and HoldsEffects test the handle.
void ForceFeedback::MakeSlot(int32_t k, HWInput& input, bool prepared[2]) {
  Slot& s = slots[k];
  GameController* c = Open(input, s.controller);
  if (c == nullptr) return;
  plat::input::Device& d = *c->device.device;
  Result r = Result::kOk;
  s.handle = d.CreateEffect(s.effect, r);
  if (s.handle == nullptr) return;
  // Gain and autocenter belong to the whole device, so they are set once per controller, with its
  // first effect.
  if (!prepared[s.controller]) {
    d.Unacquire();
    d.SetFeedbackGain(SaturatingTruncate(gPlayerFile.ffbGain.value * 10000.0f));
    if (d.SetAutocenter(false) != Result::kOk) return;
    prepared[s.controller] = true;
    d.Acquire();
  }
  if (s.handle->Download() != Result::kOk) return;
  // The jolt waits for UpdateJolt to play it on a contact. The others run on, and updates only
  // change their parameters.
  if (k != kJolt && s.handle->Start(plat::input::kInfinite) != Result::kOk) return;
  s.created = true;
  // A flag, not a count.
  effectsCreated = 1;
}

void ForceFeedback::Create(HWInput& input) {
  PlayerFile& p = gPlayerFile;
  effectsCreated = 0;
  for (int32_t role = 0; role < kRoles; ++role) {
    roleController[role] = -1;
    roleAxis[role] = roleDirection[role] = 0;
  }
  FindRoles(input);
  for (int32_t c = 0; c < HWInput::kControllerSlots; ++c) {
    GameController* g = Open(input, c);
    if (g == nullptr) continue;
    ActuatorList list;
    if (g->device.device->EnumAxisObjects(EnumForceActuatorsCallback, &list) != Result::kOk) continue;
    actuatorCount[c] = list.count;
    for (int32_t a = 0; a < kMaxActuators; ++a) actuators[c][a] = list.types[a];
  }
  bool prepared[2] = {false, false};
  // With level or gain at 0 nothing is made, yet the slots are still emptied and the roles found.
  const bool any = p.ffbEffectsLevel.value != 0 && p.ffbGain.value != 0.0f;
  for (int32_t k = 0; k < kSlots; ++k) {
    slots[k] = Slot{};
    if (any && BuildSlot(k)) MakeSlot(k, input, prepared);
  }
  // Forgets what the last session sent, because the updates compare new values with these.
  steeringParams = engineParams = brakeParams = rumbleParams = {};
  // 2 pi x 1,000,000 in 32 bits over each frequency setting; a setting of 0 gives
  // an infinite numerator.
  const float twoPiMillion = 6283185.5f;
  const float mults[4] = {p.ffbSteerVibeFreqMult.value, p.ffbThrottleVibeFreqMult.value,
                          p.ffbBrakeVibeFreqMult.value, p.ffbRumbleStripFreqMult.value};
  // The updates divide this by a speed in rad/s: multiplier 1 at speed 10 gives a period of
  // 628318, multiplier 2 gives 314159.
  for (int32_t i = 0; i < 4; ++i)
    periodNumerator[i] = mults[i] != 0.0f ? twoPiMillion / mults[i] : std::numeric_limits<float>::infinity();
  rumbleNow = rumbleBefore = 0;
  paused = false;
}

void ForceFeedback::Release() {
  for (Slot& s : slots) {
    // Unload must come before the reset, which destroys the handle.
    if (s.handle != nullptr) s.handle->Unload();
    s = Slot{};
  }
  effectsCreated = 0;
}

bool ForceFeedback::HoldsEffects() const {
  for (const Slot& s : slots)
    if (s.handle != nullptr) return true;
  return false;
}

// Forces add up as vectors, so opposite ones cancel. Update consumes the sum and zeroes it at its
// end.
void ForceFeedback::AddForce(const double force[3]) {
  for (int32_t i = 0; i < 3; ++i) contactForce[i] += force[i];
}
