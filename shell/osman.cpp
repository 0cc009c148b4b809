/*
 * Guards the data tree with lock files, checks the machine at start, owns the windows and routes
 * their messages to the mouse, game and sound. The locks come first, because Enter reports
 * whatever result they left. CreateWindows then records the thread whose messages PumpMessages
 * will take. The pump dispatches to WindowProc, a static function that reaches its state through
 * gOSMan. The focus flag and window rectangle kept there are also read by the keyboard and mouse
 * code.
 */
#include "shell/osman.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "audio/sound.h"
#include "common/trace.h"
#include "net/NetComm.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "presentation/Replay.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/hwinput.h"
#include "shell/plrfile.h"

OSMan gOSMan;

namespace {

// Memory the program can still get: what is available in RAM plus free swap.
bool MachineFreeMemory(int64_t& bytes) {
  int64_t physical = 0, swap_free = 0, swap_total = 0;
  if (!plat::GetFreeMemory(physical, swap_free, swap_total)) return false;
  bytes = physical + swap_free;
  return true;
}

// Measures the volume that holds the working folder.
bool MachineFreeDisk(int64_t& bytes) { return plat::GetFreeDisk(".", bytes); }

}  // namespace

plat::LockResult OSMan::TakeInstanceLock() {
  // Later calls return the stored result, which a refusal in TakeFolderLocks may since have
  // replaced.
  if (!lockTried_) {
    lockTried_ = true;
    mainThread_ = std::this_thread::get_id();
    lockResult_ = instanceLock_.Acquire(kLockFileName);
  }
  return lockResult_;
}

plat::LockResult OSMan::TakeFolderLocks(const char* save_dir, const char* log_dir) {
  if (TakeInstanceLock() != plat::LockResult::kHeld) return lockResult_;
  std::vector<std::pair<uint64_t, uint64_t>> locked;  // folders by device and inode
  plat::DirEntry here;
  if (plat::GetFileInfo(".", here)) locked.emplace_back(here.device, here.inode);
  const char* const folders[2] = {save_dir, log_dir};
  for (int i = 0; i < 2; ++i) {
    const std::string folder = folders[i] ? folders[i] : "";
    if (folder.empty()) continue;  // the working folder, locked already
    if (!plat::IsDirectory(folder.c_str())) plat::MakeDir(folder.c_str());
    plat::DirEntry info;
    // A folder that cannot be made holds nothing this copy writes.
    if (!plat::GetFileInfo(folder.c_str(), info) || !info.is_dir) continue;
    const std::pair<uint64_t, uint64_t> id(info.device, info.inode);
    // Comparing device and inode makes two spellings of one folder count as the same: if the save
    // and log folders are one, the second is skipped.
    if (std::find(locked.begin(), locked.end(), id) != locked.end()) continue;
    // The lock name is appended directly, so a configured folder must already end in a separator.
    const std::string file = plat::ResolvePath((folder + kLockFileName).c_str());
    const plat::LockResult r = folderLocks_[i].Acquire(file.c_str());
    if (r != plat::LockResult::kHeld) {
      // The locks are all or nothing: one refusal is stored for Enter to find, and the locks
      // already taken, the instance lock included, are given up.
      lockResult_ = r;
      ReleaseLocks();
      return r;
    }
    locked.push_back(id);
  }
  return lockResult_;
}

void OSMan::ReleaseLocks() {
  instanceLock_.Release();
  for (plat::InstanceLock& l : folderLocks_) l.Release();
}

int32_t OSMan::Enter() {
  SW_TRACE(2, "Entered OSMan::Enter()");
  // A lock that could not be made counts as another copy running, as it must.
  if (TakeInstanceLock() != plat::LockResult::kHeld) {
    plat::ShowMessageBox("Error", "Another instance of Stellwyn is already running.");
    return 1;
  }
  int64_t free_memory = 0;
  // Low memory only warns, and an unknown figure skips the warning; too little disk space below
  // ends the start with 1.
  if ((freeMemoryProbe_ ? freeMemoryProbe_ : MachineFreeMemory)(free_memory) && free_memory < kLowMemoryBytes) {
    plat::ShowMessageBox("Low system resources.",
                         "System resources low (swap space).  The application may not run properly.");
  }
  int64_t free_disk = 0;
  // An unknown figure counts as enough.
  if ((freeDiskProbe_ ? freeDiskProbe_ : MachineFreeDisk)(free_disk) && free_disk < kMinFreeDiskBytes) {
    char text[96];
    // The 256 is kMinFreeDiskBytes in MB (268435456 / 1048576), so the two must change together.
    std::snprintf(text, sizeof text, "You must have %d MB disk space free to run this application.", 256);
    plat::ShowMessageBox("Not enough disk space.", text);
    return 1;
  }
  return 0;
}

void OSMan::Exit() {
  SW_TRACE(2, "Entered OSMan::Exit()");
  ReleaseLocks();
}

int32_t OSMan::CreateWindows(int32_t w, int32_t h, bool) {
  using namespace plat;
  mainThread_ = std::this_thread::get_id();
  const char* const title = "Stellwyn";
  if (gConfig.windowedMode) {
    if (!RegisterWindowClass("VORNApp", WindowProc)) return 1;
    int32_t desk_w = 0, desk_h = 0;
    GetDesktopSize(desk_w, desk_h);
    // Centres the window: 800 by 600 on a 1920 by 1080 desktop lands at 560, 240. A window larger
    // than the desktop would get a negative corner, so that is raised to 0.
    int32_t x = desk_w / 2 - w / 2, y = desk_h / 2 - h / 2;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    // No frame: the outer size is the client size.
    appWindow = CreateWindow("VORNApp", title, 0, x, y, w, h, kStylePopup);
    if (!RegisterWindowClass("VORNRealtime", WindowProc)) return 1;
    renderWindow = CreateWindow("VORNRealtime", "", appWindow, 0, 0, w, h, kStyleChild | kStyleVisible);
    ClipCursor(nullptr);
  } else {
    if (!RegisterWindowClass("VORNRealtime", WindowProc)) return 1;
    renderWindow = CreateWindow("VORNRealtime", title, 0, 0, 0, w, h, kStylePopup | kStyleTopmost);
    // Full screen has a single window under both handles, which is why DestroyWindows compares
    // them before destroying the second.
    appWindow = renderWindow;
    const Rect clip{0, 0, w, h};
    ClipCursor(&clip);
  }
  if (gNetComm.IsDedicatedServer()) {
    ShowWindow(appWindow, ShowCommand::kHide);
  } else {
    ShowWindow(appWindow, ShowCommand::kShow);
    appActive = true;
    GetWindowRect(renderWindow, windowRect);
  }
  return 0;
}

void OSMan::DestroyWindows() {
  using namespace plat;
  // The handles are copied and cleared first, so a WindowProc call during destruction finds
  // renderWindow at 0, and a repeated call destroys no window twice. Each window goes before its
  // class is unregistered.
  const WindowHandle app = appWindow, render = renderWindow;
  appWindow = renderWindow = 0;
  if (render) DestroyWindow(render);
  UnregisterWindowClass("VORNRealtime");
  if (app && app != render) DestroyWindow(app);
  UnregisterWindowClass("VORNApp");
  ClipCursor(nullptr);
}

namespace {
bool ReplayPlaysBack() { return gReplayManager.mode == 2; }
}  // namespace

intptr_t OSMan::WindowProc(plat::WindowHandle window, plat::WindowMessage message, uintptr_t wparam,
                           intptr_t lparam) {
  using plat::WindowMessage;
  OSMan& os = gOSMan;
  // Positions are two unsigned 16-bit words.
  const int32_t x = static_cast<int32_t>(static_cast<uint32_t>(lparam) & 0xFFFF);
  // An lparam of 0x00640032 gives x 50 and y 100.
  const int32_t y = static_cast<int32_t>((static_cast<uint32_t>(lparam) >> 16) & 0xFFFF);
  auto mouse = [&](int32_t kind, int32_t value) {
    gHWInput.mouse.OnWindowMessage(x, y, kind, value);
    return intptr_t{0};
  };
  switch (message) {
    case WindowMessage::kDestroy:
      plat::ShowWindow(window, plat::ShowCommand::kHide);
      // The quit message posted here is what later makes PumpMessages return -1.
      plat::PostQuitMessage(0);
      return 0;
    case WindowMessage::kMove:
    case WindowMessage::kSize:
      if (os.renderWindow) plat::GetWindowRect(os.renderWindow, os.windowRect);
      return 0;
    case WindowMessage::kActivate: {
      if (gNetComm.IsDedicatedServer()) return 1;
      // Only a local race that is not a replay playing back may be paused by losing activation; a
      // network game has to run on.
      const bool in_race_alone =
          gGame.phase == Game::kRun && !gNetComm.IsNetworkGame() && !ReplayPlaysBack();
      if (wparam == 0) {
        // appActive filters repeated notices, so the pause and resume work runs once per real
        // change.
        if (!os.appActive) return 1;
        os.appActive = false;
        if (!gConfig.windowedMode) plat::ShowWindow(os.renderWindow, plat::ShowCommand::kMinimise);
        if (gGame.phase == Game::kRun) {
          if (in_race_alone && !gGame.paused) {
            // Remembers that the pause came from here. If the player had already paused, the flag
            // stays false and coming back leaves the game paused.
            os.pausedByDeactivation = true;
            gGame.SetPaused(true);
            gSound.PauseAllAudio();
          }
        } else {
          gSound.PauseMusic();
        }
      } else {
        if (os.appActive) return 1;
        os.appActive = true;
        plat::ShowWindow(os.renderWindow, plat::ShowCommand::kRestore);
        if (gGame.phase == Game::kRun) {
          if (in_race_alone && os.pausedByDeactivation) {
            os.pausedByDeactivation = false;
            gGame.SetPaused(false);
            gSound.ResumeAllAudio();
          }
        } else {
          gSound.ResumeMusic();
        }
      }
      return 1;
    }
    case WindowMessage::kSetFocus:
      os.keyboardFocus = true;
      return 1;
    case WindowMessage::kKillFocus:
      os.keyboardFocus = false;
      return 1;
    case WindowMessage::kClose:
      // A close request is swallowed in other phases, since the default handling would destroy the
      // window under a running game.
      if (gGame.phase == Game::kExit) os.DestroyWindows();
      return 0;
    case WindowMessage::kEraseBackground:
      // Reports the background as erased, so the system doesn't paint over the picture.
      return 1;
    case WindowMessage::kSetCursor: {
      MouseCursors& c = gHWInput.mouse.cursors;
      // Sets the chosen cursor again, and returning 1 keeps the default handling from putting the
      // class's own cursor back.
      c.Select(c.selected);
      return 1;
    }
    case WindowMessage::kSysCommand: {
      // The system uses the low four bits of a command itself, so they are masked off before
      // comparing.
      const uint32_t command = static_cast<uint32_t>(wparam) & 0xFFF0;
      if (command == plat::kSysKeyMenu || command == plat::kSysScreenSave || command == plat::kSysMonitorPower) return 0;
      return plat::DefaultWindowProc(window, message, wparam, lparam);
    }
    case WindowMessage::kMouseMove:
      // The kind numbers passed here and below must match MouseState's kMove, kLeft, kMiddle,
      // kRight and kWheel.
      return mouse(-1, 0);
    case WindowMessage::kLeftDown:
      return mouse(0, 1);
    case WindowMessage::kLeftUp:
      return mouse(0, 0);
    case WindowMessage::kMiddleDown:
      return mouse(1, 1);
    case WindowMessage::kMiddleUp:
      return mouse(1, 0);
    case WindowMessage::kRightDown:
      return mouse(2, 1);
    case WindowMessage::kRightUp:
      return mouse(2, 0);
    case WindowMessage::kMouseWheel:
      // Only the sign counts: 0x00780000 is positive and gives 1, 0xFF880000 is negative as a
      // signed value and gives -1. A message is one step however large its movement.
      return mouse(3, static_cast<int32_t>(static_cast<uint32_t>(wparam)) > 0 ? 1 : -1);
    default:
      return plat::DefaultWindowProc(window, message, wparam, lparam);
  }
}

int32_t OSMan::PumpMessages() {
  // The loading screen's timer thread has no messages of ours and must not sleep.
  if (std::this_thread::get_id() != mainThread_) return 0;
  plat::QueuedMessage m;
  // Bounded: a procedure that posts as it handles must not keep the frame here.
  for (int n = 0; n < 1024 && plat::TakeMessage(m); ++n) {
    if (m.message == plat::WindowMessage::kQuit) return -1;
    plat::DispatchWindowMessage(m);
  }
  // An inactive program gives up processor time after handling its messages; a negative setting
  // means no sleep.
  if (!appActive) {
    const int32_t ms = gPlayerFile.GetInactiveSleepTime();
    if (ms >= 0) plat::SleepMillis(ms);
  }
  return 0;
}

void OSMan::ResetForTest() {
  DestroyWindows();
  appWindow = renderWindow = 0;
  windowRect = plat::Rect{};
  appActive = false;
  keyboardFocus = true;
  pausedByDeactivation = false;
  mainThread_ = std::this_thread::get_id();
  ReleaseLocks();
  // Clearing lockTried_ lets the next TakeInstanceLock make a real attempt again instead of
  // returning the stored result.
  lockTried_ = false;
  lockResult_ = plat::LockResult::kFailed;
  freeMemoryProbe_ = nullptr;
  freeDiskProbe_ = nullptr;
}
