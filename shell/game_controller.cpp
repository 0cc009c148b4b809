/*
 * Attaches a game controller and turns its raw readings into calibrated axis values from -1 to 1,
 * plus hats and buttons. Attach opens the device and ends in ReadCapabilities, which has
 * ReadAxisRange derive centre, dead band and scales for each axis. ReadState then applies those
 * derived values on each call, so a calibration change must go through SetAxisCalibration to take
 * effect. Controllers share the input layer and the reacquire time held in gHWInput.
 */
#include "shell/game_controller.h"

#include <algorithm>

#include "engine/vidman.h"
#include "shell/hwinput.h"

using plat::input::Result;

namespace {
constexpr double kReacquireEvery_s = 3.0;

// Blends a straight line with a square, leaving 0 and 1 fixed for every s. For v = 0.5, s = 0
// gives 0.25, s = 1 gives 0.5 and s = 2 gives 0.75.
float Curve(float v, float s) { return s == 1.0f ? v : ((1.0f - s) * v + s) * v; }
}  // namespace

int32_t GameController::Attach(uint32_t window) {
  for (int32_t a = 0; a < kAxes; ++a) {
    deadZone[a] = 0.05f;
    sensitivity[a] = 1.0f;
  }
  plat::input::Layer* layer = gHWInput.directInput.get();
  if (layer == nullptr) return -1;
  // A slot already given a joystick through SetDeviceInstance skips the search and keeps that
  // device.
  if (device.type != InputDevice::kTypeJoystick) {
    gHWInput.controllerCount = 0;
    if (!device.Enumerate(*layer, InputDevice::kTypeJoystick)) return -1;
  }
  if (!device.Create(*layer)) return -1;
  plat::input::Device& d = *device.device;
  // DirectInput accepts a new data format or cooperative level only while the device is not
  // acquired.
  d.Unacquire();
  if (d.SetDataFormat(plat::input::DataFormat::kController) != Result::kOk) return -1;
  if (d.SetCooperativeLevel(window, plat::input::kExclusive | plat::input::kBackground) != Result::kOk) return -1;
  if (d.GetCapabilities(device.capabilities) != Result::kOk) return -1;
  // The device's own dead zone is turned off because ReadState applies one per axis.
  d.SetDeadZone(0);
  d.Acquire();
  return ReadCapabilities();
}

void GameController::SetDeviceInstance(int32_t type, const plat::input::DeviceInstance& instance) {
  device.type = type;
  device.instance = instance;
}

int32_t GameController::ReadCapabilities() {
  flags = 0;
  if (device.device == nullptr) return -1;
  plat::input::Device& d = *device.device;
  d.Poll();
  plat::input::ControllerState state;
  if (d.GetDeviceState(&state, plat::input::kControllerStateBytes) != Result::kOk) return -1;
  // Set once a state read has worked, so a device that cannot be read leaves flags at 0.
  flags = kPresent;
  if (d.GetCapabilities(device.capabilities) != Result::kOk) return -1;
  for (int32_t h = 0; h < kHats; ++h)
    if (device.capabilities.hats > h) flags |= kHatBits[h];
  if (device.capabilities.attached)
    for (int32_t a = 0; a < kAxes; ++a) ReadAxisRange(a * 4);
  return 0;
}

// With a range of 0 to 1000, centre 0.5 and dead zone 0.1, the centre is 500, the half band 50 and
// both scales 1/450. Zero spans give a scale of 0 instead of a division by zero.
void GameController::ReadAxisRange(int32_t offset) {
  const int32_t a = plat::input::AxisOfOffset(offset);
  int32_t lo = 0, hi = 0;
  if (a < 0 || device.device == nullptr || device.device->GetAxisRange(offset, lo, hi) != Result::kOk) return;
  const float m = static_cast<float>(lo), M = static_cast<float>(hi);
  const float span = M - m;
  rawMinimum[a] = m;
  rawScale[a] = span != 0.0f ? 1.0f / span : 0.0f;
  centreRaw[a] = m + centre[a] * span;
  halfBand[a] = span * deadZone[a] / 2.0f;
  const float below = centreRaw[a] - (m + halfBand[a]);
  negativeScale[a] = below != 0.0f ? 1.0f / below : 0.0f;
  const float above = (M - halfBand[a]) - centreRaw[a];
  positiveScale[a] = above != 0.0f ? 1.0f / above : 0.0f;
}

void GameController::SetAxisCalibration(int32_t axis, float sensitivity_factor, float dead_zone,
                                        float centre_fraction) {
  if (axis < 0 || axis >= kAxes) return;
  deadZone[axis] = std::clamp(dead_zone, 0.0f, 1.0f);
  sensitivity[axis] = std::max(sensitivity_factor, 0.0f);
  centre[axis] = std::clamp(centre_fraction, 0.0f, 1.0f);
  // The derived values still reflect the old settings until the ranges are read again.
  ReadCapabilities();
}

void GameController::ReadState() {
  if (device.device == nullptr) return;
  plat::input::Device& d = *device.device;
  d.Poll();
  plat::input::ControllerState state;
  Result r = d.GetDeviceState(&state, plat::input::kControllerStateBytes);
  if (r == Result::kNotAcquired || r == Result::kInputLost) {
    // Attempts are at least three seconds apart across all controllers: after one at 10.0, the
    // next comes at 13.0 or later. Until then the last values stay in place.
    if (gVidMan.realElapsed < gHWInput.lastReacquire_s + kReacquireEvery_s) return;
    gHWInput.lastReacquire_s = gVidMan.realElapsed;
    if (d.Acquire() != Result::kOk) return;
    r = d.GetDeviceState(&state, plat::input::kControllerStateBytes);
  }
  if (r != Result::kOk) return;
  for (int32_t a = 0; a < kAxes; ++a) {
    const float x = static_cast<float>(state.axes[a]);
    const float c = centreRaw[a], h = halfBand[a];
    raw[a] = x;
    if (x == 0.0f) {
      value[a] = -1.0f;
    } else if (x < c) {
      const float t = x + h;
      // The reading is moved towards the centre by the half band, and crossing it means 0. With
      // the range above and sensitivity 1, 480 gives 0 and 250 gives -(500 - 300)/450, about
      // -0.44.
      value[a] = t > c ? 0.0f : -Curve(std::min((c - t) * negativeScale[a], 1.0f), sensitivity[a]);
    } else {
      const float t = x - h;
      value[a] = t < c ? 0.0f : Curve(std::min((t - c) * positiveScale[a], 1.0f), sensitivity[a]);
    }
  }
  for (int32_t h = 0; h < kHats; ++h) hats[h] = state.hats[h];
  for (int32_t b = 0; b < kButtons; ++b) buttons[b] = (state.buttons[b] & 0x80) != 0 ? 1 : 0;
}

void GameController::Release() {
  device.type = 0;
  if (device.device == nullptr) return;
  device.device->Unacquire();
  device.device.reset();
}

const char* GameController::GetName() const { return device.device != nullptr ? device.instance.name : nullptr; }
