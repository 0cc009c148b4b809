// The MPEG decoder over arbitrary bytes behind an in-memory file: open, then
// decode in chunks whose size the first byte sets, at most 256 frames' worth;
// and the same bytes decoded from memory.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/mpeg_decoder.h"

namespace {
void Quiet(const char*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MpegSetHooks(Quiet, nullptr);
  if (size < 1) return 0;
  const int64_t chunk = 1 + static_cast<int64_t>(data[0]) * 37;
  MemoryCallbackFile file(data + 1, static_cast<int64_t>(size - 1));
  MpegStreamHolder holder;
  if (holder.OpenMpegStream(&file, 0, static_cast<int64_t>(size - 1))) {
    const int64_t limit = 256 * static_cast<int64_t>(holder.Player()->PcmBytesPerFrame());
    std::vector<uint8_t> out(static_cast<size_t>(chunk));
    for (int64_t total = 0; total < limit; total += chunk) {
      const int64_t got = holder.DecodeMpegStream(out.data(), chunk);
      if (got < 0 || got > chunk) __builtin_trap();
      if (got < chunk) break;
    }
  }
  CMpegBase memory;
  memory.SetBuffer(data + 1, static_cast<int64_t>(size - 1));
  if (memory.Open(0, static_cast<int64_t>(size - 1)) == 0) {
    std::vector<uint8_t> pcm(4608);
    for (int f = 0; f < 256 && memory.DecodeFrame(pcm.data()) >= 0; ++f) {
    }
  }
  return 0;
}
