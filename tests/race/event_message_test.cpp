/*
 * Pins down the bit layout of the event message header and the limits on encoding, copying and
 * reading a record. From the top, the word holds category (4 bits), delivery (2), session type
 * (4), subtype (6), length (10) and slot (6). EncodeHeader takes the session type from gGame, so
 * tests set that before they encode. The length field can carry 1023 while the payload holds 196
 * bytes, which is why several tests use lengths beyond the record.
 */
#include "race/event_message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/trace.h"
#include "tests/support/test_support.h"

#include "tests/race/race_fixture.h"

namespace {

using racetest::RaceTest;

TEST_F(RaceTest, HeaderOfSnapshotForSlot5InRace) {
  gGame.sessionType = 7;
  EventMessage m;
  ASSERT_TRUE(m.EncodeHeader(1, 0, 52, 5, EventMessage::FloatBits(12.5f), 0));
  // The word is 1 << 28 | 7 << 22 | 52 << 6 | 5, with delivery and subtype 0. The origin is not
  // part of it and stays at -1 for a message built here.
  EXPECT_EQ(m.header, 0x11C00D05u);
  EXPECT_EQ(m.Time(), 12.5f);
  EXPECT_EQ(m.origin, -1);
}

TEST_F(RaceTest, HeaderEncodeTable) {
  // Expected words computed outside this code base from the field formula.
  const struct {
    const char* name;
    int category, delivery, session, subtype, length, slot;
    uint32_t header;
  } cases[] = {
      {"snapshot", 1, 0, 7, 0, 52, 5, 0x11C00D05u},   {"green flag", 4, 3, 5, 38, 0, 63, 0x4D66003Fu},
      {"visual state", 2, 2, 0, 2, 18, 47, 0x280204AFu}, {"pit request", 6, 1, 8, 1, 1, 48, 0x66010070u},
      {"every top", 15, 3, 15, 63, 196, 0, 0xFFFF3100u},  {"weather sound", 3, 2, 1, 6, 1, 63, 0x3846007Fu},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gGame.sessionType = c.session;
    EventMessage m;
    ASSERT_TRUE(m.EncodeHeader(c.category, c.subtype, c.length, c.slot, 0, c.delivery));
    // For the green flag row: 4 << 28 | 3 << 26 | 5 << 22 | 38 << 16 | 0 << 6 | 63 = 0x4D66003F.
    EXPECT_EQ(m.header, c.header);
    EXPECT_EQ(m.Category(), c.category);
    EXPECT_EQ(m.Delivery(), c.delivery);
    EXPECT_EQ(m.SessionType(), c.session);
    EXPECT_EQ(m.Subtype(), c.subtype);
    EXPECT_EQ(m.Length(), c.length);
    EXPECT_EQ(m.Slot(), c.slot);
  }
}

TEST_F(RaceTest, HeaderDecodeByMask) {
  const struct {
    uint32_t header;
    int category, delivery, session, subtype, length, slot;
  } cases[] = {
      {0xFFFFFFFFu, 15, 3, 15, 63, 1023, 63},
      {0x00000000u, 0, 0, 0, 0, 0, 0},
      {0x0000FFC0u, 0, 0, 0, 0, 1023, 0},  // a length field past the payload decodes as carried
      {0x11C00D05u, 1, 0, 7, 0, 52, 5},
      {0x80000001u, 8, 0, 0, 0, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    EventMessage m;
    m.header = c.header;
    EXPECT_EQ(m.Category(), c.category);
    EXPECT_EQ(m.Delivery(), c.delivery);
    EXPECT_EQ(m.SessionType(), c.session);
    EXPECT_EQ(m.Subtype(), c.subtype);
    EXPECT_EQ(m.Length(), c.length);
    EXPECT_EQ(m.Slot(), c.slot);
    // Length() reports the field as carried, up to 1023; PayloadLength() is the one that is
    // bounded by the record.
    EXPECT_LE(m.PayloadLength(), 196);
  }
}

// A value outside its field's width would spill into the next field: refused.
TEST_F(RaceTest, HeaderRefusesOutOfRangeFields) {
  const struct {
    const char* name;
    int category, subtype, length, slot, delivery, session;
  } cases[] = {
      {"category 16", 16, 0, 0, 0, 0, 7}, {"negative category", -1, 0, 0, 0, 0, 7},
      {"subtype 64", 1, 64, 0, 0, 0, 7},  {"length 197", 1, 0, 197, 0, 0, 7},
      {"length -1", 1, 0, -1, 0, 0, 7},   {"slot 64", 1, 0, 0, 64, 0, 7},
      {"delivery 4", 1, 0, 0, 0, 4, 7},   {"session 16", 1, 0, 0, 0, 0, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gGame.sessionType = c.session;
    EventMessage m;
    // Starts from a nonzero word, so the zero below shows that a refusal clears the header and
    // does not just leave it alone.
    m.header = 0x12345678u;
    EXPECT_FALSE(m.EncodeHeader(c.category, c.subtype, c.length, c.slot, 0, c.delivery));
    EXPECT_EQ(m.header, 0u);  // category 0: ignored by every reader
  }
}

TEST_F(RaceTest, CopyTakesLengthPlusHeadAndOrigin) {
  EventMessage src = Make(4, 7, 15, 63, 0xAABBCCDDu);
  for (int i = 0; i < 196; ++i) src.payload[i] = static_cast<uint8_t>(i + 1);
  src.origin = 9;
  EventMessage dst;
  // The source bytes run from 1 to 196, so 0xEE (238) cannot come from them and marks each byte
  // that was left untouched.
  std::memset(dst.payload, 0xEE, sizeof dst.payload);
  dst.Copy(src);
  EXPECT_EQ(dst.header, src.header);
  EXPECT_EQ(dst.word1, 0xAABBCCDDu);
  EXPECT_EQ(dst.origin, 9);
  EXPECT_EQ(0, std::memcmp(dst.payload, src.payload, 15));
  for (int i = 15; i < 196; ++i) ASSERT_EQ(dst.payload[i], 0xEE) << i;  // not copied

  // A length field past the record copies only what the record holds.
  src.header |= 0x3FFu << 6;
  dst.Copy(src);
  EXPECT_EQ(0, std::memcmp(dst.payload, src.payload, 196));
}

TEST_F(RaceTest, FromBytesReadsLittleEndianAndRefusesShortInput) {
  // Header 0x11C00D05 (52-byte snapshot of slot 5), time 1.0f, then the payload.
  std::vector<uint8_t> bytes = {0x05, 0x0D, 0xC0, 0x11, 0x00, 0x00, 0x80, 0x3F};
  for (int i = 0; i < 52; ++i) bytes.push_back(static_cast<uint8_t>(i));
  EventMessage m;
  ASSERT_TRUE(EventMessage::FromBytes(bytes.data(), bytes.size(), 4, &m));
  EXPECT_EQ(m.header, 0x11C00D05u);
  EXPECT_EQ(m.Time(), 1.0f);
  EXPECT_EQ(m.payload[51], 51);
  EXPECT_EQ(m.origin, 4);

  // The header and time take 8 bytes and the payload 52, so 60 are needed and 59 are refused.
  EXPECT_FALSE(EventMessage::FromBytes(bytes.data(), bytes.size() - 1, 4, &m));  // truncated payload
  EXPECT_FALSE(EventMessage::FromBytes(bytes.data(), 7, 4, &m));                 // no header
  // A full record is 4 + 4 + 196 + 4 = 208 bytes: header, time word, payload and origin.
  std::vector<uint8_t> record(208, 0);
  record[1] = 0xFF;  // length field 1023: past the record
  record[0] = 0xC0;
  EXPECT_FALSE(EventMessage::FromBytes(record.data(), record.size(), 4, &m));
  // A full record's own origin word is the sender's claim: the receiver's node holds.
  std::vector<uint8_t> full(208, 0);
  // The origin word begins at offset 8 + 196 = 204. The 7 written there must lose to the 4 passed
  // in.
  full[204] = 0x07;
  ASSERT_TRUE(EventMessage::FromBytes(full.data(), full.size(), 4, &m));
  EXPECT_EQ(m.origin, 4);
}

// A peer can send any number of bad records: the log takes the first eight, then
// each power of two.
TEST_F(RaceTest, MalformedRecordsWriteFewLogLines) {
  swtest::ScopedTempDir dir;
  dir.Enter();
  gTrace.ReadCommandLine("trace=1", "Log\\");
  const uint8_t shortRecord[7] = {};
  EventMessage m;
  for (int i = 0; i < 1000; ++i) EXPECT_FALSE(EventMessage::FromBytes(shortRecord, sizeof shortRecord, 4, &m));
  // The trace has to be closed before its file is read back, so that the lines are in it.
  gTrace.Close();
  std::string log;
  ASSERT_TRUE(swtest::ReadFile(dir.Join("Log/trace.txt"), log));
  const auto lines = std::count(log.begin(), log.end(), '\n') - 1;  // after the level line
  EXPECT_GE(lines, 1);
  // This is an upper bound: if earlier refusals had already raised the count to 3, records 4-8 and
  // the six powers would give 11 lines.
  EXPECT_LE(lines, 14);  // records 1-8, 16, 32, 64, 128, 256, 512
}

TEST_F(RaceTest, PayloadReadsStayWithinLength) {
  EventMessage m = Make(4, 8, 8, 3);
  const uint8_t p[8] = {0x78, 0x56, 0x34, 0x12, 0xFE, 0xFF, 0x01, 0x80};
  std::memcpy(m.payload, p, 8);
  uint32_t u = 0;
  int16_t s = 0;
  int8_t b = 0;
  EXPECT_TRUE(m.ReadU32(0, &u));
  EXPECT_EQ(u, 0x12345678u);
  EXPECT_TRUE(m.ReadS16(4, &s));
  EXPECT_EQ(s, -2);
  EXPECT_TRUE(m.ReadS16(6, &s));
  EXPECT_EQ(s, static_cast<int16_t>(0x8001));
  EXPECT_TRUE(m.ReadS8(4, &b));
  EXPECT_EQ(b, -2);
  // Bytes 5 to 8 would be needed, but the length is 8 and the last valid index 7. The payload
  // array itself is longer, so the message's length is the limit being tested.
  EXPECT_FALSE(m.ReadU32(5, &u));
  EXPECT_FALSE(m.ReadS16(7, &s));
  EXPECT_FALSE(m.ReadS8(8, &b));
  EXPECT_FALSE(m.ReadS8(-1, &b));
}

}  // namespace
