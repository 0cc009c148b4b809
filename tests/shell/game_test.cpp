/*
 * Checks which manager steps the game runs, in what order, and where a failing step stops it.
 * gGame hands each step to a hook with its name, a car number and the real call, so the tests can
 * log it, replace its result or let it run. Most tests set up the global managers, call one gGame
 * method and compare the logged names with an expected list. Others look at the effects of the
 * real steps on cars, messages, the player file and the loading timer. As all this state is
 * global, the fixture resets it around each test.
 */
#include "shell/game.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "common/key_tree.h"
#include "engine/vidman.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "platform/clock.h"
#include "platform/sys.h"
#include "presentation/message_display.h"
#include "race/dynman.h"
#include "shell/plrfile.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"
#include "tests/support/wait_for.h"

namespace {

// One logged step. The car number tells apart steps that run once per vehicle, whose names repeat
// in the list.
struct Recorded {
  std::string name;
  int car;
};

using Names = std::vector<std::string>;

// Records every manager call; named steps can be made to return a chosen result.
class GameTest : public ::testing::Test {
 protected:
  // Also called in the middle of tests to start a case from fresh managers, so it must undo
  // everything a case can change, including passThrough and the chosen results.
  void SetUp() override {
    swtest::ResetAllManagers();
    calls.clear();
    results.clear();
    passThrough = false;
    gGame.SetStepHook([this](const char* name, int32_t car, const std::function<int32_t()>& real) {
      // Logged before the result is chosen, so a step that is made to fail still appears, as the
      // last entry when the sequence stops there.
      calls.push_back({name, car});
      auto it = results.find(name);
      // A chosen result wins over passThrough, and the real step is then not run at all. Steps
      // without one return 0, which the manager steps use for success.
      if (it != results.end()) return it->second;
      return passThrough ? real() : 0;
    });
  }
  void TearDown() override { swtest::ResetAllManagers(); }

  Names CallNames() const {
    Names out;
    for (const auto& c : calls) out.push_back(c.name);
    return out;
  }
  // A field of `n` active cars in slots 0..n-1.
  void MakeField(int n) {
    gDynMan.Enter();
    // Mode 1 makes a slot active without making it the local player's, which is mode 0. The modes
    // have to be set before BuildActiveList, whose result is the new active count.
    for (int i = 0; i < n; ++i) gDynMan.slots[i].dynamics.controlMode = 1;
    gDynMan.activeCount = gDynMan.BuildActiveList();
  }

  std::vector<Recorded> calls;
  std::map<std::string, int32_t> results;
  bool passThrough = false;
};

TEST_F(GameTest, EnterOrder) {
  // The scans return how many entries they found, so the hook's default of 0 would mean an empty
  // list and end Enter early.
  results["SceneList::Scan"] = 3;
  results["VehicleList::Scan"] = 2;
  EXPECT_EQ(gGame.Enter(), 0);
  EXPECT_EQ(gGame.phase, Game::kEnter);
  EXPECT_EQ(CallNames(), (Names{"Game::ComputeExeChecksum", "OSMan::Enter", "TextDictionary::Load", "Random::Seed",
                                "TireManager::LoadBrands", "LoadGameDatabase", "SceneList::Scan", "VehicleList::Scan", "VidMan::Enter",
                                "SpecialFX::Enter", "DynMan::Enter", "PlayerFile::Enter", "Sound::Enter",
                                "HWInput::Enter", "OnScreen::Enter", "NetComm::Enter",
                                "TelemetrySharedMemory::Open"}));
}

TEST_F(GameTest, StartupLoadsGameDatabaseThenRacesThenPits) {
  swtest::ScopedTempDir dir;
  dir.Enter();
  swtest::WriteFile(dir.Join("Season04/game.gdb"), "Season=One\n");
  // Season is defined again here with another value, so finding "One" later proves that game.gdb
  // was loaded before the race files. The pit file's upper-case extension must be found as well.
  swtest::WriteFile(dir.Join("Season04/Races/Oval.rcd"), "Season=Two\nOvalRace=1\n");
  swtest::WriteFile(dir.Join("Season04/Pits/oval.PIT"), "PitLane=3\n");
  passThrough = true;
  // The real steps run so that the files are read, but the scans are fixed at 1, since the
  // temporary directory holds no scenes or vehicles to find.
  results = {{"SceneList::Scan", 1}, {"VehicleList::Scan", 1}};
  EXPECT_EQ(gGame.Startup(), 0);
  KeyTreeNode* season = gGameDatabase.Find("Season");
  ASSERT_NE(season, nullptr);
  EXPECT_STREQ(season->GetValue(), "One");  // the first definition wins
  EXPECT_NE(gGameDatabase.Find("OvalRace"), nullptr);
  EXPECT_NE(gGameDatabase.Find("PitLane"), nullptr);
}

TEST_F(GameTest, EnterStopsAtFailures) {
  // Failure is signalled in two ways: a manager's Enter fails with a nonzero result, a scan with
  // 0. Either way Enter returns 1 and calls nothing after the failing step.
  const struct {
    const char* name;
    std::map<std::string, int32_t> results;
    const char* last;
  } cases[] = {
      {"second instance", {{"SceneList::Scan", 1}, {"VehicleList::Scan", 1}, {"OSMan::Enter", 1}}, "OSMan::Enter"},
      {"no device", {{"SceneList::Scan", 1}, {"VehicleList::Scan", 1}, {"VidMan::Enter", 1}}, "VidMan::Enter"},
      {"no sound", {{"SceneList::Scan", 1}, {"VehicleList::Scan", 1}, {"Sound::Enter", 1}}, "Sound::Enter"},
      {"no input", {{"SceneList::Scan", 1}, {"VehicleList::Scan", 1}, {"HWInput::Enter", 1}}, "HWInput::Enter"},
      // No scene: the vehicle list is never scanned.
      {"no scene", {{"SceneList::Scan", 0}}, "SceneList::Scan"},
      {"no vehicle", {{"SceneList::Scan", 1}, {"VehicleList::Scan", 0}}, "VehicleList::Scan"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    // The whole map is replaced, so the failure chosen for one case does not stay in force for the
    // next.
    results = c.results;
    EXPECT_EQ(gGame.Enter(), 1);
    EXPECT_EQ(calls.back().name, c.last);
  }
}

TEST_F(GameTest, SetupInitRestartPostExitOrder) {
  // passThrough is off, so the steps are only logged and each returns 0. That lets every phase run
  // to its end without real managers, and the log is cleared before the next phase begins.
  EXPECT_EQ(gGame.Setup(), 0);
  EXPECT_EQ(CallNames(),
            (Names{"VidMan::SelectDisplayDevice", "HWInput::Setup", "ReplayManager::Setup", "Options::Setup",
                   "SpecialFX::Setup", "Steward::Setup", "DynMan::Setup", "Sound::Setup", "OnScreen::Setup",
                   "OSMan::PumpMessages", "VidMan::Setup", "PlayerFile::Setup", "NetComm::Setup"}));
  calls.clear();
  EXPECT_EQ(gGame.Init(), 0);
  EXPECT_EQ(CallNames(),
            (Names{"ReplayManager::Init", "VidMan::Init", "SearchGrid::Build", "WeatherMan::Init", "AIDatabase::Init",
                   "Options::Init", "Steward::Init", "HWInput::Init", "SpecialFX::Init", "DynMan::Init",
                   "CameraManager::Init", "Sound::Init", "Render::Init", "PitMan::Init", "OnScreen::Init",
                   "OSMan::PumpMessages", "NetComm::Init", "Commentary::Init"}));
  calls.clear();
  // VidMan::ShowLoadingScreen is missing from this list because no loading timer is running;
  // RestartTearsDownLoadingScreenWhenTimerRuns covers the other path.
  EXPECT_EQ(gGame.Restart(), 0);
  EXPECT_EQ(CallNames(),
            (Names{"NetComm::Restart", "Sound::Restart", "PitMan::Restart", "Options::Restart",
                   "Steward::Restart", "WeatherMan::Restart", "AIDatabase::Restart", "SpecialFX::Restart",
                   "HWInput::Restart", "TrackInfo::Read", "DynMan::Restart", "CameraManager::Restart",
                   "Render::Restart", "OnScreen::Restart", "ReplayManager::Restart", "VidMan::Restart",
                   "OSMan::PumpMessages", "PlayerFile::Restart", "Commentary::Restart",
                   "TelemetrySharedMemory::Reset"}));
  calls.clear();
  // Bit 0 is off, as Init leaves it in network modes 3 and 4. Post has to turn it on again, giving
  // 3.
  gGame.controlFlags = 2;
  gGame.Post();
  EXPECT_EQ(gGame.controlFlags, 3);
  EXPECT_EQ(CallNames(),
            (Names{"SearchGrid::Clear", "Sound::Post", "WeatherMan::Post", "SpecialFX::Post", "AIDatabase::Post",
                   "Options::Post", "Steward::Post", "HWInput::Post", "DynMan::Post", "CameraManager::Post",
                   "Render::Post", "OnScreen::Post", "VidMan::Post", "PitMan::Post", "OSMan::PumpMessages",
                   "PlayerFile::Post", "NetComm::Post", "ReplayManager::Post", "TelemetrySharedMemory::Reset"}));
  calls.clear();
  // The relaunch must come after OSMan::Exit, once every other manager has been shut down.
  gGame.Exit();
  EXPECT_EQ(gGame.phase, Game::kExit);
  EXPECT_EQ(CallNames(),
            (Names{"Sound::Exit", "SpecialFX::Exit", "HWInput::Exit", "DynMan::Exit", "ReplayManager::Exit",
                   "OnScreen::Exit", "VidMan::Exit", "NetComm::Exit", "TelemetrySharedMemory::Close",
                   "Game::Shutdown", "OSMan::Exit", "NetComm::RelaunchAsDedicatedServer"}));
}

TEST_F(GameTest, SetupAndInitFailures) {
  results["Options::Setup"] = 1;
  EXPECT_EQ(gGame.Setup(), 1);
  // A nonzero result from Options::Setup counts as the user leaving through the front end, so
  // besides stopping Setup it records a quit request.
  EXPECT_TRUE(gGame.QuitRequested());
  EXPECT_EQ(calls.back().name, "Options::Setup");

  // Clears the quit request of the first half, which would otherwise make the check below fail.
  SetUp();
  results["PlayerFile::Setup"] = 1;
  EXPECT_EQ(gGame.Setup(), 1);
  EXPECT_FALSE(gGame.QuitRequested());  // a failure other than the front end's quit is not a clean stop

  calls.clear();
  results = {{"VidMan::Init", 1}};
  EXPECT_EQ(gGame.Init(), 1);
  EXPECT_EQ(calls.back().name, "VidMan::Init");
}

TEST_F(GameTest, InitSetsControlFlagsByRole) {
  // Modes 0 to 2 get both bits; modes 3 and 4 lose bit 0. SetSessionNetworkPaths uses 1 and 2 as
  // hosts and 3 as a client.
  const struct {
    int mode;
    int flags;
  } cases[] = {{0, 3}, {1, 3}, {2, 3}, {3, 2}, {4, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    gNetComm.Impl().networkMode = c.mode;
    gGame.Init();
    EXPECT_EQ(gGame.controlFlags, c.flags);
  }
}

// Atomic because the timer calls LoadingTick on a thread of its own while the test thread reads
// and writes the same variables.
std::atomic<bool> g_torn_down{false};
std::atomic<bool> g_tick_after_teardown{false};
std::atomic<int> g_ticks{0};
void LoadingTick(uint32_t, void*) {
  if (g_torn_down) g_tick_after_teardown = true;
  ++g_ticks;
}

// A real timer ticking: Restart kills it (no thread left, no tick after) before the
// screen it draws on is torn down.
TEST_F(GameTest, RestartTearsDownLoadingScreenWhenTimerRuns) {
  // Counted before the timer starts, so that an equal count after Restart shows that the timer's
  // thread has ended.
  const int threads = plat::LiveTimerThreads();
  gVidMan.loadingTimerId = plat::SetPeriodicTimer(1, 1, LoadingTick, nullptr);
  ASSERT_NE(gVidMan.loadingTimerId, 0u);
  // Waiting for two ticks makes sure that the timer is really firing; otherwise the test could
  // pass without Restart having anything to stop.
  ASSERT_TRUE(swtest::WaitFor([] { return g_ticks >= 2; }));
  Game::StepHook record = [this](const char* name, int32_t car, const std::function<int32_t()>&) {
    calls.push_back({name, car});
    // Marks the moment the screen goes away. A tick from here on sets g_tick_after_teardown, so
    // the timer has to be stopped before this step is reached.
    if (std::string(name) == "VidMan::ShowLoadingScreen") g_torn_down = true;
    return 0;
  };
  gGame.SetStepHook(record);
  gGame.Restart();
  EXPECT_EQ(gVidMan.loadingTimerId, 0u);
  EXPECT_EQ(calls.back().name, "VidMan::ShowLoadingScreen");
  EXPECT_EQ(plat::LiveTimerThreads(), threads);
  EXPECT_FALSE(g_tick_after_teardown);
  calls.clear();
  // The timer id is now 0, so the second Restart skips the loading screen and ends with its usual
  // last step.
  gGame.Restart();
  EXPECT_EQ(calls.back().name, "TelemetrySharedMemory::Reset");
}

TEST_F(GameTest, FrameOrderAndDedicatedReturn) {
  // The flag ends RunFrames after a single frame, which is why each step is listed only once.
  // Incoming events are drained before the updates and outgoing ones after them.
  gNetComm.Impl().dedicatedFlag = true;
  EXPECT_EQ(gGame.RunFrames(), 0);
  EXPECT_EQ(gGame.phase, Game::kRun);
  EXPECT_EQ(CallNames(),
            (Names{"VidMan::BeginScene", "ReplayManager::PlayStep", "NetComm::ProcessIncoming",
                   "ReplayManager::Record", "EventQueue::Drain(incoming)", "PitMan::Update", "AIDatabase::Update",
                   "Steward::Update", "HWInput::Update", "DynMan::StepVehicles", "QueueAllVehicleSnapshots",
                   "NetComm::Update", "NetComm::SendUpdates", "ReplayManager::Update", "EventQueue::Drain(outgoing)",
                   "VidMan::EndScene", "Sound::Update", "Commentary::Update", "VidMan::Update",
                   "TelemetrySharedMemory::Update", "WeatherMan::Update", "OSMan::PumpMessages"}));
}

TEST_F(GameTest, RunFramesLoopsUntilDedicated) {
  int frames = 0;
  gGame.SetStepHook([&](const char* name, int32_t, const std::function<int32_t()>&) {
    // PumpMessages is the last step of a frame, so counting it counts frames. Switching to mode 1
    // during the fifth must end the loop right after that frame, without starting a sixth.
    if (std::string(name) == "OSMan::PumpMessages" && ++frames == 5) gNetComm.Impl().networkMode = 1;
    return 0;
  });
  EXPECT_EQ(gGame.RunFrames(), 0);
  EXPECT_EQ(frames, 5);
}

TEST_F(GameTest, FailedEnterStillRunsEveryExitHookOnce) {
  passThrough = true;  // the real hooks: each must be harmless without its Enter
  // Only the checksum step comes before OSMan::Enter, so none of the managers has been entered
  // when Exit runs.
  results["OSMan::Enter"] = 1;
  ASSERT_EQ(gGame.Enter(), 1);
  calls.clear();
  gGame.Exit();
  std::map<std::string, int> seen;
  for (const auto& n : CallNames()) ++seen[n];
  // Twelve is the length of the Exit list in SetupInitRestartPostExitOrder. The number of names
  // shows that none is left out, the counts below that none runs twice.
  EXPECT_EQ(seen.size(), 12u);
  for (const auto& [name, count] : seen) EXPECT_EQ(count, 1) << name;
}

TEST_F(GameTest, SetSessionOutsideNetworkGame) {
  // With two cars, each step done per car shows up twice, while ranking and texture loading run
  // once. The grid is recorded only on entering session 6 here, so going from 5 straight to 7 has
  // nothing to restore and does nothing.
  const struct {
    const char* name;
    int from, to;
    Names expected;
  } cases[] = {
      {"4 to 5 ranks", 4, 5, {"RankFieldByGridPlace"}},
      {"1 to 2 ranks", 1, 2, {"RankFieldByGridPlace"}},
      {"5 to 6 records grid and stalls",
       5,
       6,
       {"ScoringRecord::SetGridPosition", "ScoringRecord::SetGridPosition", "VehicleSlot::AssignPitStall",
        "VehicleSlot::AssignPitStall", "PitMan::LoadPitBoxTextures"}},
      {"6 to 7 restores",
       6,
       7,
       {"ScoringRecord::RestoreGridPosition", "ScoringRecord::RestoreGridPosition", "VehicleSlot::AssignPitStall",
        "VehicleSlot::AssignPitStall"}},
      {"5 to 7 neither", 5, 7, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    passThrough = true;
    MakeField(2);
    // Written directly, so that reaching the starting session logs no steps of its own.
    gGame.sessionType = c.from;
    gGame.SetSession(c.to);
    EXPECT_EQ(CallNames(), c.expected);
    EXPECT_EQ(gGame.sessionType, c.to);
    EXPECT_EQ(gPlayerFile.GetRaceSession(), c.to);
  }
}

TEST_F(GameTest, SetSessionGridAndStallEffects) {
  passThrough = true;
  MakeField(3);
  // A qualifying position p gives stall p - 1, so 3 becomes stall 2 and 1 becomes stall 0.
  gDynMan.slots[0].scoring.position = 3;
  gDynMan.slots[1].scoring.position = 1;
  gDynMan.slots[2].scoring.position = 0;  // no qualifying position: slot id modulo 44
  gGame.sessionType = 5;
  gGame.SetSession(6);
  EXPECT_EQ(gDynMan.slots[0].pitStall, 2);
  EXPECT_EQ(gDynMan.slots[1].pitStall, 0);
  EXPECT_EQ(gDynMan.slots[2].pitStall, 2 % 44);
  // Positions move during warm-up; the race restores the grid.
  gDynMan.slots[0].scoring.position = 9;
  // The order of the steps matters: the position goes back from 9 to the recorded 3 first, and the
  // stall is then worked out from it. Using the 9 would give stall 8.
  gGame.SetSession(7);
  EXPECT_EQ(gDynMan.slots[0].scoring.position, 3);
  EXPECT_EQ(gDynMan.slots[0].pitStall, 2);
}

TEST_F(GameTest, SetSessionNetworkPaths) {
  // A host records the grid whenever it leaves session 5, even straight to 7, where recording must
  // come before ApplyGridOrder. A client records nothing and uses AssignGridPlaces at the race
  // start instead. Restoring, stalls and textures then follow for both. There is one car, so each
  // per-car step appears once.
  const struct {
    const char* name;
    int mode, from, to;
    Names expected;
  } cases[] = {
      {"host leaves qualifying", 1, 5, 6, {"ScoringRecord::SetGridPosition"}},
      {"client leaves qualifying", 3, 5, 6, {}},
      {"host starts race",
       2,
       6,
       7,
       {"NetComm::ApplyGridOrder", "ScoringRecord::RestoreGridPosition", "VehicleSlot::AssignPitStall",
        "PitMan::LoadPitBoxTextures"}},
      {"client starts race",
       3,
       6,
       7,
       {"NetComm::AssignGridPlaces", "ScoringRecord::RestoreGridPosition", "VehicleSlot::AssignPitStall",
        "PitMan::LoadPitBoxTextures"}},
      {"host from qualifying to race",
       1,
       5,
       7,
       {"ScoringRecord::SetGridPosition", "NetComm::ApplyGridOrder", "ScoringRecord::RestoreGridPosition",
        "VehicleSlot::AssignPitStall", "PitMan::LoadPitBoxTextures"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    MakeField(1);
    gNetComm.Impl().networkMode = c.mode;
    gGame.sessionType = c.from;
    gGame.SetSession(c.to);
    EXPECT_EQ(CallNames(), c.expected);
  }
}

TEST_F(GameTest, SetSessionClampsRaceSession) {
  gGame.SetSession(12);
  EXPECT_EQ(gGame.sessionType, 12);
  // The game keeps the session it was given, but the player file holds at most 8, the last session
  // that GetSessionName has a name for.
  EXPECT_EQ(gPlayerFile.GetRaceSession(), 8);
}

TEST_F(GameTest, SetRacePhase) {
  // Two cars are placed one after the other, then the flag lights are updated once for the whole
  // field.
  const Names place_at_start = {"VehicleSlot::PlaceAtStart", "VehicleSlot::PlaceAtStart", "Steward::UpdateFlagLights"};
  // Only a change of value during Run has effects: phases 0, 2 and 4 place the cars, 3 sets up the
  // pace lap, 5 updates the flag lights and the others are just stored.
  const struct {
    const char* name;
    int phase_now, from, to;
    Names expected;
  } cases[] = {
      {"same value does nothing", Game::kRun, 3, 3, {}},
      {"outside Run only stores", Game::kRestart, 0, 3, {}},
      {"0 places at start", Game::kRun, 5, 0, place_at_start},
      {"2 places at start", Game::kRun, 1, 2, place_at_start},
      {"4 places at start", Game::kRun, 3, 4, place_at_start},
      {"3 pace lap",
       Game::kRun,
       2,
       3,
       {"ScoringRecord::SetPaceLapStatus", "ScoringRecord::SetPaceLapStatus", "MessageDisplay::PostMessageLine"}},
      {"5 without local player", Game::kRun, 4, 5, {"Steward::UpdateFlagLights"}},
      {"1 stores", Game::kRun, 0, 1, {}},
      {"6 stores", Game::kRun, 5, 6, {}},
      {"7 stores", Game::kRun, 5, 7, {}},
      {"8 stores", Game::kRun, 5, 8, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    passThrough = true;
    // Every car is in mode 1, so there is no local player and phase 5 must leave out the caution
    // order check. RacePhaseMessageAndCautionOrder tests it with one.
    MakeField(2);
    gGame.phase = c.phase_now;
    gGame.racePhase = c.from;
    gGame.SetRacePhase(c.to);
    EXPECT_EQ(CallNames(), c.expected);
    EXPECT_EQ(gGame.racePhase, c.to);
  }
}

TEST_F(GameTest, RacePhaseMessageAndCautionOrder) {
  passThrough = true;
  MakeField(2);
  gGame.phase = Game::kRun;
  gGame.SetRacePhase(3);
  ASSERT_EQ(gMessageDisplay.Lines().size(), 1u);
  EXPECT_EQ(gMessageDisplay.Lines()[0].text, "Beginning Pace Lap");
  EXPECT_EQ(gMessageDisplay.Lines()[0].level, 3);
  EXPECT_EQ(gMessageDisplay.Lines()[0].colour, 0xFFFFFFFFu);  // level 3 resolves to white

  gDynMan.slots[1].dynamics.controlMode = 0;  // the local player
  // Car 1 is now the player, and the caution order is checked for that car alone, not for the
  // whole field.
  gDynMan.SetPlayerVehicle(1);
  calls.clear();
  gGame.SetRacePhase(5);
  EXPECT_EQ(CallNames(), (Names{"Steward::UpdateFlagLights", "ScoringRecord::CheckCautionOrder"}));
  EXPECT_EQ(calls.back().car, 1);
}

TEST_F(GameTest, UnpausingRemovesPausedLines) {
  gMessageDisplay.PostMessageLine("PAUSED", 1, 0, false);
  // Has the same word further on in its text. It must survive, so a line is not removed merely for
  // containing PAUSED somewhere.
  gMessageDisplay.PostMessageLine("Not PAUSED here", 1, 0, false);
  gGame.SetPaused(true);
  EXPECT_TRUE(gGame.paused);
  // Pausing itself removes nothing; the line goes only when the pause ends.
  EXPECT_EQ(gMessageDisplay.Lines().size(), 2u);
  gGame.SetPaused(false);
  ASSERT_EQ(gMessageDisplay.Lines().size(), 1u);
  EXPECT_EQ(gMessageDisplay.Lines()[0].text, "Not PAUSED here");
}

// Plain TEST without the fixture, as both lookups depend only on their arguments.
TEST(GameNames, Tables) {
  const struct {
    int type;
    const char* display;
    const char* file;
  } sessions[] = {{0, "Testing", "TestDay"},
                  {1, "Practice 1", "Practice1"},
                  {4, "Practice 4", "Practice4"},
                  {5, "Qualify", "Qualify"},
                  {6, "Warmup", "Warmup"},
                  {7, "Race", "Race"},
                  {8, "Driving School", "DrivingSchool"},
                  {9, "Unknown", "Unknown"},
                  {-1, "Unknown", "Unknown"}};
  for (const auto& s : sessions) {
    SCOPED_TRACE(s.type);
    // The flag picks the display name when true and the form without spaces when false. Types
    // outside 0..8 give "Unknown" in both forms, so the result is never null.
    EXPECT_STREQ(GetSessionName(s.type, true), s.display);
    EXPECT_STREQ(GetSessionName(s.type, false), s.file);
  }
  // Status 3 shares its name with 1, and 4 to 7 share one as well, so a status cannot be recovered
  // from its name. Values outside 0..7 read as "Not Ready", like 0.
  const struct {
    int status;
    const char* name;
  } statuses[] = {{0, "Not Ready"}, {1, "Ready"},    {2, "Garage"},   {3, "Ready"},     {4, "On Track"},
                  {5, "On Track"},  {6, "On Track"}, {7, "On Track"}, {8, "Not Ready"}, {-1, "Not Ready"}};
  for (const auto& s : statuses) {
    SCOPED_TRACE(s.status);
    EXPECT_STREQ(GetVehicleStatusName(s.status), s.name);
  }
}

TEST_F(GameTest, ExeChecksumWhenOwnPathUnknownOrUnreadable) {
  // The checksum step has to run for real here; with the default hook it would only be logged and
  // exeChecksum left alone.
  passThrough = true;
  // The three calls cover an unknown path, which gives -1, a known path that cannot be opened,
  // which gives 0, and the real executable. The results of Startup are not checked, since only the
  // checksum matters.
  plat::SetExecutablePathForTest(nullptr, true);
  gGame.Startup();
  EXPECT_EQ(gGame.exeChecksum, -1);
  plat::SetExecutablePathForTest("/nonexistent/stellwyn", false);
  gGame.Startup();
  EXPECT_EQ(gGame.exeChecksum, 0);  // cannot be opened
  // A null path with false goes back to the real executable, which also keeps the made-up path
  // from reaching later tests.
  plat::SetExecutablePathForTest(nullptr, false);
  gGame.Startup();
  EXPECT_NE(gGame.exeChecksum, 0);  // our own file
  EXPECT_NE(gGame.exeChecksum, -1);
}

}  // namespace
