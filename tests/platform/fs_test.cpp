#include "platform/fs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

TEST(PathResolver, MatchesComponentsWithoutCase) {
  swtest::ScopedTempDir dir;
  dir.Enter();
  swtest::WriteFile(dir.Join("Season04/Vehicles/x/x.veh"), "car");
  EXPECT_EQ(plat::ResolvePath("SEASON04\\VEHICLES\\X\\X.VEH"), "Season04/Vehicles/x/x.veh");
  EXPECT_EQ(plat::ResolvePath("season04\\\\vehicles\\"), "Season04/Vehicles/");
  // A new file keeps its own spelling under the existing folder.
  EXPECT_EQ(plat::ResolvePath("SEASON04\\New.TXT"), "Season04/New.TXT");
  // A file created after the folder was cached is still found (refresh on a miss).
  swtest::WriteFile(dir.Join("Season04/Later.txt"), "x");
  EXPECT_EQ(plat::ResolvePath("season04\\LATER.TXT"), "Season04/Later.txt");
  FILE* f = plat::OpenFile("SEASON04\\VEHICLES\\X\\X.VEH", "r");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(plat::ResolvePath((dir.path() + "/SEASON04").c_str()), dir.path() + "/Season04");
}

TEST(PathResolver, DotsAbsoluteTrailingAndCaseTwins) {
  swtest::ScopedTempDir dir;
  dir.Enter();
  swtest::WriteFile(dir.Join("Season04/x.veh"), "car");
  swtest::WriteFile(dir.Join("Twins/Foo.txt"), "mixed");
  swtest::WriteFile(dir.Join("Twins/FOO.TXT"), "upper");
  const struct {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"dot-dot", "SEASON04\\..\\season04\\X.VEH", "Season04/../Season04/x.veh"},
      {"leading dot", ".\\season04\\x.veh", "./Season04/x.veh"},
      {"above the folder", "..\\" + dir.path().substr(dir.path().rfind('/') + 1) + "\\SEASON04",
       "../" + dir.path().substr(dir.path().rfind('/') + 1) + "/Season04"},
      {"absolute with trailing separators", dir.path() + "/SEASON04\\\\", dir.path() + "/Season04/"},
      {"missing folder keeps the rest as given", "Nope\\SEASON04", "Nope/SEASON04"},
      // Two entries that differ only in case: the exact spelling wins, else the first
      // in byte order, so the answer never depends on the directory's order.
      {"exact twin", "twins\\Foo.txt", "Twins/Foo.txt"},
      {"exact upper twin", "twins\\FOO.TXT", "Twins/FOO.TXT"},
      {"neither twin", "twins\\foo.Txt", "Twins/FOO.TXT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plat::ResolvePath(c.in.c_str()), c.out);
  }
  plat::DirEntry info;
  ASSERT_TRUE(plat::GetFileInfo("season04\\", info));
  EXPECT_EQ(info.name, "Season04");
  EXPECT_TRUE(info.is_dir);
}

// The transport worker and the operator thread resolve paths too: lookups from
// several threads while the tree grows and the cache is emptied all stay right.
TEST(PathResolver, LookupsFromSeveralThreads) {
  swtest::ScopedTempDir dir;
  dir.Enter();
  swtest::WriteFile(dir.Join("Season04/Vehicles/Car/car.veh"), "car");
  std::vector<std::thread> readers;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&wrong, t] {
      for (int i = 0; i < 300; ++i)
        if (plat::ResolvePath("SEASON04\\vehicles\\CAR\\CAR.VEH") != "Season04/Vehicles/Car/car.veh") ++wrong[t];
    });
  for (int i = 0; i < 50; ++i) {
    swtest::WriteFile(dir.Join("Season04/Vehicles/New" + std::to_string(i) + ".veh"), "x");
    EXPECT_EQ(plat::ResolvePath(("season04\\VEHICLES\\new" + std::to_string(i) + ".VEH").c_str()),
              "Season04/Vehicles/New" + std::to_string(i) + ".veh");
    if (i % 10 == 0) plat::ClearPathCache();
  }
  for (auto& r : readers) r.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST(PathResolver, SortedListings) {
  swtest::ScopedTempDir dir;
  dir.Enter();
  for (const char* n : {"b.txt", "A.txt", "c.txt", "_z.txt"}) swtest::WriteFile(dir.Join(std::string("D/") + n), "x");
  std::vector<plat::DirEntry> entries;
  ASSERT_TRUE(plat::ListDir("d", entries));
  std::vector<std::string> names;
  for (auto& e : entries) names.push_back(e.name);
  // Case-insensitive byte order: letters compare as lower case, so "_" (0x5F) comes before "a" (0x61).
  EXPECT_EQ(names, (std::vector<std::string>{"_z.txt", "A.txt", "b.txt", "c.txt"}));
  EXPECT_FALSE(plat::ListDir("missing", entries));
}

// Links are reported as links (what they point to still describes the entry), and
// RemoveDir takes only an empty folder, never a link to one.
TEST(PathResolver, LinksInListingsAndRemoveDir) {
  swtest::ScopedTempDir dir;
  dir.Enter();
  swtest::WriteFile(dir.Join("T/folder/inner.txt"), "x");
  swtest::WriteFile(dir.Join("T/file.txt"), "x");
  ASSERT_EQ(symlink(dir.Join("T/folder").c_str(), dir.Join("T/to_folder").c_str()), 0);
  ASSERT_EQ(symlink(dir.Join("T/file.txt").c_str(), dir.Join("T/to_file").c_str()), 0);
  ASSERT_EQ(symlink(dir.Join("T/nowhere").c_str(), dir.Join("T/dangling").c_str()), 0);
  std::vector<plat::DirEntry> entries;
  ASSERT_TRUE(plat::ListDir("t", entries));
  std::vector<std::string> seen;
  for (const auto& e : entries) seen.push_back(e.name + (e.is_link ? " link" : "") + (e.is_dir ? " dir" : ""));
  EXPECT_EQ(seen, (std::vector<std::string>{"dangling link", "file.txt", "folder dir", "to_file link",
                                            "to_folder link dir"}));
  plat::DirEntry info;
  ASSERT_TRUE(plat::GetFileInfo("T\\TO_FOLDER", info));
  EXPECT_TRUE(info.is_link);
  ASSERT_TRUE(plat::GetFileInfo("T\\folder", info));
  EXPECT_FALSE(info.is_link);
  EXPECT_FALSE(plat::RemoveDir("T\\to_folder\\"));  // a link is no folder to remove
  EXPECT_FALSE(plat::RemoveDir("T\\folder"));        // not empty
  ASSERT_TRUE(plat::RemoveFile("T\\folder\\inner.txt"));
  EXPECT_TRUE(plat::RemoveDir("t\\FOLDER\\"));
  EXPECT_FALSE(plat::IsDirectory("T/folder"));
  EXPECT_FALSE(plat::RemoveDir(""));
}
