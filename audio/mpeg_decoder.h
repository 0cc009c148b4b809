// The program's MPEG audio decoder: Layer I and Layer II frames (MPEG-1 and the
// lower sampling rates) to signed 16-bit little-endian PCM, channels
// interleaved. Layer III frames are consumed and give silence. Sound-bank
// entries are its only users; ".mp3" streams go through the sound layer.
#pragma once
#include <cstddef>
#include <cstdint>

#include "audio/callback_file.h"

// Hooks for the decoder's messages. The print hook gets finished text (at most
// 255 characters); the halt hook runs after an assertion's text and returns.
using MpegPrintHook = void (*)(const char* text);
using MpegHaltHook = void (*)();
// Defaults: the trace log at level 1, and "- Halting program\n\n\n" to the print hook.
void MpegDebugPrint(const char* text);
void MpegHalt();
// Null restores a default.
void MpegSetHooks(MpegPrintHook print, MpegHaltHook halt);

// Float synthesis only: no fixed-point variant is built.
inline constexpr bool MpegHasMmx = false;

class CMpegBase {
 public:
  CMpegBase();
  virtual ~CMpegBase() = default;
  CMpegBase(const CMpegBase&) = delete;
  CMpegBase& operator=(const CMpegBase&) = delete;

  // 0 or -1. A non-zero word is the first four header bytes in file order held
  // little-endian; 0 takes the first header from the source.
  virtual int32_t Open(uint32_t headerWord, int64_t dataSize);
  virtual int32_t DecodeHeader();
  virtual int32_t GetHeader();

  // Memory decoding: consecutive frames in a buffer the caller keeps.
  void SetBuffer(const uint8_t* data, int64_t size);

  // 0 or -1: takes the header (most significant byte first) into the fields.
  int32_t ProcessHeader(uint32_t header);
  // Decodes the next frame into `out` (PcmBytesPerFrame bytes): 0 decoded, 1 a
  // frame that could not be decoded (written as silence), -1 no frame to take.
  int32_t DecodeFrame(uint8_t* out);
  // Bytes produced (frames decoded or written as silence) into `count` bytes;
  // the rest of the buffer is left for the caller.
  int64_t DecodeToBuffer(void* buffer, int64_t count);

  bool IsOpen() const { return open_; }
  int32_t Layer() const { return layer_; }
  int32_t Channels() const { return channels_; }
  int32_t RateHz() const { return rateHz_; }
  int32_t BitrateKbps() const { return bitrateKbps_; }
  int32_t FrameBodyBytes() const { return frameBody_; }
  int32_t PcmBytesPerFrame() const { return pcmBytes_; }
  uint32_t FrameCount() const { return frames_; }

 protected:
  // Prints through the hook, rate-limited per decoder.
  void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // The assertion's three lines (rate-limited as one), then the halt hook.
  void Assert(int line, const char* text);
  void ResetState();
  void Close();

  bool open_ = false;
  uint32_t headerWord_ = 0;
  const uint8_t* frame_ = nullptr;  // the current frame body
  const uint8_t* memory_ = nullptr;
  int64_t memorySize_ = 0;
  int64_t nextHeaderBit_ = 0;
  bool lsf_ = false;
  int32_t layer_ = 0;
  int32_t bitrateIndex_ = 0;
  int32_t bitrateKbps_ = 0;
  int32_t rateIndex_ = 0;
  int32_t rateHz_ = 0;
  int32_t padding_ = 0;
  int32_t mode_ = 0;
  int32_t modeExtension_ = 0;
  int32_t protection_ = 1;  // 1: no check word
  int32_t channels_ = 0;
  int32_t frameBody_ = 0;
  int32_t pcmBytes_ = 0;
  // The first frame's layer and channels, which fix the PCM bytes per frame.
  int32_t streamLayer_ = 0;
  int32_t streamChannels_ = 0;
  uint32_t frames_ = 0;
  int32_t pcmPos_ = 0;
  uint64_t printed_ = 0;

 private:
  int32_t DecodeLayer1(uint8_t* out);
  int32_t DecodeLayer2(uint8_t* out);
  // Synthesises one block of 32 subband samples per channel into 32 output samples each.
  void Synthesise(const float (*samples)[32], uint8_t* out);

  float v_[2][2048] = {};  // each ring of 1,024 stored twice
  int32_t vPos_ = 0;
  alignas(64) uint8_t pcm_[4608] = {};
};

// Reads frames from a source file through its callbacks.
class CMpegFilePlayer : public CMpegBase {
 public:
  CMpegFilePlayer(CallbackFile* source, int64_t dataStart) : source_(source), dataStart_(dataStart) {}
  ~CMpegFilePlayer() override { Close(); }

  int32_t Open(uint32_t headerWord, int64_t dataSize) override;
  int32_t DecodeHeader() override;
  int32_t GetHeader() override;

 private:
  CallbackFile* source_;
  int64_t dataStart_;
  bool needHeader_ = true;
  alignas(64) uint8_t body_[2048] = {};
};

// A file of known size read at positions: one handle (itself), bounded reads.
class RangedCallbackFile : public CallbackFile {
 public:
  void* Open(const char*, int32_t) override { return this; }
  void Close() override {}
  // At most what lies between the position and the end.
  int64_t Read(void* buffer, int64_t count, int32_t unused = 0) override;
  // 0, or -1 (position unchanged) for a place outside the file.
  int32_t Seek(int64_t offset, int32_t origin) override;
  int64_t Size() override { return size_; }
  uint32_t Tell() override { return static_cast<uint32_t>(pos_); }
  void* LoadAll() override { return nullptr; }

 protected:
  // Bytes read at `pos` (within the size).
  virtual int64_t ReadAt(void* buffer, int64_t count, int64_t pos) = 0;
  int64_t size_ = 0;
  int64_t pos_ = 0;
};

// Bytes in memory as a file (the caller keeps them): tests, fuzzing and benchmarks.
class MemoryCallbackFile : public RangedCallbackFile {
 public:
  MemoryCallbackFile(const uint8_t* data, int64_t size) : data_(data) { size_ = data && size > 0 ? size : 0; }

 private:
  int64_t ReadAt(void* buffer, int64_t count, int64_t pos) override;
  const uint8_t* data_;
};

class MpegStreamHolder {
 public:
  MpegStreamHolder() = default;
  ~MpegStreamHolder() { CloseMpegStream(); }
  MpegStreamHolder(const MpegStreamHolder&) = delete;
  MpegStreamHolder& operator=(const MpegStreamHolder&) = delete;

  void ClearHolder() { CloseMpegStream(); }
  bool OpenMpegStream(CallbackFile* source, int64_t dataStart, int64_t dataSize);
  int64_t DecodeMpegStream(void* buffer, int64_t count);
  bool CloseMpegStream();
  CMpegFilePlayer* Player() const { return player_; }

 private:
  CMpegFilePlayer* player_ = nullptr;
};
