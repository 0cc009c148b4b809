/*
 * Plays the operator of a dedicated server: command lines go into HandleLine(), and the tests
 * check the reply, the ServerPages state behind it and the commands queued for the game thread.
 * The pages are reached through WithPages(), while TakeCommands() and the handshake show what the
 * server side would see. Later tests go below the console to the control socket, line splitting,
 * stop signals and a blocked standard output. Those that raise signals or replace standard output
 * run in a child process.
 */
#include "net/server_console.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "tests/support/test_support.h"

namespace {

class ServerConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console.WithPages([](ServerPages& p) {
      p.sceneEvents = {"Oval 200", "Harbour 150", "Dust 100"};
      p.available = {"Harbour 150", "Dust 100"};
      p.selected = {"Oval 200"};
      p.SetupSliders();
      p.FillOptionControls();
    });
  }
  void SetRunning(bool next_session) {
    // Imitates the game thread, which enables the buttons; the console only accepts a command
    // whose button is on.
    console.WithPages([&](ServerPages& p) {
      p.status.state = 4;
      p.buttons.nextEvent = true;
      p.buttons.finish = true;
      p.buttons.nextSession = next_session;
    });
  }
  // Reports the whole reply on a mismatch, because EXPECT_TRUE around the call would print nothing
  // but false.
  bool Says(const std::string& line, const std::string& part) {
    const std::string reply = console.HandleLine(line);
    if (reply.find(part) != std::string::npos) return true;
    ADD_FAILURE() << line << " -> " << reply;
    return false;
  }

  ServerConsole console;
};

TEST_F(ServerConsoleTest, EventLists) {
  // Names match in any case, and the reply uses the listed spelling. The selection goes from Oval,
  // Dust to Dust, Oval, stays so on the second "up", returns with "down", and loses Oval, which
  // then stands behind Harbour among the available events.
  EXPECT_TRUE(Says("add dust 100", "Added \"Dust 100\""));
  EXPECT_TRUE(Says("add Nowhere", "No available event"));
  EXPECT_TRUE(Says("up Dust 100", "1. Dust 100"));
  EXPECT_TRUE(Says("up Dust 100", "1. Dust 100"));  // not above the first
  EXPECT_TRUE(Says("down Dust 100", "2. Dust 100"));
  EXPECT_TRUE(Says("remove Oval 200", "Removed"));
  std::vector<std::string> selected, available;
  console.WithPages([&](ServerPages& p) {
    selected = p.selected;
    available = p.available;
  });
  EXPECT_EQ(selected, (std::vector<std::string>{"Dust 100"}));
  EXPECT_EQ(available, (std::vector<std::string>{"Harbour 150", "Oval 200"}));
}

TEST_F(ServerConsoleTest, SettingsAndRefusals) {
  // The rows run in order and depend on each other: an upload speed is refused until connection 5
  // is chosen, and 256 then limits the players to 11, so 12 is refused and 8 taken. "//" is
  // refused in names because it starts a comment in the settings file.
  const struct {
    const char* line;
    const char* reply;
  } kCases[] = {
      {"upload 500", "choose \"connection 5\""},
      {"connection 9", "from 0 to 5"},
      {"connection 5", "* 5 Custom"},
      {"upload 21", "from 22 to 10000"},
      {"upload 256", "players: 11 (2..11)"},
      {"players 12", "from 2 to 11"},
      {"players 8", "Players: 8"},
      {"racename A name of exactly 24 chars", "at most 23"},
      {"racename Say \"hi\"", "cannot hold a double quote"},
      {"racename Oval//Night", "cannot hold \"//\""},
      {"racename Night Oval", "Race name: \"Night Oval\""},
      {"password sixteen-letters!", "at most 15"},
      {"password a//b", "cannot hold"},
      {"password s3cret", "Password set."},
      {"fuel 3x", "Fuel Usage: 3x"},
      {"fuel 9", "Choose one of"},
      {"weather cloudy", "Weather: Cloudy"},
      {"allow abs 0", "Anti-Lock Braking: 0"},
      {"allow wings 1", "Use \"allow"},
      {"racelength 2", "from 3 to 100"},
      {"racelength 45", "Race length: 45%"},
      {"damage 101", "from 0 to 100"},
      {"say hello", "not hosting yet"},
      {"nextsession", "not available"},
      {"nextevent", "not available"},
      {"warp 9", "Unknown command"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    EXPECT_TRUE(Says(c.line, c.reply));
  }
  ServerPages p;
  // Copies the pages under WithPages() and checks them afterwards. Refused lines must have left no
  // trace, so each field holds the last accepted value.
  console.WithPages([&](ServerPages& pages) { p = pages; });
  EXPECT_EQ(p.stored.uploadSpeed_kbps, 256);
  EXPECT_EQ(p.playersSlider, 8);
  EXPECT_EQ(p.stored.maxPlayers, 8);
  EXPECT_STREQ(p.stored.raceName, "Night Oval");
  EXPECT_STREQ(p.stored.password, "s3cret");
  EXPECT_EQ(p.passwordEdit, "s3cret");
  EXPECT_EQ(p.stored.fuelUsage, 3);
  EXPECT_EQ(p.stored.weather, 2);
  EXPECT_FALSE(p.stored.allow[ServerConfig::kABS]);
  EXPECT_EQ(p.raceLengthSlider, 45);
  EXPECT_FLOAT_EQ(p.stored.raceLength, 0.45f);
  // The password is never shown back.
  EXPECT_EQ(console.HandleLine("options").find("s3cret"), std::string::npos);
  EXPECT_EQ(console.HandleLine("status").find("s3cret"), std::string::npos);
}

// Help used to be a text of its own beside the handlers: lines that named several
// words at once, and words it did not list.
TEST_F(ServerConsoleTest, EveryWordInHelpIsACommand) {
  const std::string help = console.HandleLine("HELP");
  std::vector<std::string> words;
  // Skips the title line and takes the first word of each row. On the last row end may be npos,
  // and the oversized length then simply reaches to the end of the text. A blank row would make
  // substr() throw, so help must not contain one.
  size_t at = help.find('\n');
  while (at != std::string::npos && at + 1 < help.size()) {
    const size_t end = help.find('\n', at + 1);
    const std::string row = help.substr(at + 1, end - at - 1);
    const size_t b = row.find_first_not_of(' ');
    words.push_back(row.substr(b, row.find(' ', b) - b));
    at = end;
  }
  for (const char* expected : {"add", "remove", "up", "down", "flagrules", "fuel", "tires", "failures", "weather",
                               "nextsession", "nextevent", "say", "exit"})
    EXPECT_NE(std::find(words.begin(), words.end(), expected), words.end()) << expected;
  // The words are sent without arguments, so a usage message is fine as long as the word is known.
  // "exit" is among them, so the console must still answer after it.
  for (const std::string& w : words) {
    SCOPED_TRACE(w);
    EXPECT_EQ(console.HandleLine(w).find("Unknown command"), std::string::npos);
  }
  EXPECT_EQ(console.HandleLine("?"), help);
  EXPECT_TRUE(Says("QUIT", "Stopping"));
}

TEST_F(ServerConsoleTest, ButtonsFollowTheServer) {
  console.WithPages([](ServerPages& p) { p.status.state = 2; });
  EXPECT_TRUE(Says("finish", "not available now"));
  // With the buttons on, each command is accepted once and refused when repeated, until
  // SetRunning() enables it again. The queue must therefore hold exactly the three accepted
  // commands, in the order given.
  SetRunning(false);
  EXPECT_TRUE(Says("nextsession", "not available"));
  EXPECT_TRUE(Says("nextevent", "Moving on to the next event"));
  EXPECT_TRUE(Says("nextevent", "not available"));  // until the game thread enables it again
  EXPECT_TRUE(Says("finish", "moves on to the next event"));
  EXPECT_TRUE(Says("finish", "still being applied"));
  SetRunning(true);
  EXPECT_TRUE(Says("nextsession", "next session"));
  EXPECT_EQ(console.TakeCommands(), (std::vector<int32_t>{ServerConsole::kNextEvent, ServerConsole::kFinish,
                                                          ServerConsole::kNextSession}));
  EXPECT_TRUE(Says("exit", "Stopping"));
  EXPECT_EQ(console.GetHandshake(), ServerConsole::kClosed);
}

// The control socket: created owner-only in its folder, one reply per line.
TEST_F(ServerConsoleTest, ControlSocket) {
  swtest::ScopedTempDir dir;
  const std::string path = dir.Join("DedicatedServer.sock");
  console.SetHandshake(ServerConsole::kFilled);
  ASSERT_TRUE(console.Start(false, path));
  struct stat st {};
  // lstat looks at the path itself, so a symbolic link to a socket would not pass.
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const char request[] = "events\n";
  ASSERT_EQ(write(fd, request, sizeof request - 1), static_cast<ssize_t>(sizeof request - 1));
  std::string reply;
  char buf[256];
  timeval timeout{10, 0};
  // Without a reply, read() gives up after ten seconds and the loop ends, so the check below fails
  // instead of the test hanging.
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  // A stream may deliver the reply in pieces, so reading goes on until "Players:", which comes
  // after the event lists.
  while (reply.find("Players:") == std::string::npos) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    reply.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  EXPECT_NE(reply.find("Selected events:\n  1. Oval 200"), std::string::npos) << reply;
  console.Stop();
  EXPECT_EQ(console.GetHandshake(), ServerConsole::kEnded);
  EXPECT_NE(lstat(path.c_str(), &st), 0);  // removed with the console
}

// An overlong line used to be cut: its tail, after the limit, arrived as a command.
TEST(OperatorIoTest, OverlongLinesAreDroppedWhole) {
  const std::string limit(plat::OperatorIo::kMaxLineBytes, 'a');
  // The first line is too long and ends in "exit", which must not come out as a command. The
  // second has exactly the limit before its "\r", the third is one byte over, and "last" has no
  // line end, so only TakeRest() returns it.
  const std::string input = std::string(3000, 'x') + "exit\n" + limit + "\r\n" + limit + "b\nstatus\r\nlast";
  // The same input is cut into pieces of 1, 7 and 512 bytes and then given whole, since the result
  // must not depend on where a read happens to end.
  for (const size_t chunk : {size_t{1}, size_t{7}, size_t{512}, input.size()}) {
    SCOPED_TRACE(chunk);
    plat::LineSplitter splitter;
    std::vector<plat::OperatorLine> lines;
    bool all_ok = true;
    for (size_t at = 0; at < input.size(); at += chunk)
      all_ok &= splitter.Append(input.data() + at, std::min(chunk, input.size() - at), 3, lines);
    EXPECT_FALSE(all_ok);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, limit);  // exactly the limit, with its "\r" removed
    EXPECT_EQ(lines[1].text, "status");
    EXPECT_EQ(lines[1].source, 3);
    EXPECT_EQ(splitter.TakeRest(), "last");
  }
}

// The first stop signal only reaches the operator channels (through the pipe the
// handler writes); the second ends the process at once.
TEST(OperatorIoDeathTest, FirstStopSignalIsReadSecondExits) {
  // The threadsafe style starts the test program anew for the child, so handlers and pipe exist
  // only there. The signal is raised before Open() and must still be waiting in the pipe for
  // Poll(). Exit code 1 means the first signal was not seen once, and 2 that the second did not
  // end the process; 128 + SIGTERM is expected.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        plat::InstallStopSignals();
        raise(SIGTERM);
        plat::OperatorIo io;
        std::string message;
        io.Open(false, nullptr, message);
        std::vector<plat::OperatorLine> lines;
        int32_t signals = 0;
        io.Poll(1000, lines, signals);
        if (signals != 1 || plat::StopSignalCount() != 1) _exit(1);
        raise(SIGTERM);
        _exit(2);
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "");
}

// A standard output that nobody read used to stop the operator thread inside its
// status line: stop signals were then never acted on and the stop hung.
TEST(OperatorIoDeathTest, AFullStandardOutputNeverHoldsTheOperatorThread) {
  // The child's exit code names the step that failed: 3 the pipe setup, 4 too few dropped lines, 5
  // a console that did not close. The 2000 lines have 101 bytes each, and 64 kB hold about 648 of
  // them, so well over 1000 must be dropped. The read end stays open, so writing meets a full pipe
  // and not a broken one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        alarm(20);  // a write that waits ends the child by the alarm, not by a hang
        int fds[2];
        if (pipe(fds) != 0 || dup2(fds[1], STDOUT_FILENO) < 0) _exit(3);
        plat::OperatorIo io;
        const std::string line(100, 's');
        for (int i = 0; i < 2000; ++i) io.Print(line + "\n");  // 200 kB into a 64 kB pipe
        if (io.DroppedLines() < 1000) _exit(4);
        ServerConsole console;
        console.SetHandshake(ServerConsole::kFilled);
        plat::InstallStopSignals();
        raise(SIGTERM);
        for (int pass = 0; pass < 3; ++pass) console.Pass(100);
        _exit(console.GetHandshake() == ServerConsole::kClosed ? 0 : 5);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(OperatorIoTest, SocketPathTooLong) {
  plat::OperatorIo io;
  std::string message;
  // The path has 130 characters, more than the 108 bytes Linux gives sun_path. It must be refused
  // with a message, since a shortened path would put the socket somewhere else.
  const std::string path = "/tmp/" + std::string(120, 'x') + ".sock";
  io.Open(false, path.c_str(), message);
  EXPECT_FALSE(io.SocketOpen());
  EXPECT_NE(message.find("too long"), std::string::npos);
}

}  // namespace
