// The 3-D scene picture: the shared scene's first view rendered into one shared
// off-screen texture and drawn into the gizmo's rectangle with a fade-in; the
// mouse orbits, zooms and turns the model, which keeps turning with inertia; a
// flight camera may bring the view in after each load. The car and track
// displays are its subclasses.
#pragma once
#include <cstdint>
#include <memory>

#include "frontend/object3d_gizmo.h"

class Camera;
class VornInstance;
class VornPolygon;
class VornTexture;

// Seconds until the shared scene is rebuilt; -1 when idle. Shared by every scene
// picture and the gizmos that change the shown car.
extern float SceneReloadTimer;

class ScenePicture : public Generic3DObjectGizmo {
 public:
  static constexpr float kDegreesToRadians = 0.01745433f;
  static constexpr float kMaxFadeStep_s = 0.033333335f;
  static constexpr int32_t kWarmUpPaints = 5;

  ScenePicture();
  ~ScenePicture() override;

  int32_t Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) override;
  int32_t OnMouseEnter() override;
  int32_t OnMouseLeave() override;
  int32_t OnRightPress() override;
  int32_t OnRightRelease() override;
  bool ReleaseResources() override;
  void OnPageEnter() override;
  void OnPageLeave() override;
  int32_t OnWheelUp() override;
  int32_t OnWheelDown() override;
  int32_t OnPress() override;
  int32_t OnRelease() override;
  int32_t Init() override;
  int32_t Update() override;
  bool LoadScene() override;
  // The settings file under the options folder; none here.
  virtual const char* GetIniFileName() { return nullptr; }

  // The fade's vertex colour for a timer value: alpha rising as the timer runs out.
  static uint32_t FadeColour(float timer_s, float fade_s);
  // Live pictures and the shared target, for tests.
  static int32_t LiveCount() { return liveCount_; }
  static VornTexture* SharedTarget() { return target_; }
  static VornPolygon* SharedPolygon() { return polygon_; }

  float fadeTimer_s = 3.0f;
  float fadeTime_s = 3.0f;
  VornInstance* instance = nullptr;
  uint8_t leftDrag = 0, rightDrag = 0;
  uint8_t interactionAllowed = 0;
  float initialDistance = 5.0f, distance = 5.0f;
  float maxDistance = 10.0f, minDistance = 5.0f;
  int32_t lastMouseX = 0, lastMouseY = 0;
  float timeSinceDrag_s = 0.0f;
  float turnRate = 0.0f;
  float configuredTurnRate = 0.0f;
  float heading = 0.0f;
  float viewHeight = -1.0f, viewDepth = 0.0f, viewPitch = 0.0f;
  std::unique_ptr<Camera> camera;
  float lastCameraPosition[3] = {};
  uint8_t cameraSettled = 0;
  float viewPose[6] = {};
  float instancePose[6] = {};
  uint8_t settingsRead = 0;
  int32_t warmUpCount = 0;
  uint8_t ready = 0;
  float horizontalFov = 60.0f, verticalFov = 45.0f;

 protected:
  void Zoom(float z);
  void ViewControl();
  void InstanceControl();
  // Reads the settings file once; false while it has not been read.
  bool ReadSettings();
  // 2 with interaction allowed and this gizmo under the mouse, else 0.
  void RefreshCursor();
  bool FreeHandling() const;
  void SetCursor(int32_t n);

 private:
  void PlaceSavedPoses();
  static bool MakeSharedTarget();

  static int32_t liveCount_;
  static VornTexture* target_;
  static VornPolygon* polygon_;
  OwnedString refusedName_;  // logged once
};
