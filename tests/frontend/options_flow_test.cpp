// The front end's flow around sessions with a game application of test pages:
// the monitor pages by game mode, the lobby or main menu, the car manager, the
// intro movie's name, the notices and chat lines from peers, the overlay kind and
// the front end's draw.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/options.h"
#include "frontend/screens/game_options_app.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "tests/frontend/screen_model_fixture.h"

namespace {

const char* const kPages[] = {"START",
                              "MAIN MENU",
                              "MPLOBBY",
                              "MONITORPAGE",
                              "2003_SLPLYR_MONITOR",
                              "2003_CHAMPIONSHIP_MONITOR_(P)",
                              "2003_MULTI_HOST_MONITOR",
                              "2003_MULTI_CLIENT_MONITOR",
                              "2003_SLPLYR_CAR_MANAGER",
                              "2003_MULTI_HOST_CAR_MANAGER_(P)",
                              "2003_MULTI_CLIENT_CAR_MANAGER_(P)",
                              "IN RACE CHAT"};

class FlowTest : public ScreenModelTest {
 protected:
  void SetUp() override {
    ScreenModelTest::SetUp();
    gNetComm.Impl().dedicatedFlag = false;
    OpenScreen(800, 600);
    layer_ = LayerIn(app_, "MAIN");
    for (const char* p : kPages) Page(layer_, p);
    resources_ = Gizmo("RES");
    layer_->AddGizmo(resources_);
    app_.RegisterResourceGizmo(resources_);
    app_.PushLayer(layer_);
    Start();
    gGameOptionsApp = &app_;
    SetMoviePlayerForTest([this](const char* name) {
      movies_.push_back(name);
      return 7;
    });
  }
  void TearDown() override {
    SetMoviePlayerForTest(nullptr);
    gGameOptionsApp = nullptr;
    ScreenModelTest::TearDown();
  }
  void Start() { ASSERT_EQ(app_.GotoPage("START", 0), 1); }
  std::string Current() const {
    const char* n = app_.GetCurrentPageName();
    return n ? n : "(none)";
  }
  void Mode(int32_t m) { gPlayerFile.settingsType.value = m; }

  GameOptionsApp app_;
  OptionsLayerBase* layer_ = nullptr;
  TestGizmo* resources_ = nullptr;
  std::vector<std::string> movies_;
};

TEST_F(FlowTest, TheMonitorPageByGameMode) {
  const struct {
    int32_t mode;
    const char* page;
    bool active;  // the front end's flag after it; it starts the other way
  } kCases[] = {{0, "START", false},
                {1, "2003_SLPLYR_MONITOR", true},
                {2, "2003_SLPLYR_MONITOR", true},
                {3, "2003_SLPLYR_MONITOR", true},
                {4, "2003_CHAMPIONSHIP_MONITOR_(P)", true},
                {5, "START", true},
                {6, "START", false},
                {7, "START", true},
                {8, "2003_SLPLYR_MONITOR", true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.mode);
    Start();
    Mode(c.mode);
    // Mode 0 changes nothing: it keeps whichever flag it found.
    gOptions.SetFrontEndActive(c.mode == 0 ? false : !c.active);
    TakeLog();
    ShowMonitorPage(0);
    EXPECT_EQ(Current(), c.page);
    EXPECT_EQ(gOptions.IsFrontEndActive(), c.active);
    const Log log = TakeLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "Release:RES"), log.end());  // resources released
  }
}

TEST_F(FlowTest, ModeMonitorAndCarManagerPages) {
  const struct {
    int32_t mode, network;
    const char* monitor;
    const char* manager;
  } kCases[] = {
      {5, 2, "2003_MULTI_HOST_MONITOR", "2003_MULTI_HOST_CAR_MANAGER_(P)"},
      {5, 3, "2003_MULTI_CLIENT_MONITOR", "2003_MULTI_CLIENT_CAR_MANAGER_(P)"},
      {7, 0, "START", "2003_SLPLYR_CAR_MANAGER"},
      {1, 0, "MONITORPAGE", "2003_SLPLYR_CAR_MANAGER"},
      {4, 0, "MONITORPAGE", "2003_SLPLYR_CAR_MANAGER"},
      {6, 0, "MONITORPAGE", "2003_SLPLYR_CAR_MANAGER"},
      {8, 0, "MONITORPAGE", "2003_SLPLYR_CAR_MANAGER"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.network));
    Start();
    Mode(c.mode);
    gNetComm.Impl().networkMode = c.network;
    EXPECT_EQ(ShowModeMonitorPage(), 0);
    EXPECT_EQ(Current(), c.monitor);
    ShowCarManagerPage();
    EXPECT_EQ(Current(), c.manager);
  }
  gNetComm.Impl().networkMode = 0;
  // Without an application nothing is shown.
  Start();
  gGameOptionsApp = nullptr;
  Mode(1);
  EXPECT_EQ(ShowModeMonitorPage(), -1);
  EXPECT_EQ(Current(), "START");
}

TEST_F(FlowTest, TheLobbyOrTheMainMenu) {
  const struct {
    int32_t mode, network, phase;
    const char* page;
    int32_t modeAfter, status;
  } kCases[] = {
      {5, 3, Game::kRun, "MPLOBBY", 5, 3},    {5, 2, Game::kSetup, "MAIN MENU", 5, 0},
      {5, 0, Game::kSetup, "MAIN MENU", 3, 0}, {2, 0, Game::kRun, "MAIN MENU", 3, 3},
      {7, 0, Game::kSetup, "MAIN MENU", 3, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.network) + "/" + std::to_string(c.phase));
    Start();
    Mode(c.mode);
    gNetComm.Impl().networkMode = c.network;
    gGame.phase = c.phase;
    gFrontEndStatus = 0;
    ShowLobbyOrMainMenu(false);
    EXPECT_EQ(Current(), c.page);
    EXPECT_EQ(gPlayerFile.GetSettingsType(), c.modeAfter);
    EXPECT_EQ(gFrontEndStatus, c.status);
    EXPECT_FALSE(gOptions.quitRequest);
  }
  gGame.phase = Game::kSetup;
}

TEST_F(FlowTest, TheTrackIntroMovie) {
  Write("Season04/Tracks/Oval/OVAL.SCN", "scene");
  gConfig.SetMovieDir("Movies");
  gSceneList.AddSceneFile("Season04\\Tracks\\Oval\\OVAL.SCN");  // no race file: the checksum is -1
  ASSERT_EQ(gSceneList.Count(), 1);
  ASSERT_TRUE(gSceneList.SelectIndex(0));
  gPlayerFile.playMovies.value = 0;
  EXPECT_EQ(PlayTrackIntroMovie(), 1);
  EXPECT_TRUE(movies_.empty());
  gPlayerFile.playMovies.value = 1;
  EXPECT_EQ(PlayTrackIntroMovie(), 7);
  EXPECT_EQ(movies_, (std::vector<std::string>{"Movies\\OVAL.bik"}));
  // A name that would not fit plays nothing, never a cut name.
  gConfig.SetMovieDir(std::string(300, 'm').c_str());
  EXPECT_EQ(PlayTrackIntroMovie(), 1);
  EXPECT_EQ(movies_.size(), 1u);
  gSceneList.ResetForTest();
  gConfig.SetMovieDir("Movies");
  EXPECT_EQ(PlayTrackIntroMovie(), 1);
}

// Notices and chat lines come from peers: passed as data, cut, or dropped
// without a box to take them.
TEST_F(FlowTest, NoticesAndChatLines) {
  const struct {
    bool app;
    int32_t phase;
    bool active, busy;
    float seconds;
    bool shown;
  } kNotices[] = {
      {false, Game::kSetup, true, true, 0.0f, false}, {true, Game::kRun, false, true, 0.0f, false},
      {true, Game::kRun, true, true, 0.0f, true},     {true, Game::kSetup, false, false, 2.0f, true},
      {true, Game::kPost, false, true, 0.0f, true},
  };
  const std::string text = "%s%n " + std::string(300, 'x');
  for (const auto& c : kNotices) {
    SCOPED_TRACE(std::to_string(c.phase) + (c.app ? " app" : "") + (c.active ? " active" : ""));
    gGameOptionsApp = c.app ? &app_ : nullptr;
    gGame.phase = c.phase;
    gOptions.frontEndActive = c.active;
    app_.busyNotice.clear();
    app_.noticeText.clear();
    EXPECT_EQ(gOptions.ShowFrontEndNotice(text.c_str(), c.seconds, c.busy), c.shown);
    const std::string& got = c.busy ? app_.busyNotice : app_.noticeText;
    EXPECT_EQ(got, c.shown ? text.substr(0, 255) : "");
    if (c.shown && !c.busy) {
      EXPECT_FLOAT_EQ(app_.noticeSeconds, c.seconds);
    }
  }
  gGameOptionsApp = &app_;
  gGame.phase = Game::kSetup;

  TestGizmo host("HOSTCHAT", nullptr), client("CLIENTCHAT", nullptr);
  const struct {
    int32_t network;
    bool boxes;
    BaseGizmo* box;
  } kChat[] = {{3, true, &client}, {2, true, &host}, {0, true, nullptr}, {1, true, nullptr}, {3, false, nullptr}};
  for (const auto& c : kChat) {
    SCOPED_TRACE(std::to_string(c.network) + (c.boxes ? "" : " no boxes"));
    app_.SetUniqueGizmo(11, c.boxes ? &host : nullptr);
    app_.SetUniqueGizmo(12, c.boxes ? &client : nullptr);
    gNetComm.Impl().networkMode = c.network;
    gChatRows.clear();
    gOptions.AddChatLine("Ann: %s hi");
    if (c.box) {
      ASSERT_EQ(gChatRows.size(), 1u);
      EXPECT_EQ(gChatRows[0].box, c.box);
      EXPECT_EQ(gChatRows[0].text, "Ann: %s hi");
    } else {
      EXPECT_TRUE(gChatRows.empty());
    }
  }
  gNetComm.Impl().networkMode = 0;
}

TEST_F(FlowTest, TheOverlayKind) {
  OptionsLayerBase* garage = LayerIn(app_, "InRaceGarage");
  Page(garage, "SETUP");
  const struct {
    bool active, app;
    const char* top;  // layer pushed on top; null: the main layer alone
    const char* page;
    int32_t kind;
  } kCases[] = {{false, true, nullptr, "START", 0},
                {true, false, nullptr, "START", 0},
                {true, true, nullptr, "START", 1},
                {true, true, nullptr, "IN RACE CHAT", 3},
                {true, true, "InRaceGarage", "SETUP", 2}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.page);
    gOptions.frontEndActive = c.active;
    gGameOptionsApp = c.app ? &app_ : nullptr;
    if (c.top) {
      app_.PushLayer(garage);
    } else {
      app_.PushLayer(layer_);
    }
    app_.GotoPage(c.page, 0);
    EXPECT_EQ(gOptions.GetOverlayKind(), c.kind);
  }
}

TEST_F(FlowTest, TheFrontEndDrawsWhileItsStatusAllows) {
  for (int32_t status : {-1, 0, 1, 2, 3, 4, 5}) {
    SCOPED_TRACE(status);
    gFrontEndStatus = status;
    const int before = Presents();
    DrawFrontEnd();
    EXPECT_EQ(Presents() - before, status == 0 || status == 3 || status == 5 ? 1 : 0);
  }
  gGameOptionsApp = nullptr;
  gFrontEndStatus = 0;
  const int before = Presents();
  DrawFrontEnd();
  EXPECT_EQ(Presents(), before);
}

}  // namespace
