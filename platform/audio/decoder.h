// The data side of a stream: its file read through the callbacks, parsed as
// RIFF WAVE PCM or decoded as MPEG audio (libmpg123 in feed mode), turned into
// 16-bit stereo frames at the source's own rate. Not thread-safe: the opening
// thread uses it for Open, then one thread at a time for Step.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/audio/audio.h"

struct mpg123_handle_struct;

namespace snd {

// True when the name ends in ".mp3" in any letter case.
bool IsMpegName(const char* name);

class StreamDecoder {
 public:
  StreamDecoder() = default;
  ~StreamDecoder();
  StreamDecoder(const StreamDecoder&) = delete;
  StreamDecoder& operator=(const StreamDecoder&) = delete;

  // Takes the size from seek (0, end), goes back to the start and reads at most
  // kStreamProbeBytes (plus chunk and tag headers it skips by seeking) to
  // accept the data. The file stays the caller's to close.
  bool Open(const FileCallbacks& files, uintptr_t file, bool mpeg);
  // One read or one decode call; appends interleaved stereo frames to `out`.
  // False once the data is used up or broke off (see fault()).
  bool Step(std::vector<int16_t>& out);

  bool Finished() const { return finished_; }
  int rate_hz() const { return format_.rate_hz; }
  int channels() const { return format_.channels; }
  StreamFault fault() const { return fault_; }

 private:
  bool OpenWave();
  bool OpenMpeg();
  bool ReadExact(void* buffer, int64_t count);
  bool SeekTo(int64_t pos);
  bool StepWave(std::vector<int16_t>& out);
  bool StepMpeg(std::vector<int16_t>& out);
  bool FeedMpeg(int64_t count);
  bool Finish(StreamFault fault);
  void AppendFrames(const uint8_t* data, size_t bytes, int bits, int channels, std::vector<int16_t>& out);

  FileCallbacks files_;
  uintptr_t file_ = 0;
  bool mpeg_ = false;
  WaveFormat format_;
  int64_t size_ = 0;      // from seek (0, end)
  int64_t pos_ = 0;       // where the next read starts
  int64_t data_end_ = 0;  // reads stop here
  mpg123_handle_struct* mh_ = nullptr;
  bool finished_ = false;
  StreamFault fault_ = StreamFault::None;
  std::vector<uint8_t> buffer_;
};

}  // namespace snd
