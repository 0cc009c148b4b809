/*
 * Checks one car's slot record through its public calls: defaults and clearing, the short label
 * made from a driver's name, the choice of pit stall, the status code, the flags, and the data
 * taken from a vehicle file. Most tests build a lone VehicleSlot. The status test uses the shared
 * field in gDynMan, because that code also depends on the player's car, the open overlay and the
 * network delay. Some tests write globals such as gSteward, gOptions and gVehicleList directly to
 * set up their case.
 */
#include "race/vehicle_slot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ai/steward.h"
#include "frontend/options.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "shell/vehicle_list.h"
#include "tests/support/test_support.h"
#include "tests/race/race_fixture.h"

namespace {

using racetest::RaceTest;

TEST_F(RaceTest, NewSlotDefaults) {
  VehicleSlot s;
  EXPECT_EQ(s.slotId, -1);
  EXPECT_EQ(s.flags, 11u);  // active, on track, live until told otherwise
  EXPECT_TRUE(s.HasFlag(VehicleSlot::kActive));
  EXPECT_TRUE(s.HasFlag(VehicleSlot::kLive));
  EXPECT_EQ(s.numberValue, -1);
  EXPECT_EQ(s.vehicleIndex, -1);
  EXPECT_EQ(s.commentaryId, -1);
  EXPECT_EQ(s.reservedIndex, -1);
  EXPECT_EQ(s.pitStall, -1);
  EXPECT_EQ(s.pitStallSide, -1);
  EXPECT_EQ(s.lastPartsRefresh, -3.4028235e38f);
  EXPECT_EQ(s.snapshotTimer, 0.0f);

  // The driver, the dynamics, the pit state inside the dynamics and the scoring hold their own
  // copies of the id, so one call has to reach all four.
  s.SetSlotId(12);
  EXPECT_EQ(s.driver.slotIndex, 12);
  EXPECT_EQ(s.dynamics.slotId, 12);
  EXPECT_EQ(s.dynamics.pitState.slotId, 12);
  EXPECT_EQ(s.scoring.slotId, 12);

  // The fields checked below are first moved off their defaults, so that ClearIdentity is seen to
  // restore them: flags go from 0 back to 11.
  s.SetDriverName("Some Driver");
  s.pitStall = 4;
  s.flags = 0;
  s.remoteStatus = 6;
  s.ClearIdentity();
  EXPECT_EQ(s.name[0], '\0');
  EXPECT_EQ(s.label[0], '\0');
  EXPECT_EQ(s.pitStall, -1);
  EXPECT_EQ(s.remoteStatus, 0);
  EXPECT_EQ(s.flags, 11u);
  EXPECT_EQ(s.slotId, 12);  // the identity, not the place in the field
}

// A label is upper case and at most 15 characters long. The name splits at its first space and the
// first word shrinks to an initial, so "Maximilian Featherstonehaugh" becomes "M. " plus 12
// letters. A single word gets no initial and is only cut.
TEST_F(RaceTest, ShortLabels) {
  const struct {
    const char* name;
    const char* label;
  } cases[] = {
      {"Jo Bloggs", "J. BLOGGS"},
      {"Maximilian Featherstonehaugh", "M. FEATHERSTONE"},
      {"Supercalifragilistic", "SUPERCALIFRAGIL"},
      {"Ann Marie Other", "A. MARIE OTHER"},
      {"x", "X"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VehicleSlot s;
    s.SetDriverName(c.name);
    EXPECT_STREQ(s.label, c.label);
  }
  // A name keeps 63 characters plus its terminator, and a null name clears the long one before it.
  VehicleSlot s;
  std::string longest(100, 'a');
  s.SetDriverName(longest.c_str());
  EXPECT_EQ(std::strlen(s.name), 63u);
  s.SetDriverName(nullptr);
  EXPECT_STREQ(s.name, "");
}

// A grid position counts from 1 and stalls from 0, so third on the grid gets stall 2. Without a
// position the slot id decides: 3 gives stall 3, and 45 gives 1, as it does when wrapped round 44
// stalls. Slot 48 ignores its grid position, and a slot without an id stays at -1.
TEST_F(RaceTest, PitStalls) {
  const struct {
    const char* name;
    int slot, grid_position, stall, side;
  } cases[] = {
      {"qualified third", 5, 3, 2, 0},   {"pole", 7, 1, 0, 0},
      {"no position", 45, 0, 1, 0},      {"no position, slot 3", 3, 0, 3, 0},
      {"extra car", 48, 9, 43, 0},       {"no slot id", -1, 2, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VehicleSlot s;
    s.SetSlotId(c.slot);
    s.scoring.startingOrder = c.grid_position;
    s.AssignPitStall();
    EXPECT_EQ(s.pitStall, c.stall);
    EXPECT_EQ(s.pitStallSide, c.side);
  }
  // Slot 48 takes the last stall, so it follows the stall count: 30 stalls give 29.
  gSteward.stallCount = 30;
  VehicleSlot extra;
  extra.SetSlotId(48);
  extra.AssignPitStall();
  EXPECT_EQ(extra.pitStall, 29);
}

// The network's peer timing holds one delay sample of `seconds` for the place.
void SetPeerDelay(int32_t place, double seconds) {
  // ResetPlace comes first so that a sample from an earlier case cannot affect this one.
  PeerTiming& timing = gNetComm.Impl().peerTiming;
  timing.ResetPlace(place);
  timing.Tick(1.0f);  // past the spacing between samples
  EventMessage m;
  // The header's time is 100 minus the delay and the receive time is 100, so 2.5 seconds is sent
  // as 97.5. A failed ASSERT returns from this helper only, not from the calling test.
  ASSERT_TRUE(m.EncodeHeader(1, 0, 0, place, EventMessage::FloatBits(static_cast<float>(100.0 - seconds)), 0));
  timing.OnReceive(m, 100.0);
}

// Slot 0 is the player's car (mode 0), slot 1 a remote car (mode 2) and slot 2 a computer-driven
// one (mode 1). The order tested is lag, remote status, the player's overlay, off track, engine
// stopped, driver state, then plain driving. An overlay counts for the player alone, and kind 4
// falls through to the later checks.
TEST_F(RaceTest, StatusCodes) {
  MakeField(3);
  gDynMan.slots[0].dynamics.SetControlMode(0, false);
  gDynMan.SetPlayerVehicle(0);
  const struct {
    const char* name;
    int slot, mode;
    bool lag;
    int overlay;
    uint32_t flags;
    float engine;
    int state;
    int status;
  } cases[] = {
      {"remote lagging", 1, 2, true, 0, 11, 100, 0, 0},
      {"remote", 1, 2, false, 0, 11, 100, 0, 3},
      {"player in the garage page", 0, 0, false, 2, 11, 100, 0, 2},
      {"player with chat open", 0, 0, false, 1, 11, 100, 0, 1},
      {"off track", 2, 1, false, 2, 9, 100, 0, 5},
      {"engine stopped", 2, 1, false, 0, 11, 0, 0, 6},
      {"driver state", 2, 1, false, 0, 11, 100, 3, 7},
      {"driving", 2, 1, false, 0, 11, 100, 0, 4},
      // Where two conditions hold, the first tested wins.
      {"remote lagging and off track", 1, 2, true, 2, 9, 0, 3, 0},
      {"remote, off track, engine stopped", 1, 2, false, 0, 9, 0, 3, 3},
      {"player chat open, off track, engine stopped", 0, 0, false, 1, 9, 0, 3, 1},
      {"player no overlay, off track, engine stopped", 0, 0, false, 4, 9, 0, 3, 5},
      {"off track and engine stopped", 2, 1, false, 0, 9, 0, 3, 5},
      {"engine stopped and driver state", 2, 1, false, 0, 11, 0, 3, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VehicleSlot& s = gDynMan.slots[c.slot];
    s.dynamics.controlMode = c.mode;
    // Set on local cars too, which shows that they ignore it.
    s.remoteStatus = 3;
    SetPeerDelay(c.slot, c.lag ? 2.5 : 0.1);
    gOptions.overlayKind = c.overlay;
    s.flags = c.flags;
    s.dynamics.engineSpeed = c.engine;
    s.driver.states.aiState = c.state;
    EXPECT_EQ(s.GetStatus(), c.status);
  }
}

// Taking a car out of live state also stops its linear and angular motion. The on-track call moves
// two flag bits together (mask 6) and switches the view mode between 3 and 0.
TEST_F(RaceTest, LiveAndOnTrackFlags) {
  VehicleSlot s;
  s.dynamics.velocity[2] = -30.0f;
  s.dynamics.angularVelocity[1] = 1.0f;
  s.SetLive(false);
  EXPECT_FALSE(s.HasFlag(VehicleSlot::kLive));
  EXPECT_EQ(s.dynamics.velocity[2], 0.0f);
  EXPECT_EQ(s.dynamics.angularVelocity[1], 0.0f);
  s.SetOnTrack(false);
  EXPECT_EQ(s.flags & 6u, 0u);
  EXPECT_EQ(s.dynamics.graphics.viewMode, 3);
  s.SetOnTrack(true);
  EXPECT_EQ(s.flags & 6u, 6u);
  EXPECT_EQ(s.dynamics.graphics.viewMode, 0);
  s.SetActive(false);
  EXPECT_FALSE(s.HasFlag(VehicleSlot::kActive));
}

TEST_F(RaceTest, AssignVehicleFromTheListAndCarNumber) {
  swtest::ScopedTempDir dir;
  // Scan is given no path, so the directory is entered before it runs.
  dir.Enter();
  swtest::WriteFile(dir.Join("Season04/Vehicles/A/alpha.veh"),
                    "Number=\"12\"\nDriver=\"Ann Marie, Other\"\nCommID=\"34\"\nTeam=\"Red\"\n"
                    "Description=\"Alpha car\"\n");
  swtest::WriteFile(dir.Join("Season04/Vehicles/B/beta.veh"), "Number=\"x7\"\nDriver=\"Bob\"\n");
  ASSERT_EQ(gVehicleList.Scan(), 2);
  VehicleSlot s;
  char number[16] = "unset";
  s.GetCarNumber(number, 8);
  EXPECT_STREQ(number, "");  // no vehicle yet

  // A file is found by the start of its name in either case. The comma in the driver's name is
  // dropped before the label is made.
  ASSERT_TRUE(s.SelectVehicleFile("ALPH"));
  EXPECT_STREQ(s.name, "Ann Marie Other");
  EXPECT_STREQ(s.label, "A. MARIE OTHER");
  EXPECT_STREQ(s.team, "Red");
  EXPECT_STREQ(s.description, "Alpha car");
  EXPECT_EQ(s.numberValue, 12);
  EXPECT_EQ(s.commentaryId, 34);
  EXPECT_STREQ(s.GetVehicleFileName(), "ALPHA.VEH");
  EXPECT_EQ(s.vehicleIndex, gVehicleList.CurrentIndex());

  // The size includes the terminator, so size 2 leaves room for one digit and size 1 for none.
  const struct {
    int size;
    const char* text;
  } cases[] = {{8, "12"}, {2, "1"}, {1, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    std::memset(number, 'z', sizeof number);
    s.GetCarNumber(number, c.size);
    EXPECT_STREQ(number, c.text);
    EXPECT_EQ(number[c.size], 'z');  // nothing written past size
  }
  std::memset(number, 'z', sizeof number);
  // A size of 0 or a null buffer must write nothing.
  s.GetCarNumber(number, 0);
  s.GetCarNumber(nullptr, 8);
  EXPECT_EQ(number[0], 'z');

  ASSERT_TRUE(s.SelectVehicleFile("beta"));
  EXPECT_EQ(s.numberValue, 0);  // "x7" is not a number
  // Two vehicles were scanned, so 2 is just past the end. A refused index leaves the slot's
  // current vehicle in place.
  EXPECT_FALSE(s.AssignVehicle(2));
  EXPECT_FALSE(s.AssignVehicle(-1));
  EXPECT_STREQ(s.name, "Bob");
  gVehicleList.ResetForTest();
}

TEST_F(RaceTest, VehicleFileName) {
  VehicleSlot s;
  std::strcpy(s.vehiclePath, "GameData\\Vehicles\\Team\\car01.veh");
  EXPECT_STREQ(s.GetVehicleFileName(), "car01.veh");
  std::strcpy(s.vehiclePath, "plain.veh");
  EXPECT_STREQ(s.GetVehicleFileName(), "plain.veh");
}

}  // namespace
