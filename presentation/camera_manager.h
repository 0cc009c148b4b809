// CameraManager: the track's cameras (the save folder's "Cams.cam", then the
// track's own camera file, in file order), the current and previous camera, and
// the scene's main view they are applied to. Scripts and the grid walk take the
// cameras over through the same selections the keys use.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "presentation/camera.h"

class VehicleSlot;
class VornBitmap;
class VornMesh;
class VornView;

// The conversion between camera coordinates and the engine's view coordinates:
// every value negated and the orientation turned by pi about the vertical axis.
void ConvertCameraFrame(float pos[3], float ori[3]);

class CameraManager {
 public:
  // Further camera blocks of a file are skipped: a file from elsewhere cannot grow the list without end.
  static constexpr int32_t kMaxCameras = 512;
  enum ControlMode : int32_t { kNormal = 0, kAutoTrackside = 1, kScript = 2 };

  void Init();
  void Restart();
  void Post();
  // One drawn frame: the mirror looked for, the keys, the automatic trackside choice
  // in control mode 1, then the current camera placed and applied.
  void Update();
  // Moves `camera` after the viewed car; with `apply` also the views, the listener
  // and the car's graphics view mode. Nothing without a camera or a main view.
  void UpdateView(Camera* camera, bool changed, bool apply);
  // 0 the car one place ahead, 1 the one behind, 2 the player's car. False without
  // cars, or when a full circle finds no other car on track.
  bool CycleTarget(int32_t direction);

  // Appends the file's cameras; false when it cannot be opened.
  bool ReadCameraFile(const char* path);
  // Takes ownership; false (and the camera deleted) when the list is full or it is null.
  bool AddCamera(std::unique_ptr<Camera> camera);
  // Unlinks and deletes it; every reference the manager holds to it is cleared, and
  // when it was current the first camera is selected.
  bool RemoveCamera(Camera* camera);
  Camera* FindByName(const char* name) const;
  bool Select(Camera* camera);
  bool SelectByName(const char* name);
  bool SelectByIndex(int32_t n);
  // direction 0 next, 1 previous.
  bool SelectByGroup(const char* group, int32_t direction);
  bool SelectPreferredOnboard();
  // Control mode 1: once `target` is beyond the current camera's activation radius,
  // the "Trackside" camera (without flag 8) whose activation point is nearest takes
  // over, the first of equals. A current camera with flag 8 is kept. True on a change.
  bool ChooseTrackside(const float target[3]);
  void SetScriptControl(bool held);
  void SetMouseMode(bool on);

  Camera* GetCurrent() const { return current; }
  Camera* GetPrevious() const { return previous; }
  // The view the player looks through; none until Init finds "MAINVIEW" (tests set it).
  VornView* GetMainView() const { return mainView; }
  VornView* GetRearView() const { return rearView; }
  // 3 "NoseCam" or looking behind, 1 "Cockpit", else 0.
  int32_t GetVehicleViewMode() const;
  // Just before the mirror is drawn: group 32 and the scene's shadows off; while it
  // is active every racing car shows in it, and with "Self In Rearview" off the
  // viewed car is hidden and, at the profile's rectangle, framed in black.
  void BeforeMirrorDrawn();
  // Just before "MAINVIEW" is drawn: group 32 on again, and the shadows when the
  // mirror turned them off.
  void BeforeMainViewDrawn();
  // The last mesh of the player's cockpit when it is a mirror (looked up each time:
  // the car is built after the views are found); none otherwise.
  VornMesh* MirrorMesh() const;
  int32_t Count() const { return static_cast<int32_t>(cameras.size()); }
  Camera* At(int32_t i) const;
  // The track's camera file for a scene path: "<name>.CAM" beside the scene when it
  // exists, else "<folder>.cam" in the scene's folder. Empty without a folder.
  static std::string TrackCameraFileName(const char* scene_path);
  void ResetForTest();

  std::vector<std::unique_ptr<Camera>> cameras;
  Camera* current = nullptr;
  Camera* previous = nullptr;
  int32_t controlMode = kNormal;
  std::string lastDrivable;
  bool firstUpdate = true;
  VornView* mainView = nullptr;
  VornView* rearView = nullptr;
  bool lookBehind = false;
  float lookOffset[3] = {};
  bool mouseLook = false;
  float freeYawSpeed = 0.0f, freePitch = 0.0f, freePitchSpeed = 0.0f, freeYaw = 0.0f;
  int32_t lastMouse[2] = {};
  // "MIRROR.BMP"'s bitmap when the track has one that can be rendered to.
  VornBitmap* mirrorTexture = nullptr;
  bool mirrorCleared = false;
  // The mirror switched the scene's shadows off (the main view turns them on again).
  bool mirrorShadowsOff = false;
  static constexpr int32_t kMirrorFramePixels = 2;

  // Input E: the head tracker's angles are read from gHWInput.headTracker (first the
  // yaw, second the pitch, third the roll, centred raw values).
  static constexpr float kHeadTrackerScale = 0.00009587381f;
  static constexpr float kDegreesToView = 0.01745433f;
  // sign(a) x pi x (|a| reduced into (0, pi] / pi) ^ e; 0 for a = 0 whatever e, and
  // 0 where the power leaves the finite range.
  static float ShapeHeadAngle(float a, float exponent);

 private:
  void HandleKeys(float dt);
  void HandleOrbitKeys(float dt);
  void HandleFreeLookKeys(float dt);
  void UpdateLookBehind();
  void ApplyViews(Camera* camera, bool changed);
  void UpdateLookOffsets(const Camera* camera, float dt);
  void SetUpMirror();
  bool MirrorDrawn() const;
  void PlaceMirror(const Camera* camera, bool drawn);
  // The screen rectangle (fractions) between the mirror mesh's vertices 0 and 3 as
  // the main view projects them; false when it has no area (seen edge-on).
  bool MirrorMeshRect(VornMesh* mesh, float rect[4]) const;
  // Two black pixels round the mirror's viewport, clipped to the screen.
  void FrameMirror() const;
  void UpdateListener(const Camera* camera, bool changed);
  bool Accepts(const Camera* camera) const;
  void ResetFreeLook();
  // The first camera of `group` from list index `from` on (backwards for dir 1)
  // that Select accepts, wrapping once round the list; none when `wrap` is false.
  Camera* FindInGroup(const char* group, int32_t from, int32_t direction, bool wrap) const;
  int32_t IndexOf(const Camera* camera) const;
};

extern CameraManager gCameraManager;

// A camera anchor of the car in the world, with its angles. Where the car's graphics
// are built they give it (in replay playback they hold the replayed pose, which the
// dynamics do not follow); else the vehicle entry's point (car frame) is placed by
// the dynamics' pose.
enum class CarPoint : int32_t { kEye, kCameraTarget, kMirror };
void GetCarPoint(const VehicleSlot& car, CarPoint which, float pos[3], float ori[3]);
