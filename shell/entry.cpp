#include "shell/entry.h"

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "common/ascii.h"
#include "common/random.h"
#include "common/trace.h"
#include "frontend/options.h"
#include "net/NetComm.h"
#include "platform/sys.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/osman.h"
#include "shell/plrfile.h"

namespace {
void TraceMessageBox(const char* caption, const char* text) { SW_TRACE(1, "%s: %s", caption, text); }
}  // namespace

std::string BuildCommandLine(int argc, const char* const* argv) {
  std::string line;
  bool quote_next = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i] ? argv[i] : "";
    if (!line.empty()) line += ' ';
    const bool quote = quote_next || std::strchr(arg, ' ') != nullptr;
    if (quote) line += '"';
    // The readers take a quoted text up to the next double quote: one inside the
    // argument would end it early and let the rest read as options.
    for (const char* p = arg; *p; ++p) line += (quote && *p == '"') ? '\'' : *p;
    if (quote) line += '"';
    // The readers find these options in any letter case.
    quote_next = AsciiEqualNoCase(arg, "+password") || AsciiEqualNoCase(arg, "+gamename") ||
                 AsciiEqualNoCase(arg, "+name");
  }
  return line;
}

void RunCommandLineReaders(const char* cmd) {
  gConfig.ReadCommandLine(cmd);
  gConfig.Load(nullptr);
  // Another tree's Config.ini may name our save and log folders: a copy refused
  // there must not truncate the trace log nor read on. OSMan::Enter reports it.
  if (gOSMan.TakeFolderLocks(gConfig.saveDir.CStr(), gConfig.logDir.CStr()) != plat::LockResult::kHeld) return;
  gTrace.ReadCommandLine(cmd, gConfig.logDir.CStr());
  ParseOptionsCommandLine(cmd);
  gPlayerFile.ReadCommandLine(cmd);
  ParseNetCommandLine(cmd);
  // A relaunched server's password has been read: programs started later (a
  // viewer, the next relaunch) must not inherit it from our environment.
  unsetenv(kPasswordEnvVar);
}

void StartProgram(int argc, char** argv) {
  // Started with a standard stream closed, the first files opened would take its
  // number and the program's own output would land in them.
  plat::KeepStandardStreamsOpen();
  std::signal(SIGPIPE, SIG_IGN);
  plat::SetMessageSink(TraceMessageBox);

  gGame.version = 1.002f;
  gGame.controlFlags = 3;
  // Registration takes Config's construction defaults and the untranslated chat
  // texts, so it runs before Config.ini and the dictionary are read.
  gPlayerFile.RegisterSettings();
  Random::SetRunPhaseQuery([] { return gGame.phase == Game::kRun; });
  // Before the readers open anything of the tree: a second copy must neither read
  // its Config.ini nor truncate the running one's trace log. OSMan::Enter reports it.
  if (gOSMan.TakeInstanceLock() == plat::LockResult::kHeld) RunCommandLineReaders(BuildCommandLine(argc, argv).c_str());
}

namespace {
// Events until the front end quits: Setup and Init load one, then Restart and Run
// go on until a Run ends it. True for a clean stop.
bool RunEvents() {
  for (;;) {
    if (gGame.Setup() != 0) {
      // A dedicated server that stopped on a failure (hosting, no event) is not a clean stop.
      return gGame.QuitRequested() && !gNetComm.DedicatedServerFailed();
    }
    if (gGame.Init() != 0) return false;
    int32_t end = Game::kRunFrameDone;
    while (end == Game::kRunFrameDone) {
      if (gGame.Restart() != 0) return false;
      end = gGame.RunFrames();
    }
    gGame.Post();
    // A quit over a session is a clean stop, as one from the menus between sessions.
    if (end == Game::kRunQuit) return true;
  }
}
}  // namespace

bool RunGamePhases() {
  bool clean = false;
  if (gGame.Enter() != 0) {
    clean = gGame.StoppedDuringStart();  // asked to stop: no failure to report
  } else {
    clean = RunEvents();
  }
  gGame.Exit();
  return clean;
}

int RunProgram(int argc, char** argv) {
  StartProgram(argc, argv);
  // A start-up failure must reach whoever started us; a quit from the front end is a clean stop.
  return RunGamePhases() ? 0 : 1;
}
