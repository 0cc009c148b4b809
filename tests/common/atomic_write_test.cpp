// Replacing a file whole under a folder the operator configured: the temporary file
// and the rename name the same file DataFile opens, with the folder kept as written.
#include <gtest/gtest.h>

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

}  // namespace
