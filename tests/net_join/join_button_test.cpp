// The lobby's join button against the real server: the server runs on the sample
// tree as a child program, this process is a player whose front end holds the
// game list and the join button, its network on the real transport. The list
// finds the server by its query address; clicks on Join (through the front end's
// own input path) ask for the password, are refused with a wrong one, and with the
// right one take the client to its vehicle page with the host's settings, after
// which the server gives it a place and lists it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>

#include "common/trace.h"
#include "frontend/options_page.h"
#include "frontend/screens/app_button.h"
#include "frontend/screens/front_end_runner.h"
#include "frontend/screens/front_end_texts.h"
#include "frontend/screens/multiplayer_boxes.h"
#include "frontend/shared_texts.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "net/player_slot_info.h"
#include "net/server_browser.h"
#include "race/dynman.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "tests/frontend/osc_fixture.h"
#include "tests/net_join/running_server.h"
#include "tests/support/front_end_driver.h"

namespace {

using swtest::Clock;
using swtest::DriverFrame;

constexpr float kFrame_s = 0.01f;
// Layout rectangles (left, top, width, height).
constexpr int32_t kAddButton[] = {550, 60, 150, 30};
constexpr int32_t kJoinButton[] = {100, 450, 100, 30};

class JoinButtonTest : public OscTest {
 protected:
  void SetUp() override {
    OscTest::SetUp();
    SetTransportFactory(nullptr);
    SetServerListSocketFactory(nullptr);
    gNetComm.Impl().dedicatedFlag = false;
    gGameOptionsApp = &game_;
    OptionsLayerBase* layer = LayerIn(game_, "L");
    for (const char* page : {"LOBBY", "MULTI CLIENT PASSWORD ENTRY", "JOIN FAILURE PAGE", "CLIENT VEHICLE SELECT"})
      Page(layer, page);
    list_ = dynamic_cast<GameListSelectBox*>(Add("APP_Unique_Selbox_Multiplayer_GameList", 50, 150, 700, 250));
    ASSERT_NE(list_, nullptr);
    list_->captions[0].Assign("0 300 500 600");
    ASSERT_NE(Add("APP_Button_Multiplayer_AddServer", kAddButton[0], kAddButton[1], kAddButton[2], kAddButton[3]),
              nullptr);
    join_ = dynamic_cast<AppButton*>(
        Add("APP_Button_Multiplayer_Join", kJoinButton[0], kJoinButton[1], kJoinButton[2], kJoinButton[3]));
    ASSERT_NE(join_, nullptr);
    game_.PushLayer(layer);
    ASSERT_EQ(game_.GotoPage("LOBBY", 0), 1);
    driver_ = std::make_unique<swtest::FrontEndDriver>(game_, kFrame_s);
    gFrontEndStatus = 5;
    gPlayerFile.gamelistAutoRefreshLan.value = 0;
  }
  void TearDown() override {
    gNetComm.LeaveSession();
    gTrace.Close();
    driver_.reset();
    gGameOptionsApp = nullptr;
    OscTest::TearDown();
  }
  BaseGizmo* Add(const char* type, int32_t left, int32_t top, int32_t width, int32_t height) {
    BaseGizmo* g = game_.CreateGizmo(type);
    if (!g) return nullptr;
    g->SetRect(top, top + height, left, left + width);
    game_.FindPage("LOBBY")->AddGizmo(g);
    return g;
  }
  std::string Current() const {
    const char* n = game_.GetCurrentPageName();
    return n ? n : "(none)";
  }
  // One front-end frame, paced near the frame time so that the real server's
  // answers arrive in about as many frames as the clock says. The front end runs
  // no network frames (the transport's own thread carries the join); a session's
  // frames run them.
  void Frame(const DriverFrame& step = DriverFrame{}) {
    if (inSession_) gNetComm.ProcessIncoming();
    driver_->Step(step);
    if (inSession_) {
      gNetComm.Update();
      gNetComm.SendUpdates();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  void Click(const int32_t (&rect)[4]) {
    DriverFrame down;
    down.x = rect[0] + rect[2] / 2;
    down.y = rect[1] + rect[3] / 2;
    down.left = 1;
    Frame(down);
    DriverFrame up;
    up.left = 0;
    Frame(up);
  }
  template <typename Pred>
  bool FramesUntil(Pred pred) {
    const auto end = Clock::now() + swtest::kDeadline;
    while (!pred()) {
      if (Clock::now() > end) return false;
      Frame();
    }
    return true;
  }
  // Back in the lobby with the server's row selected, then `password` typed.
  void ToLobby(const char* password) {
    ASSERT_EQ(game_.GotoPage("LOBBY", 0), 1);
    ASSERT_EQ(list_->SelectRow(1, false), 0);
    Frame();  // entering the lobby empties the password text
    SetFrontEndText(gFrontEndTexts.sessionPassword, password);
    ASSERT_EQ(join_->IsDisabled(), 0);
  }

  GameListSelectBox* list_ = nullptr;
  AppButton* join_ = nullptr;
  std::unique_ptr<swtest::FrontEndDriver> driver_;
  bool inSession_ = false;
};

TEST_F(JoinButtonTest, ClicksJoinTheRealServerOrSayWhyNot) {
  // The server on its own sample tree, with the password "pw42" and the oval.
  swtest::ScopedTempDir tree;
  ASSERT_TRUE(swtest::LayOutSampleTree(tree.path()));
  ASSERT_TRUE(swtest::WriteFile(tree.Join("Save/DedicatedServer.ini"), swtest::kSettings));
  swtest::ServerProgram server;
  ASSERT_TRUE(server.Start(tree.path()));
  std::smatch m;
  size_t at = 0;
  ASSERT_TRUE(server.WaitFor(std::regex("^Answering server queries on UDP port (\\d+)$"), m, at)) << server.Output();
  const std::string query_port = m[1];
  ASSERT_TRUE(server.WaitFor(std::regex("^\\[status\\] E2E Cup \\|.*\\| Practice \\|"), m, at)) << server.Output();

  // This player knows both sample tracks and has the road course chosen; its own
  // race length differs from the server's quarter.
  for (const char* track : {"Oval", "Stellwyn_Road"})
    Write(std::string("Season04/Tracks/") + track + "/" + track + ".scn", "");
  ASSERT_EQ(gSceneList.Scan(), 2);
  ASSERT_TRUE(gSceneList.SelectByName("Stellwyn_Road"));
  gSceneList.ApplyCurrent();
  gPlayerFile.raceLength[PlayerFile::kMulti].SetClamped(1.0f);
  gPlayerFile.portStart.SetClamped(48300);  // away from the other join tests' players
  gPlayerFile.vehicleFile.Set("Stellwyn07.veh");
  std::snprintf(gNetComm.Impl().networkName, sizeof gNetComm.Impl().networkName, "%s", "Joiner");
  gNetComm.Enter();
  gTrace.ReadCommandLine("trace=2", (Path("Log") + "/").c_str());

  // The server's address typed, added, and its answer listed.
  SetFrontEndText(gFrontEndTexts.serverAddress, ("127.0.0.1:" + query_port).c_str());
  Click(kAddButton);
  ASSERT_TRUE(FramesUntil([&] {
    return list_->RowCount() == 1 && std::string(list_->GetRowText(0)).rfind("E2E Cup\t", 0) == 0;
  }));

  // A password game and no password typed: the password page, nothing sent.
  ToLobby("");
  Click(kJoinButton);
  EXPECT_EQ(Current(), "MULTI CLIENT PASSWORD ENTRY");
  EXPECT_EQ(gNetComm.GetNetworkMode(), 0);

  // A wrong password: the server refuses, and the failure page says why.
  ToLobby("wrong");
  Click(kJoinButton);
  EXPECT_EQ(gNetComm.GetNetworkMode(), NetComm::kJoining);
  ASSERT_TRUE(FramesUntil([&] { return Current() != "LOBBY"; }));
  EXPECT_EQ(Current(), "JOIN FAILURE PAGE");
  EXPECT_STREQ(GetJoinFailureText(), "Bad password.");
  EXPECT_NE(gNetComm.GetNetworkMode(), NetComm::kClient);

  // The right one: connected, on the vehicle page, with the host's settings.
  ToLobby("pw42");
  Click(kJoinButton);
  ASSERT_TRUE(FramesUntil([&] { return Current() != "LOBBY"; }));
  ASSERT_EQ(Current(), "CLIENT VEHICLE SELECT") << GetJoinFailureText();
  EXPECT_EQ(gNetComm.GetNetworkMode(), NetComm::kClient);
  EXPECT_EQ(gGame.controlFlags, 2);
  EXPECT_EQ(list_->RowCount(), 0);
  EXPECT_STREQ(gFrontEndTexts.sessionPassword, "");
  ASSERT_NE(gSceneList.GetCurrent(), nullptr);
  EXPECT_STREQ(gSceneList.GetCurrent()->name, "Oval");  // the server's "Stellwyn 250"
  EXPECT_NE(std::string(gPlayerFile.sceneFile.Get()).find("Oval"), std::string::npos) << gPlayerFile.sceneFile.Get();
  EXPECT_EQ(gPlayerFile.raceLength[PlayerFile::kMulti].value, 0.25f);
  for (const VehicleSlot& s : gDynMan.slots) EXPECT_EQ(s.dynamics.controlMode, -1);

  // The session's start gives the client a place; the server lists it there, with its car.
  gNetComm.Init();
  gNetComm.Restart();
  inSession_ = true;
  ASSERT_TRUE(FramesUntil([] { return gNetComm.LocalSlotIndex() >= 0; }));
  const int32_t place = gNetComm.LocalSlotIndex();
  EXPECT_GE(place, 1);  // the server's own record holds place 0
  PlayerSlotInfo mine;
  int32_t node = -1;
  ASSERT_TRUE(gNetComm.FindSlotInfo(place, mine, node));
  EXPECT_STREQ(mine.name, "Joiner");
  EXPECT_STREQ(mine.vehicle, "Stellwyn07.veh");
  const std::string expected = "Joiner (id: " + std::to_string(place) + ")";
  const std::string sock = tree.Join("Save/DedicatedServer.sock");
  std::string page;
  int32_t frames = 0;
  EXPECT_TRUE(FramesUntil([&] {
    if (frames++ % 10 == 0) page = swtest::Ask(sock, "status");
    return page.find(expected) != std::string::npos;
  })) << page;

  gTrace.Close();
  std::string trace;
  swtest::ReadFile(Path("Log/trace.txt"), trace);
  EXPECT_NE(trace.find(" ** Session Name:  E2E Cup"), std::string::npos) << trace;
  for (const char* password : {"pw42", "wrong"}) EXPECT_EQ(trace.find(password), std::string::npos) << password;
}

}  // namespace
