// 32 MP3 streams (192 kbit/s stereo 44.1 kHz) mixed by the sound layer on the
// null output, driven directly, beside libmpg123 decoding the same data alone.
// Both print the share of one core per second of audio; the mix also prints
// its ratio to the decode measured in the same run.
#include <benchmark/benchmark.h>
#include <mpg123.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/audio/audio.h"

namespace {

// Compares the cost of mixing 32 MP3 streams with that of merely decoding them. Mp3 builds one
// encoded tone in memory, and the File functions serve it to the sound layer as numbered files,
// each with its own read position. DecodeAlone runs the same bytes through libmpg123 directly. Mp3
// must have run before the File functions are used, since they read the shared buffer without
// filling it. Both benchmarks report seconds of work per second of audio.
constexpr int kStreams = 32;
constexpr int kRate = 44100;
constexpr double kSeconds = 4.0;

std::vector<uint8_t> g_mp3;
// Read position of one numbered file; the bytes themselves are shared by all of them.
struct Open {
  int64_t pos = 0;
};
Open g_files[kStreams + 1];

// The MP3 file, made once: a tone written with the layer's WAV writer, encoded by lame.
const std::vector<uint8_t>& Mp3() {
  // An empty buffer means not made yet, so later calls skip the encoder and return the same data.
  if (!g_mp3.empty()) return g_mp3;
  const std::string wav = "/tmp/stellwyn-bench-audio.wav", mp3 = "/tmp/stellwyn-bench-audio.mp3";
  snd::WaveWriter w;
  w.Open(wav.c_str(), kRate, 16, 2);
  std::vector<int16_t> frames;
  for (int i = 0; i < static_cast<int>(kSeconds * kRate); ++i) {
    const auto l = static_cast<int16_t>(12000 * std::sin(i * 2 * 3.14159265 * 440 / kRate));
    const auto r = static_cast<int16_t>(12000 * std::sin(i * 2 * 3.14159265 * 660 / kRate));
    frames.push_back(l);
    frames.push_back(r);
  }
  // Write takes bytes: 4 s at 44100 Hz is 176400 frames, or 352800 samples of 2 bytes, 705600
  // bytes in all.
  w.Write(frames.data(), frames.size() * 2);
  w.Close();
  if (std::system(("lame --quiet -b 192 " + wav + " " + mp3).c_str()) != 0) std::abort();
  FILE* f = std::fopen(mp3.c_str(), "rb");
  if (!f) std::abort();
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) g_mp3.insert(g_mp3.end(), buf, buf + n);
  std::fclose(f);
  std::remove(wav.c_str());
  std::remove(mp3.c_str());
  return g_mp3;
}

// The name's leading number picks the slot, as atoi stops at the first non-digit: "7.mp3" gives 7.
// Opening a slot again rewinds it.
bool FileOpen(const char* name, uintptr_t* h) {
  const int i = std::atoi(name);
  if (i < 0 || i > kStreams) return false;
  g_files[i].pos = 0;
  *h = static_cast<uintptr_t>(i);
  return true;
}
void FileClose(uintptr_t) {}
// An origin other than end or current counts from the start. Seeking exactly to the end is
// allowed; a target outside the data returns -1 and leaves the position as it was.
int64_t FileSeek(uintptr_t h, int64_t offset, int origin) {
  const int64_t size = static_cast<int64_t>(g_mp3.size());
  const int64_t pos = origin == snd::kSeekEnd       ? size + offset
                      : origin == snd::kSeekCurrent ? g_files[h].pos + offset
                                                    : offset;
  if (pos < 0 || pos > size) return -1;
  return g_files[h].pos = pos;
}
// Reads are cut short at the end of the data: with 100 bytes left, a request for 16384 returns 100
// and the next returns 0.
int64_t FileRead(uintptr_t h, void* buffer, int64_t count) {
  const int64_t n = std::min<int64_t>(count, static_cast<int64_t>(g_mp3.size()) - g_files[h].pos);
  if (n <= 0) return 0;
  std::memcpy(buffer, g_mp3.data() + g_files[h].pos, static_cast<size_t>(n));
  g_files[h].pos += n;
  return n;
}

// libmpg123 alone over the whole file, as the layer feeds it; returns frames.
int64_t DecodeAlone() {
  const std::vector<uint8_t>& mp3 = Mp3();
  mpg123_handle* mh = mpg123_new(nullptr, nullptr);
  mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0);
  // Clearing the accepted formats and then adding one pins the output to 16-bit stereo, 4 bytes
  // per frame, which the frame count below relies on.
  mpg123_format_none(mh);
  mpg123_format(mh, kRate, MPG123_STEREO, MPG123_ENC_SIGNED_16);
  mpg123_open_feed(mh);
  std::vector<unsigned char> out(16384);
  int64_t frames = 0;
  size_t fed = 0;
  for (;;) {
    size_t done = 0;
    const int r = mpg123_read(mh, out.data(), out.size(), &done);
    // Counted before the status is looked at, because a call that asks for more input can still
    // have delivered samples.
    frames += static_cast<int64_t>(done / 4);
    if (r == MPG123_NEED_MORE) {
      // A request for more input once everything has been fed marks the normal end of the file.
      if (fed >= mp3.size()) break;
      const size_t n = std::min<size_t>(16384, mp3.size() - fed);
      mpg123_feed(mh, mp3.data() + fed, n);
      fed += n;
    } else if (r != MPG123_OK && r != MPG123_NEW_FORMAT) {
      break;
    }
  }
  mpg123_delete(mh);
  return frames;
}

// Seconds of one core per second of audio for 32 decodes alone.
double DecodeShare() {
  // Elapsed time is divided by the length of one stream, as the 32 would play at once: 0.08 s for
  // 32 decodes of 4 s gives 0.02. Call Mp3 first, or the encoding is timed too.
  const auto t0 = std::chrono::steady_clock::now();
  int64_t frames = 0;
  for (int i = 0; i < kStreams; ++i) frames += DecodeAlone();
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return s / (static_cast<double>(frames) / kStreams / kRate);
}

void BM_DecodeAlone32(benchmark::State& state) {
  Mp3();
  mpg123_init();
  double audio_s = 0;
  for (auto _ : state) {
    int64_t frames = 0;
    for (int i = 0; i < kStreams; ++i) frames += DecodeAlone();
    audio_s += static_cast<double>(frames) / kStreams / kRate;
  }
  // The rate is audio seconds per elapsed second and the invert flag turns it over: 40 s of audio
  // in 0.8 s gives 50, shown as 0.02.
  state.counters["core_share_per_audio_s"] =
      benchmark::Counter(audio_s, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DecodeAlone32)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Mix32Mp3Streams(benchmark::State& state) {
  Mp3();
  mpg123_init();
  snd::FileCallbacks cb;
  cb.open = FileOpen;
  cb.close = FileClose;
  cb.seek = FileSeek;
  cb.read = FileRead;
  snd::SetFileCallbacks(cb);
  snd::ChooseOutput({snd::OutputKind::Null, "", snd::Pacing::Direct});
  const snd::Driver d = snd::OpenDriver(kRate, 16, 2, 0);
  // Measured before t0 is taken, so the baseline's own time stays out of the mix share.
  const double decode_share = DecodeShare();
  double audio_s = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    snd::Stream s[kStreams];
    for (int i = 0; i < kStreams; ++i) {
      s[i] = snd::OpenStream(d, (std::to_string(i) + ".mp3").c_str());
      snd::SetStreamLevels(s[i], 0.05f, 0.05f);
      snd::StartStream(s[i]);
    }
    const int64_t frames = static_cast<int64_t>(kSeconds * kRate);
    snd::RenderFrames(d, frames);
    audio_s += static_cast<double>(frames) / kRate;
    for (snd::Stream& x : s) snd::CloseStream(x);
  }
  // The clock spans the whole loop, so opening and closing the streams count towards the mix as
  // well as the rendering.
  const double mix_share = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / audio_s;
  snd::CloseDriver(d);
  state.counters["core_share_per_audio_s"] = mix_share;
  state.counters["decode_alone_share"] = decode_share;
  state.counters["ratio_to_decode_alone"] = mix_share / decode_share;
}
BENCHMARK(BM_Mix32Mp3Streams)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
