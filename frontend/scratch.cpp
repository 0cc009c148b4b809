#include "frontend/scratch.h"

#include <cstring>
#include <mutex>

#include "engine/bitmap.h"
#include "engine/vidman.h"

namespace {
std::mutex gCopiesLock;
std::vector<ScratchCopy> gCopies;
VornBitmap* gQuad = nullptr;
std::vector<std::vector<uint8_t>> gShows;
std::vector<std::string> gEvents;
// Records are bounded: a long movie shows thousands of frames.
constexpr size_t kMaxShows = 256;
constexpr size_t kMaxEvents = 4096;

void Event(std::string text) {
  if (gEvents.size() < kMaxEvents) gEvents.push_back(std::move(text));
}

void FreeQuad() {
  VornEngine::FreeBitmap(gQuad);
  gQuad = nullptr;
}
}  // namespace

void CreateScratchSurfaces() {}
void ReleaseScratchSurfaces() { FreeQuad(); }

VornBitmap* DrawScratchQuad(int32_t width, int32_t height) {
  Event("quad " + std::to_string(width) + "x" + std::to_string(height));
  if (gQuad && gQuad->width == width && gQuad->height == height) return gQuad;
  FreeQuad();
  if (VornEngine::CreateBitmap(&gQuad, width, height, 8, VornBitmap::kSurface) != 0) gQuad = nullptr;
  return gQuad;
}

void CopyScreenToScratch() {
  Event("show");
  if (!gQuad || gShows.size() >= kMaxShows) return;
  const uint8_t* p = gQuad->Lock(0x100, 0);
  if (!p) return;
  std::vector<uint8_t> rows(static_cast<size_t>(gQuad->width) * 4u * static_cast<size_t>(gQuad->height));
  for (int y = 0; y < gQuad->height; ++y)
    std::memcpy(&rows[static_cast<size_t>(y) * gQuad->width * 4u], p + static_cast<size_t>(y) * gQuad->pitch,
                static_cast<size_t>(gQuad->width) * 4u);
  gQuad->Unlock(0);
  gShows.push_back(std::move(rows));
}

void SetScratchQuadTexture() { Event("texture"); }

std::vector<std::vector<uint8_t>> ScratchShowsForTest() { return gShows; }
std::vector<std::string> ScratchEventsForTest() { return gEvents; }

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
  FreeQuad();
  gShows.clear();
  gEvents.clear();
}
