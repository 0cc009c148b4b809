#include "shell/osman.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

namespace {

constexpr int64_t kMB = 1024 * 1024;

int64_t g_memory = 0;
int64_t g_disk = 0;
bool g_memory_known = true;
bool g_disk_known = true;
bool FakeMemory(int64_t& bytes) {
  bytes = g_memory;
  return g_memory_known;
}
bool FakeDisk(int64_t& bytes) {
  bytes = g_disk;
  return g_disk_known;
}

std::vector<std::string> g_boxes;
void RecordBox(const char* caption, const char* text) { g_boxes.push_back(std::string(caption) + "|" + text); }

class OSManTest : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    dir_.Enter();
    g_boxes.clear();
    plat::SetMessageSink(RecordBox);
  }
  void TearDown() override {
    plat::SetMessageSink(nullptr);
    swtest::ResetAllManagers();
  }
  swtest::ScopedTempDir dir_;
};

const char* const kAnother = "Error|Another instance of Stellwyn is already running.";
const char* const kLowMemory =
    "Low system resources.|System resources low (swap space).  The application may not run properly.";
const char* const kLowDisk = "Not enough disk space.|You must have 256 MB disk space free to run this application.";

TEST_F(OSManTest, EnterChecksTheLockThenTheMachine) {
  enum Lock { kFree, kHeldElsewhere, kDirectory, kLink, kFifo };
  const struct {
    const char* name;
    Lock lock;
    int64_t memory;
    bool memory_known;
    int64_t disk;
    bool disk_known;
    int32_t result;
    std::vector<std::string> boxes;
  } cases[] = {
      {"all well", kFree, 4096 * kMB, true, 4096 * kMB, true, 0, {}},
      {"another copy holds the lock", kHeldElsewhere, 4096 * kMB, true, 4096 * kMB, true, 1, {kAnother}},
      {"lock path is a folder", kDirectory, 4096 * kMB, true, 4096 * kMB, true, 1, {kAnother}},
      {"lock path is a link", kLink, 4096 * kMB, true, 4096 * kMB, true, 1, {kAnother}},
      {"lock path is a fifo", kFifo, 4096 * kMB, true, 4096 * kMB, true, 1, {kAnother}},
      {"149 MB memory warns", kFree, 149 * kMB, true, 4096 * kMB, true, 0, {kLowMemory}},
      {"150 MB memory is enough", kFree, 150 * kMB, true, 4096 * kMB, true, 0, {}},
      {"unknown memory", kFree, 0, false, 4096 * kMB, true, 0, {}},
      {"255 MB disk stops", kFree, 4096 * kMB, true, 255 * kMB, true, 1, {kLowDisk}},
      {"256 MB disk", kFree, 4096 * kMB, true, 256 * kMB, true, 0, {}},
      {"disk beyond 32 bits", kFree, 4096 * kMB, true, (int64_t{1} << 32) + 5, true, 0, {}},
      {"failed disk call counts as enough", kFree, 4096 * kMB, true, 0, false, 0, {}},
      {"both low", kFree, 1 * kMB, true, 1 * kMB, true, 1, {kLowMemory, kLowDisk}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gOSMan.ResetForTest();
    g_boxes.clear();
    unlink(OSMan::kLockFileName);
    rmdir(OSMan::kLockFileName);
    int other = -1;
    if (c.lock == kHeldElsewhere) {
      other = open(OSMan::kLockFileName, O_RDONLY | O_CREAT, 0644);
      ASSERT_GE(other, 0);
      ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    } else if (c.lock == kDirectory) {
      ASSERT_EQ(mkdir(OSMan::kLockFileName, 0755), 0);
    } else if (c.lock == kLink) {
      ASSERT_EQ(symlink("elsewhere.lock", OSMan::kLockFileName), 0);
    } else if (c.lock == kFifo) {
      ASSERT_EQ(mkfifo(OSMan::kLockFileName, 0644), 0);
    }
    g_memory = c.memory;
    g_memory_known = c.memory_known;
    g_disk = c.disk;
    g_disk_known = c.disk_known;
    gOSMan.SetProbesForTest(FakeMemory, FakeDisk);
    EXPECT_EQ(gOSMan.Enter(), c.result);
    EXPECT_EQ(g_boxes, c.boxes);
    if (c.lock == kLink) {
      EXPECT_NE(access("elsewhere.lock", F_OK), 0);  // the link was not followed
    }
    if (other >= 0) close(other);
    gOSMan.ResetForTest();
  }
}

// The lock is never written: a copy that takes it leaves the file's bytes alone, and
// Exit lets the next copy in.
TEST_F(OSManTest, LockFileKeptAndReleasedAtExit) {
  ASSERT_TRUE(swtest::WriteFile(dir_.Join(OSMan::kLockFileName), "left by someone"));
  gOSMan.SetProbesForTest(nullptr, nullptr);
  EXPECT_EQ(gOSMan.TakeInstanceLock(), plat::LockResult::kHeld);
  plat::InstanceLock second;
  EXPECT_EQ(second.Acquire(OSMan::kLockFileName), plat::LockResult::kBusy);
  gOSMan.Exit();
  EXPECT_EQ(second.Acquire(OSMan::kLockFileName), plat::LockResult::kHeld);
  std::string bytes;
  ASSERT_TRUE(swtest::ReadFile(dir_.Join(OSMan::kLockFileName), bytes));
  EXPECT_EQ(bytes, "left by someone");
}

// Independent check of the disk figure: Python's statvfs of the same folder.
TEST(MachineChecks, FreeDiskAgreesWithStatvfs) {
  swtest::ScopedTempDir dir;
  int64_t ours = 0;
  ASSERT_TRUE(plat::GetFreeDisk(dir.path().c_str(), ours));
  std::string out;
  ASSERT_EQ(swtest::RunCommand("/usr/bin/python3 -c 'import os,sys; s=os.statvfs(sys.argv[1]); "
                               "print(s.f_bavail*s.f_frsize)' '" + dir.path() + "'",
                               &out),
            0);
  const int64_t theirs = std::strtoll(out.c_str(), nullptr, 10);
  ASSERT_GT(theirs, 0);
  // Other programs write meanwhile: a few megabytes of slack.
  EXPECT_LT(std::llabs(ours - theirs), 64 * kMB);
}

}  // namespace
