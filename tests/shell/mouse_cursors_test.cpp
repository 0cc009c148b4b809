// The mouse cursors: the five files of the options folder into slots in order (a
// missing or broken one takes none), a path too long refused rather than cut, the
// selection, the release, and the pointer's show counter.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/trace.h"
#include "engine/engine.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "platform/cursor_file.h"
#include "platform/window.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/hwinput.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

namespace {

// The tests work on the global gHWInput and on counts kept by the platform layer, so state left by
// one test would show in the next; both are reset before and after each test.
class MouseCursorsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    swtest::ResetAllManagers();
    plat::ResetWindowsForTest();
    gConfig.SetOptionsDir("Options");
  }
  // The trace is closed before the managers are reset. An engine exists only where a test created
  // one, hence the null check ahead of Destroy.
  void TearDown() override {
    gTrace.Close();
    swtest::ResetAllManagers();
    plat::ResetWindowsForTest();
    if (engine_ != nullptr) VornEngine::Destroy(&engine_);
    EngineTest::TearDown();
  }
  // A square cursor of `side` pixels, its hot spot at (1, 2).
  void WriteCursor(const std::string& rel, int32_t side) {
    const std::vector<uint32_t> px(static_cast<size_t>(side * side), 0xFF336699u);
    WriteBytes(rel, plat::WriteCursorFile(side, side, px.data(), 1, 2));
  }
  // Reads each filled slot back through its handle and gives the widths in slot order. The tests
  // write every file with its own size, so a width tells which file landed in which slot; -1
  // stands for a handle without cursor data.
  static std::vector<int32_t> SlotSides() {
    std::vector<int32_t> out;
    const MouseCursors& c = gHWInput.mouse.cursors;
    for (int32_t i = 0; i < c.count; ++i) {
      plat::CursorFileInfo info;
      out.push_back(plat::GetCursorInfo(c.cursors[i], info) ? info.width : -1);
    }
    return out;
  }
  // Null until a test creates an engine; TearDown then destroys it.
  VornEngine* engine_ = nullptr;
};

TEST_F(MouseCursorsTest, FiveFilesIntoSlots) {
  struct Case {
    const char* name;
    std::vector<int32_t> sides;  // Cursor00..04: 0 missing, -1 not a cursor
    std::vector<int32_t> slots;
  };
  const Case cases[] = {
      {"all five", {16, 17, 18, 19, 20}, {16, 17, 18, 19, 20}},
      {"Cursor01 missing: Cursor02 is cursor 1", {16, 0, 18, 19, 20}, {16, 18, 19, 20}},
      {"a file that is not a cursor", {16, 17, -1, 19, 20}, {16, 17, 19, 20}},
      {"none", {0, 0, 0, 0, 0}, {}},
  };
  // The 640 by 480 mode is needed for the bounds checked below: Load leaves right at 640 - 1 = 639
  // and bottom at 480 - 1 = 479.
  ASSERT_EQ(VornEngine::Create(&engine_, nullptr, 0, 0, 0), 0);
  ASSERT_EQ(VornEngine::SetDisplayMode(0, 640, 480, 8, 0x1, 0), 0) << VornEngine::LastErrorText();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int32_t i = 0; i < 5; ++i) {
      const std::string rel = "Options/Cursor0" + std::to_string(i) + ".cur";
      // Clears what the case before left behind, so that a side of 0 really means a missing file.
      std::remove(Path(rel).c_str());
      if (c.sides[i] > 0) WriteCursor(rel, c.sides[i]);
      if (c.sides[i] < 0) Write(rel, "BM not a cursor at all");
    }
    // The files change from case to case, so paths remembered from the case before are dropped
    // ahead of Load.
    plat::ClearPathCache();
    MouseCursors& cursors = gHWInput.mouse.cursors;
    // Load gives 0 even when no file could be used; a missing cursor is not an error.
    EXPECT_EQ(cursors.Load(gHWInput.mouse), 0);
    EXPECT_EQ(SlotSides(), c.slots);
    // Matching the live count to the slots shows that a rejected file leaves no cursor behind.
    EXPECT_EQ(plat::LiveCursors(), static_cast<int>(c.slots.size()));
    EXPECT_EQ(cursors.selected, 0);
    EXPECT_EQ(plat::CurrentCursor(), c.slots.empty() ? 0u : cursors.cursors[0]);
    const MouseState& m = gHWInput.mouse;
    EXPECT_EQ(m.right, 639);
    EXPECT_EQ(m.bottom, 479);
    cursors.Release();
    EXPECT_EQ(cursors.count, 0);
    EXPECT_EQ(plat::LiveCursors(), 0);
    EXPECT_EQ(plat::CurrentCursor(), 0u);
  }
}

TEST_F(MouseCursorsTest, BeforeADisplayTheBoundsAreReversed) {
  WriteCursor("Options/Cursor00.cur", 8);
  gHWInput.mouse.cursors.Load(gHWInput.mouse);
  const MouseState& m = gHWInput.mouse;
  // With no display mode set the size is 0 by 0, so the last pixel comes out as -1 while left and
  // top are 0. A move to 50 still ends at 0, as it does when the upper bound is applied first (-1)
  // and the lower one last (0).
  EXPECT_EQ(m.right, -1);
  EXPECT_EQ(m.bottom, -1);
  gHWInput.mouse.OnWindowMessage(50, 50, MouseState::kMove, 0);
  EXPECT_EQ(m.x, 0);
  EXPECT_EQ(m.y, 0);
}

TEST_F(MouseCursorsTest, SelectKeepsTheCurrentOneOutOfRange) {
  for (int32_t i = 0; i < 3; ++i) WriteCursor("Options/Cursor0" + std::to_string(i) + ".cur", 8 + i);
  MouseCursors& cursors = gHWInput.mouse.cursors;
  cursors.Load(gHWInput.mouse);
  ASSERT_EQ(cursors.count, 3);
  struct Step {
    int32_t index;
    bool ok;
    int32_t selected;
  };
  // Three cursors fill slots 0 to 2, so 3 is the first index refused. A refused index returns
  // false and leaves both the selection and the shown cursor as they were: after 2, the tries with
  // 3, -1 and 6 stay at 2.
  for (const Step& s : {Step{2, true, 2}, Step{3, false, 2}, Step{-1, false, 2}, Step{6, false, 2},
                        Step{1, true, 1}, Step{INT32_MIN, false, 1}}) {
    SCOPED_TRACE(s.index);
    EXPECT_EQ(cursors.Select(s.index), s.ok);
    EXPECT_EQ(cursors.selected, s.selected);
    EXPECT_EQ(plat::CurrentCursor(), cursors.cursors[s.selected]);
  }
}

// The path is refused, not cut: cut, it would name "…Cursor00.cu", a cursor too.
TEST_F(MouseCursorsTest, APathThatDoesNotFitIsRefused) {
  // The folder has 243 characters and the separator with the name 13. The 256 together leave no
  // room for the closing zero in a buffer of kPathBytes.
  const std::string folder(MouseCursors::kPathBytes - 1 - 12, 'f');  // with "\Cursor00.cur": 256 characters
  WriteCursor(folder + "/Cursor00.cur", 8);
  // A decoy for a path that lost its last character: it is a valid cursor, so cutting would make
  // LoadCursor succeed instead of failing.
  WriteCursor(folder + "/Cursor00.cu", 9);
  gConfig.SetOptionsDir(folder.c_str());
  gTrace.ReadCommandLine("trace=1", "Log\\");
  // The phase decides whether a refusal is traced: this one is, the later one in kRun is not.
  gGame.phase = Game::kEnter;
  MouseCursors& cursors = gHWInput.mouse.cursors;
  EXPECT_FALSE(cursors.LoadCursor("Cursor00.cur"));
  EXPECT_EQ(cursors.count, 0);
  EXPECT_EQ(plat::LiveCursors(), 0);
  gGame.phase = Game::kRun;  // silent in the race
  EXPECT_FALSE(cursors.LoadCursor("Cursor00.cur"));
  // One shorter fits.
  gConfig.SetOptionsDir(folder.substr(1).c_str());
  WriteCursor(folder.substr(1) + "/Cursor00.cur", 10);
  EXPECT_TRUE(cursors.LoadCursor("Cursor00.cur"));
  gTrace.Close();
  std::string text;
  ASSERT_TRUE(swtest::ReadFile(Path("Log/trace.txt"), text));
  // Counts the refusals in the trace. Of the three LoadCursor calls only the first may leave a
  // line: the second is silent and the third succeeds.
  size_t lines = 0;
  for (size_t at = text.find("Cursor00.cur not loaded"); at != std::string::npos;
       at = text.find("Cursor00.cur not loaded", at + 1))
    ++lines;
  EXPECT_EQ(lines, 1u) << text;
}

TEST_F(MouseCursorsTest, ShowAndHideThePointer) {
  // ShowCursor returns the counter after its change, so one step up and one down reads the value
  // and leaves it unchanged.
  const auto counter = [] {
    plat::ShowCursor(true);
    return plat::ShowCursor(false);
  };
  // On a dedicated server hiding and showing must not touch the counter, so one hide and two shows
  // leave it at 0.
  gNetComm.Impl().dedicatedFlag = true;
  HideMouseCursor();
  ShowMouseCursor();
  ShowMouseCursor();
  EXPECT_EQ(counter(), 0);
  gNetComm.Impl().dedicatedFlag = false;
  struct Step {
    bool show;
    int32_t counter;
  };
  // Hide: from 0 to -1 in one call; show: back to 1 in two; again: 2; hide: -1.
  for (const Step& s : {Step{false, -1}, Step{true, 1}, Step{true, 2}, Step{false, -1}}) {
    if (s.show) ShowMouseCursor();
    else HideMouseCursor();
    EXPECT_EQ(counter(), s.counter);
  }
}

// Enter loads the cursors and hides the pointer; Exit destroys them.
TEST_F(MouseCursorsTest, EnterAndExit) {
  WriteCursor("Options/Cursor00.cur", 8);
  WriteCursor("Options/Cursor04.cur", 12);
  gHWInput.Enter();
  // Only files 00 and 04 exist, and they take slots 0 and 1 without a gap.
  EXPECT_EQ(SlotSides(), (std::vector<int32_t>{8, 12}));
  plat::ShowCursor(true);
  EXPECT_EQ(plat::ShowCursor(false), -1);
  gHWInput.Exit();
  EXPECT_EQ(gHWInput.mouse.cursors.count, 0);
  EXPECT_EQ(plat::LiveCursors(), 0);
}

// The sample tree's five cursors load, and Pillow opens each at the size written.
TEST_F(MouseCursorsTest, TheSampleTreeHasFive) {
  ASSERT_TRUE(swtest::LayOutSampleTree(Path("tree")));
  // The folder is given with a backslash, while the paths handed to Python below use slashes.
  gConfig.SetOptionsDir("tree\\Options");
  MouseCursors& cursors = gHWInput.mouse.cursors;
  ASSERT_EQ(cursors.Load(gHWInput.mouse), 0);
  EXPECT_EQ(SlotSides(), (std::vector<int32_t>{32, 32, 24, 48, 16}));
  const int32_t hot[5][2] = {{0, 0}, {15, 15}, {11, 11}, {0, 47}, {8, 0}};  // as tools/make-sample.sh writes them
  // The script gets the word "open" and then three arguments per cursor: path, width and height.
  // The sizes come from the loaded handles, so Python checks our reading of the file and not the
  // table above.
  std::vector<std::string> args = {"open"};
  for (int32_t i = 0; i < 5; ++i) {
    plat::CursorFileInfo info;
    ASSERT_TRUE(plat::GetCursorInfo(cursors.cursors[i], info));
    EXPECT_EQ(info.hotX, hot[i][0]) << i;
    EXPECT_EQ(info.hotY, hot[i][1]) << i;
    args.insert(args.end(), {Path("tree/Options/Cursor0" + std::to_string(i) + ".cur"), std::to_string(info.width),
                             std::to_string(info.height)});
  }
  std::string out;
  EXPECT_EQ(swtest::RunPythonCheck("tests/platform/cursor_check.py", args, &out), 0) << out;
}

}  // namespace
