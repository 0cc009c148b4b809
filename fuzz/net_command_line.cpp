// The multiplayer layer's command-line reader takes text from outside.
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/NetComm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gNetComm.ResetForTest();
  std::string line(reinterpret_cast<const char*>(data), size);
  ParseNetCommandLine(line.c_str());
  // The trace's masked copy (written only while tracing is on).
  (void)MaskCommandLinePasswords(line.c_str());
  return 0;
}
