#include "platform/fs.h"

#include <gtest/gtest.h>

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
