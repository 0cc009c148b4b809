/*
 * Reads the format and data range of a WAVE file held in memory, and writes PCM files.
 * ReadWaveInfo walks the chunks up to "data" and copies no samples; ParseFmtChunk does the format
 * checks. WaveWriter puts down a header with provisional sizes, counts bytes in Write and patches
 * the sizes in Close, so a file is complete only after Close.
 */
#include "platform/audio/wave.h"

#include <cstring>

#include "platform/byte_order.h"

namespace snd {
namespace {

using plat::Put16;
using plat::Put32;
using plat::U16;
using plat::U32;

// Enough for any file a sound set names; a longer list of chunks is not a sound file.
constexpr int kMaxChunks = 256;

}  // namespace

// `out` is written only once every check has passed. The frame size is computed from channels and
// bits, 2 * 16 / 8 = 4, and the file's own block align field is not consulted.
bool ParseFmtChunk(const uint8_t* fmt, WaveFormat& out) {
  const uint16_t tag = U16(fmt);
  const int channels = U16(fmt + 2);
  const uint32_t rate = U32(fmt + 4);
  const int bits = U16(fmt + 14);
  if (tag != kFormatPcm) return false;
  if (channels != 1 && channels != 2) return false;
  if (rate == 0 || rate > 1000000) return false;
  if (bits != 8 && bits != 16) return false;
  out.channels = channels;
  out.rate_hz = static_cast<int>(rate);
  out.bits = bits;
  out.frame_bytes = channels * bits / 8;
  return true;
}

bool ReadWaveInfo(const uint8_t* bytes, size_t size, WaveInfo& out) {
  if (!bytes || size < kRiffHeaderBytes) return false;
  if (std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0) return false;
  WaveInfo info;
  bool have_fmt = false;
  size_t pos = kRiffHeaderBytes;
  // pos never passes size, which keeps the unsigned subtraction from wrapping.
  for (int n = 0; n < kMaxChunks && size - pos >= kChunkHeaderBytes; ++n) {
    const uint8_t* h = bytes + pos;
    const size_t chunk_bytes = U32(h + 4);
    pos += kChunkHeaderBytes;
    const size_t left = size - pos;
    if (std::memcmp(h, "fmt ", 4) == 0) {
      if (chunk_bytes < kFmtBytes || chunk_bytes > left) return false;
      if (!ParseFmtChunk(bytes + pos, info.format)) return false;
      have_fmt = true;
    } else if (std::memcmp(h, "data", 4) == 0) {
      // The frame size is needed to cut the data to whole frames, so "fmt " has to come first.
      if (!have_fmt) return false;
      const size_t data = chunk_bytes < left ? chunk_bytes : left;
      info.data_offset = pos;
      info.data_bytes = data - data % static_cast<size_t>(info.format.frame_bytes);
      out = info;
      return true;
    }
    if (chunk_bytes > left) return false;
    pos += chunk_bytes;
    // A missing pad byte at the very end is tolerated.
    if ((chunk_bytes & 1) && pos < size) ++pos;
  }
  return false;
}

bool WaveWriter::Open(const char* path, int rate_hz, int bits, int channels) {
  Close();
  if (!path || rate_hz <= 0 || (bits != 8 && bits != 16) || (channels != 1 && channels != 2)) return false;
  file_ = std::fopen(path, "wb");
  if (!file_) return false;
  data_bytes_ = 0;
  uint8_t h[kWaveHeaderBytes] = {};
  const uint32_t block = static_cast<uint32_t>(channels * bits / 8);
  std::memcpy(h, "RIFF", 4);
  // 36 is the 44-byte header less its first 8 bytes, the right size for a file without data.
  Put32(h + 4, 36);
  std::memcpy(h + 8, "WAVE", 4);
  std::memcpy(h + 12, "fmt ", 4);
  Put32(h + 16, 16);
  Put16(h + 20, kFormatPcm);
  Put16(h + 22, static_cast<uint32_t>(channels));
  Put32(h + 24, static_cast<uint32_t>(rate_hz));
  Put32(h + 28, static_cast<uint32_t>(rate_hz) * block);
  Put16(h + 32, block);
  Put16(h + 34, static_cast<uint32_t>(bits));
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, 0);
  // A failed header write still returns true here; ok_ carries the failure to Write and Close.
  ok_ = std::fwrite(h, 1, sizeof h, file_) == sizeof h;
  return true;
}

// Failure is sticky: once ok_ is false, later calls return false too.
bool WaveWriter::Write(const void* data, size_t bytes) {
  if (!file_) return false;
  // The sizes are 32-bit: a capture stops growing rather than write a header that lies.
  if (data_bytes_ + bytes > 0xFFFFFFFFull - 36) return ok_ = false;
  if (bytes && std::fwrite(data, 1, bytes, file_) != bytes) ok_ = false;
  data_bytes_ += bytes;
  return ok_;
}

bool WaveWriter::Close() {
  if (!file_) return false;
  bool ok = ok_;
  if (data_bytes_ & 1) ok = ok && std::fputc(0, file_) != EOF;
  uint8_t size[4];
  // The RIFF size counts the pad byte but the data size does not: 3 data bytes give 40 and 3.
  Put32(size, static_cast<uint32_t>(36 + data_bytes_ + (data_bytes_ & 1)));
  ok = ok && std::fseek(file_, 4, SEEK_SET) == 0 && std::fwrite(size, 1, 4, file_) == 4;
  Put32(size, static_cast<uint32_t>(data_bytes_));
  ok = ok && std::fseek(file_, 40, SEEK_SET) == 0 && std::fwrite(size, 1, 4, file_) == 4;
  // fclose stands first so that the file is closed even after an earlier failure.
  ok = (std::fclose(file_) == 0) && ok;
  file_ = nullptr;
  return ok;
}

}  // namespace snd
