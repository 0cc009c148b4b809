// The per-frame update of the changing force-feedback effects, in 32-bit floats;
// every float-to-integer step saturates (a car coming to rest divides by speeds
// that fall toward 0).
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/clamp.h"
#include "shell/force_feedback.h"
#include "shell/hwinput.h"
#include "shell/plrfile.h"

using plat::input::PeriodicParams;

namespace {
// Periods are in microseconds, as 2 pi x 1,000,000 over rad/s yields. One second stands for no
// vibration; the engine also takes it as its longest period, the others allow two.
constexpr int32_t kQuietPeriod = 1000000, kLongestPeriod = 2000000;
// Without the no-restart flag a running effect could begin its wave again at each update.
constexpr uint32_t kUpdateFlags = plat::input::kSetTypeSpecific | plat::input::kSetNoRestart;

int32_t Trunc(double v) { return SaturatingTruncate(v); }
// The absolute value of INT32_MIN does not fit in 32 bits.
int32_t Abs(int32_t v) { return v == INT32_MIN ? INT32_MAX : std::abs(v); }
// Widened first, since two 32-bit values can lie up to 4294967295 apart.
int64_t Distance(int32_t a, int32_t b) { return std::llabs(static_cast<int64_t>(a) - b); }
// 10000 x the threshold's integer part: every threshold below 1.0 acts as 0.
int64_t Threshold(const FloatSetting& s) { return 10000LL * Trunc(s.value); }
// The rule the vibrations share: update unless the setting is not 0, not paused,
// the period moved no more than the threshold and the magnitude did not fall to 0.
bool Due(const FloatSetting& thresh, bool paused, const PeriodicParams& stored, int32_t period, int32_t magnitude) {
  // A magnitude change alone is held back unless it falls to 0. At setting 1 a period that moved
  // by 10000 is not sent, one that moved by 10001 is.
  return thresh.value == 0.0f || paused || Distance(stored.period, period) > Threshold(thresh) ||
         (magnitude == 0 && stored.magnitude != 0);
}
}  // namespace

// Copies the slot's current parameters into its effect record and sends the parts named by what.
// Friction, damper and springs have no case because they keep their values from Create. The jolt's
// directions are written straight into the record by UpdateJolt beforehand.
void ForceFeedback::SetParams(int32_t k, uint32_t what) {
  Slot& s = slots[k];
  switch (k) {
    case kSteering: s.effect.periodic = steeringParams; break;
    case kEngine: s.effect.periodic = engineParams; break;
    case kBrake: s.effect.periodic = brakeParams; break;
    case kRumble: s.effect.periodic = rumbleParams; break;
    case kJolt: s.effect.constant = joltParams; break;
    default: break;
  }
  if (s.handle != nullptr) s.handle->SetParameters(s.effect, what);
}

void ForceFeedback::UpdateSteering(const ForceFeedbackReadings& r, const HWInput& input, float S, float W) {
  const PlayerFile& p = gPlayerFile;
  const float inputMax = p.ffbSteerForceInputMax.value, exponent = p.ffbSteerForceExponent.value;
  const bool mimic = p.mimicSteering.value != 0;
  float F = 0.0f;
  if (inputMax == 0.0f || exponent == 0.0f) {
    F = 0.0f;
  } else if (r.assisted) {
    // Without mimic an assisted car leaves the force at 0.
    if (mimic) {
      const float a = r.steering;
      const float sign = a > 0.0f ? 1.0f : a < 0.0f ? -1.0f : 0.0f;
      // u and v are positions from 0, full left, to 1, full right: u where the car steers, v where
      // the player's control stands. The square root widens small angles: steering 0.25 gives u =
      // 0.75. With the control centred, v = 0.5 and the force is -0.25 * 20000 = -5000, just at
      // the limit.
      const float u = (sign * std::sqrt(std::fabs(a)) + 1.0f) / 2.0f;
      const float left = input.ControlValue(controls::kSteerLeft);
      const float v = left > 0.0f ? (1.0f - left) / 2.0f : 0.5f + input.ControlValue(controls::kSteerRight) / 2.0f;
      F = std::clamp((v - u) * 20000.0f, -5000.0f, 5000.0f);
      // A negative input maximum reverses the force here, as the division by it does for a driven
      // car.
      if (inputMax < 0.0f) F = -F;
    }
  } else {
    float g = 0.0f;
    for (int32_t w = 0; w < 2; ++w)
      if (r.frontPresent[w]) g += r.frontGrip[w];
    // W blends from no grip influence (0 gives m = 1) to the front wheels' mean grip (1). A
    // missing wheel adds nothing to the sum, which is still halved.
    const float m = g * 0.5f * W + (1.0f - W);
    const float T = (r.steeringLoad / inputMax) * m;
    const float t = std::fabs(T);
    // The power is taken of the absolute value, because pow gives NaN for a negative base with a
    // fractional exponent. The sign returns on the next line, reversed: a positive T gives a
    // negative force.
    const float x = exponent == 0.5f ? std::sqrt(t) : exponent == 2.0f ? t * t : std::pow(t, exponent);
    const float signedX = T > 0.0f ? -x : x;
    const float a = p.ffbSteerForceAverageWeight.value;
    // Weight 1 follows the new value alone, 0 never moves. With weight 0.25, an old value of 0.4
    // and a new one of 0.8 the result is 0.2 + 0.3 = 0.5. Only F is clamped below, so the stored
    // average may go beyond 1.
    const float next = a * signedX * p.ffbSteerForceOutputMax.value * m + (1.0f - a) * gSmoothedSteeringForce;
    // One non-finite reading would otherwise stay in the average for the whole process.
    if (std::isfinite(next)) gSmoothedSteeringForce = next;
    F = std::clamp(gSmoothedSteeringForce, -1.0f, 1.0f) * 10000.0f;
  }
  const int64_t thresh = Threshold(p.ffbSteerUpdateThresh);
  const int32_t offset = Trunc(F);
  const bool forceChanged = Distance(offset, steeringParams.offset) > thresh;

  int32_t period = kQuietPeriod, magnitude = 0;
  if (S != 0.0f && p.ffbSteerVibeFreqMult.value != 0.0f && p.ffbEffectsLevel.value >= 4 && (!r.assisted || mimic)) {
    period = Trunc(periodNumerator[0] / S);
    // Slow wheels fall out here: with multiplier 1, 3 rad/s gives 2094395 and stays quiet, while 4
    // rad/s gives 1570796 and vibrates. An infinite numerator ends up quiet too.
    if (period > 0 && period <= kLongestPeriod) {
      magnitude = std::clamp(Trunc(p.ffbSteerVibeSlope.value * S + p.ffbSteerVibeZeroMagnitude.value * 10000.0f), 0,
                             10000);
    } else {
      period = kQuietPeriod;
    }
  }
  const bool due = Distance(steeringParams.period, period) > thresh ||
                   (magnitude == 0 && steeringParams.magnitude != 0) || forceChanged ||
                   p.ffbSteerUpdateThresh.value == 0.0f;
  if (!due && !paused) return;
  steeringParams.phase = 0;
  // While paused this is sent at every call. The zeros become the stored values, so the first
  // frame after the pause is compared with them.
  if (paused) {
    steeringParams.magnitude = steeringParams.offset = 0;
    steeringParams.period = 1;
  } else {
    steeringParams.magnitude = magnitude;
    steeringParams.offset = offset;
    steeringParams.period = period;
  }
  SetParams(kSteering, kUpdateFlags);
}

void ForceFeedback::UpdateEngine(const ForceFeedbackReadings& r, float R) {
  const PlayerFile& p = gPlayerFile;
  const float E = r.engineSpeed;
  // The brake only takes the axis if its effect was really created; otherwise the engine keeps
  // vibrating while braking.
  const bool sharedWithBrake = slots[kBrake].created && roleAxis[kRoleBrake] == roleAxis[kRoleThrottle] &&
                               roleController[kRoleBrake] == roleController[kRoleThrottle];
  int32_t period = kQuietPeriod, magnitude = 0;
  float offset = 0.0f;
  if (E <= 0.0f || paused || (r.brake != 0.0f && R != 0.0f && sharedWithBrake) ||
      (r.assisted && p.mimicSteering.value == 0)) {
    // quiet: the brake vibration takes a shared axis while braking
  } else if (p.ffbDeviceType.value == 3) {
    // 6.8965516 is the 32-bit float nearest 10000 / 1450.
    const int32_t q = std::max(Trunc((E - 400.0f) * 6.8965516f), 0);
    // On a pad the engine is felt as a steady offset and the magnitude stays 0. At 400 rad/s or
    // less q is 0; at 1125 rad/s it is about 5000, which the zero-magnitude setting then scales.
    period = q;
    offset = std::clamp(static_cast<float>(q) * p.ffbThrottleVibeZeroMagnitude.value, -10000.0f, 10000.0f);
  } else {
    // A negative multiplier gives a negative period, of which only the size counts.
    period = Abs(Trunc(periodNumerator[1] / E));
    if (period == 0 || period > kQuietPeriod) {
      period = kQuietPeriod;
    } else {
      // The slope is per rad/s: slope 5 at 400 rad/s with zero magnitude 0.1 gives 2000 + 1000 =
      // 3000.
      magnitude = std::clamp(
          Trunc(E * p.ffbThrottleVibeSlope.value + p.ffbThrottleVibeZeroMagnitude.value * 10000.0f), 0, 10000);
    }
  }
  if (!Due(p.ffbThrottleVibeUpdateThresh, paused, engineParams, period, magnitude)) return;
  engineParams.period = period;
  engineParams.magnitude = magnitude;
  engineParams.offset = Trunc(offset);
  SetParams(kEngine, kUpdateFlags);
}

void ForceFeedback::UpdateBrake(const ForceFeedbackReadings& r, float R) {
  const PlayerFile& p = gPlayerFile;
  const float b = r.brake;
  int32_t period = kQuietPeriod, magnitude = 0;
  // The period follows the rear wheels, so braking with both of them at a standstill is quiet.
  if (b > 0.0f && R != 0.0f && !paused && (!r.assisted || p.mimicSteering.value != 0)) {
    period = Abs(Trunc(periodNumerator[2] / R));
    if (period != 0 && period <= kLongestPeriod) {
      // Unlike the engine's, this slope is a fraction of full strength: half brake, slope 0.4 and
      // zero magnitude 0.1 give 2000 + 1000 = 3000.
      magnitude = std::clamp(
          Trunc(b * p.ffbBrakeVibeSlope.value * 10000.0f + p.ffbBrakeVibeZeroMagnitude.value * 10000.0f), 0, 10000);
    } else {
      period = kQuietPeriod;
    }
  }
  if (!Due(p.ffbBrakeVibeUpdateThresh, paused, brakeParams, period, magnitude)) return;
  brakeParams.period = period;
  brakeParams.magnitude = magnitude;
  SetParams(kBrake, kUpdateFlags);
}

void ForceFeedback::UpdateJolt(const ForceFeedbackReadings& r, float S) {
  const PlayerFile& p = gPlayerFile;
  const bool pad = p.ffbDeviceType.value == 3;
  // A pad also jolts when the surfaces under the wheels change: four dry wheels sum to 24, one
  // moving to grass makes 26. Changes that leave the sum equal go unnoticed. An old sum of 0 means
  // no surface was known, so the first one found adds no force.
  if (pad && surfaceSumNow != surfaceSumBefore) {
    const int32_t old = surfaceSumBefore;
    surfaceSumBefore = surfaceSumNow;
    if (old != 0) contactForce[0] += S / 300.0f * 40000.0f;
  }
  const double* f = contactForce;
  if (f[0] == 0.0 && f[1] == 0.0 && f[2] == 0.0) return;
  double lx = 0.0, lz = 0.0;
  if (r.hasMatrix) {
    const double* m = r.matrix;
    // Multiplies by the transposed matrix, giving the force along the body's own x and z axes.
    // Without a matrix both stay 0.
    lx = m[0] * f[0] + m[3] * f[1] + m[6] * f[2];
    lz = m[2] * f[0] + m[5] * f[1] + m[8] * f[2];
  }
  plat::input::EffectParams& e = slots[kJolt].effect;
  if (pad && roleController[kRoleSteering] >= 0) {
    e.directions[0] = e.directions[1] = 1;
  } else if (roleController[kRoleSteering] >= 0 && roleController[kRoleSteering] == roleController[kRoleBrake] &&
             p.ffbBrakeFxOnSteerAxis.value == 0) {
    // Only the two-axis wheel case points the jolt along the force; the other cases keep fixed
    // directions.
    e.directions[0] = Trunc(lx);
    e.directions[1] = Trunc(-lz);
  } else {
    e.directions[0] = 1;
  }
  const double length = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
  // The strength uses the whole force, vertical part included. A force of 4000 at setting 1 gives
  // 400. A negative setting gives a negative magnitude, hence the lower limit.
  joltParams.magnitude = std::clamp(Trunc(length * p.ffbJoltMagnitude.value * 0.1), -10000, 10000);
  SetParams(kJolt, plat::input::kSetTypeSpecific | plat::input::kSetDirection | plat::input::kSetNoRestart);
  // Plays once, after the new parameters are in place.
  if (slots[kJolt].handle != nullptr) slots[kJolt].handle->Start(1);
}

void ForceFeedback::UpdateRumble(const ForceFeedbackReadings& r, float S, float P) {
  const PlayerFile& p = gPlayerFile;
  const bool pad = p.ffbDeviceType.value == 3;
  const bool mimic = p.mimicSteering.value != 0;
  const float mag = p.ffbRumbleStripMagnitude.value;
  if (S == 0.0f || (rumbleNow == 0 && !(pad && roughNow != 0)) || (r.assisted && !mimic)) {
    // Stops the effect once, on leaving the strip or rough ground; clearing the flags keeps later
    // frames from stopping it again.
    if (rumbleBefore != 0 || (pad && roughBefore != 0)) {
      rumbleNow = rumbleBefore = roughNow = roughBefore = 0;
      if (slots[kRumble].handle != nullptr) slots[kRumble].handle->Stop();
    }
    return;
  }
  int32_t period = 0, magnitude = 0;
  float offset = 0.0f;
  if (pad) {
    const float base = S / 300.0f;
    // At 150 rad/s base is 0.5: a strip gives an offset of 5000 times the setting, rough ground
    // 4000 times it plus a vibration of three quarters of that.
    if (rumbleNow != 0) {
      period = Trunc(base * 10000.0f);
      offset = mag * base * 10000.0f;
    } else {
      offset = mag * base * 8000.0f;
      magnitude = Trunc(offset * 0.75f);
      period = Trunc(2.0f * periodNumerator[3] / S);
    }
    offset = std::clamp(offset, -10000.0f, 10000.0f);
  } else {
    period = Trunc(periodNumerator[3] / S);
    if (period > kLongestPeriod) {
      period = kQuietPeriod;
    } else {
      magnitude = std::clamp(Trunc(mag * 10000.0f), 0, 10000);
      offset = std::clamp(static_cast<float>(rumbleParams.magnitude) * p.ffbRumbleStripPullFactor.value * P,
                          -10000.0f, 10000.0f);
    }
  }
  // The stop above ended the effect, so coming back onto a strip or rough ground has to start it
  // again.
  if (rumbleBefore == 0 && roughBefore == 0) {
    SetParams(kRumble, plat::input::kSetTypeSpecific | plat::input::kSetStart);
  } else if (Due(p.ffbRumbleStripUpdateThresh, paused, rumbleParams, period, magnitude)) {
    if (paused) {
      rumbleParams.magnitude = rumbleParams.offset = 0;
      rumbleParams.period = kQuietPeriod;
    } else {
      rumbleParams.magnitude = magnitude;
      rumbleParams.offset = Trunc(offset);
      rumbleParams.period = period;
    }
    SetParams(kRumble, kUpdateFlags);
  }
  rumbleBefore = rumbleNow;
  roughBefore = roughNow;
}

void ForceFeedback::Update(const ForceFeedbackReadings& r, HWInput& input, bool game_paused) {
  const PlayerFile& p = gPlayerFile;
  // The commands go out only when the pause state changes. paused must be set before the updates
  // below, which read it.
  if (game_paused != paused) {
    const auto command =
        game_paused ? plat::input::FeedbackCommand::kActuatorsOff : plat::input::FeedbackCommand::kActuatorsOn;
    // A controller shared by several roles hears it once per role.
    for (int32_t role = 0; role < kRoles; ++role) {
      const int32_t c = roleController[role];
      if (c >= 0 && c < HWInput::kControllerSlots && input.controllers[c].device.device != nullptr)
        input.controllers[c].device.device->SendFeedbackCommand(command);
    }
    paused = game_paused;
  }
  // S is the front right wheel's speed, the front left's if that wheel is missing, and 0 without
  // either.
  const float S = r.frontPresent[1]   ? std::fabs(r.wheelSpin[1])
                  : r.frontPresent[0] ? std::fabs(r.wheelSpin[0])
                                      : 0.0f;
  const float R = std::max(std::fabs(r.wheelSpin[2]), std::fabs(r.wheelSpin[3]));
  // Left wheels pull one way and right ones the other, front wheels four times as strongly as rear
  // ones. Both left wheels on a strip give 1.25, both front wheels cancel out.
  constexpr float kPull[4] = {1.0f, -1.0f, 0.25f, -0.25f};
  rumbleNow = roughNow = 0;
  int64_t surfaceSum = 0;
  float P = 0.0f, G = 0.2f;
  for (int32_t w = 0; w < 4; ++w) {
    const int32_t kind = r.surface[w];
    if (kind == 0) continue;
    surfaceSum += kind;
    // From 0.2, each front wheel on dry or wet road adds 0.4, so two of them bring the grip weight
    // to its full setting.
    if ((kind == 6 || kind == 7) && w < 2) G += 0.4f;
    if (kind == 9 || kind == 10) roughNow = 1;
    if (kind == 11) {
      rumbleNow = 1;
      P += kPull[w];
    }
  }
  surfaceSumNow = SaturatingTruncate(static_cast<double>(surfaceSum));
  if (r.assisted) {
    P = 0.0f;
    // Clearing the flags makes UpdateRumble stop an effect that is still running.
    if (p.mimicSteering.value == 0) rumbleNow = roughNow = 0;
  }
  const float W = p.ffbSteerForceGripWeight.value * G;

  if (slots[kSteering].created) UpdateSteering(r, input, S, W);
  if (slots[kEngine].created) UpdateEngine(r, R);
  if (slots[kBrake].created) UpdateBrake(r, R);
  if (slots[kJolt].created && !r.assisted && !paused) UpdateJolt(r, S);
  if (slots[kRumble].created) UpdateRumble(r, S, P);
  // Cleared even when no jolt was played, so a contact during a pause does not kick afterwards.
  contactForce[0] = contactForce[1] = contactForce[2] = 0.0;
}
