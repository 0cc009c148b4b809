#include "common/trace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <atomic>
#include <thread>

#include "tests/support/test_support.h"
#include "tests/support/wait_for.h"

namespace {
class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.Enter();
    gTrace.Close();
  }
  void TearDown() override { gTrace.Close(); }
  std::string Log() {
    std::string s;
    swtest::ReadFile(dir.Join("Log/trace.txt"), s);
    return s;
  }
  swtest::ScopedTempDir dir;
};
}  // namespace

TEST_F(TraceTest, LevelFromCommandLine) {
  const struct {
    const char* line;
    int level;
    bool file;
  } cases[] = {
      {"", 0, false},        {"trace=0", 0, false}, {"trace=-1", -1, false},
      {"trace=", 0, false},  {"trace=1", 1, true},  {"x trace=7 y", 2, true},
      {"TRACE=2", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    gTrace.Close();
    std::remove("Log/trace.txt");
    gTrace.ReadCommandLine(c.line, "Log\\");
    EXPECT_EQ(gTrace.Level(), c.level);
    EXPECT_EQ(gTrace.IsOpen(), c.file);
  }
  gTrace.Close();
  gTrace.ReadCommandLine("trace=7", "Log\\");
  gTrace.Close();
  EXPECT_EQ(Log(), "\nTRACE LEVEL = 2");
}

TEST_F(TraceTest, MessagePrefixAndLevels) {
  gTrace.ReadCommandLine("trace=1", "Log\\");
  EXPECT_FALSE(gTrace.Begin(2, "a\\b\\c.cpp", 1));
  ASSERT_TRUE(gTrace.Begin(1, "src\\shell\\osmanager.c", 8434));
  gTrace.Print("No scene files found");
  ASSERT_TRUE(gTrace.Begin(1, "/x/y/averyveryverylongname.cpp", 7));
  gTrace.Print("%d", 5);
  EXPECT_EQ(Log(),
            "\nTRACE LEVEL = 1"
            "\nosmanager.c  8434: No scene files found"
            "\naveryveryver    7: 5");
}

TEST_F(TraceTest, UncreatableFolderTurnsTracingOff) {
  swtest::WriteFile(dir.Join("Blocked"), "a file where the folder should be");
  gTrace.ReadCommandLine("trace=2", "Blocked\\");
  EXPECT_EQ(gTrace.Level(), 0);
  EXPECT_FALSE(gTrace.Begin(1, "x.cpp", 1));

  // A log folder too long for the 256-character path: the cut name would write some
  // other file ("...aaatra"), so tracing stays off and nothing is written.
  const std::string deep(250, 'a');
  gTrace.ReadCommandLine("trace=2", (deep + "\\").c_str());
  EXPECT_EQ(gTrace.Level(), 0);
  EXPECT_FALSE(gTrace.IsOpen());
  std::string listing;
  swtest::RunCommand("ls -A '" + dir.Join(deep) + "'", &listing);
  EXPECT_EQ(listing, "");
}

// Begin and Print are two calls: a message from another thread (a message box, a
// loader on the loading-screen timer) must not land between one message's prefix
// and its text.
TEST_F(TraceTest, MessagesFromTwoThreadsStayWhole) {
  gTrace.ReadCommandLine("trace=2", "Log\\");
  constexpr int kPerThread = 2000;
  auto writer = [](const char* file, const char* text) {
    for (int i = 0; i < kPerThread; ++i)
      if (gTrace.Begin(1, file, i + 1)) gTrace.Print("%s %d", text, i);
  };
  std::thread a(writer, "a.cpp", "alpha");
  std::thread b(writer, "b.cpp", "bravo");
  a.join();
  b.join();
  gTrace.Close();
  const std::string log = Log();
  std::istringstream lines(log.substr(std::strlen("\nTRACE LEVEL = 2\n")));
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    // "a.cpp" padded to 12, the line number in 5, ": ", the text and its number.
    char file[13] = {}, text[16] = {};
    int number = 0, index = 0, used = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%12c%5d: %15s %d%n", file, &number, text, &index, &used), 4) << line;
    ASSERT_EQ(static_cast<size_t>(used), line.size()) << line;
    const std::string name(file);
    ASSERT_TRUE(name == "a.cpp       " || name == "b.cpp       ") << line;
    ASSERT_TRUE(std::string(text) == "alpha" || std::string(text) == "bravo") << line;
    EXPECT_EQ(name[0], text[0]) << line;
    EXPECT_EQ(number, index + 1) << line;
    ++count;
  }
  EXPECT_EQ(count, 2 * kPerThread);
}

// A message's arguments may trace themselves, on this thread or by waiting for
// another: nothing is locked while they are evaluated.
TEST_F(TraceTest, ArgumentsAreEvaluatedWithTheLogUnlocked) {
  gTrace.ReadCommandLine("trace=1", "Log\\");
  std::thread inner;
  std::atomic<bool> done{false};
  auto evaluate = [&] {
    inner = std::thread([&] {
      SW_TRACE(1, "inner");
      done = true;
    });
    return swtest::WaitFor([&] { return done.load(); }, 5000) ? 1 : 0;
  };
  SW_TRACE(1, "outer %d", evaluate());
  inner.join();
  gTrace.Close();
  const std::string log = Log();
  EXPECT_NE(log.find("inner"), std::string::npos);
  EXPECT_NE(log.find("outer 1"), std::string::npos) << log;
}

// Closing the log (at process end) while another thread writes: the writer finishes
// its message first or finds the log closed.
TEST_F(TraceTest, CloseDoesNotRaceAWriter) {
  for (int round = 0; round < 20; ++round) {
    gTrace.ReadCommandLine("trace=1", "Log\\");
    std::atomic<bool> started{false};
    std::thread writer([&] {
      for (int i = 0; i < 2000; ++i) {
        SW_TRACE(1, "message %d", i);
        started = true;
      }
    });
    ASSERT_TRUE(swtest::WaitFor([&] { return started.load(); }));
    gTrace.Close();
    writer.join();
    EXPECT_FALSE(gTrace.IsOpen());
  }
}
