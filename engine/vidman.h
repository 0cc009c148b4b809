// VidMan: the display, the track scene of the event, the race clock and the
// loading screen that a multimedia timer animates while the scene loads.
#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/hires_timer.h"

class VornAdapter;
class VornBitmap;
class VornEngine;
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
  // start: load the picture and frames; else a tick (t below 120) or the teardown.
  int32_t ShowLoadingScreen(bool start, double seconds);
  // Plays a movie full screen through the scratch quad: 0 when it played, 1 when it
  // opens neither as named nor under the install source. Skippable: a key ends it.
  int32_t PlayMovie(const char* name, bool skippable);
  // A picture stretched over the screen (as named, else under OPTIONSDIR), faded in
  // from black and held for `seconds` (a key ends a skippable hold); it stays on
  // screen. False when it cannot be loaded.
  bool ShowPicture(const char* name, float seconds, bool skippable);
  // The screen-shot key, then the engine's present; -2 sets the device-lost flag.
  int32_t Present();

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

  // Test seam: Init's and Update's calls to other parts (and the stand-ins) pass through the hook
  // when one is installed; it may run `real` or stand in for it.
  using StepHook = std::function<int32_t(const char* name, const std::function<int32_t()>& real)>;
  void SetStepHook(StepHook hook) { stepHook_ = std::move(hook); }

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
  bool sceneOpen = false;
  // Created in Enter, destroyed in Exit.
  VornEngine* engine = nullptr;
  // The event's track scene: loaded by Init, freed by Post. Tests may put a scene
  // of their own here; only the one Init loaded is freed.
  VornScene* trackScene = nullptr;
  // The lost-device step's calls, counted.
  int32_t reactionResets = 0;
  int32_t pathOverlayRedraws = 0;
  // Multimedia timer of the loading screen; nonzero while it runs.
  uint32_t loadingTimerId = 0;
  // Cleared when a car loads, so that Update applies the detail settings again (a plain field until engine IV-b).
  bool detailApplied = false;

  // The loading screen, written by the game thread only while no timer runs.
  struct Rect {
    int32_t x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
  };
  static constexpr int32_t kMaxLoadingFrames = 50;
  VornBitmap* loadingPicture = nullptr;
  std::vector<VornBitmap*> loadingFrames;
  int32_t loadingFrameIndex = 0;
  Rect loadingSource, loadingDest;
  bool musicFadeStarted = false;
  // The picture's name: up to the last backslash plus four characters of the base name.
  static std::string LoadingPictureName(const char* scene_file);
  // The tick's destination of a frame for a mode of width x height.
  static Rect LoadingFrameDest(int32_t frame_w, int32_t frame_h, int32_t width, int32_t height);

 private:
  double LapTimer0();
  int32_t Call(const char* name, const std::function<int32_t()>& real);
  void CallVoid(const char* name, const std::function<void()>& real);
  StepHook stepHook_;
  void TearDownLoadingScreen();
  // "Dynamic Lighting" and "Shadows" on the track scene's surface flags.
  void ApplySceneDetail();
  // Presents without the device reset or the device-lost flag (the loading screen's ticks).
  void PresentFromTimer();
  HiResTimer loadingStopwatch_;
  // The scene Init loaded (only that one is freed) and the folder it added.
  VornScene* ownScene_ = nullptr;
  std::string sceneFolder_;

  HiResTimer stopwatch_;
  // The loading screen's ticks lap engine timer 0 on the timer thread while the game
  // thread laps and resets it: one lock for both.
  std::mutex timer0Lock_;
};

extern VidMan gVidMan;

// The frame-rate overlay: counts frames and draws the chosen rate with its font.
class FrameRateOverlay {
 public:
  int32_t Init();
  int32_t Shutdown();
  void SetType(int32_t t);
  void Update(VornBitmap* target);
  void ResetForTest() { Shutdown(); }

  int32_t state = 0;  // 2 once its font is loaded
  int32_t type = 0;
  int32_t count = 0;
  float minimum = 0.0f;
  float maximum = 0.0f;
  int32_t x = 0, y = 0;
  char text[64] = {};

 private:
  HiResTimer timer_;
};

extern FrameRateOverlay gFrameRateOverlay;
