// VidMan: the display, the track scene of the event, the race clock and the
// loading screen. (The display set-up, scene loading and loading screen are still
// stand-ins; the clock, the session start and the countdown are its own.)
#pragma once
#include <cstdint>
#include <mutex>

#include "common/hires_timer.h"

class VornAdapter;
class VornScene;

// The chosen mode, read by other parts; 800 x 600, format 0 before a mode is chosen.
extern int32_t gDisplayWidth;
extern int32_t gDisplayHeight;
extern int32_t gDisplayFormat;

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

  // Display adapters and modes.
  int32_t GetAdapterCount() const;
  // 1 when no adapter is selected.
  int32_t GetModeCount() const;
  void GetModeInfo(int32_t mode, int32_t* width, int32_t* height, int32_t* format, int32_t* refresh) const;
  // Searches the selected adapter first, then every other once; the first exact match
  // leaves its adapter selected. -1 when none has it.
  int32_t FindDisplayMode(int32_t width, int32_t height, int32_t format, int32_t refresh);
  int32_t SelectDisplayMode(int32_t width, int32_t height, int32_t format, int32_t refresh);
  // 0 with the display open; 1 when no adapter is selected or the mode cannot be set.
  int32_t ApplyDisplayMode(int32_t mode);
  bool IsFullScreen() const { return windowed == 0; }

  VornAdapter* adapterRecord = nullptr;
  int32_t adapterIndex = 0;
  int32_t modeIndex = 0;
  int32_t refresh = 0;
  int32_t windowed = 0;
  uint32_t lastDisplayFlags = 0;  // the display flags the open display was set with

  // Race clock plus the time since it was last advanced.
  double GetGameTime() const { return raceClock + stopwatch_.Elapsed(); }
  // reset: restart engine timers 0 and 1; else only start their next laps now.
  void SetGameTime(double t, bool reset);
  // One unscaled frame into the clock, where Update does not run (front end, joins).
  void AddFrameTimeToClock();
  // 0 gives 1.0, 1 gives 30.0, 2 gives 0.12f; anything else keeps the scale.
  void SetTimeScale(int32_t mode);
  // Steps the restart countdown by this frame's time (end of every Update).
  void UpdateCountdown();
  // Stops the loading screen's timer (waiting for a running tick) and clears its id.
  void KillLoadingTimer();
  void ResetForTest();

  // Clock values, double-precision seconds, written only by VidMan.
  double raceClock = 0.0;
  double frameStep = 0.0;
  double frameTime = 0.0;
  double realElapsed = 0.0;
  // Global time scale; 1.0 at start and at every session start.
  double timeScale = 1.0;
  // Restart countdown (race control sets 3.5 s); running while above 0.
  float countdown = 0.0f;
  float previousCountdown = 0.0f;
  int32_t frameCounter = 0;
  bool firstFrameDone = false;
  bool deviceLost = false;
  // The event's track scene (loaded by Init once the scene load lands; tests put a
  // scene of their own here). Not owned yet.
  VornScene* trackScene = nullptr;
  // Multimedia timer of the loading screen; nonzero while it runs.
  uint32_t loadingTimerId = 0;
  // Cleared when a car loads, so that Update applies the detail settings again (a plain field until engine IV-b).
  bool detailApplied = false;

 private:
  double LapTimer0();

  HiResTimer stopwatch_;
  // The loading screen's ticks lap engine timer 0 on the timer thread while the game
  // thread laps and resets it: one lock for both.
  std::mutex timer0Lock_;
};

extern VidMan gVidMan;
