#include "frontend/options.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "career/career_season.h"
#include "common/trace.h"
#include "frontend/screens/front_end_runner.h"
#include "frontend/screens/game_options_app.h"
#include "net/NetComm.h"
#include "net/dedicated_server.h"
#include "net/net_comm_impl.h"
#include "race/dynman.h"
#include "platform/clock.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"
#include "tests/support/yielding_clock.h"

namespace {

class OptionsTest : public ::testing::Test {
 protected:
  void SetUp() override { swtest::ResetAllManagers(); }
  void TearDown() override { swtest::ResetAllManagers(); }
};

TEST_F(OptionsTest, SkipRequestWinsAndKeepsTheField) {
  ParseOptionsCommandLine("skipoptions");
  gOptions.SkipNextFrontEnd();
  EXPECT_EQ(gOptions.Setup(), 0);
  EXPECT_TRUE(gDynMan.fieldPreset);
  EXPECT_EQ(gOptions.frameCounter, 0);
  EXPECT_TRUE(gOptions.skipOptionsFirstPass);  // the skip-options pass was not used up
  gOptions.Restart();
  EXPECT_FALSE(gOptions.IsSkipRequested());
}

TEST_F(OptionsTest, SkipOptionsOnAClientRun) {
  ParseOptionsCommandLine("trace=1 skipoptions");
  EXPECT_EQ(gOptions.Setup(), 0);  // the first session starts without the front end
  EXPECT_EQ(gOptions.frameCounter, 0);
  EXPECT_EQ(gOptions.Setup(), 1);  // and the program ends after it
}

TEST_F(OptionsTest, FrontEndQuitEndsSetup) {
  swtest::ScopedTempDir dir;
  dir.Enter();
  // A quit request ends the first frame of a player's front end.
  gOptions.RequestFrontEndQuit();
  EXPECT_EQ(gOptions.Setup(), 1);
  EXPECT_EQ(gOptions.frameCounter, 1);
  EXPECT_EQ(gFrontEndStatus, -1);
  EXPECT_EQ(gGameOptionsApp, nullptr);
  gOptions.quitRequest = false;
  // A break request ends Setup with 0 even when the runner reported quit.
  gOptions.BreakFrontEndLoop();
  EXPECT_EQ(gOptions.Setup(), 0);
  EXPECT_FALSE(gOptions.breakRequest);
}

// "skipoptions" on a dedicated run used to make the first Setup return 0 without
// a front-end frame: the server never started and the Game ran empty sessions.
TEST_F(OptionsTest, SkipOptionsIsIgnoredOnADedicatedRun) {
  swtest::ScopedTempDir dir;
  dir.Enter();
  swtest::YieldingClock clock;
  plat::SetClock(&clock);
  ParseOptionsCommandLine("skipoptions");
  gNetComm.Impl().dedicatedFlag = true;
  gGame.phase = Game::kSetup;
  // No event to run: the server waits for its operator, who closes it.
  std::thread op([] {
    ServerConsole& console = GetDedicatedServer().Console();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (console.GetHandshake() < ServerConsole::kFilled && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    console.HandleLine("exit");
  });
  EXPECT_EQ(gOptions.Setup(), 1);
  op.join();
  EXPECT_EQ(gOptions.frameCounter, 1);  // the front end's first frame ran the server
  EXPECT_EQ(gFrontEndStatus, -1);
  EXPECT_EQ(gGameOptionsApp, nullptr);  // and built no options application
  std::string text;
  EXPECT_TRUE(swtest::ReadFile(dir.Join("Save/DedicatedServer.ini"), text));
  plat::SetClock(nullptr);
}

TEST_F(OptionsTest, SetGameStateForSession) {
  const struct {
    int32_t from;
    int32_t result;
    int32_t to;
  } kCases[] = {{0, 1, 0}, {1, 0, 2}, {5, 0, 6}, {6, 0, 7}, {7, 1, 7}, {8, 1, 8}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.from);
    gGame.sessionType = c.from;
    EXPECT_EQ(gOptions.SetGameStateForSession(), c.result);
    EXPECT_EQ(gGame.sessionType, c.to);
  }
}

// In career mode the season hears of every session that ends, and moves on with it.
TEST_F(OptionsTest, CareerSessionsMoveOnWithTheGame) {
  for (const int32_t mode : {PlayerFile::kCareer, PlayerFile::kQuick}) {
    SCOPED_TRACE(mode);
    ASSERT_TRUE(gPlayerFile.SetSettingsType(mode));
    gPlayerFile.Career().SetSession(kSessionPractice4);
    gGame.sessionType = kSessionPractice4;
    EXPECT_EQ(gOptions.SetGameStateForSession(), 0);
    EXPECT_EQ(gGame.sessionType, kSessionQualify);
    EXPECT_EQ(gPlayerFile.Career().Session(), mode == PlayerFile::kCareer ? kSessionQualify : kSessionPractice4);
  }
}

// The front end's loop, frame by frame: input first, the frame, then the
// commentary stream, the clock and auto-launch, and the window messages last.
TEST_F(OptionsTest, EachFrontEndFrameRunsItsCallsInOrder) {
  static int32_t frames = 0;
  frames = 0;
  SetFrontEndRunnerForTest([](int32_t, bool) { return ++frames == 2 ? 1 : 5; });
  std::vector<std::string> calls;
  gGame.SetStepHook([&calls](const char* name, int32_t, const std::function<int32_t()>& real) {
    calls.emplace_back(name);
    return real();
  });
  EXPECT_EQ(gOptions.Setup(), 0);
  gGame.SetStepHook(nullptr);
  const std::vector<std::string> frame = {"HWInput::PollDevices", "RunFrontEnd", "Commentary::ServiceStream",
                                          "VidMan::AddFrameTimeToClock", "AutoLaunch::Update"};
  std::vector<std::string> expected = frame;
  expected.emplace_back("OSMan::PumpMessages");
  expected.insert(expected.end(), frame.begin(), frame.end());  // the session starts: no pump
  EXPECT_EQ(calls, expected);
}

}  // namespace
