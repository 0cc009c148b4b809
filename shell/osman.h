// OSMan: the program's layer over the system: one running copy per data tree,
// the machine checks at start, the windows and the message pump.
#pragma once
#include <cstdint>
#include <thread>

#include "platform/sys.h"
#include "platform/window.h"

class OSMan {
 public:
  // In the folder the program runs in: one server per data tree.
  static constexpr const char* kLockFileName = "Stellwyn_APP_MUTEX_.lock";
  static constexpr int64_t kLowMemoryBytes = 157286400;   // 150 MB
  static constexpr int64_t kMinFreeDiskBytes = 268435456;  // 256 MB

  // Taken by the entry before anything of the tree is opened (Config.ini, the
  // trace log); Enter reports the outcome. Tries only once per run.
  plat::LockResult TakeInstanceLock();
  // The save and log folders Config.ini names may be another tree's: the same lock
  // is taken in each of them that is not the working folder (once per folder; a
  // missing one is made first, as the program would make it anyway). Called after
  // Config.ini is read and before the trace log opens; a refusal stands for the
  // instance lock, which Enter then reports.
  plat::LockResult TakeFolderLocks(const char* save_dir, const char* log_dir);
  bool InstanceLockHeld() const { return lockResult_ == plat::LockResult::kHeld; }

  int32_t Enter();
  void Exit();
  // 0, or 1 when a window class cannot be registered. The layout follows Config's
  // windowed-mode value, not the flag.
  int32_t CreateWindows(int32_t width, int32_t height, bool windowed);
  void DestroyWindows();
  static intptr_t WindowProc(plat::WindowHandle window, plat::WindowMessage message, uintptr_t wparam,
                             intptr_t lparam);
  // 0, or -1 when the quit message arrived.
  int32_t PumpMessages();

  plat::WindowHandle appWindow = 0;
  plat::WindowHandle renderWindow = 0;
  plat::Rect windowRect;
  bool appActive = false;
  bool keyboardFocus = true;
  bool pausedByDeactivation = false;

  // Tests: the machine's answers. A probe returns false when the figure is unknown.
  using Probe = bool (*)(int64_t& bytes);
  void SetProbesForTest(Probe free_memory, Probe free_disk) {
    freeMemoryProbe_ = free_memory;
    freeDiskProbe_ = free_disk;
  }
  void ResetForTest();

 private:
  void ReleaseLocks();

  plat::InstanceLock instanceLock_;
  plat::InstanceLock folderLocks_[2];  // the save folder, the log folder
  bool lockTried_ = false;
  plat::LockResult lockResult_ = plat::LockResult::kFailed;
  Probe freeMemoryProbe_ = nullptr;
  Probe freeDiskProbe_ = nullptr;
  // The thread whose queue holds the windows' messages: the one that made them.
  std::thread::id mainThread_ = std::this_thread::get_id();
};

extern OSMan gOSMan;
