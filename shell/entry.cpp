#include "shell/entry.h"

#include <cstring>

#include "common/trace.h"
#include "shell/config.h"

std::string BuildCommandLine(int argc, const char* const* argv) {
  std::string line;
  bool quote_next = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i] ? argv[i] : "";
    if (!line.empty()) line += ' ';
    const bool quote = quote_next || std::strchr(arg, ' ') != nullptr;
    if (quote) line += '"';
    line += arg;
    if (quote) line += '"';
    quote_next = std::strcmp(arg, "+password") == 0 || std::strcmp(arg, "+gamename") == 0 ||
                 std::strcmp(arg, "+name") == 0;
  }
  return line;
}

int RunProgram(int argc, char** argv) {
  const std::string line = BuildCommandLine(argc, argv);
  gConfig.ReadCommandLine(line.c_str());
  gConfig.Load(nullptr);
  gTrace.ReadCommandLine(line.c_str(), gConfig.logDir.CStr());
  return 0;
}
