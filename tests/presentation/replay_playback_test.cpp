// Playback of a race the recorder made in this process: the load and its refusals,
// the controls, seeking, the field rebuilt for the playback time, the poses around it,
// the events window and the bookmarks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/data_file.h"
#include "engine/vidman.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "presentation/Replay.h"
#include "race/dynman.h"
#include "race/event_dispatch.h"
#include "race/event_queue.h"
#include "race/step_probe.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/hwinput.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "shell/vehicle_list.h"
#include "tests/support/input_support.h"
#include "tests/support/replay_support.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

namespace {

constexpr float kFrame_s = 0.125f;
constexpr float kLength_s = 20.0f;
// The race-control message each recorded frame posts; payload bytes 0-3 its frame number.
constexpr int32_t kMarkCategory = 4, kMarkSubtype = 9;

std::vector<int32_t> gMarks;  // frame numbers dispatched, in order
std::vector<int32_t> gMarkOrigins;
void RecordMark(const EventMessage& m, const DispatchContext&) {
  int32_t frame = 0;
  std::memcpy(&frame, m.payload, 4);
  gMarks.push_back(frame);
  gMarkOrigins.push_back(m.origin);
}

// The plain bytes of a file named by a game path (a gzip file unpacked).
std::string ReadAll(const std::string& path) {
  std::string out;
  DataFile in;
  if (!in.OpenRead(path.c_str(), false)) return out;
  char buf[65536];
  for (size_t n; (n = in.Read(buf, sizeof buf)) > 0;) out.append(buf, n);
  return out;
}

class ReplayPlayback : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    dir_.Enter();
    plat::SetClock(&clock_);
    for (const char* car : {"alpha", "beta", "gamma"})
      swtest::WriteFile(dir_.Join(std::string("Season04/Vehicles/") + car + "/" + car + ".veh"),
                        std::string("Driver=\"") + car + " driver\"\n");
    ASSERT_EQ(gVehicleList.Scan(), 3);
    gSceneList.AddSceneFile("TRACKS\\OVAL\\OVAL.SCN");
    gPlayerFile.sceneFile.Set("TRACKS\\OVAL\\OVAL.SCN");
    gConfig.SetReplayDir((dir_.path() + "/VCR/").c_str());
    Record();
    FreshField();
    gMarks.clear();
    gMarkOrigins.clear();
    gEventDispatcher.Register(kMarkCategory, kMarkSubtype, RecordMark);
  }
  void TearDown() override {
    swtest::ResetAllManagers();
    plat::SetClock(nullptr);
  }

  // The managers as a player's machine has them before a replay is chosen.
  void FreshField() {
    swtest::ResetAllManagers();
    ASSERT_EQ(gVehicleList.Scan(), 3);
    SetSlotIds();
    gConfig.SetReplayDir((dir_.path() + "/VCR/").c_str());
    gSceneList.AddSceneFile("TRACKS\\OVAL\\OVAL.SCN");
  }
  // As the race field's Enter numbers them.
  static void SetSlotIds() {
    for (int32_t i = 0; i < DynMan::kSlotCount; ++i) gDynMan.slots[i].SetSlotId(i);
  }
  static int32_t VehicleIndex(const char* name) {
    for (int32_t i = 0; i < gVehicleList.Count(); ++i)
      if (std::strstr(gVehicleList.At(i)->file.CStr(), name)) return i;
    return -1;
  }

  // Slot 2's designed skin while it races its first car (test_replay_playback.py
  // reads the same values from the file).
  static CreateACarSkin GammaSkin() {
    CreateACarSkin skin;
    skin.model.Assign("Coupe");
    skin.style.Assign("Stripes");
    skin.wordText.Assign("GAMMA 7");
    skin.decal.Assign("Bolt");
    skin.wordFont.Assign("Serif");
    skin.layerColours = {0xFF00A0B0u, 0x00112233u};
    skin.wordColours = {0x80FFFFFFu};
    skin.stamps.emplace_back("Sponsor1");
    skin.stamps.emplace_back("Sponsor22");
    return skin;
  }

  // Three cars for 20 s at 1/8 s frames, each frame posting its mark: slot 2 changes
  // car at 10 s (its skin goes with the first), slot 1's driver at 12 s, slot 0 leaves
  // at 15 s. The player is slot 1.
  void Record() {
    for (VehicleSlot& s : gDynMan.slots) s.dynamics.controlMode = -1;
    SetSlotIds();
    const char* cars[3] = {"ALPHA", "BETA", "GAMMA"};
    for (int32_t s = 0; s < 3; ++s) {
      gDynMan.slots[s].AssignVehicle(VehicleIndex(cars[s]));
      gDynMan.slots[s].dynamics.controlMode = 1;
    }
    const CreateACarSkin skin = GammaSkin();
    gDynMan.slots[2].dynamics.graphics.SetSkin(&skin);
    gDynMan.activeCount = 3;
    gDynMan.BuildActiveList();
    gDynMan.SetPlayerVehicle(1);
    gDynMan.SetCurrentVehicle(1);
    swtest::StartQuickRaceRecording();
    ASSERT_EQ(gReplayManager.mode, 1);
    int32_t frame = 0;
    for (float t = 0.0f; t <= kLength_s; t += kFrame_s, ++frame) {
      if (t == 10.0f) {
        gDynMan.slots[2].AssignVehicle(VehicleIndex("ALPHA"));
        gDynMan.slots[2].dynamics.graphics.SetSkin(nullptr);
      }
      if (t == 12.0f) gDynMan.slots[1].SetDriverName("Relief driver");
      if (t == 15.0f) {
        gDynMan.slots[0].ClearIdentity();
        gDynMan.slots[0].dynamics.controlMode = -1;
      }
      for (int32_t s = 0; s < 3; ++s) {
        const float p[3] = {10.0f * static_cast<float>(s) + 5.0f * t, 0.5f, 2.0f * t};
        const float a[3] = {0.0f, 0.01f * t, 0.0f};
        gDynMan.slots[s].dynamics.SetPose(p, a);
      }
      gVidMan.raceClock = t;
      gOutgoingQueue.ResetForTest();
      EventMessage* m = gOutgoingQueue.Post();
      m->EncodeHeader(kMarkCategory, kMarkSubtype, 8, 63, EventMessage::FloatBits(t), 0);
      std::memcpy(m->payload, &frame, 4);
      gReplayManager.Record();
      gReplayManager.Update();
      clock_.Advance(125000);
    }
    gGame.phase = Game::kPost;
    gReplayManager.Post();
    gOutgoingQueue.ResetForTest();
    path_ = ReplayManager::TrackFileName();
    ASSERT_TRUE(plat::IsRegularFile(path_.c_str()));
  }

  // The three recorded cars at the start (mode 3, vehicle, driver, position slot + 1),
  // then the extra rows given.
  struct SlotRow {
    int32_t slot;
    int32_t mode;
    const char* vehicle;
    const char* driver;
  };
  static void ExpectRecordedCars(std::initializer_list<SlotRow> more) {
    std::vector<SlotRow> rows = {
        {0, 3, "ALPHA.VEH", "alpha driver"}, {1, 3, "BETA.VEH", "beta driver"}, {2, 3, "GAMMA.VEH", "gamma driver"}};
    rows.insert(rows.end(), more.begin(), more.end());
    for (const SlotRow& c : rows) {
      SCOPED_TRACE(c.slot);
      const VehicleSlot& s = gDynMan.slots[c.slot];
      EXPECT_EQ(s.dynamics.controlMode, c.mode);
      EXPECT_STREQ(s.GetVehicleFileName(), c.vehicle);
      EXPECT_STREQ(s.name, c.driver);
      if (c.mode == 3) {
        EXPECT_EQ(s.scoring.position, c.slot + 1);
      }
    }
  }

  // Setup, the front end's choice, Init: true when playback is on.
  bool Load(const std::string& path) {
    if (!swtest::LoadReplayForPlayback(path.c_str())) return false;
    gGame.phase = Game::kRestart;
    gReplayManager.Restart();
    gGame.phase = Game::kRun;
    gVidMan.frameTime = 0.1;
    return true;
  }

  swtest::ScopedTempDir dir_;
  plat::ManualClock clock_{1000000};
  std::string path_;
};

TEST_F(ReplayPlayback, LoadsTheRecordedFieldAndSession) {
  gPlayerFile.opponents[PlayerFile::kCurrent].value = 20;
  gPlayerFile.reconnaissance[PlayerFile::kCurrent].value = 3;
  gPlayerFile.formationLap[PlayerFile::kCurrent].value = 1;
  gGame.sessionType = kSessionPractice1;
  ASSERT_TRUE(Load(path_));
  const VcrRecorder& vcr = gReplayManager.vcr;
  EXPECT_EQ(vcr.fileState, VcrRecorder::kPlayback);
  EXPECT_TRUE(plat::IsRegularFile(VcrRecorder::TempPath().c_str()));
  ExpectRecordedCars({{3, -1, "", ""}, {48, -1, "", ""}});
  EXPECT_EQ(gDynMan.activeCount, 3);
  EXPECT_EQ(gDynMan.activeList[0], &gDynMan.slots[0]);
  EXPECT_EQ(gPlayerFile.opponents[PlayerFile::kCurrent].value, 2);
  EXPECT_EQ(gPlayerFile.reconnaissance[PlayerFile::kCurrent].value, 0);
  EXPECT_EQ(gPlayerFile.formationLap[PlayerFile::kCurrent].value, 0);
  EXPECT_EQ(gGame.sessionType, kSessionRace);
  EXPECT_EQ(gDynMan.playerSlot, &gDynMan.slots[vcr.header.playerSlot]);
  EXPECT_EQ(gDynMan.currentSlot, &gDynMan.slots[vcr.header.playerSlot]);
  EXPECT_EQ(gReplayManager.GetControl(), ReplayManager::kStop);
  EXPECT_EQ(gReplayManager.GetTime(), gReplayManager.GetStartTime());
  EXPECT_NEAR(gReplayManager.GetLength(), kLength_s, 0.3f);
}

// The event load after the replay's (DynMan::Init runs after ReplayManager::Init)
// keeps the recorded field instead of building the profile's race field over it.
TEST_F(ReplayPlayback, TheRecordedFieldSurvivesTheEventLoad) {
  gPlayerFile.settingsType.value = PlayerFile::kQuick;
  gPlayerFile.vehicleFile.Set("GAMMA.VEH");
  ASSERT_TRUE(swtest::LoadReplayForPlayback(path_.c_str()));
  VehicleSlot* const player = gDynMan.playerSlot;
  ASSERT_EQ(player, &gDynMan.slots[gReplayManager.vcr.header.playerSlot]);
  gDynMan.Init();
  ExpectRecordedCars({});
  EXPECT_EQ(gDynMan.activeCount, 3);
  EXPECT_EQ(gDynMan.playerSlot, player);
  EXPECT_EQ(gDynMan.currentSlot, player);
}

// A record's designed skin goes to the car's graphics; a record without one clears
// what the slot's previous car had.
TEST_F(ReplayPlayback, CarsTakeTheirRecordedSkins) {
  const CreateACarSkin stale = GammaSkin();
  gDynMan.slots[0].dynamics.graphics.SetSkin(&stale);
  ASSERT_TRUE(Load(path_));
  const CreateACarSkin want = GammaSkin();
  const struct {
    float seek_s;
    int32_t slot;
    bool skin;
  } kCases[] = {
      {-1.0f, 0, false}, {-1.0f, 1, false}, {-1.0f, 2, true},
      {11.0f, 2, false},  // the second car of slot 2 has none
      {5.0f, 2, true},    // back to the first
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.seek_s << " slot " << c.slot);
    if (c.seek_s >= 0.0f) {
      gReplayManager.Seek(gReplayManager.GetStartTime() + c.seek_s);
      gReplayManager.PlayStep();
    }
    const VehicleGraphics& g = gDynMan.slots[c.slot].dynamics.graphics;
    EXPECT_EQ(g.hasSkin, c.skin);
    if (!c.skin) continue;
    EXPECT_STREQ(g.skin.model.CStr(), want.model.CStr());
    EXPECT_STREQ(g.skin.style.CStr(), want.style.CStr());
    EXPECT_STREQ(g.skin.wordText.CStr(), want.wordText.CStr());
    EXPECT_STREQ(g.skin.decal.CStr(), want.decal.CStr());
    EXPECT_STREQ(g.skin.wordFont.CStr(), want.wordFont.CStr());
    EXPECT_EQ(g.skin.layerColours, want.layerColours);
    EXPECT_EQ(g.skin.wordColours, want.wordColours);
    ASSERT_EQ(g.skin.stamps.size(), 2u);
    EXPECT_STREQ(g.skin.stamps[1].CStr(), "Sponsor22");
  }
}

// The cars' dents follow the playback time whenever it crosses a 1/40 s step.
TEST_F(ReplayPlayback, DeformationFollowsThePlaybackTime) {
  ASSERT_TRUE(Load(path_));
  gReplayManager.PlayStep();
  std::vector<DeformablePart>& parts = gDynMan.slots[1].dynamics.graphics.deformParts;
  parts.resize(1);
  // Times a quarter and three quarters into 1/40 s steps, clear of their edges.
  const float start = std::ceil(gReplayManager.GetStartTime() * 40.0f) / 40.0f;
  const struct {
    float from_s, to_s;
    bool moves;
  } kCases[] = {
      {2.00625f, 6.00625f, true},
      {6.00625f, 3.50625f, true},  // backwards too
      {4.00625f, 4.01875f, false}, // inside one step
      {4.01875f, 4.03125f, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.from_s << " -> " << c.to_s);
    gReplayManager.Seek(start + c.from_s);
    gReplayManager.PlayStep();
    parts[0].currentTime = -5.0f;
    gReplayManager.Seek(start + c.to_s);
    gReplayManager.PlayStep();
    EXPECT_EQ(parts[0].currentTime, c.moves ? gReplayManager.GetTime() : -5.0f);
  }
  parts.clear();
}

TEST_F(ReplayPlayback, RefusedFilesLeaveTheFieldAndProfile) {
  // The plain bytes: the gzip reader takes both.
  const std::string plain_bytes = ReadAll(path_);
  ASSERT_GT(plain_bytes.size(), 200u);
  const struct {
    const char* name;
    std::string bytes;  // empty: no file at all
    bool unlisted_scene;
    bool low_disk;
  } kCases[] = {
      {"no such file", "", false, false},
      {"bad header", "VQRX" + plain_bytes.substr(4), false, false},
      {"cut short", plain_bytes.substr(0, plain_bytes.size() - 7), false, false},
      {"cut in half", plain_bytes.substr(0, plain_bytes.size() / 2), false, false},
      {"a scene not in the scene list", plain_bytes, true, false},
      {"the copy would leave under 512 MB free", plain_bytes, false, true},
  };
  int32_t n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    gSceneList.ResetForTest();
    if (!c.unlisted_scene) gSceneList.AddSceneFile("TRACKS\\OVAL\\OVAL.SCN");
    gReplayManager.vcr.freeDisk = nullptr;
    if (c.low_disk) {
      gReplayManager.vcr.freeDisk = [](const char*, int64_t& free_bytes) {
        free_bytes = 515LL * 1024 * 1024;
        return true;
      };
    }
    for (VehicleSlot& s : gDynMan.slots) s.dynamics.controlMode = 7;
    gDynMan.activeCount = 11;
    gPlayerFile.opponents[PlayerFile::kCurrent].value = 20;
    gGame.sessionType = kSessionPractice1;
    const std::string file = dir_.Join("case" + std::to_string(n++) + ".Vcr");
    if (!c.bytes.empty()) {
      ASSERT_TRUE(swtest::WriteFile(file, c.bytes));
    }
    EXPECT_FALSE(Load(file));
    EXPECT_EQ(gReplayManager.mode, 0);
    EXPECT_EQ(gDynMan.slots[0].dynamics.controlMode, 7);
    EXPECT_EQ(gDynMan.slots[48].dynamics.controlMode, 7);
    EXPECT_EQ(gDynMan.activeCount, 11);
    EXPECT_EQ(gPlayerFile.opponents[PlayerFile::kCurrent].value, 20);
    EXPECT_EQ(gGame.sessionType, kSessionPractice1);
    EXPECT_FALSE(plat::PathExists(VcrRecorder::TempPath().c_str()));
  }
  // The good file still loads afterwards.
  gReplayManager.vcr.freeDisk = nullptr;
  EXPECT_TRUE(Load(path_));
  EXPECT_EQ(ReadAll(path_), plain_bytes);
}

TEST_F(ReplayPlayback, ControlsMoveThePlaybackTime) {
  ASSERT_TRUE(Load(path_));
  const float start = gReplayManager.GetStartTime(), end = gReplayManager.GetEndTime();
  const struct {
    int32_t control;
    float moved;   // from start + 10 after one step of 0.1 s
    int32_t after;  // the control after the step
  } kCases[] = {
      {2, -0.33333333f, 2}, {3, -0.16666666f, 3}, {4, -0.1f, 4}, {5, 0.0f, 5},
      {6, 0.1f, 6},         {7, 0.16666666f, 7},  {8, 0.33333333f, 8},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.control);
    gReplayManager.SetControl(ReplayManager::kStop);
    gReplayManager.Seek(start + 10.0f);
    gReplayManager.SetControl(c.control);
    gReplayManager.PlayStep();
    EXPECT_NEAR(gReplayManager.GetTime() - (start + 10.0f), c.moved, 2e-6f);
    if (c.moved != 0.0f) {
      EXPECT_NEAR(gReplayManager.GetElapsed(), c.moved, 2e-6f);
    }
    EXPECT_EQ(gReplayManager.GetControl(), c.after);
    EXPECT_EQ(gReplayManager.IsPlayingForward(), c.control >= 6);
  }
  gReplayManager.SetControl(ReplayManager::kBegin);
  gReplayManager.PlayStep();
  EXPECT_FLOAT_EQ(gReplayManager.GetTime(), start + 0.001f);
  EXPECT_EQ(gReplayManager.GetControl(), ReplayManager::kStop);
  gReplayManager.SetControl(ReplayManager::kEnd);
  gReplayManager.PlayStep();
  EXPECT_FLOAT_EQ(gReplayManager.GetTime(), end - 0.001f);
  EXPECT_EQ(gReplayManager.GetControl(), ReplayManager::kStop);
  // Actions and unknown values leave the control.
  gReplayManager.SetControl(7);
  for (int32_t v : {9, 10, 11, 12, 13, 14, 99, -1}) {
    gReplayManager.SetControl(v);
    EXPECT_EQ(gReplayManager.GetControl(), 7) << v;
  }
  const char* kNames[] = {"Begin", "End", "Reverse Scan (Fast)", "Reverse Scan", "Play Backwards", "Stop", "Play",
                          "Forward Scan", "Forward Scan (Fast)", "Drop Bookmark", "Remove Bookmark"};
  for (int32_t v = 0; v < 11; ++v) EXPECT_STREQ(ReplayManager::ControlName(v), kNames[v]);
  for (int32_t v : {11, 12, 13, 14, 1000}) EXPECT_STREQ(ReplayManager::ControlName(v), "No Description");
}

TEST_F(ReplayPlayback, SeekingWrapsInOneStep) {
  ASSERT_TRUE(Load(path_));
  VcrRecorder& vcr = gReplayManager.vcr;
  // A 60 s range of the same file.
  vcr.start_s = 100.0f;
  vcr.end_s = 160.0f;
  const struct {
    const char* name;
    float from, to;
    float time, previous;
    int32_t loops;
  } kCases[] = {
      {"2 s past the end", 130.0f, 162.0f, 102.0f, 162.0f, 1},
      {"1 s before the start", 130.0f, 99.0f, 159.0f, 190.0f, 0},
      {"inside", 130.0f, 140.0f, 140.0f, 130.0f, 0},
      {"the end itself", 130.0f, 160.0f, 160.0f, 130.0f, 0},
      {"ten lengths past", 130.0f, 100.0f + 60.0f * 10.0f + 5.0f, 105.0f, 165.0f, 10},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    vcr.playTime_s = c.from;
    vcr.loopCount = 0;
    gReplayManager.Seek(c.to);
    EXPECT_NEAR(gReplayManager.GetTime(), c.time, 1e-4f);
    EXPECT_NEAR(vcr.previousTime_s, c.previous, 1e-4f);
    EXPECT_EQ(gReplayManager.GetLoopCount(), c.loops);
  }
  // A huge time or a tiny length costs one step; the count saturates.
  vcr.loopCount = 0;
  vcr.end_s = 100.0f + 1e-5f;
  gReplayManager.Seek(3e38f);
  EXPECT_GE(gReplayManager.GetTime(), vcr.start_s);
  EXPECT_LE(gReplayManager.GetTime(), vcr.end_s);
  EXPECT_EQ(gReplayManager.GetLoopCount(), 2147483647);
  // A length of 0 clamps to the start.
  vcr.end_s = vcr.start_s;
  for (float t : {50.0f, 1e30f, -1e30f, std::nanf("")}) {
    gReplayManager.Seek(t);
    EXPECT_EQ(gReplayManager.GetTime(), vcr.start_s);
  }
  EXPECT_EQ(gReplayManager.GetProgress(), 0.0f);
  vcr.end_s = 200.0f;
  gReplayManager.Seek(125.0f);
  gReplayManager.Advance(-5.0f);
  EXPECT_FLOAT_EQ(gReplayManager.GetTime(), 120.0f);
  EXPECT_FLOAT_EQ(gReplayManager.GetProgress(), 0.2f);
}

TEST_F(ReplayPlayback, RefreshRebuildsOnlyWhenNeeded) {
  ASSERT_TRUE(Load(path_));
  std::vector<std::string> steps;
  race::SetStepProbe([&](const char* name, int32_t car) {
    if (std::strcmp(name, "VehicleSlot::Init") == 0 || std::strcmp(name, "VehicleSlot::Release") == 0)
      steps.push_back(std::string(name) + " " + std::to_string(car));
  });
  // The first step after the load rebuilds at the start: the poses are loaded (the
  // first snapshots come after the start).
  VcrRecorder& vcr = gReplayManager.vcr;
  ASSERT_FALSE(vcr.recordPoses[1][0].HasNewer());
  gReplayManager.PlayStep();
  EXPECT_TRUE(vcr.recordPoses[1][0].HasNewer());
  EXPECT_TRUE(steps.empty());  // the cars the load assigned stay
  // Stopped, the flag clear: nothing is rebuilt.
  vcr.recordPoses[1][0].Clear();
  gReplayManager.PlayStep();
  EXPECT_FALSE(vcr.recordPoses[1][0].HasNewer());
  gReplayManager.Restart();  // sets the flag again
  gReplayManager.PlayStep();
  EXPECT_TRUE(vcr.recordPoses[1][0].HasNewer());
  const float start = gReplayManager.GetStartTime();
  // Past 10 s slot 2 drives another car; past 12 s slot 1 another driver; past 15 s
  // slot 0 has no car. The count stays 3 across slot 2's change.
  gReplayManager.Seek(start + 11.0f);
  gReplayManager.PlayStep();
  EXPECT_EQ(steps, (std::vector<std::string>{"VehicleSlot::Release 2", "VehicleSlot::Init 2"}));
  EXPECT_STREQ(gDynMan.slots[2].GetVehicleFileName(), "ALPHA.VEH");
  EXPECT_EQ(gDynMan.activeCount, 3);
  steps.clear();
  gReplayManager.Seek(start + 13.0f);
  gReplayManager.PlayStep();
  EXPECT_TRUE(steps.empty());
  EXPECT_STREQ(gDynMan.slots[1].name, "Relief driver");
  gReplayManager.Seek(start + 16.0f);
  gReplayManager.PlayStep();
  EXPECT_EQ(steps, (std::vector<std::string>{"VehicleSlot::Release 0"}));
  EXPECT_EQ(gDynMan.slots[0].dynamics.controlMode, -1);
  EXPECT_STREQ(gDynMan.slots[0].name, "");
  EXPECT_EQ(gDynMan.activeCount, 2);
  // Back to the start: slot 0 returns, slot 2 changes back.
  steps.clear();
  gReplayManager.Seek(start + 1.0f);
  gReplayManager.PlayStep();
  EXPECT_EQ(gDynMan.activeCount, 3);
  EXPECT_STREQ(gDynMan.slots[2].GetVehicleFileName(), "GAMMA.VEH");
  EXPECT_STREQ(gDynMan.slots[1].name, "beta driver");
  race::SetStepProbe(nullptr);
}

// After any seek each car's interpolator holds the snapshots around the playback
// time, and the pose handed to the field lies between them.
TEST_F(ReplayPlayback, PosesComeFromTheSnapshotsAroundTheTime) {
  ASSERT_TRUE(Load(path_));
  const float start = gReplayManager.GetStartTime();
  for (float at : {0.6f, 3.3f, 9.9f, 17.2f, 4.0f, 1.05f}) {
    SCOPED_TRACE(at);
    const float t = start + at;
    gReplayManager.Seek(t);
    gReplayManager.PlayStep();
    for (int32_t s = 1; s < 3; ++s) {
      const int32_t r = gReplayManager.vcr.RecordAt(s, t);
      ASSERT_GE(r, 0);
      const VehicleStateInterpolator& p = gReplayManager.vcr.recordPoses[s][static_cast<size_t>(r)];
      ASSERT_TRUE(p.HasOlder());
      ASSERT_TRUE(p.HasNewer());
      EXPECT_LE(p.older.Time(), t);
      EXPECT_GT(p.newer.Time(), t);
      // Snapshots come every 1/8 s: nothing closer was skipped.
      EXPECT_LT(p.newer.Time() - p.older.Time(), 1.0f);
      EventMessage pose;
      ASSERT_TRUE(gReplayManager.SetVehicleFromReplay(s, &pose, -1e38f));
      float x = 0.0f;
      std::memcpy(&x, pose.payload + 28, 4);
      // Recorded at x = 10 s + 5 t.
      EXPECT_NEAR(x, 10.0f * static_cast<float>(s) + 5.0f * t, 0.5f);
    }
  }
  EventMessage pose;
  EXPECT_FALSE(gReplayManager.SetVehicleFromReplay(5, &pose, -1e38f));
  EXPECT_FALSE(gReplayManager.SetVehicleFromReplay(0, &pose, start + 19.0f));  // no car then
}

// The frame's sync of a replayed car (control mode 3) puts its graphics where the
// recording had the car at the playback time, after seeks either way.
TEST_F(ReplayPlayback, TheSyncPutsReplayedCarsAtTheirRecordedPoses) {
  ASSERT_TRUE(Load(path_));
  const float start = gReplayManager.GetStartTime();
  for (float at : {2.2f, 8.7f, 5.1f}) {
    SCOPED_TRACE(at);
    const float t = start + at;
    gReplayManager.Seek(t);
    gReplayManager.PlayStep();
    for (int32_t s = 1; s < 3; ++s) {
      VehicleDynamics& d = gDynMan.slots[s].dynamics;
      ASSERT_EQ(d.controlMode, 3);
      d.graphics.position[0] = d.graphics.position[2] = -1000.0f;
      d.SyncGraphicsAndSound(gReplayManager.GetTime());
      // Recorded at (10 s + 5 t, 0.5, 2 t).
      EXPECT_NEAR(d.graphics.position[0], 10.0f * static_cast<float>(s) + 5.0f * t, 0.5f) << s;
      EXPECT_NEAR(d.graphics.position[2], 2.0f * t, 0.5f) << s;
    }
  }
}

TEST_F(ReplayPlayback, TheEventsWindowPostsWhatWasRecorded) {
  ASSERT_TRUE(Load(path_));
  const float start = gReplayManager.GetStartTime();
  ASSERT_EQ(start, 0.0f);  // the frames' marks are at frame / 8 s
  gReplayManager.PlayStep();  // the load's rebuild at the start: no window
  EXPECT_TRUE(gMarks.empty());
  const struct {
    const char* name;
    float from, to;
    std::vector<int32_t> frames;  // marks dispatched, in order
  } kCases[] = {
      {"forwards one frame", 5.05f, 5.15f, {41}},
      {"forwards over two", 5.05f, 5.3f, {41, 42}},
      {"the ends are inside", 5.0f, 5.125f, {40, 41}},
      {"a long jump forwards: its last 1.667 s", 2.0f, 12.0f,
       {83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95, 96}},
      {"backwards over a message posts it again", 5.3f, 5.0f, {40, 41, 42}},
      {"a long jump backwards: its first 1.667 s", 12.0f, 2.0f,
       {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    gReplayManager.Seek(start + c.from);
    gReplayManager.PlayStep();
    gMarks.clear();
    gMarkOrigins.clear();
    gReplayManager.Seek(start + c.to);
    gReplayManager.PlayStep();
    EXPECT_EQ(gMarks, c.frames);
    for (int32_t o : gMarkOrigins) EXPECT_EQ(o, -1);
    EXPECT_EQ(gOutgoingQueue.Count(), 0);
  }
  // A window that does not fit the queue: it is drained when full and nothing is lost.
  gReplayManager.Seek(start + 2.0f);
  gReplayManager.PlayStep();
  for (int32_t i = 0; i < EventQueue::kMaxHeld - 3; ++i)
    gOutgoingQueue.Post()->EncodeHeader(kMarkCategory, 10, 8, 63, EventMessage::FloatBits(1.0f), 0);
  gMarks.clear();
  const uint64_t lost = gOutgoingQueue.LostCount();
  gReplayManager.Seek(start + 12.0f);
  gReplayManager.PlayStep();
  EXPECT_EQ(gMarks, (std::vector<int32_t>{83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95, 96}));
  EXPECT_EQ(gOutgoingQueue.LostCount(), lost);
  EXPECT_EQ(gOutgoingQueue.Count(), 0);
}

TEST_F(ReplayPlayback, Bookmarks) {
  ASSERT_TRUE(Load(path_));
  VcrRecorder& vcr = gReplayManager.vcr;
  struct Mark {
    float time;
    const char* name;
  };
  const struct {
    const char* name;
    std::vector<Mark> before;
    float at;
    int32_t control;
    std::vector<Mark> after;
    float time;  // the playback time after
  } kCases[] = {
      {"drop on an empty list", {}, 5.0f, 9, {{5.0f, "1"}}, 5.0f},
      {"drop 1.5 s after one replaces it", {{5.0f, "1"}, {9.0f, "2"}}, 6.5f, 9, {{6.5f, "2"}, {9.0f, "2"}}, 6.5f},
      {"drop keeps the list sorted", {{5.0f, "1"}, {9.0f, "2"}}, 2.0f, 9, {{2.0f, "3"}, {5.0f, "1"}, {9.0f, "2"}}, 2.0f},
      {"remove 1 s before and after", {{4.0f, "1"}, {6.0f, "2"}, {9.0f, "3"}}, 5.0f, 10, {{9.0f, "3"}}, 5.0f},
      {"remove at exactly 2 s", {{3.0f, "1"}, {7.0f, "2"}, {7.5f, "3"}}, 5.0f, 10, {{7.5f, "3"}}, 5.0f},
      {"remove all", {{3.0f, "1"}, {7.0f, "2"}}, 5.0f, 11, {}, 5.0f},
      {"next", {{3.0f, "1"}, {7.0f, "2"}}, 5.0f, 12, {{3.0f, "1"}, {7.0f, "2"}}, 7.0f},
      {"next after the last goes to the first", {{3.0f, "1"}, {7.0f, "2"}}, 8.0f, 12, {{3.0f, "1"}, {7.0f, "2"}}, 3.0f},
      {"previous skips one within 2 s", {{3.0f, "1"}, {7.0f, "2"}}, 8.0f, 13, {{3.0f, "1"}, {7.0f, "2"}}, 3.0f},
      {"previous within 2 s after the first goes to the last",
       {{3.0f, "1"}, {7.0f, "2"}}, 4.0f, 13, {{3.0f, "1"}, {7.0f, "2"}}, 7.0f},
      {"next without bookmarks", {}, 4.0f, 12, {}, 4.0f},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    vcr.header.bookmarks.clear();
    for (const Mark& m : c.before) vcr.header.bookmarks.push_back({m.time, m.name});
    vcr.playTime_s = c.at;
    vcr.previousTime_s = 1.25f;
    vcr.loopCount = 0;
    gReplayManager.SetControl(ReplayManager::kStop);
    gReplayManager.SetControl(c.control);
    ASSERT_EQ(gReplayManager.GetBookmarkCount(), static_cast<int32_t>(c.after.size()));
    for (size_t i = 0; i < c.after.size(); ++i) {
      EXPECT_EQ(gReplayManager.GetBookmarkTime(static_cast<int32_t>(i)), c.after[i].time);
      EXPECT_EQ(vcr.header.bookmarks[i].name, c.after[i].name);
    }
    EXPECT_EQ(gReplayManager.GetTime(), c.time);
    // Neither the previous time nor the loop count moves; the control stays.
    EXPECT_EQ(vcr.previousTime_s, 1.25f);
    EXPECT_EQ(gReplayManager.GetLoopCount(), 0);
    EXPECT_EQ(gReplayManager.GetControl(), ReplayManager::kStop);
  }
  EXPECT_EQ(gReplayManager.GetBookmarkTime(-1), -1.0f);
  EXPECT_EQ(gReplayManager.GetBookmarkTime(gReplayManager.GetBookmarkCount()), -1.0f);
  // 255 bookmarks: a drop does nothing (the count is one byte).
  vcr.header.bookmarks.assign(255, ReplayBookmark{1.0f, "x"});
  vcr.bookmarksChanged = false;
  vcr.playTime_s = 1.0f;
  gReplayManager.SetControl(ReplayManager::kDropBookmark);
  EXPECT_EQ(gReplayManager.GetBookmarkCount(), 255);
  EXPECT_FALSE(vcr.bookmarksChanged);
}

// A changed list goes into the played file at Post: the same chunk bytes behind the
// new bookmarks. A write that fails leaves the file as it was.
TEST_F(ReplayPlayback, ChangedBookmarksAreSavedIntoThePlayedFile) {
  ASSERT_TRUE(Load(path_));
  const std::vector<ReplayChunkEntry> index = gReplayManager.vcr.index;
  const int64_t stream = gReplayManager.vcr.tempBytes;
  const std::string old_plain = ReadAll(VcrRecorder::TempPath());
  const float start = gReplayManager.GetStartTime();
  gReplayManager.Seek(start + 4.0f);
  gReplayManager.SetControl(ReplayManager::kDropBookmark);
  gReplayManager.Seek(start + 12.0f);
  gReplayManager.SetControl(ReplayManager::kDropBookmark);
  gGame.phase = Game::kPost;
  gReplayManager.Post();
  VcrRecorder& vcr = gReplayManager.vcr;
  vcr.ResetForTest();
  ASSERT_TRUE(vcr.ReadFile(path_.c_str()));
  ASSERT_EQ(vcr.header.bookmarks.size(), 2u);
  EXPECT_FLOAT_EQ(vcr.header.bookmarks[0].time_s, start + 4.0f);
  EXPECT_EQ(vcr.header.bookmarks[1].name, "2");
  ASSERT_EQ(vcr.index.size(), index.size());
  const std::string new_plain = ReadAll(VcrRecorder::TempPath());
  EXPECT_EQ(new_plain.substr(static_cast<size_t>(vcr.index.front().position)),
            old_plain.substr(static_cast<size_t>(index.front().position)));
  EXPECT_EQ(vcr.tempBytes - vcr.index.front().position, stream - index.front().position);
  // An unchanged list writes nothing.
  const std::string saved = ReadAll(path_);
  vcr.ResetForTest();
  ASSERT_TRUE(Load(path_));
  gGame.phase = Game::kPost;
  gReplayManager.Post();
  EXPECT_EQ(ReadAll(path_), saved);
}

// With the developer setting and the keyboard flag the arrow keys step the time
// (Left is not held at any start mark); without either, the control moves it.
TEST_F(ReplayPlayback, ArrowKeysStepWithTheDeveloperSetting) {
  ASSERT_TRUE(Load(path_));
  swtest::OpenScriptedKeyboard();
  const float start = gReplayManager.GetStartTime();
  const struct {
    const char* name;
    int32_t setting;
    bool flag;
    int32_t key;
    float moved;
    int32_t control;
  } kCases[] = {
      {"left", 1, true, 0xCB, -0.1f, 4},
      {"up", 1, true, 0xC8, 0.0f, 5},
      {"down", 1, true, 0xD0, 0.1f * 0.083333336f, 6},
      {"right", 1, true, 0xCD, 0.1f * 3.34f, 7},
      {"setting 0: the control plays", 0, true, 0xCB, 0.1f, 6},
      {"no keyboard flag: the control plays", 1, false, 0xCB, 0.1f, 6},
      {"no arrow held: the control plays", 1, true, 0x1E, 0.1f, 6},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    gPlayerFile.fidelityUnilateralNeutralizer.value = c.setting;
    if (c.flag) {
      gHWInput.keyboard.modeWord |= Keyboard::kFocusGame;
    } else {
      gHWInput.keyboard.modeWord &= ~Keyboard::kFocusGame;
    }
    swtest::SetKeyEvents({c.key});
    gReplayManager.Seek(start + 0.5f);  // Left may go back past any start mark
    gReplayManager.vcr.playTime_s = start + 0.5f;
    gReplayManager.SetControl(ReplayManager::kPlay);
    gReplayManager.PlayStep();
    EXPECT_NEAR(gReplayManager.GetTime() - (start + 0.5f), c.moved, 2e-6f);
    EXPECT_EQ(gReplayManager.GetControl(), c.control);
  }
  swtest::SetKeyEvents({});
}

// A clip is the stretch between the bookmarks around the playback time, saved as one
// file name in REPLAYDIR without bookmarks; the notice's second passes on the clock.
TEST_F(ReplayPlayback, ClipsAreCutBetweenBookmarks) {
  ASSERT_TRUE(Load(path_));
  VcrRecorder& vcr = gReplayManager.vcr;
  const float start = gReplayManager.GetStartTime();
  const std::string folder = gConfig.replayDir.CStr();
  EXPECT_FALSE(gReplayManager.SaveClip("none"));  // no bookmarks
  vcr.header.bookmarks = {{start + 4.0f, "1"}, {start + 12.0f, "2"}};
  const struct {
    const char* name;
    float at;
    const char* clip;
    const char* file;  // "" when nothing is saved
  } kCases[] = {
      {"between", 8.0f, "My clip", "My clip.Vcr"},
      {"at the first bookmark", 4.0f, "at", "at.Vcr"},
      {"before the first", 2.0f, "early", ""},
      {"after the last", 15.0f, "late", ""},
      {"separators become one file name", 8.0f, "..\\a/b:c", ".._a_b_c.Vcr"},
      {"dots alone", 8.0f, "..", "_.Vcr"},
      {"a name too long is refused, not cut", 8.0f, nullptr, ""},
  };
  const std::string too_long(300, 'x');
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const char* clip = c.clip ? c.clip : too_long.c_str();
    vcr.playTime_s = start + c.at;
    const int64_t before = plat::NowMicros();
    EXPECT_EQ(gReplayManager.SaveClip(clip), *c.file != 0);
    if (!*c.file) {
      EXPECT_FALSE(plat::PathExists((folder + clip + ".Vcr").c_str()));
      continue;
    }
    EXPECT_GE(plat::NowMicros() - before, 1000000);
    const std::string saved = folder + c.file;
    // Read back through a copy in another folder: the played copy stays as it is.
    gConfig.SetReplayDir((dir_.path() + "/check/").c_str());
    plat::MakeDir(gConfig.replayDir.CStr());
    VcrRecorder back;
    const bool read = back.ReadFile(saved.c_str());
    gConfig.SetReplayDir(folder.c_str());
    ASSERT_TRUE(read);
    EXPECT_GE(back.start_s, start + 4.0f);
    EXPECT_LT(back.start_s, start + 4.2f);
    EXPECT_LE(back.index.back().time_s, start + 12.0f);
    EXPECT_GT(back.index.back().time_s, start + 11.8f);
    EXPECT_TRUE(back.header.bookmarks.empty());
    back.temp.Close();
    plat::RemoveFile(saved.c_str());
  }
}

// Seeded seeks for test_replay_playback.py: after each Seek and one PlayStep, every
// car's interpolator snapshots and the marks dispatched, written beside a copy of the
// replay for the independent reader (SW_PLAYBACK_OUT names the folder).
TEST_F(ReplayPlayback, SeeksForTheIndependentReader) {
  const char* out_dir = std::getenv("SW_PLAYBACK_OUT");
  ASSERT_TRUE(Load(path_));
  std::string report;
  char line[256];
  uint32_t seed = 12345u;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
  };
  const float start = gReplayManager.GetStartTime(), length = gReplayManager.GetLength();
  for (int32_t n = 0; n < 40; ++n) {
    // A second inside either end: every car has snapshots on both sides.
    const float p = start + 1.0f + (length - 2.0f) * next();
    const float t = n % 4 == 0 ? p + 0.1f * next() : start + 1.0f + (length - 2.0f) * next();
    gReplayManager.Seek(p);
    gReplayManager.PlayStep();
    gMarks.clear();
    gReplayManager.Seek(t);
    gReplayManager.PlayStep();
    std::snprintf(line, sizeof line, "case %.9g %.9g\n", static_cast<double>(gReplayManager.vcr.previousTime_s),
                  static_cast<double>(gReplayManager.GetTime()));
    report += line;
    for (int32_t s = 0; s < replay::kSlots; ++s) {
      const int32_t r = gReplayManager.vcr.RecordAt(s, gReplayManager.GetTime());
      if (r < 0) continue;
      const VehicleStateInterpolator& poses = gReplayManager.vcr.recordPoses[s][static_cast<size_t>(r)];
      EXPECT_TRUE(poses.HasOlder() && poses.HasNewer()) << s << " at " << gReplayManager.GetTime();
      report += "car " + std::to_string(s);
      for (const EventMessage* m : {&poses.older, &poses.newer}) {
        std::snprintf(line, sizeof line, " %.9g ", static_cast<double>(m->Time()));
        report += line;
        for (int32_t i = 0; i < m->Length(); ++i) {
          std::snprintf(line, sizeof line, "%02x", m->payload[i]);
          report += line;
        }
      }
      report += "\n";
    }
    report += "marks";
    for (int32_t f : gMarks) report += " " + std::to_string(f);
    report += "\n";
  }
  if (!out_dir) return;
  ASSERT_TRUE(swtest::WriteFile(std::string(out_dir) + "/race.Vcr", ReadAll(path_)));
  ASSERT_TRUE(swtest::WriteFile(std::string(out_dir) + "/seeks.txt", report));
}


// For test_replay_compression.py. Without SW_PLAYBACK_PLAY: the saved replay's own
// bytes into SW_PLAYBACK_OUT. With it (files joined by ':'): each file is played and
// every car's pose after a Seek and one PlayStep at 200 seeded times is written to
// SW_PLAYBACK_OUT/<file name>.poses, one line a time.
TEST_F(ReplayPlayback, PosesForTheCompressionCheck) {
  const char* out_dir = std::getenv("SW_PLAYBACK_OUT");
  const char* play = std::getenv("SW_PLAYBACK_PLAY");
  if (!out_dir) GTEST_SKIP() << "run by test_replay_compression.py";
  std::string raw;
  if (!play) {
    ASSERT_TRUE(swtest::ReadFile(plat::ResolvePath(path_.c_str()), raw));
    ASSERT_TRUE(swtest::WriteFile(std::string(out_dir) + "/race.Vcr", raw));
    return;
  }
  std::string files = play;
  for (size_t from = 0; from <= files.size();) {
    size_t to = files.find(':', from);
    if (to == std::string::npos) to = files.size();
    const std::string source = files.substr(from, to - from);
    from = to + 1;
    SCOPED_TRACE(source);
    const std::string name = source.substr(source.find_last_of('/') + 1);
    // Played from the replay folder, as the front end hands them over.
    ASSERT_TRUE(swtest::ReadFile(source, raw));
    ASSERT_TRUE(swtest::WriteFile(dir_.Join("VCR/" + name), raw));
    // Each file from the same fresh field.
    gReplayManager.Exit();
    FreshField();
    ASSERT_TRUE(Load(dir_.Join("VCR/" + name)));
    std::string report;
    char line[256];
    uint32_t seed = 2024u;
    const float start = gReplayManager.GetStartTime(), length = gReplayManager.GetLength();
    for (int32_t n = 0; n < 200; ++n) {
      seed = seed * 1664525u + 1013904223u;
      const float t = start + length * static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
      gReplayManager.Seek(t);
      gReplayManager.PlayStep();
      std::snprintf(line, sizeof line, "%.9g", static_cast<double>(gReplayManager.GetTime()));
      report += line;
      for (int32_t s = 0; s < 3; ++s) {
        EventMessage pose;
        report += " ";
        if (!gReplayManager.SetVehicleFromReplay(s, &pose, -1e38f)) {
          report += "-";
          continue;
        }
        for (int32_t i = 0; i < pose.Length(); ++i) {
          std::snprintf(line, sizeof line, "%02x", pose.payload[i]);
          report += line;
        }
      }
      report += "\n";
    }
    ASSERT_TRUE(swtest::WriteFile(std::string(out_dir) + "/" + name + ".poses", report));
  }
}

}  // namespace
