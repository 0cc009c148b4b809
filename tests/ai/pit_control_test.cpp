// Pit control: request states and their 6/1 messages, a remote car driven by
// received messages, the pit-lane entry and exit, the box, the stop's length,
// fuel, jacks and adjustments, and the prompt.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ai/ai_db.h"
#include "ai/pace_car.h"
#include "ai/pit_crew.h"
#include "ai/pit_state.h"
#include "ai/pitman.h"
#include "ai/steward.h"
#include "ai/track_info.h"
#include "ai/waypoint.h"
#include "common/random.h"
#include "engine/vidman.h"
#include "frontend/options.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "presentation/hud.h"
#include "presentation/message_display.h"
#include "presentation/onscreen.h"
#include "race/event_dispatch.h"
#include "race/event_queue.h"
#include "shell/hwinput.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "common/owned_string.h"
#include "tests/ai/race_control_helpers.h"
#include "tests/race/race_fixture.h"
#include "tests/support/input_support.h"

namespace {

using aitest::Shown;

// The outgoing pit messages of one subtype.
std::vector<EventMessage> PitPosted(int subtype) {
  // Rewinding first makes every call read the queue from its start. Peek leaves the messages in
  // place, so one test can count them by several calls; only a queue reset starts a new count.
  std::vector<EventMessage> out;
  EventMessage m;
  gOutgoingQueue.Rewind();
  while (gOutgoingQueue.Peek(&m))
    if (m.Category() == 6 && m.Subtype() == subtype) out.push_back(m);
  return out;
}

// Collects the first payload byte of the 6/1 messages in posting order. The byte is read as
// signed, so a state below zero would show up as negative and not as a large number.
std::vector<int> RequestBytes() {
  std::vector<int> out;
  for (const auto& m : PitPosted(1)) out.push_back(static_cast<int8_t>(m.payload[0]));
  return out;
}

void Set(SetupSetting& s, double min, double step, int count, int index) {
  s.min = min;
  s.step = step;
  s.count = count;
  s.index = index;
}

// A computer car whose menu the test sets by hand: its driver is unlinked for the
// test so that it orders no service of its own.
struct HandSetMenu {
  // The unlinking must cover StartStop, so the object has to live through the whole stop. The
  // destructor links the driver back to its own slot, whatever it drove before.
  explicit HandSetMenu(VehicleSlot& s) : slot(s) { s.driver.SetDrivenSlot(nullptr); }
  ~HandSetMenu() { slot.driver.SetDrivenSlot(&slot); }
  VehicleSlot& slot;
};

// Runs the pit code on a three-car field with fixed conditions: race clock at 100, constant random
// draws, known menu indices and an empty outgoing queue. Car 2 is the local player and cars 0 and
// 1 are others. Tests change the global state from there, mostly one table row at a time, and put
// back or clear by hand what the next row would otherwise inherit.
class PitControlTest : public racetest::RaceTest {
 protected:
  void SetUp() override {
    RaceTest::SetUp();
    MakeField(3);
    gGame.sessionType = 7;
    gGame.racePhase = 5;
    gVidMan.raceClock = 100.0;
    // There are 44 spots, so valid indices end at 43. Only spot 0 gets a place here, x 10 and z
    // 20; a test that parks car 2 copies that spot to index 2 first.
    gAIDatabase.pitSpots.assign(44, TrackSpot{});
    gAIDatabase.pitSpots[0].pos[0] = 10.0f;
    gAIDatabase.pitSpots[0].pos[2] = 20.0f;
    gAIDatabase.leftHandedPits = true;
    gTrackInfo.trackType = TrackInfo::kSpeedway;
    for (int i = 0; i < 3; ++i) {
      // Stall i belongs to car i, so the spot a car looks for has the same index as its slot.
      gDynMan.slots[i].pitStall = i;
      gDynMan.slots[i].dynamics.fuelCapacity = 80.0f;
      gDynMan.slots[i].dynamics.fuel = 50.0f;
    }
    gDynMan.playerIndex = 2;  // the local player's car is slot 2
    // The indices given here are the reference that later changes are measured from. The
    // stop-length rows rely on wedge 8, track bar 10 and grille tape 2.
    VehicleSetup v;
    Set(v.general[VehicleSetup::kFuel], 0, 1, 100, 50);
    for (int c = 0; c < 4; ++c) Set(v.corner[c][VehicleSetup::kPressure], 100, 1, 200, 80);
    Set(v.general[VehicleSetup::kWedge], -2, 0.25, 17, 8);
    Set(v.general[PitState::kTrackBarSetting], 0.2, 0.005, 40, 10);
    Set(v.general[PitState::kGrilleTapeSetting], 0, 10, 8, 2);
    for (int i = 0; i < 3; ++i) Pit(i).ResetForSession(&v);
    // With a uniform draw of 0.5, the random extra of a computer car's stop is 2 x 0.5 = 1 second
    // until a test fills the tables anew.
    Fill(0.5f, 0.0f);
    // Cleared last, so that nothing posted while the field was being set up is counted by a test.
    gOutgoingQueue.ResetForTest();
  }
  // Fills both tables with one value each, so a draw gives the same result however many draws came
  // before it. The first argument is the uniform value, which the expected stop lengths are
  // computed from.
  static void Fill(float u, float s) {
    std::vector<float> a(Random::kTableSize, u), b(Random::kTableSize, s);
    Random::FillTablesForTest(a.data(), b.data());
  }
  PitState& Pit(int i = 0) { return gDynMan.slots[i].dynamics.pitState; }
  // Returns the live setting of the car's menu, so assigning to its index is the same as the
  // driver choosing another value.
  SetupSetting& Item(int n, int car = 0) { return Pit(car).menu.items[n].setting; }
  // A menu with nothing to do: no fuel, no tyres.
  void NothingToDo(int car = 0) {
    // Wedge, track bar, grille tape and the rest keep their indices. They add no time as long as
    // each index still equals its reference.
    Item(PitMenu::kFuel, car).index = 0;
    Item(PitMenu::kTires, car).index = 0;
  }
};

// A message goes out when the state changes, not when a method is called. The six calls here
// therefore leave four bytes: 1, 0, 4 and 1, with the repeated request and the repeated cancel
// adding nothing.
TEST_F(PitControlTest, EachChangePostsOneRequestMessage) {
  Pit().RequestPit();
  Pit().RequestPit();  // already requested
  Pit().CancelRequest();
  Pit().CancelRequest();
  Pit().SetRequestState(4);
  Pit().RequestPit();  // 4 -> 1
  EXPECT_EQ(RequestBytes(), (std::vector<int>{1, 0, 4, 1}));
  const auto m = PitPosted(1);
  ASSERT_FALSE(m.empty());
  EXPECT_EQ(m[0].Length(), 1);
  EXPECT_EQ(m[0].Slot(), 0);
  // Both the message and the car's own request time carry the race clock, which the fixture set to
  // 100. The expiry after 150 seconds counts from this time.
  EXPECT_FLOAT_EQ(m[0].Time(), 100.0f);
  EXPECT_FLOAT_EQ(Pit().requestTime, 100.0f);
}

// The same call is made twice, offline and then with network mode 3, to show that the mode stops
// only the message. The extra car's state still changes to 2 locally.
TEST_F(PitControlTest, TheExtraCarOnANetworkedClientPostsNothing) {
  PitState& extra = gDynMan.slots[48].dynamics.pitState;
  extra.SetRequestState(1);
  EXPECT_EQ(RequestBytes().size(), 1u);  // offline: posted
  gOutgoingQueue.ResetForTest();
  gNetComm.Impl().networkMode = 3;
  extra.SetRequestState(2);
  EXPECT_EQ(extra.pitRequest, 2);
  EXPECT_TRUE(RequestBytes().empty());
  // The network mode is global and would otherwise stay set for whatever runs next.
  gNetComm.Impl().networkMode = 0;
}

TEST_F(PitControlTest, ARemoteCarFollowsReceivedMessagesAndPostsNothingBack) {
  // Control mode 2 makes car 1 a remote car, whose pit state comes from messages.
  gDynMan.slots[1].dynamics.SetControlMode(2, false);
  // The line-up is only kept under this flag, so it must be set for the last row to put the car
  // back in.
  gSteward.flagState = 4;
  gSteward.lineUp.Add(1, 90.0f);
  ASSERT_EQ(gSteward.lineUp.Count(), 1);
  // The rows run as one story, each starting from the state the previous one left. State 1 is a
  // mere request and keeps the car's place. States 2, 3 and 4 mean in the lane and take it out of
  // the line-up, and 0 after them is an exit, which adds it again.
  struct Row {
    int byte;
    bool in_lane;
    int line_up;
  } rows[] = {{1, false, 1}, {2, true, 0}, {3, true, 0}, {4, true, 0}, {0, false, 1}};
  for (const Row& r : rows) {
    // The arguments are category, subtype, payload length, slot and time. The time of 120 differs
    // from the race clock of 100, so the check on the request time shows that it comes from the
    // message.
    EventMessage m = Make(6, 1, 1, 1, EventMessage::FloatBits(120.0f));
    m.payload[0] = static_cast<uint8_t>(r.byte);
    gEventDispatcher.Dispatch(m);
    EXPECT_EQ(Pit(1).pitRequest, r.byte);
    EXPECT_EQ(Pit(1).inPitLane, r.in_lane) << r.byte;
    EXPECT_EQ(gSteward.lineUp.Count(), r.line_up) << r.byte;
    EXPECT_FLOAT_EQ(Pit(1).requestTime, 120.0f);
  }
  // Applying a received state must not post it again, or a car's own state would be sent back to
  // the machine that reported it.
  EXPECT_TRUE(RequestBytes().empty());
}

TEST_F(PitControlTest, RequestBytesOutsideTheStatesAreDropped) {
  // Valid states are 0 to 4. Read as signed bytes these values are 5, 127, -128, -1 and -5, so
  // both sides of the range are covered.
  for (int byte : {5, 127, 128, 255, 0xFB}) {
    // Set again for each byte, so that a rejected message can be seen to leave the earlier request
    // standing.
    Pit(1).pitRequest = 1;
    EventMessage m = Make(6, 1, 1, 1, 0);
    m.payload[0] = static_cast<uint8_t>(byte);
    EXPECT_FALSE(Pit(1).ApplyPitMessage(m)) << byte;
    EXPECT_EQ(Pit(1).pitRequest, 1);
  }
  // A length of 0 means there is no state byte to read, and the message is refused like one with a
  // bad state.
  EventMessage empty = Make(6, 1, 0, 1, 0);
  EXPECT_FALSE(Pit(1).ApplyPitMessage(empty));
}

TEST_F(PitControlTest, RequestExpiresAfter150Seconds) {
  Pit().RequestPit();
  struct Row {
    float t;
    int state;
  } rows[] = {{200.0f, 1}, {250.0f, 1}, {250.5f, 0}};
  for (const Row& r : rows) {
    Pit().Update(r.t);
    EXPECT_EQ(Pit().pitRequest, r.state) << r.t;
  }
}

TEST_F(PitControlTest, ThePlayersPlannedStopAfterTheFirstSector) {
  PitState& p = Pit(2);
  ASSERT_TRUE(gDynMan.slots[2].IsLocalPlayer());
  // One stop is planned for lap 50. With 49 laps completed the car is on lap 50, but the request
  // waits until the sector is 1. With 48 completed it is still on lap 49, whatever the sector.
  p.plannedStopCount = 1;
  p.plannedStopLaps[0] = 50;
  ScoringRecord& sc = gDynMan.slots[2].scoring;
  gDynMan.slots[2].dynamics.SetControlMode(0, false);
  struct Row {
    int done;
    int sector;
    int state;
  } rows[] = {{48, 1, 0}, {49, 0, 0}, {49, 1, 1}};
  for (const Row& r : rows) {
    sc.lapsCompleted = r.done;
    sc.sector = r.sector;
    p.Update(101.0f);
    EXPECT_EQ(p.pitRequest, r.state) << r.done << " " << r.sector;
  }
}

TEST_F(PitControlTest, EntryMessagesForThePlayer) {
  struct Row {
    int units;
    // Metres per second: 22.2222 x 3.6 = 80 KPH, and 22.2222 x 2.237 = 49.7, which is shown
    // rounded as 50 MPH.
    float limit;
    // The stop/go warning needs both flag state 4 and an open penalty; either one alone, as in the
    // first and last rows, does not bring it up.
    int flag;
    int penalties;
    const char* speed;
    bool yellow_text;
  } rows[] = {{1, 22.222221f, 0, 0, "Pit Lane Speed Limit: 50 MPH", false},
              {0, 22.222221f, 0, 0, "Pit Lane Speed Limit: 80 KPH", false},
              {1, 22.222221f, 4, 1, "Pit Lane Speed Limit: 50 MPH", true},
              {1, 22.222221f, 0, 1, "Pit Lane Speed Limit: 50 MPH", false}};
  for (const Row& r : rows) {
    gMessageDisplay.ResetForTest();
    // EnterPitLane does nothing for a car already in the lane, so the previous row's entry has to
    // be undone.
    Pit(2).inPitLane = false;
    gPlayerFile.measurementUnits.value = r.units;
    gSteward.pitSpeedLimit = r.limit;
    gSteward.flagState = r.flag;
    gDynMan.slots[2].scoring.penaltyCount = r.penalties;
    Pit(2).EnterPitLane();
    EXPECT_TRUE(Shown(r.speed)) << r.speed;
    EXPECT_EQ(Shown("Cannot serve stop/go under a yellow flag!"), r.yellow_text);
    // The flag is stored on entry because the stop is later judged by it: whether the pits were
    // closed and whether a penalty can be served.
    EXPECT_EQ(Pit(2).menu.flagStateAtEntry, r.flag);
    EXPECT_TRUE(Pit(2).inPitLane);
    EXPECT_EQ(Pit(2).pitRequest, 2);
  }
  // An AI car shows nothing; already in the lane: nothing again.
  gMessageDisplay.ResetForTest();
  Pit(0).EnterPitLane();
  EXPECT_FALSE(Shown("Pit Lane Speed Limit: 50 MPH"));
  // Clears the message of the first entry, so the empty list below speaks for the second call
  // alone.
  gOutgoingQueue.ResetForTest();
  Pit(0).EnterPitLane();
  EXPECT_TRUE(RequestBytes().empty());
}

TEST_F(PitControlTest, WrongSideEntryWarnsFromTheGreenOn) {
  // Warned are phases 5 and 6 but not 4, a car without a pit request, and the local player's car;
  // each other row breaks one of these conditions.
  struct Row {
    int phase;
    int request;
    int car;
    bool shown;
  } rows[] = {{5, 0, 2, true}, {4, 0, 2, false}, {6, 0, 2, true}, {5, 1, 2, false}, {5, 0, 0, false}};
  for (const Row& r : rows) {
    gMessageDisplay.ResetForTest();
    gGame.racePhase = r.phase;
    Pit(r.car).pitRequest = r.request;
    Pit(r.car).WarnIncorrectEntrance();
    EXPECT_EQ(Shown("Incorrect Pit Lane Entrance, Pitstop Will Not Occur"), r.shown) << r.phase << r.request << r.car;
  }
}

TEST_F(PitControlTest, ExitUnderCautionJoinsTheLineUp) {
  // Where each car stands on the lap and which side of the line its crossings put it:
  // the pace car by its controller's last line, the car by its own record.
  aitest::LayRing(1200.0f);
  // Splits the 1200 m ring into three sectors of 400 m, so 1150 lies in sector 2 and 50 in sector
  // 0. That tells the code that a car at 50 is 100 m ahead of one at 1150, not 1100 m behind.
  auto side = [](float d) { return d < 400.0f ? 0 : d < 800.0f ? 1 : 2; };
  VehicleSlot& pace = gDynMan.slots[48];
  ScoringRecord& sc = gDynMan.slots[0].scoring;
  struct Row {
    int flag;
    float pace_d;
    float car_d;
    int stop_made;
    // The expected line-up value. It is -1 for a car that made its stop and stands ahead of the
    // pace car, and 0 if it is behind or made no stop. Under other flags the 7 written before the
    // exit stays.
    int32_t counter;
    int line_up;
  } rows[] = {{4, 200.0f, 300.0f, 1, -1, 1},
              {4, 400.5f, 300.0f, 1, 0, 1},
              {4, 200.0f, 300.0f, 0, 0, 1},
              // Either side of the line: the one past it is ahead.
              {4, 1150.0f, 50.0f, 1, -1, 1},
              {4, 50.0f, 1150.0f, 1, 0, 1},
              {1, 200.0f, 300.0f, 1, 7, 0},
              {0, 200.0f, 300.0f, 1, 7, 0}};
  for (const Row& r : rows) {
    // An earlier row may have added the car, which would make the count wrong for rows that expect
    // it to stay out.
    gSteward.lineUp.Remove(0);
    sc.lineUpValue = 7;
    gSteward.flagState = r.flag;
    aitest::PlaceOnRing(pace, r.pace_d);
    aitest::PlaceOnRing(gDynMan.slots[0], r.car_d);
    // The pace car's record keeps no sector of its own.
    pace.scoring.sector = 1;
    gPaceCar.lastSector = side(r.pace_d);
    sc.pitStopMade = static_cast<uint8_t>(r.stop_made);
    Pit().inPitLane = true;
    Pit().pitRequest = 4;
    Pit().ExitPitLane();
    EXPECT_FALSE(Pit().inPitLane);
    EXPECT_EQ(Pit().pitRequest, 0);
    EXPECT_EQ(sc.lineUpValue, r.counter) << r.flag << " " << r.pace_d << " " << r.car_d;
    EXPECT_EQ(gSteward.lineUp.Count(), r.line_up);
  }
}

TEST_F(PitControlTest, BoxRecognition) {
  VehicleDynamics& d = gDynMan.slots[0].dynamics;
  // Ties car 0's driver to its slot explicitly before the box is tested.
  gDynMan.slots[0].driver.drivenSlot.slot = &gDynMan.slots[0];
  struct Row {
    float along;  // + short of the spot
    float side;
    float heading;  // the car's, about y
    float speed;
    bool in_box;
  } rows[] = {
      {0.0f, 0.0f, 0.0f, 0.0f, true},      {1.4f, 0.0f, 0.0f, 0.0f, true},   {1.6f, 0.0f, 0.0f, 0.0f, false},
      {0.0f, 1.4f, 0.0f, 0.0f, true},      {0.0f, 1.6f, 0.0f, 0.0f, false},  {0.0f, 0.0f, 0.5f, 0.0f, true},
      {0.0f, 0.0f, 0.6f, 0.0f, false},     {0.5f, 0.0f, 0.0f, 0.19f, true},  {0.5f, 0.0f, 0.0f, 0.21f, false},
      {-1.0f, 0.0f, 0.0f, 1.9f, true},     {-1.0f, 0.0f, 0.0f, 2.1f, false}, {-4.9f, 0.0f, 0.0f, 0.0f, true},
      {-5.1f, 0.0f, 0.0f, 0.0f, false},
  };
  for (const Row& r : rows) {
    d.position[0] = 10.0f + r.side;
    d.position[1] = 0.0f;
    d.position[2] = 20.0f + r.along;
    const float c = std::cos(r.heading), s = std::sin(r.heading);
    // A rotation about y, stored row by row; at heading 0 it is the identity, which matches the
    // spot's direction.
    const float R[9] = {c, 0, s, 0, 1, 0, -s, 0, c};
    std::memcpy(d.orientation, R, sizeof R);
    d.velocity[0] = d.velocity[1] = 0.0f;
    // Positive z is the side short of the spot, so a car driving on towards it moves along
    // negative z.
    d.velocity[2] = -r.speed;
    EXPECT_EQ(Pit().IsInPitBox(), r.in_box) << r.along << " " << r.side << " " << r.heading << " " << r.speed;
  }
}

TEST_F(PitControlTest, OvershootSkipsTheStopWithAutopit) {
  VehicleDynamics& d = gDynMan.slots[2].dynamics;
  // Car 2 uses stall 2, whose spot is still all zeros, so it borrows the place of spot 0.
  gAIDatabase.pitSpots[2] = gAIDatabase.pitSpots[0];
  d.position[0] = 10.0f;
  // Six metres past the spot is more than the box check accepts, and the car cannot be in its box
  // any more. With autopit the stop is given up and the state goes straight to 4; without it the
  // state stays 2 and nothing is shown.
  d.position[2] = 20.0f - 6.0f;
  gPlayerFile.autopit.value = 1;
  Pit(2).pitRequest = 2;
  EXPECT_FALSE(Pit(2).IsInPitBox());
  EXPECT_TRUE(Shown("Pitstop Skipped: Poor Pit Lane Entrance"));
  EXPECT_EQ(Pit(2).pitRequest, 4);

  gMessageDisplay.ResetForTest();
  gPlayerFile.autopit.value = 0;
  Pit(2).pitRequest = 2;
  EXPECT_FALSE(Pit(2).IsInPitBox());
  EXPECT_FALSE(Shown("Pitstop Skipped: Poor Pit Lane Entrance"));
  EXPECT_EQ(Pit(2).pitRequest, 2);
}

TEST_F(PitControlTest, FarFromTheSpotTheStallWaypointDecides) {
  // More than 25 m from the spot: a stall waypoint 50 m or more ahead along the
  // path means short of the box whatever the spot's axis says.
  VehicleDynamics& d = gDynMan.slots[2].dynamics;
  AIDriver& driver = gDynMan.slots[2].driver;
  gAIDatabase.pitSpots[2] = gAIDatabase.pitSpots[0];
  gPlayerFile.autopit.value = 1;
  Waypoint here, stall;
  struct Row {
    const char* name;
    float along;  // + short of the spot along its axis
    // With the car at lap distance 1000, a gap of 50 puts the stall at 1050 and still counts as
    // short of it. A gap of 40 leaves the decision to the axis.
    float gap;    // the stall waypoint's lap distance ahead of the car's
    bool has_waypoint;
    bool skipped;
  } rows[] = {
      {"axis says past, stall 80 m ahead", -30.0f, 80.0f, true, false},
      {"axis says past, stall exactly 50 m ahead", -30.0f, 50.0f, true, false},
      {"axis says past, stall 40 m ahead", -30.0f, 40.0f, true, true},
      {"axis says past, no current waypoint", -30.0f, 80.0f, false, true},
      {"axis says short, stall 40 m ahead", 30.0f, 40.0f, true, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    gMessageDisplay.ResetForTest();
    d.position[0] = 10.0f;
    // An offset of 30 m either way is beyond the 25 m within which the axis alone decides.
    d.position[2] = 20.0f + r.along;
    here.lapDistance = 1000.0f;
    stall.lapDistance = 1000.0f + r.gap;
    // Without a current waypoint there is no lap distance to compare, so the axis decides and the
    // car at -30 m counts as past.
    driver.tracking.currentWaypoint = r.has_waypoint ? &here : nullptr;
    driver.stallWaypoint = &stall;
    Pit(2).pitRequest = 2;
    EXPECT_FALSE(Pit(2).IsInPitBox());
    EXPECT_EQ(Shown("Pitstop Skipped: Poor Pit Lane Entrance"), r.skipped);
    EXPECT_EQ(Pit(2).pitRequest, r.skipped ? 4 : 2);
  }
}

TEST_F(PitControlTest, AStallWithoutASpotIsNoStop) {
  // Index 46 is beyond the 44 spots. The car is parked exactly on spot 0, so a fallback to that
  // spot would wrongly report a stop.
  gDynMan.slots[0].pitStall = 46;
  gDynMan.slots[0].dynamics.position[0] = 10.0f;
  gDynMan.slots[0].dynamics.position[2] = 20.0f;
  EXPECT_FALSE(Pit().IsInPitBox());
  EXPECT_FALSE(Pit().IsInPitBox());
}

TEST_F(PitControlTest, StopLengthFloorsAndBase) {
  gAIDatabase.leftHandedPits = true;
  struct Row {
    const char* what;
    int wedge, track_bar, grille;  // index changes
    int repair;
    int entry_flag;
    int penalty_value;
    // An adjustment sets a minimum length, 5.3 s for the wedge and 6.5 s for the grille. A penalty
    // is served only if the flag at entry was green, and 150 s is cut to the limit of 100.
    float length;  // without the AI's extra (uniform 0 here)
    int repair_messages;
  } rows[] = {
      {"nothing", 0, 0, 0, 0, 0, 0, 0.0f, 0},
      {"wedge", 1, 0, 0, 0, 0, 0, 5.3f, 0},
      {"wedge and track bar", 1, 1, 0, 0, 0, 0, 5.4f, 0},
      {"grille", 0, 0, 1, 0, 0, 0, 6.5f, 0},
      {"repair", 1, 0, 0, 1, 0, 0, 8.0f, 1},
      {"penalty at green", 0, 0, 0, 0, 0, 15, 15.0f, 0},
      {"penalty under caution", 0, 0, 0, 0, 4, 15, 0.0f, 0},
      {"cap", 0, 0, 0, 1, 0, 150, 100.0f, 1},
  };
  for (const Row& r : rows) {
    RaceTest::calls.clear();
    gOutgoingQueue.ResetForTest();
    // A uniform value of 0 removes the random extra, so the lengths in the table can be compared
    // directly.
    Fill(0.0f, 0.0f);
    PitState& p = Pit();
    p.ResetForSession(nullptr);
    NothingToDo();
    // An item counts as adjusted when its index differs from its reference, here 8, so a change of
    // 0 costs no time.
    Item(PitMenu::kWedge).index = 8 + r.wedge;
    Item(PitMenu::kTrackBar).index = 10 + r.track_bar;
    Item(PitMenu::kGrilleTape).index = 2 + r.grille;
    p.SetDamageRepairable(r.repair != 0);
    ScoringRecord& sc = gDynMan.slots[0].scoring;
    sc.penaltyCount = r.penalty_value ? 1 : 0;
    sc.penalties[0] = {1, 0, r.penalty_value};
    p.SetPenaltyPending(r.penalty_value != 0);
    p.menu.flagStateAtEntry = r.entry_flag;
    p.pitRequest = 3;
    p.stopped = 0;
    p.StartStop(200.0f);
    ASSERT_EQ(p.stopped, 1) << r.what;
    EXPECT_NEAR(p.stopEnd - 200.0f, r.length, 1e-4f) << r.what;
    EXPECT_EQ(static_cast<int>(PitPosted(0).size()), r.repair_messages) << r.what;
    // The penalty message goes out only when the penalty is really served, so the row under
    // caution expects none while the capped row still expects one.
    EXPECT_EQ(aitest::Posted(24).size(), r.penalty_value && r.entry_flag == 0 ? 1u : 0u) << r.what;
    // Adjusted items take their index as the reference: a second stop has no floor.
    EXPECT_EQ(p.menu.items[PitMenu::kWedge].reference, Item(PitMenu::kWedge).index);
    // Back to the setup's values for the next row.
    Item(PitMenu::kWedge).index = p.menu.items[PitMenu::kWedge].reference = 8;
    Item(PitMenu::kTrackBar).index = p.menu.items[PitMenu::kTrackBar].reference = 10;
    Item(PitMenu::kGrilleTape).index = p.menu.items[PitMenu::kGrilleTape].reference = 2;
  }
  // The queue is emptied at the start of each row, so this sees only the last row's repair
  // message.
  const auto m = PitPosted(0);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].Length(), 4);
}

TEST_F(PitControlTest, ClosedPitsPenaltyShortPitLaneAndTheCrewsLength) {
  HandSetMenu hand(gDynMan.slots[0]);
  struct Row {
    // Flag states 1, 2 and 8 at entry count as closed pits and bring a penalty; 0 and 4 do not.
    int entry_flag;
    bool left_pits;
    float u;
    int closed_penalties;
  } rows[] = {{1, true, 0.0f, 1}, {2, true, 0.25f, 1}, {8, true, 0.0f, 1}, {0, true, 0.5f, 0}, {4, true, 0.0f, 0}};
  for (const Row& r : rows) {
    RaceTest::calls.clear();
    gOutgoingQueue.ResetForTest();
    Fill(r.u, 0.0f);
    gPitCrew.Clear();
    gAIDatabase.leftHandedPits = r.left_pits;
    PitState& p = Pit();
    Item(PitMenu::kFuel).index = 0;
    Item(PitMenu::kTires).index = 3;  // service 11: 14.1 + 0.35 x 14.1 x 0.2
    p.menu.flagStateAtEntry = r.entry_flag;
    p.stopped = 0;
    p.StartStop(200.0f);
    const auto posted = aitest::Posted(23);
    ASSERT_EQ(static_cast<int>(posted.size()), r.closed_penalties);
    if (!posted.empty()) {
      EXPECT_EQ(aitest::Hex(posted[0]), "03 0A");
    }
    // The crew's draw comes after the AI's extra on the shared counter.
    EXPECT_NEAR(p.stopEnd - 200.0f, 14.1f * 1.07f + 2.0f * r.u, 1e-4f) << r.entry_flag;
  }
}

TEST_F(PitControlTest, RefuellingAt12LitresASecondUpToTheTank) {
  HandSetMenu hand(gDynMan.slots[0]);
  VehicleDynamics& d = gDynMan.slots[0].dynamics;
  d.fuel = 50.0f;  // 30 litres short of 80
  Fill(0.5f, 0.0f);
  Item(PitMenu::kFuel).index = 3;  // 1 Can
  Item(PitMenu::kTires).index = 0;
  Pit().stopped = 0;
  Pit().StartStop(200.0f);
  // One can would take the car over its capacity, so the target is held at the tank's 80 litres.
  EXPECT_FLOAT_EQ(Pit().targetFuel, 80.0f);
  EXPECT_EQ(Pit().fuelFlag, 1);
  // The AI's extra took the first uniform entry; refuelling starts at 200 + 1 + 2 x 0.5.
  EXPECT_FLOAT_EQ(Pit().refuelStart, 202.0f);
  struct Row {
    float t;
    float fuel;
  } rows[] = {{201.0f, 50.0f}, {203.0f, 62.0f}, {204.0f, 74.0f}, {205.0f, 80.0f}};
  for (const Row& r : rows) {
    Pit().UpdateStop(r.t);
    EXPECT_FLOAT_EQ(d.fuel, r.fuel) << r.t;
  }
}

TEST_F(PitControlTest, TheViewedCarsStopShowsThePitTimerAtOnce) {
  HandSetMenu hand(gDynMan.slots[0]);
  const struct {
    const char* what;
    // The timer appears only if this is the stopping car, it has not finished, and the program is
    // not a dedicated server; each later row breaks one of these.
    int viewed;      // slot of the viewed car
    int finished;    // the stopping car's finish status
    bool server;
    int32_t popup;   // the HUD's current pop-up afterwards (-1 untouched)
  } kCases[] = {
      {"the viewed car", 0, 0, false, 2},
      {"another car", 1, 0, false, -1},
      {"the viewed car has finished", 0, 1, false, -1},
      {"on the dedicated server", 0, 0, true, -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    gHud.ResetForTest();
    // Must be set before CreateWidgets, since the session type decides whether the timer exists at
    // all.
    gPlayerFile.settingsType.value = 3;  // a grand prix has the pit-stop timer
    gHud.CreateWidgets();
    gNetComm.Impl().dedicatedFlag = c.server;
    gDynMan.currentSlot = &gDynMan.slots[c.viewed];
    gDynMan.slots[0].scoring.finishStatus = c.finished;
    NothingToDo();
    Pit().stopped = 0;
    Pit().StartStop(200.0f);
    // With nothing to do, the stop lasts just the random extra of 1 second, so 200.5 lies inside
    // it.
    Pit().UpdateStop(200.5f);
    EXPECT_EQ(gHud.CurrentPopup(), c.popup);
    // A delay of 0 makes the timer appear at once; an untouched HUD keeps its normal delay.
    EXPECT_EQ(gHud.PopupDelay(), c.popup == 2 ? 0.0f : Hud::kPopupDelay);
  }
  gNetComm.Impl().dedicatedFlag = false;
}

TEST_F(PitControlTest, ShortPitLaneHold) {
  const char* hold = "Holding For 12 Seconds To Compensate For Short Pit Lane";
  struct Row {
    const char* scene;
    bool left_pits;
    bool held;
  } rows[] = {{"ostrell Park", false, true}, {"Ostrell", true, false}, {"Elsewhere", false, false}};
  for (const Row& r : rows) {
    gMessageDisplay.ResetForTest();
    CopyCut(gSceneList.currentName, sizeof gSceneList.currentName, r.scene);
    gAIDatabase.leftHandedPits = r.left_pits;
    Fill(0.0f, 0.0f);
    gPitCrew.Clear();
    // With no service and a uniform value of 0, the 12 seconds of the hold are the whole length.
    NothingToDo();
    Pit().stopped = 0;
    Pit().StartStop(200.0f);
    EXPECT_NEAR(Pit().stopEnd - 200.0f, r.held ? 12.0f : 0.0f, 1e-4f) << r.scene;
    EXPECT_EQ(Shown(hold), r.held) << r.scene;
  }
}

TEST_F(PitControlTest, NoStopWhileMoving) {
  VehicleDynamics& d = gDynMan.slots[0].dynamics;
  // The limit lies between 0.19 and 0.21. A refused stop leaves the end time at 0 and the car in
  // state 3, so a later call can still begin it.
  d.velocity[2] = -0.21f;
  Pit().pitRequest = 3;
  Pit().StartStop(200.0f);
  EXPECT_EQ(Pit().stopped, 0);
  EXPECT_EQ(Pit().stopEnd, 0.0f);
  d.velocity[2] = -0.19f;
  Pit().StartStop(201.0f);
  EXPECT_EQ(Pit().stopped, 1);
  EXPECT_GT(Pit().stopEnd, 201.0f);
}

TEST_F(PitControlTest, JackHeightsOfTheSixRows) {
  struct Row {
    int kind;
    bool left_pits;
    float left_start, left_end, right_start, right_end;
  } rows[] = {{1, true, 7.7f, 14.26f, -1, 0},   {1, false, 5.46f, 12.166f, -1, 0}, {2, true, -1, 0, 5.46f, 12.166f},
              {2, false, -1, 0, 7.7f, 14.26f}, {3, true, 16.7f, 21.7f, 5.3f, 11.2f}, {3, false, 5.3f, 11.2f, 16.7f, 21.7f}};
  // Expected height of one side: zero before s, then rising 0.36 per unit for half a unit to 0.18,
  // held there and dropped at e. With s 5.46, a value of 5.6 gives 0.14 x 0.36 = 0.0504. A
  // negative s means this side is not jacked.
  auto lift = [](float x, float s, float e) {
    if (s < 0 || x >= e) return 0.0f;
    if (x >= s + 0.5f) return 0.18f;
    if (x >= s) return (x - s) * 0.36f;
    return 0.0f;
  };
  for (const Row& r : rows) {
    gAIDatabase.leftHandedPits = r.left_pits;
    PitState& p = Pit();
    p.tyreFlag = 1;
    p.fuelFlag = 0;
    p.tyreChangeKind = r.kind;
    p.stopStart = p.tyreWorkStart = 0.0f;
    // Far beyond the last sample at 30, so UpdateStop does not end the stop and lower the car
    // during the loop.
    p.stopEnd = 1000.0f;
    p.crewService = 0;  // rate infinite: use a real service
    p.crewService = r.kind == 1 ? 6 : r.kind == 2 ? 9 : 12;
    gPitCrew.Clear();
    Fill(0.0f, 0.0f);
    const float rate = gPitCrew.ServiceRate(p.crewService);
    for (float t : {1.0f, 5.5f, 6.0f, 8.0f, 12.0f, 17.0f, 20.0f, 30.0f}) {
      p.UpdateStop(t);
      // The jack times are for a crew working at rate 1. Multiplying by the service's rate
      // stretches or shortens the whole sequence together.
      const float c = rate * t;
      const float l = lift(c, r.left_start, r.left_end), rr = lift(c, r.right_start, r.right_end);
      // Entries 0 and 2 are the left side and 1 and 3 the right; the two on a side go up and down
      // together.
      EXPECT_NEAR(p.standIns.jackHeights[0], l, 1e-5f) << r.kind << r.left_pits << " t " << t;
      EXPECT_NEAR(p.standIns.jackHeights[2], l, 1e-5f);
      EXPECT_NEAR(p.standIns.jackHeights[1], rr, 1e-5f) << r.kind << r.left_pits << " t " << t;
      EXPECT_NEAR(p.standIns.jackHeights[3], rr, 1e-5f);
    }
  }
}

TEST_F(PitControlTest, TheStopEnds) {
  HandSetMenu hand(gDynMan.slots[0]);
  VehicleDynamics& d = gDynMan.slots[0].dynamics;
  Item(PitMenu::kFuel).index = 1;
  Item(PitMenu::kTires).index = 0;
  d.fuel = 10.0f;
  Pit().pitRequest = 3;
  Pit().StartStop(200.0f);
  ASSERT_TRUE(Pit().standIns.heldInPit);
  gVidMan.raceClock = Pit().stopEnd;
  // A single call at the end time, without any in between, must still deliver all the fuel,
  // release the car and move it to state 4.
  Pit().UpdateStop(Pit().stopEnd);
  EXPECT_EQ(Pit().pitRequest, 4);
  EXPECT_FLOAT_EQ(d.fuel, 10.0f + 9.46353f);
  EXPECT_FALSE(Pit().standIns.heldInPit);
  EXPECT_EQ(gDynMan.slots[0].scoring.pitStopMade, 1);
  EXPECT_NEAR(Pit().stopDuration, Pit().stopEnd - 200.0f, 1e-3f);
  // The driver must be told exactly once that the stop is over.
  EXPECT_EQ(Count("AIDriver::FinishPitStop", 0), 1);
}

// Holding the local player's car in its box tells the front end (car-hold state 1),
// which then raises no restart popup; another car's hold does not.
TEST_F(PitControlTest, HoldingThePlayersCarSetsTheCarHoldState) {
  // The hold is matched against this pointer, which is set here in addition to the player index
  // from the fixture.
  gDynMan.playerSlot = &gDynMan.slots[2];
  for (int car : {0, 2}) {
    SCOPED_TRACE(car);
    gOptions.carHoldState = 0;
    HandSetMenu hand(gDynMan.slots[car]);
    Item(PitMenu::kFuel, car).index = 1;
    Pit(car).pitRequest = 3;
    Pit(car).StartStop(200.0f);
    ASSERT_TRUE(Pit(car).standIns.heldInPit);
    EXPECT_EQ(gOptions.carHoldState, car == 2 ? 1 : 0);
  }
}

TEST_F(PitControlTest, ThePrompt) {
  PitState& p = Pit(2);
  ScoringRecord& sc = gDynMan.slots[2].scoring;
  // The last 0.3 of the 1000 m lap before the entry at 900 begins at 600, so 500 is too early and
  // 650 brings up the question.
  gTrackInfo.pitEntry_m = 900.0f;
  gTrackInfo.lapLength_m = 1000.0f;
  gSteward.flagState = 4;
  const char* question = "Pit This Lap? (Y/N)";
  swtest::OpenScriptedKeyboard();
  // Each row: the car's distance, this frame's key events and whether the keyboard reports them.
  struct Row {
    const char* name;
    float d;
    std::vector<int32_t> keys;
    bool keyboard;
    // Prompt states: 0 not asked yet, 1 waiting for an answer, 2 yes, 3 no. Reaching the entry
    // unanswered counts as a no, but without the declined message.
    int prompt_before, prompt_after;
    const char* shown;
  } rows[] = {
      {"too early to ask", 500.0f, {}, true, 0, 0, nullptr},
      {"asked within the last 0.3 lap", 650.0f, {}, true, 0, 1, nullptr},
      {"Y", 700.0f, {21}, true, 1, 2, "Pitstop Requested"},
      {"N", 700.0f, {49}, true, 1, 3, "Pitstop Declined"},
      {"Y before N in one frame", 700.0f, {49, 21}, true, 1, 2, "Pitstop Requested"},
      {"other keys", 700.0f, {20, 50}, true, 1, 1, nullptr},
      {"keyboard not reporting", 700.0f, {21}, false, 1, 1, nullptr},
      {"no answer by the entry", 900.0f, {}, true, 1, 3, nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    gMessageDisplay.ResetForTest();
    p.SetPitPrompt(r.prompt_before);
    gOnScreen.SetCurrentInfoPage(OnScreen::kNoPage);
    // Shown once before the keys are read to check the old state, and again after CheckPitPrompt
    // to check the new one.
    gPitMan.ShowPitPrompt();
    EXPECT_EQ(Shown(question), r.prompt_before == 1);
    sc.lapDistance = r.d;
    // While the keyboard belongs to the chat, a Y typed there must not answer the question.
    gHWInput.keyboard.modeWord = r.keyboard ? Keyboard::kFocusGame : Keyboard::kFocusChat;
    swtest::SetKeyEvents(r.keys);
    p.CheckPitPrompt();
    gPitMan.ShowPitPrompt();
    EXPECT_EQ(p.promptState, r.prompt_after);
    EXPECT_EQ(Shown(question), r.prompt_after == 1);
    EXPECT_EQ(gOnScreen.CurrentInfoPage(), r.prompt_after == 2 ? 4 : -1);
    for (const char* t : {"Pitstop Requested", "Pitstop Declined"})
      EXPECT_EQ(Shown(t), r.shown && std::string(r.shown) == t) << t;
  }
  // The box closes the page the yes opened, and only that page.
  for (int32_t page : {4, 1}) {
    gOnScreen.SetCurrentInfoPage(page);
    // Cleared so that StartStop begins a new stop for the second page as well. Page 1 was not
    // opened by the prompt and has to survive it.
    p.stopped = 0;
    p.StartStop(200.0f);
    EXPECT_EQ(gOnScreen.CurrentInfoPage(), page == 4 ? -1 : page) << page;
  }
}

}  // namespace
