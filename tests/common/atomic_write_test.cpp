// Replacing a file whole under a folder the operator configured: the temporary file
// and the rename name the same file DataFile opens, with the folder kept as written.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/atomic_write.h"
#include "common/data_file.h"
#include "platform/fs.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

namespace {

TEST(AtomicWrite, UnderATrustedFolderWithBytesTheEscaperWouldChange) {
  swtest::ResetAllManagers();
  swtest::ScopedTempDir dir;
  const std::string folder = dir.Join("Jos\xe9");  // a byte of 128 or more, as in "José"
  ASSERT_TRUE(plat::MakeDir(folder.c_str()));
  static const int kOwner = 0;
  TrustFolder(&kOwner, (folder + "/").c_str());
  const std::string target = folder + "/setup.svm";
  DataFile file;
  std::string temp;
  ASSERT_TRUE(BeginAtomicWrite(target.c_str(), file, temp));
  file.Printf("Notes=\"x\"\n");
  EXPECT_TRUE(CommitAtomicWrite(file, temp, target.c_str()));
  std::string text;
  EXPECT_TRUE(swtest::ReadFile(target, text));
  EXPECT_EQ(text, "Notes=\"x\"\n");
  ClearTrustedFolders();
}

// A write that fails in a buffered block before the last flush used to pass: the
// flush had nothing left to report, the temporary file (here a link to /dev/full)
// was renamed over the target and the old file was lost.
TEST(AtomicWrite, AFailedWriteKeepsTheOldFile) {
  swtest::ResetAllManagers();
  swtest::ScopedTempDir dir;
  const std::string target = dir.Join("garage.svm");
  ASSERT_TRUE(swtest::WriteFile(target, "old\n"));
  const std::string big(64 * 1024, 'x');
  const struct {
    const char* name;
    bool copy;
    int32_t level;
  } kCases[] = {{"write", false, 0}, {"copy", true, 0}, {"gzip write", false, 4}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string temp = target + ".tmp";
    ASSERT_EQ(symlink("/dev/full", temp.c_str()), 0);
    if (c.copy) {
      const std::string source = dir.Join("source.svm");
      ASSERT_TRUE(swtest::WriteFile(source, big));
      EXPECT_FALSE(CopyFileAtomic(source.c_str(), target.c_str()));
    } else {
      DataFile file;
      std::string temp_name;
      ASSERT_TRUE(BeginAtomicWrite(target.c_str(), file, temp_name, c.level));
      file.Write(big.data(), big.size());
      EXPECT_FALSE(CommitAtomicWrite(file, temp_name, target.c_str()));
    }
    struct stat st {};
    ASSERT_EQ(lstat(target.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    std::string text;
    EXPECT_TRUE(swtest::ReadFile(target, text));
    EXPECT_EQ(text, "old\n");
    unlink(temp.c_str());
  }
}

// A gzip 9 replacement is a stream gzip itself accepts, marked as level 9 (XFL 2);
// an abort removes the temporary file and keeps the target.
TEST(AtomicWrite, GzipLevelAndAbort) {
  swtest::ResetAllManagers();
  swtest::ScopedTempDir dir;
  const std::string target = dir.Join("race.Vcr");
  ASSERT_TRUE(swtest::WriteFile(target, "old\n"));
  DataFile file;
  std::string temp;
  ASSERT_TRUE(BeginAtomicWrite(target.c_str(), file, temp, 4));
  ASSERT_EQ(file.Write("new\n", 4), 4u);
  AbortAtomicWrite(file, temp);
  EXPECT_FALSE(plat::PathExists(temp.c_str()));
  std::string text;
  ASSERT_TRUE(swtest::ReadFile(target, text));
  EXPECT_EQ(text, "old\n");

  const std::string body(100000, 'r');
  ASSERT_TRUE(BeginAtomicWrite(target.c_str(), file, temp, 4));
  ASSERT_EQ(file.Write(body.data(), body.size()), body.size());
  ASSERT_TRUE(CommitAtomicWrite(file, temp, target.c_str()));
  EXPECT_EQ(swtest::RunCommand("gzip -t '" + target + "'"), 0);
  std::string packed;
  ASSERT_TRUE(swtest::ReadFile(target, packed));
  ASSERT_GT(packed.size(), 9u);
  EXPECT_EQ(static_cast<uint8_t>(packed[8]), 2);  // XFL: maximum compression
  std::string unpacked;
  ASSERT_EQ(swtest::RunCommand("gzip -dc '" + target + "'", &unpacked), 0);
  EXPECT_EQ(unpacked, body);
}

}  // namespace
