// The whole dedicated run inside the Game's first Setup: the server's own event
// loads re-enter Setup from inside it, pass the skip path, and the outer Setup
// reports a clean quit once the server stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frontend/options.h"
#include "frontend/screens/front_end_runner.h"
#include "net/NetComm.h"
#include "net/dedicated_server.h"
#include "net/net_comm_impl.h"
#include "net/server_scenes.h"
#include "platform/clock.h"
#include "shell/game.h"
#include "tests/net/fake_transport.h"
#include "tests/net/season_fixture.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"
#include "tests/support/yielding_clock.h"

namespace {

TEST(NestedPhases, TheServerRunsInsideTheFirstSetup) {
  swtest::ResetAllManagers();
  swtest::ScopedTempDir dir;
  dir.Enter();
  swtest::YieldingClock clock;
  plat::SetClock(&clock);
  ASSERT_EQ(MakeSeason(dir, {{"Alpha", "Oval 200", "Oval Speedway"}, {"Bravo", "Dust 100", "Dust Bowl"}}), 2);
  SetTransportFactory(MakeFakeTransport);
  ParseNetCommandLine("");
  gNetComm.Enter();

  std::vector<std::string> calls;
  int frames = 0;
  bool nested_returned = false;
  gGame.SetStepHook([&](const char* name, int32_t, const std::function<int32_t()>& real) {
    calls.emplace_back(name);
    // A second server never starts inside the running one.
    if (std::string(name) == "VidMan::BeginScene" && frames == 2) {
      nested_returned = gNetComm.RunDedicatedServer();
      EXPECT_TRUE(GetDedicatedServer().IsRunning());
    }
    // After a few running frames the operator stops the server.
    if (std::string(name) == "VidMan::BeginScene" && ++frames == 5)
      GetDedicatedServer().Console().HandleLine("exit");
    return real();
  });

  EXPECT_EQ(gGame.Setup(), 1);
  EXPECT_TRUE(gGame.QuitRequested());
  EXPECT_EQ(gFrontEndStatus, -1);
  EXPECT_EQ(gOptions.frameCounter, 1);  // the one front-end frame, which ran the server
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Options::Setup"), 2);  // outer, then the event's
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Options::Restart"), 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Options::Post"), 1);
  EXPECT_EQ(frames, 5);
  EXPECT_TRUE(nested_returned);
  EXPECT_FALSE(GetDedicatedServer().IsRunning());
  EXPECT_FALSE(gNetComm.DedicatedServerFailed());
  std::string ini;
  ASSERT_TRUE(swtest::ReadFile(dir.Join("Save/DedicatedServer.ini"), ini));
  EXPECT_NE(ini.find("[TRACKS]\nOval 200\nDust 100\n"), std::string::npos);

  gGame.SetStepHook(nullptr);
  swtest::ResetAllManagers();
  plat::SetClock(nullptr);
}

}  // namespace
