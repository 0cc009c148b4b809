/*
 * Draws the shared scene into one off-screen texture used by the live pictures, then shows that
 * texture as a quad in the gizmo's rectangle. Paint does the rendering and the fade; Update runs
 * the reload timer, then ViewControl, then InstanceControl. That order matters, because both read
 * the mouse movement since the last frame and InstanceControl stores the new position at its end.
 * Movement and drawing wait for `ready`, which Paint sets after its warm-up. While a camera flight
 * is under way the mouse has no effect on the poses; they pass to it once cameraSettled is set.
 */
#include "frontend/scene_picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "common/file_name_confined.h"
#include "common/trace.h"
#include "engine/bitmap.h"
#include "engine/device.h"
#include "engine/engine.h"
#include "engine/instance.h"
#include "engine/polygon.h"
#include "engine/scene.h"
#include "engine/texture.h"
#include "engine/view.h"
#include "frontend/options_app.h"
#include "frontend/scene_picture_settings.h"
#include "presentation/camera.h"
#include "presentation/camera_manager.h"
#include "shell/config.h"
#include "shell/plrfile.h"

float SceneReloadTimer = -1.0f;

// Counts the live pictures, so that the last one destroyed can free the two shared objects below.
int32_t ScenePicture::liveCount_ = 0;
VornTexture* ScenePicture::target_ = nullptr;
VornPolygon* ScenePicture::polygon_ = nullptr;

namespace {

constexpr int kTargetSide = 512;
// 512 x 384 is a 4:3 picture, so a quarter of the square texture stays unused.
constexpr int kTargetRows = 384;
constexpr float kTwoPi = 6.2831855f;
// In radians: -45 degrees to -5.625 degrees, the tilt allowed without free handling.
constexpr float kPitchLow = -0.7853982f, kPitchHigh = -0.09817477f;
// Also the length of the spin-down after a drag; InstanceControl's 0.33333334 factor is its
// reciprocal, so the two must change together.
constexpr float kMaxTimeSinceDrag_s = 3.0f;
// Blended by the vertex colour's alpha alone, clamped at the texture's edges.
constexpr uint32_t kPolygonWord1 = 48 | 0x100;
constexpr uint32_t kPolygonWord2 = 0x400 | 0x800;

// A NaN fails both comparisons and comes back unchanged, so callers have to test for finite values
// themselves.
float Clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

// Creating a picture also cancels a reload that was pending for the shared scene.
ScenePicture::ScenePicture() {
  ++liveCount_;
  SceneReloadTimer = -1.0f;
}

// The polygon was created on the shared texture, so it is freed before it. Both pointers are
// cleared, which lets a picture created later build them afresh.
ScenePicture::~ScenePicture() {
  ScenePicture::ReleaseResources();
  camera.reset();
  if (--liveCount_ == 0) {
    if (polygon_) VornEngine::FreePolygon(polygon_);
    if (target_) VornEngine::ReleaseTexture(target_);
    polygon_ = nullptr;
    target_ = nullptr;
  }
}

bool ScenePicture::FreeHandling() const { return gPlayerFile.fidelityUnilateralNeutralizer.value != 0; }

void ScenePicture::SetCursor(int32_t n) {
  if (owner) owner->SetCursor(n);
}

void ScenePicture::RefreshCursor() { SetCursor(interactionAllowed && owner && owner->HoveredGizmo() == this ? 2 : 0); }

// Alpha is 255 * (1 - (timer / fade)^2). With a fade of 3 s, a timer of 3 gives 0, 1.5 gives 255 *
// 0.75 = 191 and 0 gives 255, so the picture appears quickly at first and then eases in.
uint32_t ScenePicture::FadeColour(float timer_s, float fade_s) {
  // No fade time (or one that is no number) shows the picture whole.
  if (!(fade_s > 0.0f) || !std::isfinite(fade_s)) return 0xFFFFFFFFu;
  const float t = Clamp(timer_s, 0.0f, fade_s);
  const float a = Clamp((t / fade_s) * (t / fade_s), 0.0f, 1.0f);
  const uint32_t alpha = static_cast<uint32_t>(255.0f * (1.0f - a));
  return alpha << 24 | 0xFFFFFFu;
}

// Makes whatever is missing and keeps both objects or neither: if the polygon fails, the texture
// is released too. Paint calls this on each drawn frame, so a failure is simply tried again.
bool ScenePicture::MakeSharedTarget() {
  if (target_ && polygon_) return true;
  if (!target_) {
    VornTexture* made = nullptr;
    if (VornEngine::CreateTexture(&made, "RenderTargetTex", kTargetSide, kTargetSide, 8, 0,
                                  VornBitmap::kRenderTargetTexture | VornBitmap::kVideoTexture, 0) != 0 ||
        !made)
      return false;
    target_ = made;
  }
  VornPolygon* p = nullptr;
  if (VornEngine::CreatePolygon(&p, 2, target_, kPolygonWord1, kPolygonWord2) != 0 || !p) {
    // Both again next frame.
    VornEngine::ReleaseTexture(target_);
    target_ = nullptr;
    return false;
  }
  polygon_ = p;
  return true;
}

// The four references receive the gizmo's rectangle only when the picture is drawn; the early
// returns leave them as the caller passed them.
int32_t ScenePicture::Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) {
  if (!ready) {
    // The first five calls only count, the sixth sets `ready`, and the seventh is the first that
    // can draw.
    if (++warmUpCount > kWarmUpPaints) {
      warmUpCount = 0;
      ready = 1;
    }
    return 0;
  }
  VornView* v = View();
  if (v) v->SetFieldOfView(horizontalFov * kDegreesToRadians, verticalFov * kDegreesToRadians, 64);
  if (!MakeSharedTarget() || !SharedScene() || !v) return 0;
  VornBitmap* target = target_->bitmap.get();
  if (!target) return 0;
  v->SetActive(true);
  v->SetViewport(0.0f, 0.0f, static_cast<float>(kTargetSide), static_cast<float>(kTargetRows), true);
  v->SetRenderTarget(target);
  target->FillRect(0, 0, kTargetSide, kTargetSide, 0xFF000000u | (v->clear_colour & 0xFFFFFFu));
  Generic3DObjectGizmo::Paint(top_, bottom_, left_, right_);

  // The colour is taken before the timer moves, so the first frame after a restart of the fade has
  // alpha 0. A slow frame, such as the one after a load, advances the fade by at most 1/30 s and
  // cannot skip it.
  const uint32_t colour = FadeColour(fadeTimer_s, fadeTime_s);
  if (fadeTime_s > 0.0f && std::isfinite(fadeTime_s)) fadeTimer_s = Clamp(fadeTimer_s, 0.0f, fadeTime_s);
  const float dt = owner ? owner->GetFrameTime() : 0.0f;
  fadeTimer_s -= Clamp(std::isfinite(dt) ? dt : 0.0f, 0.0f, kMaxFadeStep_s);

  // Gizmo rectangles are in 800 x 600 units: on a 1600 x 1200 screen a left edge of 100 lands at
  // pixel 200.
  const float sx = static_cast<float>(gVornDevice.ScreenWidth()) / 800.0f;
  const float sy = static_cast<float>(gVornDevice.ScreenHeight()) / 600.0f;
  const float l = static_cast<float>(left) * sx, r = static_cast<float>(right) * sx;
  const float t = static_cast<float>(top) * sy, b = static_cast<float>(bottom) * sy;
  // The view renders into the target's top 384 rows only: the quad shows those,
  // so the view's centre is the gizmo's and its 4:3 picture is not squeezed.
  const float v_end = static_cast<float>(kTargetRows) / static_cast<float>(kTargetSide);
  polygon_->SetVertex(0, l, t, 0.0f, 0.0f, 0.0f, colour);
  polygon_->SetVertex(1, l, b, 0.0f, 0.0f, v_end, colour);
  polygon_->SetVertex(2, r, b, 0.0f, 1.0f, v_end, colour);
  polygon_->SetVertex(3, r, t, 0.0f, 1.0f, 0.0f, colour);
  // The screen must be the render target again before the quad is drawn, since the quad's source
  // is the texture just rendered into.
  gVornDevice.SetRenderTarget(nullptr, true);
  polygon_->Draw(nullptr);
  top_ = top, bottom_ = bottom, left_ = left, right_ = right;
  return 0;
}

int32_t ScenePicture::Update() {
  Generic3DObjectGizmo::Update();
  // Without a scene a load is due in 2 s. LoadScene sets the timer back to -1, so a load that
  // leaves no scene is repeated after another 2 s.
  if (!SharedScene() && SceneReloadTimer < 0.0f) SceneReloadTimer = 2.0f;
  if (SceneReloadTimer >= 0.0f) {
    SceneReloadTimer -= owner ? owner->GetFrameTime() : 0.0f;
    if (SceneReloadTimer < 0.0f) {
      SetCursor(1);
      LoadScene();
    }
  }
  ViewControl();
  InstanceControl();
  CheckSceneSource();
  return 0;
}

bool ScenePicture::LoadScene() {
  SceneReloadTimer = -1.0f;
  // The pointer belongs to the old scene, so it is dropped before the base class loads a new one;
  // InstanceControl or ReadSettings fetches it again.
  instance = nullptr;
  const bool failed = Generic3DObjectGizmo::LoadScene();
  RefreshCursor();
  ViewControl();
  InstanceControl();
  if (camera) {
    // Makes the camera flight run again for the new scene, starting with the next ViewControl.
    camera->ResetTracking();
    cameraSettled = 0;
  }
  if (VornView* v = View()) v->SetActive(true);
  fadeTimer_s = fadeTime_s;
  return failed;
}

// In both pose arrays elements 0 to 2 are the position and 3 to 5 the angles. Element 4 of the
// model's pose is the angle that InstanceControl turns, so heading must follow it.
void ScenePicture::PlaceSavedPoses() {
  if (instance)
    instance->SetPositionOrientation(instancePose[0], instancePose[1], instancePose[2], instancePose[3],
                                     instancePose[4], instancePose[5]);
  heading = instancePose[4];
  if (VornView* v = View())
    v->SetPositionOrientation(viewPose[0], viewPose[1], viewPose[2], viewPose[3], viewPose[4], viewPose[5]);
}

bool ScenePicture::ReadSettings() {
  if (settingsRead) return true;
  const char* name = GetIniFileName();
  if (!name || !*name) return false;
  // Tested before the name is joined to a path. The refused name is remembered because this runs
  // again on later frames and would otherwise log the same line each time.
  if (!IsConfinedFileName(name)) {
    if (std::strcmp(refusedName_.CStr(), name) != 0) {
      SW_TRACE(1, "Display settings \"%.200s\" refused: the name leaves the data folder", name);
      refusedName_.Assign(name);
    }
    return false;
  }
  VornView* v = View();
  if (!instance && SharedScene()) instance = SharedScene()->GetInstance(0);
  ScenePictureSettings s;
  // The current poses and values seed the settings, so a key the file leaves out keeps what the
  // scene or this object already had.
  if (instance) {
    instance->GetPosition(&instancePose[0], &instancePose[1], &instancePose[2]);
    instance->GetOrientation(&instancePose[3], &instancePose[4], &instancePose[5]);
  }
  if (v) {
    v->GetPosition(&viewPose[0], &viewPose[1], &viewPose[2]);
    v->GetAngles(&viewPose[3], &viewPose[4], &viewPose[5]);
  }
  std::memcpy(s.instancePosition, instancePose, sizeof s.instancePosition);
  std::memcpy(s.instanceOrientation, instancePose + 3, sizeof s.instanceOrientation);
  std::memcpy(s.viewPosition, viewPose, sizeof s.viewPosition);
  std::memcpy(s.viewOrientation, viewPose + 3, sizeof s.viewOrientation);
  s.instanceVelocity = configuredTurnRate;
  s.instanceDistance = initialDistance;
  s.allowInteraction = interactionAllowed != 0;
  s.horizontalFov = horizontalFov;
  s.verticalFov = verticalFov;
  s.fadeInTime = fadeTime_s;
  // No separator is added between the two parts, so optionsDir has to end with its own.
  const std::string path = std::string(gConfig.optionsDir.CStr()) + name;
  if (!ReadScenePictureSettings(path.c_str(), s)) return false;  // again next frame
  std::memcpy(instancePose, s.instancePosition, sizeof s.instancePosition);
  std::memcpy(instancePose + 3, s.instanceOrientation, sizeof s.instanceOrientation);
  std::memcpy(viewPose, s.viewPosition, sizeof s.viewPosition);
  std::memcpy(viewPose + 3, s.viewOrientation, sizeof s.viewOrientation);
  configuredTurnRate = s.instanceVelocity;
  interactionAllowed = s.allowInteraction ? 1 : 0;
  horizontalFov = s.horizontalFov;
  verticalFov = s.verticalFov;
  fadeTime_s = s.fadeInTime;
  if (s.camera) camera = std::move(s.camera);

  turnRate = configuredTurnRate;
  // In double: finite poses can still lie further apart than a float reaches.
  const double dx = static_cast<double>(viewPose[0]) - instancePose[0];
  const double dy = static_cast<double>(viewPose[1]) - instancePose[1];
  const double dz = static_cast<double>(viewPose[2]) - instancePose[2];
  const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
  // The zoom distance comes from the two poses, not from the distance in the file: a view at (0,
  // 3, 4) and a model at the origin give 5. OnPageEnter returns to this value.
  initialDistance = distance = static_cast<float>(std::min(d, static_cast<double>(std::numeric_limits<float>::max())));
  PlaceSavedPoses();
  RefreshCursor();
  settingsRead = 1;
  return true;
}

// Positive z moves closer. With the default limits of 5 and 10 the distance stays in that range,
// or in 0.5 to 20 with free handling.
void ScenePicture::Zoom(float z) {
  if (!interactionAllowed) return;
  distance -= z;
  if (FreeHandling()) distance = Clamp(distance, minDistance * 0.1f, maxDistance * 2.0f);
  else distance = Clamp(distance, minDistance, maxDistance);
}

// Has two phases: first the camera flight drives the view, then the mouse does. A picture without
// a camera goes straight to the mouse phase.
void ScenePicture::ViewControl() {
  VornView* v = View();
  if (!ready || !v) return;
  if (!camera) ReadSettings();
  if (camera && !cameraSettled) {
    const float dt = owner ? owner->GetFrameTime() : 0.0f;
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    camera->Track(origin, origin, origin, dt, dt);
    float pos[3], ori[3];
    camera->GetPosition(pos, ori);
    // The flight counts as over when two successive positions are identical byte for byte. The
    // view then takes its saved pose, and the orbit values start from that pose.
    if (std::memcmp(pos, lastCameraPosition, sizeof pos) == 0) {
      cameraSettled = 1;
      PlaceSavedPoses();
      viewHeight = viewPose[1];
      viewDepth = viewPose[2];
      viewPitch = viewPose[3];
    } else {
      std::memcpy(lastCameraPosition, pos, sizeof pos);
      ConvertCameraFrame(pos, ori);
      v->SetPositionOrientation(pos[0], pos[1], pos[2], ori[0], ori[1], ori[2]);
      if (instance)
        instance->SetPositionOrientation(instancePose[0], instancePose[1], instancePose[2], instancePose[3],
                                         instancePose[4], instancePose[5]);
    }
    return;
  }
  int32_t mx = 0, my = 0;
  if (owner) owner->GetMousePos(&mx, &my);
  const float dx = static_cast<float>(mx - lastMouseX), dy = static_cast<float>(my - lastMouseY);
  float x = 0, y = 0, z = 0, pitch0 = 0, yaw = 0, roll = 0;
  v->GetPosition(&x, &y, &z);
  v->GetAngles(&pitch0, &yaw, &roll);
  float pitch = viewPitch;
  const bool free = FreeHandling();
  // Both buttons together slide the model, but only with free handling; otherwise the right button
  // wins and zooms.
  if (rightDrag && leftDrag && free) {
    if (instance) instance->Translate(dx * 0.0075f, 0.0f, -dy * 0.0075f);
  } else if (rightDrag) {
    Zoom(dy * 0.025f);
  } else if (leftDrag) {
    pitch -= dy * 0.0055f;
    if (!free) {
      pitch = Clamp(pitch, kPitchLow, kPitchHigh);
    } else if (pitch > kTwoPi) {
      pitch -= kTwoPi;
    } else if (pitch < -kTwoPi) {
      pitch += kTwoPi;
    }
  }
  if (!std::isfinite(pitch)) pitch = 0.0f;
  // The view moves on a circle of radius `distance`, with its x left alone. At distance 5 and
  // pitch -0.785 the height is about -3.54 and the depth about 3.54.
  viewHeight = distance * std::sin(pitch);
  viewDepth = distance * std::cos(pitch);
  viewPitch = pitch;
  v->SetPositionOrientation(x, viewHeight, viewDepth, pitch, yaw, roll);
  // Only the vertical movement is used up here. lastMouseX must stay old, because InstanceControl
  // still needs the horizontal difference.
  lastMouseY = my;
}

void ScenePicture::InstanceControl() {
  if (!ready || !cameraSettled || !SharedScene()) return;
  if (!instance) instance = SharedScene()->GetInstance(0);
  if (!instance) return;
  int32_t mx = 0, my = 0;
  if (owner) owner->GetMousePos(&mx, &my);
  const float dt = owner ? owner->GetFrameTime() : 0.0f;
  // The cap keeps the time at 3 s, where the extra spin below has faded to nothing instead of
  // turning negative.
  timeSinceDrag_s = std::min(timeSinceDrag_s + dt, kMaxTimeSinceDrag_s);
  float pos[3], ori[3];
  instance->GetPosition(&pos[0], &pos[1], &pos[2]);
  instance->GetOrientation(&ori[0], &ori[1], &ori[2]);
  float h = heading;
  if (leftDrag) {
    SetCursor(3);
    timeSinceDrag_s = 0.0f;
    // Guards the division. Ten pixels in 0.02 s give a turnRate of 250 and a step of 0.075
    // radians; moving right lowers the heading. Holding the mouse still sets the rate to 0, so the
    // model does not spin on after the release.
    if (dt != 0.0f) {
      turnRate = static_cast<float>(mx - lastMouseX) / dt * 0.5f;
      const float step = std::fabs(turnRate) * 0.0003f;
      if (mx > lastMouseX) h -= step;
      else if (mx < lastMouseX) h += step;
    }
  } else {
    // e is the inertia and g the steady turn. After a rate of 250, e starts at 0.05 a frame, is
    // 0.025 after 1.5 s and ends at 3 s. From then on only g is left, half a radian per second in
    // the direction of turnRate's sign.
    const float e = std::fabs(turnRate) * 0.0002f * (1.0f - timeSinceDrag_s * 0.33333334f);
    const float g = dt * 0.5f;
    if (turnRate > 20.0f && timeSinceDrag_s < 3.0f) h -= g + e;
    else if (turnRate > 0.0f) h -= g;
    if (turnRate < -20.0f && timeSinceDrag_s < 3.0f) h += g + e;
    else if (turnRate < 0.0f) h += g;
  }
  // Far turns lose nothing that shows.
  if (!std::isfinite(h)) h = 0.0f;
  else if (std::fabs(h) > 1000.0f * kTwoPi) h = std::fmod(h, kTwoPi);
  instance->SetPositionOrientation(pos[0], pos[1], pos[2], ori[0], h, ori[2]);
  heading = h;
  lastMouseX = mx;
  lastMouseY = my;
}

// Derives the orbit from height and distance. The defaults -1 and 5 give a depth of sqrt(24),
// about 4.9, and a pitch of about -0.2. A zero distance would divide by zero, so it yields a flat
// view.
int32_t ScenePicture::Init() {
  Generic3DObjectGizmo::Init();
  if (distance == 0.0f || !std::isfinite(distance)) {
    viewDepth = 0.0f;
    viewPitch = 0.0f;
    return 0;
  }
  const float ratio = Clamp(viewHeight / distance, -1.0f, 1.0f);
  viewDepth = std::sqrt(std::max(0.0f, distance * distance - viewHeight * viewHeight));
  viewPitch = std::asin(ratio);
  return 0;
}

// Clearing `ready` stops both control methods from touching the scene until Paint has warmed up
// again.
bool ScenePicture::ReleaseResources() {
  Generic3DObjectGizmo::ReleaseResources();
  instance = nullptr;
  if (camera) camera->ResetTracking();
  cameraSettled = 0;
  ready = 0;
  return true;
}

// Restarts warm-up, flight and fade, and undoes zooming and spinning from the last visit.
void ScenePicture::OnPageEnter() {
  Generic3DObjectGizmo::OnPageEnter();
  if (camera) camera->ResetTracking();
  View();
  ready = 0;
  warmUpCount = 0;
  cameraSettled = 0;
  std::memset(lastCameraPosition, 0, sizeof lastCameraPosition);
  fadeTimer_s = fadeTime_s;
  turnRate = configuredTurnRate;
  distance = initialDistance;
}

void ScenePicture::OnPageLeave() { SetCursor(0); }

int32_t ScenePicture::OnMouseEnter() {
  if (interactionAllowed) SetCursor(2);
  return 0;
}

int32_t ScenePicture::OnMouseLeave() {
  SetCursor(0);
  leftDrag = rightDrag = 0;
  return 0;
}

int32_t ScenePicture::OnPress() {
  if (interactionAllowed) {
    SetCursor(3);
    leftDrag = 1;
  }
  return 0;
}

int32_t ScenePicture::OnRightPress() {
  if (interactionAllowed) {
    SetCursor(3);
    rightDrag = 1;
  }
  return 0;
}

// Releasing either button ends both drags, since OnRightRelease comes here too.
int32_t ScenePicture::OnRelease() {
  if (interactionAllowed) SetCursor(2);
  leftDrag = rightDrag = 0;
  return 0;
}

int32_t ScenePicture::OnRightRelease() { return OnRelease(); }

int32_t ScenePicture::OnWheelUp() {
  Zoom(0.2f);
  return 0;
}

int32_t ScenePicture::OnWheelDown() {
  Zoom(-0.2f);
  return 0;
}
