// The instant replay in an offline race the recorder is recording: its refusals, the
// range it shows, the keys, one frame's steps, what it does around the loop and what it
// gives back to the live race afterwards.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ai/pit_crew.h"
#include "audio/sound.h"
#include "common/data_file.h"
#include "engine/instance.h"
#include "engine/scene.h"
#include "engine/vidman.h"
#include "frontend/options.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "presentation/Replay.h"
#include "presentation/camera.h"
#include "presentation/camera_manager.h"
#include "presentation/message_display.h"
#include "presentation/util.h"
#include "race/collision_world.h"
#include "race/dynman.h"
#include "race/event_queue.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/hwinput.h"
#include "shell/plrfile.h"
#include "shell/vehicle_list.h"
#include "tests/support/input_support.h"
#include "tests/support/replay_support.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

namespace {

constexpr float kRecordFrame_s = 0.125f;
constexpr double kShowFrame_s = 0.05;
constexpr const char* kPrefix = "InstantReplay:";
constexpr int32_t kKeyUp = 0xC8, kKeyLeft = 0xCB, kKeyRight = 0xCD, kKeyDown = 0xD0;
constexpr int32_t kMarkCategory = 4, kMarkSubtype = 9;

// What a scripted frame presses: arrows held, Escape, the instant-replay control.
struct Keys {
  std::vector<int32_t> codes;
  bool control = false;
};

const char kCameras[] =
    "tvkCam=COCKPIT\n{\nType=Local\nGroup=Onboard\n}\n"
    "tvkCam=ROOFCAM\n{\nType=Local\nGroup=Onboard\n}\n"
    "tvkCam=CHASECAM\n{\nType=Local\nGroup=Onboard\n}\n"
    "tvkCam=TV1\n{\nType=World\nGroup=Trackside\n}\n"
    "tvkCam=TV2\n{\nType=World\nGroup=Trackside\n}\n";

class InstantReplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    dir_.Enter();
    plat::SetClock(&clock_);
    for (const char* car : {"alpha", "beta", "gamma"})
      swtest::WriteFile(dir_.Join(std::string("Season04/Vehicles/") + car + "/" + car + ".veh"),
                        std::string("Driver=\"") + car + " driver\"\n");
    ASSERT_EQ(gVehicleList.Scan(), 3);
    gConfig.SetReplayDir((dir_.path() + "/VCR/").c_str());
    gConfig.SetSoundDir("Sounds");
    for (int32_t i = 0; i < DynMan::kSlotCount; ++i) {
      gDynMan.slots[i].SetSlotId(i);
      gDynMan.slots[i].dynamics.controlMode = -1;
    }
    for (int32_t s = 0; s < 3; ++s) {
      gDynMan.slots[s].AssignVehicle(s);
      gDynMan.slots[s].dynamics.controlMode = s == 1 ? 0 : 1;
    }
    gDynMan.activeCount = 3;
    gDynMan.BuildActiveList();
    gDynMan.SetPlayerVehicle(1);
    gDynMan.SetCurrentVehicle(1);
    ASSERT_TRUE(swtest::WriteFile(dir_.Join("c.cam"), kCameras));
    ASSERT_TRUE(gCameraManager.ReadCameraFile("c.cam"));
    ASSERT_TRUE(gCameraManager.SelectByName("COCKPIT"));
    keyboard_ = swtest::OpenScriptedKeyboard();
    gHWInput.keyboard.modeWord |= Keyboard::kFocusGame;
    gPlayerFile.musicVolume.value = 0.5f;
    gGame.racePhase = 5;
    swtest::StartQuickRaceRecording();
    ASSERT_EQ(gReplayManager.mode, 1);
    gSound.SetMusicProbe([this](const char* call, float seconds) {
      if (std::strcmp(call, "UpdateMusic") != 0) music_.push_back(std::string(call) + " " + std::to_string(seconds));
    });
    gGame.SetStepHook([this](const char* name, int32_t car, const std::function<int32_t()>& real) {
      return Step(name, car, real);
    });
  }
  void TearDown() override {
    gGame.SetStepHook(nullptr);
    gSound.SetMusicProbe(nullptr);
    swtest::ResetAllManagers();
    plat::SetClock(nullptr);
  }

  // The instant replay's steps are recorded and stood in for, but the on-screen step
  // (the letterbox moves there); input comes from the script, the frame time is fixed.
  int32_t Step(const char* name, int32_t, const std::function<int32_t()>& real) {
    if (std::strncmp(name, kPrefix, std::strlen(kPrefix)) != 0) return real();
    const std::string step = name + std::strlen(kPrefix);
    steps_.push_back(step);
    if (step == "HWInput::Update") {
      const Keys keys = script_ ? script_(frame_) : Keys{};
      swtest::SetKeyEvents(keys.codes);
      gHWInput.controls[ReplayManager::kInstantReplayControl].state = keys.control ? 1 : 0;
    } else if (step == "VidMan::Update") {
      gVidMan.frameTime = kShowFrame_s;
      clock_.Advance(static_cast<int64_t>(kShowFrame_s * 1e6));
      times_.push_back(gReplayManager.GetTime());
      progress_.push_back(gReplayManager.GetProgress());
      letterbox_.push_back(gLetterbox.Amount());
      ++frame_;
      if (frame_ > 100000) ADD_FAILURE() << "the instant replay did not end";
    } else if (step == "OnScreen::Update") {
      return real();
    } else if (step == "DynMan::StepVehicles" && carSteps_) {
      const int32_t r = real();
      carSteps_(frame_);
      return r;
    }
    if (frame_ > 100000) gHWInput.controls[ReplayManager::kInstantReplayControl].state = 1;
    return 0;
  }

  // Recorded frames from race time `from` while below `until`, each posting a mark
  // (its frame number in the payload) as race control does.
  void RecordFrames(float from, float until) {
    for (float t = from; t < until; t += kRecordFrame_s) {
      for (int32_t s = 0; s < 3; ++s) {
        const float p[3] = {10.0f * static_cast<float>(s) + 5.0f * t, 0.5f, 2.0f * t};
        const float a[3] = {0.0f, 0.0f, 0.0f};
        gDynMan.slots[s].dynamics.SetPose(p, a);
      }
      gVidMan.raceClock = t;
      gOutgoingQueue.ResetForTest();
      EventMessage* m = gOutgoingQueue.Post();
      m->EncodeHeader(kMarkCategory, kMarkSubtype, 8, 63, EventMessage::FloatBits(t), 0);
      std::memcpy(m->payload, &recorded_, 4);
      ++recorded_;
      gReplayManager.Record();
      gReplayManager.Update();
      gOutgoingQueue.ResetForTest();
      clock_.Advance(static_cast<int64_t>(kRecordFrame_s * 1e6));
    }
  }

  // One instant replay with scripted keys; the frames' playback times and progress.
  bool Show(float length, std::function<Keys(int32_t)> script) {
    script_ = std::move(script);
    frame_ = 0;
    steps_.clear();
    times_.clear();
    progress_.clear();
    letterbox_.clear();
    music_.clear();
    const bool shown = gReplayManager.InstantReplay(length);
    script_ = nullptr;
    return shown;
  }
  // The frames that ran the key loop: after the 0.75 s hold in (15 frames of 0.05 s).
  static constexpr int32_t kHoldIn = 15, kHoldOut = 23;

  swtest::ScopedTempDir dir_;
  plat::ManualClock clock_{1000000};
  std::shared_ptr<plat::input::Script> keyboard_;
  std::function<Keys(int32_t)> script_;
  // Set: the frame's car step runs, then this looks at the cars.
  std::function<void(int32_t)> carSteps_;
  int32_t frame_ = 0;
  int32_t recorded_ = 0;
  std::vector<std::string> steps_;
  std::vector<float> times_, progress_, letterbox_;
  std::vector<std::string> music_;
};

Keys Press(bool control) { return Keys{{}, control}; }

// Refused without a change: the front end, the race before the field is released, the
// countdown, a network game; the disk stop says why.
TEST_F(InstantReplayTest, Refusals) {
  RecordFrames(0.0f, 30.0f);
  const struct {
    const char* name;
    bool frontEnd;
    int32_t session, racePhase;
    float countdown;
    bool network, diskStop;
    int32_t lines;  // "Instant replays disabled, out of recording space" at level 3
  } kCases[] = {
      {"front end active", true, kSessionRace, 5, 0.0f, false, false, 0},
      {"race phase 4", false, kSessionRace, 4, 0.0f, false, false, 0},
      {"countdown running", false, kSessionRace, 5, 1.5f, false, false, 0},
      {"network game", false, kSessionRace, 5, 0.0f, true, false, 0},
      {"out of recording space", false, kSessionRace, 5, 0.0f, false, true, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    gMessageDisplay.ResetForTest();
    gOptions.frontEndActive = c.frontEnd;
    gGame.sessionType = c.session;
    gGame.racePhase = c.racePhase;
    gVidMan.countdown = c.countdown;
    gNetComm.Impl().networkMode = c.network ? NetComm::kHost : NetComm::kNone;
    gReplayManager.vcr.diskStop = c.diskStop;
    const int64_t at = gReplayManager.vcr.temp.Tell();
    EXPECT_FALSE(Show(15.0f, [](int32_t) { return Keys{}; }));
    EXPECT_TRUE(steps_.empty());
    EXPECT_EQ(gReplayManager.mode, 1);
    EXPECT_FALSE(gGame.paused);
    EXPECT_EQ(std::string(gCameraManager.GetCurrent()->GetName()), "COCKPIT");
    EXPECT_EQ(gReplayManager.vcr.temp.Tell(), at);
    int32_t lines = 0;
    for (const MessageDisplay::Line& line : gMessageDisplay.Lines())
      lines += line.text == "Instant replays disabled, out of recording space" && line.level == 3;
    EXPECT_EQ(lines, c.lines);
  }
  gOptions.frontEndActive = false;
  gVidMan.countdown = 0.0f;
  gNetComm.Impl().networkMode = NetComm::kNone;
  gReplayManager.vcr.diskStop = false;
  // Outside a race the phase does not matter.
  gGame.sessionType = kSessionPractice1;
  gGame.racePhase = 0;
  EXPECT_TRUE(Show(15.0f, [](int32_t f) { return Press(f == kHoldIn + 2); }));
}

// The shown range is the length clamped to 10..180 s back from the live race; the
// progress runs over it; playing forward ends at the live race.
TEST_F(InstantReplayTest, LengthRangeAndProgress) {
  RecordFrames(0.0f, 200.0f);
  const struct {
    float length, shown;
  } kCases[] = {{5.0f, 10.0f}, {15.0f, 15.0f}, {200.0f, 180.0f}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.length);
    ASSERT_TRUE(Show(c.length, [](int32_t) { return Keys{}; }));
    const float live = gReplayManager.vcr.instantLive_s;
    EXPECT_NEAR(live, 200.0f - kRecordFrame_s, 0.2f);
    ASSERT_GT(times_.size(), static_cast<size_t>(kHoldIn + kHoldOut));
    // The first key frame plays one frame on from the start mark.
    EXPECT_NEAR(times_[kHoldIn], live - c.shown + kShowFrame_s, 1e-3f);
    EXPECT_NEAR(progress_[kHoldIn], kShowFrame_s / c.shown, 1e-3f);
    // It ends by itself at the live race after length / frame frames.
    const size_t key_frames = times_.size() - kHoldIn - kHoldOut - 1;
    EXPECT_NEAR(static_cast<double>(key_frames), c.shown / kShowFrame_s, 1.0);
    EXPECT_FLOAT_EQ(times_[times_.size() - kHoldOut - 2], live);
    EXPECT_FLOAT_EQ(progress_[times_.size() - kHoldOut - 2], 1.0f);
    EXPECT_EQ(gReplayManager.mode, 1);
    EXPECT_FALSE(gReplayManager.IsInstantReplay());
  }
}

// The keys: Left back but never before the start mark, Up still, Down slow, Right
// fast; the control again, or Escape with the keyboard, ends it.
TEST_F(InstantReplayTest, Keys) {
  RecordFrames(0.0f, 60.0f);
  const struct {
    const char* name;
    int32_t key;
    float perFrame;  // movement of one key frame
    int32_t control;
  } kCases[] = {
      {"left", kKeyLeft, -static_cast<float>(kShowFrame_s), 4},
      {"up", kKeyUp, 0.0f, ReplayManager::kStop},
      {"down", kKeyDown, static_cast<float>(kShowFrame_s) * 0.083333336f, 6},
      {"right", kKeyRight, static_cast<float>(kShowFrame_s) * 3.34f, 7},
      {"no key", 0x1E, static_cast<float>(kShowFrame_s), 6},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    int32_t control = -1;
    ASSERT_TRUE(Show(15.0f, [&](int32_t f) {
      if (f == kHoldIn + 6) control = gReplayManager.GetControl();
      if (f >= kHoldIn + 8) return Press(true);
      // Two frames played forward first, then the key.
      return f < kHoldIn + 2 ? Keys{} : Keys{{c.key}, false};
    }));
    const float mark = gReplayManager.vcr.instantStart_s;
    // Frame kHoldIn + 2 read the key that frame kHoldIn + 3 steps with.
    for (int32_t f = kHoldIn + 4; f <= kHoldIn + 8; ++f) {
      const float want = std::max(mark, times_[kHoldIn + 3] + c.perFrame * static_cast<float>(f - kHoldIn - 3));
      EXPECT_NEAR(times_[f], want, 1e-4f) << f;
    }
    EXPECT_EQ(control, c.control);
    // The control ended it at once: the hold out follows the eighth key frame.
    EXPECT_EQ(times_.size(), static_cast<size_t>(kHoldIn + 9 + kHoldOut + 1));
  }
  // Escape only with the game's keyboard.
  ASSERT_TRUE(Show(15.0f, [](int32_t f) { return f >= kHoldIn + 3 ? Keys{{HWInput::kKeyEscape}, false} : Keys{}; }));
  EXPECT_EQ(times_.size(), static_cast<size_t>(kHoldIn + 4 + kHoldOut + 1));
  gHWInput.keyboard.modeWord &= ~Keyboard::kFocusGame;
  ASSERT_TRUE(Show(15.0f, [](int32_t f) {
    if (f >= kHoldIn + 10) return Press(true);
    return f >= kHoldIn + 3 ? Keys{{HWInput::kKeyEscape, kKeyLeft}, false} : Keys{};
  }));
  EXPECT_EQ(times_.size(), static_cast<size_t>(kHoldIn + 11 + kHoldOut + 1));
  // Without the keyboard the arrows are not read: it played on.
  EXPECT_GT(times_[kHoldIn + 9], times_[kHoldIn + 3]);
}

// One frame passes its steps in a fixed order through the game's hook.
TEST_F(InstantReplayTest, OneFrameStepsInOrder) {
  RecordFrames(0.0f, 30.0f);
  ASSERT_TRUE(Show(15.0f, [](int32_t f) { return Press(f == kHoldIn); }));
  const std::vector<std::string> kFrame = {"SpecialFX::Update",     "AIDatabase::Update", "Steward::Update",
                                           "HWInput::Update",       "DynMan::StepVehicles", "CameraManager::Update",
                                           "Sound::Update",         "OnScreen::Update",   "VidMan::Update",
                                           "OSMan::PumpMessages"};
  ASSERT_EQ(steps_.size() % kFrame.size(), 0u);
  for (size_t i = 0; i < steps_.size(); ++i) ASSERT_EQ(steps_[i], kFrame[i % kFrame.size()]) << i;
  EXPECT_EQ(steps_.size() / kFrame.size(), static_cast<size_t>(kHoldIn + 1 + kHoldOut + 1));
}

// Around the loop: the letterbox and the music in and out on frame time, trackside
// cameras during, and the live race given back as it was.
TEST_F(InstantReplayTest, AroundTheLoop) {
  RecordFrames(0.0f, 30.0f);
  VehicleSlot& car = gDynMan.slots[2];
  car.dynamics.graphics.tyresShown = false;
  car.dynamics.graphics.driverShown = false;
  car.dynamics.graphics.SetPartState(2, true);
  car.SetOnTrack(false);
  gDynMan.SetCurrentVehicle(2);
  // Not the first of its group: it comes back by name.
  ASSERT_TRUE(gCameraManager.SelectByName("CHASECAM"));
  std::string camera_during;
  bool paused_during = false;
  int32_t mode_during = 0, car_mode_during = 0;
  bool tyres_during = false;
  ASSERT_TRUE(Show(15.0f, [&](int32_t f) {
    if (f == kHoldIn + 2) {
      camera_during = gCameraManager.GetCurrent()->GetGroup();
      paused_during = gGame.paused;
      mode_during = gReplayManager.mode;
      car_mode_during = car.dynamics.controlMode;
      tyres_during = car.dynamics.graphics.tyresShown;
      car.dynamics.graphics.SetPartState(2, false);
      car.dynamics.graphics.SetPartState(3, true);
    }
    return Press(f == kHoldIn + 4);
  }));
  EXPECT_STRCASEEQ(camera_during.c_str(), "Trackside");
  EXPECT_TRUE(paused_during);
  EXPECT_EQ(mode_during, 2);
  EXPECT_EQ(car_mode_during, 3);
  EXPECT_TRUE(tyres_during);
  // The bars move by the frame time before each frame: all in one frame after the
  // 0.75 s hold; out at the last frame of the 1.125 s one, before the final frame.
  EXPECT_LT(letterbox_[kHoldIn - 1], 1.0f);
  EXPECT_FLOAT_EQ(letterbox_[kHoldIn], 1.0f);
  EXPECT_GT(letterbox_[letterbox_.size() - 3], 0.0f);
  EXPECT_FLOAT_EQ(letterbox_[letterbox_.size() - 2], 0.0f);
  EXPECT_EQ(music_, (std::vector<std::string>{"FadeInMusic 0.750000", "FadeOutMusic 1.125000"}));
  // Given back.
  EXPECT_EQ(std::string(gCameraManager.GetCurrent()->GetName()), "CHASECAM");
  EXPECT_EQ(gDynMan.currentSlot, &car);
  EXPECT_EQ(car.dynamics.controlMode, 1);
  EXPECT_EQ(gDynMan.slots[1].dynamics.controlMode, 0);
  EXPECT_FALSE(car.dynamics.graphics.tyresShown);
  EXPECT_FALSE(car.dynamics.graphics.driverShown);
  EXPECT_TRUE(car.dynamics.graphics.IsPartDetached(2));
  EXPECT_FALSE(car.dynamics.graphics.IsPartDetached(3));
  EXPECT_FALSE(car.HasFlag(VehicleSlot::kOnTrack));
  EXPECT_TRUE(gDynMan.slots[0].HasFlag(VehicleSlot::kOnTrack));
  EXPECT_FALSE(gGame.paused);
  EXPECT_EQ(gReplayManager.mode, 1);
  // A trackside camera before: only its group comes back; music off: no fades.
  gPlayerFile.musicVolume.value = 0.0f;
  gCameraManager.SelectByName("TV2");
  gGame.SetPaused(true);
  ASSERT_TRUE(Show(15.0f, [](int32_t f) { return Press(f == kHoldIn + 1); }));
  EXPECT_STRCASEEQ(gCameraManager.GetCurrent()->GetGroup(), "Trackside");
  EXPECT_TRUE(music_.empty());
  EXPECT_TRUE(gGame.paused);
}

// The frame's car step poses the replayed cars where they were at the playback time;
// the player's pit crew hides while it shows. Afterwards both are as in the live race.
TEST_F(InstantReplayTest, ReplayedCarsMoveAndTheCrewHides) {
  for (int32_t s = 0; s < 3; ++s) gCollisionWorld.AddVehicle(gDynMan.slots[s].dynamics);
  RecordFrames(0.0f, 30.0f);
  VornScene scene;
  VornInstance crew;
  gVidMan.trackScene = &scene;
  gPitCrew.root = &crew;
  gPitCrew.scene = &scene;
  struct Seen {
    float t;
    float x[3], z[3];
    bool crewShown;
  };
  std::vector<Seen> seen;
  carSteps_ = [&seen, &crew](int32_t) {
    Seen v{gReplayManager.GetTime(), {}, {}, (crew.flags & VornInstance::kHidden) == 0};
    for (int32_t s = 0; s < 3; ++s) {
      v.x[s] = gDynMan.slots[s].dynamics.graphics.position[0];
      v.z[s] = gDynMan.slots[s].dynamics.graphics.position[2];
    }
    seen.push_back(v);
  };
  // Played for 40 frames of 0.05 s, then a step back with Left.
  const bool shown = Show(15.0f, [](int32_t f) {
    Keys k = Press(f == kHoldIn + 60);
    if (f > kHoldIn + 40) k.codes = {kKeyLeft};
    return k;
  });
  carSteps_ = nullptr;
  const bool crew_after = (crew.flags & VornInstance::kHidden) == 0;
  gPitCrew.root = nullptr;
  gPitCrew.scene = nullptr;
  gVidMan.trackScene = nullptr;
  for (int32_t s = 0; s < 3; ++s) gCollisionWorld.RemoveVehicle(gDynMan.slots[s].dynamics);
  ASSERT_TRUE(shown);
  ASSERT_GT(seen.size(), static_cast<size_t>(kHoldIn + 60));
  float lowest = 1e9f, highest = -1e9f;
  for (size_t f = 0; f + 1 < seen.size(); ++f) {
    const Seen& v = seen[f];
    SCOPED_TRACE(testing::Message() << "frame " << f << " at " << v.t);
    EXPECT_FALSE(v.crewShown);
    // Recorded at (10 s + 5 t, 0.5, 2 t) every 1/8 s.
    for (int32_t s = 0; s < 3; ++s) {
      EXPECT_NEAR(v.x[s], 10.0f * static_cast<float>(s) + 5.0f * v.t, 0.5f) << s;
      EXPECT_NEAR(v.z[s], 2.0f * v.t, 0.5f) << s;
    }
    lowest = std::min(lowest, v.t);
    highest = std::max(highest, v.t);
  }
  // It showed a stretch of the race well before the live end, not one frozen pose.
  EXPECT_LT(lowest, 16.0f);
  EXPECT_GT(highest - lowest, 1.5f);
  EXPECT_TRUE(crew_after);
  for (int32_t s = 0; s < 3; ++s)
    EXPECT_NEAR(gDynMan.slots[s].dynamics.graphics.position[0], 10.0f * static_cast<float>(s) + 5.0f * 29.875f, 0.5f)
        << s;
}

// Nothing recorded yet: it ends at once and no car changes.
TEST_F(InstantReplayTest, NothingRecordedEndsAtOnce) {
  gDynMan.slots[2].dynamics.graphics.tyresShown = false;
  EXPECT_FALSE(Show(15.0f, [](int32_t) { return Keys{}; }));
  EXPECT_TRUE(steps_.empty());
  EXPECT_EQ(gDynMan.slots[2].dynamics.controlMode, 1);
  EXPECT_FALSE(gDynMan.slots[2].dynamics.graphics.tyresShown);
  EXPECT_EQ(gReplayManager.mode, 1);
  EXPECT_FALSE(gGame.paused);
}

// Started by the control in the replay's update step, outside network games; its
// frames record nothing and the recording goes on where it was. The race saved after
// two instant replays is read by the independent reader (test_instant_replay.py).
TEST_F(InstantReplayTest, TheRecordingGoesOnAfterIt) {
  RecordFrames(0.0f, 20.0f);
  int64_t at = -1;
  size_t chunks = 0;
  script_ = [&](int32_t f) {
    if (f == kHoldIn) {
      at = gReplayManager.vcr.temp.Tell();
      chunks = gReplayManager.vcr.index.size();
    }
    return Press(f == kHoldIn + 5);
  };
  int32_t shown = 0;
  for (int32_t n = 0; n < 2; ++n) {
    gHWInput.controls[ReplayManager::kInstantReplayControl].state = 1;
    frame_ = 0;
    at = -1;
    gReplayManager.Update();
    shown += frame_ > kHoldIn;
    // The frames recorded nothing; the writer is where the start's flush left it.
    EXPECT_EQ(gReplayManager.vcr.temp.Tell(), at);
    EXPECT_EQ(gReplayManager.vcr.index.size(), chunks);
    gHWInput.controls[ReplayManager::kInstantReplayControl].state = 0;
    RecordFrames(20.0f + 10.0f * static_cast<float>(n), 30.0f + 10.0f * static_cast<float>(n));
  }
  script_ = nullptr;
  EXPECT_EQ(shown, 2);
  gGame.phase = Game::kPost;
  gReplayManager.Post();
  const std::string path = ReplayManager::TrackFileName();
  ASSERT_TRUE(plat::IsRegularFile(path.c_str()));
  if (const char* out = std::getenv("SW_INSTANT_REPLAY_OUT")) {
    // Unpacked through the game path; the reader takes plain bytes as well.
    DataFile in;
    ASSERT_TRUE(in.OpenRead(path.c_str(), false));
    std::string bytes;
    char buf[65536];
    for (size_t n; (n = in.Read(buf, sizeof buf)) > 0;) bytes.append(buf, n);
    ASSERT_TRUE(swtest::WriteFile(std::string(out) + "/race.Vcr", bytes));
    FILE* f = std::fopen((std::string(out) + "/marks.txt").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "%d\n", recorded_);
    std::fclose(f);
  }
}

}  // namespace
