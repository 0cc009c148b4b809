// The speech sequencer over arbitrary contents: a mode byte for channel 0, then
// length-prefixed parts (u16 little-endian length and bytes): an event table, a
// bank count (up to four) and the banks, then up to 64 posts, each an event number
// (u16), an argument count (u8, up to 19) and the arguments (s32), and each
// followed by a run of channel 0 with a recording host. Only the sequencer is reset.
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/speech.h"
#include "common/byte_order.h"

namespace {

uint32_t g_tick = 0;
uint64_t g_played = 0;
uint32_t Tick() { return ++g_tick; }
void Play(const SpeechPlayRequest& r) { g_played += static_cast<uint64_t>(r.byteSize); }

struct Input {
  const uint8_t* d;
  size_t n;
  size_t at = 0;
  bool Take(size_t k, const uint8_t*& out) {
    if (n - at < k) return false;
    out = d + at;
    at += k;
    return true;
  }
  bool Part(std::vector<uint8_t>& out) {
    const uint8_t* p = nullptr;
    if (!Take(2, p)) return false;
    const size_t len = ReadU16(p);
    if (!Take(len, p)) return false;
    out.assign(p, p + len);
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ResetSpeechEngineForTest();
  g_tick = 0;
  SetSpeechTickSource(Tick);
  InitSpeechEngine(Play, size, 44100);
  uint8_t* slots[4] = {};
  InitSpeechBankSlots(4, slots);
  Input in{data, size};
  const uint8_t* p = nullptr;
  if (!in.Take(1, p)) return 0;
  SetSpeechChannelModeForTest(0, p[0] % 3);
  std::vector<uint8_t> table;
  if (!in.Part(table) || !LoadSpeechEventTable(table.data(), table.size(), 0)) return 0;
  std::vector<uint8_t> banks[4];
  if (!in.Take(1, p)) return 0;
  const int count = p[0] % 5;
  for (int b = 0; b < count; ++b) {
    if (!in.Part(banks[b])) return 0;
    RegisterSpeechBank(banks[b].data(), banks[b].size());
  }
  for (int post = 0; post < 64 && in.Take(3, p); ++post) {
    const uint16_t number = ReadU16(p);
    const int args = p[2] % 20;
    int32_t values[19] = {};
    for (int a = 0; a < args && in.Take(4, p); ++a) values[a] = static_cast<int32_t>(ReadU32(p));
    PostSpeechEvent(MakeSpeechEventId(table[8], table[9], number), args, values);
    RunSpeechChannel(0);
  }
  ResetSpeechEngineForTest();
  return 0;
}
