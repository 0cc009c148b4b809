// The front-end harness's scripts are written by hand and passed round: no script
// may crash the reader or run it without end. Whatever it keeps must be within
// the reader's own bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tools/frontend_harness/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<harness::Command> commands;
  int32_t line = -1;
  std::string error;
  if (!harness::ParseScript(text, &commands, &line, &error)) {
    if (line < 1 || error.empty() || !commands.empty()) std::abort();
    return 0;
  }
  if (commands.size() > harness::kMaxCommands) std::abort();
  for (const harness::Command& c : commands) {
    switch (c.kind) {
      case harness::Command::kFrames:
        if (c.a < 1 || c.a > harness::kMaxFrames) std::abort();
        break;
      case harness::Command::kKey:
        if (c.a < 0 || (c.a & ~0xF0FF) != 0) std::abort();
        break;
      case harness::Command::kMouse:
        if (c.a < 0 || c.a > 799 || c.b < 0 || c.b > 599) std::abort();
        break;
      case harness::Command::kWheel:
        if (c.a == 0 || c.a < -harness::kMaxWheel || c.a > harness::kMaxWheel) std::abort();
        break;
      case harness::Command::kPress:
      case harness::Command::kRelease:
        if (c.a != 0 || c.b != 0 || !c.name.empty()) std::abort();
        break;
      case harness::Command::kShot:
        if (c.name.empty() || c.name.size() > harness::kMaxNameChars ||
            c.name.find_first_of("/\\.") != std::string::npos)
          std::abort();
        break;
      default:
        break;
    }
  }
  return 0;
}
