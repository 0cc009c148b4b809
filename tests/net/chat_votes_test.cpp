// Chat lines and votes on a dedicated host and on a client, through a recording
// transport and the scripted clock.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/byte_order.h"
#include "frontend/options.h"
#include "net/NetComm.h"
#include "net/dedicated_server.h"
#include "net/net_comm_impl.h"
#include "platform/clock.h"
#include "presentation/message_display.h"
#include "race/dynman.h"
#include "race/event_queue.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "tests/net/fake_host.h"
#include "tests/net/fake_transport.h"
#include "tests/net/wire_forms.h"
#include "tests/support/reset_managers.h"

namespace {

// A guaranteed race-control message carrying a text.
std::vector<uint8_t> SessionWire(int32_t subtype, const std::string& text, int32_t session) {
  // The header takes the text's length and the payload is the bare bytes, so a text may hold zeros
  // and has no terminator.
  return nettest::Wire(4, subtype, static_cast<int32_t>(text.size()), 0, session, 3, 1.0f,
                       std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<uint8_t> ChatWire(const std::string& text, int32_t session) { return SessionWire(6, text, session); }

using nettest::Record;

using Sent = std::pair<int32_t, std::string>;  // recipient (-1 all), text
constexpr int32_t kAll = -1;

// Runs a dedicated host on a recording transport. A test puts raw messages into fake->incoming,
// lets the host process them, and reads the replies from fake->sent. Time moves only when a test
// advances the clock, so vote limits and chat pacing can be checked exactly.
class ChatHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    plat::SetClock(&clock);
    fake = nettest::HostOnFakeTransport(true);
    ASSERT_NE(fake, nullptr);
    gNetComm.Init();
    gNetComm.Update();
    gGame.sessionType = 1;
    server().SetStateForTest(DedicatedServer::kRunning);
    // The first call only sets the starting point from which later calls measure. Without it the
    // first Tick would have nothing to measure against.
    server().RunVoteTimer();  // starts the vote's stopwatch
  }
  void TearDown() override {
    swtest::ResetAllManagers();
    plat::SetClock(nullptr);
  }
  NetCommImpl& nc() { return gNetComm.Impl(); }
  DedicatedServer& server() { return GetDedicatedServer(); }
  // Sends subtype 3 from the node under the current session type, then looks up the place the host
  // gave it. Returns -1 when the node got none.
  int32_t Verify(int32_t node) {
    fake->incoming.emplace_back(SessionWire(3, "", gGame.sessionType), node, true);
    gNetComm.ProcessIncoming();
    for (int32_t p = 0; p < 48; ++p)
      if (nc().nodeToPlace[p] == node) return p;
    return -1;
  }
  // Players Ann, Bo, Cy, Dee on nodes 2..5, places 1..4, the first `cars` with a car loaded.
  void Players(int32_t cars) {
    const char* names[] = {"Ann", "Bo", "Cy", "Dee"};
    for (int32_t i = 0; i < 4; ++i) {
      const int32_t node = 2 + i;
      const int32_t place = Verify(node);
      ASSERT_EQ(place, 1 + i);
      fake->nodes.push_back({node, 1, Record(PlayerSlotInfo::kReady, static_cast<int8_t>(place), "a.veh", names[i])});
      if (i < cars) gDynMan.slots[place].dynamics.SetControlMode(2, false);
    }
    gNetComm.RefreshPlayerList(true);
    gDynMan.loadedCarCount = cars;
    fake->sent.clear();
  }
  // Runs one line through the whole path: receive, handle, relay. Replies from the server and
  // relayed lines are both in fake->sent afterwards, told apart by their channel.
  void Chat(int32_t node, const std::string& text) {
    gIncomingQueue.ResetForTest();
    fake->incoming.emplace_back(ChatWire(text, gGame.sessionType), node, true);
    gNetComm.ProcessIncoming();
    gNetComm.SendUpdates();  // the dedicated host relays through its scheduler
  }
  // The server's own chat lines (channel 0), taken.
  std::vector<Sent> ServerChat() {
    std::vector<Sent> out;
    for (const SentMessage& s : fake->sent) {
      const EventMessage m = s.Decoded();
      // Channel 0 separates the server's own lines from relayed ones, which use channel 1. Each
      // line found must also come from slot 0 and be reliable, so all tests that read the server's
      // chat check this in passing.
      if (m.Category() != 4 || m.Subtype() != 6 || s.channel != 0) continue;
      EXPECT_EQ(m.Slot(), 0);
      EXPECT_TRUE(s.reliable);
      out.emplace_back(s.node_id, std::string(reinterpret_cast<const char*>(m.payload), m.PayloadLength()));
    }
    return out;
  }
  // Relayed lines (channel 1): recipient and text.
  std::vector<Sent> Relayed() {
    std::vector<Sent> out;
    for (const SentMessage& s : fake->sent) {
      const EventMessage m = s.Decoded();
      if (m.Category() == 4 && m.Subtype() == 6 && s.channel == 1)
        out.emplace_back(s.node_id, std::string(reinterpret_cast<const char*>(m.payload), m.PayloadLength()));
    }
    return out;
  }
  // Time passes before the timer runs, so the step sees the whole interval at once.
  void Tick(int64_t us) {
    clock.Advance(us);
    server().RunVoteTimer();
  }

  plat::ManualClock clock{1'000'000};
  FakeTransport* fake = nullptr;
};

// One scenario per row: steps of (node, chat line) or a timer action after some time,
// each with the server's chat lines it sends; then the state and the vote timer.
TEST_F(ChatHostTest, VoteScenarios) {
  struct Step {
    int32_t node;  // 0: a timer action after `tick_us`; 1: the server's own CallVote
    std::string text;
    int64_t tick_us;
    std::vector<Sent> sends;
  };
  // The vote timer counts down from 45 while an issue is open and goes on below zero as the wait
  // before the next call. A fresh host stands at -15, where a call is accepted. An issue of 0
  // means that none is open.
  struct Case {
    const char* name;
    int32_t cars;
    int32_t session;
    std::vector<Step> steps;
    int32_t state;
    float timer;
    int32_t issue;
  };
  const std::string p = "\"advance to next session\" proposed by ";
  const std::string e = "\"advance to next event\" proposed by ";
  // With 4 cars a vote needs 3, and the caller counts as the first yes, hence "needs 2". Two noes
  // then leave at most 2 possible yes votes, so the vote fails. That failure leaves the timer at
  // 0; 5 s later it is at -5 and the caller is told to wait 11 seconds. A passed vote leaves it at
  // -14 instead. In the rows with 2 cars, node 4 sits at place 3 without a car and gets no answer,
  // and neither does node 9, which never joined.
  const Case kCases[] = {
      {"passes",
       4,
       1,
       {{2, "/callvote nextsession", 0, {{kAll, p + "Ann. Vote needs 2 to pass."}}},
        {3, "/vote yes", 0, {{kAll, "Bo voted YES to advance to next session. Issue needs 1 vote to pass."}}},
        {4, "/VOTE YES please", 0, {{kAll, "Cy voted YES to advance to next session. Vote passed."}}},
        {0, "", 333'000, {}},
        {0, "", 1'000, {}}},
       DedicatedServer::kNextSession,
       -14.0f,
       0},
      {"two no votes fail it, silently; a call 5 s later waits 11 s",
       4,
       1,
       {{2, "/callvote nextsession", 0, {{kAll, p + "Ann. Vote needs 2 to pass."}}},
        {3, "/vote no", 0, {{kAll, "Bo voted NO to advance to next session. Issue needs 2 votes to pass."}}},
        {4, "/vote no", 0, {{kAll, "Cy voted NO to advance to next session. Issue needs 2 votes to pass."}}},
        {0, "", 334'000, {}},
        {0, "", 5'000'000, {}},
        {5, "/callvote nextevent", 0, {{5, "Cannot call vote: Vote just ended.  Wait 11 seconds."}}}},
       DedicatedServer::kRunning,
       -5.0f,
       0},
      {"a call while one is open",
       4,
       1,
       {{2, "/callvote nextsession", 0, {{kAll, p + "Ann. Vote needs 2 to pass."}}},
        {3, "/callvote nextevent", 0, {{3, "Cannot call vote: There is a vote in progress."}}}},
       DedicatedServer::kRunning,
       45.0f,
       1},
      {"in a race only the next event",
       3,
       7,
       {{2, "/callvote nextsession", 0, {{2, "Cannot call vote: Cannot advance session past race."}}},
        {2, "/callvote nextevent", 0, {{kAll, e + "Ann. Vote needs 1 to pass."}}},
        {3, "/vote yes", 0, {{kAll, "Bo voted YES to advance to next event. Vote passed."}}},
        {0, "", 400'000, {}}},
       DedicatedServer::kNextEvent,
       -14.0f,
       0},
      {"one vote per node",
       4,
       1,
       {{2, "/callvote nextsession", 0, {{kAll, p + "Ann. Vote needs 2 to pass."}}},
        {2, "/vote no", 0, {{2, "Vote ignored: You can only vote once per issue."}}}},
       DedicatedServer::kRunning,
       45.0f,
       1},
      {"no issue open", 4, 1, {{3, "/vote no", 0, {{3, "Vote ignored: There is no vote in progress."}}}},
       DedicatedServer::kRunning, -15.0f, 0},
      {"45 s without a result",
       4,
       1,
       {{2, "/callvote nextsession", 0, {{kAll, p + "Ann. Vote needs 2 to pass."}}},
        {0, "", 44'900'000, {}},
        {0, "", 334'000, {}}},
       DedicatedServer::kRunning,
       0.0f,
       0},
      {"still open before 45 s",
       4,
       1,
       {{2, "/callvote nextsession", 0, {{kAll, p + "Ann. Vote needs 2 to pass."}}}, {0, "", 44'900'000, {}}},
       DedicatedServer::kRunning,
       0.1f,
       1},
      {"the server's own call", 2, 1, {{1, "", 0, {{kAll, p + "SERVER. Vote needs 1 to pass."}}}},
       DedicatedServer::kRunning, 45.0f, 1},
      {"a node whose place has no car", 2, 1, {{4, "/callvote nextsession", 0, {}}, {4, "/vote yes", 0, {}}},
       DedicatedServer::kRunning, -15.0f, 0},
      {"a node without a place", 2, 1, {{9, "/callvote nextsession", 0, {}}}, DedicatedServer::kRunning, -15.0f, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each row gets a fresh host, since votes, the wait between calls and the chat pacing would
    // otherwise carry over.
    TearDown();
    SetUp();
    Players(c.cars);
    // Set after the players have joined under session type 1. Chat reads it again for each
    // message, so the commands carry the row's session.
    gGame.sessionType = c.session;
    for (const Step& s : c.steps) {
      SCOPED_TRACE(s.text);
      // Cleared per step, so each step's list holds only the lines which that step caused.
      fake->sent.clear();
      if (s.node == 0)
        Tick(s.tick_us);
      else if (s.node == 1)
        server().CallVote(1, 1);
      else
        Chat(s.node, s.text);
      EXPECT_EQ(ServerChat(), s.sends);
      EXPECT_TRUE(Relayed().empty());  // a vote command is never relayed
    }
    EXPECT_EQ(server().state(), c.state);
    // The timer is a float built from elapsed time, hence a tolerance instead of equality.
    EXPECT_NEAR(server().Vote().timer_s, c.timer, 1e-3);
    EXPECT_EQ(server().Vote().issue, c.issue);
  }
}

TEST_F(ChatHostTest, VotesNeededFromTheCarsLoadedAtTheCall) {
  // More than half of the loaded cars are needed, n / 2 + 1 in whole numbers: 3 cars give 1 + 1 =
  // 2, and 4 give 2 + 1 = 3. A lone driver needs just the one vote that the call itself brings.
  const int32_t kNeeded[][2] = {{1, 1}, {2, 2}, {3, 2}, {4, 3}};
  for (const auto& n : kNeeded) {
    SCOPED_TRACE(n[0]);
    TearDown();
    SetUp();
    Players(n[0]);
    Chat(2, "/callvote nextevent");
    EXPECT_EQ(server().Vote().voters, n[0]);
    EXPECT_EQ(server().Vote().needed, n[1]);
    gDynMan.loadedCarCount = 1;  // a later count changes nothing
    EXPECT_EQ(server().Vote().voters, n[0]);
  }
}

TEST_F(ChatHostTest, StatusTextAndClearing) {
  Players(4);
  EXPECT_EQ(server().VoteStatusText(), "No vote in progress");
  Chat(2, "/callvote nextsession");
  // One yes from the caller, no noes, and 3 needed from the 4 cars.
  EXPECT_EQ(server().VoteStatusText(), "Next Session - 1/0 (3)");
  server().ClearVote();
  EXPECT_EQ(server().VoteStatusText(), "No vote in progress");
  EXPECT_NEAR(server().Vote().timer_s, 45.0f, 1e-3);  // the timer runs on
  Chat(3, "/vote yes");
  EXPECT_EQ(ServerChat().back(), Sent(3, "Vote ignored: There is no vote in progress."));
}

// Ordinary lines: cleaned, cut, relayed to the others; every line reaches the chat view.
TEST_F(ChatHostTest, LinesAreCleanedAndRelayed) {
  Players(3);
  const std::string long_line(200, 'x');
  struct Case {
    std::string in;
    // Only the escape character itself goes, so "[2J" stays as plain text. A "/vote" without yes
    // or no is no command and is relayed like ordinary chat. The last row gives its length of 3
    // because of the zero inside, at which the line ends.
    std::string relayed;  // "" when nothing goes out
  } kCases[] = {
      {"hi\x1b[2J there", "hi[2J there"},
      {long_line, ""},  // longer than a line may be: dropped as malformed
      {"/vote maybe", "/vote maybe"},
      {"/vote", "/vote"},
      {"\x01\x02\x7f", ""},
      {std::string("a\0b", 3), "a"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.relayed);
    fake->sent.clear();
    // A second between the lines keeps the pacing from dropping one and hiding what the cleaning
    // did.
    clock.Advance(1'000'000);
    Chat(2, c.in);
    const std::vector<Sent> relayed = Relayed();
    if (c.relayed.empty()) {
      EXPECT_TRUE(relayed.empty());
      continue;
    }
    // The sender, node 2, is left out, while node 5 gets the line although it has no car. The
    // relayed text bears no name; only the server's chat view puts "Ann: " before it.
    EXPECT_EQ(relayed, (std::vector<Sent>{{3, c.relayed}, {4, c.relayed}, {5, c.relayed}}));
    EXPECT_EQ(server().Console().ChatView().back(), "Ann: " + c.relayed);
    EXPECT_TRUE(ServerChat().empty());
  }
}

// One node cannot flood the players: a burst, then a few lines a second.
TEST_F(ChatHostTest, LinesArePacedPerNode) {
  Players(2);
  int32_t relayed = 0;
  // The clock stands still, so nothing is refilled and only the initial burst can pass. The bounds
  // are loose: a burst of 6 would drop 34 of the 40.
  for (int32_t i = 0; i < 40; ++i) {
    fake->sent.clear();
    Chat(2, "spam");
    relayed += Relayed().empty() ? 0 : 1;
  }
  EXPECT_LE(relayed, 8);
  EXPECT_GE(relayed, 1);
  EXPECT_GT(nc().droppedChatLines, 30);
  // Every dropped line is charged to node 2 under the pacing reason, and none under another.
  EXPECT_EQ(nc().DroppedFrom(2, SenderDrop::kChatPace), static_cast<uint64_t>(nc().droppedChatLines));
  // Another node still speaks, and the first again after a while.
  fake->sent.clear();
  Chat(3, "me too");
  EXPECT_FALSE(Relayed().empty());
  clock.Advance(2'000'000);
  fake->sent.clear();
  Chat(2, "later");
  EXPECT_FALSE(Relayed().empty());
}

TEST_F(ChatHostTest, ChatViewKeepsTheLast128) {
  for (int32_t i = 0; i < 130; ++i) server().AddChatLine("line " + std::to_string(i));
  const std::vector<std::string> view = server().Console().ChatView();
  ASSERT_EQ(view.size(), 128u);
  EXPECT_EQ(view.front(), "line 2");
  EXPECT_EQ(view.back(), "line 129");
}

// Turns the same helpers round to a joined client. SetUp replaces the host's version and does not
// call it, while TearDown is inherited. The client is node 7 at place 2, Zed is node 8 at place 3,
// and the server is node 1 at place 0. Zed's recorded name ends in an escape character, so each
// line that shows it also tests the cleaning of names.
class ChatClientTest : public ChatHostTest {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    plat::SetClock(&clock);
    fake = nettest::EnterOnFakeTransport();
    ASSERT_TRUE(gNetComm.Join("127.0.0.1:3397", ""));
    fake->state = TransportLink::kJoined;
    fake->ownId = 7;
    fake->nodes = {{1, 2, Record(PlayerSlotInfo::kReady | PlayerSlotInfo::kServerNode, 0, "", "[Server]")},
                   {7, 1, Record(PlayerSlotInfo::kReady, 2, "a.veh", "Me")},
                   {8, 1, Record(PlayerSlotInfo::kReady, 3, "a.veh", "Zed\x1b")}};
    // Reads the records set just above, so the names are known before a line arrives.
    gNetComm.RefreshPlayerList(true);
    gOptions.SetFrontEndActive(false);
  }
  std::vector<std::string> Shown() {
    std::vector<std::string> out;
    for (const MessageDisplay::Line& l : gMessageDisplay.Lines()) out.push_back(l.text);
    return out;
  }
  // The low six bits of the first byte hold the speaker's place and the upper two are kept, so a
  // place must lie in 0 to 63. The message still comes from node 1, because a client hears the
  // other players through the server.
  void ChatFrom(int32_t place, const std::string& text) {
    std::vector<uint8_t> b = ChatWire(text, gGame.sessionType);
    b[0] = static_cast<uint8_t>((b[0] & 0xC0) | place);
    fake->incoming.emplace_back(std::move(b), 1, true);
    gNetComm.ProcessIncoming();
  }
};

TEST_F(ChatClientTest, ReceivedLinesArePrefixedByPlace) {
  // `line` is expected in chatList in each row. `shown` tells whether it also reaches the in-car
  // display, which needs both the front end inactive and chat allowed in the car.
  struct Case {
    int32_t place;
    bool frontEnd;
    int32_t allow;
    std::string text;
    std::string line;
    bool shown;
  } kCases[] = {
      {3, false, 1, "hello", "Zed: hello", true},
      {0, false, 1, "Welcome", "[Server]: Welcome", true},
      {3, true, 1, "in the menus", "Zed: in the menus", false},
      {3, false, 0, "chat off", "Zed: chat off", false},
      {9, false, 1, "who", "who", true},  // no record at that place
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    gMessageDisplay.ResetForTest();
    nc().chatList.clear();
    gOptions.SetFrontEndActive(c.frontEnd);
    gPlayerFile.allowChatInCar.SetClamped(c.allow);
    ChatFrom(c.place, c.text);
    ASSERT_EQ(nc().chatList.size(), 1u);
    EXPECT_EQ(nc().chatList.back(), c.line);
    const std::vector<std::string> shown = Shown();
    EXPECT_EQ(!shown.empty() && shown.back() == c.line, c.shown);
  }
}

// Of n0 to n69 the first six are pushed out, which leaves n6 in front. Update then empties the
// list, so a reader has to take the lines before it.
TEST_F(ChatClientTest, ChatListKeepsTheLast64) {
  for (int32_t i = 0; i < 70; ++i) ChatFrom(3, std::string("n").append(std::to_string(i)));
  ASSERT_EQ(nc().chatList.size(), 64u);
  EXPECT_EQ(nc().chatList.front(), "Zed: n6");
  gNetComm.Update();
  EXPECT_TRUE(nc().chatList.empty());
}

TEST_F(ChatClientTest, SendingChatAndVoteCommands) {
  const std::string long_line(200, 'y');
  fake->sent.clear();
  nc().chatRepeatTimer_s = 3.0f;
  ASSERT_TRUE(gNetComm.SendChat(long_line.c_str(), false));
  ASSERT_EQ(fake->sent.size(), 1u);
  EventMessage m = fake->sent[0].Decoded();
  // The sender cuts its line to 127 characters, whereas the dedicated host drops an overlong line
  // whole.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.payload), m.PayloadLength()), long_line.substr(0, 127));
  EXPECT_EQ(fake->sent[0].node_id, -1);
  EXPECT_EQ(fake->sent[0].channel, 0);
  EXPECT_TRUE(fake->sent[0].reliable);
  EXPECT_EQ(m.Slot(), 0);
  EXPECT_EQ(nc().chatRepeatTimer_s, 0.0f);
  EXPECT_TRUE(Shown().empty());
  PlayerSlotInfo own;
  // The local echo is prefixed with the player's own name, so that name must be in place before
  // the line is sent with echo.
  std::snprintf(own.name, sizeof own.name, "%s", "Me");
  gNetComm.WriteLocalSlotInfo(own);
  ASSERT_TRUE(gNetComm.SendChat("on my way", true));
  const std::vector<std::string> shown = Shown();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), "Me: on my way");
  const char* const kTexts[] = {"/callvote nextsession", "/callvote nextevent", "/vote yes", "/vote no"};
  for (int32_t i = 0; i < 4; ++i) {
    fake->sent.clear();
    gMessageDisplay.ResetForTest();
    ASSERT_TRUE(gNetComm.SendVoteCommand(i));
    ASSERT_EQ(fake->sent.size(), 1u);
    m = fake->sent[0].Decoded();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.payload), m.PayloadLength()), kTexts[i]);
    EXPECT_TRUE(Shown().empty());  // without echo
  }
  // Four commands exist, 0 to 3; an index past them is refused.
  EXPECT_FALSE(gNetComm.SendVoteCommand(4));
}

}  // namespace

namespace {

// The operator's "say" and "boot" over the console's command lines.
TEST_F(ChatHostTest, OperatorSayAndBoot) {
  Players(2);
  ServerConsole& console = server().Console();
  console.WithPages([](ServerPages& p) { p.buttons.hosting = true; });
  // Blanks around the text are trimmed and control characters removed before the check for an
  // empty line. The limit is 80 characters, so 81 are refused. Refused lines do not enter the
  // queue.
  struct Case {
    std::string line;
    std::string reply;  // a part of the reply; "" for none
  } kCases[] = {
      {"say first", ""},
      {"say  second ", ""},
      {"say", "was empty"},
      {"say " + std::string(81, 'w'), "at most 80"},
      {"say \x1b\x07", "was empty"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    const std::string reply = console.HandleLine(c.line);
    if (c.reply.empty())
      EXPECT_EQ(reply, "");
    else
      EXPECT_NE(reply.find(c.reply), std::string::npos) << reply;
  }
  // Both lines go out in order at the next step, and the chat view shows them.
  fake->sent.clear();
  // HandleLine only queues a line; ProcessCommands sends it. The test therefore sees nothing on
  // the wire before this call.
  server().ProcessCommands();
  EXPECT_EQ(ServerChat(), (std::vector<Sent>{{kAll, "first"}, {kAll, "second"}}));
  EXPECT_EQ(console.ChatView(), (std::vector<std::string>{"> first", "> second"}));
  // A full queue refuses the line rather than losing one.
  for (size_t i = 0; i < ServerConsole::kChatQueue; ++i) EXPECT_EQ(console.HandleLine("say x"), "");
  EXPECT_NE(console.HandleLine("say one more").find("not sent"), std::string::npos);

  // Boot: only an id the client list shows; the place's node comes from the host's map.
  server().SetStateForTest(DedicatedServer::kRunning);
  // The two lists run in parallel: the entry that shows an id gives the place at the same index.
  // Boot takes the id, not the name, so "boot Bo" is refused.
  console.WithPages([](ServerPages& p) {
    p.status.clients = {"Ann (id: 1)", "Bo (id: 2)"};
    p.status.clientPlaces = {1, 2};
  });
  EXPECT_NE(console.HandleLine("boot 7").find("No client has the id"), std::string::npos);
  EXPECT_NE(console.HandleLine("boot Bo").find("No client has the id"), std::string::npos);
  EXPECT_NE(console.HandleLine("boot 2").find("Booting Bo (id: 2)."), std::string::npos);
  fake->sent.clear();
  server().ProcessCommands();
  // The "say x" lines are still queued at this point, yet the boot message is the first to go out.
  ASSERT_EQ(fake->SentSubtypes().front(), 32);
  const EventMessage m = fake->sent.front().Decoded();
  uint32_t node = 0;
  ASSERT_TRUE(m.ReadU32(0, &node));
  // Id 2 is Bo at place 2, whose node is 3. An id mistaken for a node would have removed Ann, who
  // is node 2, so both nodes are checked below.
  EXPECT_EQ(node, 3u);
  EXPECT_TRUE(nc().IsBooted(3));
  EXPECT_FALSE(nc().IsBooted(2));
}

TEST_F(ChatHostTest, StatusShowsTheChatView) {
  // The status page replaces the control byte 0x9b with a question mark, where a relayed line
  // loses its control characters altogether.
  server().AddChatLine("Ann: hi\x9b[2J");
  const std::string text = server().Console().StatusPageText();
  EXPECT_NE(text.find("Chat:\n  Ann: hi?[2J\n"), std::string::npos) << text;
}

}  // namespace

namespace {

// A peer's name is shown without its control characters.
TEST_F(ChatClientTest, BootLineShowsTheCleanedName) {
  // The payload is the removed node's number, lowest byte first: 08 00 00 00 is node 8, Zed. The
  // length of 4 is given because the text would otherwise end at the first zero.
  std::vector<uint8_t> b = SessionWire(32, std::string("\x08\0\0\0", 4), gGame.sessionType);
  b[0] = static_cast<uint8_t>((b[0] & 0xC0) | 63);
  fake->incoming.emplace_back(std::move(b), 1, true);
  gNetComm.ProcessIncoming();
  const std::vector<std::string> shown = Shown();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), "Zed was removed from the game");
}

}  // namespace

namespace {

// Times are in microseconds. Twenty tries at the same moment use up a burst of 6, and 100 ms later
// no whole token is back. At one token per third of a second, the 300 ms after that refused try
// would not be enough alone, so a refusal must keep the part already gained.
TEST(ChatPacingTest, ABurstThenAFewASecond) {
  TokenBucket pacing;
  int32_t allowed = 0;
  for (int32_t i = 0; i < 20; ++i) allowed += pacing.Take(1'000'000, chat::kLinesPerSecond, chat::kLineBurst) ? 1 : 0;
  EXPECT_EQ(allowed, 6);
  EXPECT_FALSE(pacing.Take(1'100'000, chat::kLinesPerSecond, chat::kLineBurst));
  EXPECT_TRUE(pacing.Take(1'400'000, chat::kLinesPerSecond, chat::kLineBurst));  // a third of a second later, one more
}

}  // namespace
