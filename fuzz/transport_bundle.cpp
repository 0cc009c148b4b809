// A bundle's payload comes from a peer: unpacking must check every entry.
#include <cstddef>
#include <cstdint>

#include "tests/net/transport/loop_core.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 2048) return 0;
  static LoopLink link;
  static LoopCore core(&link);
  core.UnpackBundle(data, static_cast<int32_t>(size), 2);
  core.ClearIncoming();
  return 0;
}
