#include "common/file_checksum.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"

// The expected values were computed once with a few lines of /usr/bin/python3 written
// from the scheme's description (FNV-1a 32-bit, basis 0x811C9DC5 XOR (a << 8 | b),
// prime 0x01000193), not from this code.
TEST(FileChecksumTest, KnownVectors) {
  swtest::ScopedTempDir dir;
  dir.Enter();
  std::string ramp;
  for (int r = 0; r < 100; ++r)
    for (int c = 0; c < 256; ++c) ramp.push_back(static_cast<char>(c));
  ASSERT_TRUE(swtest::WriteFile(dir.Join("empty.bin"), ""));
  ASSERT_TRUE(swtest::WriteFile(dir.Join("Data/Line.txt"), "Stellwyn race server\r\n"));
  ASSERT_TRUE(swtest::WriteFile(dir.Join("ramp.bin"), ramp));
  const struct {
    const char* path;
    uint8_t a, b;
    uint32_t sum;
  } cases[] = {
      {"empty.bin", 0x12, 0x34, 0x811C8FF1u},
      {"DATA\\line.TXT", 0x12, 0x34, 0xF9798A3Au},
      {"DATA\\line.TXT", 0x56, 0x78, 0xEB68995Eu},  // another pair, another value
      {"DATA\\line.TXT", 0x00, 0x00, 0x708164A6u},
      {"ramp.bin", 0xA5, 0x5A, 0xBC17289Fu},  // longer than one read buffer
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    uint32_t sum = 1;
    EXPECT_TRUE(FileChecksum(c.path, c.a, c.b, sum));
    EXPECT_EQ(sum, c.sum);
  }
}

TEST(FileChecksumTest, MissingFileIsFalseAndZero) {
  swtest::ScopedTempDir dir;
  dir.Enter();
  uint32_t sum = 123;
  EXPECT_FALSE(FileChecksum("no\\such.file", 1, 2, sum));
  EXPECT_EQ(sum, 0u);
  sum = 123;
  EXPECT_FALSE(FileChecksum(nullptr, 1, 2, sum));
  EXPECT_EQ(sum, 0u);
}
