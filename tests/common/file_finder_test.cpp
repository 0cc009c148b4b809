/*
 * Checks the search that collects files matching a wildcard, in one folder or its whole tree, and
 * steps through them. Search fills the list, Sort may reorder it, and First and Next move a
 * current record that GetPath, GetBaseName and GetFindData describe. Recorded paths use
 * backslashes and are either full or relative to the searched folder. The tests build small trees
 * in a temporary working folder and compare whole lists, so order matters as much as content. The
 * two text helpers for caseless finding and wildcard matching are checked at the end.
 */
#include "common/file_finder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/data_file.h"
#include "platform/fs.h"
#include "tests/support/test_support.h"

namespace {

class FileFinderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.Enter();
    finder.ResetForTest();
    // The working folder as the finder writes it: '\' separators, no trailing one.
    cwd = plat::CurrentDir();
    // Drops the separator that CurrentDir leaves at the end, since the expected paths add their
    // own.
    cwd.pop_back();
    for (char& c : cwd)
      if (c == '/') c = '\\';
  }
  void Touch(const std::string& rel) { swtest::WriteFile(dir.Join(rel), rel); }
  // Walks the list as a caller would: First selects the first record and returns false on an empty
  // list, and Next returns false past the last.
  std::vector<std::string> Paths() {
    std::vector<std::string> out;
    for (bool more = finder.First(); more; more = finder.Next()) {
      const char* p = finder.GetPath();
      out.push_back(p ? p : "<null>");
    }
    return out;
  }
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (bool more = finder.First(); more; more = finder.Next()) out.push_back(finder.GetFindData()->name);
    return out;
  }
  swtest::ScopedTempDir dir;
  FileFinder finder;
  std::string cwd;
};

using Strings = std::vector<std::string>;

}  // namespace

TEST_F(FileFinderTest, SubFoldersComeBeforeTheFolderOwnFiles) {
  // Created out of order: the listing order is the resolver's sorted order.
  for (const char* f : {"Veh/x.veh", "Veh/B/b2.veh", "Veh/A/a.veh", "Veh/B/b1.VEH", "Veh/A/Deep/d.veh",
                        "Veh/A/notes.txt", "Veh/w.vehx", "Veh/Cup.veh/inside.veh"})
    Touch(f);
  const std::string before = plat::CurrentDir();
  // The second argument asks for sub-folders, the last for paths relative to the searched folder.
  // At each level the sub-folders are listed first, so A\Deep\d.veh comes before A\a.veh. The
  // folder Cup.veh matches the pattern too, but only the file inside it is recorded.
  finder.Search("*.veh", true, "veh\\", true);
  EXPECT_EQ(plat::CurrentDir(), before);  // searching never changes the working folder
  EXPECT_EQ(Paths(), (Strings{"A\\Deep\\d.veh", "A\\a.veh", "B\\b1.VEH", "B\\b2.veh", "Cup.veh\\inside.veh",
                              "x.veh"}));
  EXPECT_EQ(finder.GetCount(), 6);

  finder.Search("*.veh", false, "Veh\\", false);
  EXPECT_EQ(Paths(), (Strings{cwd + "\\Veh\\x.veh"}));
  finder.First();
  EXPECT_STREQ(finder.GetBaseName(), "x.veh");
  // The full path opens through the data-file layer.
  DataFile f;
  // A recorded path has to be usable as it is, backslashes and all.
  EXPECT_TRUE(f.OpenRead(finder.GetPath(), true));
}

TEST_F(FileFinderTest, RelativePathsAndFolderTexts) {
  Touch("GameData/Vehicles/Cup/file.veh");
  Touch("top.txt");
  finder.Search("*.veh", true, "gamedata\\VEHICLES\\", true);
  EXPECT_EQ(Paths(), (Strings{"Cup\\file.veh"}));
  // '/' separators and doubled ones read as the working folder would write them,
  // for the folder's own files as for its sub-folders'.
  Touch("GameData/Vehicles/top.veh");
  const struct {
    const char* folder;
    const char* as_written;
  } spellings[] = {{"GameData/Vehicles", "GameData\\Vehicles"},
                   {"GameData//Vehicles/", "GameData\\Vehicles"},
                   {"gamedata\\vehicles\\\\", "gamedata\\vehicles"}};
  for (const auto& c : spellings) {
    SCOPED_TRACE(c.folder);
    finder.Search("*.veh", true, c.folder, true);
    EXPECT_EQ(Paths(), (Strings{"Cup\\file.veh", "top.veh"}));
    finder.Search("*.veh", false, c.folder, false);
    EXPECT_EQ(Paths(), (Strings{cwd + "\\" + c.as_written + "\\top.veh"}));
  }
  std::remove(dir.Join("GameData/Vehicles/top.veh").c_str());
  // The file was removed without going through plat, so cached folder contents could still list
  // it.
  plat::ClearPathCache();
  // A relative path is the part below the searched folder, however it was spelled.
  finder.Search("*.veh", true, ".\\GameData\\Vehicles", true);
  EXPECT_EQ(Paths(), (Strings{"Cup\\file.veh"}));
  finder.First();
  EXPECT_STREQ(finder.GetBaseName(), "file.veh");
  // "." is the working folder with a '\' added.
  finder.Search("*.txt", false, nullptr, false);
  EXPECT_EQ(Paths(), (Strings{cwd + "\\top.txt"}));
  // The "." and ".." parts are resolved before the path is recorded, so they do not appear in the
  // result.
  finder.Search("*.veh", true, "GameData\\.\\Vehicles\\..\\Vehicles", false);
  EXPECT_EQ(Paths(), (Strings{cwd + "\\GameData\\Vehicles\\Cup\\file.veh"}));
}

TEST_F(FileFinderTest, AbsoluteFoldersAreRecordedAsGiven) {
  // A folder literally named "C:" stands in for a drive here.
  Touch("C:/Stuff/a.dds");
  Touch("Abs/b.dds");
  // A folder that begins with a drive counts as absolute, so the working folder is not put in
  // front of it.
  finder.Search("*.dds", false, "C:\\Stuff", false);
  EXPECT_EQ(Paths(), (Strings{"C:\\Stuff\\a.dds"}));
  // A folder from the root, as this machine writes it: '/' read as '\'.
  std::string abs_folder = dir.Join("Abs");
  for (char& c : abs_folder)
    if (c == '/') c = '\\';
  finder.Search("*.dds", false, dir.Join("Abs").c_str(), false);
  EXPECT_EQ(Paths(), (Strings{abs_folder + "\\b.dds"}));
  DataFile f;
  finder.First();
  EXPECT_TRUE(f.OpenRead(finder.GetPath(), true));
  finder.Search("*.dds", true, (dir.Join("Abs") + "/").c_str(), true);
  EXPECT_EQ(Paths(), (Strings{"b.dds"}));
}

TEST_F(FileFinderTest, MissingFolderAddsNothingAndTheNextSearchWorks) {
  Touch("Here/a.scn");
  finder.Search("*.scn", true, "Missing\\", false);
  EXPECT_EQ(finder.GetCount(), 0);
  // With nothing found there is no current record, and both getters return null instead of an old
  // one.
  EXPECT_FALSE(finder.First());
  EXPECT_EQ(finder.GetPath(), nullptr);
  EXPECT_EQ(finder.GetFindData(), nullptr);
  finder.Search("*.scn", true, "Here\\", false);
  EXPECT_EQ(Names(), (Strings{"a.scn"}));
  finder.Reset();
  EXPECT_EQ(finder.GetCount(), 0);
}

TEST_F(FileFinderTest, SortModes) {
  for (const char* f : {"S/a.veh", "S/B.veh", "S/c.veh", "S/_d.veh"}) Touch(f);
  namespace fs = std::filesystem;
  // Distinct times a second apart, oldest to newest _d, B, c, a. This differs from each of the
  // name orders below, so a mode that sorts by the wrong key is caught.
  const auto t0 = fs::file_time_type::clock::now() - std::chrono::hours(1);
  fs::last_write_time(dir.Join("S/a.veh"), t0 + std::chrono::seconds(3));
  fs::last_write_time(dir.Join("S/B.veh"), t0 + std::chrono::seconds(1));
  fs::last_write_time(dir.Join("S/c.veh"), t0 + std::chrono::seconds(2));
  fs::last_write_time(dir.Join("S/_d.veh"), t0);
  finder.Search("*.veh", false, "S\\", true);
  // The listing ignores case, which puts '_' before the letters. Mode 0 compares bytes instead:
  // 'B' is 0x42, '_' 0x5F and 'a' 0x61, so B.veh leads there.
  EXPECT_EQ(Names(), (Strings{"_d.veh", "a.veh", "B.veh", "c.veh"}));  // listing order
  // Modes 0 and 1 sort by name, up and down; 2 puts the newest first and 3 the oldest. The unknown
  // mode 9 gives the same order as 0.
  const struct {
    int mode;
    Strings names;
  } cases[] = {
      {0, {"B.veh", "_d.veh", "a.veh", "c.veh"}},  // unsigned bytes, upper case first
      {1, {"c.veh", "a.veh", "_d.veh", "B.veh"}},
      {2, {"a.veh", "c.veh", "B.veh", "_d.veh"}},
      {3, {"_d.veh", "B.veh", "c.veh", "a.veh"}},
      {9, {"B.veh", "_d.veh", "a.veh", "c.veh"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    finder.Sort(c.mode);
    EXPECT_EQ(finder.GetFindData()->name, c.names[0]);  // the first is current
    EXPECT_EQ(Names(), c.names);
  }
  // Equal keys do not keep their order: the second half's record goes first.
  fs::last_write_time(dir.Join("S/B.veh"), t0);
  finder.Search("B.veh", false, "S\\", false);
  Touch("S/b.veh2");
  // '?' stands for exactly one character, which leaves out _d.veh, and b.veh2 fails on its ending.
  finder.Search("?.veh", false, "S\\", false);
  ASSERT_EQ(finder.GetCount(), 3);
  fs::last_write_time(dir.Join("S/c.veh"), t0);
  fs::last_write_time(dir.Join("S/a.veh"), t0);
  // Searches again now that all three times are equal, so the sort works on records with the new
  // times.
  finder.Search("?.veh", false, "S\\", false);
  finder.Sort(2);
  // Listed as a, B, c. With equal times each merge takes from the second half first, so the three
  // come out as c, B, a.
  EXPECT_EQ(Names(), (Strings{"c.veh", "B.veh", "a.veh"}));
}

TEST(FindNoCase, Cases) {
  const char text[] = "C:\\Stuff\\GameData\\x";
  // "C:\Stuff\" is 9 characters long, so the match starts at offset 9.
  EXPECT_EQ(FindNoCase(text, "gamedata"), text + 9);
  EXPECT_EQ(FindNoCase(text, "GAMEDATA\\X"), text + 9);
  EXPECT_EQ(FindNoCase(text, "gamedatax"), nullptr);
  const char aab[] = "aaab";
  // The try at offset 0 fails on the third letter, and the search must resume at offset 1, not
  // after the letters already compared.
  EXPECT_EQ(FindNoCase(aab, "AAB"), aab + 1);
  // Looking for an empty text finds nothing, unlike strstr, which would return the start.
  EXPECT_EQ(FindNoCase(text, ""), nullptr);
  EXPECT_EQ(FindNoCase(static_cast<const char*>(nullptr), "a"), nullptr);
  EXPECT_EQ(FindNoCase(text, nullptr), nullptr);
}

TEST(MatchWildcard, Cases) {
  // "*.*" matches a name without a dot, and '*' also matches no characters at all. For "a*b*c" on
  // "aXbYbZc" the second star takes in "YbZ"; "aXbYcZ" fails because the Z is left over after the
  // c.
  const struct {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {{"*.veh", "x.VEH", true},  {"*.veh", "x.vehx", false}, {"*.*", "noext", true},
               {"*.rcd", ".rcd", true},   {"?.veh", "ab.veh", false}, {"a*b*c", "aXbYbZc", true},
               {"a*b*c", "aXbYcZ", false}, {"*", "", true},           {"PLAYER.PLR", "player.plr", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " " + c.name);
    EXPECT_EQ(MatchWildcard(c.pattern, c.name), c.match);
  }
}
