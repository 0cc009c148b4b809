/*
 * Drives the speech engine from outside: descriptors are turned into table and bank bytes, the
 * bytes are registered, events are posted, and running a channel chooses an event, builds its
 * phrases and plays them. Plays are not heard but recorded in gPlayed, which the tests then read
 * and empty. The engine must be started before anything is registered, and events can be posted
 * only once their table is loaded. Time comes from a counter the tests set and random choices from
 * a fixed seed, so runs repeat exactly. The engine keeps using the registered bytes and writes
 * into them, so the fixture holds them for the whole test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "audio/speech.h"
#include "audio/speech_writer.h"
#include "common/byte_order.h"
#include "tests/support/reset_managers.h"

namespace {

// The recording host: a tick counter the test advances and a play callback.
std::vector<SpeechPlayRequest> gPlayed;
uint32_t gNow = 1;
std::function<void()> gOnPlay;
uint32_t TestTick() { return gNow; }
void TestPlay(const SpeechPlayRequest& r) {
  gPlayed.push_back(r);
  // Runs inside the engine's play call, which lets a test call back into the engine while it is
  // speaking.
  if (gOnPlay) gOnPlay();
}

constexpr uint8_t kA = 1, kB = 2;
uint32_t Id(uint16_t n, uint8_t a = kA) { return MakeSpeechEventId(a, kB, n); }

// A bank of phrases one 256-byte unit each: phrase p plays at p * 256.
SpeechBankDesc UnitBank(uint16_t key, int count, uint8_t ring = 0, std::vector<uint8_t> attrs = {}) {
  SpeechBankDesc b;
  b.key = key;
  b.ring = ring;
  // Each phrase has one attribute value or none. When values are given there must be at least
  // `count` of them, since they are indexed by phrase below.
  b.attrs = attrs.empty() ? 0 : 1;
  for (int p = 0; p < count; ++p) {
    SpeechPhraseDesc ph;
    // Each unit is filled with its phrase number.
    ph.data.push_back(std::vector<uint8_t>(256, static_cast<uint8_t>(p)));
    if (!attrs.empty()) ph.attrs = {attrs[static_cast<size_t>(p)]};
    b.phrases.push_back(ph);
  }
  return b;
}

// The first number of an attribute says what to do with the phrase's value: 254 stores it, 255
// compares with it, and a small number reads that event argument as a mask. For 254 and 255 the
// second number is an index, with 0x80 added for a shared variable and without it for a state
// byte.
SpeechSlotDesc Slot(uint16_t key, std::vector<SpeechAttrDesc> attrs = {}, uint8_t kind = 0, uint8_t arg = 0) {
  SpeechSlotDesc s;
  s.bankKey = key;
  s.kind = kind;
  s.argument = arg;
  s.attrs = std::move(attrs);
  return s;
}

SpeechTemplateDesc Tpl(std::vector<SpeechSlotDesc> slots, uint8_t weight = 1) {
  SpeechTemplateDesc t;
  t.weight = weight;
  t.slots = std::move(slots);
  return t;
}

// The smallest event that can speak: one template with one slot, which plays a phrase of the bank
// with the given key. Tests change the fields they are about.
SpeechEventDesc Ev(uint16_t n, uint16_t priority = 1, uint16_t bankKey = 1) {
  SpeechEventDesc e;
  e.number = n;
  e.priority = priority;
  e.templates = {Tpl({Slot(bankKey)})};
  return e;
}

SpeechTableDesc Tab(std::vector<SpeechEventDesc> events, uint8_t a = kA) {
  SpeechTableDesc d;
  d.a = a;
  d.b = kB;
  d.events = std::move(events);
  return d;
}

class SpeechTest : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    gPlayed.clear();
    gNow = 1;
    gOnPlay = nullptr;
    Start(0);
  }
  void TearDown() override {
    // Cleared first because a test's callback may hold references to its local variables, which
    // are gone by now.
    gOnPlay = nullptr;
    swtest::ResetAllManagers();
  }
  // Restarting drops the loaded tables and banks, so a test can load the same bytes again, and the
  // same seed gives the same sequence of draws. A failed ASSERT in here leaves only this function,
  // not the test that called it.
  void Start(uint32_t seed) {
    SetSpeechTickSource(TestTick);
    ASSERT_EQ(InitSpeechEngine(TestPlay, seed, 44100), 1);
    InitSpeechBankSlots(8, slots_);
  }
  // Growing a deque at its end leaves references to earlier elements valid, so the buffer handed
  // to the engine and the reference returned here both survive later calls.
  std::vector<uint8_t>& Keep(std::vector<uint8_t> v) {
    mem_.push_back(std::move(v));
    return mem_.back();
  }
  std::vector<uint8_t> TableBytes(const SpeechTableDesc& d) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(WriteSpeechTable(d, out, error)) << error;
    return out;
  }
  std::vector<uint8_t> BankBytes(const SpeechBankDesc& d) {
    // Only the header is registered. The sample data is dropped, since the tests check offsets and
    // sizes and never read sound.
    std::vector<uint8_t> hdr, dat;
    std::string error;
    EXPECT_TRUE(WriteSpeechBank(d, hdr, dat, error)) << error;
    return hdr;
  }
  bool Load(std::vector<uint8_t> bytes, int32_t key = 0) {
    auto& m = Keep(std::move(bytes));
    return LoadSpeechEventTable(m.data(), m.size(), key) == 1;
  }
  bool Table(const SpeechTableDesc& d, int32_t key = 0) { return Load(TableBytes(d), key); }
  // Gives the slot the bank was put in, counted from 0 in order of registration, or -1 when it is
  // refused.
  int32_t Register(std::vector<uint8_t> bytes) {
    auto& m = Keep(std::move(bytes));
    return RegisterSpeechBank(m.data(), m.size());
  }
  int32_t Bank(const SpeechBankDesc& d) { return Register(BankBytes(d)); }
  // True when the event was queued. The engine numbers arguments from 1, so args[0] is argument 1.
  bool Post(uint16_t n, std::vector<int32_t> args = {}, uint8_t a = kA) {
    return PostSpeechEvent(Id(n, a), static_cast<int32_t>(args.size()), args.data()) == 1;
  }
  // Phrase numbers of the unit banks played since the last call.
  std::vector<int64_t> Heard() {
    std::vector<int64_t> out;
    // Uses only where a phrase starts, so a bank whose last phrase was made longer still gives the
    // right numbers.
    for (const auto& r : gPlayed) out.push_back(r.byteOffset / 256);
    gPlayed.clear();
    return out;
  }
  // Event numbers of the phrases played since the last call.
  std::vector<int> Events() {
    std::vector<int> out;
    // The low 16 bits of an id are the event number; the id bytes of the table sit above them.
    for (const auto& r : gPlayed) out.push_back(static_cast<int>(r.eventId & 0xFFFF));
    gPlayed.clear();
    return out;
  }
  uint8_t* slots_[8] = {};
  // TearDown resets the engine before these members are destroyed, so the buffers outlive the
  // engine's use of them.
  std::deque<std::vector<uint8_t>> mem_;
};

// ---- registration: the whole contents are checked ----

// A valid file with `bytes` written over it at `at`.
struct Patch {
  const char* name;
  size_t at;
  std::vector<uint8_t> bytes;
};
// Works on a copy, so one good file serves all cases. The patch must lie inside the file, as
// nothing is extended.
std::vector<uint8_t> Patched(std::vector<uint8_t> v, const Patch& p) {
  std::copy(p.bytes.begin(), p.bytes.end(), v.begin() + static_cast<long>(p.at));
  return v;
}

// A table touching every part: conditions, parameters, presence, preferred list,
// state bytes, shared variables; its last bytes are the last template's variables.
SpeechTableDesc FullTable() {
  SpeechEventDesc e = Ev(5);
  e.params = {{1, 2, 3}};
  e.conditions = {{0, 3, 0}};
  e.presence = true;
  e.presenceDesc = 1u << 2;
  e.preferred = {6, 7};
  SpeechTemplateDesc t = Tpl({Slot(1, {{254, 0x80, 0}, {254, 0, 0}}), Slot(2, {{255, 0x80, 0}, {3, 0, ~0u}}, 1, 4)});
  t.sharedVars = 1;
  t.conditionMasks = {4};
  t.pattern = 2;
  // The detailed template is the second of event 5, and event 5 is the second event of the table;
  // the offsets worked out in the refusal test count on both.
  e.templates = {Tpl({Slot(1)}), t};
  SpeechTableDesc d = Tab({Ev(6), e});
  d.states = 3;
  return d;
}

TEST_F(SpeechTest, TableRefusedWhenAnyPartRunsPastItsContents) {
  const std::vector<uint8_t> good = TableBytes(FullTable());
  // Event positions are stored in units of 2 bytes from the start of the table, template and slot
  // positions in units of 4 bytes from the event's record. In the typed fixture below, 14 gives
  // byte 28, 4 gives record + 16 and 7 gives record + 28.
  const size_t rec = size_t{ReadU16(good.data() + 26)} * 2;  // the second event
  const size_t tpl = rec + size_t{ReadU16(good.data() + rec + 14)} * 4;
  const size_t slot0 = rec + size_t{good[tpl + 8]} * 4;
  const size_t slot1 = rec + size_t{good[tpl + 9]} * 4;
  const size_t conds = rec + 12 + 4 + 4;  // after two template positions and one parameter
  const size_t preferred = conds + 4 + 4 + 4;
  const size_t rec6 = size_t{ReadU16(good.data() + 24)} * 2;
  const size_t tpl6 = rec6 + size_t{ReadU16(good.data() + rec6 + 12)} * 4;
  // The last patch depends on this: one shared variable added to that template would take the
  // bytes right after it, which belong to event 5.
  ASSERT_EQ(tpl6 + 12, rec) << "event 6's one template ends where event 5's record starts";
  // The slot count is stored shifted left by 2, hence 13 << 2, one more than the 12 slots used in
  // the combination test. Event position 14 means byte 28, where the three state bytes begin, so a
  // record there would be overwritten when they are set.
  const Patch kCases[] = {
      {"format byte", 1, {13}},
      {"event position past the end", 26, {0xFF, 0xFF}},
      {"state bytes past the end", 18, {0xFF, 0xFF}},
      {"template position past the end", rec + 14, {0xFF, 0xFF}},
      {"13 slots", tpl + 4, {13 << 2}},
      {"slot position past the end", tpl + 9, {0xFF}},
      {"5 attributes", slot0 + 4, {5}},
      {"slot argument 20", slot1 + 2, {20}},
      {"attribute reads argument 20", slot1 + 9, {20}},
      {"state-byte index 3 of 3", slot0 + 17, {3}},
      {"shared variable 1 of 1", slot1 + 16, {0x81}},
      {"condition names argument 20", conds + 1, {20}},
      {"preferred list of 255", preferred, {255}},
      {"condition masks past the end", tpl + 6, {40}},
      {"a record over the state bytes, written in place", 24, {14, 0}},
      {"shared variables over the next record", tpl6 + 5, {1}},
  };
  ASSERT_TRUE(Load(good)) << "the untouched table loads";
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Without a restart, the good table loaded above would cause a refusal by its id bytes alone
    // and hide whether the patch was noticed.
    Start(0);
    EXPECT_FALSE(Load(Patched(good, c)));
  }
  // Covers every shorter length from 0 up to one byte missing. Each piece is a buffer of its own,
  // so nothing valid follows the cut.
  for (size_t n = 0; n < good.size(); ++n) {
    Start(0);
    EXPECT_FALSE(Load(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(n)))) << "cut at " << n;
  }
  // Keys, duplicate id bytes and a full table list.
  Start(0);
  // Keys run from 0 to 7. The table loaded with key 7 and the seven in the loop fill all eight
  // places; the refused loads take none. The seven share key 0, so only the id bytes have to
  // differ.
  EXPECT_FALSE(Load(good, 8));
  EXPECT_TRUE(Load(good, 7));
  EXPECT_FALSE(Load(good, 1)) << "same id bytes";
  for (uint8_t a = 10; a < 17; ++a) EXPECT_TRUE(Table(Tab({Ev(1)}, a)));
  EXPECT_FALSE(Table(Tab({Ev(1)}, 20))) << "no free table";
  // Registration sets the state bytes to 255.
  Start(0);
  ASSERT_TRUE(Load(good));
  // The three state bytes sit at 28 to 30 of the buffer handed over, so the change shows in the
  // test's own copy.
  EXPECT_EQ(mem_.back()[28], 255);
  EXPECT_EQ(mem_.back()[30], 255);
}

SpeechBankDesc FullBank() {
  SpeechBankDesc b = UnitBank(1, 4, 3, {1, 2, 3, 4});
  b.selection = true;
  b.takes = 2;
  // Phrase 2 becomes an alias of phrase 0 and has no data of its own, only its attribute value.
  b.phrases[2] = SpeechPhraseDesc{0, {3}, {}, {}};
  return b;
}

TEST_F(SpeechTest, BankRefusedWhenAnyPartRunsPastItsContentsOrTheRingIsUsed) {
  const std::vector<uint8_t> good = BankBytes(FullBank());
  // entries at 12 (4 x 3 bytes), masks at 24, selection at 28 (2 bytes), ring at 30 (4), takes at 34.
  ASSERT_EQ(good.size(), 35u);
  // Entries are stored high byte first. A set top bit marks an alias and the rest names its
  // target, so {0x80, 2} points phrase 3 at phrase 2, itself an alias. In the ring, the first byte
  // is the index and the others are places that must hold 255 while unused.
  const Patch kCases[] = {
      {"ring byte not 255", 31, {7}},
      {"ring index not 0", 30, {1}},
      {"alias names an alias", 12 + 3 * 3, {0x80, 2}},
      {"alias past the phrases", 12 + 2 * 3, {0x80, 4}},
      {"offset falls", 12 + 3 * 3, {0, 0}},
      {"offset passes the end", 12 + 3 * 3, {0, 9}},
      {"phrase count past the end", 5, {40}},
      {"takes past the end", 10, {9, 0}},
  };
  EXPECT_GE(Register(good), 0);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A refused bank takes no slot, which is why the good ones registered after these cases get 1
    // to 7 in order.
    EXPECT_EQ(Register(Patched(good, c)), -1);
  }
  for (size_t n = 0; n < good.size(); ++n)
    EXPECT_EQ(Register(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(n))), -1) << "cut at " << n;
  for (int i = 1; i < 8; ++i) EXPECT_EQ(Register(good), i);
  EXPECT_EQ(Register(good), -1) << "no free slot";
}

// One event and one bank typed as bytes.
TEST_F(SpeechTest, TypedFixtureLoadsAndSpeaks) {
  // The bytes are written by hand, so the loader's idea of the layout is checked without help from
  // the writer used by the other tests.
  std::vector<uint8_t> table = {
      3, 12, 0, 0, 0, 0, 0, 0, kA, kB, 0, 0, 0, 0, 0, 0,  // format, id bytes
      1, 0, 0, 0, 0, 0, 0, 0,                             // 1 event, no state bytes
      14, 0, 0, 0,                                        // the record at 28 bytes
      7, 0, 0, 0, 1, 0, 1, 0, 0, 100, 0, 0,               // event 7: 1 template, chance 100
      4, 0, 0, 0,                                         // template at +16
      1, 100, 0, 0, 4, 0, 0, 0, 7, 0, 0, 0,               // weight 1, 1 slot at +28
      5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // bank key 5, kind 0
  };
  // The phrases start at units 0 and 2 and end at 3, with units of 256 bytes: 512 bytes at offset
  // 0 and 256 bytes at offset 512. The random choice may fall on either, so both are accepted
  // below.
  std::vector<uint8_t> bank = {5, 0, 9, 0, 0, 2, 0, 0, 3, 0, 0xFF, 0xFF, 0, 0, 0, 2};  // 2 phrases, end 3
  ASSERT_TRUE(Load(table, 3));
  ASSERT_EQ(Register(bank), 0);
  ASSERT_TRUE(Post(7, {11}));
  // The channel is the key the table was loaded with, here 3. The result is the number of phrases
  // spoken.
  ASSERT_EQ(RunSpeechChannel(3), 1);
  const SpeechPlayRequest& r = gPlayed.at(0);
  EXPECT_TRUE((r.byteOffset == 0 && r.byteSize == 512) || (r.byteOffset == 512 && r.byteSize == 256))
      << r.byteOffset << " " << r.byteSize;
  EXPECT_EQ(r.bankSlot, 0);
  EXPECT_EQ(r.eventId, Id(7));
  EXPECT_EQ(r.tableKey, 3);
  EXPECT_EQ(r.subKey, 9);
  EXPECT_EQ(r.idByteB, kB);
}

// ---- the edge cases ----

TEST_F(SpeechTest, ChanceQueuesAgainstTheFirstDraw) {
  // The same generator state each time: start, then skip `skip` draws.
  int zeroSeen = 0;
  for (int skip = 0; skip < 600; ++skip) {
    SCOPED_TRACE(skip);
    Start(0);
    for (int i = 0; i < skip; ++i) SpeechRandom();
    // This is the draw the post will make once the generator has been restarted and moved on by
    // the same number of steps.
    const uint32_t r = RandomBelow(100);
    for (const int8_t chance : {int8_t{0}, int8_t{100}, int8_t{-1}, int8_t{50}}) {
      Start(0);
      SpeechEventDesc e = Ev(1);
      e.chance = chance;
      ASSERT_TRUE(Table(Tab({e})));
      for (int i = 0; i < skip; ++i) SpeechRandom();
      // The comparison is signed and includes equality. A draw of 0 passes chance 0, a draw of 50
      // passes chance 50, and -1 lets nothing through; compared as unsigned, -1 would let
      // everything through.
      EXPECT_EQ(Post(1), static_cast<int32_t>(r) <= chance) << "chance " << int{chance};
    }
    zeroSeen += r == 0;
  }
  EXPECT_GT(zeroSeen, 0) << "no draw gave 0: the chance-0 row proved nothing";
}

TEST_F(SpeechTest, FullQueueTakesTheFirstSameChannelEntryOfNoHigherPriority) {
  std::vector<SpeechEventDesc> ch0;
  // Events 3 and 17 have priority 3 and the rest 5. Posting 17 to the full queue passes over entry
  // 0, which has 5, and entry 1, which belongs to channel 1 although it has only 1, and takes
  // entry 2, whose priority is equal.
  for (uint16_t n = 1; n <= 17; ++n) ch0.push_back(Ev(n, n == 3 || n == 17 ? 3 : 5));
  ASSERT_TRUE(Table(Tab(ch0), 0));
  ASSERT_TRUE(Table(Tab({Ev(2, 1)}, 9), 1));
  for (uint16_t n = 1; n <= 16; ++n) ASSERT_TRUE(n == 2 ? Post(2, {}, 9) : Post(n)) << n;
  ASSERT_EQ(SpeechQueuedCountForTest(), 16);
  EXPECT_TRUE(Post(17));
  EXPECT_EQ(SpeechEntryEventForTest(2), 17) << "entry 1 is channel 1's, entry 0 outranks it";
  EXPECT_EQ(SpeechEntryEventForTest(1), 2);
  EXPECT_EQ(SpeechPrimaryCountForTest(0), 15);
  EXPECT_FALSE(Post(18)) << "unknown event";
}

TEST_F(SpeechTest, RandomNoRepeatOfTwoAlternates) {
  std::vector<int32_t> picks;
  for (int i = 0; i < 500; ++i) {
    // With two choices and no repeats the picks must alternate. The calls with key 8 in between
    // would break that if all keys shared one memory.
    picks.push_back(RandomNoRepeat(2, 7));
    RandomNoRepeat(2, 8);  // another key's picks do not count
  }
  for (size_t i = 1; i < picks.size(); ++i) ASSERT_NE(picks[i], picks[i - 1]) << i;
}

// ---- posting ----

TEST_F(SpeechTest, PostingEvictsAndCounts) {
  SpeechEventDesc shortLived = Ev(1, 1);
  shortLived.lifetime = 2;
  SpeechEventDesc follow = Ev(2, 1);
  // Flag 32 makes the event a follow-up: it attaches to the last primary posted and is not chosen
  // by itself.
  follow.flags = 32;
  ASSERT_TRUE(Table(Tab({shortLived, follow, Ev(3, 9), Ev(4, 1), Ev(5, 1)})));
  ASSERT_EQ(Bank(UnitBank(1, 4)), 0);

  // A follow-up with no primary is dropped.
  EXPECT_FALSE(Post(2));
  EXPECT_EQ(SpeechQueuedCountForTest(), 0);

  // Expired primary preferred, its chain removed with it.
  ASSERT_TRUE(Post(1));
  ASSERT_TRUE(Post(2));
  // Fourteen more fill the queue's 16 entries. Their priority of 9 protects them from event 4,
  // which has 1, so only the expired entry can make room.
  for (int i = 0; i < 14; ++i) ASSERT_TRUE(Post(3));
  gNow = 10;
  EXPECT_TRUE(Post(4));
  EXPECT_EQ(SpeechEntryEventForTest(0), 4);
  EXPECT_EQ(SpeechEntryEventForTest(1), -1) << "the expired entry's follow-up went with it";
  // 16 less the expired entry and its follow-up, plus the new event.
  EXPECT_EQ(SpeechQueuedCountForTest(), 15);

  // Then a same-channel primary of no higher priority, freed alone.
  ASSERT_TRUE(Post(2));  // entry 1, follow-up of entry 0 (event 4)
  EXPECT_TRUE(Post(5));
  EXPECT_EQ(SpeechEntryEventForTest(0), 5);
  EXPECT_EQ(SpeechEntryEventForTest(1), 2) << "its follow-up stays";
  EXPECT_EQ(SpeechQueuedCountForTest(), 16);

  // A follow-up that finds no entry removes the last primary and its chain.
  FlushSpeechQueues();
  for (int i = 0; i < 15; ++i) ASSERT_TRUE(Post(3));
  ASSERT_TRUE(Post(4));  // the last primary, priority 1: nothing else is evictable
  EXPECT_FALSE(Post(2));
  EXPECT_EQ(SpeechEntryEventForTest(15), -1);
  EXPECT_EQ(SpeechQueuedCountForTest(), 15);
  EXPECT_EQ(SpeechPrimaryCountForTest(0), 15);
}

TEST_F(SpeechTest, SameTickPostsChooseTheLaterAndPostsFromThePlayCallbackAreDropped) {
  std::vector<SpeechEventDesc> evs;
  for (uint16_t n = 1; n <= 3; ++n) {
    evs.push_back(Ev(n));
    evs.back().flags = 4;  // kept when a newer one is chosen
  }
  ASSERT_TRUE(Table(Tab(evs)));
  ASSERT_EQ(Bank(UnitBank(1, 4)), 0);
  gNow = 5;
  for (uint16_t n = 1; n <= 3; ++n) ASSERT_TRUE(Post(n));
  // Starts at -1, so the 0 checked below shows that the callback ran and that its post was
  // refused.
  int posted = -1;
  gOnPlay = [&] { posted = PostSpeechEvent(Id(1), 0, nullptr); };
  std::vector<int> order;
  for (int i = 0; i < 3; ++i) {
    // The posts have equal priority and age, so the latest goes first. Flag 4 keeps the other two
    // queued, and each run takes one of them.
    EXPECT_EQ(RunSpeechChannel(0), 1);
    const std::vector<int> e = Events();
    order.insert(order.end(), e.begin(), e.end());
  }
  EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(posted, 0);
  EXPECT_EQ(SpeechQueuedCountForTest(), 0);
}

// ---- choosing ----

TEST_F(SpeechTest, ChoosingOrder) {
  SpeechEventDesc shortLived = Ev(4, 9);
  // Posted at tick 4 and looked at on tick 8, its age of 4 exceeds the lifetime of 3, so its top
  // priority no longer counts.
  shortLived.lifetime = 3;
  SpeechEventDesc kept = Ev(5, 1);
  kept.flags = 4;
  SpeechEventDesc leader = Ev(10, 1);
  leader.preferred = {20};
  ASSERT_TRUE(Table(Tab({Ev(1, 2), Ev(2, 5), Ev(3, 5), shortLived, kept, leader, Ev(20, 1), Ev(30, 9)})));
  ASSERT_EQ(Bank(UnitBank(1, 4)), 0);

  // Highest priority, then the smallest age; older primaries go unless kept.
  gNow = 1;
  ASSERT_TRUE(Post(5));
  ASSERT_TRUE(Post(1));
  ASSERT_TRUE(Post(2));
  gNow = 2;
  ASSERT_TRUE(Post(3));
  gNow = 4;
  ASSERT_TRUE(Post(4));  // expires at 8
  gNow = 8;
  EXPECT_EQ(RunSpeechChannel(0), 1);
  EXPECT_EQ(Events(), (std::vector<int>{3})) << "4 expired; 3 is younger than 2";
  EXPECT_EQ(SpeechQueuedCountForTest(), 1) << "1 and 2 removed, 5 kept";
  EXPECT_EQ(RunSpeechChannel(0), 1);
  EXPECT_EQ(Events(), (std::vector<int>{5}));

  // The preferred-next list narrows the choice only when one of its events is queued.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    FlushSpeechQueues();
    ASSERT_TRUE(Post(10));
    ASSERT_EQ(RunSpeechChannel(0), 1);
    // Empties the record of event 10, so that the check below sees only the event spoken after it.
    Events();
    if (round == 0) {
      // Event 20 has priority 1 against 9 for event 30, so in this round only the preferred list
      // can make it win.
      ASSERT_TRUE(Post(20));
    }
    ASSERT_TRUE(Post(30));
    EXPECT_EQ(RunSpeechChannel(0), 1);
    EXPECT_EQ(Events(), (std::vector<int>{round == 0 ? 20 : 30}));
  }
}

TEST_F(SpeechTest, FollowUpChainsBuildInOrderUpToEightItems) {
  std::vector<SpeechEventDesc> evs = {Ev(1)};
  for (uint16_t n = 2; n <= 11; ++n) {
    evs.push_back(Ev(n, 1, n == 11 ? 99 : 1));  // event 11 has no bank
    evs.back().flags = 32;
  }
  ASSERT_TRUE(Table(Tab(evs)));
  ASSERT_EQ(Bank(UnitBank(1, 16)), 0);
  ASSERT_TRUE(Post(1));
  for (uint16_t n = 2; n <= 10; ++n) ASSERT_TRUE(Post(n));
  // Ten events are queued but eight are built. Numbers 9 and 10 are dropped with the chain and not
  // saved for later, as the empty queue shows.
  EXPECT_EQ(RunSpeechChannel(0), 8);
  EXPECT_EQ(Events(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(SpeechQueuedCountForTest(), 0);

  // A failing follow-up stops the chain; the built part is spoken on the next run.
  ASSERT_TRUE(Post(1));
  ASSERT_TRUE(Post(2));
  ASSERT_TRUE(Post(11));
  ASSERT_TRUE(Post(3));
  // This run reports 0 because the chain broke at event 11, though 1 and 2 were already built. The
  // next run speaks those two, and event 3, behind the failure, is not heard.
  EXPECT_EQ(RunSpeechChannel(0), 0);
  EXPECT_EQ(RunSpeechChannel(0), 2);
  EXPECT_EQ(Events(), (std::vector<int>{1, 2}));
}

// ---- building ----

TEST_F(SpeechTest, TemplateOrderFollowsWeights) {
  // Weights 1, 2 and 1 * 4 = 4; the zero-weight template is never first.
  SpeechEventDesc e = Ev(1);
  e.templates = {Tpl({Slot(4)}, 0), Tpl({Slot(1)}, 1), Tpl({Slot(2)}, 2), Tpl({Slot(3)}, 0x21)};
  ASSERT_TRUE(Table(Tab({e})));
  for (uint16_t k = 1; k <= 4; ++k) ASSERT_GE(Bank(UnitBank(k, 1)), 0);
  int firsts[4] = {};
  const int runs = 10000;
  for (int i = 0; i < runs; ++i) {
    ASSERT_TRUE(Post(1));
    ASSERT_EQ(RunSpeechChannel(0), 1);
    // The banks with keys 1 to 4 were registered in order into slots 0 to 3, so the slot tells
    // which template was used.
    ++firsts[gPlayed.at(0).bankSlot];
    gPlayed.clear();
  }
  const double share[4] = {1 / 7.0, 2 / 7.0, 4 / 7.0, 0};
  for (int k = 0; k < 4; ++k) {
    // The spread of a yes-or-no count over 10,000 runs. For weight 1 of 7 the mean is about 1429
    // and sigma about 35, so the limit is about 175. At share 0 the limit shrinks to 0.5, which
    // demands a count of exactly zero.
    const double mean = runs * share[k], sigma = std::sqrt(runs * share[k] * (1 - share[k]));
    EXPECT_NEAR(firsts[k], mean, 5 * sigma + 0.5) << "bank " << k;
  }
  // Zero weights follow in stored order when the weighted ones fail.
  SpeechEventDesc z = Ev(2);
  // No bank has key 9, so the only weighted template fails each time and the first zero-weight
  // one, with the bank in slot 1, must be taken.
  z.templates = {Tpl({Slot(9)}, 3), Tpl({Slot(2)}, 0), Tpl({Slot(3)}, 0)};
  ASSERT_TRUE(Table(Tab({z}, 40)));
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(Post(2, {}, 40));
    ASSERT_EQ(RunSpeechChannel(0), 1);
    EXPECT_EQ(gPlayed.at(0).bankSlot, 1);
    gPlayed.clear();
  }
}

TEST_F(SpeechTest, TemplatesPassConditionsPresenceChanceRepeatsAndModes) {
  // Conditions: masks paired with the event's condition entries, argument 1.
  SpeechEventDesc cond = Ev(1);
  cond.conditions = {{0, 1, 0}};
  cond.templates = {Tpl({Slot(1)}), Tpl({Slot(2)}), Tpl({Slot(3)})};
  cond.templates[0].conditionMasks = {4};
  cond.templates[1].conditionMasks = {0};
  // Weight 0 puts this template and the next behind the weighted one, so the bank heard shows how
  // far the search had to go.
  cond.templates[1].weight = 0;
  cond.templates[2].weight = 0;  // no masks: fails while conditions exist
  // Presence: argument 1 nonzero (bit 1), argument 2 not -1 (bit 2).
  SpeechEventDesc pres = Ev(2);
  pres.presence = true;
  // Two bits for each argument say how its presence is tested: 1 for nonzero, 2 for not -1.
  // Arguments 5 and 7 set bits 1 and 2, which is pattern 6; 5 and -1 set only bit 1, which is
  // pattern 2; 0 and -1 match neither template.
  pres.presenceDesc = 1u << 2 | 2u << 4;
  pres.templates = {Tpl({Slot(1)}), Tpl({Slot(2)})};
  pres.templates[0].pattern = 6;
  pres.templates[1].pattern = 2;
  SpeechEventDesc never = Ev(3);
  never.templates[0].chance = 0;
  SpeechEventDesc limited = Ev(4);
  limited.repeats = 2;
  SpeechEventDesc modes = Ev(5);
  modes.templates = {Tpl({Slot(1)}), Tpl({Slot(2)}), Tpl({Slot(3)})};
  modes.templates[0].mode = 1;  // channel mode 2 only
  modes.templates[1].mode = 2;  // not in mode 2
  modes.templates[2].mode = 3;  // never
  ASSERT_TRUE(Table(Tab({cond, pres, never, limited, modes, Ev(6)})));
  for (uint16_t k = 1; k <= 3; ++k) ASSERT_EQ(Bank(UnitBank(k, 1)), k - 1);
  const struct {
    const char* name;
    uint16_t event;
    std::vector<int32_t> args;
    int32_t mode;
    int32_t bank;  // -1: nothing spoken
  } kCases[] = {
      {"condition mask meets the argument", 1, {4}, 0, 0},
      {"condition mask misses: a zero mask passes", 1, {8}, 0, 1},
      {"presence: both", 2, {5, 7}, 0, 0},
      {"presence: second is -1", 2, {5, -1}, 0, 1},
      {"presence: neither", 2, {0, -1}, 0, -1},
      {"template chance 0", 3, {}, 0, -1},
      {"repeat 1", 4, {}, 0, 0},
      {"repeat 2", 4, {}, 0, 0},
      {"repeat 3 over the limit", 4, {}, 0, -1},
      {"another event resets the count", 6, {}, 0, 0},
      {"repeat again", 4, {}, 0, 0},
      {"mode 0 skips the mode-2 template", 5, {}, 0, 1},
      {"mode 2 takes it", 5, {}, 2, 0},
  };
  // The rows run on one engine and their order matters: the repeat count of event 4 carries from
  // row to row until event 6 sets it back.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SetSpeechChannelModeForTest(0, c.mode);
    ASSERT_TRUE(Post(c.event, c.args));
    EXPECT_EQ(RunSpeechChannel(0), c.bank >= 0 ? 1 : 0);
    EXPECT_EQ(gPlayed.empty() ? -1 : gPlayed[0].bankSlot, c.bank);
    gPlayed.clear();
  }
}

TEST_F(SpeechTest, SlotKindsAndAttributes) {
  // Kind 1: sub-key = argument 1; kind 2: take = argument 1; argument 2 is a mask.
  SpeechEventDesc bySub = Ev(1);
  bySub.templates = {Tpl({Slot(1, {}, 1, 1)})};
  SpeechEventDesc byTake = Ev(2);
  byTake.templates = {Tpl({Slot(2, {}, 2, 1)})};
  SpeechEventDesc byMask = Ev(3);
  // The attribute reads argument 2 as a bit mask, and a phrase fits when the bit numbered by its
  // value is set.
  byMask.templates = {Tpl({Slot(3, {{2, 0, 0xFFFFFFFFu}})})};
  ASSERT_TRUE(Table(Tab({bySub, byTake, byMask})));
  SpeechBankDesc sub3 = UnitBank(1, 1), sub4 = UnitBank(1, 1);
  sub3.sub = 3;
  sub4.sub = 4;
  SpeechBankDesc takes = UnitBank(2, 2);
  takes.takes = 3;
  takes.phrases[0].takeBits = {true, true, false};
  takes.phrases[1].takeBits = {false, true, false};
  // The takes are stored one after another, each holding both phrases, so a play starts at take *
  // 512 + phrase * 256. Take 1 of phrase 1 is therefore at 768.
  for (auto& ph : takes.phrases) ph.data = {ph.data[0], ph.data[0], ph.data[0]};
  // On many processors a 32-bit shift by 33 acts like a shift by 1, so without a range check the
  // value 33 would match the same masks as 1.
  SpeechBankDesc masked = UnitBank(3, 3, 0, {32, 33, 1});  // values past 31 never match
  ASSERT_EQ(Bank(sub3), 0);
  ASSERT_EQ(Bank(sub4), 1);
  ASSERT_EQ(Bank(takes), 2);
  ASSERT_EQ(Bank(masked), 3);
  const struct {
    const char* name;
    uint16_t event;
    std::vector<int32_t> args;
    std::vector<int64_t> offsets;  // byte offsets allowed; empty: nothing spoken
  } kCases[] = {
      {"sub-key 4", 1, {4}, {0}},
      {"sub-key 5 missing", 1, {5}, {}},
      {"take 1: both phrases", 2, {1}, {512, 768}},
      {"take 0: phrase 0 only", 2, {0}, {0}},
      {"take 2: no take bit", 2, {2}, {}},
      {"take 3 past the count", 2, {3}, {}},
      {"take -1", 2, {-1}, {}},
      {"value 1 in the mask", 3, {0, -1}, {512}},
      {"value 1 not in the mask", 3, {0, ~2}, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Repeated because the choice between two fitting phrases is random.
    for (int run = 0; run < 6; ++run) {
      ASSERT_TRUE(Post(c.event, c.args));
      EXPECT_EQ(RunSpeechChannel(0), c.offsets.empty() ? 0 : 1);
      if (!c.offsets.empty()) {
        const auto& r = gPlayed.at(0);
        EXPECT_NE(std::find(c.offsets.begin(), c.offsets.end(), r.byteOffset), c.offsets.end()) << r.byteOffset;
        EXPECT_EQ(r.byteSize, 256);
        if (c.event == 1) {
          // Both banks with key 1 would play from offset 0, so only the slot shows that sub-key 4
          // was the one used.
          EXPECT_EQ(r.bankSlot, 1);
        }
      }
      gPlayed.clear();
      FlushSpeechQueues();
    }
  }
}

TEST_F(SpeechTest, RecentRingAndLeastRecentlyHeard) {
  ASSERT_TRUE(Table(Tab({Ev(1)})));
  SpeechBankDesc b = UnitBank(1, 3, 4);
  ASSERT_EQ(Bank(b), 0);
  std::vector<int64_t> heard;
  for (int i = 0; i < 9; ++i) {
    ASSERT_TRUE(Post(1));
    ASSERT_EQ(RunSpeechChannel(0), 1);
    heard.push_back(Heard().at(0));
  }
  // The ring has more places than there are phrases, so a phrase not heard yet is taken while
  // there is one; after that the same order of three repeats.
  EXPECT_NE(heard[0], heard[1]);
  EXPECT_NE(heard[1], heard[2]);
  EXPECT_NE(heard[0], heard[2]);
  for (size_t i = 3; i < heard.size(); ++i) EXPECT_EQ(heard[i], heard[i - 3]) << "the least recently heard";
  // The ring lives in the registered bytes: 9 pushes into 4 places leave the index at 1.
  const std::vector<uint8_t>& hdr = mem_.back();
  const size_t ring = 20;  // three 2-byte entries, no attributes, padded
  // The index names the place to be written next. Push number n, counted from 0, goes to place n %
  // 4, so the last one, 8, is in place 0 and the one before it in place 3.
  EXPECT_EQ(hdr[ring], 1);
  EXPECT_EQ(hdr[ring + 1], heard[8]);
  EXPECT_EQ(hdr[ring + 4], heard[7]);
}

TEST_F(SpeechTest, SharedVariablesAndStateBytesAgree) {
  // Slot A sets shared variable 0, slot B compares with it: only value 3 agrees.
  SpeechTemplateDesc t = Tpl({Slot(1, {{254, 0x80, 0}}), Slot(2, {{255, 0x80, 0}})});
  t.sharedVars = 1;
  SpeechEventDesc shared = Ev(1);
  shared.templates = {t};
  // Event 2 stores its phrase's value in state byte 0; event 3 must match it.
  SpeechEventDesc store = Ev(2);
  store.templates = {Tpl({Slot(1, {{254, 0, 0}})})};
  SpeechEventDesc match = Ev(3);
  match.templates = {Tpl({Slot(2, {{255, 0, 0}})})};
  SpeechTableDesc d = Tab({shared, store, match});
  d.states = 1;
  ASSERT_TRUE(Table(d));
  ASSERT_EQ(Bank(UnitBank(1, 3, 0, {1, 2, 3})), 0);
  ASSERT_EQ(Bank(UnitBank(2, 3, 0, {4, 3, 5})), 1);
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(Post(1));
    ASSERT_EQ(RunSpeechChannel(0), 2);
    // Value 3 belongs to phrase 2 of the first bank and phrase 1 of the second, the only pair that
    // agrees, so the random choice has no effect.
    EXPECT_EQ(Heard(), (std::vector<int64_t>{2, 1}));
  }
  // Nothing has stored into the state byte yet, so it still holds the 255 set when the table was
  // loaded.
  EXPECT_TRUE(Post(3));
  EXPECT_EQ(RunSpeechChannel(0), 0) << "state byte 255 matches no phrase";
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(Post(2));
    ASSERT_EQ(RunSpeechChannel(0), 1);
    const int64_t stored = Heard().at(0) + 1;  // bank 1's values are 1, 2, 3
    ASSERT_TRUE(Post(3));
    if (stored != 3) {
      EXPECT_EQ(RunSpeechChannel(0), 0) << "no phrase of bank 2 has value " << stored;
    } else {
      ASSERT_EQ(RunSpeechChannel(0), 1);
      EXPECT_EQ(Heard().at(0), 1);
    }
    FlushSpeechQueues();
  }
}

TEST_F(SpeechTest, CombinationSearchIsBounded) {
  // 12 slots of 16 candidates: slot 0's values are 0..15, the others' 16..31, all
  // on one shared variable, so no combination agrees (16^12 of them).
  std::vector<SpeechSlotDesc> slots;
  for (uint16_t k = 1; k <= 12; ++k) slots.push_back(Slot(k == 1 ? 1 : 2, {{254, 0x80, 0}}));
  SpeechTemplateDesc t = Tpl(slots);
  t.sharedVars = 1;
  SpeechEventDesc e = Ev(1);
  e.templates = {t};
  ASSERT_TRUE(Table(Tab({e})));
  std::vector<uint8_t> low, high;
  for (uint8_t v = 0; v < 16; ++v) {
    low.push_back(v);
    high.push_back(static_cast<uint8_t>(v + 16));
  }
  ASSERT_EQ(Bank(UnitBank(1, 16, 0, low)), 0);
  ASSERT_EQ(Bank(UnitBank(2, 16, 0, high)), 1);
  ASSERT_TRUE(Post(1));
  // That this call returns at all is the point of the test: trying 16^12, about 2.8e14,
  // combinations would not finish.
  EXPECT_EQ(RunSpeechChannel(0), 0);
}

TEST_F(SpeechTest, ChannelModeOne) {
  // Mode 1: an event with flag bit 0 below the table's minimum priority is skipped,
  // and phrases are chosen by combination within the duration limit (hundredths).
  SpeechEventDesc gated = Ev(1, 3);
  gated.flags = 1;
  SpeechEventDesc pair = Ev(3);
  // Both slots use the same bank and may take the same phrase, so phrase 0 twice is a valid pair.
  pair.templates = {Tpl({Slot(1), Slot(1)})};
  SpeechTableDesc d = Tab({gated, Ev(2, 2), pair});
  d.minPriority = 5;
  d.durationLimit = 3;
  ASSERT_TRUE(Table(d));
  SpeechBankDesc b = UnitBank(1, 2);
  b.phrases[1].data[0].resize(2048);  // 4.6 hundredths at 44,100 bytes a second; phrase 0 has 0.58
  ASSERT_EQ(Bank(b), 0);
  const struct {
    const char* name;
    int32_t mode;
    // Event 2 has an even lower priority but lacks flag bit 0, so the minimum of 5 does not stop
    // it in mode 1.
    int first;
  } kGate[] = {{"mode 0: priority wins", 0, 1}, {"mode 1: below the minimum, skipped", 1, 2}};
  for (const auto& c : kGate) {
    SCOPED_TRACE(c.name);
    SetSpeechChannelModeForTest(0, c.mode);
    ASSERT_TRUE(Post(1));
    ASSERT_TRUE(Post(2));
    ASSERT_EQ(RunSpeechChannel(0), 1);
    EXPECT_EQ(Events(), (std::vector<int>{c.first}));
    FlushSpeechQueues();
  }
  bool longHeard[2] = {};
  for (int32_t mode = 0; mode < 2; ++mode) {
    SCOPED_TRACE(mode);
    SetSpeechChannelModeForTest(0, mode);
    for (int i = 0; i < 8; ++i) {
      ASSERT_TRUE(Post(3));
      ASSERT_EQ(RunSpeechChannel(0), 2);
      // Phrase 0 twice lasts about 1.2 hundredths and fits the limit of 3. Any pair with phrase 1
      // lasts more than 5, so hearing phrase 1 means the limit was not applied.
      for (int64_t p : Heard()) longHeard[mode] |= p == 1;
    }
  }
  EXPECT_TRUE(longHeard[0]) << "mode 0 takes no duration limit";
  EXPECT_FALSE(longHeard[1]) << "two short phrases are the only pair within 3 hundredths";
}

// ---- speaking ----

TEST_F(SpeechTest, SpeakingResolvesAliasesAndClearsSelectionBits) {
  // Phrase 1 is an alias of phrase 0, which runs 2 units to phrase 2.
  SpeechBankDesc alias = UnitBank(1, 3);
  alias.phrases[0].data[0].resize(512);
  alias.phrases[1] = SpeechPhraseDesc{0, {}, {}, {}};
  ASSERT_EQ(Bank(alias), 0);
  // Six phrases in 3 partitions: seed 4 selects partition 1, phrases 2 and 3.
  SpeechBankDesc part = UnitBank(2, 6);
  part.selection = true;
  part.partitions = 3;
  // The seed sets which partition is selected, so changing it would change the phrases expected
  // below. The restart also empties the bank slots, and the alias bank is registered again.
  Start(4);
  ASSERT_TRUE(Table(Tab({Ev(1), Ev(2, 1, 2)})));
  ASSERT_EQ(Bank(alias), 0);
  ASSERT_EQ(Bank(part), 1);
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(Post(1));
    ASSERT_EQ(RunSpeechChannel(0), 1);
    const SpeechPlayRequest r = gPlayed.at(0);
    gPlayed.clear();
    EXPECT_TRUE((r.byteOffset == 0 && r.byteSize == 512) || (r.byteOffset == 512 && r.byteSize == 256))
        << r.byteOffset << " " << r.byteSize;
  }
  std::vector<int64_t> heard;
  // The bank has no phrase left for the third event, so that run speaks nothing and adds nothing
  // to the list.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(Post(2));
    const int32_t n = RunSpeechChannel(0);
    if (n == 1) heard.push_back(Heard().at(0));
    FlushSpeechQueues();
  }
  ASSERT_EQ(heard.size(), 2u) << "two phrases selected, each cleared once spoken";
  EXPECT_EQ(heard[0] + heard[1], 5);
  EXPECT_NE(heard[0], heard[1]);
  // The selection bytes follow the 12-byte header and six 2-byte entries. Speaking changes them in
  // the buffer that was registered, which is the last one kept.
  const std::vector<uint8_t>& hdr = mem_.back();
  EXPECT_EQ(hdr[12 + 6 * 2], 3) << "partition count";
  EXPECT_EQ(hdr[12 + 6 * 2 + 1], 0) << "selection bits cleared";
}

TEST_F(SpeechTest, OffsetsAndSizesIn64Bits) {
  // One phrase of 32,767 units of 65,536 bytes in three takes: take 1 ends past
  // 2^31 and take 2 starts there; neither fits a part-file source.
  std::vector<uint8_t> bank = {7, 0, 0, 0, 0, 1, 0, 255, 0xFF, 0x7F, 3, 0, 0, 0, 0, 0, 0x07};
  SpeechEventDesc e = Ev(1, 1, 7);
  e.templates = {Tpl({Slot(7, {}, 2, 1)})};
  ASSERT_TRUE(Table(Tab({e})));
  ASSERT_EQ(Register(bank), 0);
  for (int32_t take = 0; take < 3; ++take) {
    SCOPED_TRACE(take);
    ASSERT_TRUE(Post(1, {take}));
    EXPECT_EQ(RunSpeechChannel(0), take == 0 ? 1 : 0);
    if (take == 0) {
      EXPECT_EQ(gPlayed.at(0).byteOffset, 0);
      // 2,147,418,112 bytes, which is 65,536 short of 2^31, so take 0 fits. Take 1 begins at that
      // offset and is as long again, so it and take 2 are refused.
      EXPECT_EQ(gPlayed.at(0).byteSize, int64_t{32767} * 65536);
    }
    gPlayed.clear();
  }
}

TEST_F(SpeechTest, FlushEmptiesEverything) {
  SpeechEventDesc f = Ev(2);
  f.flags = 32;
  ASSERT_TRUE(Table(Tab({Ev(1), f})));
  ASSERT_TRUE(Post(1));
  ASSERT_TRUE(Post(2));
  FlushSpeechQueues();
  EXPECT_EQ(SpeechQueuedCountForTest(), 0);
  EXPECT_EQ(SpeechPrimaryCountForTest(0), 0);
  // The flush also forgets which primary came last; otherwise this follow-up would attach to an
  // entry that has been removed.
  EXPECT_FALSE(Post(2)) << "no last primary after a flush";
  EXPECT_EQ(SelectAndBuildSpeech(0), 0);
  ShutdownSpeechEngine();
  // After shutdown, posting and running a channel are still allowed and do nothing.
  EXPECT_FALSE(Post(1));
  EXPECT_EQ(RunSpeechChannel(0), 0);
}

}  // namespace
