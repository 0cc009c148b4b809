// Video playback: open movies shared by name with a reference count, decoded by
// the movie layer (platform/movie) into bitmaps and textures, whole or by the
// rectangles that changed.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/engine.h"

namespace plat {
struct Movie;
}

// Copy flags of the frame calls.
namespace video_copy {
constexpr uint32_t kAddHigh = 0x10;     // code + 0x60000000 (ShowFrame, NextFrameToTexture)
constexpr uint32_t kAddTop = 0x20;      // code + 0x80000000
constexpr uint32_t kReturnEarly = 0x40;  // return at once when the frame is not due
constexpr uint32_t kWhole = 0x80;       // whole copies through the bitmap's lock
}  // namespace video_copy

class VornVideo : public VornObject {
 public:
  VornVideo();
  ~VornVideo() override;
  VornVideo(const VornVideo&) = delete;
  VornVideo& operator=(const VornVideo&) = delete;

  // 0, or -1 with the engine's last error set.
  int Open(const char* name, uint32_t open_flags, uintptr_t sound);
  int GetFrameCount() const;
  // Steps the movie when its next frame is due and copies it into the bitmap at
  // (x, y). 1 when the movie is back at frame 0, 0 otherwise, -1 when a lock fails.
  int NextFrame(VornBitmap* bitmap, int x, int y, uint32_t copy_flags);
  int NextFrameToTexture(VornBitmap* bitmap, int x, int y, uint32_t copy_flags);
  // Decodes frame `frame` (0-based) and copies it; a frame outside the movie does nothing.
  void ShowFrame(VornBitmap* bitmap, int frame, int x, int y, uint32_t copy_flags);

  plat::Movie* handle = nullptr;
  int current_frame = 0;
  int ref_count = 0;
  char name[VornEngine::kMaxNameChars + 1] = {};
  uint32_t summary[2] = {};  // width and height
  std::vector<uint8_t> memory;  // an archive entry's bytes, while the movie is open
  VornVideo* prev = nullptr;
  VornVideo* next = nullptr;

 private:
  // Steps when due: false when the caller returns at once (copy flag 0x40).
  bool Step(uint32_t copy_flags);
  bool TryOpen(const char* file_name, uint32_t flags);
};

// The copy code the movie layer gets for a bitmap's pixel format.
uint32_t VideoCopyCode(int format, bool to_texture, uint32_t copy_flags, bool high_flags);

namespace engine_videos {
VornVideo* First();
void ResetForTest();
}  // namespace engine_videos
