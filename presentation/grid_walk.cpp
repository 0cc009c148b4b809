/*
 * Flies a camera over the starting grid while the HUD pages through the cars. Update drives
 * everything: its first call runs Start, which builds the path and hands a new camera to
 * gCameraManager, and later calls step through the states. The title card holds the camera still
 * until its time is up and the commentary is silent, then the walk pages pop-up 0 as cars come
 * within reach. A clock running since the card ends the walk even if some cars are never reached.
 * End restores the earlier camera, while Reset deletes the walk camera.
 */
#include "presentation/grid_walk.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "ai/ai_db.h"
#include "audio/commentary.h"
#include "engine/vidman.h"
#include "presentation/camera.h"
#include "presentation/camera_manager.h"
#include "presentation/camera_spline.h"
#include "presentation/hud.h"
#include "race/dynman.h"

namespace {

constexpr float kRaise = 1.1f;
// Extra height for the first three points on top of kRaise: 2.3, 1.7 and 1.35 above the grid line,
// so the camera comes down towards the field.
constexpr float kLeadRaise[3] = {1.2f, 0.6f, 0.25f};
constexpr float kFieldOfView = 90.0f;
constexpr float kLodMultiplier = 1.25f;
constexpr float kNearClip = 0.5f;
constexpr float kFarClip = 5000.0f;

float FrameSeconds() { return static_cast<float>(gVidMan.frameTime); }

}  // namespace

bool GridWalk::BuildPath(CameraControlPoint* out, int32_t count) {
  if (!out || count < CameraSpline::kMinPoints || count > kPathPoints) return false;
  float places[kGridPlaces][3];
  // Every place is needed even for a small count, since the whole path is built first and only
  // then cut to length.
  for (int32_t n = 0; n < kGridPlaces; ++n)
    if (!gAIDatabase.GridSpot(n, places[n], nullptr)) return false;
  CameraControlPoint all[kPathPoints];
  constexpr int32_t kMid = kGridPlaces - 1;
  for (int32_t n = 0; n < kMid; ++n)
    for (int k = 0; k < 3; ++k) all[3 + n].pos[k] = (places[n][k] + places[n + 1][k]) * 0.5f;
  // Three points are added at each end by continuing the first and last step in a straight line.
  // With the first midpoints at z = 0 and -8, points 2, 1 and 0 lie at 8, 16 and 24.
  for (int32_t j = 1; j <= 3; ++j)
    for (int k = 0; k < 3; ++k) {
      const float* first = all[3].pos;
      const float* second = all[4].pos;
      const float* last = all[3 + kMid - 1].pos;
      const float* before_last = all[3 + kMid - 2].pos;
      all[3 - j].pos[k] = first[k] - static_cast<float>(j) * (second[k] - first[k]);
      all[3 + kMid - 1 + j].pos[k] = last[k] + static_cast<float>(j) * (last[k] - before_last[k]);
    }
  // The raise comes before the angles are worked out, so the pitch follows the descent of the
  // lead-in.
  for (int32_t n = 0; n < kPathPoints; ++n) all[n].pos[1] += kRaise + (n < 3 ? kLeadRaise[n] : 0.0f);
  // Looking along the chord, pitch included (forward = (-sin y cos x, sin x, -cos y cos x)).
  for (int32_t n = 0; n < kPathPoints; ++n) {
    // The chord runs from the point before to the point after. At the two ends the index is
    // clamped and the point itself stands in for the absent neighbour.
    const float* from = all[std::max(n - 1, 0)].pos;
    const float* to = all[std::min(n + 1, kPathPoints - 1)].pos;
    const float d[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
    const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (!(len > 0.0f) || !std::isfinite(len)) continue;  // coincident places: angles 0
    // Rounding can push the ratio just past 1, where asin would give NaN.
    all[n].ori[0] = std::asin(std::clamp(d[1] / len, -1.0f, 1.0f));
    all[n].ori[1] = std::atan2(-d[0], -d[2]);
    all[n].ori[2] = 0.0f;
  }
  std::copy(all, all + count, out);
  return true;
}

void GridWalk::Reset() {
  DeleteCamera();
  started = false;
  state = kCard;
  previousCamera.clear();
  cleared = 0;
  timer = 2.0f;
  ended = false;
  walkClock = 0.0f;
  movementRate = kMovementRate;
  carIndex = 1;
}

int32_t GridWalk::Start() {
  Reset();
  // Read after Reset, which empties this name.
  if (const Camera* c = gCameraManager.GetCurrent()) previousCamera = c->GetName();
  // The path grows with the field: 20 cars use 25 points, and from 48 cars on all 53 are used.
  const int32_t count = std::min(gDynMan.ActiveCountBounded() + 5, kPathPoints);
  CameraControlPoint points[kPathPoints];
  auto spline = std::make_unique<CameraSpline>();
  // On failure started stays false, so another Update would try Start again.
  if (!BuildPath(points, count) || !spline->SetPoints(points, count)) return 1;
  auto camera = std::make_unique<Camera>();
  camera->SetName(kCameraName);
  camera->SetType(2);
  camera->SetFieldOfView(kFieldOfView, kFieldOfView);
  camera->SetTrackingRate(0.0f);
  camera->SetMovementRate(kMovementRate);
  camera->SetLODMultiplier(kLodMultiplier);
  camera->SetClipPlanes(&kNearClip, &kFarClip);
  camera->SetPose(points[1].pos, points[1].ori, true);
  camera->SetSpline(std::move(spline));
  camera->ResetTracking();
  if (!gCameraManager.AddCamera(std::move(camera))) return 1;
  started = true;
  return 0;
}

int32_t GridWalk::Update() {
  if (!started) {
    if (Start()) return 1;
    gCommentary.OnGridWalk();
    return 0;
  }
  // Selected anew on each frame, so the walk takes the view back if another camera was chosen in
  // between.
  gCameraManager.SelectByName(kCameraName);
  Camera* camera = gCameraManager.FindByName(kCameraName);
  const float dt = FrameSeconds();
  switch (state) {
    case kCard:
      gHud.ShowPopup(1, true);
      state = kCardShown;
      walkClock = 0.0f;
      if (camera) camera->SetMovementRate(0.0f);
      timer = 3.5f;
      carIndex = 1;
      break;
    case kCardShown:
      timer -= dt;
      // The card stays for at least 3.5 seconds and longer while the commentary speaks; the timer
      // simply runs below zero meanwhile.
      if (timer <= 0.0f && CommentaryDone()) {
        state = kWalkBegins;
        // Neither walking state touches the timer, so these 2 seconds are still there for kEnding
        // to count down.
        timer = 2.0f;
      }
      walkClock += dt;
      break;
    case kWalkBegins:
      state = kWalking;
      if (camera) camera->SetMovementRate(movementRate);
      gHud.ShowPopup(0, true);
      break;
    case kEnding:
      timer -= dt;
      if (timer <= 0.0f && CommentaryDone()) return 1;
      break;
    default: {  // 3 and 4: walking
      const int32_t n = gDynMan.ActiveCountBounded();
      if (carIndex < n && camera) {
        for (int32_t i = 0; i < n; ++i) {
          const VehicleSlot* s = gDynMan.activeList[i];
          // carIndex is a race position, not an index into the active list, so the car has to be
          // searched for.
          if (!s || s->scoring.position != carIndex) continue;
          float at[3];
          camera->GetPosition(at, nullptr);
          const float* p = s->dynamics.position;
          const float dx = at[0] - p[0], dy = at[1] - p[1], dz = at[2] - p[2];
          if (dx * dx + dy * dy + dz * dz <= kReachMetres * kReachMetres) {
            gHud.StepPopup();
            gHud.StepPopup();
            // Cars are taken two at a time, matching the two pop-up steps. With 20 cars the index
            // goes 1, 3, ... 19 and then 21 is clamped to 20, which stops the search.
            carIndex = std::clamp(carIndex + 2, 1, n);
            // Moves the clock to 100, leaving about 2 seconds of walking before the 102 second
            // limit.
            if (carIndex == n) walkClock = kLastCarSeconds;
          }
          break;
        }
      }
      walkClock += dt;
      if (walkClock >= kWalkEndSeconds) state = kEnding;
      break;
    }
  }
  return 0;
}

void GridWalk::End() {
  // Repeated calls do nothing until Reset clears the flag, so a camera chosen after the walk is
  // not overridden.
  if (ended) return;
  ended = true;
  gHud.ClearPopup();
  if (!previousCamera.empty()) gCameraManager.SelectByName(previousCamera.c_str());
}

void GridWalk::DeleteCamera() {
  // Each pass removes one; the list is finite and never grows here.
  for (int32_t left = gCameraManager.Count(); left > 0; --left) {
    Camera* c = gCameraManager.FindByName(kCameraName);
    if (!c) break;
    gCameraManager.RemoveCamera(c);
  }
}

bool GridWalk::CommentaryDone() const { return !gCommentary.IsSpeaking(); }
