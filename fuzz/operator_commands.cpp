// Operator command lines from the terminal or the control socket.
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/server_console.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ServerConsole console;
  console.WithPages([](ServerPages& p) {
    p.sceneEvents = {"Oval 200", "Dust 100"};
    p.available = {"Dust 100"};
    p.selected = {"Oval 200"};
    p.status.state = 4;
    p.SetupSliders();
  });
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    console.HandleLine(text.substr(start, end - start));
    start = end + 1;
  }
  return 0;
}
