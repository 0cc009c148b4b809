/*
 * Runs the display, the loading screen and the frame clock. Enter creates the engine, settles
 * adapter and mode, and opens the window; Init loads an event's scene while a timer animates the
 * loading picture; Restart readies a session; Update then does the work of one frame; Post
 * releases the event and Exit undoes the rest. The mode travels from SelectDisplayMode to
 * ApplyDisplayMode through adapterIndex, refresh and the gDisplay globals. Loading ticks and the
 * frame clock both read engine timer 0, so timer0Lock_ guards it, and the timer has to be killed
 * before the loading pictures are freed.
 */
#include "engine/vidman.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ai/ai_db.h"
#include "audio/device.h"
#include "audio/sound.h"
#include "career/create_a_car.h"
#include "common/text_dictionary.h"
#include "common/trace.h"
#include "engine/bitmap.h"
#include "engine/device.h"
#include "engine/engine.h"
#include "engine/font.h"
#include "engine/instance.h"
#include "engine/mas.h"
#include "engine/render.h"
#include "engine/scene.h"
#include "engine/video.h"
#include "frontend/options.h"
#include "frontend/scratch.h"
#include "net/NetComm.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/movie.h"
#include "platform/sys.h"
#include "platform/window.h"
#include "presentation/Replay.h"
#include "presentation/message_display.h"
#include "presentation/specialfx.h"
#include "race/dynman.h"
#include "shell/autolaunch.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/hwinput.h"
#include "shell/osman.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"

VidMan gVidMan;
FrameRateOverlay gFrameRateOverlay;
// SelectDisplayMode stores the chosen mode in these three; pictures, the loading animation and the
// overlay font are scaled from width and height.
int32_t gDisplayWidth = 800;
int32_t gDisplayHeight = 600;
int32_t gDisplayFormat = 0;

namespace {

// The longest frameStep in seconds, so a long hitch does not reach the users of frameStep as one
// huge step.
constexpr double kMaxFrameStep = 0.5;
constexpr uint32_t kLineColour = 0x01020304;
constexpr char kDisplaySetupName[] = "3DCONFIG.EXE";
// The "still running after 10 s" text in RunDisplaySetup repeats this value; change both together.
constexpr int32_t kDisplaySetupWaitMs = 10000;

// The frame time with a little of the network clock's pending correction.
double SlewClock(double frame_time) { return gNetComm.SlewClock(frame_time); }

// During playback Update holds the time scale at 1 and ignores the pause key, and Restart does not
// pause a race.
bool ReplayPlaysBack() { return gReplayManager.mode == 2; }

// With start false and t at 0 a tick can draw the next frame but cannot reach the tear-down, which
// needs t of 120 or more.
void LoadingScreenTimerProc(uint32_t, void*) { gVidMan.ShowLoadingScreen(false, 0.0); }

// A folder setting as a search path: without its trailing backslash.
std::string WithoutTrailingBackslash(std::string path) {
  while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  return path;
}

// The search path of the vehicles: SEASONDIR followed by VEHICLESDIR.
std::string VehiclesPath() {
  // The two settings are joined without a separator, so the season folder has to end in one.
  return WithoutTrailingBackslash(std::string(gConfig.seasonDir.CStr()) + gConfig.vehiclesDir.CStr());
}

// The identifier text of the adapter Config.ini's VIDEODRIVER names, or "No Device".
std::string PresentDeviceGuid(int32_t driver) {
  if (driver < 0 || driver >= VornEngine::GetAdapterCount()) return "No Device";
  const AdapterIdentity* id = gVornDevice.GetIdentifiedAdapter(driver);
  return id ? FormatGuid(id->guid) : std::string("No Device");
}

// Starts the display set-up beside our own executable (never one found in PATH or the
// data folder) with our full path, and waits for it a while.
void RunDisplaySetup(const std::string& present) {
  const char* configured = gConfig.videoGuid.CStr();
  SW_TRACE(1, "Display device \"%s\" differs from Config.ini's VIDEOGUID \"%s\": starting %s", present.c_str(),
           configured, kDisplaySetupName);
  char own[4096];
  // A length of 0 or less, or one that fills the buffer, counts as unknown. The path is then
  // empty, no slash is found and nothing is started.
  const int len = plat::GetExecutablePath(own, sizeof own);
  const std::string own_path = len > 0 && static_cast<size_t>(len) < sizeof own ? own : "";
  const size_t slash = own_path.find_last_of('/');
  if (slash == std::string::npos) {
    std::fprintf(stderr,
                 "Error: the display device \"%s\" is not the one Config.ini names (VIDEOGUID \"%s\"), and %s "
                 "cannot be found: the program's own path is unknown.\n",
                 present.c_str(), configured, kDisplaySetupName);
    return;
  }
  // slash + 1 keeps the separator: "/games/sim/run" becomes "/games/sim/3DCONFIG.EXE", and the
  // full own path follows as the first argument.
  std::vector<std::string> argv = {own_path.substr(0, slash + 1) + kDisplaySetupName, own_path};
  if (plat::CompareNoCase(gConfig.configPath.CStr(), "Config.ini") != 0)
    argv.push_back(std::string("config=") + gConfig.configPath.CStr());
  const int pid = plat::SpawnProcess(argv);
  // Starts at -1 so that success needs both a finished wait and an exit status really reported as
  // 0.
  int status = -1;
  const int waited = pid > 0 ? plat::WaitForProcess(pid, kDisplaySetupWaitMs, &status) : -1;
  if (pid <= 0) {
    std::fprintf(stderr,
                 "Error: the display device \"%s\" is not the one Config.ini names (VIDEOGUID \"%s\"), and %s "
                 "could not be started.\n",
                 present.c_str(), configured, argv[0].c_str());
  } else if (waited == 0 && status == 0) {
    std::fprintf(stderr,
                 "Error: the display device \"%s\" is not the one Config.ini names (VIDEOGUID \"%s\"); %s has set "
                 "up the display: start the program again.\n",
                 present.c_str(), configured, kDisplaySetupName);
  } else {
    std::fprintf(stderr,
                 "Error: the display device \"%s\" is not the one Config.ini names (VIDEOGUID \"%s\"), and %s did "
                 "not finish setting up the display (%s).\n",
                 present.c_str(), configured, kDisplaySetupName,
                 waited == -2 ? "still running after 10 s" : "it failed");
  }
}

}  // namespace

// Reads the lap and the elapsed total under one lock, so a loading tick, which laps the same
// timer, cannot come between them. The lap is the time since timer 0 was last lapped by either
// side.
double VidMan::LapTimer0() {
  std::lock_guard<std::mutex> lock(timer0Lock_);
  const double lap = VornEngine::GetLapTime(0);
  realElapsed = VornEngine::GetElapsedTime(0);
  return lap;
}

// Returns 0 when the display is open and 1 after the first step that fails. The engine comes first
// because the adapter queries go through it, and the window comes before the mode because the
// engine is given the window to draw in.
int32_t VidMan::Enter() {
  SW_TRACE(2, "Entered VidMan::Enter()");
  stopwatch_.Init(1);
  if (VornEngine::Create(&engine, nullptr, 0, 0, 0) != 0) {
    std::fprintf(stderr, "Error: the 3D engine could not be created.\n");
    return 1;
  }
  VornEngine::StartTimers();
  // The display device Config.ini was set up for must still be this machine's; a fresh
  // Config.ini names none. Then the display set-up records it and the program stops.
  const std::string present = PresentDeviceGuid(gConfig.videoDriver);
  // Enter stops here even when the set-up succeeded: the settings in memory are still the old
  // ones, so the program has to be started again.
  if (present != gConfig.videoGuid.CStr()) {
    RunDisplaySetup(present);
    return 1;
  }
  int32_t width = 0, height = 0, format = 0, rate = 0;
  if (gNetComm.IsDedicatedServer()) {
    SelectDisplayDevice(gConfig.videoDriver);
    gConfig.windowedMode = true;  // in memory only: the file keeps the player's choice
    int desktop = -1;
    gVornDevice.GetDesktopMode(nullptr, nullptr, &desktop);
    bool found = false;
    // Takes the first mode whose pixel format equals the desktop's, whatever its size; the server
    // runs in a window and so shares the desktop's format.
    for (int32_t m = 0; adapterRecord && m < adapterRecord->GetModeCount() && !found; ++m) {
      const VornDisplayMode* r = adapterRecord->GetModeRecord(m);
      if (r && r->format == desktop) {
        width = r->width, height = r->height, format = r->format, rate = r->refresh;
        found = true;
      }
    }
    if (!found) {
      SW_TRACE(1, "Couldn't set an appropriate windowed mode for app while setting up dedicated server");
      return 1;
    }
  } else {
    SelectDisplayDevice(gConfig.videoDriver);
    // The configured mode is an index into this adapter's list and is checked before use.
    // GetModeInfo leaves its outputs alone when it finds no record.
    if (!adapterRecord || gConfig.videoMode < 0 || gConfig.videoMode >= adapterRecord->GetModeCount()) {
      std::fprintf(stderr, "Error: VIDEOMODE %d is not a mode of the display adapter.\n", gConfig.videoMode);
      return 1;
    }
    GetModeInfo(gConfig.videoMode, &width, &height, &format, &rate);
    int desktop = -1;
    gVornDevice.GetDesktopMode(nullptr, nullptr, &desktop);
    // A window cannot have a pixel format other than the desktop's, so the player's windowed
    // setting gives way to full screen when the two differ.
    if (gConfig.windowedMode && desktop != format) gConfig.windowedMode = false;
  }
  if (gOSMan.CreateWindows(width, height, gConfig.windowedMode) != 0) {
    std::fprintf(stderr, "Error: the program's windows could not be created.\n");
    return 1;
  }
  const auto window = reinterpret_cast<void*>(static_cast<uintptr_t>(gOSMan.renderWindow));
  VornEngine::SetWindows(window, window, nullptr);
  gVornDevice.SetBufferStrategy(gConfig.vbStrategy);
  // The mode is looked up again by its values, which fills the gDisplay globals, refresh and
  // modeIndex that ApplyDisplayMode and later drawing rely on.
  if (SelectDisplayMode(width, height, format, rate) != 0) {
    std::fprintf(stderr, "Error: no display adapter offers %dx%d in pixel format %d.\n", width, height, format);
    return 1;
  }
  if (ApplyDisplayMode(modeIndex) != 0) return 1;
  // Both buffers cleared: black, present, black again.
  BeginScene();
  if (VornBitmap* screen = gVornDevice.ScreenBitmap()) screen->FillRect(0, 0, screen->width, screen->height, 0xFF000000u);
  Present();
  if (VornBitmap* screen = gVornDevice.ScreenBitmap()) screen->FillRect(0, 0, screen->width, screen->height, 0xFF000000u);
  EndScene();
  CreateScratchSurfaces();
  return 0;
}

// Changes adapterRecord and adapterIndex as a pair; an index out of range leaves the earlier
// choice in place.
void VidMan::SelectDisplayDevice(int32_t adapter) {
  // Only a real index: a negative VIDEODRIVER names no adapter.
  if (adapter < 0 || adapter >= VornEngine::GetAdapterCount()) return;
  adapterRecord = VornEngine::GetAdapter(adapter);
  adapterIndex = adapter;
}

int32_t VidMan::GetAdapterCount() const { return VornEngine::GetAdapterCount(); }

int32_t VidMan::GetModeCount() const { return adapterRecord ? adapterRecord->GetModeCount() : 1; }

// Null outputs are skipped. With no adapter or an unknown mode nothing is written, so callers set
// their variables beforehand.
void VidMan::GetModeInfo(int32_t mode, int32_t* width, int32_t* height, int32_t* format, int32_t* rate) const {
  const VornDisplayMode* m = adapterRecord ? adapterRecord->GetModeRecord(mode) : nullptr;
  if (!m) return;
  if (width) *width = m->width;
  if (height) *height = m->height;
  if (format) *format = m->format;
  if (rate) *rate = m->refresh;
}

// Looks for a mode that matches all four values exactly and returns its index, or -1. With adapter
// 2 of 4 selected, the order tried is 2, 1, 0, 3. The adapter that matched stays selected on
// return, and the index is valid for that adapter alone.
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
  // Leaves before the mode globals are touched, so after a failed search they still describe the
  // earlier mode.
  if (found < 0) return 1;
  gDisplayFormat = format;
  refresh = rate;
  gDisplayWidth = width;
  modeIndex = found;
  gDisplayHeight = height;
  return 0;
}

// Turns the settings into device flags and opens the display with the values SelectDisplayMode
// stored; the argument is not used. Full screen with fsaa 4 and vsync gives 0x2 | 0x40 | 0x80 =
// 0xC2. An fsaa value not listed adds no bit.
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
  // Reached just on success, so this records the flags of the display that was really opened.
  lastDisplayFlags = flags;
  return 0;
}
void VidMan::Setup() { SW_TRACE(2, "Entered VidMan::Setup()"); }

// Plays a movie to its end or to a key press and returns 0, or returns 1 when it cannot be opened
// or shown. The video reference, the scratch quad's texture, the music and the cursor are put back
// on the way out.
int32_t VidMan::PlayMovie(const char* name, bool skippable) {
  // The movie's sound goes through the audio device's driver (none: no handle).
  const auto* audio = dynamic_cast<SndAudioDevice*>(GetAudioDevice());
  const uintptr_t sound = audio ? static_cast<uintptr_t>(audio->DigitalDriver()) : 0;
  VornVideo* video = nullptr;
  if (VornEngine::OpenVideo(&video, name, 1, sound) != 0) {
    // Second try: the same name with the install source put in front of it.
    char prefixed[512];
    CopyBounded(prefixed, name ? name : "", sizeof(prefixed) - 1);
    if (!gConfig.PrefixInstallSource(prefixed, sizeof(prefixed)) ||
        VornEngine::OpenVideo(&video, prefixed, 1, sound) != 0)
      return 1;
  }
  const int32_t w = static_cast<int32_t>(video->summary[0]), h = static_cast<int32_t>(video->summary[1]);
  VornBitmap* bitmap = DrawScratchQuad(w, h);
  // The movie is already open here, so its reference is given back before leaving.
  if (!bitmap) {
    SW_TRACE(1, "Movie \"%s\" of %d x %d cannot be shown", name ? name : "", w, h);
    VornEngine::CloseVideo(video);
    SetScratchQuadTexture();
    return 1;
  }
  plat::ShowCursor(false);
  // Remembered so that music which was not playing before the movie is not started after it.
  const bool music = gSound.IsMusicPlaying();
  if (music) gSound.PauseMusic();
  // Two clears with a copy between them, so neither buffer shows an old picture before the first
  // frame.
  bitmap->FillRect(0, 0, w, h, 0);
  CopyScreenToScratch();
  bitmap->FillRect(0, 0, w, h, 0);
  // One pass per frame: the wait for the next one sleeps to its time.
  const int32_t frames = video->GetFrameCount();
  for (int32_t shown = 0; shown < frames;) {
    plat::SleepMicros(plat::MovieMicrosToNextFrame(video->handle));
    const int32_t before = video->current_frame;
    const int32_t r = video->NextFrame(bitmap, 0, 0, video_copy::kWhole | video_copy::kReturnEarly);
    // A bitmap that cannot be locked ends the movie, but the fades and the clean-up below still
    // run.
    if (r < 0) break;
    // An unchanged current_frame means the frame was not due and nothing was copied. This test has
    // to come before the one on r, since NextFrame also gives 1 while the movie still stands at
    // frame 0.
    if (video->current_frame == before) {
      gOSMan.PumpMessages();
      continue;
    }
    ++shown;
    CopyScreenToScratch();
    gHWInput.PollDevices(0.05f);
    // A key press ends the movie; with skippable false, keys are polled but have no effect.
    if (skippable && !gHWInput.KeyEvents().empty()) {
      gHWInput.PollDevices(0.05f);
      break;
    }
    gOSMan.PumpMessages();
    // In a movie of 3 frames current_frame goes 1, 2, 0 and r goes 0, 0, 1, so this ends the loop
    // after the third. The frame count in the loop's condition is a second limit.
    if (r == 1) break;  // back at frame 0: the last frame was shown
  }
  gRender.FadeGammaEffect(2, 0, 0.25f, true);
  // The clears run between the two gamma fades and cover both buffers, so the last frame is gone
  // when the brightness returns.
  for (int i = 0; i < 2; ++i) {
    bitmap->FillRect(0, 0, w, h, 0);
    CopyScreenToScratch();
  }
  gRender.FadeGammaEffect(0, 2, 0.25f, true);
  VornEngine::CloseVideo(video);
  SetScratchQuadTexture();
  if (music) gSound.ResumeMusic();
  plat::ShowCursor(true);
  return 0;
}

// Tries the name as given, then inside the options folder, and returns false when neither loads.
// The picture is drawn at full screen size, faded in, held and freed here.
bool VidMan::ShowPicture(const char* name, float seconds, bool skippable) {
  if (!name || !*name) return false;
  VornBitmap* picture = nullptr;
  if (LoadEngineSurface(name, &picture) != 0) {
    char options[1024];
    FormatBounded(options, sizeof options - 1, "%s%s", gConfig.optionsDir.CStr(), name);
    if (LoadEngineSurface(options, &picture) != 0) return false;
  }
  if (!picture) return false;
  // Gamma goes to its start value before the picture is drawn, so it becomes visible through the
  // fade and not at once.
  gRender.ApplyGammaEffect(0);
  VornBitmap* screen = gVornDevice.ScreenBitmap();
  // Drawn and presented twice, so both buffers hold the picture.
  for (int i = 0; i < 2; ++i) {
    CopyToScratchSurface(picture, 0, 0, picture->width, picture->height, screen, 0, 0, gDisplayWidth, gDisplayHeight,
                         -1, -1, -1, -1);
    PresentFrontEndFrame(0);
  }
  gRender.FadeGammaEffect(0, 2, 0.25f, true);
  // Held on the clock; a skippable hold polls the input every 0.05 s between sleeps.
  const double hold = std::isfinite(seconds) ? std::clamp(static_cast<double>(seconds), 0.0, 86400.0) : 0.0;
  const int64_t end = plat::NowMicros() + static_cast<int64_t>(hold * 1e6);
  // The time left is worked out anew after each sleep, so a sleep that ends early or late does not
  // shift the end. A skippable hold of 0.12 s sleeps about 50, 50 and 20 ms.
  for (int64_t left = end - plat::NowMicros(); left > 0; left = end - plat::NowMicros()) {
    if (!skippable) {
      plat::SleepMicros(left);
      continue;
    }
    plat::SleepMicros(std::min<int64_t>(left, 50000));
    gHWInput.PollDevices(0.05f);
    if (!gHWInput.KeyEvents().empty()) break;
  }
  FreeEngineSurface(picture);
  return true;
}

// Sets what the loader has to know, puts up the loading screen, loads the scene and takes
// ownership of it. Returns 0, or 1 after undoing the event's own parts. On success the loading
// timer is left running; KillLoadingTimer stops it.
int32_t VidMan::Init() {
  SW_TRACE(2, "Entered VidMan::Init()");
  firstFrameDone = false;
  // The reduction runs against the setting: detail 3 gives 0 and detail 0 gives 3. These settings
  // are made before LoadScene so that they hold while it runs.
  VornEngine::SetTextureReduction(3 - gPlayerFile.textureDetail.value);
  VornEngine::SetMipMapping(gPlayerFile.mipMapping.value);
  VornEngine::SetCompressedTextures(gPlayerFile.compressedTextures.value);
  const int32_t detail = gPlayerFile.trackDetail.value;
  VornEngine::SetVideoTextures(detail >= 2);
  // The load mask of the visibility groups; only these five bits change.
  const bool low = detail == 1, mid = detail == 2, high = detail == 3, other = !low && !mid && !high;
  VornEngine::SetLoadVisGroups(1, high);
  VornEngine::SetLoadVisGroups(2, mid || high);
  VornEngine::SetLoadVisGroups(4, !other);
  VornEngine::SetLoadVisGroups(8, !other);
  VornEngine::SetLoadVisGroups(16, other);

  gSceneList.SelectByName(gPlayerFile.sceneDescription.Get());
  sceneFolder_.clear();
  if (const SceneEntry* entry = gSceneList.GetCurrent()) {
    const std::string stem = entry->pathStem;
    const size_t cut = stem.find_last_of('\\');
    // Keeps the part before the last backslash: a stem of "A\B\C" gives "A\B". A stem without a
    // folder leaves sceneFolder_ empty, and no path is added for it.
    if (cut != std::string::npos && cut > 0) sceneFolder_ = stem.substr(0, cut);
    if (!sceneFolder_.empty()) VornEngine::AddSearchPath(sceneFolder_.c_str());
  }
  const std::string vehicles = VehiclesPath();
  VornEngine::AddSearchPath(vehicles.c_str());

  // The pictures and the stopwatch are ready before the timer starts, since a tick uses both.
  CallVoid("VidMan::ShowLoadingScreen", [this] { ShowLoadingScreen(true, 0.0); });
  CallVoid("plat::SetPeriodicTimer",
           [this] { loadingTimerId = plat::SetPeriodicTimer(67, 10, LoadingScreenTimerProc, nullptr); });

  const char* file = gPlayerFile.sceneFile.Get();
  VornScene* scene = nullptr;
  const int loaded = Call("VornEngine::LoadScene", [&] { return VornEngine::LoadScene(&scene, file, 0); });
  // The two search paths serve this load alone and are removed before its result is looked at, so
  // both outcomes are covered.
  if (!sceneFolder_.empty()) VornEngine::RemoveSearchPath(sceneFolder_.c_str());
  VornEngine::RemoveSearchPath(vehicles.c_str());
  if (loaded != 0) {
    SW_TRACE(1, "VORN error loading scene file %s: %s", file, VornEngine::LastErrorText());
    std::fprintf(stderr, "Error: the track scene %s could not be loaded: %s\n", file ? file : "",
                 VornEngine::LastErrorText());
    // Nothing of the event stays behind: not the timer, the pictures, the search
    // paths, nor the unlinked scene a failed read hands back.
    KillLoadingTimer();
    ShowLoadingScreen(false, 120.0);
    if (scene) VornEngine::FreeScene(scene);
    sceneFolder_.clear();
    return 1;
  }
  // trackScene is the scene in use, ownScene_ the one this object has to free; Post compares them
  // before it clears trackScene.
  trackScene = ownScene_ = scene;
  CallVoid("VornScene::SetRelightMode", [scene] { scene->SetRelightMode(2); });
  return 0;
}

void VidMan::Restart() {
  SW_TRACE(2, "Entered VidMan::Restart()");
  gGame.SetPaused(false);
  const int32_t type = gGame.sessionType;
  // The range test relies on the session values from testing to practice 4 being consecutive.
  const bool practice = type >= kSessionTesting && type <= kSessionPractice4;
  const bool warmup_or_race = type == kSessionWarmup || type == kSessionRace;
  // A race or warm-up shows 0x40 and 0x80, qualifying shows 0x40 and 0x100, and practice shows
  // 0x80 and 0x100.
  VornEngine::SetGlobalVisGroups(0x40, type == kSessionQualify || warmup_or_race);
  VornEngine::SetGlobalVisGroups(0x80, practice || warmup_or_race);
  VornEngine::SetGlobalVisGroups(0x100, practice || type == kSessionQualify);
  // Just a local race started from the front end begins paused; a replay, an autolaunched session
  // or a network game runs at once.
  if (type == kSessionRace && !ReplayPlaysBack() && !gAutoLaunch.IsRunningLocalSession() &&
      gOptions.IsFrontEndActive() && !gNetComm.IsNetworkGame()) {
    gGame.SetPaused(true);
  }
  if (gGame.controlFlags & 1) SetGameTime(0.0, true);
  frameCounter = 0;
  // Setting the type it already has restarts the overlay's timer and count for the new session.
  gFrameRateOverlay.SetType(gFrameRateOverlay.type);
  SetTimeScale(0);
  countdown = previousCountdown = 0.0f;
}

void VidMan::Post() {
  SW_TRACE(2, "Entered VidMan::Post()");
  gFrameRateOverlay.Shutdown();
  if (ownScene_) {
    // Cleared before the scene is freed so that trackScene does not point at freed memory; a scene
    // set from elsewhere is left alone.
    if (trackScene == ownScene_) trackScene = nullptr;
    VornEngine::FreeScene(ownScene_);
    ownScene_ = nullptr;
  }
  VornEngine::SetTextureReduction(0);
  if (!sceneFolder_.empty()) VornEngine::RemoveSearchPath(sceneFolder_.c_str());
  // With the folder cleared and ownScene_ null, a second Post, such as the one in Exit, has no
  // scene or path left to release.
  sceneFolder_.clear();
}

void VidMan::Exit() {
  SW_TRACE(2, "Entered VidMan::Exit()");
  gCreateACar.Unload();  // its composite and pictures live on the device
  // The timer is stopped before the pictures its ticks draw are freed. Device contents are
  // released while the engine still exists, and the engine is destroyed last, after the windows.
  KillLoadingTimer();
  TearDownLoadingScreen();
  Post();
  ReleaseScratchSurfaces();
  if (engine) VornEngine::RestoreDesktop();
  gOSMan.PumpMessages();
  gOSMan.DestroyWindows();
  gOSMan.PumpMessages();
  // The comparison with gVornEngine avoids destroying an engine that is already gone or has been
  // replaced.
  if (engine && engine == gVornEngine) VornEngine::Destroy(&engine);
  engine = nullptr;
}

// sceneOpen makes a repeated call harmless, but it is no nesting count: the first EndScene closes
// the scene, whoever opened it. Devices without a scene bracket skip both calls.
void VidMan::BeginScene() {
  if (!gVornDevice.SceneBracket() || sceneOpen) return;
  sceneOpen = true;
  gVornDevice.BeginScene(false);
}

void VidMan::EndScene() {
  if (!gVornDevice.SceneBracket() || !sceneOpen) return;
  sceneOpen = false;
  gVornDevice.EndScene(false);
}

// The F12 picture is saved before presenting, while the finished frame is still in the back
// buffer, and its message is posted after saving, so it is not in the picture. A result of -2 is
// kept in deviceLost for Update to act on.
int32_t VidMan::Present() {
  if (gHWInput.KeyboardInUse() && gHWInput.KeyEvent(HWInput::kKeyF12)) {
    VornBitmap* screen = gVornDevice.ScreenBitmap();
    if (screen && VornBitmap::SaveScreenshot(screen, 0, 0, screen->width, screen->height, nullptr) == 0) {
      char text[64] = "Screen Saved";
      gTextDictionary.Lookup("Screen Saved", text, sizeof text);
      gMessageDisplay.PostMessageLine(text, 3, kLineColour, false);
    }
  }
  const int32_t result = VornEngine::Present();
  if (result == -2) deviceLost = true;
  return result;
}

// Used by loading ticks in place of Present, so a tick neither reads the keyboard nor touches
// deviceLost.
void VidMan::PresentFromTimer() { gVornDevice.PresentUnlessLost(); }

// Runs a step directly or hands it to stepHook_ under its name; the hook then decides whether and
// when real runs. Hooks see these names, so renaming a step changes what they receive.
int32_t VidMan::Call(const char* name, const std::function<int32_t()>& real) {
  return stepHook_ ? stepHook_(name, real) : real();
}

void VidMan::CallVoid(const char* name, const std::function<void()>& real) {
  // real is captured by reference, so a hook has to run it before returning and must not keep it
  // for later.
  Call(name, [&] {
    real();
    return 0;
  });
}

// One frame: keys and overlay, time scale, work due on the first frame, present, pause, then the
// clocks. The overlay comes before Present so that its text is in the frame shown. frameTime is
// the measured time, frameStep the time the game advances.
void VidMan::Update() {
  const bool keyboard = gHWInput.KeyboardInUse();
  const bool ctrl = keyboard && gHWInput.KeyEvent(HWInput::kKeyLeftCtrl);
  if (ctrl && gHWInput.KeyEvent(HWInput::kKeyF)) {
    const int32_t type = gFrameRateOverlay.type == 0 ? 2 : 0;
    CallVoid("FrameRateOverlay::SetType", [type] { gFrameRateOverlay.SetType(type); });
  }
  CallVoid("FrameRateOverlay::Update", [] { gFrameRateOverlay.Update(gVornDevice.ScreenBitmap()); });
  if (gNetComm.IsNetworkGame() || ReplayPlaysBack()) {
    // Network games and replays are set back to normal speed on each frame, so the speed keys
    // cannot act there.
    CallVoid("VidMan::SetTimeScale", [this] { SetTimeScale(0); });
  } else if (gPlayerFile.fidelityUnilateralNeutralizer.value != 0 && ctrl) {
    // Both keys in one frame: the second sees the scale the first left.
    if (gHWInput.KeyEvent(HWInput::kKeyG))
      CallVoid("VidMan::SetTimeScale", [this] { SetTimeScale(timeScale == 1.0 ? 2 : 0); });
    if (gHWInput.KeyEvent(HWInput::kKeyT))
      CallVoid("VidMan::SetTimeScale", [this] { SetTimeScale(timeScale == 1.0 ? 1 : 0); });
  }
  if (!firstFrameDone) {
    firstFrameDone = true;
    CallVoid("FrameRateOverlay::Init", [] { gFrameRateOverlay.Init(); });
    // Init leaves the overlay at type 2; this hides it until Ctrl+F is pressed.
    CallVoid("FrameRateOverlay::SetType", [] { gFrameRateOverlay.SetType(0); });
    // A newly loaded scene needs its detail flags set, so the block below has to run again.
    detailApplied = false;
  }
  if (!detailApplied) {
    // Again after every car load (NetComm clears the flag).
    detailApplied = true;
    ApplySceneDetail();
  }
  if (!gOptions.IsFrontEndActive()) Call("VidMan::Present", [this] { return Present(); });
  // The pause key is ignored in network games, in replays, and in a race while the front end is
  // up.
  if (gHWInput.ControlPressed(controls::kPause) && !gNetComm.IsNetworkGame() && !ReplayPlaysBack() &&
      !(gGame.sessionType == kSessionRace && gOptions.IsFrontEndActive())) {
    const bool pause = !gGame.paused;
    CallVoid("Game::SetPaused", [pause] { gGame.SetPaused(pause); });
    if (gGame.paused) CallVoid("Sound::PauseAllAudio", [] { gSound.PauseAllAudio(); });
    else CallVoid("Sound::ResumeAllAudio", [] { gSound.ResumeAllAudio(); });
  }
  if (gGame.paused) {
    char text[64] = "PAUSED";
    gTextDictionary.Lookup("PAUSED", text, sizeof text);
    CallVoid("MessageDisplay::PostMessageLine", [&text] { gMessageDisplay.PostMessageLine(text, 3, kLineColour, false); });
  }
  ++frameCounter;
  // The lap is taken while paused too. Otherwise the whole pause would arrive as one step in the
  // first frame after it.
  Call("VornEngine::GetLapTime", [this] {
    frameTime = LapTimer0();
    return 0;
  });
  if (gGame.paused) {
    frameStep = 0.0;
  } else if (timeScale == 1.0) {
    Call("NetComm::SlewClock", [this] {
      frameStep = SlewClock(frameTime);
      return 0;
    });
    // A frame of 2 s moves raceClock by 2 s less or more the network correction, while frameStep
    // ends up at 0.5. The stopwatch restarts because its time is now in the clock.
    raceClock += frameStep;
    stopwatch_.Restart();
    // The clock keeps the full step; the others get at most half a second.
    frameStep = std::min(frameStep, kMaxFrameStep);
  } else {
    // Here the clock takes the limited step as well: at scale 30 a frame of 0.02 s would be 0.6
    // and becomes 0.5.
    frameStep = std::min(timeScale * frameTime, kMaxFrameStep);
    raceClock += frameStep;
  }
  if (deviceLost) {
    // Cleared before the repairs, so they run once for each loss that Present reports.
    deviceLost = false;
    // The device's buffers are gone: the particles go with them, and the groove is laid again.
    CallVoid("SpecialFX::ResetAllReactions", [this] {
      ++reactionResets;
      gSpecialFX.ResetAllReactions();
    });
    CallVoid("AIDatabase::DrawPathOverlay", [this] {
      ++pathOverlayRedraws;
      gAIDatabase.LayGroove(1, 0);
    });
  }
  CallVoid("VidMan::UpdateCountdown", [this] { UpdateCountdown(); });
}

// Switches surface features off to match the player's settings. No call here sets 0x100 again, so
// once the shadow bit is cleared a later call with higher settings does not bring it back.
void VidMan::ApplySceneDetail() {
  VornScene* scene = trackScene;
  if (!scene) return;
  // The inner lambda copies set and clear, since they are parameters that end with this call.
  const auto flags = [this, scene](uint32_t set, uint32_t clear) {
    CallVoid("VornScene::SetSurfaceFlags", [=] { scene->SetSurfaceFlags(set, clear); });
  };
  // Lower levels clear more: 0 clears 0x1803 and sets 0x4, 1 clears 0x1800, 2 clears 0x1000, and
  // other values leave the flags alone.
  switch (gPlayerFile.dynamicLighting.value) {
    case 0: flags(0x4, 0x1803); break;
    case 1: flags(0, 0x1800); break;
    case 2: flags(0, 0x1000); break;
    default: break;
  }
  const int32_t shadows = gPlayerFile.shadows.value;
  if (shadows == 0) {
    flags(0, 0x100);
    return;
  }
  if (shadows == 1) {
    // The other cars cast none (the local player's car, control mode 0, keeps its own).
    const int32_t count = gDynMan.ActiveCountBounded();
    for (int32_t i = 0; i < count; ++i) {
      VehicleSlot* slot = gDynMan.activeList[i];
      if (!slot || slot->dynamics.controlMode == 0) continue;
      if (VornInstance* car = slot->dynamics.graphics.bodyInstance)
        CallVoid("VornInstance::SetShadowEnabled", [car] { car->SetShadowEnabled(false, true, false); });
    }
  }
  const int32_t detail = gPlayerFile.trackDetail.value;
  // Low track detail drops the surface bit even when shadows are on; for level 1 the cars were
  // already handled above.
  if (shadows >= 1 && (detail == 0 || detail == 1)) flags(0, 0x100);
}

// Counts down in measured time, not frameStep, so neither a pause nor the time scale slows it. At
// zero it removes the last line, clears the front end's hold and gives the player's car control
// mode 0.
void VidMan::UpdateCountdown() {
  if (!(countdown > 0.0f)) return;
  previousCountdown = countdown;
  countdown -= static_cast<float>(frameTime);
  if (countdown <= 0.0f) {
    gMessageDisplay.RemoveLine("... 1 ...", true);
    gOptions.requestRestartPopup = 0;
    gOptions.carHoldState = 0;
    if (gDynMan.HasPlayerVehicle() && gDynMan.playerSlot) gDynMan.playerSlot->dynamics.SetControlMode(0, true);
    countdown = previousCountdown = 0.0f;
    return;
  }
  const double before = std::floor(previousCountdown);
  const double now = std::floor(countdown);
  // The line changes when a whole second is crossed: going from 3.01 to 2.99 the floors are 3 and
  // 2, so "... 4 ..." is removed and "... 3 ..." is posted. Below 1 the line is "... 1 ...", the
  // one removed at the end.
  if (before != now) {
    char line[32];
    std::snprintf(line, sizeof line, "... %d ...", static_cast<int>(before) + 1);
    gMessageDisplay.RemoveLine(line, false);
    std::snprintf(line, sizeof line, "... %d ...", static_cast<int>(now) + 1);
    gMessageDisplay.PostMessageLine(line, 3, kLineColour, false);
  }
}

// Keeps the folder and at most four characters of the base name: "TRACKS\OVALSHORT.SCN" gives
// "TRACKS\OVAL_Load.jpg". Shorter names are used whole.
std::string VidMan::LoadingPictureName(const char* scene_file) {
  std::string name = scene_file ? scene_file : "";
  const size_t slash = name.find_last_of('\\');
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = name.find_last_of('.');
  // Only a dot of the file name starts its extension.
  if (dot != std::string::npos && dot >= base) name.resize(dot);
  if (name.size() > base + 4) name.resize(base + 4);
  return name + "_Load.jpg";
}

// Scales a layout made for 800 x 600, with the frame's top at 459, to the real screen. At 1024 x
// 768 a frame of 800 x 141 goes to y 588 with size 1024 x 180. Adding 0.5 before the cast rounds
// correctly for values that are not negative, as sizes are.
VidMan::Rect VidMan::LoadingFrameDest(int32_t frame_w, int32_t frame_h, int32_t width, int32_t height) {
  const auto round = [](double v) { return static_cast<int32_t>(v + 0.5); };
  return Rect{0, round(459.0 * height / 600.0), round(double(frame_w) * width / 800.0),
              round(double(frame_h) * height / 600.0)};
}

// Three jobs in one call: start loads the pictures and shows the first; a call with t below 120
// serves music and messages and perhaps draws one frame; a larger t takes the screen down.
int32_t VidMan::ShowLoadingScreen(bool start, double t) {
  VornBitmap* screen = gVornDevice.ScreenBitmap();
  if (start) {
    TearDownLoadingScreen();  // a screen left by a failed event
    musicFadeStarted = false;
    VornBitmap* picture = nullptr;
    const std::string own = LoadingPictureName(gPlayerFile.sceneFile.Get());
    if (VornEngine::LoadBitmap(&picture, own.c_str(), 0, VornBitmap::kSurface) != 0) {
      const std::string fallback =
          std::string(gConfig.seasonDir.CStr()) + gConfig.tracksDir.CStr() + "Load.jpg";
      if (VornEngine::LoadBitmap(&picture, fallback.c_str(), 0, VornBitmap::kSurface) != 0) picture = nullptr;
    }
    // Without a background no animation frames are loaded either; later calls then serve just the
    // music and the messages.
    if (picture) {
      loadingPicture = picture;
      for (int i = 0; i < 2; ++i) {  // front and back buffer
        CopyToScratchSurface(picture, 0, 0, picture->width, picture->height, screen, 0, 0, gDisplayWidth,
                             gDisplayHeight, -1, -1, -1, -1);
        PresentFrontEndFrame(0);
      }
      const std::string options = WithoutTrailingBackslash(gConfig.optionsDir.CStr());
      VornEngine::AddSearchPath(options.c_str());
      VornMasFile* archive = nullptr;
      if (VornEngine::OpenMasArchive(&archive, "LULOAD.MAS") != 0) archive = nullptr;
      // Names run from LULoad0001.tga upward, and the first one missing ends the list, so a gap in
      // the numbers hides the frames after it.
      for (int n = 1; n <= kMaxLoadingFrames; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "LULoad%.4d.tga", n);
        VornBitmap* frame = nullptr;
        if (VornEngine::LoadBitmap(&frame, name, 0, VornBitmap::kSurface) != 0 || !frame) break;
        loadingFrames.push_back(frame);
      }
      if (!loadingFrames.empty()) {
        // The first frame's size is used for the whole animation, so the frames are expected to be
        // equally large.
        loadingSource = Rect{0, 0, loadingFrames[0]->width, loadingFrames[0]->height};
        loadingDest = LoadingFrameDest(loadingSource.w, loadingSource.h, gDisplayWidth, gDisplayHeight);
      }
      if (archive) VornEngine::CloseMasArchive(archive);
      VornEngine::RemoveSearchPath(options.c_str());
    }
    loadingStopwatch_.Init(1);
    loadingStopwatch_.Restart();
    return 0;
  }
  // The first call after a start begins the five second fade; the lap measured below carries it on
  // from call to call.
  if (!musicFadeStarted) {
    musicFadeStarted = true;
    gSound.FadeOutMusic(5.0f);
  }
  double lap = 0.0;
  {
    // Not LapTimer0, because that would also overwrite realElapsed. The lock covers just the timer
    // read, so no drawing or audio work is done while holding it.
    std::lock_guard<std::mutex> lock(timer0Lock_);
    lap = VornEngine::GetLapTime(0);
  }
  gSound.UpdateMusic(static_cast<float>(lap));
  gOSMan.PumpMessages();
  if (t < 120.0) {
    // At most about 18 frames a second: a tick that comes sooner than 55.6 ms after the last
    // drawing leaves the screen alone.
    if (loadingStopwatch_.Elapsed() > 1.0 / 18.0 && !loadingFrames.empty()) {
      // A multisampled back buffer is discarded at every present: the picture again.
      if (loadingPicture && gVornDevice.Samples() > 1)
        CopyToScratchSurface(loadingPicture, 0, 0, loadingPicture->width, loadingPicture->height, screen, 0, 0,
                             gDisplayWidth, gDisplayHeight, -1, -1, -1, -1);
      // The modulo keeps the index inside the list and makes the animation start over after its
      // last frame.
      const size_t i = static_cast<size_t>(loadingFrameIndex) % loadingFrames.size();
      CopyToScratchSurface(loadingFrames[i], loadingSource.x, loadingSource.y, loadingSource.w, loadingSource.h, screen,
                           loadingDest.x, loadingDest.y, loadingDest.w, loadingDest.h, -1, -1, -1, -1);
      PresentFromTimer();
      loadingFrameIndex = static_cast<int32_t>((i + 1) % loadingFrames.size());
      loadingStopwatch_.Restart();
    }
    return 0;
  }
  TearDownLoadingScreen();
  gSound.ServiceAudio(0);
  return 0;
}

// May be called repeatedly, since pointers and lists are emptied after freeing. Outside a start,
// stop the timer first.
void VidMan::TearDownLoadingScreen() {
  if (loadingPicture) VornEngine::FreeBitmap(loadingPicture);
  loadingPicture = nullptr;
  for (VornBitmap* f : loadingFrames) VornEngine::FreeBitmap(f);
  loadingFrames.clear();
  loadingFrameIndex = 0;
  loadingSource = loadingDest = Rect{};
}

// Sets the race clock and starts time afresh from it. With reset the engine timers return to zero;
// without it the laps are read and thrown away, so the next frame does not include the time gone
// by.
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

// Adds the measured frame time as it is, without the limit, the scale or the network correction
// that Update applies.
void VidMan::AddFrameTimeToClock() {
  frameTime = LapTimer0();
  raceClock += frameTime;
  frameStep = frameTime;
  // The frame is in the clock now: GetGameTime must not count it again.
  stopwatch_.Restart();
}

// Mode 0 is normal speed, 1 is 30 times and 2 about an eighth; other modes change nothing. Update
// compares with 1.0 exactly, which works because the value is assigned and not computed.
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
  // The hook goes first so that the clean-up below runs without it. Timer, pictures and scene
  // follow while the engine they belong to may still exist.
  stepHook_ = nullptr;
  KillLoadingTimer();
  TearDownLoadingScreen();
  musicFadeStarted = false;
  if (ownScene_) VornEngine::FreeScene(ownScene_);
  ownScene_ = nullptr;
  sceneFolder_.clear();
  // The engine may have been reset under us (then it is gone already).
  if (engine && engine == gVornEngine) VornEngine::Destroy(&engine);
  engine = nullptr;
  raceClock = frameStep = frameTime = realElapsed = 0.0;
  timeScale = 1.0;
  countdown = previousCountdown = 0.0f;
  frameCounter = 0;
  firstFrameDone = deviceLost = sceneOpen = detailApplied = false;
  trackScene = nullptr;
  adapterRecord = nullptr;
  adapterIndex = modeIndex = refresh = windowed = 0;
  lastDisplayFlags = 0;
  gDisplayWidth = 800;
  gDisplayHeight = 600;
  gDisplayFormat = 0;
  stopwatch_ = HiResTimer{};
  loadingStopwatch_ = HiResTimer{};
}

int32_t FrameRateOverlay::Init() {
  type = 2;
  count = 0;
  // Starting values beyond what a real count gives, so the first full second replaces both.
  minimum = 10000.0f;
  maximum = 0.0f;
  timer_.Init(1);
  timer_.Restart();
  text[0] = 0;
  x = 900;
  y = 2;
  const std::string options = WithoutTrailingBackslash(gConfig.optionsDir.CStr());
  VornEngine::AddSearchPath(options.c_str());
  VornMasFile* archive = nullptr;
  if (VornEngine::OpenMasArchive(&archive, "FONT.MAS") == 0 && archive) {
    VornFont* font = nullptr;
    if (VornEngine::LoadFont(&font, "FTFRAMERATE.BMP", 0x20000) == 0) {
      VornEngine::SetFontStyle("FTFRAMERATE", 0xFFFFFF, 0, 64, 0, 2);
      // The font is drawn for 1024 x 768: a 1280 x 960 display gives a scale of 1.25 in both
      // directions.
      VornEngine::SetFontScale("FTFRAMERATE", gDisplayWidth / 1024.0f, gDisplayHeight / 768.0f);
      // State 2 means the font is loaded. SetType and Update do nothing without it, so a missing
      // archive or font just leaves the overlay off, and Init still returns 0.
      state = 2;
    }
    VornEngine::CloseMasArchive(archive);
  }
  VornEngine::RemoveSearchPath(options.c_str());
  return 0;
}

int32_t FrameRateOverlay::Shutdown() {
  // The font is freed just when Init loaded it; state then returns to 0, so a second Shutdown does
  // not free it again.
  if (state == 2) VornEngine::FreeFontByName("FTFRAMERATE");
  state = type = count = 0;
  minimum = maximum = 0.0f;
  x = y = 0;
  text[0] = 0;
  timer_ = HiResTimer{};
  return 0;
}

void FrameRateOverlay::SetType(int32_t t) {
  if (state != 2) return;
  type = t;
  timer_.Restart();
  count = 0;
  // Type 0 draws nothing more, so text already queued for this font is flushed.
  if (t == 0) VornEngine::FlushFontText("FTFRAMERATE");
}

void FrameRateOverlay::Update(VornBitmap* target) {
  if (gOptions.IsFrontEndActive() || state != 2) return;
  ++count;
  // Takes the frames counted in the last second into the lowest and highest values; the hidden
  // type does this too.
  const auto fold = [this] {
    minimum = std::min(minimum, static_cast<float>(count));
    maximum = std::max(maximum, static_cast<float>(count));
  };
  switch (type) {
    case 0:
      if (timer_.Elapsed() >= 1.0) {
        fold();
        timer_.Restart();
        count = 0;
      }
      return;
    case 1:
      // Measures over pairs of frames: a lap of 0.04 s gives 2 / 0.04 = 50.00. The text stays the
      // same on odd counts, and a zero lap shows 0 instead of dividing.
      if (count % 2 == 0) {
        const double lap = timer_.Lap();
        std::snprintf(text, sizeof text, "Ins: %3.2f", lap > 0.0 ? 2.0 / lap : 0.0);
      }
      x = 900;
      break;
    case 2:
      // Shows how many frames fell into the last full second, so the number changes about once a
      // second.
      if (timer_.Elapsed() >= 1.0) {
        fold();
        std::snprintf(text, sizeof text, "%d", count);
        timer_.Restart();
        count = 0;
      }
      x = 992;
      break;
    case 3:
      // The average since the timer was reset: 6000 frames in 120 s show 50. Before time has
      // passed it shows 0.
      std::snprintf(text, sizeof text, "Ovr: %d",
                    gVidMan.realElapsed > 0.0 ? static_cast<int>(gVidMan.frameCounter / gVidMan.realElapsed) : 0);
      x = 900;
      break;
    default:
      return;
  }
  gVidMan.BeginScene();
  VornEngine::DrawFontText("FTFRAMERATE", text, x, y, target, 0);
  gVidMan.EndScene();
}
