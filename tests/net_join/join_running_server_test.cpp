// The client's join as a player makes it: the real server runs on the sample tree
// as a child program, this process finds it through the server list, joins with
// SendJoinRequest and runs NetComm's frames until the server lists the player. The
// automatic join does the same from a given address, waiting in its own loop.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "engine/vidman.h"
#include "frontend/shared_texts.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "net/server_browser.h"
#include "race/dynman.h"
#include "platform/clock.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "tests/net_join/running_server.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

namespace {

using swtest::Ask;
using swtest::Clock;
using swtest::kDeadline;
using swtest::kSettings;
using swtest::ServerProgram;

class JoinRunningServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    SetTransportFactory(nullptr);
    SetServerListSocketFactory(nullptr);
  }
  void TearDown() override {
    gNetComm.LeaveSession();
    swtest::ResetAllManagers();
  }
  // One client frame, paced like a slow game frame.
  static void Frame() {
    gNetComm.ProcessIncoming();
    gNetComm.Update();
    gNetComm.SendUpdates();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The server on a fresh sample tree, up and answering, and this program entered as a player.
  void StartServerAndEnter() {
    ASSERT_TRUE(swtest::LayOutSampleTree(tree.path()));
    ASSERT_TRUE(swtest::WriteFile(tree.Join("Save/DedicatedServer.ini"), kSettings));
    ASSERT_TRUE(server.Start(tree.path()));
    std::smatch m;
    size_t at = 0;
    ASSERT_TRUE(server.WaitFor(std::regex("^Hosting on UDP port (\\d+) and TCP port (\\d+)$"), m, at))
        << server.Output();
    hostPort = m[1];
    ASSERT_TRUE(server.WaitFor(std::regex("^Answering server queries on UDP port (\\d+)$"), m, at))
        << server.Output();
    queryPort = m[1];
    ASSERT_TRUE(server.WaitFor(std::regex("^\\[status\\] E2E Cup \\|.*\\| Practice \\|"), m, at))
        << server.Output();
    EnterAsPlayer();
  }
  // This program as a player named "Joiner", its own ports away from the server's.
  static void EnterAsPlayer() {
    gPlayerFile.portStart.SetClamped(48200);
    gPlayerFile.vehicleFile.Set("Stellwyn07.veh");
    std::snprintf(gNetComm.Impl().networkName, sizeof gNetComm.Impl().networkName, "%s", "Joiner");
    gVidMan.frameTime = 0.01;
    gNetComm.Enter();
  }
  static void RequestAutoJoin(const std::string& address, const char* password) {
    NetCommImpl& nc = gNetComm.Impl();
    nc.autoJoinRequest = true;
    std::snprintf(nc.joinAddress, sizeof nc.joinAddress, "%s", address.c_str());
    nc.commandLinePassword.Assign(password);
  }
  // Runs frames until the session gives us a place; then until the server's
  // status page lists us by name at it.
  void ExpectServerListsUs() {
    const std::string sock = tree.Join("Save/DedicatedServer.sock");
    gNetComm.Init();
    gNetComm.Restart();
    ASSERT_TRUE(RunFramesUntil([] { return gNetComm.LocalSlotIndex() >= 0; }));
    const int32_t place = gNetComm.LocalSlotIndex();
    EXPECT_GE(place, 1);  // the server's own record holds place 0
    const std::string expected = "Joiner (id: " + std::to_string(place) + ")";
    std::string page;
    int32_t frames = 0;
    EXPECT_TRUE(RunFramesUntil([&] {
      if (frames++ % 10 == 0) page = Ask(sock, "status");  // the page every tenth frame
      return page.find(expected) != std::string::npos;
    })) << page;
  }
  template <typename Pred>
  static bool RunFramesUntil(Pred pred) {
    const auto end = Clock::now() + kDeadline;
    while (!pred()) {
      if (Clock::now() > end) return false;
      Frame();
    }
    return true;
  }

  swtest::ScopedTempDir tree;
  ServerProgram server;  // stopped before its tree goes
  std::string hostPort, queryPort;
};

}  // namespace

TEST_F(JoinRunningServerTest, JoinsFromTheServerListAndTheServerListsThePlayer) {
  StartServerAndEnter();
  ASSERT_FALSE(HasFatalFailure());

  // Found through the server list: the answer names the host's port.
  ASSERT_TRUE(gNetComm.MatcherAddServer(("127.0.0.1:" + queryPort).c_str()));
  char address[32] = {};
  ASSERT_TRUE(RunFramesUntil([&] {
    gNetComm.PollServerListUpdate();
    const plat::slist::LanBrowser* b = gNetComm.Impl().serverBrowser.Browser();
    const plat::slist::ListedServer* s = b ? b->Get(0) : nullptr;
    return s && JoinAddressOf(*s, address, sizeof address);
  }));
  EXPECT_EQ(std::string(address), "127.0.0.1:" + hostPort);

  EXPECT_FALSE(SendJoinRequest(1, "pw42"));  // nothing listed there
  EXPECT_EQ(gNetComm.GetNetworkMode(), 0);
  ASSERT_TRUE(SendJoinRequest(0, "pw42"));
  EXPECT_EQ(gNetComm.GetNetworkMode(), 4);
  ASSERT_TRUE(RunFramesUntil([] { return gNetComm.GetNetworkMode() == 3 || gNetComm.GetJoinFailureCode() != 0; }));
  ASSERT_EQ(gNetComm.GetNetworkMode(), 3) << JoinFailureText(gNetComm.GetJoinFailureCode());

  // The session's start publishes our record; the first Update asks for the verify,
  // whose answer gives us a place.
  ExpectServerListsUs();
}

TEST_F(JoinRunningServerTest, AutoJoinTakesTheClientToVehicleSelectAndTheServerListsThePlayer) {
  StartServerAndEnter();
  ASSERT_FALSE(HasFatalFailure());
  NetCommImpl& nc = gNetComm.Impl();
  const std::string address = "127.0.0.1:" + hostPort;

  // A refusal ends the wait at once, long before the profile's time-out.
  RequestAutoJoin(address, "wrong");
  const auto refused_at = Clock::now();
  EXPECT_FALSE(AutoJoinSession());
  EXPECT_LT(Clock::now() - refused_at, std::chrono::seconds(30));
  EXPECT_STREQ(nc.joinFailureText.CStr(), "Join timed out.");
  EXPECT_STREQ(GetJoinFailureText(), "Join timed out.");  // what the join button shows
  EXPECT_STREQ(nc.frontEndPage.CStr(), "AutoJoin Failure Page");
  EXPECT_EQ(gNetComm.GetJoinFailureCode(), 4);
  EXPECT_EQ(gNetComm.GetNetworkMode(), 0);

  gGame.controlFlags = 3;
  gDynMan.loadedCarCount = 5;
  RequestAutoJoin(address, "pw42");
  ASSERT_TRUE(AutoJoinSession()) << nc.joinFailureText.CStr();
  EXPECT_FALSE(gNetComm.IsAutoStartPending());
  EXPECT_STREQ(nc.joinFailureText.CStr(), "");
  EXPECT_EQ(gNetComm.GetNetworkMode(), NetComm::kClient);
  EXPECT_EQ(gGame.controlFlags, 2);
  EXPECT_EQ(gPlayerFile.GetSettingsType(), PlayerFile::kMulti);
  EXPECT_EQ(gDynMan.loadedCarCount, 0);
  EXPECT_TRUE(gDynMan.fieldPreset);
  EXPECT_STREQ(nc.frontEndPage.CStr(), "CLIENT VEHICLE SELECT");
  ExpectServerListsUs();
}

TEST_F(JoinRunningServerTest, AutoJoinWithNoAnswerAsksAgainAndEndsAtTheProfileTimeOut) {
  // A port nobody answers on: bound here and never read.
  const int quiet = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(quiet, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(quiet, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(getsockname(quiet, reinterpret_cast<sockaddr*>(&a), &len), 0);
  EnterAsPlayer();
  gPlayerFile.netJoinTimeout.value = 10.5f;  // below the setting's range: room for one more request
  RequestAutoJoin("127.0.0.1:" + std::to_string(ntohs(a.sin_port)), "pw42");
  const auto start = Clock::now();
  EXPECT_FALSE(AutoJoinSession());
  const auto took = Clock::now() - start;
  int32_t requests = 0;
  char datagram[512];
  while (recv(quiet, datagram, sizeof datagram, MSG_DONTWAIT) > 0) ++requests;
  close(quiet);
  EXPECT_EQ(requests, 2);  // the first and the one 10 s later
  EXPECT_GE(took, std::chrono::milliseconds(10500));
  EXPECT_LT(took, std::chrono::seconds(20));
  NetCommImpl& nc = gNetComm.Impl();
  EXPECT_STREQ(nc.joinFailureText.CStr(), "Join timed out.");
  EXPECT_STREQ(GetJoinFailureText(), "Join timed out.");  // what the join button shows
  EXPECT_STREQ(nc.frontEndPage.CStr(), "AutoJoin Failure Page");
  EXPECT_EQ(std::string(nc.progressText.CStr()).rfind("Joining Session: ", 0), 0u) << nc.progressText.CStr();
  EXPECT_EQ(gNetComm.GetNetworkMode(), 0);  // the unanswered join is abandoned
}
