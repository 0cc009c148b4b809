#include "engine/vidman.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "audio/sound.h"
#include "common/text_dictionary.h"
#include "common/trace.h"
#include "engine/device.h"
#include "engine/engine.h"
#include "frontend/options.h"
#include "net/NetComm.h"
#include "platform/clock.h"
#include "presentation/Replay.h"
#include "presentation/message_display.h"
#include "race/dynman.h"
#include "shell/autolaunch.h"
#include "shell/config.h"
#include "shell/game.h"

VidMan gVidMan;
int32_t gDisplayWidth = 800;
int32_t gDisplayHeight = 600;
int32_t gDisplayFormat = 0;

namespace {

constexpr double kMaxFrameStep = 0.5;
constexpr uint32_t kLineColour = 0x01020304;

// The frame time with a little of the network clock's pending correction.
double SlewClock(double frame_time) { return gNetComm.SlewClock(frame_time); }

bool ReplayPlaysBack() { return gReplayManager.mode == 2; }

}  // namespace

double VidMan::LapTimer0() {
  std::lock_guard<std::mutex> lock(timer0Lock_);
  const double lap = VornEngine::GetLapTime(0);
  realElapsed = VornEngine::GetElapsedTime(0);
  return lap;
}

int32_t VidMan::Enter() {
  SW_TRACE(2, "Entered VidMan::Enter()");
  stopwatch_.Init(1);
  // The engine's timers are the frame clock (the display comes with the device issue).
  VornEngine::StartTimers();
  return 0;
}

void VidMan::SelectDisplayDevice(int32_t adapter) {
  // Only a real index: a negative VIDEODRIVER names no adapter.
  if (adapter < 0 || adapter >= VornEngine::GetAdapterCount()) return;
  adapterRecord = VornEngine::GetAdapter(adapter);
  adapterIndex = adapter;
}

int32_t VidMan::GetAdapterCount() const { return VornEngine::GetAdapterCount(); }

int32_t VidMan::GetModeCount() const { return adapterRecord ? adapterRecord->GetModeCount() : 1; }

void VidMan::GetModeInfo(int32_t mode, int32_t* width, int32_t* height, int32_t* format, int32_t* rate) const {
  const VornDisplayMode* m = adapterRecord ? adapterRecord->GetModeRecord(mode) : nullptr;
  if (!m) return;
  if (width) *width = m->width;
  if (height) *height = m->height;
  if (format) *format = m->format;
  if (rate) *rate = m->refresh;
}

int32_t VidMan::FindDisplayMode(int32_t width, int32_t height, int32_t format, int32_t rate) {
  const int32_t selected = adapterIndex;
  const int32_t count = VornEngine::GetAdapterCount();
  for (int32_t i = 0; i < count; ++i) {
    // The selected adapter first (in place of 0), then each other one.
    if (i == selected) SelectDisplayDevice(0);
    else if (i > 0) SelectDisplayDevice(i);
    else SelectDisplayDevice(selected);
    const int32_t modes = adapterRecord ? adapterRecord->GetModeCount() : 0;
    for (int32_t m = 0; m < modes; ++m) {
      const VornDisplayMode* r = adapterRecord->GetModeRecord(m);
      if (r && r->width == width && r->height == height && r->format == format && r->refresh == rate) return m;
    }
  }
  return -1;
}

int32_t VidMan::SelectDisplayMode(int32_t width, int32_t height, int32_t format, int32_t rate) {
  const int32_t found = FindDisplayMode(width, height, format, rate);
  if (found < 0) return 1;
  gDisplayFormat = format;
  refresh = rate;
  gDisplayWidth = width;
  modeIndex = found;
  gDisplayHeight = height;
  return 0;
}

int32_t VidMan::ApplyDisplayMode(int32_t) {
  if (!adapterRecord) return 1;
  uint32_t flags = gConfig.windowedMode ? 1u : 2u;
  switch (gConfig.fsaa) {
    case 2: flags |= 0x20; break;
    case 3: flags |= 0x100; break;
    case 4: flags |= 0x40; break;
    case 6: flags |= 0x400; break;
    case 16: flags |= 0x100000; break;
    default: break;
  }
  if (gConfig.vsync) flags |= 0x80;
  windowed = static_cast<int32_t>(flags & 1);
  if (VornEngine::SetDisplayMode(adapterIndex, gDisplayWidth, gDisplayHeight, gDisplayFormat, flags, refresh) != 0) {
    // Every event load would fail on a display that is not open: stop here.
    SW_TRACE(1, "VORN error : %s", VornEngine::LastErrorText());
    std::fprintf(stderr, "VORN error : %s\n", VornEngine::LastErrorText());
    return 1;
  }
  lastDisplayFlags = flags;
  return 0;
}
void VidMan::Setup() { SW_TRACE(2, "Entered VidMan::Setup()"); }

int32_t VidMan::Init() {
  SW_TRACE(2, "Entered VidMan::Init()");
  firstFrameDone = false;
  return 0;
}

void VidMan::Restart() {
  SW_TRACE(2, "Entered VidMan::Restart()");
  gGame.SetPaused(false);
  const int32_t type = gGame.sessionType;
  const bool practice = type >= 0 && type <= 4;
  VornEngine::SetGlobalVisGroups(0x40, type == 5 || type == 6 || type == 7);
  VornEngine::SetGlobalVisGroups(0x80, practice || type == 6 || type == 7);
  VornEngine::SetGlobalVisGroups(0x100, practice || type == 5);
  if (type == 7 && !ReplayPlaysBack() && !gAutoLaunch.IsRunningLocalSession() && gOptions.IsFrontEndActive() &&
      !gNetComm.IsNetworkGame()) {
    gGame.SetPaused(true);
  }
  if (gGame.controlFlags & 1) SetGameTime(0.0, true);
  frameCounter = 0;
  SetTimeScale(0);
  countdown = previousCountdown = 0.0f;
}

void VidMan::Post() { SW_TRACE(2, "Entered VidMan::Post()"); }

void VidMan::Exit() {
  SW_TRACE(2, "Entered VidMan::Exit()");
  KillLoadingTimer();
}

void VidMan::BeginScene() {}
void VidMan::EndScene() {}

void VidMan::Update() {
  // Keys, overlay, scene detail and present come with the display; the server has no keyboard.
  if (gNetComm.IsNetworkGame() || ReplayPlaysBack()) SetTimeScale(0);
  if (!firstFrameDone) firstFrameDone = true;
  if (gGame.paused) {
    char text[64] = "PAUSED";
    gTextDictionary.Lookup("PAUSED", text, sizeof text);
    gMessageDisplay.PostMessageLine(text, 3, kLineColour, false);
  }
  ++frameCounter;
  frameTime = LapTimer0();
  if (gGame.paused) {
    frameStep = 0.0;
  } else if (timeScale == 1.0) {
    frameStep = SlewClock(frameTime);
    raceClock += frameStep;
    stopwatch_.Restart();
    // The clock keeps the full step; the others get at most half a second.
    frameStep = std::min(frameStep, kMaxFrameStep);
  } else {
    frameStep = std::min(timeScale * frameTime, kMaxFrameStep);
    raceClock += frameStep;
  }
  UpdateCountdown();
}

void VidMan::UpdateCountdown() {
  if (!(countdown > 0.0f)) return;
  previousCountdown = countdown;
  countdown -= static_cast<float>(frameTime);
  if (countdown <= 0.0f) {
    gMessageDisplay.RemoveLine("... 1 ...", true);
    gOptions.requestRestartPopup = false;
    if (gDynMan.HasPlayerVehicle() && gDynMan.playerSlot) gDynMan.playerSlot->dynamics.SetControlMode(0, true);
    countdown = previousCountdown = 0.0f;
    return;
  }
  const double before = std::floor(previousCountdown);
  const double now = std::floor(countdown);
  if (before != now) {
    char line[32];
    std::snprintf(line, sizeof line, "... %d ...", static_cast<int>(before) + 1);
    gMessageDisplay.RemoveLine(line, false);
    std::snprintf(line, sizeof line, "... %d ...", static_cast<int>(now) + 1);
    gMessageDisplay.PostMessageLine(line, 3, kLineColour, false);
  }
}

void VidMan::ShowLoadingScreen(bool, double) {}

void VidMan::SetGameTime(double t, bool reset) {
  raceClock = t;
  stopwatch_.Restart();
  std::lock_guard<std::mutex> lock(timer0Lock_);
  if (reset) {
    VornEngine::ResetTimer(0);
    VornEngine::ResetTimer(1);
  } else {
    VornEngine::GetLapTime(0);
    VornEngine::GetLapTime(1);
  }
  realElapsed = VornEngine::GetElapsedTime(0);
}

void VidMan::AddFrameTimeToClock() {
  frameTime = LapTimer0();
  raceClock += frameTime;
  frameStep = frameTime;
  // The frame is in the clock now: GetGameTime must not count it again.
  stopwatch_.Restart();
}

void VidMan::SetTimeScale(int32_t mode) {
  if (mode == 0) timeScale = 1.0;
  else if (mode == 1) timeScale = 30.0;
  else if (mode == 2) timeScale = static_cast<double>(0.12f);
}

void VidMan::KillLoadingTimer() {
  // Never called holding timer0Lock_: a running tick may be waiting on it.
  if (loadingTimerId != 0) plat::KillPeriodicTimer(loadingTimerId);
  loadingTimerId = 0;
}

void VidMan::ResetForTest() {
  KillLoadingTimer();
  raceClock = frameStep = frameTime = realElapsed = 0.0;
  timeScale = 1.0;
  countdown = previousCountdown = 0.0f;
  frameCounter = 0;
  firstFrameDone = deviceLost = false;
  trackScene = nullptr;
  adapterRecord = nullptr;
  adapterIndex = modeIndex = refresh = windowed = 0;
  lastDisplayFlags = 0;
  gDisplayWidth = 800;
  gDisplayHeight = 600;
  gDisplayFormat = 0;
  stopwatch_ = HiResTimer{};
}
