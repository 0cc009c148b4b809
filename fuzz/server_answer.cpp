// The browser's reading of a server's answer: any bytes, no read past the end, the
// kept keys, players and texts within their bounds.
#include <cstdint>
#include <cstdlib>

#include "platform/serverlist/query_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace plat::slist;
  Answer a;
  if (!ParseAnswer(data, size, a)) return 0;
  if (static_cast<int32_t>(a.keys.size()) > kMaxAnswerKeys) std::abort();
  if (static_cast<int32_t>(a.players.size()) > kMaxAnswerPlayers) std::abort();
  for (const KeyValue& kv : a.keys) {
    if (kv.key.size() > kMaxTextBytes || kv.value.size() > kMaxTextBytes) std::abort();
  }
  for (const std::string& p : a.players) {
    if (p.size() > kMaxNameBytes) std::abort();
  }
  return 0;
}
