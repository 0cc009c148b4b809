// The trace lines of car loading and the race's grid places, word for word, read
// back from the trace log that an operator would send in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/byte_order.h"
#include "common/trace.h"
#include "engine/vidman.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "platform/clock.h"
#include "race/dynman.h"
#include "shell/game.h"
#include "shell/vehicle_list.h"
#include "tests/net/fake_transport.h"
#include "tests/net/wire_forms.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

namespace {

using nettest::Record;

class SessionTraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    plat::SetClock(&clock);
    SetTransportFactory(MakeFakeTransport);
    dir.Enter();
    swtest::WriteFile(dir.Join("Season04/Vehicles/A/alpha.veh"), "Number=\"12\"\nDriver=\"Alpha Driver\"\n");
    swtest::WriteFile(dir.Join("Season04/Vehicles/B/beta.veh"), "Number=\"7\"\nDriver=\"Beta Driver\"\n");
    ASSERT_EQ(gVehicleList.Scan(), 2);
    gDynMan.ResetAllSlots();
    gNetComm.Enter();
    fake = LastFakeTransport();
    gVidMan.SetGameTime(12.5, true);
  }
  void TearDown() override {
    gTrace.Close();
    swtest::ResetAllManagers();
    plat::SetClock(nullptr);
  }
  NetCommImpl& nc() { return gNetComm.Impl(); }
  void StartTrace() { gTrace.ReadCommandLine("trace=2", "Log/"); }
  // The texts of the trace lines written from NetComm's slot and record files.
  std::vector<std::string> StopTrace() {
    gTrace.Close();
    std::string log;
    EXPECT_TRUE(swtest::ReadFile(dir.Join("Log/trace.txt"), log));
    std::vector<std::string> out;
    size_t at = 0;
    while (at < log.size()) {
      size_t end = log.find('\n', at);
      if (end == std::string::npos) end = log.size();
      const std::string line = log.substr(at, end - at);
      at = end + 1;
      // "%-12.12s%5d: " then the text.
      if (line.size() < 19 || line.compare(17, 2, ": ") != 0) continue;
      const std::string file = line.substr(0, 12);
      if (file == "session_slot" || file == "player_recor") out.push_back(line.substr(19));
    }
    return out;
  }

  swtest::ScopedTempDir dir;
  plat::ManualClock clock{1'000'000};
  FakeTransport* fake = nullptr;
};

// A dedicated host loads a joined player's car as a remote car, and unloads it and
// frees its place when the node is gone.
TEST_F(SessionTraceTest, LoadingAndUnloadingOnAHost) {
  nc().dedicatedFlag = true;
  SessionSettings record;
  record.PackFromSettings();
  ASSERT_TRUE(gNetComm.HostSession(record, ""));
  gNetComm.Init();
  gNetComm.Update();
  nc().nodeToPlace[1] = 2;
  fake->nodes.push_back({2, 1, Record(PlayerSlotInfo::kReady, 1, "Alpha.veh", "Ann")});

  StartTrace();
  gNetComm.Update();
  EXPECT_EQ(StopTrace(), (std::vector<std::string>{
                             "*** LOADING Slot (index 1, \"Alpha.veh\") @ et= 12.5000",
                         }));

  fake->nodes.pop_back();
  StartTrace();
  gNetComm.Update();
  EXPECT_EQ(StopTrace(), (std::vector<std::string>{
                             // The frame's listing frees the place before the car goes.
                             "** Marking slot 1 as unused, couldn't find nodeid 2 in player list (et   12.500)",
                             "*** UNLOADING Slot (index 1) @ et= 12.5000",
                             "*** Unsetting Slot (index 1)",
                         }));
  EXPECT_EQ(nc().nodeToPlace[1], -1);
}

// A client's own place is its player's car.
TEST_F(SessionTraceTest, LoadingTheClientsOwnCar) {
  ASSERT_TRUE(gNetComm.Join("127.0.0.1:3397", ""));
  fake->state = TransportLink::kJoined;
  fake->ownId = 7;
  fake->nodes = {{1, 2, Record(PlayerSlotInfo::kReady | PlayerSlotInfo::kServerNode, 0, "", "[Server]")}, {7, 1, {}}};
  fake->ownData = Record(PlayerSlotInfo::kReady, 3, "beta.veh", "Me");
  StartTrace();
  gNetComm.Update();
  EXPECT_EQ(StopTrace(), (std::vector<std::string>{
                             "*** LOADING Slot (index 3, \"beta.veh\") @ et= 12.5000",
                             "*** Slot is tagged as player slot",
                         }));
}

// The client's grid places from the host's order: every comparison, every place
// given, and the line for a client left out of the order.
TEST_F(SessionTraceTest, GridPlacesOnAClient) {
  ASSERT_TRUE(gNetComm.Join("127.0.0.1:3397", ""));
  fake->state = TransportLink::kJoined;
  fake->ownId = 7;
  nc().placeToNode[0] = 9;
  nc().placeToNode[1] = 1;
  nc().placeToNode[2] = 7;
  gDynMan.loadedCarCount = 3;
  const std::string c = "       comparing NODEIDs ";
  struct Case {
    std::vector<int32_t> order;
    std::vector<std::string> lines;
    int32_t ownGrid;      // this node's car's grid position afterwards
    int32_t ownPosition;  // and its running position
  } cases[] = {
      {{1, 7},
       {c + "(nodemap[0]=9,pos[0]=1)", c + "(nodemap[1]=1,pos[0]=1)", "--Set slot 1 to place 1 ",
        c + "(nodemap[0]=9,pos[1]=7)", c + "(nodemap[1]=1,pos[1]=7)", c + "(nodemap[2]=7,pos[1]=7)",
        "--Set slot 2 to place 2 (local)"},
       2, 0},
      {{9},
       {c + "(nodemap[0]=9,pos[0]=9)", "--Set slot 0 to place 1 ",
        "!!!!!  Could not find self in server's qualification view, setting self in last position (3)"},
       3, 3},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.order.size());
    gDynMan.slots[2].scoring.startingOrder = 3;
    gDynMan.slots[2].scoring.position = 0;
    nc().nextSession.count = static_cast<uint8_t>(k.order.size());
    for (size_t i = 0; i < k.order.size(); ++i) nc().nextSession.nodeIds[i] = k.order[i];
    StartTrace();
    gNetComm.AssignGridPlaces();
    EXPECT_EQ(StopTrace(), k.lines);
    EXPECT_EQ(gDynMan.slots[2].scoring.startingOrder, k.ownGrid);
    EXPECT_EQ(gDynMan.slots[2].scoring.position, k.ownPosition);
  }
}

}  // namespace
