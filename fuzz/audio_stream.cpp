// The sound layer's readers over arbitrary bytes: a stream opened through
// in-memory file callbacks (the first byte chooses an MP3 or a WAVE name) and
// mixed for a bounded number of blocks without the service thread, and the
// same bytes as a sample's WAVE data.
#include <cstdint>
#include <cstring>

#include "platform/audio/audio.h"

namespace {

const uint8_t* g_data = nullptr;
int64_t g_size = 0;
int64_t g_pos = 0;

bool Open(const char*, uintptr_t* handle) {
  *handle = 1;
  g_pos = 0;
  return true;
}
void Close(uintptr_t) {}
int64_t Seek(uintptr_t, int64_t offset, int origin) {
  int64_t pos = origin == snd::kSeekEnd ? g_size + offset : origin == snd::kSeekCurrent ? g_pos + offset : offset;
  if (pos < 0 || pos > g_size) return -1;
  return g_pos = pos;
}
int64_t Read(uintptr_t, void* buffer, int64_t count) {
  const int64_t n = count < g_size - g_pos ? count : g_size - g_pos;
  if (n <= 0) return 0;
  std::memcpy(buffer, g_data + g_pos, static_cast<size_t>(n));
  g_pos += n;
  return n;
}

snd::Driver TheDriver() {
  static snd::Driver driver = [] {
    snd::FileCallbacks cb;
    cb.open = Open;
    cb.close = Close;
    cb.seek = Seek;
    cb.read = Read;
    snd::SetFileCallbacks(cb);
    snd::ChooseOutput({snd::OutputKind::Null, "", snd::Pacing::Direct});
    return snd::OpenDriver(44100, 16, 2, 0);
  }();
  return driver;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const snd::Driver driver = TheDriver();
  g_data = data + 1;
  g_size = static_cast<int64_t>(size - 1);
  const bool mpeg = (data[0] & 1) == 0;

  const snd::Stream s = snd::OpenStream(driver, mpeg ? "fuzz.mp3" : "fuzz.wav");
  if (s != snd::Stream::None) {
    snd::StartStream(s);
    for (int block = 0; block < 64 && !snd::StreamEnded(s); ++block) snd::RenderFrames(driver, snd::kBlockFrames);
    snd::CloseStream(s);
  }

  snd::WaveInfo info;
  if (snd::GetWaveInfo(g_data, g_size, info)) {
    const snd::Sample sample = snd::AllocateSample(driver);
    if (snd::SetSampleData(sample, g_data, g_size)) {
      snd::SetSamplePlaybackRate(sample, 1 + data[0] * 997);
      snd::SetSampleLoopCount(sample, data[0] & 3);
      snd::StartSample(sample);
      snd::RenderFrames(driver, 4 * snd::kBlockFrames);
    }
    snd::ReleaseSample(sample);
  }
  return 0;
}
