#include "shell/head_tracker.h"

#include <cstdio>
#include <cstring>

#include "common/trace.h"
#include "platform/sys.h"

namespace {
using VoidEntry = int (*)();
using VideoModeEntry = int (*)(int);
using TrackingEntry = int (*)(int*, int*, int*);

// The library and its entries are one per process, as the driver is.
struct Driver {
  void* library = nullptr;
  VoidEntry open = nullptr;
  VoidEntry close = nullptr;
  VoidEntry zeroSet = nullptr;
  VideoModeEntry setVideoMode = nullptr;
  TrackingEntry getTracking = nullptr;
};
Driver gDriver;

template <typename Entry>
Entry Resolve(const char* name) {
  return reinterpret_cast<Entry>(plat::ResolveLibraryEntry(gDriver.library, name));
}

// "VFXDrive.dll" in the program's own folder; false when that folder is unknown
// or the path does not fit.
bool DriverPath(char* out, size_t size) {
  char exe[4096];
  const int len = plat::GetExecutablePath(exe, sizeof exe);
  if (len <= 0 || static_cast<size_t>(len) >= sizeof exe || exe[0] != '/') return false;
  char* slash = std::strrchr(exe, '/');
  slash[1] = '\0';
  const int n = std::snprintf(out, size, "%sVFXDrive.dll", exe);
  return n > 0 && static_cast<size_t>(n) < size;
}

// reading - 32768 in 32 bits, as the driver's own arithmetic has it, without a
// signed overflow for the readings far outside the driver's range.
int32_t Centre(int reading) {
  return static_cast<int32_t>(static_cast<uint32_t>(reading) - static_cast<uint32_t>(HeadTracker::kCentreReading));
}
}  // namespace

bool HeadTracker::IsLoaded() { return gDriver.library != nullptr; }

int32_t HeadTracker::LoadDriver() {
  if (gDriver.library == nullptr) {
    char path[4096];
    if (!DriverPath(path, sizeof path)) return kNotLoaded;
    gDriver.library = plat::LoadSharedLibrary(path);
    if (gDriver.library == nullptr) return kNotLoaded;
    SW_TRACE(2, "Head tracker driver loaded: %.300s", path);
  }
  gDriver.open = Resolve<VoidEntry>("VFXOpen");
  gDriver.close = Resolve<VoidEntry>("VFXClose");
  gDriver.zeroSet = Resolve<VoidEntry>("VFXZeroSet");
  gDriver.setVideoMode = Resolve<VideoModeEntry>("VFXSetVideoMode");
  gDriver.getTracking = Resolve<TrackingEntry>("VFXGetTracking");
  if (!gDriver.open || !gDriver.close || !gDriver.zeroSet || !gDriver.setVideoMode || !gDriver.getTracking)
    return kMissingEntry;  // the library stays loaded until Close
  gDriver.open();
  return kOk;
}

int32_t HeadTracker::Open() {
  status = LoadDriver();
  if (status == kOk) {
    // The driver's answer to the video mode is not relied on.
    if (gDriver.setVideoMode) gDriver.setVideoMode(0);
    else status = kMissingEntry;
  }
  return status;
}

int32_t HeadTracker::GetTracking() {
  if (!gDriver.getTracking) return status = kMissingEntry;
  int first = 0, second = 0, third = 0;
  const int r = gDriver.getTracking(&first, &second, &third);
  status = r == 1 ? kOk : r == 2 || r == 3 ? kReadBusy : kReadFailed;
  if (status == kOk) {
    firstAngle = Centre(first);
    secondAngle = Centre(second);
    thirdAngle = Centre(third);
  }
  return status;
}

int32_t HeadTracker::ZeroSet() {
  if (!gDriver.zeroSet) return kMissingEntry;
  gDriver.zeroSet();
  return kOk;
}

int32_t HeadTracker::Close() {
  if (gDriver.library == nullptr) return kNoLibrary;
  if (gDriver.close) gDriver.close();
  plat::UnloadSharedLibrary(gDriver.library);
  gDriver = Driver{};
  return kOk;
}
