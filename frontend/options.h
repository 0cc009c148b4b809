// Options: the front-end manager that runs between sessions. (Stand-in until the
// front-end issues: in dedicated mode the first frame runs the server, then quits.)
#pragma once
#include <cstdint>

class Options {
 public:
  int32_t Setup();
  void Init();
  void Restart();
  void Post();
  void ResetForTest() { *this = Options{}; }
  bool altOsc = false;
  bool skipOptions = false;
};

extern Options gOptions;

// Reads altosc and skipoptions.
void ParseOptionsCommandLine(const char* command_line);
