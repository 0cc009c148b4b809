// The session loop on a player's machine: what a Run frame's front-end step ends
// with decides the phases that follow, the front end presents once a frame over a
// session, and a server never runs a front-end frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "frontend/options.h"
#include "frontend/screens/front_end_runner.h"
#include "frontend/screens/game_options_app.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "shell/entry.h"
#include "shell/game.h"
#include "tests/frontend/screen_model_fixture.h"
#include "tests/support/reset_managers.h"

namespace {

using Events = std::vector<std::string>;

// What the runner stand-in does at each call, and what the loop saw.
struct RunnerScript {
  std::deque<int32_t> statuses;  // empty: quit
  Events* events = nullptr;
};
RunnerScript gScript;

// Stands in for the front end: the status the script gives, with the flag changes
// of the runner's own steps (the monitor page sets the front end active, the way
// back to driving clears it).
int32_t ScriptedRunner(int32_t counter, bool quit) {
  gScript.events->push_back("fe " + std::to_string(counter));
  int32_t status = -1;
  if (!quit && !gScript.statuses.empty()) {
    status = gScript.statuses.front();
    gScript.statuses.pop_front();
  }
  if (status == 1) gOptions.SetFrontEndActive(true);
  if (status == 2) gOptions.SetFrontEndActive(false);
  return status;
}

// The first manager call of each phase operation names the phase.
const char* PhaseOf(const std::string& call) {
  if (call == "VidMan::SelectDisplayDevice") return "Setup";
  if (call == "ReplayManager::Init") return "Init";
  if (call == "NetComm::Restart") return "Restart";
  if (call == "VidMan::BeginScene") return "frame";
  if (call == "SearchGrid::Clear") return "Post";
  if (call == "Sound::Exit") return "Exit";
  return nullptr;
}

class SessionLoopTest : public ::testing::Test {
 protected:
  // What the race does in the middle of a given Run frame (at race control's step).
  enum Action { kNothing, kEndDemonstration, kShowPostRaceMonitor };
  static constexpr int kMaxFrames = 100;

  void SetUp() override {
    swtest::ResetAllManagers();
    events.clear();
    calls.clear();
    actions.clear();
    frames = 0;
    gScript = RunnerScript{};
    gScript.events = &events;
    SetFrontEndRunnerForTest(ScriptedRunner);
    gGame.SetStepHook([this](const char* name, int32_t, const std::function<int32_t()>& real) {
      const std::string n = name;
      calls.push_back(n);
      if (const char* phase = PhaseOf(n)) events.emplace_back(phase);
      if (n == "VidMan::BeginScene" && ++frames > kMaxFrames) {
        // A loop that never ends its Run: leave it through the phase, once.
        ADD_FAILURE() << "more than " << kMaxFrames << " Run frames";
        gGame.phase = Game::kPost;
        gScript.statuses.clear();
      }
      if (n == "Steward::Update") Act(frames);
      // The scans find the sample's files; the front end's own steps run for real.
      if (n == "SceneList::Scan" || n == "VehicleList::Scan") return 1;
      if (n.rfind("Options::", 0) == 0 || n == "RunFrontEnd" || n == "AutoLaunch::Update") return real();
      return 0;
    });
  }
  void TearDown() override {
    gGame.SetStepHook(nullptr);
    SetFrontEndRunnerForTest(nullptr);
    gScript = RunnerScript{};
    swtest::ResetAllManagers();
  }
  void Act(int frame) {
    const auto it = actions.find(frame);
    if (it == actions.end()) return;
    if (it->second == kEndDemonstration) {
      // Race control's end of a demonstration: the phase becomes Post and the front end returns.
      gGame.phase = Game::kPost;
      gOptions.SetFrontEndActive(false);
    } else if (it->second == kShowPostRaceMonitor) {
      gOptions.SetFrontEndActive(true);
    }
  }

  Events events;
  std::vector<std::string> calls;
  std::map<int, Action> actions;
  int frames = 0;
};

TEST_F(SessionLoopTest, WhatARunFrameEndsWith) {
  // Every run starts alike: the menus start a session (1) in Setup's first frame.
  const Events start = {"Setup", "fe 0", "Init", "Restart", "frame"};
  const struct {
    const char* name;
    std::vector<int32_t> statuses;  // after the menus' 1; then quit
    std::map<int, Action> actions;
    Events after;
  } kCases[] = {
      {"quit over the session", {}, {}, {"fe 0", "Post", "Exit"}},
      {"a new session from the menus",
       {0, 1},
       {},
       {"fe 0", "frame", "fe 1", "Post", "Setup", "Init", "Restart", "frame", "fe 0", "Post", "Exit"}},
      {"a demonstration's end",
       {0},
       {{2, kEndDemonstration}},
       {"fe 0", "frame", "Post", "Setup", "fe 0", "Exit"}},
      // Back to driving: no front end until the session's end shows the monitor again.
      {"to realtime", {2}, {{4, kShowPostRaceMonitor}}, {"fe 0", "frame", "frame", "frame", "fe 0", "Post", "Exit"}},
      {"back to a menu, then the next session chosen",
       {3, 4},
       {},
       {"fe 0", "frame", "fe 1", "frame", "fe 2", "Post", "Exit"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    gScript.statuses.push_back(1);
    gScript.statuses.insert(gScript.statuses.end(), c.statuses.begin(), c.statuses.end());
    actions = c.actions;
    EXPECT_TRUE(RunGamePhases());  // a quit is a clean stop
    Events expected = start;  // Enter's own calls name no phase
    expected.insert(expected.end(), c.after.begin(), c.after.end());
    EXPECT_EQ(events, expected);
    EXPECT_EQ(gGame.phase, Game::kExit);
  }
}

// A Run frame with the front end over it adds the runner's frame and auto-launch's
// step, and nothing else: no second poll, clock step or message pump.
TEST_F(SessionLoopTest, TheFrontEndStepOfARunFrame) {
  gOptions.SetFrontEndActive(true);
  gScript.statuses = {-1};
  EXPECT_EQ(gGame.RunFrames(), Game::kRunQuit);
  const std::vector<std::string> expected = {
      "VidMan::BeginScene", "ReplayManager::PlayStep", "NetComm::ProcessIncoming", "ReplayManager::Record",
      "EventQueue::Drain(incoming)", "PitMan::Update", "AIDatabase::Update", "Steward::Update", "HWInput::Update",
      "DynMan::StepVehicles", "QueueAllVehicleSnapshots", "NetComm::Update", "NetComm::SendUpdates",
      "ReplayManager::Update", "EventQueue::Drain(outgoing)", "VidMan::EndScene", "Sound::Update",
      "Commentary::Update", "VidMan::Update", "TelemetrySharedMemory::Update", "WeatherMan::Update",
      "OSMan::PumpMessages", "RunFrontEnd", "AutoLaunch::Update"};
  EXPECT_EQ(calls, expected);
}

// The server sets the front end active at every event load; its Run frame must
// still never reach the runner, which would hand over to the server again.
TEST_F(SessionLoopTest, AServerFrameRunsNoFrontEnd) {
  gNetComm.Impl().dedicatedFlag = true;
  gOptions.SetFrontEndActive(true);
  EXPECT_EQ(gGame.RunFrames(), Game::kRunFrameDone);
  EXPECT_EQ(events, (Events{"frame"}));
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "RunFrontEnd"), 0);
}

// The real runner and VidMan over a session on the headless device.
class SessionFrameDrawTest : public ScreenModelTest {
 protected:
  void SetUp() override {
    ScreenModelTest::SetUp();
    gNetComm.Impl().dedicatedFlag = false;
    OpenScreen(800, 600);
    SetScreenLoaderForTest([this](GameOptionsApp& app, const char*) {
      OptionsLayerBase* l = LayerIn(app, "MAIN");
      OptionsPage* page = Page(l, "2003_SLPLYR_MONITOR");
      page->AddGizmo(Gizmo("GRID", 0xFF336699u)->At(100, 100, 200, 100));
      app.PushLayer(l);
      app.ShowPage(page, false, false);
      return true;
    });
    ASSERT_EQ(RunFrontEnd(0, false), 0);  // builds the application
  }
  void TearDown() override {
    gGame.SetStepHook(nullptr);
    SetScreenLoaderForTest(nullptr);
    if (gGameOptionsApp) RunFrontEnd(1, true);
    ScreenModelTest::TearDown();
  }
};

TEST_F(SessionFrameDrawTest, OnePresentPerRunFrame) {
  for (const bool front_end : {true, false}) {
    SCOPED_TRACE(front_end ? "front end over the session" : "driving");
    gOptions.SetFrontEndActive(front_end);
    gGame.sessionType = kSessionRace;
    int runner_calls = 0;
    // The frame's drawing and presenting steps run; the phase leaves Run after one frame.
    gGame.SetStepHook([&](const char* name, int32_t, const std::function<int32_t()>& real) {
      const std::string n = name;
      if (n == "RunFrontEnd") ++runner_calls;
      if (n == "OSMan::PumpMessages") gGame.phase = Game::kPost;
      if (n.rfind("VidMan::", 0) == 0 || n == "RunFrontEnd" || n == "AutoLaunch::Update") return real();
      return 0;
    });
    const int before = Presents();
    EXPECT_EQ(gGame.RunFrames(), Game::kRunLeft);
    gGame.SetStepHook(nullptr);
    EXPECT_EQ(Presents() - before, 1);
    EXPECT_EQ(runner_calls, front_end ? 1 : 0);
  }
}

}  // namespace
