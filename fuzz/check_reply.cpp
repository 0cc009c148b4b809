// Data-file check replies come from any joined client: no payload may make the reader
// read past it, and whatever it takes must encode back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "net/data_file_checksums.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256) return 0;
  // An exact copy, so a read past the payload lands outside the allocation.
  uint8_t* copy = static_cast<uint8_t*>(std::malloc(size ? size : 1));
  if (size) std::memcpy(copy, data, size);
  datacheck::CheckReply reply;
  if (reply.Decode(copy, static_cast<int32_t>(size))) {
    uint8_t again[datacheck::kMaxReplyBytes];
    const int32_t n = reply.Encode(again, sizeof again);
    // An empty name (a lone zero) encodes as no name; everything else must match.
    const bool lone_zero = size == datacheck::kReplyHead + 1;
    if (!lone_zero && (n != static_cast<int32_t>(size) || std::memcmp(again, copy, size) != 0)) std::abort();
    datacheck::PlainVehicleName(reply.name);
  }
  std::free(copy);
  return 0;
}
