// Force-feedback effects from any FF settings, controllers and car readings: they are
// created, updated for a few frames and released on the scripted layer.
//
// Layout (little-endian): u8 device type, effects level, wave types x 4, throttle and
// brake on the steering axis, mimic steering; 35 f32 settings in the order below; per controller u8 flags (bit 0
// force feedback) and u8 actuator mask; u8 source ids of Steer Left, Steer Right,
// Accelerate, Brake; then frames (at most 8) of: u8 flags (bits 0-1 front present,
// 2 assisted, 3 matrix, 4 paused), u8 surface kinds x 4, f32 spins x 4, engine speed,
// brake, steering, steering load, grips x 2, matrix x 9, contact force x 3.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz/byte_reader.h"
#include "platform/input/scripted_layer.h"
#include "shell/game.h"
#include "shell/hwinput.h"
#include "shell/plrfile.h"
#include "tests/support/reset_managers.h"

namespace {

constexpr int32_t kMaxFrames = 8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  swtest::ResetAllManagers();
  PlayerFile& p = gPlayerFile;
  swfuzz::ByteReader r{data, size};
  uint8_t b = 0;
  IntSetting* ints[] = {&p.ffbDeviceType,       &p.ffbEffectsLevel,         &p.ffbSteerVibeWaveType,
                        &p.ffbThrottleVibeWaveType, &p.ffbBrakeVibeWaveType, &p.ffbRumbleStripWaveType,
                        &p.ffbThrottleFxOnSteerAxis, &p.ffbBrakeFxOnSteerAxis};
  for (IntSetting* s : ints) {
    if (!r.U8(b)) return 0;
    s->SetClamped(b);
  }
  if (!r.U8(b)) return 0;
  p.mimicSteering.SetClamped(b & 1);
  FloatSetting* floats[] = {
      &p.ffbGain, &p.ffbSteerVibeFreqMult, &p.ffbSteerVibeZeroMagnitude, &p.ffbSteerVibeSlope,
      &p.ffbSteerForceAverageWeight, &p.ffbSteerForceExponent, &p.ffbSteerForceInputMax,
      &p.ffbSteerForceOutputMax, &p.ffbSteerForceGripWeight, &p.ffbSteerUpdateThresh,
      &p.ffbSteerFrictionCoefficient, &p.ffbSteerFrictionSaturation, &p.ffbSteerDamperCoefficient,
      &p.ffbSteerDamperSaturation, &p.ffbThrottleVibeFreqMult, &p.ffbThrottleVibeZeroMagnitude,
      &p.ffbThrottleVibeSlope, &p.ffbThrottleVibeUpdateThresh, &p.ffbBrakeVibeFreqMult,
      &p.ffbBrakeVibeZeroMagnitude, &p.ffbBrakeVibeSlope, &p.ffbBrakeVibeUpdateThresh,
      &p.ffbRumbleStripMagnitude, &p.ffbRumbleStripFreqMult, &p.ffbRumbleStripPullFactor,
      &p.ffbRumbleStripUpdateThresh, &p.ffbJoltMagnitude, &p.springCoefficientPos[0][0],
      &p.springCoefficientNeg[0][0], &p.springSaturationPos[0][0], &p.springSaturationNeg[0][0],
      &p.springCoefficientPos[1][0], &p.springCoefficientNeg[1][0], &p.springSaturationPos[1][0],
      &p.springSaturationNeg[1][0]};
  for (FloatSetting* s : floats) {
    float v = 0.0f;
    if (!r.F32(v)) return 0;
    s->SetClamped(v);
  }
  auto script = std::make_shared<plat::input::Script>();
  script->AddKeyboard("Keyboard");
  for (int32_t c = 0; c < 2; ++c) {
    const int32_t index = script->AddController(c == 0 ? "Wheel" : "Pedals");
    uint8_t flags = 0, mask = 0;
    if (!r.U8(flags) || !r.U8(mask)) return 0;
    if ((flags & 1) == 0) continue;
    script->SetActuators(index, {});
    for (int32_t a = 0; a < plat::input::kAxes; ++a) script->Dev(index).actuator[a] = (mask >> a & 1) != 0;
  }
  for (int32_t control : {controls::kSteerLeft, controls::kSteerRight, controls::kAccelerate, controls::kBrake}) {
    if (!r.U8(b)) return 0;
    p.controls[control].Set(1, b);
  }
  gHWInput.layerForTest = [script](int32_t&) { return plat::input::MakeScriptedLayer(script); };
  if (gHWInput.Setup() != 0) return 0;
  gHWInput.Init();
  gHWInput.Restart();
  for (int32_t f = 0; f < kMaxFrames; ++f) {
    ForceFeedbackReadings in;
    uint8_t flags = 0;
    if (!r.U8(flags)) break;
    in.frontPresent[0] = (flags & 1) != 0;
    in.frontPresent[1] = (flags & 2) != 0;
    in.assisted = (flags & 4) != 0;
    in.hasMatrix = (flags & 8) != 0;
    gGame.paused = (flags & 16) != 0;
    bool ok = true;
    for (int32_t& s : in.surface) ok = ok && r.U8(b) && ((s = b), true);
    for (float& s : in.wheelSpin) ok = ok && r.F32(s);
    ok = ok && r.F32(in.engineSpeed) && r.F32(in.brake) && r.F32(in.steering) && r.F32(in.steeringLoad) &&
         r.F32(in.frontGrip[0]) && r.F32(in.frontGrip[1]);
    for (double& m : in.matrix) {
      float v = 0.0f;
      ok = ok && r.F32(v);
      m = v;
    }
    double force[3] = {};
    for (double& v : force) {
      float x = 0.0f;
      ok = ok && r.F32(x);
      v = x;
    }
    if (!ok) break;
    const double torque[3] = {};
    gHWInput.AddFeedbackForce(force, torque);
    gHWInput.UpdateForceFeedback(in);
  }
  gHWInput.Post();
  gHWInput.Exit();
  return 0;
}
