#include "frontend/options.h"

#include "common/trace.h"
#include "net/NetComm.h"

Options gOptions;

// Stand-in until the front-end issues: the only front-end frame is the dedicated
// server's, after which the front end reports quit.
int32_t Options::Setup() {
  SW_TRACE(2, "Entered Options::Setup()");
  gNetComm.RunDedicatedServer();
  return 1;
}
void Options::Init() { SW_TRACE(2, "Entered Options::Init()"); }
void Options::Restart() { SW_TRACE(2, "Entered Options::Restart()"); }
void Options::Post() { SW_TRACE(2, "Entered Options::Post()"); }

// Stand-in until the front-end issues: altosc and skipoptions are not read yet.
void ParseOptionsCommandLine(const char*) {}
