// The replay manager's phases for recording: whether a session records, where the
// replay goes, and the disk and length limits that stop it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/vidman.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "presentation/Replay.h"
#include "presentation/message_display.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "race/dynman.h"
#include "race/event_queue.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

namespace {

int32_t LinesWith(const char* text, int32_t level) {
  int32_t n = 0;
  for (const MessageDisplay::Line& line : gMessageDisplay.Lines()) n += line.text == text && line.level == level;
  return n;
}

class ReplayPhases : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    plat::SetClock(&clock_);
    // A folder that does not exist yet: the recording makes it.
    gConfig.SetReplayDir((dir_.path() + "/VCR").c_str());
  }
  void TearDown() override {
    swtest::ResetAllManagers();
    plat::SetClock(nullptr);
  }
  // Setup, Init and Restart as the game runs them.
  void StartSession() {
    gReplayManager.Setup();
    gReplayManager.Init();
    gGame.phase = Game::kRestart;
    gReplayManager.Restart();
    gGame.phase = Game::kRun;
  }

  // Frames of 1/8 s from race time `from` up to `until`, each with a race-control
  // message on the outgoing queue.
  void RunFrames(float from, float until) {
    for (float t = from; t <= until; t += 0.125f) {
      gVidMan.raceClock = t;
      gOutgoingQueue.ResetForTest();
      gOutgoingQueue.Post()->EncodeHeader(4, 2, 8, 63, EventMessage::FloatBits(t), 0);
      gReplayManager.Record();
      gReplayManager.Update();
      clock_.Advance(125000);
    }
  }

  swtest::ScopedTempDir dir_;
  plat::ManualClock clock_{1000000};
};

TEST_F(ReplayPhases, TheSettingsChooseTheModeOutsideNetworkGames) {
  const struct {
    const char* name;
    int32_t replays, hotlaps, settingsType;
    int32_t mode;
    bool offLine;  // "Recording - Off" at level 2
  } kCases[] = {
      {"both off", 0, 0, PlayerFile::kQuick, 0, true},
      {"replays", 1, 0, PlayerFile::kQuick, 1, false},
      {"hot laps alone", 0, 1, PlayerFile::kGrandPrix, 1, false},
      {"driving school", 1, 0, PlayerFile::kSchool, 0, false},
      {"multiplayer, both off", 0, 0, PlayerFile::kMulti, 0, false},
      {"replay mode, both off", 0, 0, PlayerFile::kReplay, 0, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    gMessageDisplay.ResetForTest();
    gPlayerFile.recordReplays.value = c.replays;
    gPlayerFile.recordHotlaps.value = c.hotlaps;
    gPlayerFile.settingsType.value = c.settingsType;
    StartSession();
    EXPECT_EQ(gReplayManager.mode, c.mode);
    EXPECT_EQ(gReplayManager.vcr.fileState == VcrRecorder::kRecording, c.mode == 1);
    EXPECT_EQ(plat::IsRegularFile(VcrRecorder::TempPath().c_str()), c.mode == 1);
    EXPECT_EQ(LinesWith("Recording - Off", 2), c.offLine ? 1 : 0);
    gGame.phase = Game::kPost;
    gReplayManager.Post();
    EXPECT_FALSE(plat::PathExists(VcrRecorder::TempPath().c_str()));
  }
  // The replay is named after the track, inside the replay folder.
  const std::string name = ReplayManager::TrackFileName();
  EXPECT_EQ(name.rfind(gConfig.replayDir.CStr(), 0), 0u);
  EXPECT_EQ(name.substr(name.size() - 4), ".Vcr");
  EXPECT_EQ(name.find_first_of("/:", std::string(gConfig.replayDir.CStr()).size()), std::string::npos);
}

// Frames of 1/8 s with a race-control message each: "Max Replay Length" 1 stops the
// recording at 60 s of flushed range, and from then on the recording file does not
// grow while messages still arrive on both queues.
TEST_F(ReplayPhases, TheLengthLimitStopsBothSteps) {
  gPlayerFile.recordReplays.value = 1;
  gPlayerFile.maxReplayLength.value = 1;
  gPlayerFile.settingsType.value = PlayerFile::kQuick;
  StartSession();
  ASSERT_EQ(gReplayManager.mode, 1);
  VcrRecorder& vcr = gReplayManager.vcr;
  int64_t stopped_at = -1;
  int32_t frames_after = 0;
  for (int32_t frame = 0; frame < 800 && frames_after < 50; ++frame) {
    const float t = 0.125f * static_cast<float>(frame);
    gVidMan.raceClock = t;
    for (EventQueue* q : {&gIncomingQueue, &gOutgoingQueue}) {
      q->ResetForTest();
      EventMessage* m = q->Post();
      m->EncodeHeader(4, q == &gIncomingQueue ? 1 : 2, 8, 63, EventMessage::FloatBits(t), 0);
    }
    gReplayManager.Record();
    gReplayManager.Update();
    clock_.Advance(125000);
    if (vcr.lengthStop) {
      if (stopped_at < 0) stopped_at = vcr.temp.Tell();
      ++frames_after;
    }
  }
  ASSERT_GE(stopped_at, 0) << "the limit was never reached";
  EXPECT_EQ(vcr.temp.Tell(), stopped_at);
  EXPECT_GE(vcr.end_s - vcr.start_s, 60.0f);
  EXPECT_LT(vcr.end_s - vcr.start_s, 60.5f);
  gGame.phase = Game::kPost;
  gReplayManager.Post();
  const std::string target = ReplayManager::TrackFileName();
  ASSERT_TRUE(vcr.ReadFile(target.c_str()));
  // What the ring held at the stop is saved too: at most 96 slices of 1/8 s more.
  EXPECT_GE(vcr.end_s - vcr.start_s, 60.0f);
  EXPECT_LE(vcr.end_s - vcr.start_s, 60.5f + 96 * 0.125f);
}

// An injected free space under 512 MB stops the recording after 60 s, with one message.
TEST_F(ReplayPhases, LowDiskStopsTheRecordingOnce) {
  gPlayerFile.recordReplays.value = 1;
  gPlayerFile.settingsType.value = PlayerFile::kQuick;
  StartSession();
  VcrRecorder& vcr = gReplayManager.vcr;
  vcr.freeDisk = [](const char*, int64_t& free_bytes) {
    free_bytes = 511LL * 1024 * 1024;
    return true;
  };
  const char* kText = "Disk space low, replay recording stopped.";
  EXPECT_TRUE(vcr.CheckDiskSpace(59.5f));
  EXPECT_EQ(LinesWith(kText, 3), 0);
  EXPECT_FALSE(vcr.CheckDiskSpace(1.0f));
  EXPECT_FALSE(vcr.CheckDiskSpace(61.0f));
  EXPECT_EQ(LinesWith(kText, 3), 1);
  // Neither step records any more.
  EventMessage* m = gIncomingQueue.Post();
  m->EncodeHeader(4, 1, 8, 63, EventMessage::FloatBits(1.0f), 0);
  gVidMan.raceClock = 1.0f;
  gReplayManager.Record();
  vcr.Record(gIncomingQueue, true, 1.0f);
  EXPECT_EQ(vcr.SlicesInUse(), 0);
}

// The hot lap is the local player's best lap cut from the recording; a lap that ended
// a second before Post was still partly in the ring and must be whole in the file.
TEST_F(ReplayPhases, TheHotLapHoldsTheBestLapWhole) {
  constexpr int32_t kPlayer = 3;
  const struct {
    const char* name;
    int32_t replays;
    bool player;
    float bestLap, bestLapStart;
    bool hotLap, race;
  } kCases[] = {
      {"a lap ending 1 s before Post", 1, true, 20.0f, 9.0f, true, true},
      {"hot laps alone: no race file", 0, true, 20.0f, 9.0f, true, false},
      {"no valid lap", 1, true, -1.0f, 9.0f, false, true},
      {"no local player (a server)", 1, false, 20.0f, 9.0f, false, true},
      {"a lap outside the recording leaves no header-only file", 1, true, 20.0f, 100.0f, false, true},
  };
  int32_t folder = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    swtest::ResetAllManagers();
    gConfig.SetReplayDir((dir_.path() + "/VCR" + std::to_string(folder++) + "/").c_str());
    gPlayerFile.recordReplays.value = c.replays;
    gPlayerFile.recordHotlaps.value = 1;
    gPlayerFile.settingsType.value = PlayerFile::kQuick;
    if (c.player) gDynMan.SetPlayerVehicle(kPlayer);
    VehicleSlot& car = gDynMan.slots[kPlayer];
    car.scoring.bestLap = c.bestLap;
    car.scoring.bestLapStart = c.bestLapStart;
    StartSession();
    ASSERT_EQ(gReplayManager.mode, 1);
    VcrRecorder& vcr = gReplayManager.vcr;
    const std::string hot_lap = vcr.HotLapPath();
    RunFrames(0.0f, 30.0f);
    gGame.phase = Game::kPost;
    gReplayManager.Post();
    EXPECT_EQ(plat::IsRegularFile(ReplayManager::TrackFileName().c_str()), c.race);
    ASSERT_EQ(plat::IsRegularFile(hot_lap.c_str()), c.hotLap);
    // Nothing but the replays is left in the folder.
    std::vector<plat::DirEntry> left;
    ASSERT_TRUE(plat::ListDir(gConfig.replayDir.CStr(), left));
    EXPECT_EQ(left.size(), static_cast<size_t>(c.hotLap) + static_cast<size_t>(c.race));
    if (!c.hotLap) continue;
    ASSERT_TRUE(vcr.ReadFile(hot_lap.c_str()));
    EXPECT_GE(vcr.start_s, c.bestLapStart);
    EXPECT_LT(vcr.start_s, c.bestLapStart + 0.2f);
    EXPECT_FLOAT_EQ(vcr.end_s - vcr.start_s, c.bestLap);
    ASSERT_FALSE(vcr.index.empty());
    // The lap's last second, which the ring held at Post.
    EXPECT_GT(vcr.index.back().time_s, c.bestLapStart + c.bestLap - 0.2f);
    EXPECT_LE(vcr.index.back().time_s, c.bestLapStart + c.bestLap);
    vcr.Save(false);
  }
}

TEST_F(ReplayPhases, TheRecordingNoticeShowsOncePerSession) {
  const struct {
    const char* name;
    int32_t replays;
    bool network;
    int32_t on, activation;  // lines after two calls
  } kCases[] = {
      {"recording", 1, false, 1, 1},
      {"recording a network race", 1, true, 1, 0},
      {"not recording", 0, false, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    swtest::ResetAllManagers();
    gConfig.SetReplayDir((dir_.path() + "/VCR/").c_str());
    gPlayerFile.recordReplays.value = c.replays;
    gPlayerFile.settingsType.value = PlayerFile::kQuick;
    gGame.sessionType = kSessionRace;
    if (c.network) gNetComm.Impl().networkMode = NetComm::kDedicatedHost;
    for (int32_t session = 0; session < 2; ++session) {
      gMessageDisplay.ResetForTest();
      StartSession();
      gReplayManager.ShowRecordingNotice();
      gReplayManager.ShowRecordingNotice();
      EXPECT_EQ(LinesWith("Recording - On", 2), c.on);
      // Until bindings are stored the hint names the control's default key.
      EXPECT_EQ(LinesWith("Replay Activation R", 3), c.activation);
      gGame.phase = Game::kPost;
      gReplayManager.Post();
    }
  }
}

}  // namespace
