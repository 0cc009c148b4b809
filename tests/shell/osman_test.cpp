/*
 * Tests gOSMan from start-up to the message loop. The first part runs Enter in a temporary folder,
 * with fake memory and disk figures and recorded message boxes, and checks the instance lock and
 * the real disk reading. The second part creates windows in the platform layer, sends or posts
 * messages to them and reads the effect in gOSMan, gGame and gHWInput. Much of this state is
 * global, so the fixtures reset it around each test, and table rows that need a fresh start reset
 * gOSMan themselves.
 */
#include "shell/osman.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

namespace {

// 64 bits wide because the tables go up to 4096 MB, which is 2 to the power 32 and would overflow
// a 32-bit int.
constexpr int64_t kMB = 1024 * 1024;

// What the fake probes report. The probes are plain functions and can't carry state of their own,
// so each case sets these before it calls Enter.
int64_t g_memory = 0;
int64_t g_disk = 0;
bool g_memory_known = true;
bool g_disk_known = true;
// A false return means that the figure could not be read, whatever was stored in bytes.
bool FakeMemory(int64_t& bytes) {
  bytes = g_memory;
  return g_memory_known;
}
bool FakeDisk(int64_t& bytes) {
  bytes = g_disk;
  return g_disk_known;
}

std::vector<std::string> g_boxes;
// Stands in for the message box: caption and text are joined with a bar, so one string compare
// checks both, and the vector keeps the order in which they came.
void RecordBox(const char* caption, const char* text) { g_boxes.push_back(std::string(caption) + "|" + text); }

class OSManTest : public ::testing::Test {
 protected:
  // The lock file has a relative name, so the test moves into its own folder before anything can
  // create it.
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

// The expected boxes, in the caption and text form that RecordBox stores.
const char* const kAnother = "Error|Another instance of Stellwyn is already running.";
const char* const kLowMemory =
    "Low system resources.|System resources low (swap space).  The application may not run properly.";
const char* const kLowDisk = "Not enough disk space.|You must have 256 MB disk space free to run this application.";

TEST_F(OSManTest, EnterChecksTheLockThenTheMachine) {
  // What sits at the lock path before Enter runs. Only kFree lets it go on to the memory and disk
  // checks.
  enum Lock { kFree, kHeldElsewhere, kDirectory, kLink, kFifo };
  // Low memory only warns and Enter still gives 0; low disk space gives 1. With both low, both
  // boxes appear, memory first. A figure that can't be read counts as enough. The limits
  // themselves pass: 150 MB and 256 MB do, 149 and 255 don't. The disk figure of 2 to the power 32
  // plus 5 would shrink to 5 bytes if it were cut to 32 bits, and would then wrongly stop the
  // start.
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
    // The path may hold a folder or something else from the case before. unlink removes the links,
    // files and fifos, rmdir the folder; the call that doesn't fit fails without effect.
    unlink(OSMan::kLockFileName);
    rmdir(OSMan::kLockFileName);
    int other = -1;
    if (c.lock == kHeldElsewhere) {
      other = open(OSMan::kLockFileName, O_RDONLY | O_CREAT, 0644);
      ASSERT_GE(other, 0);
      // flock locks belong to the open file, not to the process, so a second open in this same
      // process conflicts just as another copy would.
      ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    } else if (c.lock == kDirectory) {
      ASSERT_EQ(mkdir(OSMan::kLockFileName, 0755), 0);
    } else if (c.lock == kLink) {
      // The target doesn't exist. An open that followed the link and created the file would leave
      // elsewhere.lock behind, which is checked after Enter.
      ASSERT_EQ(symlink("elsewhere.lock", OSMan::kLockFileName), 0);
    } else if (c.lock == kFifo) {
      // A plain open of a fifo waits for the other end, so this case also shows that Enter comes
      // back at all.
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
    // Closing the descriptor gives up the lock, so the next case starts with none held.
    if (other >= 0) close(other);
    gOSMan.ResetForTest();
  }
}

// The lock is never written: a copy that takes it leaves the file's bytes alone, and
// Exit lets the next copy in.
TEST_F(OSManTest, LockFileKeptAndReleasedAtExit) {
  ASSERT_TRUE(swtest::WriteFile(dir_.Join(OSMan::kLockFileName), "left by someone"));
  gOSMan.SetProbesForTest(nullptr, nullptr);
  // Takes only the lock, without the memory and disk checks of Enter.
  EXPECT_EQ(gOSMan.TakeInstanceLock(), plat::LockResult::kHeld);
  plat::InstanceLock second;
  // The second lock object plays the next copy: busy while gOSMan holds the file, and able to take
  // it once Exit has run.
  EXPECT_EQ(second.Acquire(OSMan::kLockFileName), plat::LockResult::kBusy);
  gOSMan.Exit();
  EXPECT_EQ(second.Acquire(OSMan::kLockFileName), plat::LockResult::kHeld);
  std::string bytes;
  ASSERT_TRUE(swtest::ReadFile(dir_.Join(OSMan::kLockFileName), bytes));
  EXPECT_EQ(bytes, "left by someone");
}

// Independent check of the disk figure: Python's statvfs of the same folder, read
// just before and just after ours. Other programs write meanwhile, so ours must lie
// between the two readings (a few megabytes of slack); a busy disk gets a few tries.
TEST(MachineChecks, FreeDiskAgreesWithStatvfs) {
  swtest::ScopedTempDir dir;
  // Gives the free bytes as Python sees them, or -1 if the command fails, which the checks for a
  // value above 0 then catch. f_bavail counts the blocks open to ordinary users, and f_frsize is
  // the size of each.
  auto statvfs_free = [&dir]() -> int64_t {
    std::string out;
    std::string command("/usr/bin/python3 -c 'import os,sys; s=os.statvfs(sys.argv[1]); print(s.f_bavail*s.f_frsize)' '");
    command.append(dir.path()).append("'");
    if (swtest::RunCommand(command, &out) != 0) return -1;
    return std::strtoll(out.c_str(), nullptr, 10);
  };
  bool agreed = false;
  int64_t ours = 0, before = 0, after = 0;
  for (int attempt = 0; attempt < 5 && !agreed; ++attempt) {
    before = statvfs_free();
    ASSERT_TRUE(plat::GetFreeDisk(dir.path().c_str(), ours));
    after = statvfs_free();
    ASSERT_GT(before, 0);
    ASSERT_GT(after, 0);
    // Free space can grow or shrink between the readings, hence min and max. With 1000 MB before
    // and 990 MB after, anything from 982 to 1008 MB agrees.
    agreed = ours >= std::min(before, after) - 8 * kMB && ours <= std::max(before, after) + 8 * kMB;
  }
  EXPECT_TRUE(agreed) << "ours " << ours << ", statvfs before " << before << " and after " << after;
}

}  // namespace

#include "audio/sound.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "platform/clock.h"
#include "presentation/Replay.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/hwinput.h"
#include "shell/plrfile.h"

namespace {

// Windows, classes and the pointer clip live in the platform layer and not in gOSMan, so they need
// a reset of their own.
class OSManWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    plat::ResetWindowsForTest();
  }
  void TearDown() override {
    swtest::ResetAllManagers();
    plat::ResetWindowsForTest();
  }
};

TEST_F(OSManWindows, LayoutsPositionsAndFailedClasses) {
  // A window is centred by half the spare room: (1024 - 800) / 2 = 112 and (768 - 600) / 2 = 84.
  // On a smaller desktop that would be negative, (800 - 1024) / 2 = -112, and the corner is held
  // at 0 so that the top left stays in view. Full screen starts at 0, 0.
  const struct {
    const char* name;
    bool windowed;
    int32_t desk_w, desk_h, w, h;
    plat::Rect rect;
  } cases[] = {
      {"windowed, centred", true, 1024, 768, 800, 600, {112, 84, 912, 684}},
      {"windowed on a smaller desktop", true, 800, 600, 1024, 768, {0, 0, 1024, 768}},
      {"full screen", false, 1024, 768, 800, 600, {0, 0, 800, 600}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gOSMan.ResetForTest();
    plat::SetDesktopSizeForTest(c.desk_w, c.desk_h);
    gConfig.windowedMode = c.windowed;
    ASSERT_EQ(gOSMan.CreateWindows(c.w, c.h, !c.windowed), 0);  // the flag is not read
    EXPECT_EQ(gOSMan.windowRect, c.rect);
    EXPECT_TRUE(gOSMan.appActive);
    EXPECT_TRUE(plat::IsWindowVisible(gOSMan.appWindow));
    EXPECT_STREQ(plat::WindowTitle(gOSMan.appWindow), "Stellwyn");
    plat::Rect clip;
    // Windowed mode has an outer and a render window and leaves the pointer free. Full screen uses
    // one topmost window for both and confines the pointer to it.
    if (c.windowed) {
      EXPECT_NE(gOSMan.appWindow, gOSMan.renderWindow);
      EXPECT_TRUE(plat::IsWindowClassRegistered("VORNApp"));
      EXPECT_FALSE(plat::GetCursorClip(clip));
    } else {
      EXPECT_EQ(gOSMan.appWindow, gOSMan.renderWindow);
      EXPECT_NE(plat::WindowStyle(gOSMan.appWindow) & plat::kStyleTopmost, 0u);
      ASSERT_TRUE(plat::GetCursorClip(clip));
      EXPECT_EQ(clip, (plat::Rect{0, 0, c.w, c.h}));
    }
    // Destroying must also unregister both classes and lift the pointer clip, or the next row
    // would start with leftovers.
    gOSMan.DestroyWindows();
    EXPECT_EQ(plat::LiveWindows(), 0);
    EXPECT_FALSE(plat::IsWindowClassRegistered("VORNRealtime"));
    EXPECT_FALSE(plat::IsWindowClassRegistered("VORNApp"));
    EXPECT_FALSE(plat::GetCursorClip(clip));
  }
  plat::SetDesktopSizeForTest(0, 0);

  // Dedicated: hidden and never active.
  gOSMan.ResetForTest();
  gConfig.windowedMode = true;
  // Network mode 1 is what makes IsDedicatedServer true here; the assertion below guards that
  // before the window checks rely on it.
  gNetComm.Impl().networkMode = 1;
  ASSERT_TRUE(gNetComm.IsDedicatedServer());
  ASSERT_EQ(gOSMan.CreateWindows(800, 600, true), 0);
  EXPECT_FALSE(plat::IsWindowVisible(gOSMan.appWindow));
  EXPECT_FALSE(gOSMan.appActive);
  gOSMan.DestroyWindows();

  // Windowed mode is still on, so both classes are needed and each is made to fail in turn.
  // CreateWindows then gives 1, and DestroyWindows has to cope with windows that were only partly
  // set up.
  for (const char* failing : {"VORNApp", "VORNRealtime"}) {
    SCOPED_TRACE(failing);
    plat::FailWindowClassForTest(failing);
    EXPECT_EQ(gOSMan.CreateWindows(800, 600, true), 1);
    gOSMan.DestroyWindows();
  }
  // Ends the forced failure, which would otherwise reach later tests.
  plat::FailWindowClassForTest(nullptr);
}

TEST_F(OSManWindows, ActivationPausesOnlyARaceAlone) {
  using plat::WindowMessage;
  // Losing the focus pauses only a running race with no network and no replay. Coming back
  // restores the earlier state and does not simply unpause, so a race the player had paused stays
  // paused.
  const struct {
    const char* name;
    int32_t phase;
    int32_t network_mode;
    int32_t replay_mode;
    bool paused_before;
    bool paused_while_away;
    bool paused_after;
  } cases[] = {
      {"single-player race", Game::kRun, 0, 0, false, true, false},
      {"paused from the keyboard stays paused", Game::kRun, 0, 0, true, true, true},
      {"network race", Game::kRun, 3, 0, false, false, false},
      {"replay playback", Game::kRun, 0, 2, false, false, false},
      {"menus", Game::kSetup, 0, 0, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gOSMan.ResetForTest();
    gConfig.windowedMode = false;
    ASSERT_EQ(gOSMan.CreateWindows(800, 600, false), 0);
    gGame.phase = c.phase;
    gNetComm.Impl().networkMode = c.network_mode;
    gReplayManager.mode = c.replay_mode;
    gGame.paused = c.paused_before;
    const plat::WindowHandle w = gOSMan.renderWindow;
    // The first word carries the new state: 0 takes the focus away, 1 gives it back.
    plat::SendWindowMessage(w, WindowMessage::kActivate, 0, 0);
    EXPECT_FALSE(gOSMan.appActive);
    EXPECT_TRUE(plat::IsWindowMinimised(w));  // full screen
    EXPECT_EQ(gGame.paused, c.paused_while_away);
    // The race is already paused at this point. Handling the message twice could take that pause
    // for the player's own and keep it after the return.
    plat::SendWindowMessage(w, WindowMessage::kActivate, 0, 0);  // already inactive: nothing
    plat::SendWindowMessage(w, WindowMessage::kActivate, 1, 0);
    EXPECT_TRUE(gOSMan.appActive);
    EXPECT_FALSE(plat::IsWindowMinimised(w));
    EXPECT_EQ(gGame.paused, c.paused_after);
    // Put back before the next row creates its windows, since the network mode affects how they
    // are shown.
    gNetComm.Impl().networkMode = 0;
    gReplayManager.mode = 0;
  }
}

TEST_F(OSManWindows, MessagesByKind) {
  using plat::WindowMessage;
  gConfig.windowedMode = true;
  ASSERT_EQ(gOSMan.CreateWindows(800, 600, true), 0);
  const plat::WindowHandle w = gOSMan.renderWindow;
  // Bounds wide enough for any position the words can carry.
  MouseState& m = gHWInput.mouse;
  // The position words are 16 bits each, so 65535 is the largest value and no row gets clamped.
  m.SetBounds(0, 0, 65535, 65535);
  // The rows build on each other. The low word of lparam is x and the high word y, both unsigned:
  // 0x80008000 gives 32768, 32768 and not a negative position. Button messages carry a position
  // too, but it is ignored. The wheel amount is the signed high word of wparam: 120 adds one step,
  // -120 takes one away, and 0 takes one away as well, so the count runs 1, 0, -1.
  const struct {
    WindowMessage message;
    uintptr_t wparam;
    intptr_t lparam;
    int32_t x, y, buttons[3], wheel;  // the mouse state after it
  } cases[] = {
      {WindowMessage::kMouseMove, 0, static_cast<intptr_t>(0xFFFF0001u), 1, 65535, {0, 0, 0}, 0},
      {WindowMessage::kLeftDown, 0, 0x00200010, 1, 65535, {1, 0, 0}, 0},
      {WindowMessage::kMouseMove, 0, static_cast<intptr_t>(0x80008000u), 32768, 32768, {1, 0, 0}, 0},
      {WindowMessage::kLeftUp, 0, 0x00200010, 32768, 32768, {0, 0, 0}, 0},
      {WindowMessage::kMiddleDown, 0, 5, 32768, 32768, {0, 1, 0}, 0},
      {WindowMessage::kMiddleUp, 0, 5, 32768, 32768, {0, 0, 0}, 0},
      {WindowMessage::kRightDown, 0, 5, 32768, 32768, {0, 0, 1}, 0},
      {WindowMessage::kRightUp, 0, 5, 32768, 32768, {0, 0, 0}, 0},
      {WindowMessage::kMouseWheel, 120u << 16, 7, 32768, 32768, {0, 0, 0}, 1},
      {WindowMessage::kMouseWheel, static_cast<uint32_t>(-120) << 16, 7, 32768, 32768, {0, 0, 0}, 0},
      {WindowMessage::kMouseWheel, 0, 7, 32768, 32768, {0, 0, 0}, -1},
      {WindowMessage::kLeftDoubleClick, 0, 0, 32768, 32768, {0, 0, 0}, -1},  // the default procedure's
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.message));
    EXPECT_EQ(plat::SendWindowMessage(w, c.message, c.wparam, c.lparam), 0);
    EXPECT_EQ(m.x, c.x);
    EXPECT_EQ(m.y, c.y);
    EXPECT_EQ(m.leftButton, c.buttons[0]);
    EXPECT_EQ(m.middleButton, c.buttons[1]);
    EXPECT_EQ(m.rightButton, c.buttons[2]);
    EXPECT_EQ(m.wheelSteps, c.wheel);
  }

  plat::SendWindowMessage(w, WindowMessage::kKillFocus, 0, 0);
  EXPECT_FALSE(gOSMan.keyboardFocus);
  plat::SendWindowMessage(w, WindowMessage::kSetFocus, 0, 0);
  EXPECT_TRUE(gOSMan.keyboardFocus);
  // The selected cursor is set again.
  swtest::ScopedTempDir dir;
  const uint32_t px[4] = {0xFF000000u, 0xFFFFFFFFu, 0, 0xFF808080u};
  const std::vector<uint8_t> cur = plat::WriteCursorFile(2, 2, px, 1, 1);
  ASSERT_TRUE(swtest::WriteFile(dir.Join("a.cur"), std::string(cur.begin(), cur.end())));
  MouseCursors& cursors = gHWInput.mouse.cursors;
  gConfig.SetOptionsDir(dir.path().c_str());
  // The same file is loaded twice to fill two slots, so that selecting slot 1 can be told from the
  // default slot 0.
  ASSERT_TRUE(cursors.LoadCursor("a.cur"));
  ASSERT_TRUE(cursors.LoadCursor("a.cur"));
  ASSERT_TRUE(cursors.Select(1));
  // Clears the shown cursor, so the check below passes only if the message handler sets it again.
  // The reply of 1 tells the system that the cursor has been dealt with.
  plat::SetCursor(0);
  EXPECT_EQ(plat::SendWindowMessage(w, WindowMessage::kSetCursor, 0, 0), 1);
  EXPECT_EQ(plat::CurrentCursor(), cursors.cursors[1]);
  cursors.Release();

  // The screen saver, the monitor power and the window menu are swallowed, whatever the low bits.
  for (const uint32_t command : {plat::kSysScreenSave | 2u, plat::kSysMonitorPower | 0u, plat::kSysKeyMenu | 15u}) {
    EXPECT_EQ(plat::SendWindowMessage(gOSMan.appWindow, WindowMessage::kSysCommand, command, 0), 0);
    EXPECT_FALSE(plat::IsWindowMinimised(gOSMan.appWindow));
  }
  // Minimise is not among the swallowed commands, so it takes effect. That shows the rows above
  // did not pass merely because system commands do nothing.
  plat::SendWindowMessage(gOSMan.appWindow, WindowMessage::kSysCommand, plat::kSysMinimise, 0);
  EXPECT_TRUE(plat::IsWindowMinimised(gOSMan.appWindow));

  // A close outside Exit leaves the windows; in Exit they go.
  gGame.phase = Game::kRun;
  // The same message is sent in two phases. In kExit, closing the outer window takes the render
  // window with it and none is left.
  plat::SendWindowMessage(gOSMan.appWindow, WindowMessage::kClose, 0, 0);
  EXPECT_TRUE(plat::IsWindow(w));
  gGame.phase = Game::kExit;
  plat::SendWindowMessage(gOSMan.appWindow, WindowMessage::kClose, 0, 0);
  EXPECT_FALSE(plat::IsWindow(w));
  EXPECT_EQ(plat::LiveWindows(), 0);
}

TEST_F(OSManWindows, PumpQuitsOnceAndSleepsOnlyForAnInactiveClient) {
  // Time moves only when something sleeps on this clock, so the difference between two readings is
  // exactly the time slept.
  plat::ManualClock clock(1000);
  plat::SetClock(&clock);
  gConfig.windowedMode = true;
  ASSERT_EQ(gOSMan.CreateWindows(800, 600, true), 0);
  // In milliseconds: an inactive client sleeps 40000 microseconds in one pump.
  gPlayerFile.inactiveSleepTime.value = 40;

  // Three messages are queued with the quit in the middle. The first pump handles the focus loss,
  // meets the quit and returns -1; the second handles the focus gain and returns 0, since the quit
  // is reported once.
  plat::PostWindowMessage(gOSMan.renderWindow, plat::WindowMessage::kKillFocus, 0, 0);
  plat::PostQuitMessage(0);
  plat::PostWindowMessage(gOSMan.renderWindow, plat::WindowMessage::kSetFocus, 0, 0);
  EXPECT_EQ(gOSMan.PumpMessages(), -1);
  EXPECT_FALSE(gOSMan.keyboardFocus);  // dispatched before the quit, the rest waits
  EXPECT_EQ(gOSMan.PumpMessages(), 0);
  EXPECT_TRUE(gOSMan.keyboardFocus);
  EXPECT_EQ(clock.NowMicros(), 1000);  // active: no sleep

  gOSMan.appActive = false;
  const struct {
    const char* name;
    int32_t network_mode;
    int64_t slept_us;
  } cases[] = {{"client", 0, 40000}, {"hosting", 2, 0}, {"dedicated server", 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gNetComm.Impl().networkMode = c.network_mode;
    const int64_t before = clock.NowMicros();
    EXPECT_EQ(gOSMan.PumpMessages(), 0);
    EXPECT_EQ(clock.NowMicros() - before, c.slept_us);
  }
  // Another thread (the loading screen's timer) finds nothing and never sleeps.
  gNetComm.Impl().networkMode = 0;
  // The quit waits in this thread's queue, so the other thread must not see it and gets 0. The
  // application is still inactive and the network off, which would make a pump on this thread
  // sleep.
  plat::PostQuitMessage(0);
  // Starts at 1 so that the 0 expected below can only come from the pump.
  int32_t other = 1;
  const int64_t before = clock.NowMicros();
  std::thread([&] { other = gOSMan.PumpMessages(); }).join();
  EXPECT_EQ(other, 0);
  EXPECT_EQ(clock.NowMicros(), before);
  gNetComm.Impl().networkMode = 0;
  // The clock is a local object, so the platform layer must let go of it before the test returns.
  plat::SetClock(nullptr);
}

}  // namespace
