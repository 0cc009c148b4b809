/*
 * Pins down the wire form of transport packets and the behaviour of their payload, copy and
 * destination set. Expected headers and frames are literal bytes, so a changed packing fails even
 * if writer and reader still agree with each other. A frame is two 16-bit little-endian lengths,
 * for header and payload, then the four header bytes and the payload, at most 1540 bytes in all.
 */
#include "net/transport/packet.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
std::vector<uint8_t> Header(const TransportPacket& p) { return {p.HeaderBytes(), p.HeaderBytes() + 4}; }
using Bytes = std::vector<uint8_t>;
}  // namespace

TEST(PacketHeaderTest, LiteralBytes) {
  const struct {
    const char* name;
    uint32_t user, kind, reliable, channel;
    int32_t value;
    Bytes bytes;
  } cases[] = {
      {"reliable user ch2 v7", 1, 0, 1, 2, 7, {0x01, 0x06, 0x00, 0x0E}},
      {"user unreliable ch1 v2000", 1, 0, 0, 1, 2000, {0x01, 0x08, 0xBE, 0x00}},
      {"sys 1", 0, 1, 0, 2, 65535, {0x00, 0xF5, 0xFF, 0x0F}},
      {"sys 2", 0, 2, 0, 1, 65535, {0x80, 0xF8, 0xFF, 0x0F}},
      {"sys 3", 0, 3, 1, 2, 65535, {0x80, 0xF7, 0xFF, 0x0F}},
      {"sys 4", 0, 4, 1, 1, 65535, {0x40, 0xFA, 0xFF, 0x0F}},
      {"sys 5", 0, 5, 1, 1, 65535, {0x40, 0xFB, 0xFF, 0x0F}},
      {"sys 6", 0, 6, 1, 2, 65535, {0xC0, 0xF6, 0xFF, 0x0F}},
      {"sys 7", 0, 7, 1, 2, 65535, {0xC0, 0xF7, 0xFF, 0x0F}},
      {"sys 8", 0, 8, 1, 2, 65535, {0x20, 0xF6, 0xFF, 0x0F}},
      {"sys 9", 0, 9, 1, 2, 65535, {0x20, 0xF7, 0xFF, 0x0F}},
      {"sys 10", 0, 10, 1, 2, 65535, {0xA0, 0xF6, 0xFF, 0x0F}},
      {"sys 11", 0, 11, 0, 2, 65535, {0xA0, 0xF5, 0xFF, 0x0F}},
      {"sys 12", 0, 12, 0, 2, 65535, {0x60, 0xF4, 0xFF, 0x0F}},
      {"sys 13 v500", 0, 13, 0, 1, 500, {0x60, 0x09, 0xF8, 0x02}},
      {"sys 14 v500", 0, 14, 0, 3, 500, {0xE0, 0x0C, 0xF8, 0x02}},
      {"sys 15", 0, 15, 0, 3, 65535, {0xE0, 0xFD, 0xFF, 0x0F}},
      {"value -1 masks to 65535", 1, 0, 0, 0, -1, {0x01, 0xF0, 0xFF, 0x0F}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TransportPacket p;
    p.SetHeader(c.user, c.kind, c.reliable, c.channel, c.value);
    EXPECT_EQ(Header(p), c.bytes);
    // Reading the fields back from the literal bytes.
    TransportPacket q;
    // The second packet reads the table's bytes, not the first packet's output, so a fault in the
    // writer cannot hide one in the reader.
    q.SetHeaderBytes(c.bytes.data());
    EXPECT_EQ(q.User(), c.user);
    EXPECT_EQ(q.Kind(), c.kind);
    EXPECT_EQ(q.Reliable(), c.reliable);
    EXPECT_EQ(q.Channel(), c.channel);
    // The value is kept as 16 bits, so -1 reads back as 65535.
    EXPECT_EQ(q.Value(), static_cast<uint32_t>(c.value) & 0xFFFF);
  }
  TransportPacket reset;
  reset.SetHeader(0, 9, 1, 3, 77);
  reset.Reset();
  // A reset header is not all zeros: its first byte is 01, whatever was set before.
  EXPECT_EQ(Header(reset), (Bytes{0x01, 0x00, 0x00, 0x00}));
}

TEST(PacketFrameTest, AcceptanceTable) {
  // Builds a frame of `total` bytes that claims header length h and payload length n. The three
  // are independent, so the claims can disagree with the real size; below four bytes there is no
  // room for the lengths and only filler is left.
  auto frame = [](uint16_t h, uint16_t n, size_t total) {
    Bytes f(total, 0xAB);
    if (total >= 4) {
      f[0] = static_cast<uint8_t>(h);
      f[1] = static_cast<uint8_t>(h >> 8);
      f[2] = static_cast<uint8_t>(n);
      f[3] = static_cast<uint8_t>(n >> 8);
    }
    return f;
  };
  // The size rule is 4 + h + n == total. The largest frame gives 4 + 4 + 1532 = 1540, and the
  // mismatch claims 18 bytes but has 17. Header length 3 does add up, 4 + 3 + 5 = 12, so it needs
  // a check of its own.
  const struct {
    const char* name;
    Bytes bytes;
    FrameCheck result;
  } cases[] = {
      {"empty payload", frame(4, 0, 8), FrameCheck::Ok},
      {"largest", frame(4, 1532, 1540), FrameCheck::Ok},
      {"1541 bytes", frame(4, 1533, 1541), FrameCheck::TooLong},
      {"length mismatch", frame(4, 10, 17), FrameCheck::LengthMismatch},
      {"three bytes", frame(4, 0, 3), FrameCheck::TooShort},
      // Passes the size rule, but no correct peer sends it: dropped, not delivered.
      {"header length 3", frame(3, 5, 12), FrameCheck::BadHeaderLength},
      {"header length 0", frame(0, 0, 4), FrameCheck::BadHeaderLength},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CheckFrame(c.bytes.data(), static_cast<int32_t>(c.bytes.size())), c.result);
    TransportPacket p;
    // ReadFrame only says yes or no, and has to agree with CheckFrame, which gives the reason.
    EXPECT_EQ(p.ReadFrame(c.bytes.data(), static_cast<int32_t>(c.bytes.size())), c.result == FrameCheck::Ok);
  }
}

TEST(PacketFrameTest, WriteReadAndLimits) {
  TransportPacket p;
  p.SetHeader(1, 0, 1, 2, 7);
  const uint8_t payload[] = {'h', 'i', '!'};
  p.SetPayload(payload, 3);
  uint8_t out[kMaxFrameBytes];
  int32_t n = 0;
  ASSERT_TRUE(p.WriteFrame(out, sizeof out, n));
  // Eleven bytes: lengths 4 and 3, the header, then the text without a terminator.
  EXPECT_EQ(Bytes(out, out + n), (Bytes{4, 0, 3, 0, 0x01, 0x06, 0x00, 0x0E, 'h', 'i', '!'}));
  TransportPacket q;
  ASSERT_TRUE(q.ReadFrame(out, n));
  EXPECT_EQ(q.Value(), 7u);
  EXPECT_EQ(q.payload.Length(), 3);

  Bytes big(1533, 1);  // 8 + 1533 = 1541: the sender refuses it
  p.SetPayload(big.data(), static_cast<int32_t>(big.size()));
  EXPECT_FALSE(p.WriteFrame(out, sizeof out, n));
  // The length is set to 0 on refusal, so the 11 from the earlier write cannot be taken for a new
  // frame.
  EXPECT_EQ(n, 0);
}

TEST(PacketTest, ReadResultsAndCopy) {
  TransportPacket fresh;
  // Filled with 9 because the payload below starts with 1: even a partial copy would show in the
  // first byte.
  uint8_t buf[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  int32_t len = -1;
  // A packet that was never given a payload has its own result, distinct from a buffer that is too
  // small.
  EXPECT_EQ(fresh.Read(buf, sizeof buf, len), kReadNoStorage);

  TransportPacket p;
  const uint8_t payload[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  p.SetPayload(payload, 9);
  // Nine bytes do not fit in eight, and Read refuses rather than cutting the payload short.
  EXPECT_EQ(p.Read(buf, 8, len), kReadTooSmall);
  EXPECT_EQ(buf[0], 9);  // untouched
  uint8_t big[16];
  EXPECT_EQ(p.Read(big, sizeof big, len), kReadCopied);
  EXPECT_EQ(len, 9);
  EXPECT_EQ(big[8], 9);

  p.SetHeader(1, 0, 1, 3, 1234);
  p.sender = 5;
  p.resend_countdown_ms = 40;
  p.spare = 3;
  TransportPacket c;
  // A copy carries the sender and the resend countdown as well as header and payload.
  ASSERT_TRUE(c.CopyFrom(p));
  EXPECT_EQ(c.sender, 5);
  EXPECT_EQ(c.Value(), 1234u);
  EXPECT_EQ(c.Channel(), 3u);
  EXPECT_EQ(c.resend_countdown_ms, 40);
  EXPECT_EQ(c.spare, 3);
  EXPECT_EQ(c.payload.Length(), 9);
}

TEST(DestinationSetTest, NodesAndAddresses) {
  DestinationSet s;
  // AddNode tells whether the id was already there, not whether it was added: false the first
  // time, true for the duplicate, which is not stored again.
  EXPECT_FALSE(s.AddNode(4));
  EXPECT_TRUE(s.AddNode(4));
  s.AddNode(7);
  EXPECT_EQ(s.NodeCount(), 2);
  EXPECT_EQ(s.NodeAt(1), 7);
  // An index past the end gives -1 instead of failing.
  EXPECT_EQ(s.NodeAt(2), -1);
  EXPECT_FALSE(s.Contains(3));
  s.AddAddress({0x7F000001, 3397});
  DestinationSet t;
  t.CopyFrom(s);
  t.RemoveNode(4);
  EXPECT_EQ(t.NodeCount(), 1);
  EXPECT_EQ(t.AddressCount(), 1);
  t.all_nodes = true;
  // With all_nodes set, Contains accepts an id that is not in the list, which holds only 7 here.
  EXPECT_TRUE(t.Contains(3));
  t.Clear();
  // Clear has to drop the flag too, or an emptied set would still mean every node.
  EXPECT_FALSE(t.all_nodes);
  EXPECT_EQ(t.AddressCount() + t.NodeCount(), 0);
}
