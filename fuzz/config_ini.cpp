// Config.ini sits beside the program and may hold anything: no file may crash
// its reader or send it past its lines.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "shell/autolaunch.h"
#include "shell/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/stellwyn-fuzz-config-" + std::to_string(getpid()) + ".ini";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  Config config;
  config.Load(path.c_str());
  gAutoLaunch.ResetForTest();
  return 0;
}
