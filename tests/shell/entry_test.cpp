/*
 * Checks the way from program arguments to settings, and the restart as a dedicated server.
 * BuildCommandLine joins the arguments into one line, which the readers parse into gNetComm. A
 * relaunch goes the other way: it turns a stored request into arguments for a new process and
 * passes the password through the environment. The managers and the platform hooks are global, so
 * the tests that touch them reset them at both ends.
 */
#include "shell/entry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "platform/sys.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

TEST(CommandLine, RebuiltFromArguments) {
  // The program name is dropped. Text options get their value quoted even when it has no blank,
  // while the number after +maxplayers stays bare.
  const struct {
    const char* name;
    std::vector<const char*> args;
    const char* line;
  } cases[] = {
      {"none", {"stellwyn"}, ""},
      {"plain", {"stellwyn", "trace=2", "sound=OFF"}, "trace=2 sound=OFF"},
      {"blank inside", {"stellwyn", "config=My Config.ini"}, "\"config=My Config.ini\""},
      {"quoted options", {"stellwyn", "+password", "pw", "+gamename", "Fast", "+name", "Al", "+maxplayers", "8"},
       "+password \"pw\" +gamename \"Fast\" +name \"Al\" +maxplayers 8"},
      {"options in any case", {"stellwyn", "+PassWord", "pw", "+GAMENAME", "Fast"},
       "+PassWord \"pw\" +GAMENAME \"Fast\""},
      // Inside a quoted argument a double quote would end it early: it becomes a single one.
      {"quote inside", {"stellwyn", "+gamename", "Big \"Oval\" Night", "msgfont=\"Arial\""},
       "+gamename \"Big 'Oval' Night\" msgfont=\"Arial\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BuildCommandLine(static_cast<int>(c.args.size()), c.args.data()), c.line);
  }
}

// Through the real readers: a game name (as the relaunch passes it) cannot smuggle
// in a password option.
TEST(CommandLine, QuotedTextCannotOpenAnotherOption) {
  swtest::ResetAllManagers();
  const char* args[] = {"stellwyn", "+dedicated", "+gamename", "x\" +password \"evil"};
  ParseNetCommandLine(BuildCommandLine(4, args).c_str());
  // The inner quotes became single ones, so the whole argument is read as one game name and the
  // password stays unset.
  EXPECT_TRUE(gNetComm.Impl().commandLinePassword.IsNull());
  EXPECT_STREQ(gNetComm.Impl().gameName, "x' +password 'evil");
  swtest::ResetAllManagers();
}

// The relaunch hands the password over in the environment: once read it leaves the
// environment, so no program this server starts later inherits it.
TEST(CommandLine, RelaunchPasswordLeavesTheEnvironment) {
  swtest::ResetAllManagers();
  swtest::ScopedTempDir dir;
  dir.Enter();
  // The last argument makes setenv replace a value that is already there.
  setenv(kPasswordEnvVar, "s3cret", 1);
  RunCommandLineReaders("+gamename \"Night\"");
  EXPECT_STREQ(gNetComm.Impl().commandLinePassword.CStr(), "s3cret");
  EXPECT_EQ(std::getenv(kPasswordEnvVar), nullptr);
  swtest::ResetAllManagers();
}

namespace {
// The spawn hook is a plain function with no object to write to, so its record is kept in globals.
std::vector<std::string> g_argv;
std::vector<std::pair<std::string, std::string>> g_env;
int g_spawns = 0;
int FakeSpawn(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env) {
  ++g_spawns;
  g_argv = argv;
  g_env = env;
  return 42;
}
}  // namespace

TEST(Relaunch, ArgumentsAndPasswordEnvironment) {
  swtest::ResetAllManagers();
  plat::SetSpawnForTest(FakeSpawn);
  plat::SetExecutablePathForTest("/opt/stellwyn/stellwyn", false);

  // The counter is cleared before the cases that expect no start, so that an earlier spawn cannot
  // be mistaken for a new one.
  g_spawns = 0;
  gNetComm.RelaunchAsDedicatedServer();
  EXPECT_EQ(g_spawns, 0);  // no request, nothing happens

  gNetComm.SetRelaunchDedicated(true);
  gNetComm.RelaunchAsDedicatedServer();
  EXPECT_EQ(g_argv, (std::vector<std::string>{"/opt/stellwyn/stellwyn", "+dedicated"}));
  EXPECT_TRUE(g_env.empty());
  // The request is used up by the attempt, so a second call would not start another server.
  EXPECT_FALSE(gNetComm.IsRelaunchRequested());

  gNetComm.SetRelaunchDedicated(true);
  gNetComm.SetRelaunchGameName("Big \"Oval\" Night");
  gNetComm.SetSessionPassword("s3cret");
  gNetComm.RelaunchAsDedicatedServer();
  // The name goes over with its double quotes untouched, because an argument list needs no
  // quoting; the new process does that when it rebuilds its line.
  EXPECT_EQ(g_argv, (std::vector<std::string>{"/opt/stellwyn/stellwyn", "+dedicated", "+gamename",
                                              "Big \"Oval\" Night"}));
  ASSERT_EQ(g_env.size(), 1u);
  EXPECT_EQ(g_env[0].first, kPasswordEnvVar);
  EXPECT_EQ(g_env[0].second, "s3cret");

  g_spawns = 0;
  gNetComm.SetRelaunchDedicated(true);
  plat::SetExecutablePathForTest(nullptr, true);
  gNetComm.RelaunchAsDedicatedServer();
  EXPECT_EQ(g_spawns, 0);  // own path unknown: nothing started
  EXPECT_FALSE(gNetComm.IsRelaunchRequested());

  // Both hooks are taken out again so that later tests do not run against the fake spawn or path.
  plat::SetExecutablePathForTest(nullptr, false);
  plat::SetSpawnForTest(nullptr);
  swtest::ResetAllManagers();
}
