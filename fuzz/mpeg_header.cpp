// MPEG frame headers over arbitrary bytes: a header read at every offset (at
// most 4,096) and frames walked by their lengths as the bank writer walks them.
#include <cstddef>
#include <cstdint>

#include "audio/mpeg_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MpegFrameInfo f;
  for (size_t i = 0; i < size && i < 4096; ++i) ParseMpegHeader(data + i, size - i, f);
  size_t pos = 0;
  for (int frames = 0; frames < 4096 && pos < size && ParseMpegHeader(data + pos, size - pos, f); ++frames) {
    if (f.frameBytes < 4) __builtin_trap();  // a frame must move the walk on
    pos += static_cast<size_t>(f.frameBytes);
  }
  return 0;
}
