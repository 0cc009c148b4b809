/*
 * Checks the query wire format byte by byte, then the port that answers queries, through a socket
 * held in memory. Codec tests parse or build one datagram and compare it with bytes typed by hand.
 * Port tests queue datagrams in the fake, call Process with a time and a responder, and read the
 * replies from the fake's sent list. Time is an argument, so a second of flood traffic runs
 * without waiting. The flood tests account for each query as either answered or counted under a
 * drop reason.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <set>

#include "platform/serverlist/query_codec.h"
#include "platform/serverlist/query_port.h"
#include "tests/platform/serverlist/fake_datagram_socket.h"

using namespace plat::slist;
using swtest::Bytes;

namespace {

constexpr uint32_t kClientIp = 0x0A000001;  // 10.0.0.1

// Three fixed bytes, the id 11 22 33 44, then one flag each for server keys, players and teams. FF
// asks for a section and 00 leaves it out.
const std::vector<uint8_t> kPlainQuery = Bytes({0xFE, 0xFD, 0x00, 0x11, 0x22, 0x33, 0x44, 0xFF, 0xFF, 0xFF});

// Gives the same content on each call, so answers to equal queries have equal size. keyCalls shows
// whether a datagram got as far as having an answer built; the empty player name exercises the "?"
// substitute.
class FixedResponder : public QueryResponder {
 public:
  void ServerKeys(std::vector<KeyValue>& out) override {
    ++keyCalls;
    out = {{"hostname", "Cup"}, {"gamename", "sw"}};
  }
  void Players(std::vector<std::string>& out) override { out = players; }
  std::vector<std::string> players = {"Al", ""};
  int32_t keyCalls = 0;
};

// The port's socket keeps a pointer to d, so d is declared first and outlives the port. The log
// callback captures this, so a fixture must stay where it was constructed.
struct PortFixture {
  swtest::FakeDatagrams d;
  QueryPort port{std::make_unique<swtest::FakeDatagramSocket>(&d)};
  FixedResponder responder;
  std::vector<std::string> log;
  PortFixture() {
    uint16_t bound = 0;
    // EXPECT rather than ASSERT, because a fatal assertion returns from the function and cannot be
    // used in a constructor.
    EXPECT_EQ(port.Start(13333, kPortRange, bound), 0);
    port.SetLog([this](const std::string& s) { log.push_back(s); });
  }
  void Queue(uint32_t ip, uint16_t src_port, const std::vector<uint8_t>& bytes) {
    d.inbound.push_back({plat::NetAddress{ip, src_port}, bytes});
  }
  // Sums over all source ports of one address, since the byte budget belongs to the address.
  uint64_t BytesTo(uint32_t ip) const {
    uint64_t n = 0;
    for (const auto& g : d.sent) n += g.peer.ip == ip ? g.bytes.size() : 0;
    return n;
  }
};

}  // namespace

TEST(QueryCodec, QueriesByLayout) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool ok;
    // Rows that parse carry kCount as a filler; the reason is compared only for rejected rows.
    QueryDrop why;
    bool keys, players, teams;
  } cases[] = {
      {"plain", kPlainQuery, true, QueryDrop::kCount, true, true, true},
      {"keys only", Bytes({0xFE, 0xFD, 0x00, 1, 2, 3, 4, 0xFF, 0x00, 0x00}), true, QueryDrop::kCount, true, false, false},
      {"players only", Bytes({0xFE, 0xFD, 0x00, 1, 2, 3, 4, 0x00, 0xFF, 0x00}), true, QueryDrop::kCount, false, true,
       false},
      {"short", Bytes({0xFE, 0xFD, 0x00, 1, 2, 3, 4, 0xFF, 0xFF}), false, QueryDrop::kShort, false, false, false},
      {"long", Bytes({0xFE, 0xFD, 0x00, 1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0x00}), false, QueryDrop::kLong, false, false, false},
      {"wrong magic", Bytes({0xFE, 0xFD, 0x09, 1, 2, 3, 4, 0xFF, 0xFF, 0xFF}), false, QueryDrop::kMagic, false, false, false},
      {"old query byte", Bytes({0x5C, 0xFD, 0x00, 1, 2, 3, 4, 0xFF, 0xFF, 0xFF}), false, QueryDrop::kMagic, false, false, false},
      {"wrong flag", Bytes({0xFE, 0xFD, 0x00, 1, 2, 3, 4, 0xFF, 0x01, 0xFF}), false, QueryDrop::kFlags, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Query q;
    QueryDrop why = QueryDrop::kCount;
    ASSERT_EQ(ParseQuery(c.bytes.data(), c.bytes.size(), q, why), c.ok);
    if (!c.ok) {
      EXPECT_EQ(why, c.why);
      continue;
    }
    EXPECT_EQ(q.serverKeys, c.keys);
    EXPECT_EQ(q.players, c.players);
    EXPECT_EQ(q.teams, c.teams);
  }
}

TEST(QueryCodec, AnswerLayout) {
  Query q;
  QueryDrop why;
  ASSERT_TRUE(ParseQuery(kPlainQuery.data(), kPlainQuery.size(), q, why));
  uint8_t out[kMaxAnswerBytes];
  const size_t n = BuildAnswer(q, {{"hostname", "Cup"}, {"gamename", "sw"}}, {"Al", ""}, out, sizeof out);
  const std::vector<uint8_t> expected = Bytes({
      0x00, 0x11, 0x22, 0x33, 0x44,                                // answer, id
      0x68, 0x6F, 0x73, 0x74, 0x6E, 0x61, 0x6D, 0x65, 0x00,        // "hostname"
      0x43, 0x75, 0x70, 0x00,                                      // "Cup"
      0x67, 0x61, 0x6D, 0x65, 0x6E, 0x61, 0x6D, 0x65, 0x00,        // "gamename"
      0x73, 0x77, 0x00,                                            // "sw"
      0x00, 0x00,                                                  // end of server keys
      0x02, 0x70, 0x6C, 0x61, 0x79, 0x65, 0x72, 0x5F, 0x00, 0x00,  // 2 players, "player_", end of fields
      0x41, 0x6C, 0x00, 0x3F, 0x00,                                // "Al", "?" for the empty name
      0x00,                                                        // end of players
      0x00,                                                        // teams: none
  });
  EXPECT_EQ(std::vector<uint8_t>(out, out + n), expected);

  // Only the sections asked for.
  const auto keys_only = Bytes({0xFE, 0xFD, 0x00, 9, 8, 7, 6, 0xFF, 0x00, 0x00});
  // q still holds the full query's flags. The absence of "Al" from the answer therefore also shows
  // that ParseQuery overwrites flags left from an earlier query.
  ASSERT_TRUE(ParseQuery(keys_only.data(), keys_only.size(), q, why));
  const size_t k = BuildAnswer(q, {{"a", "b"}}, {"Al"}, out, sizeof out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + k), Bytes({0x00, 9, 8, 7, 6, 0x61, 0x00, 0x62, 0x00, 0x00, 0x00}));
}

// Server keys that leave no room for the players' header: no answer at all, and
// nothing written past the room given (the count byte would land just past it).
TEST(QueryCodec, NoRoomForThePlayersHeaderGivesNoAnswer) {
  // The players' header takes 10 bytes: the count, "player_" with its zero, and the end of fields.
  // After the 16 bytes of keys it needs 26, so 16 leaves nothing, 17 fits only the count, and 25
  // is one byte short.
  Query q;
  q.serverKeys = q.players = true;
  // 5 bytes of id, "a\0" and a value, then the keys' end: exactly 16 bytes.
  const std::vector<KeyValue> keys = {{"a", "bcdefg"}};
  for (size_t room : {16u, 17u, 20u, 25u}) {
    SCOPED_TRACE(room);
    // Eight guard bytes past the stated room make an overrun visible without touching memory
    // outside the vector.
    std::vector<uint8_t> out(room + 8, 0xEE);
    EXPECT_EQ(BuildAnswer(q, keys, {"Al"}, out.data(), room), 0u);
    for (size_t i = room; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << "written past the room at " << i;
  }
}

// The control-byte literal is split because a hex escape takes in every hex digit after it:
// "\x1Fb" would be one escape, not 1F and then "b". Its length of 7 counts A, 01, 1F, b, 7F, c and
// the newline.
TEST(QueryCodec, PlayerNamesAndAnswerBound) {
  struct Case {
    const char* what;
    std::string name;
    std::string sent;
  } cases[] = {
      {"plain", "Solo", "Solo"},
      {"control bytes removed", std::string("A\x01\x1F" "b\x7F" "c\n", 7), "Abc"},
      {"empty", "", "?"},
      {"only controls", "\t\r", "?"},
      {"cut to 31", std::string(40, 'x'), std::string(31, 'x')},
      {"comma kept", "a,b", "a,b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CleanName(c.name), c.sent);
  }

  // Far too many long players: whole entries cut from the end, the count matches.
  Query q;
  q.serverKeys = q.players = q.teams = true;
  std::vector<std::string> many;
  for (int i = 0; i < 200; ++i) many.push_back(std::string(30, 'a') + std::to_string(i % 10));
  uint8_t out[kMaxAnswerBytes];
  const size_t n = BuildAnswer(q, {{"hostname", std::string(200, 'h')}}, many, out, sizeof out);
  ASSERT_GT(n, 0u);
  EXPECT_LE(n, kMaxAnswerBytes);
  Answer a;
  // ParseAnswer accepts a count larger than the names present, so a successful parse does not
  // prove the count right. The raw count byte is compared with the parsed names as well.
  ASSERT_TRUE(ParseAnswer(out, n, a));
  EXPECT_EQ(a.Get("hostname").size(), kMaxTextBytes);
  ASSERT_FALSE(a.players.empty());
  // Count byte right after the keys' end: 5 + "hostname\0" + 64 + 2.
  EXPECT_EQ(out[5 + 9 + kMaxTextBytes + 1 + 2], a.players.size());
  EXPECT_EQ(out[n - 2], 0x00);  // end of players
  EXPECT_EQ(out[n - 1], 0x00);  // teams
  // Each name is 31 characters plus a zero, 32 bytes in all. If 32 more bytes would still have
  // fitted, a player was cut too early.
  EXPECT_GT(n + 32, kMaxAnswerBytes);  // cut only when the next name would not fit
}

// Damage in the keys rejects the whole answer, while damage in the players keeps the keys and the
// complete names. The good answer is 35 bytes: cut to 12 it ends inside "hostname" and fails; cut
// to 31 it ends after the "A" of "Al", and that unfinished name is discarded. A count of 255
// followed by one name yields one player.
TEST(QueryCodec, HostileAnswers) {
  std::vector<uint8_t> good = Bytes({0x00, 1, 2, 3, 4});
  swtest::Append(good, "hostname");
  swtest::Append(good, "Cup");
  good.insert(good.end(), {0x00, 0x00, 0x01});
  swtest::Append(good, "player_");
  good.push_back(0x00);
  swtest::Append(good, "Al");
  good.insert(good.end(), {0x00, 0x00});

  std::vector<uint8_t> long_text = Bytes({0x00, 1, 2, 3, 4});
  swtest::Append(long_text, "hostname");
  swtest::Append(long_text, std::string(300, 'z').c_str());
  long_text.insert(long_text.end(), {0x00, 0x00});

  std::vector<uint8_t> huge_count = Bytes({0x00, 1, 2, 3, 4, 0x00, 0x00, 0xFF});
  swtest::Append(huge_count, "player_");
  huge_count.push_back(0x00);
  swtest::Append(huge_count, "Al");

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool ok;
    std::string hostname;
    size_t players;
  } cases[] = {
      {"good", good, true, "Cup", 1},
      {"cut in the keys", std::vector<uint8_t>(good.begin(), good.begin() + 12), false, "", 0},
      {"cut in the players", std::vector<uint8_t>(good.begin(), good.end() - 4), true, "Cup", 0},
      {"not an answer", Bytes({0x01, 1, 2, 3, 4, 0, 0}), false, "", 0},
      {"too short", Bytes({0x00, 1, 2}), false, "", 0},
      {"over one datagram", std::vector<uint8_t>(kMaxAnswerBytes + 1, 0), false, "", 0},
      {"long text cut", long_text, true, std::string(kMaxTextBytes, 'z'), 0},
      {"count beyond the names", huge_count, true, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Answer a;
    ASSERT_EQ(ParseAnswer(c.bytes.data(), c.bytes.size(), a), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(a.Get("hostname"), c.hostname);
    EXPECT_EQ(a.players.size(), c.players);
  }
}

// The port goes out low byte first: 13334 is 0x3416, sent as 16 34. The keys after it end with 00
// 00, as in an answer.
TEST(QueryCodec, HeartbeatLayout) {
  uint8_t out[kMaxAnswerBytes];
  const size_t n = BuildHeartbeat(kHeartbeatType, "sw", 13334, {{"a", "b"}}, out, sizeof out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + n),
            Bytes({0x01, 0x73, 0x77, 0x00, 0x16, 0x34, 0x61, 0x00, 0x62, 0x00, 0x00, 0x00}));
}

TEST(QueryPort, BindsFirstFreePortOfTheRange) {
  struct Case {
    std::set<uint16_t> busy;
    int result;
    uint16_t port;
  } cases[] = {
      {{}, 0, 13333},
      {{13333, 13334}, 0, 13335},
      {{13333, 13432}, 0, 13334},
  };
  for (const Case& c : cases) {
    swtest::FakeDatagrams d;
    d.busy = c.busy;
    QueryPort port(std::make_unique<swtest::FakeDatagramSocket>(&d));
    uint16_t bound = 0;
    EXPECT_EQ(port.Start(13333, kPortRange, bound), c.result);
    EXPECT_EQ(bound, c.port);
    EXPECT_TRUE(port.IsRunning());
  }
  swtest::FakeDatagrams d;
  for (int p = 13333; p < 13333 + kPortRange; ++p) d.busy.insert(static_cast<uint16_t>(p));
  QueryPort port(std::make_unique<swtest::FakeDatagramSocket>(&d));
  uint16_t bound = 0;
  EXPECT_NE(port.Start(13333, kPortRange, bound), 0);
  EXPECT_FALSE(port.IsRunning());
  // Freeing just the last port shows that the search reaches the end of the range, and that the
  // same object can be started again after a failed Start.
  d.busy.erase(13432);
  EXPECT_EQ(port.Start(13333, kPortRange, bound), 0);
  EXPECT_EQ(bound, 13432);
}

TEST(QueryPort, BudgetsAndFloods) {
  // Integer division gives 1953 microseconds, so 512 frames cover 999936, slightly under a second.
  constexpr int64_t kFrame_us = 1000000 / 512;
  // A plain query is answered at once, with no challenge step.
  {
    PortFixture f;
    f.Queue(kClientIp, 5000, kPlainQuery);
    f.port.Process(0, f.responder);
    ASSERT_EQ(f.d.sent.size(), 1u);
    // The extra parentheses keep the macro from splitting the braced address at its comma.
    EXPECT_EQ(f.d.sent[0].peer, (plat::NetAddress{kClientIp, 5000}));
    Answer a;
    ASSERT_TRUE(ParseAnswer(f.d.sent[0].bytes.data(), f.d.sent[0].bytes.size(), a));
    EXPECT_EQ(a.Get("hostname"), "Cup");
    EXPECT_EQ(a.id[0], 0x11);
  }
  // Malformed datagrams are dropped, each under its reason, and nothing is built.
  {
    PortFixture f;
    f.Queue(kClientIp, 1, Bytes({0xFE, 0xFD, 0x00}));
    f.Queue(kClientIp, 2, std::vector<uint8_t>(200, 0xFE));
    f.Queue(kClientIp, 3, Bytes({0xFE, 0xFD, 0x01, 1, 2, 3, 4, 0xFF, 0xFF, 0xFF}));
    f.Queue(kClientIp, 4, Bytes({0xFE, 0xFD, 0x00, 1, 2, 3, 4, 0x7F, 0xFF, 0xFF}));
    f.port.Process(0, f.responder);
    EXPECT_TRUE(f.d.sent.empty());
    EXPECT_EQ(f.responder.keyCalls, 0);
    for (QueryDrop why : {QueryDrop::kShort, QueryDrop::kLong, QueryDrop::kMagic, QueryDrop::kFlags}) {
      EXPECT_EQ(f.port.Dropped(why), 1u) << QueryDropName(why);
    }
  }
  // 10,000 queries from one address (many ports) in one second of 512 Hz frames.
  {
    // Rounding the running total down spreads the load evenly: 19 queries are due after the first
    // frame, 39 after the second and exactly 10000 after the last. With 19 or 20 per frame, each
    // step can empty the queue, so losses come from the budget and not from unread datagrams.
    PortFixture f;
    int sent_queries = 0;
    int64_t now = 0;
    for (int frame = 0; frame < 512; ++frame, now += kFrame_us) {
      const int due = (frame + 1) * 10000 / 512;
      for (; sent_queries < due; ++sent_queries) f.Queue(kClientIp, static_cast<uint16_t>(1024 + sent_queries), kPlainQuery);
      f.port.Process(now, f.responder);
    }
    ASSERT_EQ(sent_queries, 10000);
    EXPECT_TRUE(f.d.inbound.empty());
    const uint64_t answered = f.port.Answered();
    const size_t size = f.d.sent[0].bytes.size();
    EXPECT_EQ(answered + f.port.Dropped(QueryDrop::kBudget), 10000u);
    EXPECT_EQ(f.port.Dropped(QueryDrop::kGlobalCap), 0u);
    // Burst plus one second's refill, less what stays short of a full answer.
    const double allowed = kAddressBurstBytes + kAddressBytesPerSecond * static_cast<double>(now - kFrame_us) / 1e6;
    EXPECT_LE(static_cast<double>(f.BytesTo(kClientIp)), allowed);
    // The lower bound catches a limiter that refuses too much. The last Process ran one frame
    // before now, which is why the refill is counted to that moment.
    EXPECT_GT(static_cast<double>(f.BytesTo(kClientIp)), allowed - static_cast<double>(kMaxAnswerBytes + size));
    EXPECT_LE(f.log.size(), 3u);
    // A second later the budget has refilled.
    now += 1000000;
    f.d.sent.clear();
    f.Queue(kClientIp, 7, kPlainQuery);
    f.port.Process(now, f.responder);
    EXPECT_EQ(f.d.sent.size(), 1u);
  }
  // 1,000 spoofed addresses, ten queries each within one second.
  {
    // The addresses repeat every 1000 queries, so each one sends ten. That is little for one
    // address but much in total, so here the cap across all addresses must take effect, unlike in
    // the flood from a single address.
    PortFixture f;
    int64_t now = 0;
    for (int frame = 0; frame < 512; ++frame, now += kFrame_us) {
      for (int k = frame * 10000 / 512; k < (frame + 1) * 10000 / 512; ++k) {
        f.Queue(0x0B000000u + static_cast<uint32_t>(k % 1000), 9, kPlainQuery);
      }
      f.port.Process(now, f.responder);
    }
    std::map<uint32_t, uint64_t> per_address;
    for (const auto& g : f.d.sent) per_address[g.peer.ip] += g.bytes.size();
    for (const auto& [ip, bytes] : per_address) EXPECT_LE(static_cast<double>(bytes), 2 * kAddressBurstBytes) << ip;
    EXPECT_LE(static_cast<double>(f.port.Answered()), 2 * kAnswersPerSecond);
    EXPECT_GT(f.port.Dropped(QueryDrop::kGlobalCap), 0u);
    EXPECT_EQ(f.port.Answered() + f.port.Dropped(QueryDrop::kGlobalCap) + f.port.Dropped(QueryDrop::kBudget), 10000u);
    EXPECT_LE(f.log.size(), 4u);
  }
  // A socket error ends the step, is counted and logged as "code text"; the next step reads on.
  {
    // The fake reports the error before it looks at its queue, so the query is still waiting when
    // the second step reads.
    PortFixture f;
    f.d.recvError = ECONNREFUSED;
    f.Queue(kClientIp, 1, kPlainQuery);
    f.port.Process(0, f.responder);
    EXPECT_EQ(f.port.Errors(), 1u);
    ASSERT_EQ(f.log.size(), 1u);
    EXPECT_EQ(f.log[0].rfind(std::to_string(ECONNREFUSED) + " ", 0), 0u);
    f.port.Process(1, f.responder);
    EXPECT_EQ(f.d.sent.size(), 1u);
  }
  // At most so many datagrams per step; the rest wait for the kernel to drop them.
  {
    // One-byte datagrams are too short to parse, so this also shows that dropped datagrams use up
    // the step's allowance.
    PortFixture f;
    for (int i = 0; i < 100; ++i) f.Queue(kClientIp, 1, Bytes({1}));
    f.port.Process(0, f.responder);
    EXPECT_EQ(f.d.inbound.size(), 100u - kDatagramsPerStep);
  }
}
