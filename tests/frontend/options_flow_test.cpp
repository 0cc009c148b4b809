// The front end's flow around sessions with a game application of test pages:
// the monitor pages by game mode, the lobby or main menu, the car manager, the
// intro movie's name, the notices and chat lines from peers, the overlay kind and
// the front end's draw.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "career/championship.h"
#include "common/key_tree.h"
#include "frontend/options.h"
#include "frontend/select_box.h"
#include "presentation/Replay.h"
#include "race/dynman.h"
#include "race/step_probe.h"
#include "frontend/screens/game_options_app.h"
#include "frontend/screens/season_standings.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/mouse_cursors.h"
#include "shell/scene_list.h"
#include "tests/frontend/screen_model_fixture.h"

namespace {

// The pages SetUp creates in the MAIN layer. The tests compare Current() with these names, so a
// page that a case in that layer goes to or expects has to be listed here; the overlay test makes
// its garage page itself, in a second layer.
const char* const kPages[] = {"START",
                              "MAIN MENU",
                              "MPLOBBY",
                              "MONITORPAGE",
                              "2003_SLPLYR_MONITOR",
                              "2003_CHAMPIONSHIP_MONITOR_(P)",
                              "2003_MULTI_HOST_MONITOR",
                              "2003_MULTI_CLIENT_MONITOR",
                              "2003_SLPLYR_CAR_MANAGER",
                              "2003_MULTI_HOST_CAR_MANAGER_(P)",
                              "2003_MULTI_CLIENT_CAR_MANAGER_(P)",
                              "IN RACE CHAT",
                              "POST RACE MONITOR"};

// Gives each test a game application with one pushed layer of empty pages, standing on START, and
// installs it as the global gGameOptionsApp through which the functions under test reach it. Tests
// set the mode, network and phase globals, call one flow function, then read the page, flags and
// recorded movies.
class FlowTest : public ScreenModelTest {
 protected:
  void SetUp() override {
    ScreenModelTest::SetUp();
    // This flag and the other settings the tests write live in global objects that outlast a
    // fixture, so a value is set here rather than taken from whatever ran before.
    gNetComm.Impl().dedicatedFlag = false;
    OpenScreen(800, 600);
    layer_ = LayerIn(app_, "MAIN");
    for (const char* p : kPages) Page(layer_, p);
    // The one resource gizmo. Its release shows in the log as "Release:RES", which the monitor
    // page test looks for.
    resources_ = Gizmo("RES");
    layer_->AddGizmo(resources_);
    app_.RegisterResourceGizmo(resources_);
    app_.PushLayer(layer_);
    Start();
    gGameOptionsApp = &app_;
    // Stands in for the movie player: it records the name and returns 7, a value distinct from the
    // 1 that PlayTrackIntroMovie gives when it plays nothing. A 7 coming back from a flow function
    // therefore means the player's own result was passed on.
    SetMoviePlayerForTest([this](const char* name) {
      movies_.push_back(name);
      return 7;
    });
  }
  // The movie callback captures this fixture and the global points at its app_ member, so both are
  // cleared before the fixture is destroyed.
  void TearDown() override {
    SetMoviePlayerForTest(nullptr);
    gGameOptionsApp = nullptr;
    ScreenModelTest::TearDown();
  }
  // Puts the application back on START, so a case that expects START shows that the call left the
  // page alone. A failed ASSERT here returns from this helper but does not stop the test that
  // called it.
  void Start() { ASSERT_EQ(app_.GotoPage("START", 0), 1); }
  std::string Current() const {
    // The name can be null, and a std::string must not be built from null; "(none)" also reads
    // clearly in a failed comparison.
    const char* n = app_.GetCurrentPageName();
    return n ? n : "(none)";
  }
  // Writes the settings type straight into the profile, with none of the side effects a change
  // made through the game could have. The mode numbers in the case tables are these values.
  void Mode(int32_t m) { gPlayerFile.settingsType.value = m; }

  GameOptionsApp app_;
  OptionsLayerBase* layer_ = nullptr;
  TestGizmo* resources_ = nullptr;
  std::vector<std::string> movies_;
};

// Checks page and flag separately, since they do not go together: modes 5 and 7 leave the page at
// START yet turn the flag on, while mode 6 leaves the page and turns the flag off. Starting the
// flag at the opposite value proves that the call wrote it; mode 6, for instance, begins with true
// and must end with false.
TEST_F(FlowTest, TheMonitorPageByGameMode) {
  const struct {
    int32_t mode;
    const char* page;
    bool active;  // the front end's flag after it; it starts the other way
  } kCases[] = {{0, "START", false},
                {1, "2003_SLPLYR_MONITOR", true},
                {2, "2003_SLPLYR_MONITOR", true},
                {3, "2003_SLPLYR_MONITOR", true},
                {4, "2003_CHAMPIONSHIP_MONITOR_(P)", true},
                {5, "START", true},
                {6, "START", false},
                {7, "START", true},
                {8, "2003_SLPLYR_MONITOR", true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.mode);
    Start();
    Mode(c.mode);
    // Mode 0 changes nothing: it keeps whichever flag it found.
    gOptions.SetFrontEndActive(c.mode == 0 ? false : !c.active);
    // Empties the log of what Start() caused, so the release found below comes from
    // ShowMonitorPage itself.
    TakeLog();
    ShowMonitorPage(0);
    EXPECT_EQ(Current(), c.page);
    EXPECT_EQ(gOptions.IsFrontEndActive(), c.active);
    const Log log = TakeLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "Release:RES"), log.end());  // resources released
  }
}

// The network mode matters in mode 5, where 2 leads to the host's pages and 3 to the client's; the
// other rows share the single-player car manager. In mode 7 the monitor call still returns 0 but
// leaves START showing, so the return value does not tell whether a page changed.
TEST_F(FlowTest, ModeMonitorAndCarManagerPages) {
  const struct {
    int32_t mode, network;
    const char* monitor;
    const char* manager;
  } kCases[] = {
      {5, 2, "2003_MULTI_HOST_MONITOR", "2003_MULTI_HOST_CAR_MANAGER_(P)"},
      {5, 3, "2003_MULTI_CLIENT_MONITOR", "2003_MULTI_CLIENT_CAR_MANAGER_(P)"},
      {7, 0, "START", "2003_SLPLYR_CAR_MANAGER"},
      {1, 0, "MONITORPAGE", "2003_SLPLYR_CAR_MANAGER"},
      {4, 0, "MONITORPAGE", "2003_SLPLYR_CAR_MANAGER"},
      {6, 0, "MONITORPAGE", "2003_SLPLYR_CAR_MANAGER"},
      {8, 0, "MONITORPAGE", "2003_SLPLYR_CAR_MANAGER"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.network));
    Start();
    Mode(c.mode);
    gNetComm.Impl().networkMode = c.network;
    EXPECT_EQ(ShowModeMonitorPage(), 0);
    EXPECT_EQ(Current(), c.monitor);
    // Called without going back to START, so the car manager is reached from whichever monitor
    // page came up.
    ShowCarManagerPage();
    EXPECT_EQ(Current(), c.manager);
  }
  gNetComm.Impl().networkMode = 0;
  // Without an application nothing is shown.
  Start();
  // With the global null the call returns -1. Current() asks app_ directly, so the page can still
  // be read and shown to be unchanged.
  gGameOptionsApp = nullptr;
  Mode(1);
  EXPECT_EQ(ShowModeMonitorPage(), -1);
  EXPECT_EQ(Current(), "START");
}

// The running client goes to the lobby and keeps mode 5; the host in setup gets the main menu and
// keeps it too. Without a network the mode falls back to 3, even from 5. The status is cleared
// before each call and ends at 3 in the two kRun rows and at 0 in the kSetup rows.
TEST_F(FlowTest, TheLobbyOrTheMainMenu) {
  const struct {
    int32_t mode, network, phase;
    const char* page;
    int32_t modeAfter, status;
  } kCases[] = {
      {5, 3, Game::kRun, "MPLOBBY", 5, 3},    {5, 2, Game::kSetup, "MAIN MENU", 5, 0},
      {5, 0, Game::kSetup, "MAIN MENU", 3, 0}, {2, 0, Game::kRun, "MAIN MENU", 3, 3},
      {7, 0, Game::kSetup, "MAIN MENU", 3, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.network) + "/" + std::to_string(c.phase));
    Start();
    Mode(c.mode);
    gNetComm.Impl().networkMode = c.network;
    gGame.phase = c.phase;
    gFrontEndStatus = 0;
    ShowLobbyOrMainMenu(false);
    EXPECT_EQ(Current(), c.page);
    EXPECT_EQ(gPlayerFile.GetSettingsType(), c.modeAfter);
    EXPECT_EQ(gFrontEndStatus, c.status);
    EXPECT_FALSE(gOptions.quitRequest);
  }
  // The phase is global, so it is put back to setup for the tests that follow.
  gGame.phase = Game::kSetup;
}

// The front end over a race pauses a single-player race; leaving it for a menu
// or for driving lets the game run again.
TEST_F(FlowTest, TheFrontEndOverARacePausesIt) {
  // Pausing needs both a race session and mode 2 or 4: mode 2 in qualifying keeps running, and so
  // do modes 1, 3 and 5 in a race.
  const struct {
    int32_t mode, session;
    bool paused;
  } kCases[] = {{2, kSessionRace, true},     {4, kSessionRace, true},  {2, kSessionQualify, false},
                {5, kSessionRace, false},    {1, kSessionRace, false}, {3, kSessionRace, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.session));
    Mode(c.mode);
    gGame.sessionType = c.session;
    gGame.paused = false;
    ReenterFrontEndInRace();
    EXPECT_EQ(gGame.paused, c.paused);
  }
  // The second half sets the pause by hand, because the last row above (mode 3) leaves the game
  // running and the check would otherwise pass without the call doing anything.
  gGame.phase = Game::kRun;
  gGame.paused = true;
  ShowLobbyOrMainMenu(false);
  EXPECT_FALSE(gGame.paused);
  gGame.phase = Game::kSetup;
}

// The movie's name is the movie directory plus the scene file's base name, so OVAL.SCN gives
// Movies\OVAL.bik. With movies switched off, a name too long or no scene selected, the result is 1
// and the player is not called.
TEST_F(FlowTest, TheTrackIntroMovie) {
  Write("Season04/Tracks/Oval/OVAL.SCN", "scene");
  gConfig.SetMovieDir("Movies");
  gSceneList.AddSceneFile("Season04\\Tracks\\Oval\\OVAL.SCN");  // no race file: the checksum is -1
  ASSERT_EQ(gSceneList.Count(), 1);
  ASSERT_TRUE(gSceneList.SelectIndex(0));
  gPlayerFile.playMovies.value = 0;
  EXPECT_EQ(PlayTrackIntroMovie(), 1);
  EXPECT_TRUE(movies_.empty());
  gPlayerFile.playMovies.value = 1;
  EXPECT_EQ(PlayTrackIntroMovie(), 7);
  EXPECT_EQ(movies_, (std::vector<std::string>{"Movies\\OVAL.bik"}));
  // A name that would not fit plays nothing, never a cut name.
  gConfig.SetMovieDir(std::string(300, 'm').c_str());
  EXPECT_EQ(PlayTrackIntroMovie(), 1);
  // Still the one movie from the earlier call, so the overlong name did not reach the player.
  EXPECT_EQ(movies_.size(), 1u);
  // Empties the scene list and restores a short directory, so that the 1 expected next comes from
  // the missing scene and not from the name's length.
  gSceneList.ResetForTest();
  gConfig.SetMovieDir("Movies");
  EXPECT_EQ(PlayTrackIntroMovie(), 1);
}

// Notices and chat lines come from peers: passed as data, cut, or dropped
// without a box to take them.
TEST_F(FlowTest, NoticesAndChatLines) {
  // A notice is shown when there is an application and either the front end is active or the phase
  // is not kRun. That is why the inactive kRun row is dropped while the inactive kSetup and kPost
  // rows are shown.
  const struct {
    bool app;
    int32_t phase;
    bool active, busy;
    float seconds;
    bool shown;
  } kNotices[] = {
      {false, Game::kSetup, true, true, 0.0f, false}, {true, Game::kRun, false, true, 0.0f, false},
      {true, Game::kRun, true, true, 0.0f, true},     {true, Game::kSetup, false, false, 2.0f, true},
      {true, Game::kPost, false, true, 0.0f, true},
  };
  // 305 characters: five at the front with format codes in them, then 300 x. The codes must come
  // out unchanged, and the shown text is the first 255 characters, so 250 of the x remain.
  const std::string text = "%s%n " + std::string(300, 'x');
  for (const auto& c : kNotices) {
    SCOPED_TRACE(std::to_string(c.phase) + (c.app ? " app" : "") + (c.active ? " active" : ""));
    gGameOptionsApp = c.app ? &app_ : nullptr;
    gGame.phase = c.phase;
    gOptions.frontEndActive = c.active;
    app_.busyNotice.clear();
    app_.noticeText.clear();
    EXPECT_EQ(gOptions.ShowFrontEndNotice(text.c_str(), c.seconds, c.busy), c.shown);
    // The busy flag picks which of the two texts receives the notice. Both are cleared before each
    // call, so a dropped notice reads as empty.
    const std::string& got = c.busy ? app_.busyNotice : app_.noticeText;
    EXPECT_EQ(got, c.shown ? text.substr(0, 255) : "");
    if (c.shown && !c.busy) {
      EXPECT_FLOAT_EQ(app_.noticeSeconds, c.seconds);
    }
  }
  gGameOptionsApp = &app_;
  gGame.phase = Game::kSetup;

  // The boxes are locals registered with app_ by pointer. The last row of the table registers null
  // for both, which also leaves app_ without pointers to them when the test ends, so a row added
  // later belongs before it.
  TestGizmo host("HOSTCHAT", nullptr), client("CLIENTCHAT", nullptr);
  const struct {
    int32_t network;
    bool boxes;
    BaseGizmo* box;
  } kChat[] = {{3, true, &client}, {2, true, &host}, {0, true, nullptr}, {1, true, nullptr}, {3, false, nullptr}};
  for (const auto& c : kChat) {
    SCOPED_TRACE(std::to_string(c.network) + (c.boxes ? "" : " no boxes"));
    // Number 11 is the host's chat box and 12 the client's. Both are registered in the rows with
    // boxes, so the network mode alone decides which one gets the line; modes 0 and 1 give it to
    // neither.
    app_.SetUniqueGizmo(11, c.boxes ? &host : nullptr);
    app_.SetUniqueGizmo(12, c.boxes ? &client : nullptr);
    gNetComm.Impl().networkMode = c.network;
    gChatRows.clear();
    gOptions.AddChatLine("Ann: %s hi");
    if (c.box) {
      ASSERT_EQ(gChatRows.size(), 1u);
      EXPECT_EQ(gChatRows[0].box, c.box);
      EXPECT_EQ(gChatRows[0].text, "Ann: %s hi");
    } else {
      EXPECT_TRUE(gChatRows.empty());
    }
  }
  gNetComm.Impl().networkMode = 0;
}

// A peer's line lands in the client's chat box as rows, the last selected; its
// text is data, never a format.
TEST_F(FlowTest, AChatLineIsWrappedIntoTheChatSelectBox) {
  gGame.phase = Game::kSetup;
  // A real select box in place of the recording gizmo, so this test covers the path from
  // AddChatLine to the rows themselves. It is registered as number 12, the box that network mode 3
  // writes to.
  auto* box = new GenericSelectBox;
  layer_->AddGizmo(box);
  box->SetRect(100, 160, 100, 400);
  app_.SetUniqueGizmo(12, box);
  gNetComm.Impl().networkMode = 3;
  gOptions.AddChatLine("Ann: %s %n hi");
  gOptions.AddChatLine("Bob: ok");
  // Each line is short enough for one row, so two lines make two rows, and the selection has moved
  // on to the second.
  ASSERT_EQ(box->RowCount(), 2);
  EXPECT_STREQ(box->GetRowText(0), "Ann: %s %n hi");
  EXPECT_STREQ(box->GetSelectedText(), "Bob: ok");
  app_.SetUniqueGizmo(12, nullptr);
  gNetComm.Impl().networkMode = 0;
}

// Kind 0 means no overlay, either because the front end is inactive or because there is no
// application. Otherwise the top layer and page decide: InRaceGarage gives 2, the race chat page 3
// and an ordinary page 1.
TEST_F(FlowTest, TheOverlayKind) {
  OptionsLayerBase* garage = LayerIn(app_, "InRaceGarage");
  Page(garage, "SETUP");
  const struct {
    bool active, app;
    const char* top;  // layer pushed on top; null: the main layer alone
    const char* page;
    int32_t kind;
  } kCases[] = {{false, true, nullptr, "START", 0},
                {true, false, nullptr, "START", 0},
                {true, true, nullptr, "START", 1},
                {true, true, nullptr, "IN RACE CHAT", 3},
                {true, true, "InRaceGarage", "SETUP", 2}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.page);
    gOptions.frontEndActive = c.active;
    gGameOptionsApp = c.app ? &app_ : nullptr;
    if (c.top) {
      app_.PushLayer(garage);
    } else {
      app_.PushLayer(layer_);
    }
    // Goes through app_ rather than the global, so the page is set even in the row where the
    // global is null.
    app_.GotoPage(c.page, 0);
    EXPECT_EQ(gOptions.GetOverlayKind(), c.kind);
  }
}

// Statuses 0, 3 and 5 present exactly one frame and the others none. Presents() is a running
// count, so each check uses the difference around a single call.
TEST_F(FlowTest, TheFrontEndDrawsWhileItsStatusAllows) {
  for (int32_t status : {-1, 0, 1, 2, 3, 4, 5}) {
    SCOPED_TRACE(status);
    gFrontEndStatus = status;
    const int before = Presents();
    DrawFrontEnd();
    EXPECT_EQ(Presents() - before, status == 0 || status == 3 || status == 5 ? 1 : 0);
  }
  // Status 0 drew a frame in the loop, so the missing application is what stops the drawing here.
  gGameOptionsApp = nullptr;
  gFrontEndStatus = 0;
  const int before = Presents();
  DrawFrontEnd();
  EXPECT_EQ(Presents(), before);
}

// The hand-over between the front end and driving, with the callees the race
// field notes recorded in order (only the steps named in the table are kept).
class SessionFlowTest : public FlowTest {
 protected:
  // The probe goes in after the base setup, so steps_ starts empty. It compares names by their
  // text and not by pointer, and drops those that kKept does not list.
  void SetUp() override {
    FlowTest::SetUp();
    gConfig.SetMovieDir("Movies");
    race::SetStepProbe([this](const char* name, int32_t) {
      for (const char* k : kKept)
        if (std::string(name) == k) steps_.push_back(name);
    });
  }
  // The player's car in slot 0; without one the profile has no player either.
  void PlayerCar(bool on) {
    // The profile and the car have to agree: with a player noPlayer is 0 and the control mode 0,
    // without one they are 1 and -1. The slot's flags are cleared in both cases, so flags seen
    // afterwards were set by the call under test.
    gPlayerFile.noPlayer = on ? 0 : 1;
    gDynMan.playerSlot = &gDynMan.slots[0];
    gDynMan.slots[0].SetSlotId(0);
    gDynMan.slots[0].dynamics.SetControlMode(on ? 0 : -1, false);
    gDynMan.slots[0].flags = 0;
  }
  // Swaps the recorded steps out, which leaves steps_ empty for the next case.
  std::vector<std::string> TakeSteps() {
    std::vector<std::string> out;
    out.swap(steps_);
    return out;
  }
  // Steps missing from this list vanish silently. Adding a name makes it appear in the recorded
  // order of each test that reaches it, so the expected lists have to change along with it.
  static constexpr const char* kKept[] = {"RaceSimulator::FinishRemaining",
                                          "VehicleSlot::Restart",
                                          "VehicleDynamics::StartEngine",
                                          "VehicleDynamics::PrepareAIPath",
                                          "Telemetry::StartRecording",
                                          "CreateACar::Unload",
                                          "CareerParticipant::RecordRaceDamage",
                                          "ScoringRecord::Retire",
                                          "RaceGridSelectBox::Fill",
                                          "RaceGridSelectBox::ScheduleSimulation",
                                          "Telemetry::CloseFile",
                                          "VehicleDynamics::StopEngine"};
  std::vector<std::string> steps_;
};

using StepList = std::vector<std::string>;
// A slot's restart prepares the AI path itself while the track's length is unknown.
const StepList kRestart = {"VehicleSlot::Restart", "VehicleDynamics::PrepareAIPath"};
// The order for handing the car back to the player: restart, then engine, then path. PrepareAIPath
// appears twice because the restart makes the first call itself and the second follows the engine
// start.
const StepList kHandBack = {"VehicleSlot::Restart", "VehicleDynamics::PrepareAIPath", "VehicleDynamics::StartEngine",
                            "VehicleDynamics::PrepareAIPath"};
// Takes the first list by value, so the shared constants stay unchanged when they are extended.
StepList Join(StepList a, const StepList& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(SessionFlowTest, EnterRealtimeByModeSessionAndPlayerCar) {
  // These two steps close the list in every row, with or without a player and in a replay as well.
  const StepList kEnd = {"Telemetry::StartRecording", "CreateACar::Unload"};
  // The simulation of the remaining cars is expected in qualifying for modes 3 and 8 with a
  // player's car and for mode 4 without one. Mode 2 with a car and mode 3 without one go without
  // it.
  const StepList kSim = {"RaceSimulator::FinishRemaining"};
  // The hand-back without StartEngine, for the rows still before the green.
  const StepList kHeld = Join(kRestart, {"VehicleDynamics::PrepareAIPath"});
  // The season movie needs mode 4, a race session and movies switched on; its row returns the
  // player's 7 and the others 0. Race phases 2 and 3 expect the held list, while phase 5 expects
  // the engine to start. Outside a race the phase does not hold the engine: the qualifying rows
  // have phase 0 and still start it.
  const struct {
    int32_t mode, session, racePhase;
    bool player, movies;
    StepList steps;
    const char* movie;
    int32_t result;
  } kCases[] = {
      {1, kSessionRace, 5, true, true, Join(kHandBack, kEnd), nullptr, 0},
      {2, kSessionQualify, 0, true, true, Join(kHandBack, kEnd), nullptr, 0},
      {3, kSessionQualify, 0, true, true, Join(Join(kSim, kHandBack), kEnd), nullptr, 0},
      {3, kSessionQualify, 0, false, true, kEnd, nullptr, 0},
      {8, kSessionQualify, 0, true, true, Join(Join(kSim, kHandBack), kEnd), nullptr, 0},
      {4, kSessionQualify, 0, false, true, Join(kSim, kEnd), nullptr, 0},
      {4, kSessionRace, 5, true, true, Join(kHandBack, kEnd), "Movies\\Season.bik", 7},
      {4, kSessionRace, 5, true, false, Join(kHandBack, kEnd), nullptr, 0},
      // Before the green the engine stays off: race control starts it.
      {4, kSessionRace, 3, true, false, Join(kHeld, kEnd), nullptr, 0},
      {5, kSessionRace, 2, true, true, Join(kHeld, kEnd), nullptr, 0},
      {6, 8, 0, true, true, Join(kHandBack, kEnd), nullptr, 0},
      // A replay hands nothing back to the player.
      {7, kSessionRace, 5, true, true, kEnd, nullptr, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.session) + "/" + std::to_string(c.racePhase) +
                 (c.player ? " player" : "") + (c.movies ? " movies" : ""));
    Mode(c.mode);
    gPlayerFile.playMovies.value = c.movies ? 1 : 0;
    gGame.sessionType = c.session;
    gGame.racePhase = c.racePhase;
    // Set alike in every row, so the automatic pace driving checked below varies with the session
    // and race phase alone.
    gPlayerFile.autoPaceLap.value = 1;
    // The pause, the pending race and the front end's flag start opposite to what a race row
    // should leave behind, so each check shows a write by EnterRealtime.
    gGame.paused = true;
    gChampionship.racePending = false;
    gOptions.SetFrontEndActive(true);
    PlayerCar(c.player);
    movies_.clear();
    // The counter is global and keeps growing across cases, so it is compared with its value just
    // before the call.
    const int32_t left = gNetComm.frontEndLeftCount;
    EXPECT_EQ(EnterRealtime(), c.result);
    EXPECT_EQ(TakeSteps(), c.steps);
    EXPECT_EQ(movies_, c.movie ? StepList{c.movie} : StepList{});
    EXPECT_EQ(gNetComm.frontEndLeftCount, left + 1);
    EXPECT_FALSE(gOptions.IsFrontEndActive());
    EXPECT_FALSE(gGame.paused);  // back to driving: the race runs
    EXPECT_EQ(gChampionship.racePending, c.session == kSessionRace && c.mode != 7);
    const VehicleSlot& car = gDynMan.slots[0];
    // The replay row expects these flags too, although its step list has no restart: putting the
    // car on the track is separate from handing it to the player.
    EXPECT_EQ(car.flags, c.player ? VehicleSlot::kActive | VehicleSlot::kOnTrack | VehicleSlot::kOnTrackToo |
                                        VehicleSlot::kLive
                                  : 0u);
    // Mode 4 at race phase 3 must have the pace reason set, and the same mode at phase 5 must not.
    // Mode 6 has phase 0 but session 8, so it must not either: the low phase counts in a race
    // session only.
    if (c.player && c.mode != 7) {
      EXPECT_FALSE(car.dynamics.autoDriveReasons & VehicleDynamics::kAutoDriveAll);
      // The computer drives the player's car only up to the green.
      EXPECT_EQ((car.dynamics.autoDriveReasons & VehicleDynamics::kAutoDrivePace) != 0,
                c.session == kSessionRace && c.racePhase <= 4);
    }
  }
}

TEST_F(SessionFlowTest, ThePostRaceMonitorByModeAndSession) {
  const StepList kRetire = {"ScoringRecord::Retire"};
  const StepList kGrid = {"RaceGridSelectBox::ScheduleSimulation"};
  const StepList kFill = {"RaceGridSelectBox::Fill", "RaceGridSelectBox::ScheduleSimulation"};
  // What happens to the player's car on return to the front end: the recording is closed, the
  // engine stops and the slot is restarted. Without a player's car just the close remains.
  const StepList kPark = Join({"Telemetry::CloseFile", "VehicleDynamics::StopEngine"}, kRestart);
  const StepList kClose = {"Telemetry::CloseFile"};
  // Retiring takes a race session, a player's car and finish status 0. Modes 1 to 3 schedule the
  // simulation without filling the grid, modes 4 and 8 fill it first, and mode 5 does neither.
  // Mode 8 records race damage before the retirement. Modes 6 and 7, and qualifying, go straight
  // to parking the car and show no new page.
  const struct {
    int32_t mode, session, finish;
    bool player;
    StepList steps;
    const char* page;
  } kCases[] = {
      {1, kSessionRace, 0, true, Join(Join(kRetire, kGrid), kPark), "POST RACE MONITOR"},
      {3, kSessionRace, 1, true, Join(kGrid, kPark), "POST RACE MONITOR"},  // finished: not retired
      {2, kSessionRace, 0, false, Join(kGrid, kClose), "POST RACE MONITOR"},
      {4, kSessionRace, 0, true, Join(Join(kRetire, kFill), kPark), "POST RACE MONITOR"},
      {8, kSessionRace, 0, true, Join(Join(Join(StepList{"CareerParticipant::RecordRaceDamage"}, kRetire), kFill), kPark),
       "POST RACE MONITOR"},
      {5, kSessionRace, 0, true, Join(kRetire, kPark), "POST RACE MONITOR"},
      {6, kSessionRace, 0, true, kPark, "START"},
      {7, kSessionRace, 0, true, kPark, "START"},
      {3, kSessionQualify, 0, true, kPark, "START"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.session) + "/" + std::to_string(c.finish) +
                 (c.player ? " player" : ""));
    Start();
    Mode(c.mode);
    gGame.sessionType = c.session;
    gOptions.SetFrontEndActive(false);
    PlayerCar(c.player);
    gDynMan.slots[0].scoring.finishStatus = c.finish;
    ShowPostRaceMonitor();
    EXPECT_EQ(TakeSteps(), c.steps);
    EXPECT_EQ(Current(), c.page);
    // The front end is active afterwards even in the rows that stay on START.
    EXPECT_TRUE(gOptions.IsFrontEndActive());
    if (c.player) {
      EXPECT_EQ(gDynMan.slots[0].dynamics.controlMode, 0);  // handed to the player's own control
      EXPECT_FALSE(gDynMan.slots[0].dynamics.autoDriveReasons & VehicleDynamics::kAutoDriveAll);
    }
  }
}

TEST_F(SessionFlowTest, TheFrontEndClosesAnOpenChatEntryAsItIsEntered) {
  gNetComm.Impl().networkMode = NetComm::kClient;
  gNetComm.OpenChatInput();
  // Makes sure the entry was really open, since the check after the monitor would also pass if it
  // had not opened.
  ASSERT_TRUE(gNetComm.Impl().chatInputOpen);
  Mode(5);
  ShowPostRaceMonitor();
  EXPECT_FALSE(gNetComm.Impl().chatInputOpen);
  gNetComm.Impl().networkMode = 0;
}

// The championship's flow over a season made here: events A and B in the
// game database's race order, the player and one opponent.
class SeasonFlowTest : public SessionFlowTest {
 protected:
  void SetUp() override {
    SessionFlowTest::SetUp();
    // The children's order is the race order, so event index 0 is A and 1 is B. B is last, which
    // is what lets a test end the season by running event 1.
    KeyTreeNode* order = gGameDatabase.AddNode("RaceOrder", "", nullptr, nullptr);
    for (const char* n : {"A", "B"}) gGameDatabase.AddNode(n, "", nullptr, order);
    Mode(PlayerFile::kChampionship);
  }
  // A season at its race session of event `race` (0 A, 1 B), ranked already.
  ChampionshipSeason& Season(int32_t race) {
    // The season is held by a unique_ptr, so the returned reference stays good if the vector
    // grows; it does not outlive the season's removal from the list.
    gChampionship.seasons.push_back(std::make_unique<ChampionshipSeason>());
    ChampionshipSeason& s = *gChampionship.seasons.back();
    s.events = {"A", "B"};
    s.SeasonStatus = ChampionshipSeason::kRunning;
    s.CurrentRace = race;
    s.RaceSession = kSessionRace;
    s.RaceOver = true;
    s.player.Active = s.opponents[0].Active = true;
    return s;
  }
};

TEST_F(SeasonFlowTest, TheCeremonyCrownsThePlayerOnATieOfWins) {
  // Points position comes first and wins break a tie in it. Both at 0 with one win each crowns the
  // player, while two wins against one crowns the rival. With the rival at position 1 the player
  // is champion even with no wins against two. Switching movies off drops the names but still
  // counts the championship.
  const struct {
    const char* name;
    int32_t race;                  // the event just run
    int32_t playerWins, rivalWins;  // races won, A first
    int32_t rivalPoints;           // the rival's points position
    int32_t place;                 // the player's car's place in the race
    bool movies;
    int32_t championships;
    StepList movieNames;
  } kCases[] = {
      {"a tie on wins goes to the player", 1, 1, 1, 0, 1, true, 1,
       {"Movies\\winRace.bik", "Movies\\Champ_Felbrin.bik"}},
      {"a rival level on points with more wins", 1, 1, 2, 0, 2, true, 0, {}},
      {"a rival behind on points may have won more", 1, 0, 2, 1, 3, true, 1, {"Movies\\Champ_Felbrin.bik"}},
      {"no movies", 1, 2, 0, 1, 1, false, 1, {}},
      {"the season goes on", 0, 1, 0, 1, 1, true, 0, {"Movies\\winRace.bik"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    gChampionship.ResetForTest();
    ChampionshipSeason& s = Season(c.race);
    s.player.Name = "Player";
    s.opponents[0].Name = "Rival";
    for (int32_t i = 0; i < 2; ++i) {
      // Wins are laid out from event A on: one win gives the player places 1 and 2, and two wins
      // give the rival 1 and 1.
      s.player.FinishPosition[i] = i < c.playerWins ? 1 : 2;
      s.opponents[0].FinishPosition[i] = i < c.rivalWins ? 1 : 3;
    }
    s.player.PointsPosition = 0;
    s.opponents[0].PointsPosition = c.rivalPoints;
    gPlayerFile.playMovies.value = c.movies ? 1 : 0;
    PlayerCar(true);
    // The race winner's movie follows this place and not the season's table: in the first row the
    // table has the player second in event B, yet winRace.bik is expected because the car's place
    // is 1.
    gDynMan.slots[0].scoring.position = c.place;
    // Standings boxes in the drivers' mode: the ceremony sets each one's own.
    SeasonStandingsList drivers(SeasonStandingsList::kTeams), teams(SeasonStandingsList::kDrivers);
    // Number 17 takes the drivers' standings and 19 the teams'. Each box starts in the other's
    // mode, so the modes checked below must have been set by the ceremony.
    app_.SetUniqueGizmo(17, &drivers);
    app_.SetUniqueGizmo(19, &teams);
    movies_.clear();
    gFrontEndStatus = 0;
    ShowChampionshipCeremony();
    // Event 1 is the last, so running it ends the season; after event 0 the season keeps running
    // and no champion is named.
    EXPECT_EQ(s.SeasonStatus, c.race == 1 ? ChampionshipSeason::kOver : ChampionshipSeason::kRunning);
    EXPECT_EQ(gChampionship.TotalChampionships, c.championships);
    EXPECT_EQ(movies_, c.movieNames);
    EXPECT_EQ(drivers.standingsMode, SeasonStandingsList::kDrivers);
    EXPECT_EQ(teams.standingsMode, SeasonStandingsList::kTeams);
    // A header and the two drivers; the season's one team.
    EXPECT_EQ(drivers.RowCount(), 3);
    EXPECT_EQ(teams.RowCount(), 2);
    // The boxes are locals of this pass through the loop, so they are unregistered before they go
    // out of scope.
    app_.SetUniqueGizmo(17, nullptr);
    app_.SetUniqueGizmo(19, nullptr);
    EXPECT_EQ(gFrontEndStatus, 3);
  }
}

TEST_F(SeasonFlowTest, TheSessionsOfASeasonEvent) {
  // Leaving for the season's session: championship mode, the field kept, the
  // recorder as the profile asks.
  for (int32_t record : {0, 1}) {
    SCOPED_TRACE(record);
    gChampionship.ResetForTest();
    ChampionshipSeason& s = Season(0);
    s.RaceSession = kSessionQualify;
    Mode(PlayerFile::kGrandPrix);
    gPlayerFile.recordReplays.value = record;
    // The recorder starts in the mode opposite to the profile's wish, so both passes require a
    // real change. The game mode, preset flag and session type are likewise set to values the call
    // must replace.
    gReplayManager.mode = 1 - record;
    gDynMan.fieldPreset = false;
    gGame.sessionType = kSessionPractice1;
    LeaveToSeasonSession();
    EXPECT_EQ(gPlayerFile.GetSettingsType(), PlayerFile::kChampionship);
    EXPECT_EQ(gReplayManager.mode, record);
    EXPECT_EQ(gFrontEndStatus, 1);
    EXPECT_TRUE(gDynMan.fieldPreset);
    EXPECT_EQ(gGame.sessionType, kSessionQualify);
  }
  gChampionship.ResetForTest();
  // The loop left the session at qualifying, so it is set back to practice before the call that
  // must leave it alone.
  gGame.sessionType = kSessionPractice1;
  LeaveToSeasonSession();
  EXPECT_EQ(gGame.sessionType, kSessionPractice1);  // no season: the session stays

  // The next session advances the season with the game in championship mode only.
  for (int32_t mode : {PlayerFile::kChampionship, PlayerFile::kGrandPrix}) {
    SCOPED_TRACE(mode);
    gChampionship.ResetForTest();
    ChampionshipSeason& s = Season(0);
    s.RaceSession = kSessionQualify;
    Mode(mode);
    gGame.sessionType = kSessionQualify;
    // The game moves from qualifying to warmup in both modes; the season's own session follows in
    // championship mode and stays at qualifying in grand prix mode.
    EXPECT_EQ(gOptions.SetGameStateForSession(), 0);
    EXPECT_EQ(gGame.sessionType, kSessionWarmup);
    EXPECT_EQ(s.RaceSession, mode == PlayerFile::kChampionship ? kSessionWarmup : kSessionQualify);
  }
}

TEST_F(SeasonFlowTest, LeavingQualifyingForTheMenuHandsTheSessionOn) {
  // In championship mode the season moves on to warmup when qualifying is running and the player
  // has completed at least one lap; zero laps, the setup phase or a practice session leaves it
  // where it was. In career mode one lap triggers the simulation of the remaining cars instead,
  // and the season made here does not change.
  const struct {
    int32_t mode, phase, session, laps;
    int32_t seasonSession;  // after it
    StepList steps;
  } kCases[] = {
      {PlayerFile::kChampionship, Game::kRun, kSessionQualify, 1, kSessionWarmup, {}},
      {PlayerFile::kChampionship, Game::kRun, kSessionQualify, 0, kSessionQualify, {}},
      {PlayerFile::kChampionship, Game::kSetup, kSessionQualify, 3, kSessionQualify, {}},
      {PlayerFile::kChampionship, Game::kRun, kSessionPractice1, 3, kSessionQualify, {}},
      {PlayerFile::kCareer, Game::kRun, kSessionQualify, 1, kSessionQualify, {"RaceSimulator::FinishRemaining"}},
      {PlayerFile::kCareer, Game::kRun, kSessionQualify, 0, kSessionQualify, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.phase) + "/" + std::to_string(c.session) + "/" +
                 std::to_string(c.laps));
    gChampionship.ResetForTest();
    ChampionshipSeason& s = Season(0);
    s.RaceSession = kSessionQualify;
    // Season() marks the race as over, which does not fit a season still in qualifying.
    s.RaceOver = false;
    Mode(c.mode);
    gGame.phase = c.phase;
    gGame.sessionType = c.session;
    PlayerCar(true);
    gDynMan.slots[0].scoring.lapsCompleted = c.laps;
    // Discards anything recorded while the case was being set up, so the list holds the steps of
    // the menu call alone.
    TakeSteps();
    ShowLobbyOrMainMenu(false);
    EXPECT_EQ(s.RaceSession, c.seasonSession);
    EXPECT_EQ(TakeSteps(), c.steps);
  }
  gGame.phase = Game::kSetup;
}

TEST_F(SeasonFlowTest, TheSeasonTrackAndItsMovie) {
  gPlayerFile.playMovies.value = 1;
  // Without a season the result is 1 and, as checked below, no movie plays although movies are on.
  EXPECT_EQ(SelectSeasonTrack(), 1);  // no season
  Write("Season04/Tracks/Oval/OVAL.SCN", "scene");
  gSceneList.AddSceneFile("Season04\\Tracks\\Oval\\OVAL.SCN");
  ASSERT_EQ(gSceneList.Count(), 1);
  EXPECT_TRUE(movies_.empty());
  Season(0);
  KeyTreeNode* races = gGameDatabase.AddNode("SeasonRaces", "", nullptr, nullptr);
  // The season finds its track by name, so the node gets the name the scene list holds instead of
  // one typed in here.
  gGameDatabase.AddNode(gSceneList.At(0)->name, "", nullptr, races);
  // The result is 0 even though the movie player returns 7: success here means that the track was
  // selected, and the movie's result is not passed on.
  EXPECT_EQ(SelectSeasonTrack(), 0);
  EXPECT_EQ(gSceneList.GetCurrent(), gSceneList.At(0));
  EXPECT_EQ(movies_, StepList{"Movies\\OVAL.bik"});
}

}  // namespace
