#include "frontend/scratch.h"

#include <mutex>

#include "engine/vidman.h"

namespace {
std::mutex gCopiesLock;
std::vector<ScratchCopy> gCopies;
}  // namespace

void CreateScratchSurfaces() {}
void ReleaseScratchSurfaces() {}

void CopyToScratchSurface(VornBitmap* source, int32_t sx, int32_t sy, int32_t sw, int32_t sh, VornBitmap* target,
                          int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t, int32_t, int32_t, int32_t) {
  std::lock_guard<std::mutex> lock(gCopiesLock);
  // A bounded record: a long load ticks for minutes.
  if (gCopies.size() >= 4096) gCopies.erase(gCopies.begin(), gCopies.begin() + 2048);
  gCopies.push_back({source, sx, sy, sw, sh, target, dx, dy, dw, dh});
}

void PresentFrontEndFrame(int32_t) {
  gVidMan.BeginScene();
  gVidMan.Present();
  gVidMan.EndScene();
}

std::vector<ScratchCopy> ScratchCopiesForTest() {
  std::lock_guard<std::mutex> lock(gCopiesLock);
  return gCopies;
}

void ResetScratchForTest() {
  std::lock_guard<std::mutex> lock(gCopiesLock);
  gCopies.clear();
}
