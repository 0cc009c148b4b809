// VidMan: the display device, the track scene of the event, the race clock and
// the loading screen. (Stand-in: the phase and frame hooks and the clock values;
// the device, scene loading and loading screen come with the video-manager issue.)
#pragma once
#include <cstdint>

class VornScene;

class VidMan {
 public:
  int32_t Enter();
  void SelectDisplayDevice(int32_t adapter);
  void Setup();
  int32_t Init();
  void Restart();
  void Post();
  void Exit();
  void BeginScene();
  void EndScene();
  void Update();
  void ShowLoadingScreen(bool start, double seconds);

  double GetGameTime() const { return raceClock; }
  void SetGameTime(double t) { raceClock = t; }
  void AddFrameTimeToClock();
  void ResetForTest() { *this = VidMan{}; }

  // Clock values, double-precision seconds, written only by VidMan.
  double raceClock = 0.0;
  double frameStep = 0.0;
  double frameTime = 0.0;
  double realElapsed = 0.0;
  // The event's track scene (loaded by Init once the video-manager issue lands;
  // tests put a scene of their own here). Not owned by the stand-in.
  VornScene* trackScene = nullptr;
  // Multimedia timer of the loading screen; nonzero while it runs.
  uint32_t loadingTimerId = 0;
  // Cleared when a car loads, so that Update applies the detail settings again (a plain field until engine IV-b).
  bool detailApplied = false;
};

extern VidMan gVidMan;
