// Deleting a folder tree: read-only files and folders go, links go as entries
// and are never followed; the result is checked with Python's os module.
#include "frontend/delete_folder_tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/fs.h"
#include "tests/support/test_support.h"

namespace {

class DeleteTree : public ::testing::Test {
 protected:
  void SetUp() override { dir_.Enter(); }
  void TearDown() override { plat::ClearPathCache(); }
  std::string Path(const std::string& rel) const { return dir_.Join(rel); }
  void Write(const std::string& rel, const std::string& text = "x") { ASSERT_TRUE(swtest::WriteFile(Path(rel), text)); }
  int Python(const std::string& script, std::string* out) {
    swtest::WriteFile(Path("check.py"), script);
    return swtest::RunCommand("cd '" + dir_.path() + "' && /usr/bin/python3 check.py", out);
  }
  swtest::ScopedTempDir dir_;
};
// The temporary folder's own removal needs the outside folder writable again.
struct Reopen {
  std::string path;
  ~Reopen() { chmod(path.c_str(), 0755); }
};

TEST_F(DeleteTree, EverythingGoesAndLinksAreNeverFollowed) {
  // Outside the tree: a read-only file and a folder with a read-only file, which
  // the links point at and which must survive as they are.
  Write("outside/keep.txt");
  Write("outside/dir/inner.txt");
  ASSERT_EQ(chmod(Path("outside/keep.txt").c_str(), 0444), 0);
  ASSERT_EQ(chmod(Path("outside/dir/inner.txt").c_str(), 0400), 0);
  ASSERT_EQ(chmod(Path("outside/dir").c_str(), 0555), 0);
  Reopen reopen{Path("outside/dir")};
  Write("Player/a.txt");
  Write("Player/Sub/Deeper/b.txt");
  Write("Player/ro.txt");
  Write("Player/RoDir/c.txt");
  ASSERT_EQ(chmod(Path("Player/ro.txt").c_str(), 0444), 0);
  ASSERT_EQ(symlink(Path("outside/keep.txt").c_str(), Path("Player/file_link").c_str()), 0);
  ASSERT_EQ(symlink(Path("outside/dir").c_str(), Path("Player/Sub/dir_link").c_str()), 0);
  ASSERT_EQ(chmod(Path("Player/RoDir").c_str(), 0555), 0);  // its entries cannot go until it is opened up
  // Named as the game names it: backslashes, another letter case, no trailing separator.
  EXPECT_TRUE(DeleteFolderTree("player"));
  std::string out;
  EXPECT_EQ(Python("import os, stat\n"
                   "assert not os.path.lexists('Player')\n"
                   "found = sorted(os.path.join(r, f) for r, d, fs in os.walk('outside') for f in fs)\n"
                   "assert found == ['outside/dir/inner.txt', 'outside/keep.txt'], found\n"
                   "assert stat.S_IMODE(os.stat('outside/keep.txt').st_mode) == 0o444\n"
                   "assert stat.S_IMODE(os.stat('outside/dir/inner.txt').st_mode) == 0o400\n"
                   "assert stat.S_IMODE(os.stat('outside/dir').st_mode) == 0o555\n"
                   "print('ok')\n",
                   &out),
            0)
      << out;
  EXPECT_NE(out.find("ok"), std::string::npos) << out;
}

TEST_F(DeleteTree, BadPathsAndDeepNestingGiveFalse) {
  const std::string long_path(1024, 'a');
  const std::string just_below = std::string(1023 - 2, 'b');
  EXPECT_FALSE(DeleteFolderTree(""));
  EXPECT_FALSE(DeleteFolderTree(nullptr));
  EXPECT_FALSE(DeleteFolderTree(long_path.c_str()));
  EXPECT_FALSE(DeleteFolderTree(just_below.c_str()));  // short enough, but missing
  EXPECT_FALSE(DeleteFolderTree("missing\\"));
  // A link given as the folder: not walked into, its target kept.
  Write("target/t.txt");
  ASSERT_EQ(symlink(Path("target").c_str(), Path("linked").c_str()), 0);
  EXPECT_FALSE(DeleteFolderTree("linked"));
  EXPECT_TRUE(plat::PathExists("target/t.txt"));
  // 64 levels below the folder go; 65 stop the walk.
  for (int depth : {64, 65}) {
    SCOPED_TRACE(depth);
    std::string rel = "deep" + std::to_string(depth);
    for (int i = 0; i < depth; ++i) rel += "/d";
    Write(rel + "/f.txt");
    const std::string top = "deep" + std::to_string(depth);
    EXPECT_EQ(DeleteFolderTree(top.c_str()), depth == 64);
    EXPECT_EQ(plat::PathExists(top.c_str()), depth != 64);
  }
  // A trailing separator is accepted.
  Write("Trail/x.txt");
  EXPECT_TRUE(DeleteFolderTree("Trail\\"));
  EXPECT_FALSE(plat::PathExists("Trail"));
}

}  // namespace
