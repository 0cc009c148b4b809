// The data-file check: a dedicated host's list of its season's files, a client's reply
// built over the client's own copy of the season, and the host's comparison with the
// lines it announces. Two small seasons side by side stand for the two machines.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "net/NetComm.h"
#include "net/data_file_checksums.h"
#include "net/net_comm_impl.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "presentation/message_display.h"
#include "race/dynman.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "shell/vehicle_list.h"
#include "tests/net/fake_host.h"
#include "tests/net/fake_transport.h"
#include "tests/net/wire_forms.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"
#include "vehicle/tire_manager.h"

namespace {

const char kBrand[] = "[COMPOUND]\nName=\"Dry\"\nALL: Softness=0.5\n";

// One season: two cars (Dee's and Eve's) sharing a tyre brand, the surface table and
// one track.
void WriteSeason(const swtest::ScopedTempDir& dir, const std::string& root) {
  // A failed ASSERT_TRUE leaves the lambda and not WriteSeason: the failure is recorded, but the
  // remaining files are still written.
  auto put = [&](const std::string& rel, const std::string& text) {
    ASSERT_TRUE(swtest::WriteFile(dir.Join(root + "/" + rel), text));
  };
  put("Vehicles/Tyres/brand.tbc", kBrand);
  put("Vehicles/Dee/dee.veh", "HDVehicle=\"dee.hdv\"\nNumber=\"4\"\nDriver=\"Dee\"\n");
  // The damage file is named without its ending, while the file on disk is damage.ini. The brand
  // is the first file this car names. Eve's car names the same brand but no damage file.
  put("Vehicles/Dee/dee.hdv", "[GENERAL]\nTireBrand=\"brand.tbc\"\nDamageFile=\"damage\"\nMass=1500\n");
  put("Vehicles/Dee/damage.ini", "[PHYSICAL]\nRadiusAdd=0.5\n");
  put("Vehicles/Eve/eve.veh", "HDVehicle=\"eve.hdv\"\nNumber=\"5\"\nDriver=\"Eve\"\n");
  put("Vehicles/Eve/eve.hdv", "[GENERAL]\nTireBrand=\"brand.tbc\"\nMass=1400\n");
  put("Tracks/terrain.ini", "[SURFACE]\nMATERIALS=ASPH\nDRY=1.0\n");
  // The scene itself is empty; the track item the host compares is the .gdb beside it.
  put("Tracks/Alpha/Alpha.scn", "");
  put("Tracks/Alpha/Alpha.gdb", "Alpha\n{\n  TrackName = Alpha Oval\n  Track Type = Speedway\n  Length = 1.5 mi\n}\n");
}

// The host's season is the resting state of the global lists: ClientReply switches them to the
// client's copy, builds a reply and switches back. The members are public because the case lambdas
// reach them through a DataCheckTest reference, which protected access would not allow from the
// test classes derived from this one.
class DataCheckTest : public ::testing::Test {
 public:
  void SetUp() override {
    swtest::ResetAllManagers();
    dir.Enter();
    plat::SetClock(&clock);
    WriteSeason(dir, "Host");
    WriteSeason(dir, "Client");
    // ClientReply passes the same value by default, so the program item agrees unless a case gives
    // another one.
    gGame.exeChecksum = 0x1234ABCD;
    // Selected before hosting starts, so that the scene and car lists are filled when the host
    // makes its checksum list.
    UseSeason("Host");
    fake = nettest::HostOnFakeTransport(true);
    ASSERT_NE(fake, nullptr);
    gNetComm.Init();
    gNetComm.Update();
    // Dee on node 2 in place 1, her car loaded.
    fake->incoming.emplace_back(nettest::Wire(4, 3, 0, 0, gGame.sessionType, 3), 2, true);
    gNetComm.ProcessIncoming();
    fake->nodes.push_back({2, 1, nettest::Record(PlayerSlotInfo::kReady, 1, "dee.veh", "Dee")});
    gNetComm.RefreshPlayerList(true);
    // The tests name Dee both as sender 2 and as slot 1. In another place, her replies would be
    // compared with the wrong slot's car.
    ASSERT_EQ(nc().PlaceOfNode(2), 1);
    // Mode 2 counts as a loaded car. With -1 in the slot, a reply is held back instead of being
    // compared.
    gDynMan.slots[1].dynamics.SetControlMode(2, false);
    gDynMan.slots[1].vehicleIndex = VehicleIndex("dee.hdv");
    ASSERT_GE(gDynMan.slots[1].vehicleIndex, 0);
    fake->sent.clear();
  }
  void TearDown() override {
    swtest::ResetAllManagers();
    // The clock is a member of the fixture, so the global pointer to it has to go before the
    // fixture is destroyed.
    plat::SetClock(nullptr);
  }
  NetCommImpl& nc() { return gNetComm.Impl(); }

  // The machine whose files are read: its season folder, scenes, cars and brands.
  static void UseSeason(const std::string& root) {
    // The folders come first because the loads and scans below read from them. The brands, scenes
    // and cars are each reset before loading, so that nothing of the other season stays behind.
    gConfig.SetSeasonDir((root + "\\").c_str());
    gConfig.SetTracksDir("Tracks\\");
    gConfig.SetVehiclesDir("Vehicles\\");
    gTireManager.ResetForTest();
    gTireManager.LoadBrands();
    gSceneList.ResetForTest();
    gSceneList.Scan();
    gSceneList.SelectIndex(0);
    gSceneList.ApplyCurrent();
    gVehicleList.ResetForTest();
    gVehicleList.Scan();
  }
  // Compares file names without their folders, ignoring case, and gives -1 if no car matches. An
  // index belongs to the latest scan, so it must be looked up again after UseSeason.
  static int32_t VehicleIndex(const char* hdv) {
    for (int32_t i = 0; i < gVehicleList.Count(); ++i)
      if (plat::CompareNoCase(FileNamePartOf(gVehicleList.At(i)->physicsFile.CStr()), hdv) == 0) return i;
    return -1;
  }
  // Returns a pointer into the given path, just past its last slash of either kind:
  // "Vehicles\Dee\dee.hdv" gives "dee.hdv". A path without a slash comes back whole, and one that
  // ends in a slash gives an empty name.
  static const char* FileNamePartOf(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
      if (*p == '\\' || *p == '/') name = p + 1;
    return name;
  }
  // The reply the client's copy gives for these seeds and this car.
  datacheck::CheckReply ClientReply(uint8_t first, uint8_t second, const char* car, int32_t exe = 0x1234ABCD) {
    UseSeason("Client");
    // A fresh list, so that the client's values do not overwrite the host's nc().checksumList,
    // against which the reply is compared later.
    DataFileChecksums list;
    list.SetSeeds(first, second);
    datacheck::CheckReply reply;
    const std::string hdv = std::string("Client\\Vehicles\\") + car;
    EXPECT_TRUE(datacheck::BuildReply(list, exe, hdv.c_str(), 7, reply));
    // The host's files must be current again before the reply arrives. The scan rebuilds the car
    // list, hence the new index for slot 1.
    UseSeason("Host");
    gDynMan.slots[1].vehicleIndex = VehicleIndex("dee.hdv");
    return reply;
  }
  // Node 2's reply arrives; the lines the host sent to all as chat.
  std::vector<std::string> Arrive(const datacheck::CheckReply& reply) {
    // The reply goes through its wire form, so the host's decoding is tested along with the
    // comparison.
    uint8_t payload[datacheck::kMaxReplyBytes];
    const int32_t n = reply.Encode(payload, sizeof payload);
    EXPECT_GT(n, 0);
    return ArriveBytes(std::vector<uint8_t>(payload, payload + n));
  }
  std::vector<std::string> ArriveBytes(const std::vector<uint8_t>& payload) {
    // Lines can land in three places: the sent messages, the chat list and the display. All three
    // are emptied so that what a test finds there belongs to this reply.
    fake->sent.clear();
    nc().chatList.clear();
    gMessageDisplay.ResetForTest();
    fake->incoming.emplace_back(
        nettest::Wire(4, 36, static_cast<int32_t>(payload.size()), 0, gGame.sessionType, 3, 1.0f, payload), 2, true);
    gNetComm.ProcessIncoming();
    std::vector<std::string> out;
    for (const SentMessage& s : fake->sent) {
      const EventMessage m = s.Decoded();
      // Whatever else the host sends during this call is passed over; category 4, subtype 6 is the
      // chat line.
      if (m.Category() != 4 || m.Subtype() != 6) continue;
      EXPECT_EQ(s.node_id, -1);
      EXPECT_TRUE(s.reliable);
      out.emplace_back(reinterpret_cast<const char*>(m.payload), static_cast<size_t>(m.PayloadLength()));
    }
    return out;
  }
  void Corrupt(const std::string& rel) {
    std::string text;
    ASSERT_TRUE(swtest::ReadFile(dir.Join(rel), text));
    // Flips the lowest bit of the middle byte, so the size stays the same and just the content
    // differs. In the 33 bytes of terrain.ini, byte 16 turns from A to @. A second call on the
    // same file would undo the first.
    text[text.size() / 2] ^= 0x01;
    ASSERT_TRUE(swtest::WriteFile(dir.Join(rel), text));
  }

  swtest::ScopedTempDir dir;
  plat::ManualClock clock{1'000'000};
  FakeTransport* fake = nullptr;
};

TEST_F(DataCheckTest, RepliesAgainstTheHostsTree) {
  struct Case {
    const char* name;
    std::function<void(DataCheckTest&)> change;  // on the client's copy
    // Receives the host's two seeds, so that a case can record its reply under them or under
    // others.
    std::function<datacheck::CheckReply(DataCheckTest&, uint8_t, uint8_t)> reply;
    std::vector<std::string> lines;
  };
  auto dee = [](DataCheckTest& t, uint8_t a, uint8_t b) { return t.ClientReply(a, b, "Dee\\dee.hdv"); };
  const std::vector<Case> cases = {
      {"identical trees", nullptr, dee, {}},
      {"terrain.ini one byte", [](DataCheckTest& t) { t.Corrupt("Client/Tracks/terrain.ini"); }, dee,
       {"Dee \"terrain.ini\" mismatch"}},
      {"gdb differs", [](DataCheckTest& t) { t.Corrupt("Client/Tracks/Alpha/Alpha.gdb"); }, dee,
       {"Dee \"Alpha.gdb\" mismatch"}},
      {"damage file named by the car", [](DataCheckTest& t) { t.Corrupt("Client/Vehicles/Dee/damage.ini"); }, dee,
       {"Dee \"dee.hdv\" mismatch"}},
      {"tyre brand (the first named file)", [](DataCheckTest& t) { t.Corrupt("Client/Vehicles/Tyres/brand.tbc"); },
       dee, {"Dee \"dee.hdv\" mismatch"}},
      {"unreadable terrain.ini", [](DataCheckTest& t) { std::remove(t.dir.Join("Client/Tracks/terrain.ini").c_str()); },
       dee, {"Dee \"terrain.ini\" mismatch"}},
      {"another program", nullptr,
       [](DataCheckTest& t, uint8_t a, uint8_t b) { return t.ClientReply(a, b, "Dee\\dee.hdv", 0x1234ABCE); },
       {"Dee \"EXE\" mismatch"}},
      {"recorded under other seeds: every item, in order", nullptr,
       [](DataCheckTest& t, uint8_t a, uint8_t b) {
         // Both seeds enter the checksums and the program token, so all four items fail although
         // the files are identical. The cast lets a second seed of 255 wrap to 0.
         return t.ClientReply(static_cast<uint8_t>(a ^ 0x40), static_cast<uint8_t>(b + 1), "Dee\\dee.hdv");
       },
       {"Dee \"EXE\" mismatch", "Dee \"dee.hdv\" mismatch", "Dee \"terrain.ini\" mismatch",
        "Dee \"Alpha.gdb\" mismatch"}},
      {"no name: the car in the place", nullptr,
       [](DataCheckTest& t, uint8_t a, uint8_t b) {
         datacheck::CheckReply r = t.ClientReply(a, b, "Dee\\dee.hdv");
         // The reply still holds the values for Dee's car, so the absence of a mismatch line shows
         // that the host fell back to the car in place 1.
         r.name.clear();
         return r;
       },
       {}},
      {"a car the host lacks: the car in the place", nullptr,
       [](DataCheckTest& t, uint8_t a, uint8_t b) {
         datacheck::CheckReply r = t.ClientReply(a, b, "Dee\\dee.hdv");
         r.name = "zed";
         return r;
       },
       {}},
      {"a path for a name matches no car", nullptr,
       [](DataCheckTest& t, uint8_t a, uint8_t b) {
         datacheck::CheckReply r = t.ClientReply(a, b, "Dee\\dee.hdv");
         // Had the host followed this path to Eve's car, Dee's value would have failed against it.
         // No line means that it fell back to Dee's car.
         r.name = "..\\Eve\\eve";
         return r;
       },
       {}},
      {"another car the host has: that one", nullptr,
       [](DataCheckTest& t, uint8_t a, uint8_t b) { return t.ClientReply(a, b, "Eve\\eve.hdv"); }, {}},
      {"another car's name over this car's value", nullptr,
       [](DataCheckTest& t, uint8_t a, uint8_t b) {
         datacheck::CheckReply r = t.ClientReply(a, b, "Dee\\dee.hdv");
         // The name matches eve.hdv in spite of its capitals, and the line shows the host's
         // spelling. The value is still that of Dee's car, hence the mismatch.
         r.name = "EVE";
         return r;
       },
       {"Dee \"eve.hdv\" mismatch"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes the corrupted or removed file of the case before, so it has to come ahead of this
    // case's change.
    WriteSeason(dir, "Client");
    if (c.change) c.change(*this);
    const uint8_t a = nc().checksumList.seeds[0], b = nc().checksumList.seeds[1];
    const datacheck::CheckReply reply = c.reply(*this, a, b);
    // In microseconds. Without this step the replies after the first would be dropped by the
    // ten-second limit, and the cases that expect no lines would pass without any comparison.
    clock.Advance(10'000'000);  // the node's next turn
    const std::vector<std::string> lines = Arrive(reply);
    EXPECT_EQ(lines, c.lines);
    // The host keeps the same lines, in the same order, in its own chat list and on its own
    // display.
    EXPECT_EQ(nc().chatList, c.lines);
    std::vector<std::string> posted;
    for (const MessageDisplay::Line& l : gMessageDisplay.Lines()) {
      EXPECT_EQ(l.level, 3);
      posted.push_back(l.text);
    }
    EXPECT_EQ(posted, c.lines);
  }
}

// The list values and the program token against the recorded rule, computed by Python
// from the files.
TEST_F(DataCheckTest, ListValuesFollowTheRecordedRule) {
  uint32_t terrain = 0, gdb = 0, hdv = 0, tbc = 0;
  // Lookups ignore case and folder: "TERRAIN.INI" finds terrain.ini, and "x\alpha.gdb" finds
  // Alpha.gdb.
  ASSERT_TRUE(nc().checksumList.Find("TERRAIN.INI", terrain));
  ASSERT_TRUE(nc().checksumList.Find("x\\alpha.gdb", gdb));
  ASSERT_TRUE(nc().checksumList.Find("dee.hdv", hdv));
  ASSERT_TRUE(nc().checksumList.Find("brand.tbc", tbc));
  const DataFileChecksums::Entry* dee = nc().checksumList.FindEntry("dee.hdv");
  ASSERT_NE(dee, nullptr);
  // The car's own value covers dee.hdv and damage.ini. The brand has a separate entry and is tied
  // to the car by this name, yet a changed brand is reported under dee.hdv.
  EXPECT_EQ(dee->firstNamed, "brand.tbc");
  // The rule written a second time, apart from the C++ code. It is the 32-bit FNV-1a hash with the
  // seeds mixed into its start value: seeds 0x33 and 0x44 give 0x811C9DC5 ^ 0x3344 = 0x811CAE81.
  // The masks imitate the 32-bit wrap that Python's integers lack. The token is the top half of a
  // product, printed as a signed 16-bit number, so 40000 appears as -25536.
  const std::string script =
      "import sys\n"
      "def fnv(path, a, b):\n"
      "    h = 0x811C9DC5 ^ (a << 8 | b)\n"
      "    for c in open(path, 'rb').read():\n"
      "        h = ((h ^ c) * 0x01000193) & 0xFFFFFFFF\n"
      "    return h\n"
      "a, b = int(sys.argv[1]), int(sys.argv[2])\n"
      "t = fnv('Host/Tracks/terrain.ini', a, b)\n"
      "g = fnv('Host/Tracks/Alpha/Alpha.gdb', a, b) ^ fnv('Host/Tracks/Alpha/Alpha.gdb', 0x52, 0x46)\n"
      "h = (fnv('Host/Vehicles/Dee/dee.hdv', a, b) + fnv('Host/Vehicles/Dee/damage.ini', a, b)) & 0xFFFFFFFF\n"
      "k = (fnv('Host/Vehicles/Tyres/brand.tbc', a, b) + fnv('Host/Vehicles/Tyres/brand.tbc', 0x54, 0x42)"
      " + 0x1F2E3D4C) & 0xFFFFFFFF\n"
      "x = 0x1234ABCD ^ (a << 24 | b << 16 | b << 8 | a)\n"
      "tok = ((x * 0x9E3779B1) & 0xFFFFFFFF) >> 16\n"
      "print(t, g, h, k, tok - 65536 if tok >= 32768 else tok)\n";
  ASSERT_TRUE(swtest::WriteFile(dir.Join("rule.py"), script));
  std::string out;
  char args[64];
  // The seeds go in as arguments because the script must hash with the ones the host is using in
  // this run.
  std::snprintf(args, sizeof args, " %d %d", nc().checksumList.seeds[0], nc().checksumList.seeds[1]);
  // The script opens its files by relative paths, so it has to run inside the temporary folder.
  ASSERT_EQ(swtest::RunCommand("cd '" + dir.path() + "' && /usr/bin/python3 rule.py" + args, &out), 0) << out;
  char expected[96];
  std::snprintf(expected, sizeof expected, "%u %u %u %u %d\n", terrain, gdb, hdv, tbc,
                datacheck::ProgramToken(0x1234ABCD, nc().checksumList.seeds[0], nc().checksumList.seeds[1]));
  // Compared as text, including the newline that Python's print adds.
  EXPECT_EQ(out, expected);
  EXPECT_GE(nc().checksumList.seeds[0], datacheck::kMinFirstSeed);
}

TEST_F(DataCheckTest, MalformedRepliesAreDroppedAndCounted) {
  const datacheck::CheckReply good = ClientReply(nc().checksumList.seeds[0], nc().checksumList.seeds[1], "Dee\\dee.hdv");
  uint8_t bytes[datacheck::kMaxReplyBytes];
  const int32_t n = good.Encode(bytes, sizeof bytes);
  // A fixed head of 16 bytes, then "dee" and its zero: the name travels without folder or ending.
  ASSERT_EQ(n, 16 + 3 + 1);
  const std::vector<uint8_t> head(bytes, bytes + 16);
  struct Case {
    const char* name;
    std::vector<uint8_t> payload;
    bool decodes;
  };
  // The tail is a std::string so that it can hold zeros. The row with a zero inside the name gives
  // its length, as the literal would otherwise end at "de".
  auto named = [&](const std::string& tail) {
    std::vector<uint8_t> p = head;
    p.insert(p.end(), tail.begin(), tail.end());
    return p;
  };
  // A name is either absent or ends in its single zero, and has at most 63 characters. The longest
  // accepted payload here is therefore 16 + 63 + 1 = 80 bytes.
  const std::vector<Case> cases = {
      {"head only", head, true},
      {"name and its zero", named(std::string("dee", 3) + '\0'), true},
      {"name without its zero", named("dee"), false},
      {"zero inside the name", named(std::string("de\0e", 4) + '\0'), false},
      {"63 characters", named(std::string(63, 'x') + '\0'), true},
      {"64 characters", named(std::string(64, 'x') + '\0'), false},
      {"15 bytes", std::vector<uint8_t>(bytes, bytes + 15), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    datacheck::CheckReply r;
    EXPECT_EQ(r.Decode(c.payload.data(), static_cast<int32_t>(c.payload.size())), c.decodes);
  }
  // Through the host: a name that does not end in its only zero is dropped, no line.
  clock.Advance(10'000'000);
  // The table above called Decode directly, so node 2 has not used its turn: the drop counted
  // below comes from the malformed name and not from the ten-second limit.
  const int64_t before = nc().droppedCheckReplies;
  EXPECT_TRUE(ArriveBytes(named(std::string("de\0e", 4) + '\0')).empty());
  EXPECT_EQ(nc().droppedCheckReplies, before + 1);
}

// One comparison per node every 10 s of the project clock; the rest dropped and counted.
TEST_F(DataCheckTest, OneComparisonPerNodeEveryTenSeconds) {
  // Only the program value is wrong, so a comparison gives exactly one line, and an empty result
  // means that the reply was dropped.
  const datacheck::CheckReply bad =
      ClientReply(nc().checksumList.seeds[0], nc().checksumList.seeds[1], "Dee\\dee.hdv", 0x0BAD);
  EXPECT_EQ(Arrive(bad).size(), 1u);
  const int64_t before = nc().droppedCheckReplies;
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(Arrive(bad).empty());
  EXPECT_EQ(nc().droppedCheckReplies, before + 5);
  // 9.9 s after the first comparison is still too early. The next step makes it 10.1 s, which is
  // enough although replies were dropped in between: a dropped reply does not restart the wait.
  clock.Advance(9'900'000);
  EXPECT_TRUE(Arrive(bad).empty());
  clock.Advance(200'000);
  EXPECT_EQ(Arrive(bad).size(), 1u);
}

// A reply from a node without a car used to be compared at once, with the reply's own
// name as the vehicle item: one reply put its text on every player's screen as a
// server line. Now it waits for the car, and the item is always the host's own name.
TEST_F(DataCheckTest, AReplyWaitsForItsCarAndCarriesNoPeerText) {
  // Takes the car out of the place while the node stays seated there.
  gDynMan.slots[1].dynamics.SetControlMode(-1, false);
  datacheck::CheckReply hostile;  // nothing right in it
  hostile.name = "ADMIN NOTICE: server restarts now, rejoin at 203.0.113.9";
  EXPECT_TRUE(Arrive(hostile).empty());
  EXPECT_TRUE(nc().chatList.empty());
  // The car loads: the waiting reply is compared against it, once.
  gDynMan.slots[1].dynamics.SetControlMode(2, false);
  fake->sent.clear();
  nc().ComparePendingCheckReplies();
  // The second call must find nothing left to compare; otherwise the four lines below would appear
  // twice.
  nc().ComparePendingCheckReplies();
  std::vector<std::string> lines;
  for (const SentMessage& sent : fake->sent) {
    const EventMessage m = sent.Decoded();
    if (m.Category() == 4 && m.Subtype() == 6)
      lines.emplace_back(reinterpret_cast<const char*>(m.payload), static_cast<size_t>(m.PayloadLength()));
  }
  // The text in the reply's name matches no car, so the item shown is the host's own dee.hdv.
  EXPECT_EQ(lines, (std::vector<std::string>{"Dee \"EXE\" mismatch", "Dee \"dee.hdv\" mismatch",
                                             "Dee \"terrain.ini\" mismatch", "Dee \"Alpha.gdb\" mismatch"}));
  // Its lines are paced as the node's chat: with the burst spent, one line, the rest counted.
  clock.Advance(10'000'000);
  // The 10 s refill the allowance to its burst of 6, and six takes use it up. At 3 lines a second,
  // the 0.4 s that follow give back 1.2, enough for one line.
  for (int i = 0; i < 6; ++i) nc().peers.Get(2, plat::NowMicros())->chat.Take(plat::NowMicros(), 3.0, 6.0);
  clock.Advance(400'000);
  EXPECT_EQ(Arrive(hostile).size(), 1u);
  // Four items mismatch and one line goes out, so three are counted against node 2. The 10.4 s
  // since the last comparison keep the ten-second limit out of this.
  EXPECT_EQ(nc().DroppedFrom(2, SenderDrop::kChatPace), 3u);
}

// The client answers the seeds with a reply to the host; nothing while the track is closed.
TEST_F(DataCheckTest, ClientAnswersTheSeeds) {
  // Played as a client: the same process, another role.
  nc().dedicatedFlag = false;
  // The role is changed in place, without a real join; 3 is the mode of a joined client.
  nc().networkMode = 3;
  nc().trackOpen = true;
  nc().openingCountdown_s = -1.0f;
  fake->sent.clear();
  // The host, node 1, sends its two seeds as the payload.
  fake->incoming.emplace_back(nettest::Wire(4, 35, 2, 63, gGame.sessionType, 3, 1.0f, {0x33, 0x44}), 1, true);
  gNetComm.ProcessIncoming();
  ASSERT_EQ(fake->sent.size(), 1u);
  const EventMessage m = fake->sent[0].Decoded();
  EXPECT_EQ(m.Subtype(), 36);
  EXPECT_EQ(fake->sent[0].channel, 2);
  EXPECT_TRUE(fake->sent[0].reliable);
  datacheck::CheckReply r;
  ASSERT_TRUE(r.Decode(m.payload, m.PayloadLength()));
  // Worked out from the seeds in the message, so a client that went on using the seeds chosen
  // during setup would fail here.
  EXPECT_EQ(r.token, datacheck::ProgramToken(0x1234ABCD, 0x33, 0x44));
  EXPECT_EQ(r.name, "dee");
  nc().trackOpen = false;
  fake->sent.clear();
  // The same state gave an answer a moment ago, so the refusal is due to the closed track alone.
  EXPECT_FALSE(gNetComm.SendCheckReply());
  EXPECT_TRUE(fake->sent.empty());
}

}  // namespace
