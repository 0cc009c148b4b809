#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <string>

#include "engine/engine.h"
#include "platform/fs.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

namespace {

// Puts a folder's modification time well in the past, as a folder nobody touched lately.
void Age(const std::string& path) {
  utimbuf t{1000000000, 1000000000};
  ASSERT_EQ(utime(path.c_str(), &t), 0) << path;
}

TEST(ResolverMisses, AMissingFileCostsOneDirectoryReadUntilSomethingChanges) {
  struct {
    const char* what;
    int change;  // 0 nothing, 1 file made in another case, 2 search path added, 3 search path removed
  } cases[] = {{"nothing changes", 0}, {"made in another case", 1}, {"search path added", 2},
               {"search path removed", 3}};
  for (const auto& c : cases) {
    swtest::ScopedTempDir dir;
    dir.Enter();
    ASSERT_TRUE(plat::MakeDir("Audio"));
    ASSERT_TRUE(plat::MakeDir("Audio/Pit"));
    ASSERT_TRUE(plat::MakeDir("other"));
    Age(dir.Join("Audio/Pit"));
    const int64_t before = plat::DirectoryReadCount();
    for (int i = 0; i < 1000; ++i) ASSERT_FALSE(plat::PathExists("audio\\pit\\pitSounds.mp3"));
    // The first lookup lists "." (cached), Audio and Pit; the misses after it read nothing.
    EXPECT_LE(plat::DirectoryReadCount() - before, 4) << c.what;

    if (c.change == 1) {
      // Another process would do the same: a name in another case, the folder's time changes.
      ASSERT_TRUE(swtest::WriteFile(dir.Join("Audio/Pit/PITSOUNDS.MP3"), "x"));
      EXPECT_TRUE(plat::PathExists("audio\\pit\\pitSounds.mp3")) << c.what;
      EXPECT_EQ(plat::ResolvePath("audio\\pit\\pitSounds.mp3"), "Audio/Pit/PITSOUNDS.MP3");
    } else if (c.change >= 2) {
      // Written behind the cache's back with the folder's time put back: only the path change shows it.
      ASSERT_TRUE(swtest::WriteFile(dir.Join("Audio/Pit/pitsounds.mp3"), "x"));
      Age(dir.Join("Audio/Pit"));
      EXPECT_FALSE(plat::PathExists("audio\\pit\\pitSounds.mp3")) << c.what;
      if (c.change == 2) {
        VornEngine::AddSearchPath("other");
      } else {
        VornEngine::RemoveSearchPath("nothere");
      }
      EXPECT_TRUE(plat::PathExists("audio\\pit\\pitSounds.mp3")) << c.what;
      VornEngine::RemoveSearchPath("other");
    } else {
      EXPECT_FALSE(plat::PathExists("audio\\pit\\pitSounds.mp3"));
    }
  }
}

}  // namespace
