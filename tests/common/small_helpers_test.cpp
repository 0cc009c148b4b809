// The bounded copy, the path parts and the byte order every subsystem shares: one table each for
// the edges (empty, exact fit, one over, embedded separators).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/ascii.h"
#include "common/byte_order.h"
#include "common/owned_string.h"
#include "common/path_parts.h"

namespace {

TEST(CopyCut, CutsToFitTerminatesAndZeroFills) {
  struct Row {
    const char* src;
    size_t size;
    const char* want;
  } rows[] = {
      {"", 4, ""},         {nullptr, 4, ""},    {"abc", 4, "abc"},  // exact fit
      {"abcd", 4, "abc"},  // one over
      {"abcdef", 1, ""},   {"a\\b", 8, "a\\b"},
  };
  for (const Row& r : rows) {
    char buf[8];
    std::memset(buf, 'x', sizeof buf);
    CopyCut(buf, r.size, r.src);
    EXPECT_STREQ(buf, r.want) << (r.src ? r.src : "(null)") << " in " << r.size;
    for (size_t i = std::strlen(r.want); i < r.size; ++i) EXPECT_EQ(buf[i], 0) << i;
    for (size_t i = r.size; i < sizeof buf; ++i) EXPECT_EQ(buf[i], 'x') << "wrote past the size at " << i;
  }
  char untouched = 'x';
  CopyCut(&untouched, 0, "abc");
  EXPECT_EQ(untouched, 'x');
  CopyCut(nullptr, 4, "abc");  // no destination: nothing

  char field[4];
  CopyField(field, "abcdef");
  EXPECT_STREQ(field, "abc");
}

TEST(PathParts, NameFolderAndStem) {
  struct Row {
    const char* path;
    const char* name;
    const char* folder;
    const char* stem;
  } rows[] = {
      {"", "", "", ""},
      {"Oval.scn", "Oval.scn", "", "Oval"},
      {"Season04\\Tracks\\Oval.SCN", "Oval.SCN", "Season04\\Tracks\\", "Oval"},
      {"Season04\\Tracks\\", "", "Season04\\Tracks\\", ""},
      {"a.b\\c", "c", "a.b\\", "c"},  // a dot in a folder is not an extension
      {"x\\file.tar.gz", "file.tar.gz", "x\\", "file.tar"},
      {"a/b.c", "a/b.c", "", "a/b"},  // game paths separate with '\' only
  };
  for (const Row& r : rows) {
    EXPECT_STREQ(FileNamePart(r.path), r.name) << r.path;
    EXPECT_EQ(FolderOf(r.path), r.folder) << r.path;
    EXPECT_EQ(StemName(r.path), r.stem) << r.path;
  }
  EXPECT_STREQ(FileNamePart(nullptr), "");
  EXPECT_EQ(FolderOf(nullptr), "");
}

// Host names may separate with '/' as well; the extension is cut only in the file name.
TEST(PathParts, AnySeparatorAndWithoutExtension) {
  struct Row {
    const char* path;
    const char* name;    // any separator
    const char* folder;  // any separator
    const char* stem;    // any separator
    const char* bare;    // WithoutExtension, game separator
  } rows[] = {
      {"", "", "", "", ""},
      {"Oval.scn", "Oval.scn", "", "Oval", "Oval"},
      {"a/b.c", "b.c", "a/", "b", "a/b"},
      {"a\\b/c.d\\e.f", "e.f", "a\\b/c.d\\", "e", "a\\b/c.d\\e"},
      {"a.b\\c", "c", "a.b\\", "c", "a.b\\c"},  // a dot in a folder is not an extension
      {"x/", "", "x/", "", "x/"},
      {"x\\file.tar.gz", "file.tar.gz", "x\\", "file.tar", "x\\file.tar"},
      {".gal", ".gal", "", "", ""},
  };
  for (const Row& r : rows) {
    EXPECT_STREQ(FileNamePart(r.path, kAnySeparator), r.name) << r.path;
    EXPECT_EQ(FolderOf(r.path, kAnySeparator), r.folder) << r.path;
    EXPECT_EQ(StemName(r.path, kAnySeparator), r.stem) << r.path;
    EXPECT_EQ(WithoutExtension(r.path), r.bare) << r.path;
  }
  EXPECT_EQ(WithoutExtension(nullptr), "");
  EXPECT_EQ(WithoutExtension("a/b.c", kAnySeparator), "a/b");
}

// Little-endian values at any offset; the byte rows are Python's struct.pack('<H'/'<I').
TEST(ByteOrder, LittleEndianAtAnyOffset) {
  struct Row {
    uint32_t value;
    int width;
    uint8_t bytes[4];
  } rows[] = {
      {0, 2, {0x00, 0x00}},       {1, 2, {0x01, 0x00}},
      {0x1234, 2, {0x34, 0x12}},  {0x8000, 2, {0x00, 0x80}},  // high bit: no sign
      {0xFFFF, 2, {0xFF, 0xFF}},  {0x12345678, 4, {0x78, 0x56, 0x34, 0x12}},
      {0x80000000u, 4, {0x00, 0x00, 0x00, 0x80}}, {0xFFFFFFFFu, 4, {0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.value);
    uint8_t buf[8];
    std::memset(buf, 0xAA, sizeof buf);
    uint8_t* at = buf + 1;  // odd: no alignment needed
    if (r.width == 2) {
      WriteU16(at, r.value);
      EXPECT_EQ(ReadU16(at), r.value);
    } else {
      WriteU32(at, r.value);
      EXPECT_EQ(ReadU32(at), r.value);
    }
    EXPECT_EQ(std::memcmp(at, r.bytes, static_cast<size_t>(r.width)), 0);
    EXPECT_EQ(buf[0], 0xAA);
    EXPECT_EQ(buf[1 + r.width], 0xAA) << "wrote past the value";
  }
  uint8_t two[3] = {0, 0, 0xAA};
  WriteU16(two, 0x12345u);  // only the low 16 bits
  EXPECT_EQ(two[0], 0x45);
  EXPECT_EQ(two[1], 0x23);
  EXPECT_EQ(two[2], 0xAA);
  const uint8_t f[4] = {0x00, 0x00, 0xC0, 0xBF}, d[8] = {0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F};
  EXPECT_EQ(ReadF32(f), -1.5f);
  EXPECT_EQ(ReadF64(d), 0.1);
}

TEST(AsciiStartsWithNoCase, Prefixes) {
  struct Row {
    const char* text;
    const char* prefix;
    bool want;
  } rows[] = {
      {"Save\\Bob.PLR", "SAVE\\", true}, {"SAVE", "save", true},   // exact fit
      {"SAV", "SAVE", false},                {"", "", true},           {"abc", "", true},
      {"Sav\\e", "SAVE", false},           {"\xe9t\xe9", "\xc9", false},  // only ASCII letters fold
  };
  for (const Row& r : rows) EXPECT_EQ(AsciiStartsWithNoCase(r.text, r.prefix), r.want) << r.text << " / " << r.prefix;
}

TEST(AsciiContainsNoCase, Substrings) {
  struct Row {
    const char* hay;
    const char* needle;
    bool want;
  } rows[] = {
      {"Pit This Lap? (Y/N)", "pit", true}, {"MILE/OVAL", "oval", true}, {"OVAL", "OVAL", true},  // whole
      {"OVA", "OVAL", false},               {"", "", true},              {"x", "", true},
      {"", "a", false},                     {"ab", "ba", false},
  };
  for (const Row& r : rows) EXPECT_EQ(AsciiContainsNoCase(r.hay, r.needle), r.want) << r.hay << " / " << r.needle;
}

}  // namespace
