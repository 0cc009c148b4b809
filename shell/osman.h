// OSMan: the program's layer over the system: one running copy per data tree,
// the machine checks at start, the windows and the message pump.
#pragma once
#include <cstdint>

#include "platform/sys.h"

class OSMan {
 public:
  // In the folder the program runs in: one server per data tree.
  static constexpr const char* kLockFileName = "Stellwyn_APP_MUTEX_.lock";
  static constexpr int64_t kLowMemoryBytes = 157286400;   // 150 MB
  static constexpr int64_t kMinFreeDiskBytes = 268435456;  // 256 MB

  // Taken by the entry before anything of the tree is opened (Config.ini, the
  // trace log); Enter reports the outcome. Tries only once per run.
  plat::LockResult TakeInstanceLock();
  bool InstanceLockHeld() const { return lockResult_ == plat::LockResult::kHeld; }

  int32_t Enter();
  void Exit();
  int32_t PumpMessages();

  // Tests: the machine's answers. A probe returns false when the figure is unknown.
  using Probe = bool (*)(int64_t& bytes);
  void SetProbesForTest(Probe free_memory, Probe free_disk) {
    freeMemoryProbe_ = free_memory;
    freeDiskProbe_ = free_disk;
  }
  void ResetForTest();

 private:
  plat::InstanceLock instanceLock_;
  bool lockTried_ = false;
  plat::LockResult lockResult_ = plat::LockResult::kFailed;
  Probe freeMemoryProbe_ = nullptr;
  Probe freeDiskProbe_ = nullptr;
};

extern OSMan gOSMan;
