// The car placed every frame: body, tyres and spindles at their stored poses, the
// disc glow, the steering wheel and the lights.
#include <cfloat>
#include <cmath>

#include "ai/race_clock.h"
#include "ai/weather.h"
#include "common/rotation.h"
#include "engine/instance.h"
#include "engine/mesh.h"
#include "presentation/vehgfx.h"
#include "shell/plrfile.h"

namespace {

constexpr float kSteerSmoothing = 0.05f;
constexpr float kSteeringWheelLock_rad = 2.0943952f;  // 120 degrees at full lock
constexpr float kBlinkOn_s = 0.335f;

void PlaceAt(VornInstance* in, const float p[3], const float a[3]) {
  if (in) in->SetPositionOrientation(p[0], p[1], p[2], a[0], a[1], a[2]);
}

}  // namespace

void VehicleGraphics::SetInstancePose() {
  if (!bodyInstance) return;
  float o[3];
  for (int r = 0; r < 3; ++r)
    o[r] = matrix[3 * r] * bodyOffset[0] + matrix[3 * r + 1] * bodyOffset[1] + matrix[3 * r + 2] * bodyOffset[2];
  const float p[3] = {position[0] + o[0], position[1] + o[1], position[2] + o[2]};
  PlaceAt(bodyInstance, p, angles);
}

void VehicleGraphics::PlaceWheel(int32_t w) {
  const Wheel& wheel = wheels[w];
  const float p[3] = {wheelRestOffset[w][0], wheelRestOffset[w][1] + wheel.height_m, wheelRestOffset[w][2]};
  // The tyre spins about the axle and steers; the spindle only steers.
  const float tyre[3] = {wheel.spinAngle, wheel.steerAngle, 0.0f};
  const float spindle[3] = {0.0f, wheel.steerAngle, 0.0f};
  PlaceAt(partInstances[w], p, tyre);
  if (spindles[w].instance != partInstances[w]) PlaceAt(spindles[w].instance, p, spindle);
}

void VehicleGraphics::SetDiscGlow(int32_t w) {
  const float level = discGlow[w];
  uint32_t alpha = 0;
  if (level > 0.0f) alpha = level >= 1.0f ? 254u : static_cast<uint32_t>(level * 254.0f + 0.5f);
  const uint32_t colour = alpha << 24 | 0xFFFFFFu;
  for (VornMesh* m : discGlowMeshes[w]) {
    if (!m) continue;
    const int n = m->GetVertexCount();
    for (int i = 0; i < n; ++i) {
      VornVertexRef v;
      int surface = 0;
      if (m->LocateVertex(i, &v, &surface) != 0 || !v.valid()) break;
      v.SetColour(colour);
    }
    m->MarkVerticesChanged();
  }
}

void VehicleGraphics::UpdateInstances() {
  if (!bodyInstance) return;
  SettleDeformation();
  // 1. Poses.
  SetInstancePose();
  for (int32_t w = 0; w < kWheelParts; ++w)
    if (partInstances[w] && !partDetached[w]) PlaceWheel(w);
  // 2. Disc glow.
  for (int32_t w = 0; w < kWheelParts; ++w) SetDiscGlow(w);
  // 3. The suspension, near the camera only (the server has no main view).
  MorphSuspension();
  // 4. Steering: the local player's car shows its raw steer, the others a smoothed one.
  smoothedSteer = kSteerSmoothing * rawSteer + (1.0f - kSteerSmoothing) * smoothedSteer;
  const float steer = localCar ? rawSteer : smoothedSteer;
  if (VornInstance* wheel = named[kSteeringWheel]) {
    const float* ax = steeringWheelAxis;
    const float len = std::sqrt(ax[0] * ax[0] + ax[1] * ax[1] + ax[2] * ax[2]);
    if (len > 0.0f) {
      const float angle = steer * kSteeringWheelLock_rad / len;
      const float turn[3] = {ax[0] * angle, ax[1] * angle, ax[2] * angle};
      float m[9], a[3];
      EulerToMatrix(steeringWheelRest, m);
      RotateMatrixAboutAxis(m, turn, a);
      wheel->SetOrientation(a[0], a[1], a[2]);
    }
  }
  // 5. Arms.
  UpdateArms(steer);
  // 6. Rain light: blinking on request, else by the track's wetness; never off a road course.
  const float now = RaceClock();
  bool rain = false;
  if (blinkRequest) {
    rain = blinkPeriod_s > 0.0f && std::fmod(now, blinkPeriod_s) < kBlinkOn_s;
  } else {
    rain = (gWeatherMan.onPathWetness + gWeatherMan.offPathWetness) * 0.5f > rainLightThreshold && rainLightEnabled;
  }
  if (rain != rainLightOn && rainLightEnabled) {
    rainLightOn = rain;
    if (named[kRainLight]) named[kRainLight]->SetMaterialFrame(rain ? 1 : 0, nullptr, 0);
  }
  // 7. Brake light, on change only.
  if (brakeLight != brakeLightShown) {
    brakeLightShown = brakeLight;
    if (named[kBrakeLight]) named[kBrakeLight]->SetMaterialFrame(brakeLight ? 1 : 0, nullptr, 0);
  }
  // 8. Backfire.
  const float age = now - backfireStart_s;
  int32_t frame = 0;
  if (age > 0.0f && age < backfireDuration_s) frame = static_cast<int32_t>(std::floor(age * BackfireAnimSpeed() + 0.5f));
  if (frame != backfireFrame) {
    backfireFrame = frame;
    if (VornInstance* fire = named[kBackfire]) {
      fire->SetMaterialFrame(0, nullptr, 0);
      fire->SetMaterialFrame(frame, nullptr, 0);
    }
  }
}

float VehicleGraphics::BackfireAnimSpeed() {
  const float speed = gPlayerFile.backfireAnimSpeed.value;
  return std::isfinite(speed) && speed > 1.0f ? speed : 1.0f;
}

void VehicleGraphics::StartBackfire() { backfireStart_s = RaceClock(); }
