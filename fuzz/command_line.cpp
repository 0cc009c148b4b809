// The command-line readers take text from outside: no input may crash them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/trace.h"
#include "shell/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size);
  gConfig.ReadCommandLine(line.c_str());
  // An empty log folder name would open trace.txt in the working folder: use a scratch one.
  gTrace.ReadCommandLine(line.c_str(), "/tmp/stellwyn-fuzz-log/");
  gTrace.Close();
  return 0;
}
