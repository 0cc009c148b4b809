// The bounded copy and the path parts every subsystem shares: one table each for
// the edges (empty, exact fit, one over, embedded separators).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/ascii.h"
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
