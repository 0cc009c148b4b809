// The program's MPEG decoder on a 30 s twolame Layer II file (192 kbit/s,
// stereo, 44.1 kHz) and on 30 s of test-encoder Layer I frames, from memory,
// beside libmpg123 decoding the same bytes in feed mode to 16 bits in the same
// run. Prints libmpg123's time over ours against its portable "generic"
// decoder (goal: at least 1.0) and against its default (SIMD) decoder, so a
// miss shows whether it lies in the synthesis.
#include <benchmark/benchmark.h>
#include <mpg123.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/mpeg_decoder.h"
#include "bench/smoke.h"
#include "platform/audio/audio.h"

namespace {

constexpr int kRate = 44100;
const double kSeconds = SmokeOr(1.0, 30.0);

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return out;
}

// Tones and a little noise written with the layer's WAV writer, encoded by twolame.
std::vector<uint8_t> LayerTwo() {
  const std::string wav = "/tmp/stellwyn-bench-mpeg.wav", mp2 = "/tmp/stellwyn-bench-mpeg.mp2";
  snd::WaveWriter w;
  w.Open(wav.c_str(), kRate, 16, 2);
  std::vector<int16_t> frames;
  uint32_t seed = 1;
  for (int i = 0; i < static_cast<int>(kSeconds * kRate); ++i) {
    seed = seed * 1664525u + 1013904223u;
    const double noise = static_cast<int32_t>(seed >> 16 & 0x7FF) - 1024;
    frames.push_back(static_cast<int16_t>(9000 * std::sin(i * 2 * 3.14159265 * 440 / kRate) + noise));
    frames.push_back(static_cast<int16_t>(9000 * std::sin(i * 2 * 3.14159265 * 660 / kRate) + noise));
  }
  w.Write(frames.data(), frames.size() * 2);
  w.Close();
  if (std::system(("twolame --quiet -m s -b 192 " + wav + " " + mp2).c_str()) != 0) std::abort();
  std::vector<uint8_t> out = ReadFile(mp2);
  std::remove(wav.c_str());
  std::remove(mp2.c_str());
  return out;
}

std::vector<uint8_t> LayerOne() {
  const std::string mp1 = "/tmp/stellwyn-bench-mpeg.mp1";
  const std::string cmd = std::string("/usr/bin/python3 ") + SW_SOURCE_DIR + "/tests/audio/mpeg_fixtures.py layer1 " +
                          mp1 + " 1 44100 s " + std::to_string(static_cast<int>(kSeconds * kRate / 384)) + " >/dev/null";
  if (std::system(cmd.c_str()) != 0) std::abort();
  std::vector<uint8_t> out = ReadFile(mp1);
  std::remove(mp1.c_str());
  return out;
}

// Seconds our player takes for the whole data, in 4,608-byte requests.
double Ours(const std::vector<uint8_t>& data, int64_t* bytes) {
  const auto start = std::chrono::steady_clock::now();
  MemoryCallbackFile file(data.data(), static_cast<int64_t>(data.size()));
  MpegStreamHolder h;
  if (!h.OpenMpegStream(&file, 0, static_cast<int64_t>(data.size()))) std::abort();
  std::vector<uint8_t> out(4608);
  *bytes = 0;
  for (;;) {
    const int64_t got = h.DecodeMpegStream(out.data(), 4608);
    *bytes += got;
    if (got < 4608) break;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds libmpg123 (the named decoder, or its default) takes, fed the whole data.
double Reference(const std::vector<uint8_t>& data, const char* decoder, int64_t* bytes) {
  const auto start = std::chrono::steady_clock::now();
  int err = 0;
  mpg123_handle* mh = mpg123_new(decoder, &err);
  if (!mh) std::abort();
  mpg123_param(mh, MPG123_FLAGS, MPG123_QUIET, 0);
  mpg123_format_none(mh);
  mpg123_format(mh, 44100, MPG123_STEREO | MPG123_MONO, MPG123_ENC_SIGNED_16);
  mpg123_open_feed(mh);
  std::vector<uint8_t> out(65536);
  size_t done = 0;
  *bytes = 0;
  int r = mpg123_decode(mh, data.data(), data.size(), out.data(), out.size(), &done);
  *bytes += static_cast<int64_t>(done);
  while (r != MPG123_NEED_MORE && r != MPG123_ERR && r != MPG123_DONE) {
    r = mpg123_decode(mh, nullptr, 0, out.data(), out.size(), &done);
    *bytes += static_cast<int64_t>(done);
  }
  mpg123_delete(mh);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Compare(benchmark::State& state, const char* what, const std::vector<uint8_t>& data) {
  double ours = 1e9, generic = 1e9, simd = 1e9;
  int64_t a = 0, b = 0, c = 0;
  for (auto _ : state) {
    // Best of three each, interleaved, so a busy moment hits neither alone.
    for (int i = 0; i < 3; ++i) {
      ours = std::min(ours, Ours(data, &a));
      generic = std::min(generic, Reference(data, "generic", &b));
      simd = std::min(simd, Reference(data, nullptr, &c));
    }
  }
  state.counters["ratio_generic"] = generic / ours;
  state.counters["ratio_default"] = simd / ours;
  std::printf("%s: ours %.1f ms (%lld bytes), libmpg123 generic %.1f ms (%lld), default %.1f ms (%lld); "
              "ratio to generic %.2f (goal >= 1.0), to default %.2f\n",
              what, ours * 1e3, static_cast<long long>(a), generic * 1e3, static_cast<long long>(b), simd * 1e3,
              static_cast<long long>(c), generic / ours, simd / ours);
}

void BM_MpegLayerTwo(benchmark::State& state) { Compare(state, "Layer II 30 s", LayerTwo()); }
void BM_MpegLayerOne(benchmark::State& state) { Compare(state, "Layer I 30 s", LayerOne()); }
BENCHMARK(BM_MpegLayerTwo)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MpegLayerOne)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
