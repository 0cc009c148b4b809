// The client's join as a player makes it: the real server runs on the sample tree
// as a child program, this process finds it through the server list, joins with
// SendJoinRequest and runs NetComm's frames until the server lists the player. The
// automatic join does the same from a given address, waiting in its own loop.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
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
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kDeadline = std::chrono::seconds(60);

const char* const kSettings =
    "[SETTINGS]\nDSFM=0\nConnectionType=4\nUploadSpeed=10000\nMaxPlayers=16\n"
    "RaceName=\"E2E Cup\"\nPassword=\"pw42\"\n"
    "FlagRules=2\nFuelUsage=1\nTireUsage=1\nMechFailures=1\nWeather=1\n"
    "AllowSteerHelp=1\nAllowBrakeHelp=1\nAllowABS=1\nAllowTraction=1\nAllowStability=1\n"
    "AllowInvulnerable=0\nAllowSpinRecover=1\nAllowAutoShift=1\nAllowAutoClutch=1\n"
    "AllowAutoPace=1\nAllowAutoPit=1\nAllowDupVehicles=0\nRaceLength=0.2500\nDamageMultiplier=100\n"
    "[TRACKS]\nStellwyn 250\n";

// The program started in a folder; its output read line by line on a thread.
class ServerProgram {
 public:
  bool Start(const std::string& folder) {
    int out[2];
    if (pipe(out) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    const std::string binary = swtest::BinaryDir() + "/stellwyn";
    char* argv[] = {const_cast<char*>(binary.c_str()), nullptr};
    const int e = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (e != 0) {
      close(out[0]);
      pid_ = -1;
      return false;
    }
    reader_ = std::thread([this, fd = out[0]] { Read(fd); });
    return true;
  }
  ~ServerProgram() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      const auto end = Clock::now() + std::chrono::seconds(20);
      int status = 0;
      while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (Clock::now() > end) {
          kill(pid_, SIGKILL);
          waitpid(pid_, &status, 0);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    if (reader_.joinable()) reader_.join();
  }
  // The first output line from `from` on that matches; false at the deadline.
  bool WaitFor(const std::regex& pattern, std::smatch& match, size_t& from) {
    const auto end = Clock::now() + kDeadline;
    while (Clock::now() < end) {
      {
        std::lock_guard<std::mutex> g(lock_);
        for (; from < lines_.size(); ++from)
          if (std::regex_search(lines_[from], match, pattern)) return true;
        if (ended_) return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  std::string Output() {
    std::lock_guard<std::mutex> g(lock_);
    std::string all;
    for (const std::string& l : lines_) all += l + "\n";
    return all;
  }

 private:
  void Read(int fd) {
    std::string partial;
    char buf[4096];
    for (;;) {
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      partial.append(buf, static_cast<size_t>(n));
      size_t nl;
      while ((nl = partial.find('\n')) != std::string::npos) {
        std::lock_guard<std::mutex> g(lock_);
        lines_.push_back(partial.substr(0, nl));
        partial.erase(0, nl + 1);
      }
    }
    close(fd);
    std::lock_guard<std::mutex> g(lock_);
    ended_ = true;
  }

  pid_t pid_ = -1;
  std::thread reader_;
  std::mutex lock_;
  std::vector<std::string> lines_;
  bool ended_ = false;
};

// The operator's command on the server's control socket; its reply.
std::string Ask(const std::string& socket_path, const std::string& command) {
  const int s = socket(AF_UNIX, SOCK_STREAM, 0);
  if (s < 0) return "";
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", socket_path.c_str());
  timeval t{10, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
  std::string reply;
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    const std::string line = command + "\n";
    if (send(s, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size())) {
      shutdown(s, SHUT_WR);
      char buf[4096];
      ssize_t n;
      while ((n = recv(s, buf, sizeof buf, 0)) > 0) reply.append(buf, static_cast<size_t>(n));
    }
  }
  close(s);
  return reply;
}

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
