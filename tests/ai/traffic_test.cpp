// Traffic: the neighbour search over the track-order ring, the classes around a car
// and the sides free; station keeping in the line-up; the grip lost to a contact.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "ai/ai_db.h"
#include "ai/ai_driver.h"
#include "ai/steward.h"
#include "ai/track_info.h"
#include "ai/waypoint.h"
#include "common/random.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "race/dynman.h"
#include "race/vehicle_slot.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "tests/ai/short_chain.h"
#include "tests/support/reset_managers.h"

namespace {

class TrafficTest : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    gDynMan.ResetAllSlots();
  }
  void TearDown() override { swtest::ResetAllManagers(); }
  struct Placed {
    int32_t slot;
    float lap;      // lap distance (m); the road runs along -z
    float x = 0.0f;  // sideways offset (m)
  };
  // The cars in list order, each at its lap distance, and the ring ordered.
  static void Place(const std::vector<Placed>& cars) {
    gDynMan.activeCount = static_cast<int32_t>(cars.size());
    for (size_t i = 0; i < cars.size(); ++i) {
      VehicleSlot& s = gDynMan.slots[cars[i].slot];
      gDynMan.activeList[i] = &s;
      s.dynamics.position[0] = cars[i].x;
      s.dynamics.position[2] = -cars[i].lap;
      gTrackOrderRing.SetDistance(cars[i].slot, cars[i].lap);
    }
    gTrackOrderRing.Reset();
    gTrackOrderRing.Update();
  }
  static std::vector<int32_t> Neighbours(int32_t self) {
    AIDriver& d = gDynMan.slots[self].driver;
    d.FindNeighbours();
    std::vector<int32_t> out;
    float last = 0.0f;
    for (const AIDriver::Neighbour& n : d.following.neighbours) {
      if (n.slot < 0) break;
      EXPECT_GE(n.distanceSq, last);
      last = n.distanceSq;
      out.push_back(n.slot);
    }
    return out;
  }
};

TEST_F(TrafficTest, NeighbourSearch) {
  struct Row {
    const char* name;
    std::vector<Placed> cars;
    int32_t self;
    std::vector<int32_t> expected;
  };
  const Row rows[] = {
      // The walks meet: the step behind reaches what the walk ahead reached.
      {"ring of three", {{0, 100.0f}, {1, 90.0f}, {2, 85.0f}}, 1, {2, 0}},
      // Slots 5 and 6 are nearer than 7 but lie behind the two taken from behind.
      {"two from behind at most",
       {{0, 100.0f}, {1, 90.0f}, {2, 80.0f}, {3, 70.0f}, {4, 60.0f}, {5, 50.0f}, {6, 40.0f}, {7, 30.0f}},
       2,
       {3, 1, 4, 0, 7}},
      // The walk behind wraps to the head; the entries sort by distance, not ring order.
      {"sorted by distance", {{0, 100.0f}, {1, 95.0f, 8.0f}, {2, 60.0f}, {3, 50.0f}}, 3, {2, 1, 0}},
      {"alone", {{4, 10.0f}}, 4, {}},
      {"two cars", {{4, 10.0f}, {9, 30.0f}}, 4, {9}},
      {"not in the ring", {{0, 100.0f}, {1, 90.0f}}, 5, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Place(r.cars);
    EXPECT_EQ(Neighbours(r.self), r.expected);
  }
}

// The line-up: slot 2 ahead of slot 3 in the outside line, slot 4 ahead of slot 5
// (alongside 3) inside; a 1000-m lap along -z, every car at 20 m/s on the main path.
class LineUpSpeedTest : public TrafficTest {
 public:
  void SetUp() override {
    TrafficTest::SetUp();
    gAIDatabase.lapLength = 1000.0f;
    for (Waypoint* w : {&main, &pit}) {
      w->lineDir[2] = -1.0f;
      w->perp[0] = -1.0f;
    }
    main.branchId = 0;
    pit.branchId = 1;
    gSteward.lineUp.outside.Append(2, 0.0f);
    gSteward.lineUp.outside.Append(3, 0.0f);
    gSteward.lineUp.inside.Append(4, 0.0f);
    gSteward.lineUp.inside.Append(5, 0.0f);
    for (int32_t slot : {2, 3, 5}) Put(slot, 500.0f, 500.0f);
    Put(4, 800.0f, 800.0f);  // far ahead in the other line: no limit of its own
    gGame.racePhase = 5;
  }
  static void NoCarAhead() { gSteward.lineUp.outside.Remove(2); }
  // At lap distance `lap`, `along` metres down the road, at `speed`.
  AIDriver& Put(int32_t slot, float lap, float along, float speed = 20.0f) {
    VehicleSlot& s = gDynMan.slots[slot];
    s.dynamics.position[2] = -along;
    s.dynamics.velocity[2] = -speed;
    s.driver.tracking.carSpeed = speed;
    s.driver.tracking.carSpeedTrend = 0.0f;
    s.driver.tracking.lapDistance = lap;
    s.driver.tracking.currentWaypoint = &main;
    return s.driver;
  }
  void PaceCarAt(float lap, float along) {
    gDynMan.slots[DynMan::kExtraSlot].dynamics.SetControlMode(1, false);
    Put(DynMan::kExtraSlot, lap, along);
  }
  Waypoint main, pit;
};

TEST_F(LineUpSpeedTest, Table) {
  using Setup = std::function<void(LineUpSpeedTest&)>;
  struct Row {
    const char* name;
    Setup setup;
    int32_t ahead;  // slot 2, or -2 for none
    float expected;
  };
  const Row rows[] = {
      {"26 m along", [](LineUpSpeedTest& t) { t.Put(2, 526.0f, 526.0f); }, 2, 22.8f},
      {"6 m along", [](LineUpSpeedTest& t) { t.Put(2, 506.0f, 506.0f); }, 2, 19.0f},
      // From 50 m the lap gap counts on the main path, the distance along elsewhere.
      {"lap gap 56 on the main path", [](LineUpSpeedTest& t) { t.Put(2, 556.0f, 540.0f); }, 2, 27.55f},
      {"lap gap 56 the short way", [](LineUpSpeedTest& t) {
         t.Put(3, 990.0f, 500.0f);
         t.Put(2, 46.0f, 540.0f);
       }, 2, 27.55f},
      {"lap gap 56 off the main path", [](LineUpSpeedTest& t) {
         t.Put(2, 556.0f, 540.0f);
         gDynMan.slots[3].driver.tracking.currentWaypoint = &t.pit;
       }, 2, 24.814f},
      // A slower car ahead: the minimum follow speed d (2 on the pace lap, no local player).
      {"slow car ahead, green", [](LineUpSpeedTest& t) {
         t.Put(2, 526.0f, 526.0f, 5.0f);
         t.Put(3, 500.0f, 500.0f, 5.0f);
       }, 2, 11.4f},
      {"slow car ahead, pace lap", [](LineUpSpeedTest& t) {
         t.Put(2, 526.0f, 526.0f, 5.0f);
         t.Put(3, 500.0f, 500.0f, 5.0f);
         gGame.racePhase = 3;
       }, 2, 5.7f},
      // The other line's car ahead only ever lowers the result.
      {"other line's car near", [](LineUpSpeedTest& t) {
         t.Put(2, 526.0f, 526.0f);
         t.Put(4, 510.0f, 510.0f);
       }, 2, 20.4f},
      {"other line's car far", [](LineUpSpeedTest& t) {
         t.Put(2, 526.0f, 526.0f);
         t.Put(4, 560.0f, 560.0f);
       }, 2, 22.8f},
      {"no car ahead, no pace car", [](LineUpSpeedTest&) { NoCarAhead(); }, -2, 35.3611f},
      {"pace car 26 m ahead", [](LineUpSpeedTest& t) { NoCarAhead(); t.PaceCarAt(526.0f, 526.0f); }, -2, 23.94f},
      {"pace car within 50 m along", [](LineUpSpeedTest& t) { NoCarAhead(); t.PaceCarAt(580.0f, 530.0f); }, -2, 24.13f},
      {"pace car beyond 50 m along", [](LineUpSpeedTest& t) { NoCarAhead(); t.PaceCarAt(580.0f, 570.0f); }, -2, 31.825f},
      // A pace car far behind on the lap: 500 m once the crossing counter is negative.
      {"pace car behind, counter negative", [](LineUpSpeedTest& t) {
         NoCarAhead();
         t.PaceCarAt(300.0f, 800.0f);
         gDynMan.slots[3].scoring.lineUpValue = -1;
       }, -2, 31.825f},
      {"pace car behind, counter 0", [](LineUpSpeedTest& t) { NoCarAhead(); t.PaceCarAt(300.0f, 800.0f); }, -2, -3.8f},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    r.setup(*this);
    AIDriver& d = gDynMan.slots[3].driver;
    const int32_t ahead = gSteward.lineUp.CarAhead(3);
    ASSERT_EQ(ahead, r.ahead);
    EXPECT_NEAR(d.LineUpSpeed(ahead, gSteward.lineUp.CarAlongside(3)), r.expected, 2e-3f);
  }
}

TEST_F(LineUpSpeedTest, CloseBehindThePaceCarLimitsTheSpeedTarget) {
  const struct {
    float along, target;
  } rows[] = {{5.0f, 18.5f}, {-3.0f, 18.0f}, {12.0f, AIDriver::kNoTarget}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.along);
    SetUp();
    PaceCarAt(500.0f + r.along, 500.0f + r.along);
    AIDriver& d = gDynMan.slots[3].driver;
    d.speedWalk.speedTarget = AIDriver::kNoTarget;
    d.LineUpSpeed(-2, -2);
    EXPECT_FLOAT_EQ(d.speedWalk.speedTarget, r.target);
  }
}

// On a client, a local player's car ahead (slot 2, itself 8 m behind slot 1) holds
// this car to the player's own line-up speed when that is lower; a server has no
// local player, and network mode 2 never asks.
TEST_F(LineUpSpeedTest, ALocalPlayerAheadOnlyLowersIt) {
  const struct {
    const char* name;
    bool dedicated;
    int32_t mode;
    int32_t player;  // the local player's slot
    float expected;
  } rows[] = {
      {"client, player ahead", false, 3, 2, 19.38f},
      {"client, player elsewhere", false, 3, 5, 22.8f},
      {"dedicated server", true, 1, 2, 22.8f},
      {"network mode 2", false, 2, 2, 22.8f},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    gSteward.lineUp.outside.Remove(2);
    gSteward.lineUp.outside.Remove(3);
    for (int32_t slot : {1, 2, 3}) gSteward.lineUp.outside.Append(slot, 0.0f);
    Put(1, 534.0f, 534.0f);
    Put(2, 526.0f, 526.0f);
    gNetComm.Impl().dedicatedFlag = r.dedicated;
    gNetComm.Impl().networkMode = r.mode;
    gPlayerFile.noPlayer = 0;
    gDynMan.activeCount = 1;
    gDynMan.activeList[0] = &gDynMan.slots[r.player];
    gDynMan.playerIndex = 0;
    ASSERT_EQ(gDynMan.slots[2].IsLocalPlayer(), r.player == 2 && !r.dedicated);
    AIDriver& d = gDynMan.slots[3].driver;
    EXPECT_NEAR(d.LineUpSpeed(gSteward.lineUp.CarAhead(3), gSteward.lineUp.CarAlongside(3)), r.expected, 2e-3f);
  }
}

TEST_F(LineUpSpeedTest, NoPaceSpeedStaysFinite) {
  gSteward.formationSpeed = 0.0f;
  Put(2, 526.0f, 526.0f);
  Put(4, 510.0f, 510.0f);
  EXPECT_TRUE(std::isfinite(gDynMan.slots[3].driver.LineUpSpeed(2, 5)));
  gAIDatabase.lapLength = 0.0f;
  EXPECT_EQ(gDynMan.slots[3].driver.LapGap(2), 0.0f);
}

// Cars on the short chain (heading -z, right is -x) around slot 3 at waypoint 10.
class ClassesTest : public aitest::ChainTest {
 protected:
  struct Other {
    int32_t slot;
    float along, lateral;
    float speed = 20.0f;
    int32_t state = 5;
    bool inStall = false;
    float paceFraction = 1.0f;
    int32_t line = 11;
  };
  using Hook = std::function<void(AIDriver&)>;
  // `before` runs on this car's driver once every car is placed, before the search.
  AIDriver& Around(const std::vector<Other>& others, const Hook& before = {}) {
    gDynMan.activeCount = 0;
    auto put = [](VehicleSlot& s, float along, float lateral, float speed) {
      const int i = 10 + static_cast<int>(std::floor(along / aitest::kSpacing));
      Waypoint* w = Main(i);
      Pose(s, w, lateral, speed, along - aitest::kSpacing * static_cast<float>(i - 10));
      s.driver.tracking.currentWaypoint = w;
      for (int k = 0; k < 3; ++k) s.driver.tracking.heading[k] = w->lineDir[k];
      s.driver.tracking.lateral = lateral;
      s.driver.tracking.carSpeed = speed;
      s.driver.clock = 100.0f;
      gTrackOrderRing.SetDistance(s.slotId, 100.0f + along);
      gDynMan.activeList[gDynMan.activeCount++] = &s;
    };
    VehicleSlot& own = Car(3);
    put(own, 0.0f, 0.0f, 20.0f);
    for (const Other& o : others) {
      VehicleSlot& s = Car(o.slot);
      put(s, o.along, o.lateral, o.speed);
      s.driver.states.aiState = o.state;
      s.driver.speedWalk.stoppedInStall = o.inStall;
      s.driver.talent.paceFraction = o.paceFraction;
      s.driver.lines.lineWord = o.line;
    }
    gTrackOrderRing.Reset();
    gTrackOrderRing.Update();
    AIDriver& d = own.driver;
    d.clock = 100.0f;
    d.talent.aggression = 0.5f;
    d.states.aiState = 5;
    if (before) before(d);
    d.FindNeighbours();
    d.AnalyseTraffic();
    return d;
  }
  // The slot in each class, -1 for none.
  static std::vector<int32_t> Classes(const AIDriver& d) {
    std::vector<int32_t> out;
    for (int32_t i : d.following.classIndex) out.push_back(i < 0 ? -1 : d.following.neighbours[i].slot);
    return out;
  }
};

TEST_F(ClassesTest, BandEdges) {
  struct Row {
    const char* name;
    std::vector<Other> others;
    // ahead, ahead-low, ahead-high, alongside-low, alongside-high, behind-low, behind-high
    std::vector<int32_t> classes;
  };
  const Row rows[] = {
      // A near car's probes reach 2.5 m either way: alongside while one lies within 2.25 m.
      {"alongside high, probe at 2.2 m", {{4, 4.7f, 3.0f}}, {-1, -1, 4, -1, 4, -1, -1}},
      {"ahead high, probes from 2.3 m", {{4, 4.8f, 3.0f}}, {-1, -1, 4, -1, -1, -1, -1}},
      // Level with this car its probes 2.5 m along fall ahead and behind as well.
      {"alongside low", {{4, 0.0f, -3.0f}}, {-1, 4, -1, 4, -1, 4, -1}},
      {"alongside high within 6 m", {{4, 0.0f, 5.9f}}, {-1, -1, 4, -1, 4, -1, 4}},
      {"beyond 6 m: only behind, which has no lateral bound", {{4, 0.0f, 6.1f}}, {-1, -1, -1, -1, -1, -1, 4}},
      // Directly ahead is not classed again by its probe 2 m along.
      {"directly ahead, near", {{4, 4.5f, 0.0f}}, {4, -1, -1, -1, -1, -1, -1}},
      {"directly ahead within 2 m across", {{4, 20.0f, 1.9f}}, {4, -1, -1, -1, -1, -1, -1}},
      {"ahead high from 2 m across", {{4, 20.0f, 2.1f}}, {-1, -1, 4, -1, -1, -1, -1}},
      {"ahead low", {{4, 20.0f, -2.1f}}, {-1, 4, -1, -1, -1, -1, -1}},
      {"side classes only within 45 m", {{4, 46.0f, 3.0f}}, {-1, -1, -1, -1, -1, -1, -1}},
      // Once a car is directly ahead, any lateral beyond 0 is a side.
      {"second car ahead", {{4, 20.0f, 0.0f}, {5, 30.0f, 0.5f}}, {4, -1, 5, -1, -1, -1, -1}},
      {"behind low", {{4, -20.0f, -1.5f}}, {-1, -1, -1, -1, -1, 4, -1}},
      {"behind, within 1 m across: nothing", {{4, -20.0f, 0.9f}}, {-1, -1, -1, -1, -1, -1, -1}},
      {"behind high to 30 m", {{4, -29.0f, 1.5f}}, {-1, -1, -1, -1, -1, -1, 4}},
      {"behind beyond 30 m: nothing", {{4, -31.0f, 1.5f}}, {-1, -1, -1, -1, -1, -1, -1}},
      {"behind 7 m and falling back: ignored", {{4, -8.0f, 1.5f, 15.0f}}, {-1, -1, -1, -1, -1, -1, -1}},
      {"switched off: never a neighbour", {{4, 0.0f, 3.0f, 0.0f, 3}}, {-1, -1, -1, -1, -1, -1, -1}},
      {"stopped in its stall: never a neighbour", {{4, 0.0f, 3.0f, 0.0f, 5, true}}, {-1, -1, -1, -1, -1, -1, -1}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    EXPECT_EQ(Classes(Around(r.others)), r.classes);
  }
}

TEST_F(ClassesTest, TimeToContactAndSides) {
  struct Row {
    const char* name;
    Other other;
    float contact;  // the neighbour's time to contact
    bool lowFree, highFree;
  };
  const Row rows[] = {
      // 25 m ahead closing at 10 m/s: (25 - 5) / 10.
      {"ahead low closing", {4, 25.0f, -3.0f, 10.0f}, 2.0f, false, true},
      {"ahead low holding its gap", {4, 25.0f, -3.0f}, 49.0f, true, true},
      {"ahead low pulling away", {4, 25.0f, -3.0f, 25.0f}, 49.0f, true, true},
      {"ahead low within 10 m", {4, 9.0f, -3.0f}, 49.0f, false, true},
      {"ahead high, more than 50 s", {4, 45.0f, 3.0f, 19.5f}, 49.0f, true, true},
      {"alongside high, level", {4, 0.0f, 3.0f, 21.0f}, 0.0f, true, false},
      {"alongside high, same speed: 0/0", {4, 0.0f, 3.0f}, 49.0f, true, false},
      {"behind high, 9 m and closing", {4, -9.0f, 3.0f, 21.0f}, 4.0f, true, false},
      {"behind high, 12 m, closing slowly", {4, -12.0f, 3.0f, 21.0f}, 7.0f, true, true},
      {"behind high, 6 m, falling back", {4, -6.0f, 3.0f, 17.0f}, 49.0f, true, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    AIDriver& d = Around({r.other});
    ASSERT_EQ(d.following.neighbours[0].slot, 4);
    EXPECT_NEAR(d.following.neighbours[0].timeToContact, r.contact, 1e-4f);
    EXPECT_EQ(d.following.sideFree[0], r.lowFree ? 1 : 0);
    EXPECT_EQ(d.following.sideFree[1], r.highFree ? 1 : 0);
    // A blocked side counts as blocked until clock + 2 - aggression.
    EXPECT_EQ(d.SideFree(true), r.lowFree);
    EXPECT_EQ(d.SideFree(false), r.highFree);
    d.clock = 101.5f;
    EXPECT_TRUE(d.SideFree(true) && d.SideFree(false));
  }
}

TEST_F(ClassesTest, CarAheadWithinAndMakeRoom) {
  AIDriver& d = Around({{4, 29.0f, 0.0f}, {5, 12.0f, -3.0f}, {7, -15.0f, -2.0f}, {8, 0.0f, 3.0f}});
  EXPECT_TRUE(d.CarAheadWithin(30.0f));
  EXPECT_FALSE(d.CarAheadWithin(28.0f));
  EXPECT_FALSE(d.CarAlongside(true));
  EXPECT_TRUE(d.CarAlongside(false));
  d.AskToMakeRoom(true);
  for (int32_t slot : {5, 7}) EXPECT_TRUE(gDynMan.slots[slot].driver.lines.makeRoom) << slot;
  for (int32_t slot : {4, 8}) EXPECT_FALSE(gDynMan.slots[slot].driver.lines.makeRoom) << slot;
  d.AskToMakeRoom(false);
  EXPECT_TRUE(gDynMan.slots[8].driver.lines.makeRoom);
  EXPECT_FALSE(gDynMan.slots[4].driver.lines.makeRoom);
}

TEST_F(ClassesTest, LappedCarNear) {
  struct Row {
    const char* name;
    int32_t session, flag, laps, fork;
    float along;
    bool lapped;
  };
  const Row rows[] = {
      {"lapping car behind, green race", kSessionRace, 0, 4, 0, -10.0f, true},
      {"lapping car ahead", kSessionRace, 0, 4, 0, 10.0f, false},
      {"same lap behind", kSessionRace, 0, 3, 0, -10.0f, false},
      {"lapping car behind, caution", kSessionRace, 3, 4, 0, -10.0f, false},
      {"lapping car behind, practice", 0, 0, 4, 0, -10.0f, false},
      {"another fork choice", kSessionRace, 0, 3, 1, 10.0f, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    gGame.sessionType = r.session;
    gSteward.flagState = r.flag;
    Car(3).scoring.lapsCompleted = 3;
    Car(4).scoring.lapsCompleted = r.laps;
    Car(4).driver.pitPlan.forkChoice = r.fork;
    EXPECT_EQ(Around({{4, r.along, 3.0f}}).lines.lappedCarNear, r.lapped);
  }
}

class ContactTest : public aitest::ChainTest {
 protected:
  AIDriver& Driver() {
    VehicleSlot& s = Car(3);
    Pose(s, Main(6), 0.0f, 20.0f);
    AIDriver& d = s.driver;
    d.tracking.currentWaypoint = d.tracking.lookAheadWaypoint = Main(6);
    d.clock = 100.0f;
    d.lines.lineWord = 11;
    for (int i = 0; i < 4; ++i) s.dynamics.wheels[i].grip = i < 2 ? 1.2f : 1.0f;
    return d;
  }
};

TEST_F(ContactTest, GripLossByDirection) {
  struct Row {
    const char* name;
    float direction[3];
    int32_t hits;
    float moveHighUntil, timer;
    float grip[4];
    int32_t hitsAfter;
    float passBlockedAfter;
    int32_t line;  // the line requested, -1 none
  };
  const Row rows[] = {
      {"from behind", {0.0f, 0.0f, -1.0f}, 2, 0.0f, 0.0f, {1.2f, 1.2f, 0.925f, 0.925f}, 2, 150.0f, -1},
      {"from behind, asked to move high", {0.0f, 0.0f, -1.0f}, 2, 101.0f, 0.0f, {1.2f, 1.2f, 0.925f, 0.925f}, 2,
       150.0f, 8},
      {"from the front", {0.2f, 0.0f, 0.98f}, 2, 0.0f, 0.0f, {1.14f, 1.14f, 1.0f, 1.0f}, 1, 150.0f, -1},
      {"from the front, no pushes left", {0.0f, 0.0f, 1.0f}, 0, 0.0f, 0.0f, {1.14f, 1.14f, 1.0f, 1.0f}, 0, -1.0f,
       -1},
      {"from the side", {1.0f, 0.0f, -0.05f}, 2, 101.0f, 0.0f, {1.2f, 1.2f, 1.0f, 1.0f}, 2, 150.0f, -1},
      {"timer still running", {0.0f, 0.0f, -1.0f}, 2, 101.0f, 0.5f, {1.2f, 1.2f, 1.0f, 1.0f}, 2, 150.0f, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    AIDriver& d = Driver();
    d.following.hitCounter = r.hits;
    d.following.moveHighUntil = r.moveHighUntil;
    d.following.passBlockedUntil = 150.0f;
    d.controls.gripRestoreTimer = r.timer;
    d.ReactToContact(r.direction);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(d.Slot()->dynamics.wheels[i].grip, r.grip[i]) << "wheel " << i;
    EXPECT_EQ(d.following.hitCounter, r.hitsAfter);
    EXPECT_EQ(d.following.passBlockedUntil, r.passBlockedAfter);
    EXPECT_EQ(d.lines.lastLineRequest.line, r.line);
    if (r.timer == 0.0f) {
      EXPECT_EQ(d.controls.gripRestoreTimer, 1.0f);
    }
  }
}

TEST_F(ContactTest, PedalStepRestoresTheGripAfterOneSecond) {
  AIDriver& d = Driver();
  const float behind[3] = {0.0f, 0.0f, -1.0f};
  d.ReactToContact(behind);
  int ticks = 0;
  while (d.Slot()->dynamics.wheels[2].grip != 1.0f && ticks < 100) {
    d.UpdatePedals();
    ++ticks;
  }
  EXPECT_NEAR(ticks, 40, 1);
  EXPECT_EQ(d.Slot()->dynamics.wheels[3].grip, 1.0f);
  EXPECT_EQ(d.Slot()->dynamics.wheels[0].grip, 1.2f);
  // Once the grip is back, a new hit counts again.
  d.ReactToContact(behind);
  EXPECT_FLOAT_EQ(d.Slot()->dynamics.wheels[2].grip, 0.925f);
}

// The relation toward one neighbour (slot 4) in one class and this tick's actions, by
// this car's state: green race on the short chain, this car at 20 m/s with aggression
// 0.5, every side free unless a row blocks it. The row's hook runs after the analysis,
// on a cleared relation.
TEST_F(ClassesTest, Relations) {
  struct Row {
    const char* name;
    Other other;
    int32_t cls;
    Hook then;
    int32_t code, lineAction, speedAction;
    float followGap;
  };
  auto state = [](int32_t s) { return [s](AIDriver& d) { d.states.aiState = s; }; };
  auto slower = [](float skill, uint32_t seed) {
    return [skill, seed](AIDriver& d) {
      gDynMan.slots[4].driver.talent.paceSkill = skill;
      d.following.courtesy[4][1] = 0;
      SwSrand(seed);
    };
  };
  const Row rows[] = {
      // Directly ahead, holding its gap: race it at the base gap.
      {"ahead, level pace", {4, 20.0f, 0.0f}, AIDriver::kAhead, [](AIDriver&) {}, 20, 0, 1, 8.0f},
      // A slower driver, race-it flag: the roll 41 is within 100 x 0.5 (push), 51 is not (hold).
      {"ahead, courtesy roll 41", {4, 20.0f, 0.0f}, AIDriver::kAhead, slower(0.9f, 1), 13, 0, 1, 0.0f},
      {"ahead, courtesy roll 51", {4, 20.0f, 0.0f}, AIDriver::kAhead, slower(0.9f, 4), 23, 0, 1, 21.0f},
      {"ahead, give-way flag: no roll", {4, 20.0f, 0.0f}, AIDriver::kAhead, [](AIDriver& d) {
         gDynMan.slots[4].driver.talent.paceSkill = 0.9f;
         d.following.courtesy[4][1] = 1;
       }, 20, 0, 1, 8.0f},
      // Closing at 10 m/s 8 m behind it: pass low, still 0.9 x 3 m short of its side.
      {"ahead, closing: pass low", {4, 8.0f, 0.0f, 10.0f}, AIDriver::kAhead, {}, 8, 5, 1, 8.0f},
      {"ahead, closing, low side blocked", {4, 8.0f, 0.0f, 10.0f}, AIDriver::kAhead,
       [](AIDriver& d) { d.following.sideBlockedUntil[0] = 1e9f; }, 20, 0, 1, 8.0f},
      // Below 10 m/s the pass waits 4 s (speed action 2), and against a car at less
      // than two thirds of this car's pace the move low becomes a squeeze high.
      {"ahead, crawling", {4, 8.0f, 0.0f, 9.0f, 5, false, 0.5f}, AIDriver::kAhead, {}, 8, 9, 2, 0.0f},
      {"ahead, drafting partner", {4, 20.0f, 0.0f}, AIDriver::kAhead,
       [](AIDriver& d) { d.following.draftingPartner = 4; }, 1, 1, 1, 8.0f},
      // Ahead low or high: far or slow to close on, make room; near and slow, keep clear.
      {"ahead low, far", {4, 20.0f, -3.0f}, AIDriver::kAheadLow, {}, 0, 0, 2, 0.0f},
      {"ahead low, closing, slow car", {4, 9.0f, -3.0f, 5.0f, 5, false, 0.5f}, AIDriver::kAheadLow, {}, 10, 8, 2, 0.0f},
      {"ahead high, closing, same pace", {4, 9.0f, 3.0f, 5.0f}, AIDriver::kAheadHigh, {}, 0, 0, 2, 0.0f},
      {"ahead low, closing, slow, look-ahead elsewhere", {4, 9.0f, -3.0f, 5.0f, 5, false, 0.5f}, AIDriver::kAheadLow,
       [](AIDriver& d) { d.tracking.lookAheadWaypoint = Lane(0); }, 0, 0, 0, 0.0f},
      {"alongside low", {4, 0.0f, -3.0f}, AIDriver::kAlongsideLow, {}, 0, 8, 2, 0.0f},
      {"alongside high, fight won", {4, 0.0f, 3.0f}, AIDriver::kAlongsideHigh, [](AIDriver& d) { d.following.relation[4] = 22; }, 22, 9, 3,
       0.0f},
      // Side by side past six decision intervals: roll 20.5 vs 33.5 wins, 22.5 vs 8 loses.
      {"alongside high, side-by-side roll won", {4, 0.0f, 3.0f}, AIDriver::kAlongsideHigh, [](AIDriver& d) {
         d.following.sideBySideTime[4] = 61.0f;
         gDynMan.slots[4].driver.talent.aggression = 0.5f;
         SwSrand(1);
       }, 22, 9, 3, 0.0f},
      {"alongside high, side-by-side roll lost", {4, 0.0f, 3.0f}, AIDriver::kAlongsideHigh, [](AIDriver& d) {
         d.following.sideBySideTime[4] = 61.0f;
         gDynMan.slots[4].driver.talent.aggression = 0.5f;
         SwSrand(2);
       }, 0, 9, 2, 0.0f},
      // Joining: a car at less than half this car's pace is passed at once (low, made
      // a squeeze high against so slow a car); one a little slower only grows the timer.
      {"joining, slow car ahead", {4, 20.0f, 0.0f, 20.0f, 5, false, 0.4f}, AIDriver::kAhead, state(6), 8, 9, 1, 8.0f},
      {"joining, a little slower ahead", {4, 20.0f, 0.0f, 20.0f, 5, false, 0.9f}, AIDriver::kAhead, state(6), 20, 0, 1, 8.0f},
      {"joining, alongside low", {4, 0.0f, -3.0f}, AIDriver::kAlongsideLow, state(7), 0, 8, 2, 0.0f},
      {"pit lane, crawling car high", {4, 9.0f, 1.0f, 4.0f}, AIDriver::kAhead, state(8), 11, 9, 2, 0.0f},
      {"pit lane, slow car ahead low", {4, 9.0f, -3.0f, 20.0f, 5, false, 0.4f}, AIDriver::kAheadLow, state(16), 10, 8, 2, 0.0f},
      {"pit lane, car ahead", {4, 20.0f, 0.0f}, AIDriver::kAhead, state(16), 20, 0, 1, 8.0f},
      {"state 14", {4, 20.0f, 0.0f}, AIDriver::kAhead, state(14), 0, 0, 0, 0.0f},
      {"line-up, alongside low, window shut", {4, 0.0f, -3.0f}, AIDriver::kAlongsideLow, state(19), 0, 0, 0, 0.0f},
      {"line-up, alongside low, window open", {4, 0.0f, -3.0f}, AIDriver::kAlongsideLow, [](AIDriver& d) {
         d.states.aiState = 19;
         gSteward.lineUpChangeTime = 101.0f;
       }, 10, 8, 2, 0.0f},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    gGame.sessionType = kSessionRace;
    gTrackInfo.trackType = TrackInfo::kSpeedway;
    AIDriver& d = Around({r.other});
    ASSERT_EQ(d.following.neighbours[0].slot, 4);
    ASSERT_EQ(d.following.classIndex[r.cls], 0);
    d.following.relation[4] = 0;
    d.following.overlapTimer[4] = d.following.sideBySideTime[4] = 0.0f;
    d.following.passBlockedUntil = -1.0f;
    d.following.hitCounter = 0;
    if (r.then) r.then(d);
    d.NeighbourRelation(0, r.cls);
    const AIDriver::Neighbour& n = d.following.neighbours[0];
    EXPECT_EQ(d.following.relation[4], r.code);
    EXPECT_EQ(n.lineAction, r.lineAction);
    EXPECT_EQ(n.speedAction, r.speedAction);
    EXPECT_FLOAT_EQ(n.followGap, r.followGap);
  }
}

}  // namespace

namespace {

// Squeezing by (line actions 8 and 9): this car at lateral 0 on its line, its target
// range -5..5, toward neighbour slot 4; the push lands on the relative bound.
TEST_F(ClassesTest, SqueezeMargins) {
  struct Row {
    const char* name;
    int32_t action;
    float along, lateral, contact;
    float lateralSpeed = 0.0f;
    float ownTimer = 0.0f;
    float itsClearance = 0.5f;
    float low = -5.0f, high = 5.0f;
    float itsTimer = 0.25f;  // 1.25 - its aggression 1 when set
  };
  const Row rows[] = {
      {"low, 5 m ahead", 8, 5.0f, -3.0f, 49.0f, 0.0f, 0.0f, 0.5f, -0.2f},
      {"low, 15 m ahead: half the margin", 8, 15.0f, -3.0f, 49.0f, 0.0f, 0.0f, 0.5f, -1.6f},
      {"low, 20 m ahead: none", 8, 20.0f, -3.0f, 49.0f, 0.0f, 0.0f, 0.5f, -5.0f, 5.0f, 7.0f},
      {"low, 25 m ahead: none", 8, 25.0f, -3.0f, 49.0f, 0.0f, 0.0f, 0.5f, -5.0f, 5.0f, 7.0f},
      {"low, 20 m ahead within 5 s", 8, 20.0f, -3.0f, 4.9f, 0.0f, 0.0f, 0.5f, -0.2f},
      {"low, drifting toward it", 8, 5.0f, -3.0f, 49.0f, 4.0f, 0.0f, 0.5f, -0.1f},
      {"low, drifting away", 8, 5.0f, -3.0f, 49.0f, -4.0f, 0.0f, 0.5f, -0.2f},
      {"high, 15 m ahead", 9, 15.0f, 3.0f, 49.0f, 0.0f, 0.0f, 0.5f, -5.0f, 1.4f},
      {"high, 15 m behind: the whole margin", 9, -15.0f, 3.0f, 49.0f, 0.0f, 0.0f, 0.5f, -5.0f, -0.2f},
      {"own side timer running", 8, 5.0f, -3.0f, 49.0f, 0.0f, 0.5f, 0.5f, -5.0f, 5.0f, 7.0f},
      {"it has more room: its timer cleared", 8, 5.0f, -3.0f, 49.0f, 0.0f, 0.0f, 1.0f, -0.2f, 5.0f, -1.0f},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    AIDriver& d = Car(3).driver;
    AIDriver& other = Car(4).driver;
    d.tracking.currentWaypoint = Main(10);
    d.lines.relativeRange[0] = -5.0f;
    d.lines.relativeRange[1] = 5.0f;
    d.lines.sideClearance[0] = d.lines.sideClearance[1] = 0.8f;
    other.lines.sideClearance[0] = other.lines.sideClearance[1] = r.itsClearance;
    other.following.opponentTimer[3] = 7.0f;
    d.following.opponentTimer[4] = r.ownTimer;
    AIDriver::Neighbour& n = d.following.neighbours[0];
    n.slot = 4;
    n.along = r.along;
    n.lateral = n.relativeLateral = r.lateral;
    n.timeToContact = r.contact;
    n.relativeLateralSpeed = r.lateralSpeed;
    n.lineAction = r.action;
    d.ApplyRelation(0, 20.0f, r.along);
    EXPECT_NEAR(d.lines.relativeRange[0], r.low, 1e-5f);
    EXPECT_NEAR(d.lines.relativeRange[1], r.high, 1e-5f);
    EXPECT_NEAR(other.following.opponentTimer[3], r.itsTimer, 1e-6f);
  }
}

TEST_F(ClassesTest, DraftingPartner) {
  struct Row {
    const char* name;
    int32_t type;
    bool breakDraft;
    Other other;
    int32_t partner;
    int32_t lineRequest;  // unforced, -1 none
  };
  const Row rows[] = {
      {"superspeedway, car ahead on line 8", TrackInfo::kSuperspeedway, false, {4, 20.0f, 0.0f, 20.0f, 5, false, 1.0f, 8},
       4, 8},
      {"break-draft flag", TrackInfo::kSuperspeedway, true, {4, 20.0f, 0.0f, 20.0f, 5, false, 1.0f, 8}, -1, -1},
      {"speedway", TrackInfo::kSpeedway, false, {4, 20.0f, 0.0f, 20.0f, 5, false, 1.0f, 8}, -1, -1},
      {"ahead low, both sides free", TrackInfo::kSuperspeedway, false, {4, 20.0f, -3.0f, 20.0f, 5, false, 1.0f, 8},
       4, 8},
      // Its centre alongside high, its front probe directly ahead.
      {"ahead and alongside", TrackInfo::kSuperspeedway, false, {4, 2.0f, 0.5f, 20.0f, 5, false, 1.0f, 8}, -1, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    gTrackInfo.trackType = r.type;
    AIDriver& d = Around({r.other}, [&r](AIDriver& own) { own.talent.breakDraft = r.breakDraft; });
    EXPECT_EQ(d.following.draftingPartner, r.partner);
    EXPECT_EQ(d.lines.lastLineRequest.line, r.lineRequest);
    // The choice alone (a refused line request also drops the partner).
    d.ChooseDraftingPartner();
    EXPECT_EQ(d.following.draftingPartner, r.partner);
    if (r.lineRequest >= 0) {
      EXPECT_FALSE(d.lines.lastLineRequest.forced);
    }
  }
}

TEST_F(ClassesTest, GrooveMix) {
  // A car on line 7 15 m ahead: target 0.5, the mode by the lane nearer this car's line.
  for (int32_t lane : {0, 1}) {
    SCOPED_TRACE(lane);
    SetUp();
    AIDriver& d = Around({{4, 15.0f, 0.0f, 20.0f, 5, false, 1.0f, 7}},
                         [lane](AIDriver& own) { own.lines.lineLateral = Main(10)->LaneLateral(lane); });
    EXPECT_NEAR(d.following.mixTarget, 0.5f, 1e-5f);
    EXPECT_EQ(d.lines.mixMode, lane + 1);
    EXPECT_EQ(d.lines.mixFraction, 0.0f);
    for (int i = 0; i < 3; ++i) d.AnalyseTraffic();
    EXPECT_NEAR(d.lines.mixFraction, 0.03f, 1e-6f);
    // Gone: the mix falls 0.01 a tick, and the mode clears once it is 0.
    gDynMan.slots[4].driver.lines.lineWord = 11;
    for (int i = 0; i < 3; ++i) d.AnalyseTraffic();
    EXPECT_EQ(d.following.mixTarget, 0.0f);
    EXPECT_NEAR(d.lines.mixFraction, 0.0f, 1e-6f);
    EXPECT_EQ(d.lines.mixMode, lane + 1);
    d.AnalyseTraffic();
    EXPECT_EQ(d.lines.mixMode, 0);
  }
  const struct {
    const char* name;
    Other other;
    float target;
  } rows[] = {
      {"line 8 behind", {4, -15.0f, 0.0f, 20.0f, 5, false, 1.0f, 8}, 0.5f},
      {"line 8 ahead", {4, 15.0f, 0.0f, 20.0f, 5, false, 1.0f, 8}, 0.0f},
      {"line 7 at 30 m", {4, 30.0f, 0.0f, 20.0f, 5, false, 1.0f, 7}, 0.0f},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    EXPECT_NEAR(Around({r.other}).following.mixTarget, r.target, 1e-5f);
  }
}

TEST_F(ClassesTest, ComposureAndFreeRunning) {
  struct Row {
    const char* name;
    Other other;
    Hook before;
    float composureBefore, composure;
    float freeRunningUntil, passBlockedUntil;
  };
  auto intimidating = [](float composure) {
    return [composure](AIDriver& d) {
      d.talent.composure = composure;
      d.talent.intimidation = 0.5f;
      gDynMan.slots[4].driver.talent.intimidation = 0.6f;
    };
  };
  const float up = 0.7f * 0.01f * 0.025f;
  const Row rows[] = {
      // A car 15 m behind, not closing: free running holds (nothing ahead or alongside).
      {"behind, more intimidating", {4, -15.0f, 2.0f}, intimidating(0.9f), 0.9f, 0.9f - 0.01f * 0.025f, -1.0f, 150.0f},
      {"behind, floor 0.5", {4, -15.0f, 2.0f}, intimidating(0.5001f), 0.5001f, 0.5f, -1.0f, 150.0f},
      {"behind beyond 20 m", {4, -21.0f, 2.0f}, intimidating(0.9f), 0.9f, 0.9f + 0.5f * 0.01f * 0.025f, -1.0f, 150.0f},
      {"behind, less intimidating", {4, -15.0f, 2.0f}, {}, 0.9f, 0.9f + up, -1.0f, 150.0f},
      {"cap 1", {4, -15.0f, 2.0f}, {}, 0.99999f, 1.0f, -1.0f, 150.0f},
      // Traffic, a road course or another state: free running from clock + 10 x 0.5 + 2.
      {"ahead low", {4, 20.0f, -3.0f}, {}, 0.9f, 0.9f + up, 107.0f, -1.0f},
      {"road course", {4, -15.0f, 2.0f}, [](AIDriver&) { gTrackInfo.trackType = TrackInfo::kRoadCourse; }, 0.9f,
       0.9f + up, 107.0f, -1.0f},
      {"joining", {4, -15.0f, 2.0f}, [](AIDriver& d) { d.states.aiState = 6; }, 0.9f, 0.9f + up, 107.0f, -1.0f},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    gTrackInfo.trackType = TrackInfo::kSpeedway;
    const AIDriver& d = Around({r.other}, [&r](AIDriver& own) {
      own.talent.composure = r.composureBefore;
      own.talent.intimidation = 0.7f;
      own.following.passBlockedUntil = 150.0f;
      if (r.before) r.before(own);
    });
    EXPECT_NEAR(d.talent.composure, r.composure, 1e-6f);
    EXPECT_EQ(d.following.freeRunningUntil, r.freeRunningUntil);
    EXPECT_EQ(d.following.passBlockedUntil, r.passBlockedUntil);
  }
}

TEST_F(ClassesTest, PerOpponentTimers) {
  // Slot 4 alongside high, slot 5 directly ahead.
  AIDriver& d = Around({{4, 0.0f, 3.0f}, {5, 30.0f, 0.0f}});
  d.following.opponentTimer[4] = 0.5f;
  d.following.opponentTimer[9] = 0.5f;  // not active: left alone
  d.following.sideBySideTime[5] = 1.5f;
  d.TickOpponentTimers();
  d.TickOpponentTimers();
  EXPECT_NEAR(d.following.opponentTimer[4], 0.45f, 1e-6f);
  EXPECT_EQ(d.following.opponentTimer[9], 0.5f);
  EXPECT_NEAR(d.following.sideBySideTime[4], 0.05f, 1e-6f);
  EXPECT_EQ(d.following.sideBySideTime[5], 0.0f);
  d.SetSideTimer(4);
  EXPECT_FLOAT_EQ(d.following.opponentTimer[4], 0.75f);
  d.ClearSideTimer(4);
  EXPECT_EQ(d.following.opponentTimer[4], -1.0f);
  d.SetSideTimer(48);
  d.SetSideTimer(-1);
}

}  // namespace

namespace {

// Under caution, asked by a car that belongs ahead of it in the line-up: let it by on
// the side the asked car leaves, unless the running order already has it there.
TEST_F(ClassesTest, PassSideInTheLineUp) {
  const struct {
    const char* name;
    bool askerAhead;
    int32_t orderAtAskersPlace;
    float lateral;
    int32_t side;
  } rows[] = {
      {"asker ahead, asked car high", true, 4, 2.0f, 8},
      {"asker ahead, asked car low", true, 4, -2.0f, 9},
      {"asker behind", false, 4, 2.0f, 20},
      {"already at its place", true, 3, 2.0f, 20},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    VehicleSlot& asker = Car(3);
    VehicleSlot& asked = Car(4);
    gDynMan.activeCount = 2;
    gDynMan.activeList[0] = &asker;
    gDynMan.activeList[1] = &asked;
    asker.driver.tracking.currentWaypoint = asked.driver.tracking.currentWaypoint = Main(10);
    asked.scoring.SetCautionLineStatus(true);
    gSteward.flagState = 3;
    gSteward.lineUp.outside.Append(r.askerAhead ? 3 : 4, 0.0f);
    gSteward.lineUp.outside.Append(r.askerAhead ? 4 : 3, 0.0f);
    gSteward.runningOrder[0] = r.orderAtAskersPlace;
    EXPECT_EQ(asked.driver.PassSide(3, 10.0f, 0.0f, r.lateral, Main(10)), r.side);
  }
}

}  // namespace
