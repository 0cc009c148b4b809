#include <string>
#include <utility>
#include <vector>

#include "common/trace.h"
#include "net/NetComm.h"
#include "platform/sys.h"

// The new process gets its arguments as a list (no shell, so a quote in the game
// name cannot break them) and the password through its environment, never on a
// command line where other users could read it.
void NetComm::RelaunchAsDedicatedServer() {
  if (!IsRelaunchRequested()) return;
  SetRelaunchDedicated(false);

  char path[1024];
  const int len = plat::GetExecutablePath(path, sizeof path);
  if (len < 0) {
    SW_TRACE(1, "Couldn't ascertain module file name - cannot launch dedicated server");
    return;
  }
  if (len >= static_cast<int>(sizeof path)) {
    SW_TRACE(1, "Buffer not large enough to hold module file name, cannot launch dedicated server");
    return;
  }
  std::vector<std::string> argv{path, "+dedicated"};
  const char* game_name = GetRelaunchGameName();
  if (game_name && *game_name) {
    argv.emplace_back("+gamename");
    argv.emplace_back(game_name);
  }
  std::vector<std::pair<std::string, std::string>> env;
  const char* password = GetSessionPassword();
  if (password && *password) env.emplace_back(kPasswordEnvVar, password);
  plat::SpawnProcess(argv, env);
}
