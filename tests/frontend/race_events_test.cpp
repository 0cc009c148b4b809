// The front end's in-race events on the headless device: the popups' fades as
// recorded sprite draws, the race end of the player's car, the leader's lap
// notice, the jet flyover and the pre-race music, on a client with a local
// player's car and on the server without one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/scoring.h"
#include "ai/steward.h"
#include "audio/sound.h"
#include "common/key_tree.h"
#include "engine/mas.h"
#include "engine/polygon.h"
#include "engine/vidman.h"
#include "frontend/options.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "audio/stream.h"
#include "platform/audio/audio.h"
#include "presentation/Replay.h"
#include "presentation/camera_manager.h"
#include "presentation/hud.h"
#include "engine/texture.h"
#include "race/dynman.h"
#include "race/event_dispatch.h"
#include "race/event_queue.h"
#include "race/step_probe.h"
#include "shell/autolaunch.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "tests/presentation/toolkit_fixture.h"

namespace {

constexpr int kCar = 2;
constexpr float kFrame = 1.0f / 60.0f;
constexpr int kClient = 3;  // the network mode of a client in a network game

class RaceEventsTest : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    race::SetStepProbe([this](const char* name, int32_t car) { calls.push_back(std::string(name) + "@" + std::to_string(car)); });
    gGame.phase = Game::kRun;
    gGame.sessionType = kSessionRace;
    gGame.racePhase = 5;
    gVidMan.frameTime = kFrame;
  }
  void TearDown() override {
    race::SetStepProbe(nullptr);
    ToolkitTest::TearDown();
  }
  // Four AI cars; with `player` the local player drives kCar on a client, without
  // it this is the dedicated server.
  void Field(bool player) {
    gDynMan.ResetAllSlots();
    gDynMan.fieldPreset = true;
    for (int i = 0; i < 4; ++i) gDynMan.slots[i].dynamics.SetControlMode(1, false);
    gDynMan.activeCount = gDynMan.BuildActiveList();
    gNetComm.Impl().dedicatedFlag = !player;
    gDynMan.playerSlot = &gDynMan.slots[player ? kCar : 0];
    if (player) gDynMan.slots[kCar].dynamics.SetControlMode(0, false);
    for (int i = 0; i < gDynMan.ActiveCountBounded(); ++i)
      if (gDynMan.activeList[i] == gDynMan.playerSlot) gDynMan.playerIndex = i;
  }
  int Count(const std::string& call) const {
    int n = 0;
    for (const auto& c : calls) n += c == call;
    return n;
  }
  void WritePopups() {
    gConfig.SetSeasonDir("SEASON\\");
    WriteArchive("season/ingame.mas", {{"POPUPquit0000.tga", Tga(), false}, {"POPUPrestart.tga", Tga(), false}});
  }
  std::vector<std::string> calls;
};

// Width of the restart popup's polygon in pixels.
float RestartPopupWidth() {
  const VornPolygon* p = gOptions.RestartPopup()->Polygon();
  float left = 0, right = 0;
  if (!p || p->GetVertex(0, &left, nullptr, nullptr, nullptr, nullptr, nullptr) != 0 ||
      p->GetVertex(2, &right, nullptr, nullptr, nullptr, nullptr, nullptr) != 0)
    return -1.0f;
  return right - left;
}

// The rectangle of the screen's pixels that are not black.
swtest::PixelBox DrawnBox() {
  return swtest::ScreenBoxWhere([](uint32_t c) { return c != 0; });
}

TEST_F(RaceEventsTest, PopupsLoadFromTheSeasonArchive) {
  OpenDisplay(800, 600);
  gOptions.Init();  // no archive yet
  ASSERT_NE(gOptions.RestartPopup(), nullptr);
  EXPECT_FALSE(gOptions.RestartPopup()->Loaded());
  EXPECT_FALSE(gOptions.QuitPopup()->Loaded());
  gOptions.RequestRestartPopup();
  swtest::ClearDrawLog();
  gOptions.UpdateInRacePopups();
  EXPECT_EQ(swtest::PolygonDraws(), 0);

  WritePopups();
  gOptions.Init();
  EXPECT_TRUE(gOptions.RestartPopup()->Loaded());
  EXPECT_TRUE(gOptions.QuitPopup()->Loaded());
  EXPECT_STREQ(gOptions.RestartPopup()->GetName(), "FTCH20BLK");
  ASSERT_NE(gOptions.QuitPopup()->Texture(), nullptr);
  EXPECT_STREQ(gOptions.QuitPopup()->Texture()->name, "POPUPQUIT0000.TGA");

  gOptions.Post();
  EXPECT_FALSE(gOptions.RestartPopup()->Loaded());
  EXPECT_EQ(gOptions.restartLevel, 0.0f);
}

TEST_F(RaceEventsTest, PopupsFadeAtSixPerSecond) {
  OpenDisplay(800, 600);
  WritePopups();
  gOptions.Init();
  gOptions.RequestRestartPopup();
  // Ten frames of 1/60 s: the level reaches 1 at the tenth and stays there.
  const float widths[] = {48, 96, 144, 192, 240, 288, 336, 384, 432, 480, 480};
  for (float w : widths) {
    swtest::ClearScreen();
    swtest::ClearDrawLog();
    gOptions.UpdateInRacePopups();
    ASSERT_EQ(swtest::PolygonDraws(), 1);
    EXPECT_NEAR(RestartPopupWidth(), w, 1.0f);
  }
  // Full size: 0.6 x 0.2 of 800 x 600 centred at (400, 300), on the screen.
  const swtest::PixelBox box = DrawnBox();
  EXPECT_NEAR(box.left, 160, 1);
  EXPECT_NEAR(box.top, 240, 1);
  EXPECT_NEAR(box.Width(), 480, 1);
  EXPECT_NEAR(box.Height(), 120, 1);
  EXPECT_EQ(box.count, box.Width() * box.Height());
  EXPECT_FLOAT_EQ(gOptions.restartLevel, 1.0f);

  // Cleared at 0.5: it shrinks from there and is gone after three frames.
  gOptions.restartLevel = 0.5f;
  gOptions.requestRestartPopup = 0;
  const float shrinking[] = {192, 144, 96, 48, 0};
  for (float w : shrinking) {
    swtest::ClearDrawLog();
    gOptions.UpdateInRacePopups();
    ASSERT_EQ(swtest::PolygonDraws(), 1);
    EXPECT_NEAR(RestartPopupWidth(), w, 1.0f);
  }
  swtest::ClearDrawLog();
  gOptions.UpdateInRacePopups();
  EXPECT_EQ(swtest::PolygonDraws(), 0);
}

TEST_F(RaceEventsTest, WhenEachPopupShows) {
  OpenDisplay(800, 600);
  WritePopups();
  gOptions.Init();
  const struct {
    const char* name;
    int hold;
    bool request;
    int session;
    int mode;
    bool replay;
    int draws;
  } cases[] = {
      {"restart requested", 0, true, kSessionRace, PlayerFile::kQuick, false, 1},
      {"both", 2, true, kSessionRace, PlayerFile::kQuick, false, 2},
      {"quit at hold 2", 2, false, kSessionRace, PlayerFile::kQuick, false, 1},
      {"hold 1 is no quit", 1, false, kSessionRace, PlayerFile::kQuick, false, 0},
      {"no restart in multiplayer", 0, true, kSessionRace, PlayerFile::kMulti, false, 0},
      {"quit in multiplayer", 2, true, kSessionRace, PlayerFile::kMulti, false, 1},
      {"not outside a race", 2, true, kSessionQualify, PlayerFile::kQuick, false, 0},
      {"not during an instant replay", 2, true, kSessionRace, PlayerFile::kQuick, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gOptions.quitLevel = gOptions.restartLevel = 0.0f;
    gOptions.carHoldState = c.hold;
    gOptions.requestRestartPopup = c.request;
    gGame.sessionType = c.session;
    gPlayerFile.settingsType.value = c.mode;
    gReplayManager.vcr.instantReplay = c.replay;
    swtest::ClearDrawLog();
    gOptions.UpdateInRacePopups();
    EXPECT_EQ(swtest::PolygonDraws(), c.draws);
  }
  // A popup at full size fades out once an instant replay shows.
  gGame.sessionType = kSessionRace;
  gPlayerFile.settingsType.value = PlayerFile::kQuick;
  gReplayManager.vcr.instantReplay = true;
  gOptions.restartLevel = 1.0f;
  gOptions.requestRestartPopup = 1;
  gOptions.UpdateInRacePopups();
  EXPECT_NEAR(gOptions.restartLevel, 0.9f, 1e-6);
}

TEST_F(RaceEventsTest, StewardRaisesTheRestartPopupOnlyInAnOfflineRace) {
  Field(true);
  const struct {
    const char* name;
    void (*change)();
    bool raised;
  } cases[] = {
      {"every condition", [] {}, true},
      {"pace lap", [] { gGame.racePhase = 3; }, true},
      {"leader finished", [] { gGame.racePhase = 8; }, true},
      {"no pending restart", [] { gSteward.inRaceRestartRequested = false; }, false},
      {"network client", [] { gGame.controlFlags = 2; }, false},
      {"qualifying", [] { gGame.sessionType = kSessionQualify; }, false},
      {"grid walk", [] { gGame.racePhase = 2; }, false},
      {"countdown", [] { gGame.racePhase = 4; }, false},
      {"network game", [] { gNetComm.Impl().networkMode = kClient; }, false},
      {"replay playing back", [] { gReplayManager.mode = 2; }, false},
      {"car held", [] { gOptions.carHoldState = 1; }, false},
      {"front end active", [] { gOptions.SetFrontEndActive(true); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gGame.controlFlags = 3;
    gGame.sessionType = kSessionRace;
    gGame.racePhase = 5;
    gNetComm.Impl().networkMode = 0;
    gReplayManager.mode = 0;
    gOptions.carHoldState = 0;
    gOptions.SetFrontEndActive(false);
    gOptions.requestRestartPopup = 0;
    gSteward.inRaceRestartRequested = true;
    c.change();
    gSteward.Update();
    EXPECT_EQ(gOptions.requestRestartPopup != 0, c.raised);
  }
}

// The race end of the player's car at the finish, by place, "No AI Control" and
// network game; each row run once more on the server, where nothing is touched.
TEST_F(RaceEventsTest, RaceEndAtTheFinish) {
  const struct {
    const char* name;
    int place;
    int no_ai;
    int finish;
    bool network;
    bool celebration;
    int hand_overs;  // the finish's own and SelectTracksideCamera's
    bool switched;
  } cases[] = {
      {"winner keeps the car", 1, 0, 1, false, true, 0, false},
      {"second loses it at once", 2, 0, 1, false, false, 2, true},
      {"second online", 2, 0, 1, true, false, 2, true},
      {"no AI control keeps it", 2, 1, 1, false, false, 0, false},
      {"no AI control, disqualified online", 2, 1, 3, true, false, 0, false},
  };
  for (bool player : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (player ? "" : " (server)"));
      gOptions.ResetForTest();
      gHud.ResetForTest();
      gCameraManager.controlMode = CameraManager::kNormal;
      calls.clear();
      Field(player);
      gNetComm.Impl().networkMode = c.network ? kClient : 0;
      gPlayerFile.noAiControl.value = c.no_ai;
      ScoringRecord& r = gDynMan.slots[kCar].scoring;
      r.position = c.place;
      r.finishStatus = c.finish;
      EXPECT_EQ(gOptions.SwitchToTracksideAtFinish(kCar), 0);
      EXPECT_EQ(gOptions.celebrationArmed != 0, player && c.celebration);
      EXPECT_EQ(Count("VehicleDynamics::SetControlMode@2"), player ? c.hand_overs : 0);
      EXPECT_EQ(gDynMan.slots[kCar].dynamics.controlMode, player && c.hand_overs == 0 ? 0 : 1);
      EXPECT_EQ(gOptions.raceEndCameraSwitched != 0, player && c.switched);
      // HUD pop-up 3 is asked for once the player's car has finished; no game mode
      // has one, so nothing shows and it is asked again.
      EXPECT_EQ(Count("Hud::ShowPopup@3"), player && c.finish == 1 ? 1 : 0);
      gOptions.SwitchToTracksideAtFinish(kCar);
      EXPECT_EQ(Count("Hud::ShowPopup@3"), player && c.finish == 1 ? 2 : 0);
      EXPECT_EQ(gHud.CurrentPopup(), -1);
    }
  }
}

TEST_F(RaceEventsTest, TheWinnerKeepsTheCarForTwentySeconds) {
  Field(true);
  gDynMan.slots[kCar].scoring.position = 1;
  gOptions.SwitchToTracksideAtFinish(kCar);
  ASSERT_TRUE(gOptions.celebrationArmed);
  gVidMan.frameTime = 0.5;
  for (int i = 0; i < 40; ++i) gOptions.UpdateRaceEnd();  // exactly 20 s
  EXPECT_EQ(gDynMan.slots[kCar].dynamics.controlMode, 0);
  EXPECT_EQ(Count("SelectTracksideCamera@1"), 0);
  gOptions.UpdateRaceEnd();
  EXPECT_EQ(gDynMan.slots[kCar].dynamics.controlMode, 1);
  gOptions.UpdateRaceEnd();
  EXPECT_EQ(Count("SelectTracksideCamera@1"), 2);  // every frame until the next session
  EXPECT_TRUE(gOptions.raceEndCameraSwitched);
  // Outside a race nothing runs; the Steward's Restart clears the celebration.
  gGame.sessionType = kSessionQualify;
  gOptions.UpdateRaceEnd();
  EXPECT_EQ(Count("SelectTracksideCamera@1"), 2);
  gSteward.Restart();
  EXPECT_FALSE(gOptions.celebrationArmed);
}

TEST_F(RaceEventsTest, SelectTracksideCameraSteps) {
  Field(true);
  // Auto-launch: the session ends for the main menu, nothing else.
  gAutoLaunch.launched = true;
  gOptions.SelectTracksideCamera(1, 10.0f);
  EXPECT_EQ(gGame.phase, Game::kPost);
  EXPECT_EQ(gDynMan.slots[kCar].dynamics.controlMode, 0);
  EXPECT_FALSE(gOptions.raceEndCameraSwitched);
  gAutoLaunch.launched = false;
  gGame.phase = Game::kRun;
  // The post-race monitor parked the player's car: it drives again.
  Field(true);
  gDynMan.slots[kCar].SetActive(true);

  // The front end covers the view: the camera stays, the car still goes to the AI.
  gCameraManager.controlMode = CameraManager::kNormal;
  gOptions.SetFrontEndActive(true);
  gOptions.SelectTracksideCamera(1, 10.0f);
  EXPECT_EQ(gDynMan.slots[kCar].dynamics.controlMode, 1);
  EXPECT_TRUE(gOptions.raceEndCameraSwitched);

  // Switch clear: the camera manager leaves the automatic trackside.
  gCameraManager.controlMode = CameraManager::kAutoTrackside;
  gOptions.SelectTracksideCamera(0, -1.0f);
  EXPECT_EQ(gCameraManager.controlMode, CameraManager::kNormal);

  // "No AI Control": only a car disqualified in a network game goes on.
  gOptions.SetFrontEndActive(false);
  gPlayerFile.noAiControl.value = 1;
  const struct {
    int finish;
    int network;
    int mode;
  } no_ai[] = {{1, 1, 0}, {3, 0, 0}, {3, 1, 1}};
  for (const auto& c : no_ai) {
    SCOPED_TRACE(c.finish * 10 + c.network);
    gDynMan.slots[kCar].dynamics.SetControlMode(0, false);
    gDynMan.slots[kCar].scoring.finishStatus = c.finish;
    gNetComm.Impl().networkMode = c.network ? kClient : 0;
    gOptions.raceEndCameraSwitched = 0;
    gOptions.SelectTracksideCamera(1, 10.0f);
    EXPECT_EQ(gDynMan.slots[kCar].dynamics.controlMode, c.mode);
    EXPECT_EQ(gOptions.raceEndCameraSwitched, c.mode);
  }
}

TEST_F(RaceEventsTest, LeadersLapNotice) {
  gSteward.raceLaps = 8;
  for (bool player : {true, false}) {
    Field(player);
    for (int network = 0; network <= 1; ++network) {
      gNetComm.Impl().networkMode = network ? kClient : 0;
      ScoringRecord& r = gDynMan.slots[1].scoring;
      std::string shown;
      for (int laps = 0; laps <= 9; ++laps) {
        for (int place : {1, 2}) {
          calls.clear();
          r.position = place;
          r.lapsCompleted = laps;
          gOptions.CheckLapNotice(1);
          if (Count("Hud::ShowPopup@4")) shown += std::to_string(laps) + (place == 1 ? "" : "!") + " ";
        }
      }
      SCOPED_TRACE(std::string(player ? "client" : "server") + (network ? ", network" : ""));
      // Laps 2, 4, 6 and 8 (laps - 2 below 8 - 1), by the leader only.
      EXPECT_EQ(shown, network ? "" : "2 4 6 8 ");
    }
  }
}

// CompleteLap tells the front end: the notice below the lap count, the finish at it.
TEST_F(RaceEventsTest, LapCompletionCallsTheFrontEnd) {
  Field(true);
  gSteward.raceLaps = 3;
  ScoringRecord& r = gDynMan.slots[kCar].scoring;
  r.ResetForSession();
  r.position = 2;
  for (int lap = 0; lap < 3; ++lap) {
    r.lapValidity = 2;
    r.CompleteLap(50.0f, 50.0f * (lap + 1), 0, lap);
  }
  EXPECT_EQ(r.finishStatus, 1);
  EXPECT_EQ(gGame.racePhase, 8);
  EXPECT_EQ(gDynMan.slots[kCar].dynamics.controlMode, 1);  // second: the AI takes it at the line
  EXPECT_EQ(Count("Hud::ShowPopup@3"), 1);

  // Qualifying: the player's finish selects the trackside camera.
  Field(true);
  gGame.sessionType = kSessionQualify;
  gSteward.raceLaps = 1;
  gSteward.endTime = 1e9f;
  r.ResetForSession();
  calls.clear();
  r.lapValidity = 2;
  r.CompleteLap(50.0f, 50.0f, 0, 0);
  EXPECT_EQ(r.finishStatus, 1);
  EXPECT_EQ(Count("SelectTracksideCamera@1"), 1);
}

class PreRaceMusicTest : public RaceEventsTest {
 protected:
  void SetUp() override {
    RaceEventsTest::SetUp();
    ASSERT_EQ(swtest::RunCommand("mkdir -p audio/ambient && " + swtest::BinaryDir() +
                                 "/tools/soundwrite audio/ambient/jets.wav --seconds 0.05 --tone 440 && lame --quiet "
                                 "audio/ambient/jets.wav audio/ambient/prerace.mp3"),
              0);
    snd::ChooseOutput({snd::OutputKind::Null, "", snd::Pacing::Stepped});
    gConfig.SetSoundDir("AUDIO\\");
    gPlayerFile.soundfxVolume.value = 0.4f;
    ASSERT_EQ(gSound.Enter(), 0);
  }
  void TearDown() override {
    gSound.Exit();
    RaceEventsTest::TearDown();
  }
  static std::string Playing(AudioStream* s) {
    return s && s->IsPlaying() && s->GetFileName() ? s->GetFileName() : "";
  }
  // The scene "Oval" with its "Jet Flyover" value (none: the key is missing).
  static void SetJetFlyover(const char* value) {
    std::snprintf(gSceneList.currentName, sizeof gSceneList.currentName, "%s", "Oval");
    gGameDatabase.ResetForTest();
    KeyTreeNode* races = gGameDatabase.AddNode("SeasonRaces", "", nullptr, nullptr);
    KeyTreeNode* race = gGameDatabase.AddNode("Oval", "", nullptr, races);
    if (value) gGameDatabase.AddNode("Jet Flyover", value, nullptr, race);
  }
};

TEST_F(PreRaceMusicTest, JetsAndMusicOncePerSession) {
  const struct {
    const char* name;
    const char* jet;
    int session;
    bool jets;
  } cases[] = {
      {"missing key", nullptr, kSessionRace, true},
      {"yes", "YES", kSessionRace, true},
      {"no", "no", kSessionRace, false},
      {"No", "No", kSessionRace, false},
      {"not a race", nullptr, kSessionWarmup, false},
  };
  for (bool player : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (player ? "" : " (server)"));
      Field(player);
      SetJetFlyover(c.jet);
      gGame.sessionType = c.session;
      if (gSound.OneShotStream()) gSound.OneShotStream()->Stop();
      gSound.UIStream()->Stop();
      gOptions.StartJetFlyover();
      gOptions.ArmJetFlyover();
      gOptions.UpdateRaceEnd();  // the race's first frame: the armed state moves on
      EXPECT_EQ(gOptions.PlayPreRaceMusic(), 1);
      EXPECT_EQ(Playing(gSound.OneShotStream()), c.jets ? "AUDIO\\ambient\\jets.wav" : "");
      EXPECT_EQ(Playing(gSound.UIStream()), "AUDIO\\ambient\\prerace.mp3");
      EXPECT_FLOAT_EQ(gSound.UIStream()->GetVolume(), 0.4f);
      EXPECT_EQ(gOptions.PlayPreRaceMusic(), 0);
      // No flyover instance: loading it needs the animation work.
      EXPECT_EQ(gOptions.JetFlyover().Instance(), nullptr);
    }
  }
}

// The grid walk posts 2/9 every frame; the route plays the music once, on the
// server that posts it and on a client that receives it.
TEST_F(PreRaceMusicTest, TheGridWalkPlaysTheMusicOnce) {
  for (bool player : {false, true}) {
    SCOPED_TRACE(player ? "client" : "server");
    Field(player);
    SetJetFlyover("NO");
    gSound.UIStream()->Stop();
    gPlayerFile.gridWalkthrough[PlayerFile::kCurrent].value = 1;
    gPlayerFile.reconnaissance[PlayerFile::kCurrent].value = 0;
    gGame.controlFlags = player ? 2 : 3;
    gSteward.Restart();
    ASSERT_EQ(gGame.racePhase, 2);
    int played = 0;
    for (int frame = 0; frame < 5; ++frame) {
      gSteward.Update();
      gOutgoingQueue.ResetForTest();
      EventMessage m;
      ASSERT_TRUE(m.EncodeHeader(event::kVehicleEvent, 9, 0, event::kNoSlot, 0, event::kOrdinary));
      gEventDispatcher.Dispatch(m);
      if (!Playing(gSound.UIStream()).empty()) {
        ++played;
        gSound.UIStream()->Stop();
      }
    }
    EXPECT_EQ(played, 1);
    EXPECT_EQ(Count("PlayPreRaceMusic@-1"), 5);
    calls.clear();
  }
}

}  // namespace
