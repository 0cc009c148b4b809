// The multiplayer screens: the profile spin boxes, the game list filled by the
// server browser from answers on a fake datagram socket, the chat boxes, and the
// host, join, kick, list and vote buttons over the recording fake transport. The
// relaunch as a dedicated server goes through a real spawn of a small script.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "common/trace.h"
#include "frontend/options_page.h"
#include "frontend/screens/app_button.h"
#include "frontend/screens/front_end_runner.h"
#include "frontend/screens/front_end_texts.h"
#include "frontend/screens/multiplayer_boxes.h"
#include "frontend/screens/multiplayer_buttons.h"
#include "frontend/shared_texts.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "net/player_slot_info.h"
#include "net/server_browser.h"
#include "net/session_settings.h"
#include "platform/sys.h"
#include "race/dynman.h"
#include "shell/entry.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "tests/frontend/osc_fixture.h"
#include "tests/net/fake_transport.h"
#include "tests/platform/serverlist/fake_datagram_socket.h"
#include "tests/support/front_end_driver.h"
#include "tests/support/test_support.h"

namespace {

using swtest::DriverFrame;
// The loopback address as one number, highest byte first: 0x7F is 127 and the lowest byte is 1.
// List() adds its servers by the same address in text form, so the faked answers have to come from
// it.
constexpr uint32_t kLoopback = 0x7F000001;

// One server as its query answer gives it; a null value leaves the key out.
struct Server {
  const char* host;
  const char* mode;
  // A flag and not a password: "1" marks a game that asks for one, "0" an open game.
  const char* password;
  const char* map;
  const char* players;
  // How far List() moves the clock between the probe and the answer, and so the ping the browser
  // measures.
  int32_t ping_ms;
};


// Builds the pages and boxes the tests share on a fake transport and fake sockets, so no real
// network is used. Tests press a button by calling its ReleaseHook() and then look at the page,
// the globals and what fake_ recorded; List() fills the game list and Frames() lets time pass.
class MultiplayerTest : public OscTest {
 protected:
  void SetUp() override {
    OscTest::SetUp();
    gNetComm.Impl().dedicatedFlag = false;
    gGameOptionsApp = &game_;
    // The pages have to exist before the first Add() or Button(), because Add() uses what
    // FindPage() returns without checking it.
    layer_ = LayerIn(game_, "L");
    for (const char* page : {"LOBBY", "HOSTING", "SETTINGS", "MPINTERNET", "MPLOBBY", "2003_MULTI_HOST_MONITOR",
                             "MULTI CLIENT PASSWORD ENTRY", "JOIN FAILURE PAGE", "CLIENT VEHICLE SELECT",
                             "MP HOST TRACK SELECT", "VEHICLE SELECT", "2003_MULTI_HOST_CHANGE_TRACK"})
      Page(layer_, page);
    list_ = dynamic_cast<GameListSelectBox*>(Add("LOBBY", "APP_Unique_Selbox_Multiplayer_GameList"));
    ASSERT_NE(list_, nullptr);
    list_->SetRect(100, 400, 50, 750);
    list_->captions[0].Assign("0 300 500 600");
    join_ = Button("LOBBY", "APP_Button_Multiplayer_Join");
    hostChat_ = dynamic_cast<GenericSelectBox*>(Add("HOSTING", "APP_Unique_Selbox_Multiplayer_ChatOutput_Host"));
    clientChat_ = dynamic_cast<GenericSelectBox*>(Add("HOSTING", "APP_Unique_Selbox_Multiplayer_ChatOutput_Client"));
    grid_ = dynamic_cast<GenericSelectBox*>(Add("HOSTING", "APP_Unique_SelBox_HostRaceGrid"));
    ASSERT_TRUE(hostChat_ && clientChat_ && grid_);
    game_.PushLayer(layer_);
    ASSERT_EQ(game_.GotoPage("LOBBY", 0), 1);
    driver_ = std::make_unique<swtest::FrontEndDriver>(game_);
    // Each socket keeps a pointer to its FakeDatagrams. sockets_ is a deque because adding at its
    // end leaves references to earlier elements valid, which a growing vector would not.
    SetServerListSocketFactory([this] {
      sockets_.emplace_back();
      return std::make_unique<swtest::FakeDatagramSocket>(&sockets_.back());
    });
    // Both factories are in place before Enter(), and the fake transport is fetched only after it.
    // A test that resets gNetComm has to go through the same steps and fetch fake_ again.
    SetTransportFactory(MakeFakeTransport);
    gNetComm.Enter();
    fake_ = LastFakeTransport();
    // A value unlike the 1 and -1 that the buttons write, so a test can tell that the status was
    // left alone.
    gFrontEndStatus = 5;
    // Entering the lobby would start a LAN refresh; one test asks for it.
    gPlayerFile.gamelistAutoRefreshLan.value = 0;
  }
  // Puts back the globals the tests change, so that nothing leaks into the next one. The driver
  // was built on game_ and gGameOptionsApp points at it, so both let go before the base class
  // tears down.
  void TearDown() override {
    gTrace.Close();
    plat::SetExecutablePathForTest(nullptr, false);
    driver_.reset();
    gGameOptionsApp = nullptr;
    OscTest::TearDown();
    gHostDedicatedFlag = 0;
  }
  // The page must be one of the names made in SetUp(). Returns null, with a failed expectation, if
  // the type makes no gizmo.
  BaseGizmo* Add(const char* page, const char* type) {
    BaseGizmo* g = game_.CreateGizmo(type);
    EXPECT_NE(g, nullptr) << type;
    if (g) game_.FindPage(page)->AddGizmo(g);
    return g;
  }
  AppButton* Button(const char* page, const char* type) {
    auto* b = dynamic_cast<AppButton*>(Add(page, type));
    EXPECT_NE(b, nullptr) << type;
    if (b) b->SetRect(450, 480, 100, 200);
    return b;
  }
  std::string Current() const {
    const char* n = game_.GetCurrentPageName();
    return n ? n : "(none)";
  }
  void Frames(int32_t n) {
    DriverFrame f;
    f.frames = n;
    driver_->Step(f);
  }
  // The first socket made since SetUp() is the browser's. at() throws if none has been opened yet,
  // so a server has to be added or a refresh started first.
  swtest::FakeDatagrams& BrowserSocket() { return sockets_.at(0); }

  // Each server added by address, probed, and answering after its ping.
  void List(const std::vector<Server>& servers) {
    // nextId_ gives both the port and the number the answer carries, and it keeps counting over
    // several calls in one test. The first server gets port 3001 and number 1, the second 3002 and
    // 2.
    for (const Server& s : servers) {
      const uint16_t port = static_cast<uint16_t>(3000 + nextId_);
      ASSERT_TRUE(gNetComm.MatcherAddServer(("127.0.0.1:" + std::to_string(port)).c_str()));
      list_->Update();  // the probe goes out
      driver_->clock.Advance(int64_t{s.ping_ms} * 1000);
      // Every server reports the same game port and player limit. That is why three players read
      // "3/16" in a row, and why a join goes to port 13433 and not to the 3000-range port that was
      // probed.
      std::vector<std::pair<const char*, std::string>> keys = {{"hostport", "13433"}, {"maxplayers", "16"}};
      if (s.host) keys.push_back({"hostname", s.host});
      if (s.mode) keys.push_back({"gamemode", s.mode});
      if (s.password) keys.push_back({"password", s.password});
      if (s.map) keys.push_back({"mapname", s.map});
      if (s.players) keys.push_back({"numplayers", s.players});
      BrowserSocket().inbound.push_back(
          {plat::NetAddress{kLoopback, port}, swtest::QueryAnswerBytes(nextId_++, keys)});
      list_->Update();
      // The browser has to be idle before the next server is added, so that each ping covers only
      // its own advance of the clock.
      ASSERT_EQ(gNetComm.ServerListState(), 0);
    }
  }
  // Row texts, cells joined by '|' (the tab at the end dropped).
  std::vector<std::string> Rows() const {
    // Every tab becomes '|', one at the end included, so a full row reads "Open|Alpha|3/16|12|".
    std::vector<std::string> out;
    for (int32_t i = 0; i < list_->RowCount(); ++i) {
      std::string t = list_->GetRowText(i);
      for (char& c : t)
        if (c == '\t') c = '|';
      out.push_back(t);
    }
    return out;
  }
  std::string HostCell(int32_t i) const {
    const std::string t = list_->GetRowText(i);
    // For a row without a tab, find() gives npos and the whole text is returned.
    return t.substr(0, t.find('\t'));
  }
  // The first letter of each row's host, in row order.
  std::string HostInitials() const {
    std::string hosts;
    for (int32_t i = 0; i < list_->RowCount(); ++i) hosts += HostCell(i).substr(0, 1);
    return hosts;
  }
  // Runs the profile's key trace into Log/trace.txt.
  void StartTrace() { gTrace.ReadCommandLine("trace=2", (Path("Log") + "/").c_str()); }
  // The trace is closed before it is read, so that the file holds all that was written.
  std::string StopTrace() {
    gTrace.Close();
    std::string log;
    swtest::ReadFile(Path("Log/trace.txt"), log);
    return log;
  }
  // The session the fake transport was asked to host.
  SessionSettings Hosted() const {
    // Decodes the description bytes held by the fake transport, so the checks see what was really
    // serialized and not the record a test started from.
    SessionSettings r;
    EXPECT_TRUE(r.Deserialize(fake_->local.data, fake_->local.dataLength));
    return r;
  }

  OptionsLayerBase* layer_ = nullptr;
  GameListSelectBox* list_ = nullptr;
  GenericSelectBox *hostChat_ = nullptr, *clientChat_ = nullptr, *grid_ = nullptr;
  AppButton* join_ = nullptr;
  std::unique_ptr<swtest::FrontEndDriver> driver_;
  std::deque<swtest::FakeDatagrams> sockets_;
  FakeTransport* fake_ = nullptr;
  uint32_t nextId_ = 1;
};

// ---- Spin boxes ----

TEST_F(MultiplayerTest, ProfileSpinBoxes) {
  struct Case {
    const char* type;
    int32_t* variable;
    int32_t start;
    int32_t step;  // -1 previous, 1 next, 0 none
    // The setting expected at the end. With step 0 only Init() and Update() run, which shows how a
    // value out of range is corrected: connection type 0 becomes 4 and 30 players become 2. In
    // range, stepping wraps: 4 goes on to 1, and 2 players back to 16.
    int32_t value;
    const char* label;
  } cases[] = {
      {"APP_SpinBox_MultPlay_ConnectionType", &gPlayerFile.netConnectionType.value, 0, 0, 4, "LAN"},  // 28K
      {"APP_SpinBox_MultPlay_ConnectionType", &gPlayerFile.netConnectionType.value, 1, 0, 1, "Modem 56k"},
      {"APP_SpinBox_MultPlay_ConnectionType", &gPlayerFile.netConnectionType.value, 1, 1, 2, "ISDN"},
      {"APP_SpinBox_MultPlay_ConnectionType", &gPlayerFile.netConnectionType.value, 2, 1, 3, "Cable/DSL"},
      {"APP_SpinBox_MultPlay_ConnectionType", &gPlayerFile.netConnectionType.value, 4, 1, 1, "Modem 56k"},
      {"APP_SpinBox_MultPlay_ConnectionType", &gPlayerFile.netConnectionType.value, 1, -1, 4, "LAN"},
      {"APP_SpinBox_MultPlay_EnumerationType", &gPlayerFile.multiplayerEnumType.value, 0, 0, 0, "LAN"},
      {"APP_SpinBox_MultPlay_EnumerationType", &gPlayerFile.multiplayerEnumType.value, 0, 1, 1, "Internet"},
      {"APP_SpinBox_MultPlay_EnumerationType", &gPlayerFile.multiplayerEnumType.value, 1, 1, 0, "LAN"},
      {"APP_SpinBox_Multi_Max_Players", &gPlayerFile.maxMpPlayers.value, 16, 0, 16, "16"},
      {"APP_SpinBox_Multi_Max_Players", &gPlayerFile.maxMpPlayers.value, 7, 1, 8, "8"},
      {"APP_SpinBox_Multi_Max_Players", &gPlayerFile.maxMpPlayers.value, 16, 1, 2, "2"},
      {"APP_SpinBox_Multi_Max_Players", &gPlayerFile.maxMpPlayers.value, 2, -1, 16, "16"},
      {"APP_SpinBox_Multi_Max_Players", &gPlayerFile.maxMpPlayers.value, 30, 0, 2, "2"},  // above 16 wraps
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " from " + std::to_string(c.start) + " step " + std::to_string(c.step));
    *c.variable = c.start;
    // The setting is written before the box is made, since the box takes its start from it. The
    // box joins no page, so the test deletes it.
    auto* box = dynamic_cast<GenericSpinBox*>(game_.CreateGizmo(c.type));
    ASSERT_NE(box, nullptr);
    box->Init();
    if (c.step != 0) box->Step(c.step > 0 ? GenericSpinBox::kNext : GenericSpinBox::kPrevious);
    box->Update();
    EXPECT_EQ(*c.variable, c.value);
    EXPECT_STREQ(box->GetText(), c.label);
    delete box;
  }
}

// The one-byte toggles and the twelve aid bits: a step either way flips.
TEST_F(MultiplayerTest, ToggleSpinBoxes) {
  // The text need not follow the sense of the byte: a vehicle check of 0 reads "Allowed", because
  // without the check copies may be used, while an announce setting of 0 reads "No".
  struct Byte {
    const char* type;
    uint8_t* variable;
    uint8_t start;
    const char* before;
    const char* after;
  } bytes[] = {
      {"APP_SpinBox_MultPlay_Allow_Vehicle_Copies", &gPlayerFile.uniqueVehicleCheck.value, 0, "Allowed", "Disallowed"},
      {"APP_SpinBox_MultPlay_Allow_Vehicle_Copies", &gPlayerFile.uniqueVehicleCheck.value, 1, "Disallowed", "Allowed"},
      {"APP_SpinBox_Multi_Announce_Game", &gPlayerFile.announceHost.value, 0, "No", "Yes"},
      {"APP_SpinBox_Multi_Announce_Game", &gPlayerFile.announceHost.value, 1, "Yes", "No"},
  };
  for (const Byte& c : bytes) {
    // With only two values, next and previous must end at the same one.
    for (int32_t direction : {GenericSpinBox::kNext, GenericSpinBox::kPrevious}) {
      SCOPED_TRACE(std::string(c.type) + " from " + std::to_string(c.start) + " direction " +
                   std::to_string(direction));
      *c.variable = c.start;
      auto* box = dynamic_cast<GenericSpinBox*>(game_.CreateGizmo(c.type));
      ASSERT_NE(box, nullptr);
      box->Init();
      EXPECT_STREQ(box->GetText(), c.before);
      box->Step(direction);
      EXPECT_EQ(*c.variable, c.start ? 0 : 1);
      EXPECT_STREQ(box->GetText(), c.after);
      delete box;
    }
  }

  // Each box owns one bit of the shared mask, from 1 for the throttle to 2048 for the pace lap.
  const struct {
    const char* type;
    int32_t bit;
  } aids[] = {
      {"APP_SpinBox_MultiAllowedAid_Throttle", 1},      {"APP_SpinBox_MultiAllowedAid_Antilock", 2},
      {"APP_SpinBox_MultiAllowedAid_Stability", 4},     {"APP_SpinBox_MultiAllowedAid_AutoShift", 8},
      {"APP_SpinBox_MultiAllowedAid_AutoClutch", 16},   {"APP_SpinBox_MultiAllowedAid_Invulnerable", 32},
      {"APP_SpinBox_MultiAllowedAid_Opposite", 64},     {"APP_SpinBox_MultiAllowedAid_Steering", 128},
      {"APP_SpinBox_MultiAllowedAid_Braking", 256},     {"APP_SpinBox_MultiAllowedAid_SpinRecovery", 512},
      {"APP_SpinBox_MultiAllowedAid_AutoPit", 1024},    {"APP_SpinBox_MultiAllowedAid_AutoPaceLap", 2048},
  };
  // Bits 0, 2, 4, ... set: half the boxes start allowed.
  constexpr int32_t kMask = 0x555;
  for (const auto& a : aids) {
    SCOPED_TRACE(a.type);
    gPlayerFile.multiAllowedAids.value = kMask;
    auto* box = dynamic_cast<GenericSpinBox*>(game_.CreateGizmo(a.type));
    ASSERT_NE(box, nullptr);
    box->Init();
    const bool set = (kMask & a.bit) != 0;
    EXPECT_STREQ(box->GetText(), set ? "Allowed" : "Disallowed");
    box->Step(GenericSpinBox::kNext);
    // Only the box's own bit may change. For the throttle 0x555 becomes 0x554 and the text goes
    // from "Allowed" to "Disallowed"; the step back must restore the whole mask.
    EXPECT_EQ(gPlayerFile.multiAllowedAids.value, kMask ^ a.bit);
    EXPECT_STREQ(box->GetText(), set ? "Disallowed" : "Allowed");
    box->Step(GenericSpinBox::kPrevious);
    EXPECT_EQ(gPlayerFile.multiAllowedAids.value, kMask);
    // The text follows the setting every frame.
    gPlayerFile.multiAllowedAids.value = kMask ^ a.bit;
    box->Update();
    EXPECT_STREQ(box->GetText(), set ? "Disallowed" : "Allowed");
    delete box;
  }
  // The top bit of the default mask (-1) flips without overflow.
  gPlayerFile.multiAllowedAids.value = -1;
  auto* box = dynamic_cast<GenericSpinBox*>(game_.CreateGizmo("APP_SpinBox_MultiAllowedAid_AutoPaceLap"));
  ASSERT_NE(box, nullptr);
  box->Step(GenericSpinBox::kNext);
  // All bits are set in -1, so clearing 2048 gives -2049.
  EXPECT_EQ(gPlayerFile.multiAllowedAids.value, -1 ^ 2048);
  delete box;
}

// ---- Game list ----

TEST_F(MultiplayerTest, GameListRowsFontsAndStrangersTexts) {
  const std::string long_map(300, 'm');
  // Seven servers answer and four get a row: the one still staging, the one without a name and the
  // one with a ping of 9999 are left out. An empty map shows as "-", control characters are
  // dropped and the long map name is cut to 63 letters. The last host name is written as two
  // literals because "\x01c" would be read as a single escape.
  List({
      {"Open", "openplaying", "0", "Alpha", "3", 12},
      {"Locked", "openplaying", "1", "", "1", 20},
      {"Closed", "closedplaying", "1", "Bravo", "0", 30},
      {"Staging", "openstaging", "0", "X", "0", 40},
      {"", "openplaying", "0", "Y", "0", 50},
      {"Far", "openplaying", "0", "Z", "0", 10000},  // 9999 ms after the clamp
      {"a\tb\x01" "c", "openplaying", "0", long_map.c_str(), "2", 60},
  });
  gPlayerFile.gameListSortMethod.value = 1;  // by ping
  list_->Rebuild();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Open|Alpha|3/16|12|", "Locked|-|1/16|20|", "Closed|Bravo|0/16|30|",
                                              "abc|" + std::string(63, 'm') + "|2/16|60|"}));
  // Black is an open game, red one that asks for a password, grey a closed one. "Closed" has its
  // password flag set too, so being closed decides before the password does.
  const char* fonts[] = {"FTCH14BLK.BMP", "FTCH14RED.BMP", "FTCH14GRY.BMP", "FTCH14BLK.BMP"};
  for (int32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(list_->GetRowFont(i), fonts[i]);
    EXPECT_STREQ(list_->GetRow(i)->ColumnLayout(), "0 300 500 600");
    // The data text is the server's index in the browser's (sorted) list.
    const int32_t server = GameListServerIndex(list_->GetRow(i)->data.CStr());
    // Rows left out make row and server numbers differ, so the data text is followed back to the
    // server. Comparing the first letter is enough, as the four listed names begin differently and
    // the shown name may have lost characters.
    ASSERT_GE(server, 0);
    SessionSettings r;
    char map[64];
    bool closed = false;
    ASSERT_TRUE(gNetComm.GetServerInfo(server, r, map, sizeof map, closed));
    EXPECT_EQ(HostCell(i).substr(0, 1), std::string(r.hostName).substr(0, 1));
  }
  EXPECT_TRUE(list_->selectable);
}

TEST_F(MultiplayerTest, GameListEmptyStatesAndPageEntry) {
  gPlayerFile.multiplayerEnumType.value = 0;
  gPlayerFile.gamelistAutoRefreshLan.value = 1;
  // A password typed for an earlier game must not survive coming back to the list, so it is set
  // here to see it cleared.
  SetFrontEndText(gFrontEndTexts.sessionPassword, "old");
  list_->OnPageEnter();
  EXPECT_STREQ(gFrontEndTexts.sessionPassword, "");
  EXPECT_EQ(gNetComm.ServerListState(), 1);  // the LAN refresh started
  list_->Rebuild();
  // The notice takes a row like any game, so the box has to be unselectable or it could be picked
  // and joined.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Searching..."}));
  EXPECT_FALSE(list_->selectable);
  EXPECT_EQ(list_->GetSelectedRow(), nullptr);
  // Nobody answers: the refresh ends.
  for (int step = 0; step < 200 && gNetComm.ServerListState() != 0; ++step) {
    driver_->clock.Advance(2'000'000);
    list_->Update();
  }
  ASSERT_EQ(gNetComm.ServerListState(), 0);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"No races available..."}));
  EXPECT_FALSE(list_->selectable);
  // A second entry starts no refresh.
  list_->OnPageEnter();
  EXPECT_EQ(gNetComm.ServerListState(), 0);
  // Nor does the first entry of an Internet list or without the setting.
  for (const auto& [kind, automatic] : {std::pair{1, 1}, std::pair{0, 0}}) {
    // A new box for each pair, since list_ has already been entered once and would start no
    // refresh for that reason alone.
    GameListSelectBox fresh;
    gPlayerFile.multiplayerEnumType.value = kind;
    gPlayerFile.gamelistAutoRefreshLan.value = static_cast<uint8_t>(automatic);
    fresh.OnPageEnter();
    EXPECT_EQ(gNetComm.ServerListState(), 0);
  }
}

TEST_F(MultiplayerTest, GameListSortsKeepsTheSelectionAndRebuildsOnlyOnAChange) {
  List({
      {"Bravo", "openplaying", "0", "Charlie", "3", 30},
      {"alpha", "openplaying", "0", "Alpha", "9", 50},
      {"Charlie", "openplaying", "0", "Bravo", "1", 10},
  });
  // Method 0 sorts by name without regard to case, or "alpha" would come last; 1 by ping, 10, 30,
  // 50; 2 by map, Alpha, Bravo, Charlie; 3 by players, 1, 3, 9. The expected text is the first
  // letter of each host in row order.
  struct Sort {
    int32_t method;
    const char* hosts;
  } sorts[] = {{0, "aBC"}, {1, "CBa"}, {2, "aCB"}, {3, "CBa"}, {0, "aBC"}};
  for (const Sort& s : sorts) {
    SCOPED_TRACE(s.method);
    gPlayerFile.gameListSortMethod.value = s.method;
    for (int twice = 0; twice < 2; ++twice) {  // no change of direction
      list_->Rebuild();
      EXPECT_EQ(HostInitials(), s.hosts);
    }
    EXPECT_EQ(gPlayerFile.gameListSortMethod.value, s.method);
  }
  // SelectRow() counts rows from 1, while GetRow() and GetRowText() count from 0. In name order
  // the second row is Bravo.
  ASSERT_EQ(list_->SelectRow(2, false), 0);  // Bravo
  gPlayerFile.gameListSortMethod.value = 1;
  list_->Rebuild();
  ASSERT_NE(list_->GetSelectedRow(), nullptr);
  EXPECT_EQ(std::string(list_->GetSelectedText()).substr(0, 5), "Bravo");

  // Without news from the browser the rows stay as they are.
  list_->GetRow(0)->captions[0].Assign("stale");
  // The first row was just overwritten by hand. A rebuild would put the server's text back, so the
  // mark surviving shows that Update() did none.
  list_->Update();
  EXPECT_STREQ(list_->GetRowText(0), "stale");
  // A new server is news: List() only calls Update(), and that alone has to bring in the fourth
  // row and replace the marked text.
  List({{"Delta", "openplaying", "0", "D", "0", 40}});
  EXPECT_EQ(list_->RowCount(), 4);
  EXPECT_STRNE(list_->GetRowText(0), "stale");
}

TEST_F(MultiplayerTest, ChatBoxesKeepTheLastSixtyFourLinesUnselectable) {
  for (GenericSelectBox* box : {hostChat_, clientChat_}) {
    box->Init();
    EXPECT_FALSE(box->selectable);
    for (int i = 1; i <= 65; ++i) box->AddRow(("line " + std::to_string(i)).c_str(), nullptr, nullptr, "", false);
    ASSERT_EQ(box->RowCount(), 64);
    EXPECT_STREQ(box->GetRowText(0), "line 2");
    EXPECT_STREQ(box->GetRowText(63), "line 65");
  }
}

// ---- Buttons ----

TEST_F(MultiplayerTest, HostButtons) {
  AppButton* host = Button("SETTINGS", "APP_Button_Multiplayer_Host");
  AppButton* dedicated = Button("SETTINGS", "APP_Button_Multiplayer_HostDedicated");
  ASSERT_TRUE(host && dedicated);
  for (int32_t setting : {0, 7}) {
    gPlayerFile.fidelityUnilateralNeutralizer.value = setting;
    host->UpdateEnabled();
    dedicated->UpdateEnabled();
    EXPECT_EQ(host->visible, 1);
    EXPECT_EQ(dedicated->visible, setting != 0 ? 1 : 0);
  }
  gPlayerFile.vehicleFile.Set("Cars\\Blue.veh");
  // The dedicated button goes first and the plain one after it, so that the second press shows the
  // flag being taken back. The dedicated press also saves the current vehicle as the previous one.
  EXPECT_EQ(dedicated->ReleaseHook(), 0);
  EXPECT_EQ(gHostDedicatedFlag, 1);
  EXPECT_STREQ(gPlayerFile.previousVehicleFile.Get(), "Cars\\Blue.veh");
  EXPECT_EQ(host->ReleaseHook(), 0);
  EXPECT_EQ(gHostDedicatedFlag, 0);
}

TEST_F(MultiplayerTest, HostingNamesPasswordsAndTheField) {
  AppButton* ok = Button("SETTINGS", "APP_Button_Multiplayer_SettingsOKButton");
  ASSERT_NE(ok, nullptr);
  // The player file's name supplies the default: with nothing typed and no name on the command
  // line the game is called "Pat".
  std::snprintf(gPlayerFile.path, sizeof gPlayerFile.path, "%s", "Save\\Pat\\Pat.PLR");
  const std::string long_command_line = "+gamename \"" + std::string(40, 'n') + "\"";
  // A typed name wins over the command line's, and that over the player's. The command line's
  // password counts only together with autoStart: the third case has one but hosts without a
  // password. A name of 40 letters is cut to what the record holds.
  struct Case {
    const char* commandLine;
    const char* typedName;
    bool autoStart;
    const char* typedPassword;
    const char* hostName;
    const char* password;
  } cases[] = {
      {"+gamename \"Cmd Cup\" +password \"cmdpw\"", "", true, "", "Cmd Cup", "cmdpw"},
      {"+gamename \"Cmd Cup\" +password \"cmdpw\"", "Typed", true, "typedpw", "Typed", "typedpw"},
      {"+password \"cmdpw\"", "", false, "", "Pat", ""},
      {"", "", false, "pw", "Pat", "pw"},
      {long_command_line.c_str(), "", false, "", "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn", ""},
  };
  StartTrace();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commandLine);
    // The order matters: the reset comes first, the factory and the command line have to be set
    // before Enter() uses them, and fake_ is fetched last because Enter() has made a new
    // transport.
    gNetComm.ResetForTest();
    SetTransportFactory(MakeFakeTransport);
    ParseNetCommandLine(c.commandLine);
    gNetComm.Impl().dedicatedFlag = false;
    gNetComm.Enter();
    fake_ = LastFakeTransport();
    gNetComm.Impl().autoHostRequest = c.autoStart;
    SetFrontEndText(gFrontEndTexts.gameName, c.typedName);
    SetFrontEndText(gFrontEndTexts.sessionPassword, c.typedPassword);
    // Leftovers of an earlier session, a chat line, slots under control and a preset field, which
    // hosting has to clear before the new one starts.
    hostChat_->AddRow("old", nullptr, nullptr, "", false);
    for (VehicleSlot& s : gDynMan.slots) s.dynamics.SetControlMode(0, false);
    gDynMan.activeCount = 5;
    gDynMan.fieldPreset = true;
    gFrontEndStatus = 5;
    ASSERT_EQ(game_.GotoPage("SETTINGS", 0), 1);
    EXPECT_EQ(ok->ReleaseHook(), -1);
    ASSERT_EQ(fake_->hostCalls, 1);
    EXPECT_STREQ(Hosted().hostName, c.hostName);
    EXPECT_EQ(fake_->hostPassword, c.password);
    EXPECT_EQ(hostChat_->RowCount(), 0);
    for (const VehicleSlot& s : gDynMan.slots) EXPECT_EQ(s.dynamics.controlMode, -1);
    EXPECT_EQ(gDynMan.activeCount, 0);
    EXPECT_FALSE(gDynMan.fieldPreset);
    EXPECT_EQ(gFrontEndStatus, 1);
    EXPECT_EQ(Current(), "2003_MULTI_HOST_MONITOR");
  }
  const std::string trace = StopTrace();
  EXPECT_NE(trace.find("Cmd Cup"), std::string::npos);  // the trace ran
  for (const char* password : {"cmdpw", "typedpw"}) EXPECT_EQ(trace.find(password), std::string::npos) << password;

  // A refused host leaves the page and the status alone.
  gNetComm.ResetForTest();
  SetTransportFactory(MakeFakeTransport);
  gNetComm.Impl().dedicatedFlag = false;
  gNetComm.Enter();
  fake_ = LastFakeTransport();
  // Any result but 0 stands for a transport that could not host.
  fake_->hostResult = 1;
  gFrontEndStatus = 5;
  ASSERT_EQ(game_.GotoPage("SETTINGS", 0), 1);
  EXPECT_EQ(ok->ReleaseHook(), -1);
  EXPECT_EQ(Current(), "SETTINGS");
  EXPECT_EQ(gFrontEndStatus, 5);

  // Between events a host starts the next one and goes back to its monitor.
  fake_->hostResult = 0;
  // Taken before the test's own HostSession(), which accounts for the one additional call expected
  // below; the press itself must add none.
  const int32_t calls = fake_->hostCalls;
  SessionSettings record;
  record.PackFromSettings();
  ASSERT_TRUE(gNetComm.HostSession(record, ""));
  gGame.phase = Game::kRun;
  ASSERT_EQ(game_.GotoPage("SETTINGS", 0), 1);
  // Emptied so that whatever is found afterwards was sent by the press.
  fake_->sent.clear();
  EXPECT_EQ(ok->ReleaseHook(), -1);
  EXPECT_EQ(Current(), "2003_MULTI_HOST_MONITOR");
  EXPECT_FALSE(fake_->sent.empty());  // the next track announced
  EXPECT_EQ(fake_->hostCalls, calls + 1);  // no second host
  gGame.phase = Game::kEnter;
}

// The relaunch as a dedicated server: the password goes through the environment
// of a really started process, never on its command line or into the trace.
TEST_F(MultiplayerTest, DedicatedRelaunchKeepsThePasswordOffTheCommandLine) {
  AppButton* ok = Button("SETTINGS", "APP_Button_Multiplayer_SettingsOKButton");
  ASSERT_NE(ok, nullptr);
  StartTrace();
  // Set by hand to the value the dedicated button leaves. The OK button then hosts nothing in this
  // process and only sets the status to -1; the relaunch is a separate call.
  gHostDedicatedFlag = 1;
  SetFrontEndText(gFrontEndTexts.gameName, "Cup Night");
  SetFrontEndText(gFrontEndTexts.sessionPassword, "s3cret");
  EXPECT_EQ(ok->ReleaseHook(), -1);
  EXPECT_EQ(gFrontEndStatus, -1);
  EXPECT_EQ(fake_->hostCalls, 0);
  const std::string script = std::string(SW_SOURCE_DIR) + "/tests/frontend/dump_args.py";
  // The script runs in place of the program and writes the password it found in its environment,
  // then its arguments, one to a line.
  plat::SetExecutablePathForTest(script.c_str(), false);
  gNetComm.RelaunchAsDedicatedServer();  // as Game::Exit ends
  const std::string out = Path("relaunch_args.txt");
  std::string text;
  // The started process runs on its own, so its file is polled for, 600 times 50 ms or about 30
  // seconds, before the test gives up.
  for (int i = 0; i < 600 && !swtest::ReadFile(out, text); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_FALSE(text.empty()) << "the relaunched script wrote nothing";
  std::vector<std::string> lines;
  // Splits the text at newlines. A last line without one is kept too: find() gives npos, substr()
  // takes the rest and the loop ends.
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  ASSERT_EQ(lines.size(), 4u) << text;
  EXPECT_EQ(lines[0], "s3cret");
  const std::vector<std::string> args(lines.begin() + 1, lines.end());
  // The game's name has to arrive as one argument with its space inside, not as two.
  EXPECT_EQ(args, (std::vector<std::string>{"+dedicated", "+gamename", "Cup Night"}));
  for (const std::string& a : args) EXPECT_EQ(a.find("s3cret"), std::string::npos);

  // The relaunched program reads both back.
  gNetComm.ResetForTest();
  const char* argv[] = {script.c_str(), args[0].c_str(), args[1].c_str(), args[2].c_str()};
  // The variable is the only source of the password in this half, as the arguments hold none. It
  // is removed right after parsing so that later tests do not inherit it.
  setenv(kPasswordEnvVar, "s3cret", 1);
  ParseNetCommandLine(BuildCommandLine(4, argv).c_str());
  unsetenv(kPasswordEnvVar);
  ASSERT_NE(gNetComm.GetGameName(), nullptr);
  EXPECT_STREQ(gNetComm.GetGameName(), "Cup Night");
  EXPECT_STREQ(gNetComm.GetCommandLinePassword(), "s3cret");
  EXPECT_EQ(StopTrace().find("s3cret"), std::string::npos);
}

TEST_F(MultiplayerTest, JoinPasswordPageTimerAndRowChecks) {
  List({
      {"Open", "openplaying", "0", "Alpha", "3", 10},
      {"Locked", "openplaying", "1", "Bravo", "1", 20},
  });
  // By ping, "Open" is row 1 and "Locked" row 2, which the selections below rely on.
  gPlayerFile.gameListSortMethod.value = 1;
  list_->Rebuild();
  StartTrace();

  // A password game and no password typed: the password page, no join.
  ASSERT_EQ(list_->SelectRow(2, false), 0);
  EXPECT_EQ(join_->ReleaseHook(), -1);
  EXPECT_EQ(Current(), "MULTI CLIENT PASSWORD ENTRY");
  EXPECT_TRUE(fake_->joinAddress.empty());

  // Data texts that name no server join nothing (the map column would read as 0).
  for (const char* data : {"Bravo", "", "2", "-1", "99999999999"}) {
    SCOPED_TRACE(data);
    // Two servers are listed, so only 0 and 1 are valid: "2" is one too far, "-1" lies below, and
    // the long number does not fit 32 bits. The row belongs to the game without a password, so the
    // password page cannot be what stops the join.
    list_->GetRow(0)->data.Assign(data);
    ASSERT_EQ(list_->SelectRow(1, false), 0);
    EXPECT_EQ(join_->ReleaseHook(), -1);
    EXPECT_TRUE(fake_->joinAddress.empty());
  }
  // Gives the rows their proper data texts back after the loop spoiled the first one.
  list_->Rebuild();

  // With the password: the join goes out, and the button waits four seconds.
  SetFrontEndText(gFrontEndTexts.sessionPassword, "pw42");
  ASSERT_EQ(list_->SelectRow(2, false), 0);
  // The first press left the password page showing, so the lobby has to be current again before
  // the join.
  ASSERT_EQ(game_.GotoPage("LOBBY", 0), 1);
  EXPECT_EQ(join_->ReleaseHook(), -1);
  EXPECT_EQ(fake_->joinAddress, "127.0.0.1:13433");
  EXPECT_EQ(fake_->joinPassword, "pw42");
  EXPECT_EQ(JoinTimer(*join_), kJoinWait_s);
  // 63 frames are 3.9375 s, just short of the four seconds; two more make 4.0625 s and pass them.
  Frames(63);  // 1/16 s each
  EXPECT_EQ(join_->IsDisabled(), 1);
  EXPECT_GT(JoinTimer(*join_), 0.0f);
  Frames(2);
  EXPECT_EQ(JoinTimer(*join_), 0.0f);
  EXPECT_EQ(join_->IsDisabled(), 0);
  EXPECT_EQ(Current(), "LOBBY");
  // Without a selection the button is off.
  list_->SelectRow(0, false);
  // Row 0 means no selection, since rows count from 1. A frame has to run before the button looks
  // at the list again.
  Frames(1);
  EXPECT_EQ(join_->IsDisabled(), 1);
  EXPECT_EQ(StopTrace().find("pw42"), std::string::npos);
}

TEST_F(MultiplayerTest, JoinRefusalsShowTheirReason) {
  List({{"Open", "openplaying", "0", "Alpha", "3", 10}});
  list_->Rebuild();
  const struct {
    int32_t refusal;
    const char* text;
  } cases[] = {
      {2, "Incompatible game versions."},
      {3, "The game is full."},
      {4, "Qualifying or Race session in progress,|wait for next session before attempting to join."},
      {5, "Bad password."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refusal);
    ASSERT_EQ(game_.GotoPage("LOBBY", 0), 1);
    ASSERT_EQ(list_->SelectRow(1, false), 0);
    // The case before left its refusal in the fake, and it would end this join at once.
    fake_->refusal = 0;
    ASSERT_EQ(join_->ReleaseHook(), -1);
    ASSERT_GT(JoinTimer(*join_), 0.0f);
    Frames(1);
    EXPECT_EQ(Current(), "LOBBY");  // still waiting
    // A refused join shows as a transport that is idle again with a reason set. The next frame has
    // to notice this, stop the timer and turn to the failure page.
    fake_->state = TransportLink::kIdle;
    fake_->refusal = c.refusal;
    Frames(1);
    EXPECT_EQ(Current(), "JOIN FAILURE PAGE");
    EXPECT_STREQ(GetJoinFailureText(), c.text);
    EXPECT_EQ(JoinTimer(*join_), 0.0f);
  }
}

TEST_F(MultiplayerTest, JoinedClientTakesTheHostsSettings) {
  List({{"Host", "openplaying", "0", "Alpha", "3", 10}});
  list_->Rebuild();
  // Old chat lines and a typed password are put in place because joining has to clear them.
  hostChat_->AddRow("old", nullptr, nullptr, "", false);
  clientChat_->AddRow("old", nullptr, nullptr, "", false);
  SetFrontEndText(gFrontEndTexts.sessionPassword, "pw");
  ASSERT_EQ(list_->SelectRow(1, false), 0);
  ASSERT_EQ(join_->ReleaseHook(), -1);
  ASSERT_EQ(gNetComm.GetNetworkMode(), NetComm::kJoining);
  // The host's description, as the transport hands it over: its texts are a stranger's.
  SessionSettings host;
  // Starts from the local settings and changes only what is checked, so a value that differs
  // afterwards can only have come from the host's bytes.
  host.PackFromSettings();
  std::snprintf(host.hostName, sizeof host.hostName, "%s", "Cup\x01 Night\t");
  std::snprintf(host.track, sizeof host.track, "%s", "Alpha Ring");
  host.opponents = 5;
  host.fuelUsage = 2;
  uint8_t bytes[SessionSettings::kBytes];
  host.Serialize(bytes);
  std::memcpy(fake_->local.data, bytes, sizeof bytes);
  fake_->local.dataLength = sizeof bytes;
  // The player limit comes from the transport and not from the serialized record; the trace must
  // report this 12.
  fake_->local.maxNodes = 12;
  // Set to differ from the host's 2, so that the check below shows the host's value being taken
  // over.
  gPlayerFile.fuelConsumptionMultiplier[PlayerFile::kMulti].value = 0;
  for (VehicleSlot& s : gDynMan.slots) s.dynamics.SetControlMode(0, false);
  gDynMan.fieldPreset = true;
  StartTrace();
  // Nothing happens until a frame sees the new state; that one frame takes over the settings,
  // clears the boxes and changes the page.
  fake_->state = TransportLink::kJoined;
  Frames(1);
  const std::string trace = StopTrace();
  EXPECT_EQ(Current(), "CLIENT VEHICLE SELECT");
  // The expected session name has lost the control character and the tab that the host's text
  // carried, so neither reaches the log.
  const char* lines[] = {"Join Session was successful, setting local session description:",
                         " ** Session Name:  Cup Night\n", " ** Scene Base:    Alpha Ring\n",
                         " ** AI Opp:        5\n", " ** Human Opp:     0\n", " ** Max Players:   12"};
  size_t at = 0;
  for (const char* l : lines) {
    // Each search starts at the last hit, so the lines must also come in this order. A miss leaves
    // the position alone, and the remaining lines are still looked for.
    const size_t found = trace.find(l, at);
    EXPECT_NE(found, std::string::npos) << l << "\n" << trace;
    if (found != std::string::npos) at = found;
  }
  EXPECT_EQ(trace.find("pw"), std::string::npos);
  EXPECT_EQ(list_->RowCount(), 0);
  EXPECT_EQ(hostChat_->RowCount(), 0);
  EXPECT_EQ(clientChat_->RowCount(), 0);
  EXPECT_STREQ(gFrontEndTexts.sessionPassword, "");
  EXPECT_EQ(gPlayerFile.fuelConsumptionMultiplier[PlayerFile::kMulti].value, 2);
  for (const VehicleSlot& s : gDynMan.slots) EXPECT_EQ(s.dynamics.controlMode, -1);
  EXPECT_FALSE(gDynMan.fieldPreset);
  EXPECT_EQ(gGame.controlFlags, 2);
}

TEST_F(MultiplayerTest, KickBootsTheSelectedPlayersNode) {
  AppButton* kick = Button("HOSTING", "APP_Button_Multiplayer_Kick");
  ASSERT_NE(kick, nullptr);
  SessionSettings record;
  record.PackFromSettings();
  ASSERT_TRUE(gNetComm.HostSession(record, ""));
  PlayerSlotInfo player;
  std::snprintf(player.name, sizeof player.name, "%s", "Guest");
  uint8_t bytes[PlayerSlotInfo::kBytes];
  player.Serialize(bytes);
  fake_->nodes.push_back({2, 1, std::vector<uint8_t>(bytes, bytes + sizeof bytes)});
  gNetComm.RefreshPlayerList(true);
  // The table leads from a slot to a node: slot 0 is this host's own and slot 5 the guest's. A
  // host may not kick itself, so of the data texts below only "5" enables the button.
  gNetComm.Impl().placeToNode[0] = fake_->GetOwnNodeId();
  gNetComm.Impl().placeToNode[5] = 2;
  ASSERT_EQ(gNetComm.LocalSlotIndex(), 0);
  struct Case {
    const char* data;
    bool enabled;
  } cases[] = {{"0", false}, {"5", true}, {"48", false}, {"x5", false}, {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    grid_->ClearRows();
    grid_->AddRow("Driver\t12", nullptr, nullptr, c.data, false);
    kick->UpdateEnabled();
    EXPECT_EQ(kick->IsDisabled(), 1);  // nothing selected
    grid_->SelectRow(1, false);
    kick->UpdateEnabled();
    EXPECT_EQ(kick->IsDisabled(), c.enabled ? 0 : 1);
    fake_->sent.clear();
    // Called even while the button is disabled, so the hook has to check the slot for itself. It
    // returns 0 whether or not anyone was kicked.
    EXPECT_EQ(kick->ReleaseHook(), 0);
    // The boot message (32) to everyone, only for a player's slot.
    const bool booted = !fake_->sent.empty() && fake_->SentSubtypes() == std::vector<int32_t>{32};
    EXPECT_EQ(booted, std::string(c.data) == "5");
  }
}

TEST_F(MultiplayerTest, NavigationByPhaseAndConnection) {
  // Connection 1 is a modem and leads to the Internet page, 4 is the LAN and leads to the lobby.
  // Where the hook changes the page itself it returns -1; where it returns 0 the page stays as it
  // was.
  struct Case {
    const char* type;
    int32_t phase;
    int32_t connection;
    int32_t result;
    const char* page;
  } cases[] = {
      {"APP_Button_Multiplayer_ConnectionTypeSelect", Game::kSetup, 1, -1, "MPINTERNET"},
      {"APP_Button_Multiplayer_ConnectionTypeSelect", Game::kSetup, 4, -1, "MPLOBBY"},
      {"APP_Button_Multiplayer_SettingsBackButton", Game::kRun, 4, -1, "MP HOST TRACK SELECT"},
      {"APP_Button_Multiplayer_SettingsBackButton", Game::kSetup, 4, 0, "SETTINGS"},
      {"APP_Button_Multiplayer_TrackSelect_Nav", Game::kRun, 4, -1, "2003_MULTI_HOST_MONITOR"},
      {"APP_Button_Multiplayer_TrackSelect_Nav", Game::kSetup, 4, -1, "VEHICLE SELECT"},
      {"APP_Button_Multiplayer_Settings_Nav", Game::kRun, 4, -1, "2003_MULTI_HOST_CHANGE_TRACK"},
      {"APP_Button_Multiplayer_Settings_Nav", Game::kSetup, 4, 0, "SETTINGS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " phase " + std::to_string(c.phase));
    AppButton* b = Button("SETTINGS", c.type);
    ASSERT_NE(b, nullptr);
    // Every case starts from the same page, so "SETTINGS" afterwards means that the hook went
    // nowhere.
    ASSERT_EQ(game_.GotoPage("SETTINGS", 0), 1);
    gGame.phase = c.phase;
    gPlayerFile.netConnectionType.value = c.connection;
    EXPECT_EQ(b->ReleaseHook(), c.result);
    EXPECT_EQ(Current(), c.page);
  }
  // The phase is global and has to be put back for the tests that follow.
  gGame.phase = Game::kEnter;
}

// Between events the host may browse the track list; leaving it by Track Select
// makes the hosted session's track current again, and the next event loads that one.
TEST_F(MultiplayerTest, TrackSelectMakesTheHostsTrackCurrent) {
  // Empty scene files are enough here, as the scan only has to find the two tracks.
  for (const char* track : {"Oval", "Road"})
    Write(std::string("Season04/Tracks/") + track + "/" + track + ".scn", "");
  ASSERT_EQ(gSceneList.Scan(), 2);
  AppButton* nav = Button("MP HOST TRACK SELECT", "APP_Button_Multiplayer_TrackSelect_Nav");
  AppButton* ok = Button("SETTINGS", "APP_Button_Multiplayer_SettingsOKButton");
  ASSERT_TRUE(nav && ok);
  // Both directions are tried, so that a selection which merely falls on the first or the last
  // track cannot pass, and also the case where browsing changed nothing.
  const struct {
    const char* hosted;
    const char* browsed;
  } cases[] = {{"Oval", "Road"}, {"Road", "Oval"}, {"Road", "Road"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.hosted) + " browsed " + c.browsed);
    gGame.phase = Game::kSetup;
    gNetComm.ResetForTest();
    SetTransportFactory(MakeFakeTransport);
    gNetComm.Impl().dedicatedFlag = false;
    gNetComm.Enter();
    fake_ = LastFakeTransport();
    ASSERT_TRUE(gSceneList.SelectByName(c.hosted));
    gSceneList.ApplyCurrent();
    // Packed only after the hosted track was applied, because the record takes its track from the
    // current settings.
    SessionSettings record;
    record.PackFromSettings();
    ASSERT_TRUE(gNetComm.HostSession(record, ""));
    ASSERT_STREQ(Hosted().track, c.hosted);

    gGame.phase = Game::kRun;
    // Stands for browsing the track list: the local choice moves on while the session that was
    // published still names the hosted track.
    ASSERT_TRUE(gSceneList.SelectByName(c.browsed));
    gSceneList.ApplyCurrent();
    ASSERT_EQ(game_.GotoPage("MP HOST TRACK SELECT", 0), 1);
    EXPECT_EQ(nav->ReleaseHook(), -1);
    EXPECT_EQ(Current(), "2003_MULTI_HOST_MONITOR");
    ASSERT_NE(gSceneList.GetCurrent(), nullptr);
    EXPECT_STREQ(gSceneList.GetCurrent()->name, c.hosted);
    const std::string scene = gPlayerFile.sceneFile.Get();
    // The name is looked for between a backslash and a dot, so it must be the scene file's own
    // name and not just a folder on the way.
    EXPECT_NE(scene.find(std::string("\\") + c.hosted + "."), std::string::npos) << scene;

    // The next event: the session settings it publishes name the hosted track.
    ASSERT_EQ(game_.GotoPage("SETTINGS", 0), 1);
    EXPECT_EQ(ok->ReleaseHook(), -1);
    EXPECT_EQ(Current(), "2003_MULTI_HOST_MONITOR");
    EXPECT_STREQ(Hosted().track, c.hosted);
  }
  gGame.phase = Game::kEnter;
  gSceneList.ResetForTest();
}

TEST_F(MultiplayerTest, ServerListButtons) {
  AppButton* add = Button("LOBBY", "APP_Button_Multiplayer_AddServer");
  AppButton* refresh = Button("LOBBY", "APP_Button_Multiplayer_RefreshGameList");
  AppButton* stop = Button("LOBBY", "APP_Button_Multiplayer_RefreshGameListStop");
  ASSERT_TRUE(add && refresh && stop);
  // An empty address must add nothing; the press then gives -1, where one that adds a server gives
  // 0.
  SetFrontEndText(gFrontEndTexts.serverAddress, "");
  EXPECT_EQ(add->ReleaseHook(), -1);
  EXPECT_EQ(gNetComm.ServerCount(), 0);
  SetFrontEndText(gFrontEndTexts.serverAddress, "127.0.0.1:4000");
  EXPECT_EQ(add->ReleaseHook(), 0);
  EXPECT_EQ(gNetComm.ServerCount(), 1);
  // Stopping also empties the list, so the server added just before is gone.
  EXPECT_EQ(stop->ReleaseHook(), 0);
  EXPECT_EQ(gNetComm.ServerCount(), 0);
  EXPECT_EQ(refresh->ReleaseHook(), 0);
  EXPECT_EQ(gNetComm.ServerListState(), 1);
}

TEST_F(MultiplayerTest, SortButtonsReverseOnASecondPress) {
  List({
      {"Bravo", "openplaying", "0", "Charlie", "3", 30},
      {"alpha", "openplaying", "0", "Alpha", "9", 50},
      {"Charlie", "openplaying", "0", "Bravo", "1", 10},
  });
  // The first press of a button sorts ascending and a second press of the same one reverses it.
  // Changing to another key starts ascending again: after the reversed names, ping gives 10, 30,
  // 50, hence "CBa".
  struct Press {
    const char* type;
    int32_t method;
    const char* hosts;
  } presses[] = {
      {"APP_Button_Multiplayer_Sort_By_Name", 0, "aBC"},    {"APP_Button_Multiplayer_Sort_By_Name", 0, "CBa"},
      {"APP_Button_Multiplayer_Sort_By_Ping", 1, "CBa"},    {"APP_Button_Multiplayer_Sort_By_Ping", 1, "aBC"},
      {"APP_Button_Multiplayer_Sort_By_Circuit", 2, "aCB"}, {"APP_Button_Multiplayer_Sort_By_Circuit", 2, "BCa"},
      {"APP_Button_Multiplayer_Sort_By_Players", 3, "CBa"},
  };
  AppButton* made[4] = {};
  for (const Press& p : presses) {
    SCOPED_TRACE(p.type);
    // A reference into the array, so a button made here is kept and the second press of a method
    // goes to the same button.
    AppButton*& b = made[p.method];
    if (!b) b = Button("LOBBY", p.type);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->ReleaseHook(), 0);
    EXPECT_EQ(gPlayerFile.gameListSortMethod.value, p.method);
    list_->Rebuild();
    EXPECT_EQ(HostInitials(), p.hosts);
  }
}

TEST_F(MultiplayerTest, VoteButtonsOnlyInADedicatedSession) {
  const char* types[] = {"APP_Button_Dedicated_CallVote_NextSession", "APP_Button_Dedicated_CallVote_NextEvent",
                         "APP_Button_Dedicated_Vote_Yes", "APP_Button_Dedicated_Vote_No"};
  const char* texts[] = {"/callvote nextsession", "/callvote nextevent", "/vote yes", "/vote no"};
  AppButton* votes[4];
  for (int i = 0; i < 4; ++i) {
    votes[i] = Button("HOSTING", types[i]);
    ASSERT_NE(votes[i], nullptr);
  }
  SessionSettings record;
  record.PackFromSettings();
  ASSERT_TRUE(gNetComm.HostSession(record, ""));
  // The session is hosted without the dedicated flag first, so the button has to be hidden;
  // publishing the flag below is what makes all four appear.
  votes[0]->UpdateEnabled();
  EXPECT_EQ(votes[0]->visible, 0);
  record.SetFlag(SessionSettings::kDedicated, true);
  gNetComm.PublishSessionSettings(record);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(types[i]);
    votes[i]->UpdateEnabled();
    EXPECT_EQ(votes[i]->visible, 1);
    fake_->sent.clear();
    EXPECT_EQ(votes[i]->ReleaseHook(), 0);
    ASSERT_FALSE(fake_->sent.empty());
    // A vote goes out as a message whose payload is the command's text. It is read by its length,
    // so a byte too many at the end would fail the comparison.
    const EventMessage m = fake_->sent.back().Decoded();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.payload), static_cast<size_t>(m.PayloadLength())),
              texts[i]);
  }
}

}  // namespace
