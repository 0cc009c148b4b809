/*
 * Runs command lines through ParseNetCommandLine and checks what they leave in gNetComm and
 * gConfig: player limit, password, network name and game name. A password can also come from the
 * environment variable kPasswordEnvVar. Both the managers and that variable outlive a test, so the
 * fixture clears them before and after it. The last test reads the trace file back to check that
 * passwords are masked there.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/trace.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "shell/config.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

namespace {

class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    unsetenv(kPasswordEnvVar);
  }
  void TearDown() override {
    unsetenv(kPasswordEnvVar);
    swtest::ResetAllManagers();
  }
};

TEST_F(CommandLineTest, Options) {
  const struct {
    const char* name;
    const char* line;
    // -1 stands for a line that sets no limit.
    int32_t limit;
    const char* password;
    const char* network_name;  // null: none
    const char* game_name;     // null: none
  } kCases[] = {
      {"none of the options", "trace=2 config=Other.ini", -1, "", nullptr, nullptr},
      {"max players 1 stores 2", "+maxplayers 1", 2, "", nullptr, nullptr},
      {"max players 60 stores 48", "+maxplayers 60", 48, "", nullptr, nullptr},
      {"max players unreadable gives 2", "+maxplayers many", 2, "", nullptr, nullptr},
      {"max players, any case, blanks", "+MaxPlayers    12", 12, "", nullptr, nullptr},
      {"19-character password keeps 15", "+password \"abcdefghijklmnopqrs\"", -1, "abcdefghijklmno", nullptr, nullptr},
      {"password without quotes is not read", "+password secret", -1, "", nullptr, nullptr},
      {"unquoted name keeps the first word", "+name Fast Eddie", -1, "", "Fast", nullptr},
      {"quoted name keeps both words", "+name \"Fast Eddie\" +maxplayers 4", 4, "", "Fast Eddie", nullptr},
      {"game name", "+gamename \"Sunday Cup\"", -1, "", nullptr, "Sunday Cup"},
      {"empty game name stays unset", "+gamename \"\"", -1, "", nullptr, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The rows share one global gNetComm. Without this reset, the 12 stored by one row would still
    // be there for the password row after it, which expects -1.
    swtest::ResetAllManagers();
    ParseNetCommandLine(c.line);
    EXPECT_TRUE(gNetComm.IsDedicatedServer());  // every run is a dedicated server
    EXPECT_EQ(gNetComm.GetNetworkMode(), 0);
    EXPECT_TRUE(gConfig.windowedMode);
    EXPECT_EQ(gNetComm.GetCommandLinePlayerLimit(), c.limit);
    EXPECT_STREQ(gNetComm.GetCommandLinePassword(), c.password);
    if (c.network_name)
      EXPECT_STREQ(gNetComm.GetNetworkName(), c.network_name);
    else
      EXPECT_EQ(gNetComm.GetNetworkName(), nullptr);
    if (c.game_name)
      EXPECT_STREQ(gNetComm.GetGameName(), c.game_name);
    else
      EXPECT_EQ(gNetComm.GetGameName(), nullptr);
  }
}

// The relaunched server finds its password in the environment, never on its command line.
TEST_F(CommandLineTest, PasswordFromTheEnvironment) {
  // 20 characters, cut to the first 15 like a typed password.
  setenv(kPasswordEnvVar, "from-the-environment", 1);
  ParseNetCommandLine("+dedicated +gamename \"Night\"");
  EXPECT_STREQ(gNetComm.GetCommandLinePassword(), "from-the-enviro");
  // This clears the stored password but not the environment variable, so both sources are present
  // for the next parse.
  swtest::ResetAllManagers();
  // A password on the command line wins.
  ParseNetCommandLine("+password \"typed\"");
  EXPECT_STREQ(gNetComm.GetCommandLinePassword(), "typed");
}

TEST_F(CommandLineTest, TraceNeverShowsThePassword) {
  swtest::ScopedTempDir dir;
  dir.Enter();
  gTrace.ReadCommandLine("trace=2", "Log\\");
  // A second +password (which the reader does not take) is masked too.
  ParseNetCommandLine("trace=2 +password \"hunter22\" +name Bob +PASSWORD \"second one\" +password");
  // Closed before it is read, so that no line is still waiting in a buffer.
  gTrace.Close();
  std::string log;
  ASSERT_TRUE(swtest::ReadFile(dir.Join("Log/trace.txt"), log));
  // The mask replaces the quotes along with the value. The last +password has no value and stays
  // as typed.
  EXPECT_NE(log.find("NetComm checking command line: \"trace=2 +password *** +name Bob +PASSWORD *** +password\""),
            std::string::npos)
      << log;
  // The search covers the whole file, so a leak in some other trace line would fail as well.
  EXPECT_EQ(log.find("hunter22"), std::string::npos);
  EXPECT_EQ(log.find("second"), std::string::npos);
}

}  // namespace
