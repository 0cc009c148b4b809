// DedicatedServer.ini is read from the save folder: any bytes, plain or gzip.
// The values read go on into the operator's pages as the server fills them.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "net/server_config.h"
#include "net/server_pages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/stellwyn-fuzz-ini-" + std::to_string(getpid()) + ".ini";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  ServerConfig config;
  std::vector<std::string> events;
  if (ReadServerConfig(path.c_str(), config, events)) {
    ServerPages pages;
    pages.stored = config;
    pages.selected = events;
    pages.SetupSliders();
    pages.FillOptionControls();
    FormatServerConfig(config, events);
  }
  return 0;
}
