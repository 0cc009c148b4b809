// The demonstration's recorded keyboard: the ".rhf" text as written, read back,
// stepped over the playback time, and its bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/trace.h"
#include "platform/fs.h"
#include "presentation/Replay.h"
#include "presentation/replay_helper.h"
#include "shell/game.h"
#include "shell/hwinput.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

namespace {

// Key codes index both entries and keyState. Keys that share a time come out in the numeric order
// of these codes, so A (30) precedes S (31).
constexpr int32_t kA = 30, kS = 31, kEsc = 1, kUp = 200;
// Entries hold absolute times while the text holds times after the start. A start other than zero
// shows that the offset is taken off on writing and put back on reading.
constexpr float kStart = 100.0f;

class ReplayHelperTest : public ::testing::Test {
 protected:
  void SetUp() override { swtest::ResetAllManagers(); }
  void TearDown() override {
    // The trace test opens its log inside dir_. As a member, dir_ outlives TearDown, so the log is
    // closed while its folder still exists.
    gTrace.Close();
    swtest::ResetAllManagers();
  }
  std::string Path(const char* name) const { return dir_.Join(name); }
  static std::string Read(const std::string& path) {
    std::string text;
    swtest::ReadFile(path, text);
    return text;
  }
  swtest::ScopedTempDir dir_;
};

// The bytes typed by hand: one ET line per time, keys in code order under it, the
// key without a name left out.
TEST_F(ReplayHelperTest, WritesTheTextTypedByHand) {
  ReplayHelper h;
  // S goes in before A at the same time, yet A comes first in the expected text: the order follows
  // the codes, not the insertion.
  h.entries[kS].push_back({kStart + 1.5f, true});
  h.entries[kA].push_back({kStart + 1.5f, true});
  h.entries[kA].push_back({kStart + 3.0f, false});
  h.entries[kUp].push_back({kStart + 12.25f, true});
  // No other entry shares 2.0 s, so the expected text also shows that a time left without a named
  // key gets no ET line.
  h.entries[255].push_back({kStart + 2.0f, true});  // no display name
  h.entries[kEsc].push_back({kStart - 0.5f, false});
  ASSERT_STREQ(HWInput::GetKeyName(255), "");
  const std::string path = Path("race.rhf");
  ASSERT_TRUE(h.Write(path.c_str(), kStart));
  // Times are written less the start, in eight columns with four decimals: 99.5 - 100 gives "
  // -0.5000" and 112.25 - 100 gives " 12.2500".
  EXPECT_EQ(Read(path),
            "\n\nET= -0.5000\n  ESC=Up\n"
            "\n\nET=  1.5000\n  A=Down\n  S=Down\n"
            "\n\nET=  3.0000\n  A=Up\n"
            "\n\nET= 12.2500\n  UP ARROW=Down\n");
  // Read, write, read: the same entries (the unnamed key is gone).
  ReplayHelper back;
  ASSERT_TRUE(back.Read(path.c_str(), kStart));
  EXPECT_EQ(back.EntryCount(), 5);
  ASSERT_EQ(back.entries[kA].size(), 2u);
  // Exact comparison works because 101.5 and 112.25 have exact float values, so taking the start
  // off and adding it back loses nothing.
  EXPECT_EQ(back.entries[kA][0].time_s, kStart + 1.5f);
  EXPECT_TRUE(back.entries[kA][0].down);
  EXPECT_FALSE(back.entries[kA][1].down);
  EXPECT_EQ(back.entries[kUp][0].time_s, kStart + 12.25f);
  const std::string again = Path("again.rhf");
  ASSERT_TRUE(back.Write(again.c_str(), kStart));
  EXPECT_EQ(Read(again), Read(path));
  // Nothing to write: no file.
  ReplayHelper empty;
  EXPECT_FALSE(empty.Write(Path("none.rhf").c_str(), kStart));
  EXPECT_FALSE(plat::PathExists(Path("none.rhf").c_str()));
}

TEST_F(ReplayHelperTest, ReadsWithinItsBounds) {
  // Lines that can't be used are dropped without failing the read. In the non-finite row the A
  // lines under nan and inf are lost, then ET=4 makes entries count again, which leaves A at 101
  // and 104.
  const struct {
    const char* name;
    std::string text;
    int32_t entries;
    std::vector<float> a_times;  // key A's entries, after the start
  } kCases[] = {
      {"values other than Up mean down", "ET=1\nA=Down\nS=pressed\nET=2\nA=up\n", 3, {1.0f, 2.0f}},
      {"a non-finite ET skips the lines under it", "ET=1\nA=Down\nET=nan\nA=Up\nET=inf\nA=Up\nET=4\nA=Up\n", 2,
       {1.0f, 4.0f}},
      {"names only from the 256 codes", "ET=1\nNOT A KEY=Down\n..\\x=Down\nA=Down\n", 1, {1.0f}},
      {"lines of other kinds", "// note\n\nET=1\ngarbage\nA=Down\n", 1, {1.0f}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path("case.rhf");
    ASSERT_TRUE(swtest::WriteFile(path, c.text));
    ReplayHelper h;
    ASSERT_TRUE(h.Read(path.c_str(), kStart));
    EXPECT_EQ(h.EntryCount(), c.entries);
    ASSERT_EQ(h.entries[kA].size(), c.a_times.size());
    for (size_t i = 0; i < c.a_times.size(); ++i) EXPECT_EQ(h.entries[kA][i].time_s, kStart + c.a_times[i]);
  }
  // At most 65,536 entries from a file.
  std::string many = "ET=1\n";
  // Ten lines more than the limit: the surplus is dropped and Read still succeeds.
  for (int32_t i = 0; i < ReplayHelper::kMaxEntries + 10; ++i) many += "A=Down\n";
  const std::string path = Path("many.rhf");
  ASSERT_TRUE(swtest::WriteFile(path, many));
  ReplayHelper h;
  ASSERT_TRUE(h.Read(path.c_str(), kStart));
  EXPECT_EQ(h.EntryCount(), ReplayHelper::kMaxEntries);
  ReplayHelper missing;
  EXPECT_FALSE(missing.Read(Path("absent.rhf").c_str(), kStart));
  EXPECT_EQ(missing.EntryCount(), 0);

  // Only a dot in the last part of the path starts an extension, with either slash as separator.
  // So a.b\race gains .rhf, and race.x.Vcr loses just its final .Vcr.
  const struct {
    const char* replay;
    const char* rhf;
  } kNames[] = {
      {"VCR\\race.Vcr", "VCR\\race.rhf"},
      {"VCR\\race", "VCR\\race.rhf"},
      {"VCR\\a.b\\race", "VCR\\a.b\\race.rhf"},
      {"VCR/a.b/race.x.Vcr", "VCR/a.b/race.x.rhf"},
  };
  for (const auto& n : kNames) EXPECT_EQ(ReplayHelper::FileNameFor(n.replay), n.rhf) << n.replay;
}

// "ET=1.5 / A=Down" then "ET=3 / A=Up": A is down from 1.5 s to 3 s after the start.
TEST_F(ReplayHelperTest, StepsHoldKeysBetweenTheirEntries) {
  ReplayHelper h;
  h.entries[kA] = {{kStart + 1.5f, true}, {kStart + 3.0f, false}};
  h.Step(kStart, 2);
  EXPECT_TRUE(h.keyboardFlag);
  const struct {
    float at;
    // An entry takes effect at its own time: A reads 0 at 1.4 and 0x81 at 1.5, then holds until
    // the step to 3.1 passes the Up at 3.0.
    uint8_t a;
  } kWalk[] = {{1.0f, 0}, {1.4f, 0}, {1.5f, 0x81}, {2.0f, 0x81}, {2.9f, 0x81}, {3.1f, 0}, {5.0f, 0}};
  for (const auto& w : kWalk) {
    h.Step(kStart + w.at, 2);
    EXPECT_EQ(h.keyState[kA], w.a) << w.at;
  }
  // A step back releases every key; the walk then goes on from there.
  h.Step(kStart + 1.0f, 2);
  h.Step(kStart + 2.0f, 2);
  EXPECT_EQ(h.keyState[kA], 0x81);
  // 1.9 lies between the Down and the Up, yet the key must read 0: a step back clears the states
  // and doesn't work out what was held at that time.
  h.Step(kStart + 1.9f, 2);
  EXPECT_EQ(h.keyState[kA], 0);
  // Mode 0 leaves the states alone.
  ReplayHelper off;
  off.entries[kA] = {{kStart + 1.5f, true}};
  off.Step(kStart + 1.6f, 0);
  off.Step(kStart + 1.7f, 0);
  EXPECT_EQ(off.keyState[kA], 0);
}

TEST_F(ReplayHelperTest, AnUnwritableFileIsLoggedOutsideTheRunPhase) {
  ReplayHelper h;
  h.entries[kA].push_back({kStart + 1.0f, true});
  const std::string bad = Path("no/such/folder/race.rhf");
  for (int32_t phase : {Game::kPost, Game::kRun}) {
    // Both rounds use the same log name. Without the removal, the line logged in the first round
    // could be found in the second, where it must be absent.
    plat::RemoveFile(Path("trace.txt").c_str());
    gTrace.ReadCommandLine("trace=1", Path("").c_str());
    gGame.phase = phase;
    EXPECT_FALSE(h.Write(bad.c_str(), kStart));
    // The log is closed before it is read back, so that its text is complete on disk.
    gTrace.Close();
    const bool logged = Read(Path("trace.txt")).find("Couldn't open file " + bad + " to write replay helper data") !=
                        std::string::npos;
    EXPECT_EQ(logged, phase != Game::kRun) << phase;
  }
}

}  // namespace
