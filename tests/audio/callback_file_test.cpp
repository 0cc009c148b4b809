/*
 * Runs one CallbackFile through four callback tables and checks what callers get with and without
 * a handle. A table differs from the stdio set by one replaced function, or is left empty. The
 * failing cases assert the fallback results and leave early; the opening case goes on to seek,
 * size, read and load the file, and its close function counts calls for the check after
 * destruction.
 */
#include "audio/callback_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/test_support.h"

namespace {

int gCloses = 0;
void* FailOpen(const char*) { return nullptr; }
void CountClose(void* h) {
  ++gCloses;
  StdioFileCallbacks().close(h);
}

TEST(CallbackFile, HandleCountAndCallsWithoutAHandle) {
  swtest::ScopedTempDir dir;
  dir.Enter();
  ASSERT_TRUE(swtest::WriteFile(dir.Join("f.bin"), "0123456789"));
  FileCallbacks failing = StdioFileCallbacks();
  failing.open = FailOpen;
  FileCallbacks counting = StdioFileCallbacks();
  counting.close = CountClose;
  struct Case {
    const char* what;
    FileCallbacks table;
    const char* name;
    bool opens;
  } cases[] = {
      {"missing file", StdioFileCallbacks(), "none.bin", false},
      {"open that fails", failing, "f.bin", false},
      {"no open function", FileCallbacks{}, "f.bin", false},
      {"a file", counting, "f.bin", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The counter is global, so it starts again for each case; the inner block destroys f before
    // the count is compared.
    gCloses = 0;
    {
      CallbackFile f(c.table);
      void* h = f.Open(c.name);
      EXPECT_EQ(h != nullptr, c.opens);
      EXPECT_EQ(f.References(), c.opens ? 1 : 0) << "the count rises only with a handle";
      EXPECT_EQ(f.Open(c.name), h) << "a held handle is returned unchanged";
      EXPECT_EQ(f.References(), c.opens ? 1 : 0);
      char buf[16] = {};
      if (!c.opens) {
        EXPECT_EQ(f.Read(buf, 4), 0);
        EXPECT_EQ(f.Seek(0, 0), -1);
        EXPECT_EQ(f.Size(), 0);
        EXPECT_EQ(f.Tell(), 0u);
        EXPECT_EQ(f.LoadAll(), nullptr);
        continue;
      }
      // Starting at 3 makes a Size that left the position at 0 or 10 show up in Tell and in the
      // read.
      EXPECT_EQ(f.Seek(3, 0), 0);
      EXPECT_EQ(f.Size(), 10);
      EXPECT_EQ(f.Tell(), 3u) << "Size keeps the position";
      EXPECT_EQ(f.Read(buf, 4), 4);
      EXPECT_STREQ(buf, "3456");
      EXPECT_EQ(f.Seek(0, 0), 0);
      const void* all = f.LoadAll();
      ASSERT_NE(all, nullptr);
      EXPECT_EQ(std::memcmp(all, "0123456789", 10), 0);
      EXPECT_TRUE(f.IsReady());
    }
    EXPECT_EQ(gCloses, c.opens ? 1 : 0) << "destruction closes once";
  }
}

}  // namespace
