#include "common/trace.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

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
}
