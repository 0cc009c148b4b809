// The camera manager's drawn frame: keys, the viewed car, the view, the mirror and
// the listener. Runs in the instant-replay loop and the front end's 3-D displays.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "audio/device.h"
#include "audio/sound.h"
#include "common/rotation.h"
#include "engine/bitmap.h"
#include "engine/device.h"
#include "engine/engine.h"
#include "engine/instance.h"
#include "engine/maths.h"
#include "engine/material.h"
#include "engine/mesh.h"
#include "engine/scene.h"
#include "engine/texture.h"
#include "engine/vidman.h"
#include "engine/view.h"
#include "frontend/options.h"
#include "presentation/Replay.h"
#include "presentation/camera_manager.h"
#include "presentation/specialfx.h"
#include "presentation/util.h"
#include "presentation/vehgfx.h"
#include "race/dynman.h"
#include "shell/game.h"
#include "shell/hwinput.h"
#include "shell/mouse_cursors.h"
#include "shell/plrfile.h"
#include "shell/vehicle_list.h"

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kTwoPi = 2.0f * kPi;
constexpr float kFreePitchLow = -kPi / 2.0f, kFreePitchHigh = 0.9424779f;
constexpr float kShakeRange2 = 250.0f, kShakeSpeed = 35.0f;
constexpr float kMph = 0.44704f;

namespace key {
constexpr int32_t kInsert = 210, kDelete = 211, kHome = 199, kEnd = 207, kPageDown = 209, kPageUp = 201;
constexpr int32_t kPadMinus = 74, kPadPlus = 78, kPadEnter = 156, kF1 = 59, kPadSlash = 181, kPadStar = 55;
constexpr int32_t kPad7 = 71, kPad8 = 72, kPad9 = 73, kPad4 = 75, kPad5 = 76, kPad6 = 77, kPad2 = 80;
}  // namespace key

namespace control {
constexpr int32_t kLookLeft = 12, kLookRight = 13, kLookBehind = 14, kZeroHeadTracker = 41, kLookUp = 51,
                  kLookDown = 52, kLookRollLeft = 53, kLookRollRight = 54;
}  // namespace control

// Besides unlocking mouse look and the free-look keys, this lifts the limits UpdateView puts on
// type 1 cameras and lets UpdateLookOffsets act on a camera of any name.
bool DeveloperMode() { return gPlayerFile.fidelityUnilateralNeutralizer.value != 0; }

int32_t KeyCode(uint16_t entry) { return entry & 0x0FFF; }

// The orientation turned by pi about its own vertical axis.
void TurnAround(float ori[3]) {
  float m[9];
  EulerToMatrix(ori, m);
  RotateMatrixY(m, kPi, ori);
}

float MoveTowards(float from, float to, float most) {
  if (to > from) return std::min(to, from + most);
  return std::max(to, from - most);
}

// A speed moved by its keys, limited to `limit` in size, else falling back to 0.
float StepSpeed(float speed, int32_t keys, float accel, float limit, float decel, float dt) {
  // keys is a net count, so opposite keys cancel and the speed decays as if none were held. With
  // speed 0.5, one key, accel 2 and dt 0.1 the result is 0.7 before the limit.
  if (keys != 0) {
    speed += static_cast<float>(keys) * accel * dt;
    const float l = std::fabs(limit);
    return std::clamp(speed, -l, l);
  }
  return MoveTowards(speed, 0.0f, std::fabs(decel) * dt);
}

VehicleSlot* ViewedCar() { return gDynMan.currentSlot; }

float RaceStep() {
  // In replay playback the size of the elapsed time is used, so a negative one still gives Track
  // and Shake a positive step.
  if (gReplayManager.mode == 2) return std::fabs(gReplayManager.GetElapsed());
  return static_cast<float>(gVidMan.frameStep);
}

constexpr uint32_t kMirrorGroup = 32;
constexpr float kMirrorRectSlack = 0.1f;

void MainViewBeforeRender(intptr_t) { gCameraManager.BeforeMainViewDrawn(); }
void RearViewBeforeRender(intptr_t) { gCameraManager.BeforeMirrorDrawn(); }

}  // namespace

void GetCarPoint(const VehicleSlot& car, CarPoint which, float pos[3], float ori[3]) {
  const VehicleDynamics& d = car.dynamics;
  if (d.graphics.bodyInstance) {
    float p[3], o[3];
    if (which == CarPoint::kEye) {
      float m[9];
      d.graphics.GetEyepoint(p, m);
      MatrixToEuler(m, o);
    } else if (which == CarPoint::kMirror) {
      d.graphics.GetMirrorPoint(p, o);
    } else {
      d.graphics.GetCameraTarget(p, o);
    }
    if (pos) std::memcpy(pos, p, sizeof p);
    if (ori) std::memcpy(ori, o, sizeof o);
    return;
  }
  float local[3] = {0, 0, 0};
  if (const VehicleEntry* e = gVehicleList.At(car.vehicleIndex)) {
    const float* p = which == CarPoint::kEye ? e->eyePoint : which == CarPoint::kMirror ? e->mirrorPos : e->cameraTarget;
    std::memcpy(local, p, sizeof local);
  }
  float m[9];
  EulerToMatrix(d.angles, m);
  for (int i = 0; i < 3; ++i) {
    // The local point is turned into the world by the car's rotation matrix and then moved by its
    // position; in this branch the three kinds of point share the car's angles.
    if (pos) pos[i] = d.position[i] + m[3 * i] * local[0] + m[3 * i + 1] * local[1] + m[3 * i + 2] * local[2];
    if (ori) ori[i] = d.angles[i];
  }
}

float CameraManager::ShapeHeadAngle(float a, float exponent) {
  // Zero has to leave here, since pow(0, 0) is 1 and a negative exponent would give infinity. An
  // exponent of 1 gives the angle back unreduced.
  if (a == 0.0f || exponent == 1.0f) return a;
  float m = std::fabs(a);
  if (m > kPi) {
    // Whole multiples of pi leave a remainder of 0 and are put back to pi, so full deflection does
    // not drop to none.
    m = std::fmod(m, kPi);
    if (m == 0.0f) m = kPi;
  }
  const float r = kPi * std::pow(m / kPi, exponent);
  if (!std::isfinite(r)) return 0.0f;
  return a < 0.0f ? -r : r;
}

void CameraManager::Update() {
  // Tried again each frame while rearView is null, because the scene, the main view or the
  // player's car may not exist yet.
  if (!rearView) SetUpMirror();
  VehicleSlot* car = ViewedCar();
  if ((!car || !car->HasFlag(VehicleSlot::kOnTrack)) && gDynMan.playerSlot)
    gDynMan.SetCurrentVehicle(gDynMan.playerSlot->slotId);
  // Remembered before the keys and the trackside choice, so a switch by either reaches UpdateView
  // as a change.
  Camera* before = current;
  HandleKeys(static_cast<float>(gVidMan.frameTime));
  if (controlMode == kAutoTrackside && ViewedCar()) {
    float target[3];
    GetCarPoint(*ViewedCar(), CarPoint::kCameraTarget, target, nullptr);
    ChooseTrackside(target);
  }
  UpdateView(current, current != before, true);
}

void CameraManager::HandleKeys(float dt) {
  // Script control shuts out the camera keys, but looking behind is still worked out below. The
  // handlers here each walk the same key events, so one key can act in more than one.
  if (controlMode != kScript) {
    for (uint16_t entry : gHWInput.KeyEvents()) {
      switch (KeyCode(entry)) {
        case key::kInsert: SelectByGroup("Drivable", 0); break;
        case key::kDelete: SelectByGroup("Drivable", 1); break;
        case key::kHome: SelectByGroup("Onboard", 0); break;
        case key::kEnd: SelectByGroup("Onboard", 1); break;
        case key::kPageDown: SelectByGroup("Swingman", 0); break;
        case key::kPageUp: SelectByGroup("Trackside", 0); break;
        case key::kPadMinus: CycleTarget(1); break;
        case key::kPadPlus: CycleTarget(0); break;
        case key::kPadEnter: CycleTarget(2); break;
        case key::kF1:
          if (rearView && (entry & Keyboard::kCtrl) == 0)
            gPlayerFile.rearview.SetClamped(gPlayerFile.rearview.value != 0 ? 0 : 1);
          break;
        case key::kPadSlash:
          if (DeveloperMode()) {
            const bool playback = gReplayManager.mode == 2;
            // Switching on needs phase kRun and either an inactive front end or replay playback;
            // otherwise the key switches mouse look off.
            const bool may = gGame.phase == Game::kRun && (!gOptions.IsFrontEndActive() || playback);
            SetMouseMode(may && !mouseLook);
            if (playback) {
              if (mouseLook) HideMouseCursor();
              else ShowMouseCursor();
            }
          }
          break;
        default: break;
      }
    }
    if (current && current->GetType() == 1) HandleOrbitKeys(dt);
    if (DeveloperMode()) HandleFreeLookKeys(dt);
  }
  UpdateLookBehind();
}

void CameraManager::HandleOrbitKeys(float dt) {
  static const float kUp[3] = {-1, 0, 0}, kDown[3] = {1, 0, 0}, kLeft[3] = {0, 1, 0}, kRight[3] = {0, -1, 0};
  for (uint16_t entry : gHWInput.KeyEvents()) {
    switch (KeyCode(entry)) {
      // Each key event changes the radius by 1.5 times dt, 0.03 at dt 0.02; outside developer mode
      // UpdateView then holds it within 4.5 and 5.75.
      case key::kPad7: current->SetSwingmanRadius(current->GetSwingmanRadius() + 1.5f * dt); break;
      case key::kPad9: current->SetSwingmanRadius(current->GetSwingmanRadius() - 1.5f * dt); break;
      case key::kPad8: current->Rotate(kUp, 1.0f, dt); break;
      case key::kPad2: current->Rotate(kDown, 1.0f, dt); break;
      case key::kPad4: current->Rotate(kLeft, 1.0f, dt); break;
      case key::kPad6: current->Rotate(kRight, 1.0f, dt); break;
      case key::kPad5: current->ResetTracking(); break;
      default: break;
    }
  }
}

void CameraManager::HandleFreeLookKeys(float dt) {
  const PlayerFile& p = gPlayerFile;
  int32_t pitch_keys = 0, yaw_keys = 0;
  // Type 1 cameras are left out because HandleOrbitKeys uses the same keypad keys to turn them.
  const bool keyboard_look = current && current->GetType() != 1;
  for (uint16_t entry : gHWInput.KeyEvents()) {
    const int32_t code = KeyCode(entry);
    if (code == key::kPadStar) ResetFreeLook();
    if (!keyboard_look) continue;
    switch (code) {
      case key::kPad8: --pitch_keys; break;
      case key::kPad2: ++pitch_keys; break;
      case key::kPad4: --yaw_keys; break;
      case key::kPad6: ++yaw_keys; break;
      case key::kPad5: ResetFreeLook(); break;
      default: break;
    }
  }
  if (mouseLook) {
    float h = 0.0f;
    if (current) current->GetFieldOfView(&h, nullptr);
    // The factor is 1/75, so mouse speed follows the zoom: a 75 degree view gives the full setting
    // and 37.5 degrees half of it. Without a camera h stays 0 and the motion is dropped.
    const float f = h * 0.013333334f;
    freeYaw += static_cast<float>(gHWInput.mouse.motionX) * p.freelookMouseYawSpeed.value * f;
    freePitch -= static_cast<float>(gHWInput.mouse.motionY) * p.freelookMousePitchSpeed.value * f;
    gHWInput.mouse.motionX = gHWInput.mouse.motionY = 0;
  }
  if (keyboard_look) {
    freePitchSpeed = StepSpeed(freePitchSpeed, pitch_keys, p.freelookKeyboardPitchAccel.value,
                               p.freelookKeyboardPitchSpeed.value, p.freelookKeyboardPitchDecel.value, dt);
    freeYawSpeed = StepSpeed(freeYawSpeed, yaw_keys, p.freelookKeyboardYawAccel.value,
                             p.freelookKeyboardYawSpeed.value, p.freelookKeyboardYawDecel.value, dt);
    freePitch += freePitchSpeed * dt;
    freeYaw += freeYawSpeed * dt;
  }
  // The angles accumulate from frame to frame, so a NaN or infinity let through here would never
  // wear off.
  if (!std::isfinite(freeYaw)) freeYaw = 0.0f;
  if (!std::isfinite(freePitch)) freePitch = 0.0f;
  // A remainder, never a subtract loop: a huge speed setting cannot hold the frame.
  if (freeYaw < 0.0f || freeYaw > kTwoPi) {
    // fmod keeps the sign of its first operand: -7 gives about -0.72, and adding a full turn
    // brings it to about 5.57.
    freeYaw = std::fmod(freeYaw, kTwoPi);
    if (freeYaw < 0.0f) freeYaw += kTwoPi;
  }
  // Pitch stops between -90 and 54 degrees; dropping the speed there lets a key the other way take
  // effect at once.
  if (freePitch <= kFreePitchLow || freePitch >= kFreePitchHigh) {
    freePitch = std::clamp(freePitch, kFreePitchLow, kFreePitchHigh);
    freePitchSpeed = 0.0f;
  }
}

void CameraManager::UpdateLookBehind() {
  const bool rear_key =
      gHWInput.ControlPressed(control::kLookBehind) ||
      (gPlayerFile.alternateRearlookActivation.value != 0 && gHWInput.ControlPressed(control::kLookLeft) &&
       gHWInput.ControlPressed(control::kLookRight));
  // Provisional: ApplyViews clears the flag again unless a "Drivable" camera, a rear view and a
  // viewed car are there to show it.
  lookBehind = current && (current->InGroup("Drivable") || current->InGroup("Swingman")) &&
               !gOptions.IsFrontEndActive() && rear_key;
}

bool CameraManager::CycleTarget(int32_t direction) {
  const int32_t n = gDynMan.ActiveCountBounded();
  if (n <= 0 || !gDynMan.activeList[0]) return false;
  VehicleSlot* before = ViewedCar();
  if (!before) gDynMan.SetCurrentVehicle(gDynMan.activeList[0]->slotId);
  VehicleSlot* from = ViewedCar();
  if (!from) return false;
  VehicleSlot* to = nullptr;
  if (direction == 2) {
    to = gDynMan.playerSlot;
  } else {
    const int32_t start = from->scoring.position;
    int32_t p = start;
    // Places form a ring of 1 to n: with three cars, one step ahead of place 1 is place 3. Places
    // without an on-track car are passed over, and k ends the search when the starting place
    // itself lies outside the ring.
    for (int32_t k = 0; k < n && !to; ++k) {
      p += direction == 1 ? 1 : -1;
      if (p > n) p = 1;
      if (p < 1) p = n;
      if (p == start) break;
      for (int32_t i = 0; i < n; ++i) {
        VehicleSlot* s = gDynMan.activeList[i];
        if (s && s->scoring.position == p && s->HasFlag(VehicleSlot::kOnTrack)) {
          to = s;
          break;
        }
      }
    }
  }
  if (!to) return false;
  gDynMan.SetCurrentVehicle(to->slotId);
  // The camera is checked after the car has changed, and "Swingman" takes over when Accepts turns
  // the current one down.
  if (current && !Accepts(current)) SelectByName("Swingman");
  if (current && current->GetType() == 2) current->ResetTracking();
  // UpdateView sets the view mode of the viewed car alone, so the car being left has to be put
  // back to mode 0 here.
  if (before) before->dynamics.graphics.SetViewMode(0, true);
  to->dynamics.graphics.SetViewMode(0, true);
  return true;
}

void CameraManager::UpdateView(Camera* camera, bool changed, bool apply) {
  if (!camera || !mainView) return;
  float previous_pos[3] = {0, 0, 0};
  if (changed) {
    if (!camera->IsNamed("Swingman")) camera->ResetTracking();
    if (previous) previous->GetPosition(previous_pos, nullptr);
  }
  if (firstUpdate) {
    camera->ResetTracking();
    firstUpdate = false;
  }
  VehicleSlot* car = ViewedCar();
  if (camera->GetType() == 1 && !DeveloperMode()) {
    float ori[3];
    camera->GetDefinitionPose(nullptr, ori);
    ori[0] = std::clamp(ori[0], -2.95f, -0.25f);
    camera->SetPose(nullptr, ori, false);
    camera->SetSwingmanRadius(std::clamp(camera->GetSwingmanRadius(), 4.5f, 5.75f));
  }
  const float step = RaceStep();
  if (car) {
    float pos[3], ori[3];
    GetCarPoint(*car, camera->IsNamed("Cockpit") ? CarPoint::kEye : CarPoint::kCameraTarget, pos, ori);
    camera->Track(pos, ori, car->dynamics.velocity, static_cast<float>(gVidMan.frameTime), step);
  }
  if (camera->ShakesNearCars()) {
    float at[3];
    camera->GetDefinitionPose(at, nullptr);
    const int32_t n = gDynMan.ActiveCountBounded();
    for (int32_t i = 0; i < n; ++i) {
      const VehicleSlot* s = gDynMan.activeList[i];
      if (!s) continue;
      const float* p = s->dynamics.position;
      const float* v = s->dynamics.velocity;
      const float d2 = (p[0] - at[0]) * (p[0] - at[0]) + (p[1] - at[1]) * (p[1] - at[1]) + (p[2] - at[2]) * (p[2] - at[2]);
      const float speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
      // Squared distance 250 is a range of about 15.8. Strength falls from 1 at the camera to 0 at
      // that edge, for example 0.6 at squared distance 100. The first qualifying car in list order
      // is used, not the nearest, so one frame shakes at most once.
      if (d2 < kShakeRange2 && speed > kShakeSpeed) {
        camera->Shake(1.0f - 0.004f * d2, step);
        break;
      }
    }
  }
  if (!apply) return;
  ApplyViews(camera, changed);
  // An all-zero previous position is taken to mean there was no camera to come from. Otherwise the
  // rain is shifted for the jump between the two positions.
  if (changed && gSpecialFX.rain && (previous_pos[0] != 0.0f || previous_pos[1] != 0.0f || previous_pos[2] != 0.0f)) {
    float now[3];
    camera->GetPosition(now, nullptr);
    gSpecialFX.rain->ShiftRain(now, previous_pos);
  }
  // Comes after ApplyViews, which may clear lookBehind and so change the mode asked for here.
  if (car) car->dynamics.graphics.SetViewMode(GetVehicleViewMode(), changed);
}

void CameraManager::UpdateLookOffsets(const Camera* camera, float dt) {
  const bool looks = camera && !gOptions.IsFrontEndActive() &&
                     (DeveloperMode() || camera->IsNamed("TvCockpit") || camera->IsNamed("NoseCam") ||
                      camera->IsNamed("Cockpit"));
  if (!looks) {
    // Dropped at once instead of easing back at the glance rate, so no offset carries over to a
    // camera that does not look around.
    for (float& o : lookOffset) o = 0.0f;
    return;
  }
  const PlayerFile& p = gPlayerFile;
  float head_yaw = 0.0f, head_pitch = 0.0f, head_roll = 0.0f;
  if (p.vfx3dHeadTracking.value == 1) {
    HeadTracker& t = gHWInput.headTracker;
    if (gHWInput.ControlPressed(control::kZeroHeadTracker)) t.ZeroSet();
    t.GetTracking();
    head_yaw = -ShapeHeadAngle(static_cast<float>(t.firstAngle) * kHeadTrackerScale, p.hmdYawExponent.value);
    head_pitch = ShapeHeadAngle(static_cast<float>(t.secondAngle) * kHeadTrackerScale, p.hmdPitchExponent.value);
    head_roll = ShapeHeadAngle(static_cast<float>(t.thirdAngle) * kHeadTrackerScale, p.hmdRollExponent.value);
  }
  const HWInput& in = gHWInput;
  const float steering = ViewedCar() ? ViewedCar()->dynamics.steering : 0.0f;
  // The order is pitch, yaw, roll. Opposite controls cancel, head angles add to them, and yaw also
  // turns with the steering: full right at glance angle 0.5 with the wheel straight aims at 0.5.
  const float target[3] = {
      p.lookUpDownAngle.value * (in.ControlValue(control::kLookUp) - in.ControlValue(control::kLookDown) + head_pitch),
      p.lookaheadAngle.value * steering +
          p.glanceAngle.value *
              (in.ControlValue(control::kLookRight) - in.ControlValue(control::kLookLeft) + head_yaw),
      p.lookRollAngle.value *
          (in.ControlValue(control::kLookRollRight) - in.ControlValue(control::kLookRollLeft) + head_roll)};
  const float rate = p.glanceRate.value;
  for (int k = 0; k < 3; ++k) {
    // A target that is not finite counts as 0, since lookOffset is kept between frames. A rate of
    // 0 jumps to the target; rate 2 with dt 0.02 moves at most 0.04 a frame.
    const float t = std::isfinite(target[k]) ? target[k] : 0.0f;
    lookOffset[k] = rate != 0.0f ? MoveTowards(lookOffset[k], t, rate * dt) : t;
  }
}

void CameraManager::ApplyViews(Camera* camera, bool changed) {
  float h = 0.0f, v = 0.0f, near_d = 0.0f, far_d = 0.0f, pos[3], ori[3];
  camera->GetFieldOfView(&h, &v);
  camera->GetClipPlanes(&near_d, &far_d);
  camera->GetPosition(pos, ori);
  VehicleSlot* car = ViewedCar();
  // Settles lookBehind for this frame, before MirrorDrawn, PlaceMirror and GetVehicleViewMode
  // depend on it.
  if (lookBehind && rearView && car && camera->InGroup("Drivable")) {
    GetCarPoint(*car, CarPoint::kMirror, pos, ori);
    TurnAround(ori);
  } else {
    lookBehind = false;
  }
  if (!lookBehind || DeveloperMode()) {
    UpdateLookOffsets(camera, static_cast<float>(gVidMan.frameTime));
    float m[9];
    EulerToMatrix(ori, m);
    if (lookOffset[1] != 0.0f) RotateMatrixY(m, lookOffset[1], ori);
    if (lookOffset[0] != 0.0f) RotateMatrixX(m, lookOffset[0], ori);
    if (lookOffset[2] != 0.0f) RotateMatrixZ(m, lookOffset[2], ori);
    if (freeYaw != 0.0f || freePitch != 0.0f) {
      EulerToMatrix(ori, m);
      if (freeYaw != 0.0f) {
        float up[3] = {0, 1, 0};
        // Type 2 cameras, and a frame without a car, turn about the camera's own up axis; other
        // cameras turn about the car's, so panning stays level with a banked car.
        if (camera->GetType() != 2 && car) {
          float cm[9];
          EulerToMatrix(car->dynamics.angles, cm);
          const float world_up[3] = {cm[1], cm[4], cm[7]};
          // The car's up axis in the camera's own frame.
          for (int i = 0; i < 3; ++i) up[i] = m[i] * world_up[0] + m[3 + i] * world_up[1] + m[6 + i] * world_up[2];
        }
        const float axis[3] = {up[0] * freeYaw, up[1] * freeYaw, up[2] * freeYaw};
        RotateMatrixAboutAxis(m, axis, ori);
      }
      if (freePitch != 0.0f) RotateMatrixX(m, freePitch, ori);
    }
  }
  // Done last, because the turns above work on camera coordinates and the view takes the converted
  // ones.
  ConvertCameraFrame(pos, ori);
  mainView->SetFovMode(0);
  mainView->SetPositionOrientation(pos[0], pos[1], pos[2], ori[0], ori[1], ori[2]);
  mainView->SetFieldOfView(h * kDegreesToView, v * kDegreesToView, 0);
  mainView->SetClipPlanes(near_d, far_d);
  mainView->SetDetailScale(camera->GetLODMultiplier());

  const bool drawn = MirrorDrawn();
  // The texture would keep the last image drawn into it, so it is blanked once; PlaceMirror resets
  // the flag as soon as the mirror is drawn again.
  if (!drawn && mirrorTexture && !mirrorCleared) {
    mirrorTexture->FillRect(0, 0, mirrorTexture->width, mirrorTexture->height, 0);
    mirrorCleared = true;
  }
  PlaceMirror(camera, drawn);

  const PlayerFile& p = gPlayerFile;
  float bias = camera->GetMipmapBias();
  if (!gGame.paused && car) {
    const float* cv = car->dynamics.velocity;
    const float speed = std::sqrt(cv[0] * cv[0] + cv[1] * cv[1] + cv[2] * cv[2]);
    // mipmapLodSpeed is taken in mph and converted to metres per second: with 100 set, 22.35 m/s
    // adds half of mipmapLodBias.
    bias += p.mipmapLodBias.value * (speed / (p.mipmapLodSpeed.value * kMph));
  }
  // A speed setting of 0 makes the quotient infinite or NaN; the camera's own bias is used then.
  if (!std::isfinite(bias)) bias = camera->GetMipmapBias();
  bias = std::max(p.mipmapLodBias.minimum, std::min(bias, p.mipmapLodBias.value));
  VornEngine::SetMipmapLodBias(bias);

  UpdateListener(camera, changed);
}

void CameraManager::UpdateListener(const Camera* camera, bool changed) {
  AudioDevice* device = gSound.Device();
  if (!device) return;
  float pos[3], ori[3];
  mainView->GetPosition(&pos[0], &pos[1], &pos[2]);
  mainView->GetAngles(&ori[0], &ori[1], &ori[2]);
  // ConvertCameraFrame negated the position for the view, so it is negated back into world
  // coordinates for the sound; this needs mainView to have been placed for the frame already.
  for (float& c : pos) c = -c;
  // A switch of camera is a jump, not a movement, so no velocity goes with it.
  if (changed) {
    device->SetListener(pos, ori);
    return;
  }
  float vel[3] = {0, 0, 0};
  if (camera->InGroup("Trackside")) camera->GetVelocity(vel);
  else if (const VehicleSlot* car = ViewedCar()) std::memcpy(vel, car->dynamics.velocity, sizeof vel);
  device->SetListenerWithVelocity(pos, ori, vel);
}

void CameraManager::SetUpMirror() {
  VornScene* scene = gVidMan.trackScene;
  if (!scene || !mainView) return;
  rearView = scene->FindView("REARVIEW");
  if (!rearView) return;
  mainView->SetRenderCallback(MainViewBeforeRender, 0);
  const PlayerFile& p = gPlayerFile;
  rearView->SetFovMode(1);
  rearView->SetViewport(p.rearviewX.value, p.rearviewY.value, p.rearviewW.value, p.rearviewH.value, false);
  rearView->SetFieldOfView(p.rearviewWidth.value * kDegreesToView, p.rearviewHeight.value * kDegreesToView, 0);
  rearView->SetRenderCallback(RearViewBeforeRender, 0);
  rearView->SetDetailScale(0.5f);
  rearView->SetDrawParticles(p.rearviewParticles.value != 0);
  rearView->SetActive(false);
  // Without a player's car the rear view is left inactive and the pointer cleared, which also
  // turns off looking behind and the F1 key until a later Update finds a car.
  if (!gDynMan.HasPlayerVehicle()) {
    rearView = nullptr;
    return;
  }
  VornMaterialLib* lib = scene->GetMaterialLib();
  VornTexture* texture = lib ? lib->FindTexture("MIRROR.BMP") : nullptr;
  VornBitmap* bitmap = texture ? texture->bitmap.get() : nullptr;
  // A bitmap that cannot be rendered to is not taken as mirrorTexture; with none, PlaceMirror uses
  // the cockpit's mirror mesh or the profile's rectangle.
  if (bitmap && (bitmap->flags & VornBitmap::kRenderTargetUsable) != 0) {
    mirrorTexture = bitmap;
    mirrorCleared = false;
    rearView->SetRenderTarget(bitmap);
  }
}

bool CameraManager::MirrorDrawn() const {
  return gPlayerFile.rearview.value != 0 && !lookBehind && current &&
         (current->InGroup("Drivable") || current->InGroup("Swingman"));
}

void CameraManager::PlaceMirror(const Camera* camera, bool drawn) {
  if (!rearView) return;
  VehicleSlot* car = ViewedCar();
  if (!drawn || !car) {
    rearView->SetActive(false);
    return;
  }
  mirrorCleared = false;
  float pos[3], ori[3];
  GetCarPoint(*car, CarPoint::kMirror, pos, ori);
  TurnAround(ori);
  ConvertCameraFrame(pos, ori);
  rearView->SetPositionOrientation(pos[0], pos[1], pos[2], ori[0], ori[1], ori[2]);
  const bool cockpit = camera->IsNamed("Cockpit") && !lookBehind;
  // MirrorMesh reads the player's cockpit, so the mesh is of use just while the player's car is
  // the one viewed.
  VornMesh* mesh = cockpit && !mirrorTexture && car == gDynMan.playerSlot ? MirrorMesh() : nullptr;
  float rect[4];
  bool active = false;
  // Three places are tried in turn: the texture in the cockpit, the screen area of the mirror
  // mesh, then the profile's rectangle. An edge-on mesh falls through to the rectangle, which is
  // withheld in the front end and while the letterbox shows.
  if (cockpit && mirrorTexture) {
    rearView->SetViewport(0.0f, 0.0f, static_cast<float>(mirrorTexture->width),
                          static_cast<float>(mirrorTexture->height), true);
    rearView->SetMirror(false);
    active = true;
  } else if (mesh && MirrorMeshRect(mesh, rect)) {
    rearView->SetViewport(rect[0], rect[1], rect[2], rect[3], false);
    rearView->SetMirror(true);
    active = true;
  } else if (!gOptions.IsFrontEndActive() && gLetterbox.Amount() == 0.0f) {
    const PlayerFile& p = gPlayerFile;
    rearView->SetViewport(p.rearviewX.value, p.rearviewY.value, p.rearviewW.value, p.rearviewH.value, false);
    rearView->SetMirror(true);
    active = true;
  }
  rearView->SetActive(active);
}

VornMesh* CameraManager::MirrorMesh() const {
  const VehicleSlot* player = gDynMan.playerSlot;
  const VornInstance* cockpit = player ? player->dynamics.graphics.named[VehicleGraphics::kCockpit] : nullptr;
  if (!cockpit) return nullptr;
  VornMesh* last = cockpit->meshes;
  while (last && last->next) last = last->next;
  return last && last->kind == VornMesh::kMirrorKind ? last : nullptr;
}

bool CameraManager::MirrorMeshRect(VornMesh* mesh, float rect[4]) const {
  VornInstance* cockpit = mesh->instance;
  VornVertexRef corner[2];
  if (!cockpit || !mainView || mesh->LocateVertex(0, &corner[0], nullptr) != 0 ||
      mesh->LocateVertex(3, &corner[1], nullptr) != 0)
    return false;
  // scaled_world is read below, so the transform is brought up to date first. The projection
  // likewise needs mainView already placed, which ApplyViews does before PlaceMirror.
  cockpit->UpdateTransform(nullptr, nullptr);
  int x[2] = {0, 0}, y[2] = {0, 0};
  for (int k = 0; k < 2; ++k) {
    VornVec3 world;
    Transform().TransformPoint(corner[k].Position(), world, cockpit->scaled_world);
    mainView->ProjectPoint(world, &x[k], &y[k]);
  }
  const int left = std::min(x[0], x[1]), top = std::min(y[0], y[1]);
  const int width = std::abs(x[1] - x[0]), height = std::abs(y[1] - y[0]);
  const float sw = static_cast<float>(gVornDevice.ScreenWidth()), sh = static_cast<float>(gVornDevice.ScreenHeight());
  if (width == 0 || height == 0 || sw <= 0.0f || sh <= 0.0f) return false;
  // Half a pixel more, so that the viewport's truncation back to pixels lands on them.
  rect[0] = (static_cast<float>(left) + 0.5f) / sw;
  // For example, pixel 50 of 600 is stored as 50.5/600, which scales back to 50.5 and truncates to
  // 50; 50/600 could come back a hair below 50 and lose a pixel.
  rect[1] = (static_cast<float>(top) + 0.5f) / sh;
  rect[2] = (static_cast<float>(width) + 0.5f) / sw;
  rect[3] = (static_cast<float>(height) + 0.5f) / sh;
  return true;
}

void CameraManager::BeforeMirrorDrawn() {
  VornEngine::SetGlobalVisGroups(kMirrorGroup, false);
  // The change is remembered just when it was made here, so shadows that were already off stay off
  // after the main view's callback.
  if (VornScene* scene = gVidMan.trackScene; scene && (scene->flags & VornScene::kShadowsOff) == 0) {
    scene->flags |= VornScene::kShadowsOff;
    mirrorShadowsOff = true;
  }
  if (!rearView || !rearView->IsActive()) return;
  const int32_t n = gDynMan.ActiveCountBounded();
  // Each car is taken out of the group first, so one hidden while it was viewed earlier shows
  // again; the current one is put back in below.
  for (int32_t i = 0; i < n; ++i)
    if (VehicleSlot* s = gDynMan.activeList[i]; s && s->dynamics.graphics.bodyInstance)
      s->dynamics.graphics.bodyInstance->SetVisGroups(kMirrorGroup, false);
  if (gPlayerFile.selfInRearview.value != 0) return;
  if (VehicleSlot* car = ViewedCar(); car && car->dynamics.graphics.bodyInstance)
    car->dynamics.graphics.bodyInstance->SetVisGroups(kMirrorGroup, true);
  FrameMirror();
}

void CameraManager::FrameMirror() const {
  VornBitmap* screen = gVornDevice.ScreenBitmap();
  const int sw = gVornDevice.ScreenWidth(), sh = gVornDevice.ScreenHeight();
  if (!screen || sw <= 0 || sh <= 0) return;
  int l = 0, t = 0, w = 0, h = 0;
  rearView->GetViewport(&l, &t, &w, &h);
  const PlayerFile& p = gPlayerFile;
  const float at[4] = {static_cast<float>(l) / static_cast<float>(sw), static_cast<float>(t) / static_cast<float>(sh),
                       static_cast<float>(w) / static_cast<float>(sw), static_cast<float>(h) / static_cast<float>(sh)};
  const float want[4] = {p.rearviewX.value, p.rearviewY.value, p.rearviewW.value, p.rearviewH.value};
  // A viewport more than 0.1 away in any of the four fractions is not at the profile's rectangle
  // and gets no frame; the negated test stops on a NaN too.
  for (int k = 0; k < 4; ++k)
    if (!(std::fabs(at[k] - want[k]) <= kMirrorRectSlack)) return;
  const int b = kMirrorFramePixels;
  const uint32_t black = 0xFF000000u;
  // For a viewport at 300, 10 of 200 by 50 the bars are 204 wide at y 8 and y 60, and the side
  // strips stand at x 298 and x 500; the bars cover the corners.
  screen->FillRect(l - b, t - b, w + 2 * b, b, black);
  screen->FillRect(l - b, t + h, w + 2 * b, b, black);
  screen->FillRect(l - b, t, b, h, black);
  screen->FillRect(l + w, t, b, h, black);
}

void CameraManager::BeforeMainViewDrawn() {
  VornEngine::SetGlobalVisGroups(kMirrorGroup, true);
  // With the flag down the mirror changed nothing, so the scene's shadow flag is left alone.
  if (!mirrorShadowsOff) return;
  mirrorShadowsOff = false;
  if (VornScene* scene = gVidMan.trackScene) scene->flags &= ~VornScene::kShadowsOff;
}
