#include "common/key_tree.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/file_finder.h"
#include "platform/fs.h"
#include "tests/support/test_support.h"

namespace {

class KeyTreeTest : public ::testing::Test {
 protected:
  void SetUp() override { dir.Enter(); }
  bool LoadText(const std::string& text, const char* name = "t.gdb") {
    swtest::WriteFile(dir.Join(name), text);
    return tree.Load(name, nullptr);
  }
  // Names of a sibling chain, "name=value" when there is a value.
  static std::vector<std::string> Chain(const KeyTreeNode* n) {
    std::vector<std::string> out;
    for (; n; n = n->next) out.push_back(std::string(n->GetName()) + (n->value.IsNull() ? "" : "=") + n->GetValue());
    return out;
  }
  // Values of every top-level key of that name, in chain order.
  static std::vector<std::string> Same(const KeyTreeNode* n) {
    std::vector<std::string> out;
    const std::string name = n ? n->GetName() : "";
    for (; n; n = n->next)
      if (name == n->GetName()) out.push_back(n->GetValue());
    return out;
  }
  swtest::ScopedTempDir dir;
  KeyTree tree;
};

using Strings = std::vector<std::string>;

}  // namespace

TEST_F(KeyTreeTest, LineSyntax) {
  ASSERT_TRUE(LoadText(
      "  Track Type = road course  \r\n"
      "Quoted = \"Two Words\"\n"
      "Cut = left // right\n"
      "// a comment line\n"
      "\x01\x02 Flag\t\n"
      "Empty =   \n"
      "Block\n"
      "{ ignored text\n"
      "  Child = 1\n"
      "  Inner\n"
      "  {\n"
      "    Leaf = x=y\n"
      "  }\n"
      "  Child = 2\n"
      "} ignored\n"
      "After = 3\n"));
  const KeyTreeNode* n = tree.Find("track type");
  ASSERT_NE(n, nullptr);
  EXPECT_STREQ(n->GetName(), "Track Type");
  EXPECT_STREQ(n->GetValue(), "road course");
  EXPECT_STREQ(tree.Find("QUOTED")->GetValue(), "\"Two Words\"");
  EXPECT_STREQ(tree.Find("Cut")->GetValue(), "left");
  ASSERT_NE(tree.Find("Flag"), nullptr);
  EXPECT_TRUE(tree.Find("Flag")->value.IsNull());
  EXPECT_TRUE(tree.Find("Empty")->value.IsNull());
  EXPECT_STREQ(tree.Find("Empty")->GetValue(), "");

  const KeyTreeNode* block = tree.Find("block");
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(Chain(block->child), (Strings{"Child=1", "Inner", "Child=2"}));
  EXPECT_EQ(block->CountChildren(), 3);
  EXPECT_EQ(block->FindChild("CHILD")->GetValue(), std::string("1"));
  EXPECT_EQ(block->FindChild(nullptr), nullptr);
  EXPECT_EQ(block->GetChild(-5), block->child);
  EXPECT_STREQ(block->GetChild(2)->GetValue(), "2");
  EXPECT_EQ(block->GetChild(3), nullptr);
  const KeyTreeNode* leaf = block->GetChild(1)->child;
  ASSERT_NE(leaf, nullptr);
  EXPECT_STREQ(leaf->GetValue(), "x=y");
  EXPECT_EQ(leaf->parent, block->GetChild(1));
  EXPECT_EQ(block->GetChild(2)->previous, block->GetChild(1));
  EXPECT_EQ(block->child->previous, nullptr);
  EXPECT_NE(tree.Find("After"), nullptr);
  EXPECT_EQ(tree.Find("Child"), nullptr);  // children are not top-level keys
  EXPECT_EQ(tree.Find("Missing"), nullptr);
}

TEST_F(KeyTreeTest, BraceEdgeCases) {
  ASSERT_TRUE(LoadText(
      "Outer\n"
      "{\n"
      "  {\n"              // no key before it at this level: its keys join the top level
      "    Lifted = 1\n"
      "  }\n"
      "  Kept = 2\n"
      "}\n"
      "Before = 1\n"
      "}\n"                // no block open: the rest of the file is not read
      "Never = 1\n"));
  EXPECT_NE(tree.Find("Lifted"), nullptr);
  EXPECT_EQ(tree.Find("Lifted")->parent, nullptr);
  EXPECT_EQ(Chain(tree.Find("Outer")->child), (Strings{"Kept=2"}));
  EXPECT_NE(tree.Find("Before"), nullptr);
  EXPECT_EQ(tree.Find("Never"), nullptr);
  EXPECT_FALSE(LoadText("", "empty.gdb"));
  EXPECT_TRUE(LoadText("\n", "blank.gdb"));
  EXPECT_FALSE(tree.Load("missing.gdb", nullptr));
}

TEST_F(KeyTreeTest, HighBytesFollowTheSignedByteRule) {
  // "Caf\xe9" hashes to -1 and is never added; "\xe9A" hashes to 1 and is.
  EXPECT_EQ(KeyTree::HashName("Caf\xe9"), -1);
  EXPECT_EQ(KeyTree::HashName("\xe9" "A"), 1);
  EXPECT_EQ(KeyTree::HashName("Track Type"), 8);
  EXPECT_EQ(KeyTree::HashName("track type"), 8);
  EXPECT_EQ(KeyTree::HashName(""), 0);
  EXPECT_EQ(KeyTree::HashName(nullptr), -1);
  ASSERT_TRUE(LoadText(
      "Caf\xe9 = 1\n"
      "{\n"                 // the dropped key's block goes with it
      "  Orphan = 1\n"
      "}\n"
      "\xe9" "A = 2\n"
      "Holder\n"
      "{\n"
      "  Caf\xe9\n"         // the bucket rule holds for children too
      "  Fine\n"
      "}\n"));
  EXPECT_EQ(tree.Find("Caf\xe9"), nullptr);
  EXPECT_EQ(tree.Find("Orphan"), nullptr);
  ASSERT_NE(tree.Find("\xe9" "a"), nullptr);
  EXPECT_EQ(Chain(tree.Find("Holder")->child), (Strings{"Fine"}));
  EXPECT_EQ(tree.FindInBucket("\xe9" "A", 1), tree.Find("\xe9" "A"));
  EXPECT_EQ(tree.FindInBucket("\xe9" "A", 2), nullptr);
  EXPECT_EQ(tree.FindInBucket("\xe9" "A", 9), nullptr);
}

TEST_F(KeyTreeTest, LongLinesAndDeepNesting) {
  // A 600-character line arrives as a 511-character piece and the rest.
  const std::string name(300, 'N');
  const std::string value(300, 'v');
  std::string text = name + "=" + value + "\n";
  std::string deep;
  for (int i = 0; i < 40; ++i) deep.append("K").append(std::to_string(i)).append("\n{\n");
  for (int i = 0; i < 40; ++i) deep += "}\n";
  ASSERT_TRUE(LoadText(text + deep + "Tail = 1\n"));
  // Names and values are cut at 255 characters.
  const KeyTreeNode* first = tree.Find(name.substr(0, 255).c_str());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(std::string(first->GetValue()), value.substr(0, 210));
  EXPECT_NE(tree.Find(std::string(90, 'v').c_str()), nullptr);
  // Blocks deeper than the limit are skipped whole; the file goes on after them.
  const KeyTreeNode* n = tree.Find("K0");
  int depth = 0;
  while (n && n->child) {
    n = n->child;
    ++depth;
  }
  EXPECT_EQ(depth, KeyTree::kMaxDepth);
  EXPECT_NE(tree.Find("Tail"), nullptr);
}

TEST_F(KeyTreeTest, FilesAndDuplicates) {
  ASSERT_TRUE(LoadText("Dup = first\n", "a.gdb"));
  ASSERT_TRUE(LoadText("Dup = second\nOther\n{\nC=1\n}\n", "b.rcd"));
  ASSERT_TRUE(tree.Load("A.GDB", nullptr));  // listed once, keys doubled
  EXPECT_EQ(tree.Files().Count(), 2);
  const KeyTreeNode* dup = tree.Find("dup");
  EXPECT_STREQ(dup->GetValue(), "first");
  EXPECT_EQ(dup->fileIndex, 0);
  EXPECT_EQ(Same(dup), (Strings{"first", "second", "first"}));
  EXPECT_EQ(dup->next->fileIndex, 1);
  EXPECT_EQ(tree.Find("Other")->child->fileIndex, 1);
  EXPECT_EQ(tree.FileIndexOf("b.RCD"), 1);
  EXPECT_EQ(tree.FileIndexOf(nullptr), -1);
  // Clear keeps the file list: a reload gives the old index.
  tree.Clear();
  EXPECT_EQ(tree.Find("Dup"), nullptr);
  ASSERT_TRUE(tree.Load("b.rcd", nullptr));
  EXPECT_EQ(tree.Find("Dup")->fileIndex, 1);
  EXPECT_EQ(tree.FileIndexOf("new.pit"), 2);
  // Loading under a node.
  KeyTreeNode* races = tree.AddNode("SeasonRaces", nullptr, "x", nullptr);
  ASSERT_TRUE(tree.Load("a.gdb", races));
  EXPECT_EQ(Chain(races->child), (Strings{"Dup=first"}));
  EXPECT_EQ(tree.AddNode(nullptr, "v", "x", nullptr), nullptr);
}

TEST_F(KeyTreeTest, GameDatabaseLoadsGdbThenRcdThenPit) {
  gGameDatabase.ResetForTest();
  gFileFinder.ResetForTest();
  swtest::WriteFile(dir.Join("Season04/game.gdb"), "RaceOrder\n{\nOval\n}\nShared = gdb\n");
  swtest::WriteFile(dir.Join("Season04/Tracks/B/b.rcd"), "Shared = rcd b\nB Race\n");
  swtest::WriteFile(dir.Join("Season04/Tracks/A/a.rcd"), "Shared = rcd a\nA Race\n");
  swtest::WriteFile(dir.Join("Season04/pits.pit"), "Shared = pit\nPits\n");
  swtest::WriteFile(dir.Join("Season04/z.rcd"), "Z Race\n");
  // A compressed season file loads like a plain one.
  ASSERT_EQ(swtest::RunCommand("gzip -n " + dir.Join("Season04/z.rcd") + " && mv " + dir.Join("Season04/z.rcd.gz") +
                               " " + dir.Join("Season04/z.rcd")),
            0);
  EXPECT_TRUE(LoadGameDatabase("SEASON04\\", "GAME.GDB"));
  EXPECT_EQ(Same(gGameDatabase.Find("Shared")), (Strings{"gdb", "rcd a", "rcd b", "pit"}));
  // Files in the finder's order: game.gdb, the sub-folders' .rcd files, the folder's own, then .pit.
  EXPECT_EQ(gGameDatabase.Find("A Race")->fileIndex, 1);
  EXPECT_EQ(gGameDatabase.Find("B Race")->fileIndex, 2);
  EXPECT_EQ(gGameDatabase.Find("Z Race")->fileIndex, 3);
  EXPECT_EQ(gGameDatabase.Find("Pits")->fileIndex, 4);
  EXPECT_EQ(gGameDatabase.Find("RaceOrder")->CountChildren(), 1);
  gGameDatabase.ResetForTest();
  EXPECT_EQ(gGameDatabase.Files().Count(), 0);
  EXPECT_FALSE(LoadGameDatabase("Nowhere\\", "game.gdb"));
}

TEST_F(KeyTreeTest, GameDatabaseLoadsWhereverTheProgramIsInstalled) {
  // Names the escaper changes ("con" in Deacon, bytes of 128 and more) in the
  // install's own folder must not hide the season's files.
  for (const char* install : {"Deacon", "Caf\xc3\xa9"}) {
    SCOPED_TRACE(install);
    gGameDatabase.ResetForTest();
    gFileFinder.ResetForTest();
    const std::string root = dir.Join(install);
    swtest::WriteFile(root + "/Season04/game.gdb", "Gdb Key\n");
    swtest::WriteFile(root + "/Season04/Tracks/A/a.rcd", "Rcd Key\n");
    swtest::WriteFile(root + "/Season04/pits.pit", "Pit Key\n");
    ASSERT_EQ(chdir(root.c_str()), 0);  // the scoped folder puts the old one back
    plat::ClearPathCache();
    EXPECT_TRUE(LoadGameDatabase("Season04\\", "game.gdb"));
    EXPECT_NE(gGameDatabase.Find("Rcd Key"), nullptr);
    EXPECT_NE(gGameDatabase.Find("Pit Key"), nullptr);
  }
  gGameDatabase.ResetForTest();
}
