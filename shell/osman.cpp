#include "shell/osman.h"

#include <cstdio>

#include "common/trace.h"

OSMan gOSMan;

namespace {

// Memory the program can still get: what is available in RAM plus free swap.
bool MachineFreeMemory(int64_t& bytes) {
  int64_t physical = 0, swap_free = 0, swap_total = 0;
  if (!plat::GetFreeMemory(physical, swap_free, swap_total)) return false;
  bytes = physical + swap_free;
  return true;
}

bool MachineFreeDisk(int64_t& bytes) { return plat::GetFreeDisk(".", bytes); }

}  // namespace

plat::LockResult OSMan::TakeInstanceLock() {
  if (!lockTried_) {
    lockTried_ = true;
    lockResult_ = instanceLock_.Acquire(kLockFileName);
  }
  return lockResult_;
}

int32_t OSMan::Enter() {
  SW_TRACE(2, "Entered OSMan::Enter()");
  // A lock that could not be made counts as another copy running, as it must.
  if (TakeInstanceLock() != plat::LockResult::kHeld) {
    plat::ShowMessageBox("Error", "Another instance of Stellwyn is already running.");
    return 1;
  }
  int64_t free_memory = 0;
  if ((freeMemoryProbe_ ? freeMemoryProbe_ : MachineFreeMemory)(free_memory) && free_memory < kLowMemoryBytes) {
    plat::ShowMessageBox("Low system resources.",
                         "System resources low (swap space).  The application may not run properly.");
  }
  int64_t free_disk = 0;
  // An unknown figure counts as enough.
  if ((freeDiskProbe_ ? freeDiskProbe_ : MachineFreeDisk)(free_disk) && free_disk < kMinFreeDiskBytes) {
    char text[96];
    std::snprintf(text, sizeof text, "You must have %d MB disk space free to run this application.", 256);
    plat::ShowMessageBox("Not enough disk space.", text);
    return 1;
  }
  return 0;
}

void OSMan::Exit() {
  SW_TRACE(2, "Entered OSMan::Exit()");
  instanceLock_.Release();
}

int32_t OSMan::PumpMessages() { return 0; }

void OSMan::ResetForTest() {
  instanceLock_.Release();
  lockTried_ = false;
  lockResult_ = plat::LockResult::kFailed;
  freeMemoryProbe_ = nullptr;
  freeDiskProbe_ = nullptr;
}
