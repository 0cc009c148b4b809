/*
 * Keeps two work bitmaps and the source of a full-screen quad. CopyToScratchSurface copies a piece
 * of a picture into the larger bitmap and draws it stretched. For a movie, DrawScratchQuad hands
 * out the smaller one and sets the quad to it, CopyScreenToScratch shows it, and
 * SetScratchQuadTexture switches the quad back. The quad's texture and far coordinates carry over
 * between these calls, under the device mutex; it is recursive, so a function holding it can call
 * another that takes it.
 */
#include "frontend/scratch.h"

#include <algorithm>
#include <mutex>

#include "common/trace.h"
#include "engine/bitmap.h"
#include "engine/device.h"
#include "engine/engine.h"
#include "engine/vidman.h"
#include "frontend/screen_quad.h"

namespace {
constexpr int32_t kScratchSide = 1024;
constexpr int32_t kMovieSide = 512;
constexpr uint32_t kQuadFlags = 48;
constexpr uint32_t kOpaqueFlags = 16;

// Guarded by the device lock.
VornBitmap* gSbuf = nullptr;
VornBitmap* gAbuf = nullptr;
// Points at one of the two bitmaps above and owns nothing, so it is cleared with them and not
// freed itself.
VornBitmap* gQuadTexture = nullptr;
float gQuadU = 1.0f, gQuadV = 1.0f;
std::function<void()> gShowProbe;

VornBitmap* MakeScratch(int32_t side) {
  VornBitmap* b = nullptr;
  if (VornEngine::CreateBitmap(&b, side, side, 8, VornBitmap::kSystemTexture) != 0) return nullptr;
  return b;
}
}  // namespace

// Releases first, so a second call does not leak the old pair. Afterwards both bitmaps exist or
// neither does.
void CreateScratchSurfaces() {
  std::lock_guard<std::recursive_mutex> lock(gVornDevice.mutex());
  ReleaseScratchSurfaces();
  if (!gVornDevice.HasDevice()) return;
  gSbuf = MakeScratch(kScratchSide);
  gAbuf = MakeScratch(kMovieSide);
  if (!gSbuf || !gAbuf) {
    ReleaseScratchSurfaces();
    return;
  }
  gQuadTexture = gSbuf;
}

void ReleaseScratchSurfaces() {
  std::lock_guard<std::recursive_mutex> lock(gVornDevice.mutex());
  VornEngine::FreeBitmap(gSbuf);
  VornEngine::FreeBitmap(gAbuf);
  gSbuf = gAbuf = gQuadTexture = nullptr;
  gQuadU = gQuadV = 1.0f;
}

// Of the four colours only c0 is used. The target rectangle keeps its size when the source is cut
// down, so the smaller piece is stretched over all of it.
void CopyToScratchSurface(VornBitmap* source, int32_t sx, int32_t sy, int32_t sw, int32_t sh, VornBitmap* target,
                          int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t c0, int32_t, int32_t, int32_t) {
  std::lock_guard<std::recursive_mutex> lock(gVornDevice.mutex());
  if (!source || !gSbuf || source->width <= 0 || source->height <= 0) return;
  sx = std::clamp(sx, 0, source->width - 1);
  sy = std::clamp(sy, 0, source->height - 1);
  // sx is already inside the picture, so at least one column is left. For a width of 800, sx 700
  // and sw 200, sw becomes 100 and u is 99.5 / 1024.
  sw = std::min({sw, source->width - sx, kScratchSide});
  sh = std::min({sh, source->height - sy, kScratchSide});
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  if (source->Blit(sx, sy, gSbuf, 0, 0, sw, sh, -2) != 0) return;
  // Half a texel in from the far edge: the last row and column are never passed.
  const float u = (static_cast<float>(sw) - 0.5f) / kScratchSide;
  const float v = (static_cast<float>(sh) - 0.5f) / kScratchSide;
  DrawTexturedRect(gSbuf, static_cast<float>(dx), static_cast<float>(dy), static_cast<float>(dw),
                   static_cast<float>(dh), u, v, static_cast<uint32_t>(c0), kQuadFlags, target);
}

void PresentFrontEndFrame(int32_t) {
  gVidMan.BeginScene();
  gVidMan.Present();
  gVidMan.EndScene();
}

// When `out` is given, *out is null after a failure, so callers may test either it or the result.
int32_t LoadEngineSurface(const char* name, VornBitmap** out) {
  if (!out) return -1;
  *out = nullptr;
  if (!name || !*name) return -1;
  if (VornEngine::LoadBitmap(out, name, 8, VornBitmap::kSurface) != 0 || !*out) {
    *out = nullptr;
    return -1;
  }
  return 0;
}

void FreeEngineSurface(VornBitmap* bitmap) { VornEngine::FreeBitmap(bitmap); }

void FillRectClipped(VornBitmap* bitmap, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
  if (!bitmap || w <= 0 || h <= 0) return;
  // In 64 bits, because x + w can exceed 32 bits. With x -10 and w 30 the fill starts at 0 and is
  // 20 wide.
  const int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
  const int64_t x1 = std::min<int64_t>(static_cast<int64_t>(x) + w, bitmap->width);
  const int64_t y1 = std::min<int64_t>(static_cast<int64_t>(y) + h, bitmap->height);
  if (x1 <= x0 || y1 <= y0) return;
  bitmap->FillRect(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0), static_cast<int>(y1 - y0),
                   colour);
}

// A 320 x 240 movie gives far coordinates of 0.625 and 0.46875. A refused size leaves the quad as
// it was.
VornBitmap* DrawScratchQuad(int32_t width, int32_t height) {
  std::lock_guard<std::recursive_mutex> lock(gVornDevice.mutex());
  // A larger movie would be clipped by its decode and its coordinates would pass 1.
  if (width < 1 || height < 1 || width > kMovieSide || height > kMovieSide) {
    SW_TRACE(1, "A movie of %d x %d does not fit the %d x %d scratch bitmap", width, height, kMovieSide,
             kMovieSide);
    return nullptr;
  }
  if (!gAbuf) return nullptr;
  gQuadTexture = gAbuf;
  gQuadU = static_cast<float>(width) / kMovieSide;
  gQuadV = static_cast<float>(height) / kMovieSide;
  return gAbuf;
}

// With no quad texture nothing is drawn, but the frame is still presented. The lock taken here
// covers the draw and the probe and is given up before Present.
void CopyScreenToScratch() {
  gVidMan.BeginScene();
  {
    std::lock_guard<std::recursive_mutex> lock(gVornDevice.mutex());
    // Opaque: a movie's black fill has alpha 0 and must not let the last frame show.
    if (gQuadTexture)
      DrawTexturedRect(gQuadTexture, 0.0f, 0.0f, static_cast<float>(gVornDevice.ScreenWidth()),
                       static_cast<float>(gVornDevice.ScreenHeight()), gQuadU, gQuadV, 0xFFFFFFFFu, kOpaqueFlags,
                       nullptr);
    if (gShowProbe) gShowProbe();
  }
  gVidMan.Present();
  gVidMan.EndScene();
}

// The coordinates must go back to 1 as well, or the quad would keep showing just the last movie's
// share of the texture.
void SetScratchQuadTexture() {
  std::lock_guard<std::recursive_mutex> lock(gVornDevice.mutex());
  gQuadTexture = gSbuf;
  gQuadU = gQuadV = 1.0f;
}

void ResetScratchForTest() {
  ReleaseScratchSurfaces();
  SetScratchShowProbeForTest(nullptr);
}

void SetScratchShowProbeForTest(std::function<void()> probe) {
  std::lock_guard<std::recursive_mutex> lock(gVornDevice.mutex());
  gShowProbe = std::move(probe);
}
