#include "shell/plrfile.h"

#include "common/clamp.h"
#include "common/trace.h"

PlayerFile gPlayerFile;

// Stand-ins until the profile issue: no profile is read or written.
void PlayerFile::Enter() { SW_TRACE(2, "Entered PlayerFile::Enter()"); }
int32_t PlayerFile::Setup() {
  SW_TRACE(2, "Entered PlayerFile::Setup()");
  return 0;
}
void PlayerFile::Restart() { SW_TRACE(2, "Entered PlayerFile::Restart()"); }
void PlayerFile::Post() { SW_TRACE(2, "Entered PlayerFile::Post()"); }
void PlayerFile::ReadCommandLine(const char*) {}

void PlayerFile::SetRaceSession(int32_t session) {
  raceSession = session;
  ClampInt(&raceSession, 0, 8);
}
