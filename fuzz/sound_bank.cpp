// A sound bank over arbitrary bytes: the input is written as a bank file in a
// scratch folder and loaded; up to 64 entries are each loaded and served through
// the file callbacks (open, seek to the end and back, reads of sizes taken from
// the input, at most 1 MiB per entry), then closed, which resets the entry.
#include <cstdint>
#include <string>
#include <vector>

#include "audio/device.h"
#include "fuzz/scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = swfuzz::WriteScratchFile("sound_bank", data, size, "fuzz.SDT");
  if (path.empty()) return 0;
  SndAudioDevice& d = TheAudioDevice();
  const char* location[2] = {path.c_str(), nullptr};
  if (!d.LoadBank(location, 7)) return 0;
  SoundBank* bank = d.FindBank(7);
  const uint32_t entries = bank->count < 64 ? bank->count : 64;
  std::vector<uint8_t> buffer(65536);
  size_t cursor = 0;
  for (uint32_t i = 0; i < entries; ++i) {
    if (d.LoadBankEntry(7, static_cast<int32_t>(i)) != 0) continue;
    uintptr_t h = 0;
    if (!SndAudioDevice::CbOpen(SndAudioDevice::BankPseudoName(bank).c_str(), &h)) continue;
    SndAudioDevice::CbSeek(h, 0, 2);
    SndAudioDevice::CbSeek(h, 0, 0);
    int64_t total = 0;
    for (int r = 0; r < 64 && total < (1 << 20); ++r) {
      const size_t want = size ? 1 + (data[cursor++ % size] * 257u) % buffer.size() : 1;
      const int64_t got = SndAudioDevice::CbRead(h, buffer.data(), static_cast<int64_t>(want));
      if (got <= 0) break;
      total += static_cast<int64_t>(want);
    }
    SndAudioDevice::CbClose(h);
  }
  d.UnloadBank(7);
  return 0;
}
