// The browser's reading of a server's answer: any bytes, no read past the end, the
// kept keys, players and texts within their bounds; the join address taken from it
// is the listed address with a port of 1..65535, or nothing.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "net/server_browser.h"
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
  ListedServer s;
  s.address = plat::NetAddress{0x7F000001, 13333};
  s.answer = a;
  char address[32];
  if (JoinAddressOf(s, address, sizeof address)) {
    if (std::strncmp(address, "127.0.0.1:", 10) != 0) std::abort();
    const int port = std::atoi(address + 10);
    if (port < 1 || port > 65535) std::abort();
  } else if (address[0] != 0) {
    std::abort();
  }
  return 0;
}
