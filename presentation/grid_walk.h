// GridWalk: the pre-race camera move down the starting grid. A camera of its own
// ("GRIDWALK_CAM") flies along a spline laid over the grid places while the HUD
// pages through the field; a "GRIDWALK" event of the cinematic script runs it.
// Cameras are held by name and looked up when used: the manager frees its cameras
// at every event change, and a reset deletes the walk camera.
#pragma once
#include <cstdint>
#include <string>

struct CameraControlPoint;

class GridWalk {
 public:
  static constexpr const char* kCameraName = "GRIDWALK_CAM";
  // The oval's grid places; their 47 midpoints plus three before and three after.
  static constexpr int32_t kGridPlaces = 48;
  static constexpr int32_t kPathPoints = kGridPlaces - 1 + 6;
  static constexpr float kMovementRate = 3.0f;
  static constexpr float kReachMetres = 3.75f;
  static constexpr float kWalkEndSeconds = 102.0f;
  static constexpr float kLastCarSeconds = 100.0f;

  enum State : int32_t { kCard = 0, kCardShown = 1, kWalkBegins = 2, kWalking = 4, kEnding = 5 };

  // Also the initialisation: every walk camera deleted, the walk at its start.
  void Reset();
  // 0 started; 1 when the camera or its path cannot be made.
  int32_t Start();
  // One frame; 1 once the walk is done.
  int32_t Update();
  // Once per walk: the pop-up cleared and the camera from before the walk selected.
  void End();
  void DeleteCamera();
  bool CommentaryDone() const;
  // The walk's path from the grid places: the first `count` of kPathPoints points;
  // false when a grid place is missing.
  static bool BuildPath(CameraControlPoint* out, int32_t count);

  bool started = false;
  int32_t state = kCard;
  std::string previousCamera;  // by name; empty: none
  int32_t cleared = 0;
  float timer = 2.0f;
  bool ended = false;
  float walkClock = 0.0f;
  float movementRate = kMovementRate;
  int32_t carIndex = 1;
};
