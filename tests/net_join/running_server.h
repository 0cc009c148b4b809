// The real server as a child program on a sample tree, for the tests that join it:
// its output read line by line on a thread and matched against deadlines, and the
// operator's commands on its control socket.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

// Spawning, output collection and shutdown are tied together by one pipe. Start launches the child
// with its standard output on that pipe, and a reader thread splits what arrives into lines_ under
// lock_. WaitFor and Output take the same lock to look at those lines, while the destructor ends
// the child first, so that the pipe closes and the reader can be joined. Ask works apart from
// this, opening a fresh socket connection for each command.
extern char** environ;

namespace swtest {

using Clock = std::chrono::steady_clock;
constexpr auto kDeadline = std::chrono::seconds(60);

// The join tests depend on these values: "E2E Cup" in the status line, "pw42" as the accepted
// password, and 0.2500 as the race length the client takes over.
inline const char* const kSettings =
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
  // True means only that the child was spawned; callers use WaitFor to learn when it is ready.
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
    // The parent must drop its copy of the write end, or the reader would never see end of file
    // and the destructor's join would hang.
    close(out[1]);
    if (e != 0) {
      close(out[0]);
      // Keeps the destructor from signalling a process that was never started.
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
        // A match leaves `from` on the matching line, so the next call with it looks at that line
        // again; lines that did not match are passed for good.
        for (; from < lines_.size(); ++from)
          if (std::regex_search(lines_[from], match, pattern)) return true;
        // Checked after the scan under the same lock, so the last lines of an exited server are
        // still searched.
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
    // Holds an incomplete line between reads: "ab\ncd" stores "ab" and keeps "cd" for the next
    // chunk.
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
inline std::string Ask(const std::string& socket_path, const std::string& command) {
  // Failure to connect or send gives an empty reply, so polling callers can simply ask again.
  const int s = socket(AF_UNIX, SOCK_STREAM, 0);
  if (s < 0) return "";
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", socket_path.c_str());
  // Each receive waits at most 10 s, after which whatever has arrived is returned.
  timeval t{10, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
  std::string reply;
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    const std::string line = command + "\n";
    if (send(s, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size())) {
      // Closing only the sending half marks the command's end while the reply can still be read.
      shutdown(s, SHUT_WR);
      char buf[4096];
      ssize_t n;
      while ((n = recv(s, buf, sizeof buf, 0)) > 0) reply.append(buf, static_cast<size_t>(n));
    }
  }
  close(s);
  return reply;
}

}  // namespace swtest
