#include "net/dedicated_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ai/steward.h"
#include "engine/vidman.h"
#include "frontend/options.h"
#include "frontend/screens/front_end_runner.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "shell/plrfile.h"
#include "tests/net/season_fixture.h"
#include "net/server_scenes.h"
#include "race/dynman.h"
#include "platform/clock.h"
#include "race/dynman.h"
#include "shell/game.h"
#include "tests/net/fake_transport.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"
#include "tests/support/yielding_clock.h"

namespace {

using Names = std::vector<std::string>;

int Count(const Names& names, const std::string& name) {
  return static_cast<int>(std::count(names.begin(), names.end(), name));
}

// A server over the fake transport, three scenes and a scripted clock. Every
// manager call of the Game phases runs its stand-in and is recorded.
class DedicatedServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.Enter();
    Init();
  }
  void Init() {
    swtest::ResetAllManagers();
    calls.clear();
    plat::SetClock(&clock);
    ASSERT_EQ(MakeThreeEventSeason(dir), 3);
    SetTransportFactory(MakeFakeTransport);
    gNetComm.Impl().dedicatedFlag = true;
    gNetComm.Enter();
    fake = LastFakeTransport();
    gGame.phase = Game::kSetup;  // the server runs inside the first Setup
    gGame.SetStepHook([this](const char* name, int32_t, const std::function<int32_t()>& real) {
      calls.push_back(name);
      // What the event load left for the session's Setup, before its skip path.
      if (std::string(name) == "Options::Setup") fieldPresetAtSetup = gDynMan.fieldPreset;
      return real();
    });
  }
  void TearDown() override {
    swtest::ResetAllManagers();
    plat::SetClock(nullptr);
  }

  DedicatedServer& server = GetDedicatedServer();
  bool fieldPresetAtSetup = false;
  // Steps until the state is `state` (at most `limit` steps); false when it never came.
  bool StepUntil(int32_t state, int limit = 10) {
    for (int i = 0; i < limit; ++i) {
      if (server.state() == state) return true;
      server.ProcessCommands();
      if (!server.Step()) return server.state() == state;
    }
    return server.state() == state;
  }
  // Prepared, confirmed, hosting and running its first event.
  void StartRunning() {
    ASSERT_TRUE(server.Prepare(false));
    server.Console().ConfirmAtStart();
    ASSERT_TRUE(StepUntil(DedicatedServer::kRunning));
  }

  swtest::ScopedTempDir dir;
  plat::ManualClock clock{1000000};
  FakeTransport* fake = nullptr;
  Names calls;
};

TEST_F(DedicatedServerTest, HostsLoadsTheFirstEventAndMarksItsOwnRecordReady) {
  ASSERT_TRUE(server.Prepare(false));
  EXPECT_EQ(server.state(), DedicatedServer::kConfigure);
  EXPECT_NE(server.Console().ConfirmAtStart().find("Configuration confirmed (3 events)"), std::string::npos);
  server.ProcessCommands();
  EXPECT_EQ(server.state(), DedicatedServer::kHost);

  ASSERT_TRUE(server.Step());  // host
  EXPECT_EQ(fake->hostCalls, 1);
  EXPECT_EQ(gNetComm.GetNetworkMode(), NetComm::kDedicatedHost);
  SessionSettings published;
  ASSERT_TRUE(gNetComm.ReadHostSettings(published));
  EXPECT_TRUE(published.HasFlag(SessionSettings::kDedicated));
  EXPECT_STREQ(published.hostName, "My Server");
  EXPECT_EQ(server.state(), DedicatedServer::kNextEvent);
  PlayerSlotInfo own;
  ASSERT_TRUE(gNetComm.ReadLocalSlotInfo(own));
  EXPECT_STREQ(own.name, "[Server]");
  EXPECT_EQ(own.kind, 0);
  EXPECT_EQ(own.vehicle[0], 0);

  ASSERT_TRUE(server.Step());  // the first event: Setup, Init and Restart on the skip path
  EXPECT_EQ(server.state(), DedicatedServer::kRunning);
  EXPECT_STREQ(gServerScenes.Current().eventName.c_str(), "Oval 200");
  EXPECT_EQ(Count(calls, "Options::Setup"), 1);
  EXPECT_EQ(Count(calls, "NetComm::Init"), 1);
  EXPECT_EQ(Count(calls, "NetComm::Restart"), 1);
  EXPECT_EQ(gOptions.frameCounter, 0);  // no front-end frame ran
  EXPECT_TRUE(fieldPresetAtSetup);     // the event load marks the network field
  EXPECT_TRUE(gDynMan.fieldPreset);
  EXPECT_FALSE(gOptions.IsSkipRequested());  // cleared by Restart
  EXPECT_TRUE(gNetComm.AreJoinsOpen());      // a practice session takes joins
  EXPECT_TRUE(fake->joinable);
  EXPECT_EQ(fake->SentSubtypes(), (std::vector<int32_t>{46, 5}));  // closing track, next track

  ASSERT_TRUE(server.Step());  // the first running frame marks the server's record ready
  ASSERT_TRUE(gNetComm.ReadLocalSlotInfo(own));
  EXPECT_EQ(own.flags, PlayerSlotInfo::kReady | PlayerSlotInfo::kServerNode);
  EXPECT_EQ(own.place, 0);
  EXPECT_EQ(fake->SentSubtypes(), (std::vector<int32_t>{46, 5, 47}));  // and opens the track
  EXPECT_TRUE(gNetComm.IsTrackOpen());
  EXPECT_EQ(gDynMan.loadedCarCount, 0);
  EXPECT_TRUE(gGame.paused);

  // Sessions within the event run only StartNextSession and Restart.
  calls.clear();
  server.SetStateForTest(DedicatedServer::kNextSession);
  ASSERT_TRUE(server.Step());
  EXPECT_EQ(gGame.sessionType, 5);  // every event opens with practice 4, then qualifying
  EXPECT_EQ(Count(calls, "Options::Setup"), 0);
  EXPECT_EQ(Count(calls, "NetComm::Restart"), 1);
  EXPECT_EQ(fake->SentSubtypes().back(), 2);  // next session
}

// Between frames a clock request answers the race clock as the frame left it, though
// the clock moves after NetComm's last hook of the frame.
TEST_F(DedicatedServerTest, ClockAnswersFollowEveryFrame) {
  StartRunning();
  gGame.SetStepHook([](const char* name, int32_t, const std::function<int32_t()>& real) {
    if (std::string(name) == "VidMan::Update") gVidMan.SetGameTime(gVidMan.GetGameTime() + 0.25, false);
    return real();
  });
  for (int frame = 1; frame <= 3; ++frame) {
    ASSERT_TRUE(server.Step());
    double t = 0.0;
    uint8_t data[255] = {};
    int32_t length = 0;
    ASSERT_TRUE(gNetComm.Impl().OnClockRequest(2, t, data, length));
    EXPECT_DOUBLE_EQ(t, gVidMan.GetGameTime());
    EXPECT_EQ(data[0], gGame.sessionType);
  }
  EXPECT_DOUBLE_EQ(gVidMan.GetGameTime(), 0.75);
}

// A message longer than the receive buffer or without payload used to end the
// frame's drain: every good message behind it waited, and a client sending 300-byte
// messages faster than the frame rate grew the transport's queue for ever.
TEST_F(DedicatedServerTest, ReceivedMessagesAreDrainedEveryFrame) {
  StartRunning();
  const std::vector<uint8_t> good(12, 0), too_long(300, 0), empty;
  for (const std::vector<uint8_t>* m : {&good, &too_long, &good, &empty, &good, &too_long, &empty, &good})
    fake->incoming.push_back(*m);
  ASSERT_TRUE(server.Step());
  EXPECT_TRUE(fake->incoming.empty());
  EXPECT_EQ(gNetComm.Impl().droppedMalformed, 4);  // 12 bytes where the header says 8
  EXPECT_EQ(gNetComm.Impl().droppedTooLong, 2);
  EXPECT_EQ(gNetComm.Impl().droppedNoPayload, 2);
}

TEST_F(DedicatedServerTest, FinishAppliesThePageControls) {
  StartRunning();
  ASSERT_TRUE(server.Step());  // a running frame: the pages see the running state
  ServerConsole& console = server.Console();
  console.HandleLine("connection 3");  // 205 kbit/s: at most 10 players
  console.HandleLine("players 7");
  console.HandleLine("racelength 37");
  console.HandleLine("damage 55");
  console.HandleLine("racename Friday Cup");
  console.HandleLine("password letmein");
  console.HandleLine("fuel 3x");
  console.HandleLine("weather 2");
  console.HandleLine("allow abs 0");
  console.HandleLine("allow dupvehicles 1");
  server.UpdateButtons(true);
  EXPECT_NE(console.HandleLine("finish").find("next event"), std::string::npos);
  server.ProcessCommands();
  EXPECT_EQ(server.state(), DedicatedServer::kNextEvent);

  const PlayerFile& p = gPlayerFile;
  constexpr int32_t m = PlayerFile::kMulti;
  EXPECT_EQ(p.maxMpPlayers.value, 8);  // slider + 1
  EXPECT_FLOAT_EQ(p.raceLength[m].value, 0.37f);
  EXPECT_EQ(p.damageMultiplier.value, 55);
  EXPECT_EQ(p.netConnectionType.value, 3);
  EXPECT_EQ(p.throttleUpstreamOverride.value, 205);
  EXPECT_EQ(p.fuelConsumptionMultiplier[m].value, 3);
  EXPECT_EQ(p.weather[m].value, 3);  // "Cloudy"
  EXPECT_EQ(p.multiAllowedAids.value & 0x2, 0);
  EXPECT_EQ(p.uniqueVehicleCheck.value, 0);
  EXPECT_STREQ(gNetComm.GetSessionPassword(), "letmein");
  EXPECT_EQ(fake->hostPassword, "letmein");
  SessionSettings published;
  ASSERT_TRUE(gNetComm.ReadHostSettings(published));
  EXPECT_STREQ(published.hostName, "Friday Cup");
  EXPECT_EQ(published.maxPlayers, 8);
  ASSERT_TRUE(StepUntil(DedicatedServer::kRunning));  // the rebuilt list starts again at its first event
  EXPECT_STREQ(gServerScenes.Current().eventName.c_str(), "Oval 200");
}

// The race name when set; else the published name stays, "My Server" only when empty.
TEST_F(DedicatedServerTest, HostName) {
  StartRunning();
  const struct {
    const char* name;
    const char* race_name;
    const char* published_before;
    const char* expected;
  } kCases[] = {
      {"empty race name keeps the published name", "", "Earlier Name", "Earlier Name"},
      {"empty both gives My Server", "", "", "My Server"},
      {"race name wins", "Night Race", "Earlier Name", "Night Race"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SessionSettings record;
    ASSERT_TRUE(gNetComm.ReadHostSettings(record));
    std::snprintf(record.hostName, sizeof record.hostName, "%s", c.published_before);
    gNetComm.PublishSessionSettings(record);
    server.Console().HandleLine(std::string("racename ") + c.race_name);
    server.ApplyConfiguration();
    ASSERT_TRUE(gNetComm.ReadHostSettings(record));
    EXPECT_STREQ(record.hostName, c.expected);
  }
}

TEST_F(DedicatedServerTest, ClosingBeforeFinishStopsWithoutPost) {
  ASSERT_TRUE(swtest::WriteFile(dir.Join("Save/DedicatedServer.ini"), "[TRACKS]\nNo Such Event\n"));
  ASSERT_TRUE(server.Prepare(false));
  EXPECT_NE(server.Console().ConfirmAtStart().find("waits for the operator"), std::string::npos);
  EXPECT_NE(server.Console().HandleLine("finish").find("needs at least one"), std::string::npos);
  ASSERT_TRUE(server.Step());
  EXPECT_EQ(server.state(), DedicatedServer::kConfigure);
  server.Console().HandleLine("exit");
  EXPECT_FALSE(server.Step());
  EXPECT_EQ(server.state(), DedicatedServer::kExit);
  EXPECT_EQ(Count(calls, "Options::Post"), 0);
  EXPECT_EQ(fake->hostCalls, 0);
}

// A stop request waits for the event load; it takes effect in the running state.
TEST_F(DedicatedServerTest, StopRequestTakesEffectWhenRunning) {
  StartRunning();
  server.SetStateForTest(DedicatedServer::kNextEvent);
  server.Console().SetHandshake(ServerConsole::kClosed);
  ASSERT_TRUE(server.Step());
  EXPECT_EQ(server.state(), DedicatedServer::kRunning);  // the load finished
  calls.clear();
  EXPECT_FALSE(server.Step());
  EXPECT_EQ(server.state(), DedicatedServer::kExit);
  EXPECT_EQ(Count(calls, "Options::Post"), 1);
  EXPECT_EQ(fake->leaveCalls, 1);  // Post leaves the session
}

TEST_F(DedicatedServerTest, HostingFailureStops) {
  fake->hostResult = 6;
  ASSERT_TRUE(server.Prepare(false));
  server.Console().ConfirmAtStart();
  server.ProcessCommands();
  ASSERT_TRUE(server.Step());
  EXPECT_EQ(server.state(), DedicatedServer::kExit);
  EXPECT_FALSE(server.Failure().empty());
  EXPECT_TRUE(gNetComm.DedicatedServerFailed());
}

TEST_F(DedicatedServerTest, OneEventReloadsItself) {
  ASSERT_TRUE(swtest::WriteFile(dir.Join("Save/DedicatedServer.ini"), "[TRACKS]\nDust 100\n"));
  StartRunning();
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(server.Step());  // one running frame
    server.SetStateForTest(DedicatedServer::kNextEvent);
    ASSERT_TRUE(server.Step());
    EXPECT_EQ(server.state(), DedicatedServer::kRunning);
    EXPECT_STREQ(gServerScenes.Current().eventName.c_str(), "Dust 100");
  }
  EXPECT_EQ(Count(calls, "Options::Post"), 3);  // each reload ends the running event
}

// A failed event change must not reach Setup without its skip request: Setup
// would run the front end, and with it a second server.
TEST_F(DedicatedServerTest, FailedEventChangeIsAFailedLoad) {
  StartRunning();
  fake->local.dataLength = 0;  // the published record cannot be read back
  calls.clear();
  server.SetStateForTest(DedicatedServer::kNextEvent);
  ASSERT_TRUE(server.Step());
  EXPECT_EQ(server.state(), DedicatedServer::kExit);
  EXPECT_EQ(Count(calls, "Options::Setup"), 0);
}

struct EndCase {
  const char* name;
  int32_t session;
  int32_t cars_before;
  int32_t cars;
  bool joins_open;
  bool past_end;
  bool all_finished;
  int32_t seconds;        // steps of one second each
  int32_t state_expected;
};

TEST_F(DedicatedServerTest, SessionEnd) {
  const EndCase kCases[] = {
      {"timed session past its end, 59 s", 1, 2, 2, true, true, false, 59, DedicatedServer::kRunning},
      {"timed session past its end, 61 s", 1, 2, 2, true, true, false, 61, DedicatedServer::kNextSession},
      {"race all finished, 119 s", 7, 3, 3, false, false, true, 119, DedicatedServer::kRunning},
      {"race all finished, 121 s", 7, 3, 3, false, false, true, 121, DedicatedServer::kNextEvent},
      {"the last player leaves", 2, 1, 0, true, false, false, 1, DedicatedServer::kNextEvent},
      {"empty with joins open keeps its session", 1, 0, 0, true, false, false, 300, DedicatedServer::kRunning},
      {"empty, joins closed: not before 60 s", 5, 0, 0, false, false, false, 59, DedicatedServer::kRunning},
      {"empty, joins closed: after 60 s", 5, 0, 0, false, false, false, 61, DedicatedServer::kNextEvent},
      {"empty race: not before 120 s", 7, 0, 0, false, false, true, 100, DedicatedServer::kRunning},
      {"empty race: after 120 s", 7, 0, 0, false, false, true, 121, DedicatedServer::kNextEvent},
  };
  for (const EndCase& c : kCases) {
    SCOPED_TRACE(c.name);
    Init();
    StartRunning();
    gGame.sessionType = c.session;
    gDynMan.loadedCarCount = c.cars_before;
    gNetComm.Impl().joinsOpen = c.joins_open;
    gSteward.endTime = c.past_end ? -1.0f : 1.0e9f;
    gDynMan.activeCount = 1;
    gDynMan.activeList[0] = &gDynMan.slots[0];
    gDynMan.slots[0].scoring.finishStatus = c.all_finished ? 1 : 0;
    gVidMan.frameTime = 1.0;
    server.CheckSessionEnd();  // remembers the car count before
    gDynMan.loadedCarCount = c.cars;
    for (int s = 0; s < c.seconds && server.state() == DedicatedServer::kRunning; ++s) {
      clock.Advance(1000000);
      server.CheckSessionEnd();
    }
    EXPECT_EQ(server.state(), c.state_expected);
    EXPECT_EQ(gGame.paused, c.cars == 0);
  }
}

TEST(StepPacerTest, PeriodAndCarry) {
  plat::ManualClock clock(0);
  plat::SetClock(&clock);
  StepPacer pacer;
  const double period = 1.0 / 512.0;
  pacer.Start(period);
  EXPECT_FALSE(pacer.Due());
  clock.Advance(1000);
  EXPECT_FALSE(pacer.Due());
  clock.Advance(1000);  // 2 ms > 1/512 s
  EXPECT_TRUE(pacer.Due());
  EXPECT_NEAR(pacer.Carry(), 0.002 - period, 1e-9);

  // A step that took 2 s: the next steps run at once, carrying at most 0.5 s.
  clock.Advance(2000000);
  EXPECT_TRUE(pacer.Due());
  EXPECT_DOUBLE_EQ(pacer.Carry(), 0.5);
  int immediate = 0;
  while (pacer.Due()) ++immediate;
  EXPECT_GE(immediate, 255);
  EXPECT_LE(immediate, 256);
  plat::SetClock(nullptr);
}

TEST(StepPacerTest, DueAtIsWithinAMicrosecondOfTheStepFallingDue) {
  // With each carry the pacer can hold: two microseconds before the deadline the
  // step is not due, at the deadline it is (never a deadline a sleep cannot pass).
  plat::ManualClock clock(1000);
  plat::SetClock(&clock);
  for (const double period : {1.0 / 512.0, 1.0 / 32.0, 1.0 / 1024.0}) {
    StepPacer pacer;
    pacer.Start(period);
    for (const int64_t late_us : {0, 1, 700, 5000}) {
      const int64_t due = pacer.DueAtMicros();
      EXPECT_GT(due, clock.NowMicros());
      clock.Set(due - 2);
      EXPECT_FALSE(pacer.Due()) << period << " " << late_us;
      clock.Set(due + late_us);
      EXPECT_TRUE(pacer.Due()) << period << " " << late_us;
      while (pacer.Due()) {
      }  // the steps a late one owes run at once
    }
  }
  plat::SetClock(nullptr);
}

TEST_F(DedicatedServerTest, LoopSleepsAfterEachStepWhileNoCarIsLoaded) {
  swtest::YieldingClock yielding;
  plat::SetClock(&yielding);
  ASSERT_TRUE(server.Prepare(false));
  server.RunLoop(20);
  EXPECT_EQ(yielding.idleSleeps, 20);
  gDynMan.loadedCarCount = 1;
  yielding.idleSleeps = 0;
  const int64_t start = yielding.NowMicros();
  server.RunLoop(20);
  EXPECT_EQ(yielding.idleSleeps, 0);
  // 20 steps at 512 per second take at least 19 periods.
  EXPECT_GE(yielding.NowMicros() - start, 19 * 1000000 / 512);
  plat::SetClock(&clock);
}

TEST_F(DedicatedServerTest, LoopSleepsToEachStepsDeadlineWithACarLoaded) {
  // A zero-length sleep returns at once on a real clock: waiting by it spins a core.
  swtest::YieldingClock yielding;
  plat::SetClock(&yielding);
  ASSERT_TRUE(server.Prepare(false));
  gDynMan.loadedCarCount = 1;
  const int64_t start = yielding.NowMicros();
  constexpr int kSteps = 64;
  server.RunLoop(kSteps);
  EXPECT_EQ(yielding.zeroSleeps, 0);
  EXPECT_LE(yielding.sleeps, kSteps);
  // One sleep per step to its deadline keeps the rate: 64 steps in 64 periods, within
  // a microsecond per step.
  const int64_t elapsed = yielding.NowMicros() - start;
  EXPECT_GE(elapsed, kSteps * 1000000 / 512);
  EXPECT_LE(elapsed, kSteps * 1000000 / 512 + kSteps);
  plat::SetClock(&clock);
}

TEST_F(DedicatedServerTest, StatusTexts) {
  StartRunning();
  server.Console().HandleLine("connection 1");
  server.Console().HandleLine("password letmein");
  server.ApplyConfiguration();
  ASSERT_TRUE(StepUntil(DedicatedServer::kRunning));
  gGame.version = 1.002f;  // as the program's entry sets it
  clock.Advance(3725 * 1000000LL);  // 1 h 2 min 5 s
  gGame.sessionType = 7;
  gGame.racePhase = 6;
  server.RefreshStatus();
  StatusSnapshot st;
  server.Console().WithPages([&](ServerPages& p) { st = p.status; });
  EXPECT_EQ(st.hostName, "My Server");
  EXPECT_EQ(st.version, "1.002");
  EXPECT_EQ(st.connection, "ISDN (51 kbps)");
  EXPECT_EQ(st.frameRate, "N/A");
  EXPECT_EQ(st.players, "0 / 5");  // records - 1, published max players - 1
  EXPECT_EQ(st.track, "Oval Speedway");
  EXPECT_EQ(st.event, "Oval 200");
  EXPECT_EQ(st.session, "Race - Yellow");
  EXPECT_EQ(st.uptime.substr(0, 6), "1:02:0");
  EXPECT_EQ(st.vote, "No vote in progress");
  // About 118 days up, where the float split lands a minute high: no negative seconds.
  clock.Advance((10186199LL - 3725) * 1000000LL);
  server.RefreshStatus();
  server.Console().WithPages([&](ServerPages& p) { st = p.status; });
  EXPECT_EQ(st.uptime, "2829:29:59");
  const std::string page = server.Console().StatusPageText();
  EXPECT_EQ(page.find("letmein"), std::string::npos);

  server.SetStateForTest(DedicatedServer::kNextEvent);
  server.RefreshStatus();
  server.Console().WithPages([&](ServerPages& p) { st = p.status; });
  EXPECT_EQ(st.hostName, "Loading...");
  EXPECT_TRUE(st.players.empty());
}

TEST_F(DedicatedServerTest, SessionNames) {
  const struct {
    int32_t type;
    const char* name;
  } kCases[] = {{0, "Testing"}, {1, "Practice"}, {4, "Practice"}, {5, "Qualifying"},
                {6, "Happy Hour"}, {7, "Race - Before"}, {8, "Testing"}};
  StartRunning();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    gGame.sessionType = c.type;
    gGame.racePhase = 0;
    clock.Advance(1000000);
    server.RefreshStatus();
    StatusSnapshot st;
    server.Console().WithPages([&](ServerPages& p) { st = p.status; });
    EXPECT_EQ(st.session, c.name);
  }
}

}  // namespace

TEST_F(DedicatedServerTest, EventsShowTheirTrackAndDetails) {
  ASSERT_TRUE(server.Prepare(false));
  const std::string text = server.Console().HandleLine("events");
  EXPECT_NE(text.find("  1. Oval 200\n      "), std::string::npos) << text;
  EXPECT_NE(text.find("; Speedway, 1.5 mi\n"), std::string::npos) << text;
}

TEST_F(DedicatedServerTest, VotesRunWhileRunningAndEndWithTheSession) {
  StartRunning();
  // With one voter the caller's vote passes it at the running step's next timer action.
  gDynMan.loadedCarCount = 1;
  server.Step();  // the running steps start the vote's stopwatch
  server.CallVote(2, gNetComm.LocalNodeId());
  ASSERT_EQ(server.Vote().issue, 2);
  clock.Advance(400'000);
  server.Step();
  EXPECT_EQ(server.state(), DedicatedServer::kNextEvent);
  EXPECT_NEAR(server.Vote().timer_s, -14.0f, 1e-3);
  server.Step();
  ASSERT_EQ(server.state(), DedicatedServer::kRunning);
  clock.Advance(1'000'000);
  server.Step();
  EXPECT_NEAR(server.Vote().timer_s, -15.0f, 1e-3);
  // An open vote is cleared by a session change.
  gDynMan.loadedCarCount = 4;
  server.CallVote(1, gNetComm.LocalNodeId());
  ASSERT_EQ(server.Vote().issue, 1);
  server.SetStateForTest(DedicatedServer::kNextSession);
  server.Step();
  EXPECT_EQ(server.Vote().issue, 0);
  EXPECT_EQ(server.state(), DedicatedServer::kRunning);
}
