// Operator command lines from the terminal or the control socket.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
  // The bytes arrive in pieces, as reads of a terminal or socket give them.
  plat::LineSplitter splitter;
  std::vector<plat::OperatorLine> lines;
  const size_t piece = size > 0 ? 1 + data[0] % 64 : 1;
  for (size_t at = 0; at < size; at += piece)
    splitter.Append(reinterpret_cast<const char*>(data) + at, size - at < piece ? size - at : piece, 1, lines);
  lines.push_back({1, splitter.TakeRest()});
  for (const plat::OperatorLine& l : lines) console.HandleLine(l.text);
  return 0;
}
