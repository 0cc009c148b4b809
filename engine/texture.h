// Named textures: a bitmap whose device object is a texture, with a use count
// and mip levels. Material stages hold arrays of them (one per animation frame)
// in their scene's library; the game's 2-D art uses the engine's own list.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/bitmap.h"
#include "engine/engine.h"

class VornTexture : public VornObject {
 public:
  static constexpr uint32_t kFullSize = 0x1;       // never reduced, never compressed
  static constexpr uint32_t kNeverCompress = 0x8000;
  VornTexture();
  ~VornTexture() override;

  void SetNameFromPath(const char* path);
  int Create(const char* name, int width, int height, int format, uint32_t bitmap_flags);
  int LoadPicture(const char* name, uint32_t colour_key, uint32_t load_flags);
  int LoadDds(const char* name, uint32_t colour_key, uint32_t load_flags);
  void Destroy();
  void SetFrameCount(int n) { frame_count = n; }

  int use_count = 0;
  // Uses of the video copy while resident; the largest integer pins it (never
  // reached by counting).
  int video_uses = 0;
  uint32_t flags = 0;
  VornTexture* prev = nullptr;
  VornTexture* next = nullptr;
  std::unique_ptr<VornBitmap> bitmap;
  char name[64] = {};
  int frame_count = 1;
  int mip_levels = 1;
};

// Frames of one stage texture, shared by name within a material library.
struct VornTextureArray {
  std::vector<std::unique_ptr<VornTexture>> frames;
  VornTexture* First() const { return frames.empty() ? nullptr : frames[0].get(); }
  VornTextureArray* prev = nullptr;
  VornTextureArray* next = nullptr;
};

// Engine texture list.
namespace engine_textures {
int Count();
VornTexture* First();
void ResetForTest();
}  // namespace engine_textures
