/*
 * Turns the bytes of one sound file into interleaved 16-bit stereo frames. Open measures the file
 * with a seek, then OpenWave or OpenMpeg fills format_ and sizes buffer_; Step may be called only
 * after that succeeds. Each Step does one read or decode and appends to the caller's vector. pos_
 * follows the file's own position, and data_end_ bounds the reads. Finish latches the end, after
 * which Step touches neither file nor decoder.
 */
#include "platform/audio/decoder.h"

#include <mpg123.h>

#include <cstring>
#include <mutex>

#include "platform/byte_order.h"

namespace snd {
namespace {

constexpr int64_t kReadChunkBytes = 16 * 1024;
constexpr size_t kDecodeBytes = 16 * 1024;
// A WAVE file with more chunks before its data than this is refused.
constexpr int kMaxWaveChunks = 64;

using plat::U32;

// The once_flag lets decoders be opened on several threads while the library is set up a single
// time.
void InitMpegLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { mpg123_init(); });
}

}  // namespace

bool IsMpegName(const char* name) {
  if (!name) return false;
  const size_t n = std::strlen(name);
  if (n < 4) return false;
  const char* e = name + n - 4;
  // Setting bit 0x20 folds case: 'M' (0x4D) becomes 'm' (0x6D). The digit has no case, so it is
  // compared as it is.
  return e[0] == '.' && (e[1] | 0x20) == 'm' && (e[2] | 0x20) == 'p' && e[3] == '3';
}

StreamDecoder::~StreamDecoder() {
  if (mh_) mpg123_delete(mh_);
}

// Returns false so that callers can end a step with it. The first real fault is kept.
bool StreamDecoder::Finish(StreamFault fault) {
  finished_ = true;
  if (fault_ == StreamFault::None) fault_ = fault;
  return false;
}

// pos_ moves only when the callback reports exactly the position asked for.
bool StreamDecoder::SeekTo(int64_t pos) {
  if (files_.seek(file_, pos, kSeekBegin) != pos) return false;
  pos_ = pos;
  return true;
}

// After a short read the file stands further on than pos_, so a caller must give up or seek again.
bool StreamDecoder::ReadExact(void* buffer, int64_t count) {
  if (count > data_end_ - pos_) return false;
  const int64_t got = files_.read(file_, buffer, count);
  if (got != count) return false;
  pos_ += count;
  return true;
}

bool StreamDecoder::Open(const FileCallbacks& files, uintptr_t file, bool mpeg) {
  files_ = files;
  file_ = file;
  mpeg_ = mpeg;
  size_ = files_.seek(file_, 0, kSeekEnd);
  if (size_ <= 0 || !SeekTo(0)) return false;
  data_end_ = size_;
  return mpeg ? OpenMpeg() : OpenWave();
}

bool StreamDecoder::OpenWave() {
  uint8_t riff[kRiffHeaderBytes];
  if (!ReadExact(riff, sizeof riff)) return false;
  if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) return false;
  bool have_fmt = false;
  for (int n = 0; n < kMaxWaveChunks; ++n) {
    uint8_t h[kChunkHeaderBytes];
    if (!ReadExact(h, sizeof h)) return false;
    const int64_t chunk_bytes = U32(h + 4);
    const int64_t left = size_ - pos_;
    if (std::memcmp(h, "fmt ", 4) == 0) {
      uint8_t fmt[kFmtBytes];
      if (chunk_bytes < static_cast<int64_t>(kFmtBytes) || chunk_bytes > left) return false;
      if (!ReadExact(fmt, sizeof fmt) || !ParseFmtChunk(fmt, format_)) return false;
      have_fmt = true;
      // pos_ is already past the 16 bytes read, so they are taken off before the chunk's size is
      // added. An 18-byte chunk with its body at 20 gives 36 - 16 + 18 = 38. The seek stops at
      // size_ when the final pad byte is absent.
      const int64_t next = pos_ - static_cast<int64_t>(kFmtBytes) + chunk_bytes + (chunk_bytes & 1);
      if (next > pos_ && !SeekTo(next < size_ ? next : size_)) return false;
      continue;
    }
    if (std::memcmp(h, "data", 4) == 0) {
      if (!have_fmt) return false;
      const int64_t data = chunk_bytes < left ? chunk_bytes : left;
      // Drops a trailing partial frame: 1003 bytes of 4-byte frames become 1000. The format must
      // be known by now, or frame_bytes would still be 0 here.
      data_end_ = pos_ + data - data % format_.frame_bytes;
      buffer_.resize(static_cast<size_t>(kReadChunkBytes));
      return true;
    }
    if (chunk_bytes > left) return false;
    const int64_t next = pos_ + chunk_bytes + (chunk_bytes & 1);
    if (!SeekTo(next < size_ ? next : size_)) return false;
  }
  return false;
}

bool StreamDecoder::OpenMpeg() {
  InitMpegLibrary();
  int err = 0;
  mh_ = mpg123_new(nullptr, &err);
  if (!mh_) return false;
  mpg123_param(mh_, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0);
  // All output formats are cleared, then only 16-bit ones allowed at each rate, because
  // AppendFrames is given the decoder's output as 16-bit.
  mpg123_format_none(mh_);
  const long* rates = nullptr;
  size_t rate_count = 0;
  mpg123_rates(&rates, &rate_count);
  for (size_t i = 0; i < rate_count; ++i)
    mpg123_format(mh_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  if (mpg123_open_feed(mh_) != MPG123_OK) return false;
  // One buffer serves both for file bytes going in and for PCM coming out. That works because
  // mpg123_feed copies its input.
  buffer_.resize(kDecodeBytes > kReadChunkBytes ? kDecodeBytes : static_cast<size_t>(kReadChunkBytes));

  // An ID3v2 tag (often a picture) is passed over by seeking, so the probe sees frames.
  uint8_t tag[10];
  if (size_ >= 10 && ReadExact(tag, sizeof tag) && std::memcmp(tag, "ID3", 3) == 0 &&
      ((tag[6] | tag[7] | tag[8] | tag[9]) & 0x80) == 0) {
    // The tag size holds seven bits per byte: 0, 0, 2, 1 means 2 * 128 + 1 = 257, so 267 bytes are
    // skipped, or 277 with a footer.
    const int64_t body = (int64_t{tag[6]} << 21) | (int64_t{tag[7]} << 14) | (int64_t{tag[8]} << 7) | tag[9];
    const int64_t skip = 10 + body + ((tag[5] & 0x10) ? 10 : 0);
    if (skip >= size_ || !SeekTo(skip)) return false;
  } else if (!SeekTo(0)) {
    return false;
  }

  const int64_t probe_end = pos_ + static_cast<int64_t>(kStreamProbeBytes);
  for (;;) {
    size_t done = 0;
    // Asks for no output, so the decoder stops at the first format it finds and no PCM is lost
    // before the first Step.
    const int r = mpg123_read(mh_, buffer_.data(), 0, &done);
    if (r == MPG123_NEW_FORMAT) break;
    if (r != MPG123_NEED_MORE && r != MPG123_OK) return false;
    if (pos_ >= probe_end || pos_ >= data_end_) return false;
    // Bounded by the probe and the file: 64 KiB past any tag is at most four reads of 16 KiB.
    const int64_t want = std::min<int64_t>(kReadChunkBytes, std::min(probe_end, data_end_) - pos_);
    if (!FeedMpeg(want)) return false;
  }
  long rate = 0;
  int channels = 0, encoding = 0;
  if (mpg123_getformat(mh_, &rate, &channels, &encoding) != MPG123_OK) return false;
  if (encoding != MPG123_ENC_SIGNED_16 || rate <= 0 || (channels != 1 && channels != 2)) return false;
  format_.rate_hz = static_cast<int>(rate);
  format_.channels = channels;
  format_.bits = 16;
  format_.frame_bytes = 2 * channels;
  return true;
}

// Bytes that did arrive are fed and counted even when the read was short and the result is false.
bool StreamDecoder::FeedMpeg(int64_t count) {
  const int64_t got = files_.read(file_, buffer_.data(), count);
  if (got < 0 || got > count) return false;
  if (got > 0 && mpg123_feed(mh_, buffer_.data(), static_cast<size_t>(got)) != MPG123_OK) return false;
  pos_ += got;
  return got == count;
}

void StreamDecoder::AppendFrames(const uint8_t* data, size_t bytes, int bits, int channels,
                                 std::vector<int16_t>& out) {
  const size_t frame_bytes = static_cast<size_t>(bits / 8 * channels);
  const size_t frames = bytes / frame_bytes;
  const size_t base = out.size();
  out.resize(base + frames * 2);
  // Taken after the resize, which may move the vector's storage.
  int16_t* o = out.data() + base;
  for (size_t i = 0; i < frames; ++i) {
    const uint8_t* f = data + i * frame_bytes;
    int16_t l, r;
    if (bits == 8) {
      // Unsigned 8-bit samples centre on 128: 0 becomes -32768, 128 becomes 0 and 255 becomes
      // 32512.
      l = static_cast<int16_t>((f[0] - 128) * 256);
      r = channels == 2 ? static_cast<int16_t>((f[1] - 128) * 256) : l;
    } else {
      l = static_cast<int16_t>(f[0] | (f[1] << 8));
      r = channels == 2 ? static_cast<int16_t>(f[2] | (f[3] << 8)) : l;
    }
    o[2 * i] = l;
    o[2 * i + 1] = r;
  }
}

bool StreamDecoder::Step(std::vector<int16_t>& out) {
  if (finished_) return false;
  return mpeg_ ? StepMpeg(out) : StepWave(out);
}

bool StreamDecoder::StepWave(std::vector<int16_t>& out) {
  if (pos_ >= data_end_) return Finish(StreamFault::None);
  int64_t want = std::min<int64_t>(kReadChunkBytes, data_end_ - pos_);
  want -= want % format_.frame_bytes;
  const int64_t got = files_.read(file_, buffer_.data(), want);
  if (got < 0 || got > want) return Finish(StreamFault::ReadShort);
  // Frames of a short read are appended before the fault is set, so a false result can still come
  // with new frames.
  AppendFrames(buffer_.data(), static_cast<size_t>(got), format_.bits, format_.channels, out);
  pos_ += got;
  if (got < want) return Finish(StreamFault::ReadShort);
  return true;
}

bool StreamDecoder::StepMpeg(std::vector<int16_t>& out) {
  size_t done = 0;
  const int r = mpg123_read(mh_, buffer_.data(), kDecodeBytes, &done);
  // Comes before the result is looked at, since output can accompany a code other than MPG123_OK.
  // It also uses the channel count from before any format change.
  if (done > 0) AppendFrames(buffer_.data(), done, 16, format_.channels, out);
  if (r == MPG123_OK) return true;
  if (r == MPG123_DONE) return Finish(StreamFault::None);
  if (r == MPG123_NEW_FORMAT) {
    long rate = 0;
    int channels = 0, encoding = 0;
    // A switch between mono and stereo is accepted because the output is stereo either way; the
    // rate must stay what Open reported.
    if (mpg123_getformat(mh_, &rate, &channels, &encoding) != MPG123_OK || rate != format_.rate_hz ||
        (channels != 1 && channels != 2) || encoding != MPG123_ENC_SIGNED_16)
      return Finish(StreamFault::FormatChanged);
    format_.channels = channels;
    format_.frame_bytes = 2 * channels;
    return true;
  }
  if (r != MPG123_NEED_MORE) return Finish(StreamFault::BadData);
  // A feed decoder cannot tell that the file is over, so wanting more with nothing left is the
  // normal end.
  if (pos_ >= data_end_) return Finish(StreamFault::None);
  const int64_t want = std::min<int64_t>(kReadChunkBytes, data_end_ - pos_);
  if (!FeedMpeg(want)) return Finish(StreamFault::ReadShort);
  return true;
}

}  // namespace snd
