// CameraManager: the track's camera set, the current view and the viewed car.
// (Stand-in until the presentation issue.)
#pragma once

class CameraManager {
 public:
  void Init();
  void Restart();
  void Post();
};

extern CameraManager gCameraManager;
