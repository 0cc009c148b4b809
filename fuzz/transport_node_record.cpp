// Node records (message 8) and host descriptions (messages 2 and 10) from peers.
#include <cstddef>
#include <cstdint>

#include "net/transport/node_info.h"

// Both parsers get the same whole input, and each writes its result back out only after accepting
// it, so the serializers are tested on values that came through parsing.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 2048) return 0;
  const int32_t n = static_cast<int32_t>(size);
  NodeRecord record;
  if (DeserializeNodeRecord(data, n, record)) {
    uint8_t out[1024];
    SerializeNodeRecord(record, out, sizeof out);
  }
  NodeInfo info;
  if (info.Deserialize(data, n)) {
    uint8_t out[NodeInfo::kFixedBytes + NodeInfo::kMaxData];
    info.Serialize(out, sizeof out);
  }
  return 0;
}
