// Writes a RIFF WAVE PCM file of silence or a sine tone, for test fixtures and
// fuzz seeds:
//   soundwrite OUT.wav [--rate HZ] [--bits 8|16] [--channels 1|2]
//                      [--seconds S] [--tone HZ] [--level 0..1]
// Both channels carry the same tone. Exit status 0 on success, 1 on a usage
// error, 2 when the file cannot be written.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/byte_order.h"
#include "platform/audio/wave.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: soundwrite OUT.wav [--rate HZ] [--bits 8|16] [--channels 1|2] [--seconds S] [--tone HZ] "
               "[--level 0..1]\n");
  return 1;
}

bool Number(const char* text, double& out) {
  char* end = nullptr;
  out = std::strtod(text, &end);
  return end != text && *end == '\0' && std::isfinite(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const char* path = argv[1];
  double rate = 44100, bits = 16, channels = 2, seconds = 1, tone = 0, level = 0.5;
  for (int i = 2; i < argc; i += 2) {
    if (i + 1 >= argc) return Usage();
    double* target = nullptr;
    if (!std::strcmp(argv[i], "--rate")) target = &rate;
    else if (!std::strcmp(argv[i], "--bits")) target = &bits;
    else if (!std::strcmp(argv[i], "--channels")) target = &channels;
    else if (!std::strcmp(argv[i], "--seconds")) target = &seconds;
    else if (!std::strcmp(argv[i], "--tone")) target = &tone;
    else if (!std::strcmp(argv[i], "--level")) target = &level;
    if (!target || !Number(argv[i + 1], *target)) return Usage();
  }
  if (rate < 1 || rate > 1000000 || (bits != 8 && bits != 16) || (channels != 1 && channels != 2) || seconds < 0 ||
      seconds > 3600 || tone < 0 || level < 0 || level > 1)
    return Usage();

  snd::WaveWriter writer;
  if (!writer.Open(path, static_cast<int>(rate), static_cast<int>(bits), static_cast<int>(channels))) {
    std::fprintf(stderr, "soundwrite: cannot create %s\n", path);
    return 2;
  }
  const long long frames = std::llround(seconds * rate);
  const int ch = static_cast<int>(channels);
  std::vector<uint8_t> block;
  const double pi = 3.14159265358979323846;
  for (long long start = 0; start < frames; start += 4096) {
    const long long n = frames - start < 4096 ? frames - start : 4096;
    block.clear();
    for (long long f = start; f < start + n; ++f) {
      const double v = tone > 0 ? level * std::sin(2 * pi * tone * static_cast<double>(f) / rate) : 0.0;
      for (int c = 0; c < ch; ++c) {
        if (bits == 8) {
          block.push_back(static_cast<uint8_t>(std::lround(128 + v * 127)));
        } else {
          const int s = static_cast<int>(std::lround(v * 32767));
          block.resize(block.size() + 2);
          WriteU16(&block[block.size() - 2], static_cast<uint32_t>(s));
        }
      }
    }
    writer.Write(block.data(), block.size());
  }
  if (!writer.Close()) {
    std::fprintf(stderr, "soundwrite: writing %s failed\n", path);
    return 2;
  }
  return 0;
}
