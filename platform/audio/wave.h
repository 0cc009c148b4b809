// RIFF WAVE PCM: reading the description of a file held in memory, and a small
// writer (the capture output and tools/soundwrite).
//
// Layout, little-endian: 0 "RIFF" | 4 u32 size of what follows | 8 "WAVE" | then
// chunks, each 4-byte id | u32 size | data, padded to an even length.
// "fmt " (16+ bytes): 0 u16 format (1 PCM) | 2 u16 channels | 4 u32 rate (Hz) |
// 8 u32 bytes per second | 12 u16 block align | 14 u16 bits per sample.
// "data": the frames; 8-bit samples are unsigned, 16-bit signed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace snd {

constexpr size_t kRiffHeaderBytes = 12;
constexpr size_t kChunkHeaderBytes = 8;
constexpr size_t kFmtBytes = 16;
constexpr size_t kWaveHeaderBytes = 44;  // what the writer writes
constexpr uint16_t kFormatPcm = 1;

struct WaveFormat {
  int channels = 0;  // 1 or 2
  int rate_hz = 0;
  int bits = 0;      // 8 or 16
  int frame_bytes = 0;
};

struct WaveInfo {
  WaveFormat format;
  size_t data_offset = 0;  // from the start of the file
  size_t data_bytes = 0;   // whole frames only, within the file
};

// Checks a format chunk's fields: PCM, 1 or 2 channels, a rate above 0 (at most
// 1,000,000 Hz), 8 or 16 bits. `fmt` holds at least kFmtBytes.
bool ParseFmtChunk(const uint8_t* fmt, WaveFormat& out);

// Reads the description of a whole file in memory. False for anything that is
// not RIFF WAVE PCM (8 or 16 bits, mono or stereo) or whose sizes pass its end;
// a "data" chunk that claims more than the file holds is cut to what is there.
bool ReadWaveInfo(const uint8_t* bytes, size_t size, WaveInfo& out);

// Writes PCM to a file with a 44-byte header whose sizes are filled in by Close.
class WaveWriter {
 public:
  WaveWriter() = default;
  ~WaveWriter() { Close(); }
  WaveWriter(const WaveWriter&) = delete;
  WaveWriter& operator=(const WaveWriter&) = delete;

  bool Open(const char* path, int rate_hz, int bits, int channels);
  // `bytes` of interleaved samples in the file's own encoding.
  bool Write(const void* data, size_t bytes);
  // Finalises the header; true when every write and the header succeeded.
  bool Close();
  bool IsOpen() const { return file_ != nullptr; }
  uint64_t DataBytes() const { return data_bytes_; }

 private:
  FILE* file_ = nullptr;
  uint64_t data_bytes_ = 0;
  bool ok_ = false;
};

}  // namespace snd
