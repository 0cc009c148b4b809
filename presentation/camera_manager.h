// CameraManager: the track's camera set, the current view and the viewed car.
// (Stand-in until the presentation issue.)
#pragma once

class VornView;

class CameraManager {
 public:
  void Init();
  void Restart();
  void Post();
  // The view the player looks through; none until the cameras exist (tests set it).
  VornView* GetMainView() const { return mainView; }
  void ResetForTest() { mainView = nullptr; }

  VornView* mainView = nullptr;
};

extern CameraManager gCameraManager;
