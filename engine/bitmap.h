// The bitmap record: a two-dimensional picture held by the device (surface,
// render target, textures) with its size, pixel format, colour key and levels.
// This is the part the device's surfaces, blits and screen shots work on;
// loading from files, locking helpers and stretch blits complete it later.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/engine.h"

namespace gfx {
class Surface;
class Texture;
}  // namespace gfx
class VornView;

class VornBitmap : public VornObject {
 public:
  // Kind bits: the device objects to create.
  static constexpr uint32_t kSurface = 0x1;
  static constexpr uint32_t kRenderSurface = 0x2;
  static constexpr uint32_t kSystemTexture = 0x4;
  static constexpr uint32_t kVideoTexture = 0x8;
  static constexpr uint32_t kKinds = 0xF;
  static constexpr uint32_t kNoAlpha = 0x10;
  static constexpr uint32_t kChanged = 0x400;
  static constexpr uint32_t kColourKeyed = 0x800;
  static constexpr uint32_t kBuildMips = 0x2000;
  static constexpr uint32_t kCopyAllLevels = 0x4000;
  static constexpr uint32_t kRenderTargetTexture = 0x40000;
  static constexpr uint32_t kRenderTargetUsable = 0x80000;
  static constexpr uint32_t kNoDepth = 0x200000;
  static constexpr uint32_t kNoColourKey = 0x800000;

  VornBitmap();
  ~VornBitmap() override;
  VornBitmap(const VornBitmap&) = delete;
  VornBitmap& operator=(const VornBitmap&) = delete;

  // Releases the device objects and returns to the constructed state.
  int Free();
  int SetFormat(int format, uint32_t flags);
  int Create(int width, int height, int format, uint32_t flags, int levels = 1);
  int LoadFile(const char* name, int width, int height, int format, uint32_t flags);
  int LocateFile(const char* name);
  int ReadFileToMemory(const char* name, std::vector<uint8_t>* data);
  int LoadInfo(const char* name, int* width, int* height, int* format, int* levels,
               std::vector<uint8_t>* data = nullptr);
  uint8_t* Lock(uint32_t flags, int level);
  void Unlock(int level);
  int Blit(int sx, int sy, VornBitmap* dst, int dx, int dy, int width, int height, int32_t blit_flags);
  int StretchBlit(float sx, float sy, VornBitmap* dst, float dx, float dy, float width, float height, int mode,
                  int32_t blit_flags);
  int FillRect(int x, int y, int width, int height, uint32_t colour);
  int FillRectFraction(float x, float y, float width, float height, uint32_t colour);
  // Clips a rectangle to the bitmap: true when something is left.
  bool Clip(int& x, int& y, int& width, int& height) const;
  int GetPixel(int x, int y, uint32_t* colour);
  void SetColourKey(uint32_t rgb) { colour_key = rgb; }

  // The first device surface present, in the order: system texture level,
  // video texture level, plain surface, render surface.
  gfx::Surface* MainSurface(int level = 0) const;

  uint32_t flags = 0;
  int width = 0;
  int height = 0;
  int bits_per_pixel = 0;
  int pitch = 0;
  int mip_levels = 1;
  int format = 6;
  uint32_t colour_key = 0;
  // A picture loaded into this bitmap only to be converted to this size: a
  // larger JPEG is decoded smaller by its decoder (0: full size).
  int fit_width = 0;
  int fit_height = 0;
  VornBitmap* companion = nullptr;  // freed with this one

  // Device objects (owned unless `borrowed`, as the screen's back buffer is).
  gfx::Surface* surface = nullptr;
  gfx::Surface* render_surface = nullptr;
  gfx::Texture* system_texture = nullptr;
  gfx::Texture* video_texture = nullptr;
  VornBitmap* depth = nullptr;  // own depth bitmap of a render-target texture
  bool borrowed = false;

  std::unique_ptr<gfx::Surface> own_surface;
  std::unique_ptr<gfx::Surface> own_render_surface;
  std::unique_ptr<gfx::Texture> own_system_texture;
  std::unique_ptr<gfx::Texture> own_video_texture;

  // Line segments: two points with a colour each.
  struct LinePoint {
    float x, y, z;
    uint32_t colour;
  };
  static constexpr uint32_t kPerPointColour = 0x18273645;
  void DrawLines(const LinePoint* segments, uint32_t colour, int count);
  // With a view the points are world points seen through it (the part of each
  // segment in front of the near plane); without one, as DrawLines.
  void DrawLineList(const VornView* view, const LinePoint* segments, uint32_t colour, int count);

  static int SaveScreenshot(VornBitmap* source, int x, int y, int width, int height, const char* folder);
};

// Bits per pixel of an engine pixel-format code (255-coded formats give 0).
int FormatCodeBits(int code);
