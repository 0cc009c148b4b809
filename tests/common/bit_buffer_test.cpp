/*
 * Checks a growable buffer that lays bit fields back to back and keeps a table of their first bits
 * and widths. Tests add fields with AddField, which reports the new field's index, then compare
 * the byte size, used bits and table capacity with values worked out by hand. They also cover
 * growth in steps, clearing, the 16-bit limits of the table, reserving and copying. A refused
 * field has to leave the buffer as it was.
 */
#include "common/bit_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/trace.h"
#include "tests/support/test_support.h"

namespace {
// A failed ASSERT leaves only this helper, so the calling test carries on after it.
void ExpectField(const BitBuffer& b, uint32_t index, uint16_t first, uint16_t width) {
  BitBuffer::Field f{};
  ASSERT_TRUE(b.GetField(index, f));
  EXPECT_EQ(f.first_bit, first);
  EXPECT_EQ(f.width_bits, width);
}
}  // namespace

// 20 bits need 3 bytes, which the step of 4 rounds up to 4; 40 bits need 5, rounded up to 8.
TEST(BitBufferTest, GrowsByWholeStepsAndPlacesFieldsBackToBack) {
  BitBuffer b(4, 4, 1, 1);
  int32_t i0 = -1, i1 = -1;
  ASSERT_TRUE(b.AddField(20, i0));
  EXPECT_EQ(b.SizeBytes(), 4u);
  ASSERT_TRUE(b.AddField(20, i1));
  EXPECT_EQ(b.SizeBytes(), 8u);
  EXPECT_EQ(i0, 0);
  EXPECT_EQ(i1, 1);
  ExpectField(b, 1, 20, 20);
  EXPECT_EQ(b.UsedBits(), 40u);
  EXPECT_EQ(b.FieldCapacity(), 2);
  BitBuffer::Field f{};
  EXPECT_FALSE(b.GetField(2, f));
}

TEST(BitBufferTest, ZeroStepsActAsOne) {
  BitBuffer b(0, 0, 0, 0);
  int32_t i = -1;
  ASSERT_TRUE(b.AddField(9, i));
  EXPECT_EQ(b.SizeBytes(), 2u);
  EXPECT_EQ(b.FieldCapacity(), 1);
  ASSERT_TRUE(b.AddField(8, i));
  EXPECT_EQ(b.SizeBytes(), 3u);
  EXPECT_EQ(b.FieldCapacity(), 2);
}

TEST(BitBufferTest, NewFieldsAreClearedOverStaleBits) {
  BitBuffer b(2, 1, 4, 1);
  int32_t i = -1;
  ASSERT_TRUE(b.AddField(4, i));
  // Bits count from the low end of a byte, so the second field covers the high half of byte 0 and
  // the low half of byte 1. Filling both bytes with ones shows the clear stopping at each edge.
  b.Data()[0] = 0xFF;
  b.Data()[1] = 0xFF;
  ASSERT_TRUE(b.AddField(8, i));  // bits 4..11
  EXPECT_EQ(b.Data()[0], 0x0F);   // the first field's bits stay
  EXPECT_EQ(b.Data()[1], 0xF0);   // bits past the new field stay as they were
}

TEST(BitBufferTest, FieldsPastTheLimitsAreRefusedAndLogged) {
  swtest::ScopedTempDir dir;
  dir.Enter();
  gTrace.ReadCommandLine("trace=1", "Log\\");
  const struct {
    const char* name;
    std::vector<uint32_t> widths;  // the last one is the field under test
    bool ok;
  } cases[] = {
      {"width of 65535 bits", {65535}, true},
      {"width past 16 bits (a field of 128,000 bytes)", {8, 128000u * 8}, false},
      {"starting at bit 65535", {65535, 1}, true},
      {"starting at bit 65536", {65535, 1, 1}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BitBuffer b(4, 4, 1, 1);
    int32_t i = -1;
    for (size_t k = 0; k + 1 < c.widths.size(); ++k) ASSERT_TRUE(b.AddField(c.widths[k], i));
    // Taken after the setup fields are in, so a refusal can be shown to change nothing.
    const uint32_t count = b.Count(), used = b.UsedBits(), size = b.SizeBytes();
    EXPECT_EQ(b.AddField(c.widths.back(), i), c.ok);
    if (!c.ok) {
      EXPECT_EQ(b.Count(), count);
      EXPECT_EQ(b.UsedBits(), used);
      EXPECT_EQ(b.SizeBytes(), size);
    }
  }
  // Closed before the log is read back, so that the messages are in the file.
  gTrace.Close();
  std::string log;
  swtest::ReadFile(dir.Join("Log/trace.txt"), log);
  // 128,000 * 8 = 1,024,000 bits; cut to 16 bits the width would read as 40,960.
  EXPECT_NE(log.find("BitBuffer: field of 1024000 bits"), std::string::npos) << log;
  EXPECT_NE(log.find("at bit 65536"), std::string::npos) << log;
}

TEST(BitBufferTest, ReserveStopsAtTheGrowthLimit) {
  BitBuffer b(0, 1000, 0, 1);
  EXPECT_TRUE(b.ReserveBits(BitBuffer::kMaxGrowBytes * 8));
  EXPECT_EQ(b.SizeBytes(), BitBuffer::kMaxGrowBytes);
  BitBuffer c(0, 1000, 0, 1);
  EXPECT_FALSE(c.ReserveBits(BitBuffer::kMaxGrowBytes * 8 + 1));
  EXPECT_EQ(c.SizeBytes(), 0u);  // unchanged
}

TEST(BitBufferTest, AssignCopiesDataTableAndCounts) {
  BitBuffer src(2, 2, 2, 2);
  int32_t i = -1;
  src.AddField(5, i);
  src.AddField(7, i);
  src.AddField(3, i);
  src.Data()[0] = 0xA5;
  BitBuffer dst(1, 1, 1, 1);
  ASSERT_TRUE(dst.Assign(src));
  EXPECT_EQ(dst.SizeBytes(), src.SizeBytes());
  EXPECT_EQ(dst.Count(), 3u);
  // 5 + 7 + 3 = 15 bits, which puts the third field at bit 12.
  EXPECT_EQ(dst.UsedBits(), 15u);
  EXPECT_EQ(dst.Data()[0], 0xA5);
  ExpectField(dst, 2, 12, 3);
  ASSERT_TRUE(dst.AddField(1, i));  // the steps came along: grows like the source would
  EXPECT_EQ(i, 3);
}
