/*
 * Checks the file layer that reads and writes plain and gzip files through one DataFile object,
 * and the name escaping beneath it. Paths given to it may use either separator and any letter
 * case; they are matched against what is on disk, and characters a file name may not hold are
 * stored as "+~" and two hex digits. The tests write through DataFile and inspect the raw bytes,
 * or the other way round, often with the system's gzip as a second opinion. Whole-file copy and
 * delete must agree with DataFile on the name used on disk.
 */
#include "common/data_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/atomic_write.h"
#include "tests/support/test_support.h"

namespace {

class DataFileTest : public ::testing::Test {
 protected:
  // Makes the temporary folder the working folder, so the relative names given to DataFile and the
  // dir.Join paths mean the same files.
  void SetUp() override { dir.Enter(); }
  // Reads what is on disk without DataFile, so a gzip file shows its packed bytes.
  std::string Bytes(const std::string& rel) {
    std::string s;
    swtest::ReadFile(dir.Join(rel), s);
    return s;
  }
  // Returns a marker line when the open fails, so that a missing file cannot pass for an empty
  // one.
  std::vector<std::string> Lines(const char* path) {
    std::vector<std::string> out;
    DataFile f;
    if (!f.OpenRead(path, true)) return {"<not opened>"};
    char buf[256];
    while (f.ReadLine(buf, sizeof buf)) out.emplace_back(buf);
    return out;
  }
  swtest::ScopedTempDir dir;
};

// Holds an empty line and a last line with no line break, the two cases a line reader most easily
// loses.
const char kText[] = "first line\nsecond = 2\n\nlast";

}  // namespace

TEST_F(DataFileTest, WriteLevelsPassGzipAndReadBack) {
  // level argument -> gzip header's XFL byte (2: best compression, 4: fastest), or plain.
  const struct {
    // Levels 1 to 4 select gzip from fastest to best, and 0 selects plain text. Values outside
    // that range, here 7 and -1, behave like 1.
    int level;
    bool gzip;
    int xfl;
  } cases[] = {{0, false, 0}, {1, true, 4}, {2, true, 0}, {3, true, 0}, {4, true, 2}, {7, true, 4}, {-1, true, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    // The + 1 keeps a minus sign out of the name: level -1 writes out0.txt.
    const std::string name = "out" + std::to_string(c.level + 1) + ".txt";
    DataFile f;
    ASSERT_TRUE(f.OpenWrite(name.c_str(), c.level, true, true));
    f.Printf("%s", kText);
    // Close comes before the bytes are read, because buffered data and the gzip trailer reach the
    // disk only then.
    EXPECT_TRUE(f.Close());
    const std::string bytes = Bytes(name);
    if (c.gzip) {
      // A gzip header is at least 10 bytes long, so this also guards the look at byte 8.
      ASSERT_GE(bytes.size(), 10u);
      EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x1f);
      EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0x8b);
      EXPECT_EQ(bytes[8], c.xfl);
      EXPECT_EQ(swtest::RunCommand("gzip -t " + dir.Join(name)), 0);
    } else {
      EXPECT_EQ(bytes, kText);
    }
    EXPECT_EQ(Lines(name.c_str()), (std::vector<std::string>{"first line\n", "second = 2\n", "\n", "last"}));
  }
}

TEST_F(DataFileTest, SystemGzipFilesLoadLikeTheirPlainTwins) {
  std::string text;
  for (int i = 0; i < 400; ++i) text += "Line " + std::to_string(i) + " = (1,2,3)\r\n";
  swtest::WriteFile(dir.Join("plain.txt"), text);
  swtest::WriteFile(dir.Join("packed.txt"), text);
  // The packed file is moved back to its .txt name, so nothing in the name tells that it is gzip.
  ASSERT_EQ(swtest::RunCommand("gzip -9 -n -S .gz " + dir.Join("packed.txt") + " && mv " +
                               dir.Join("packed.txt.gz") + " " + dir.Join("packed.txt")),
            0);
  ASSERT_NE(Bytes("packed.txt"), text);
  const auto plain = Lines("plain.txt");
  ASSERT_EQ(plain.size(), 400u);
  EXPECT_EQ(plain[7], "Line 7 = (1,2,3)\r\n");  // CRLF lines arrive whole
  EXPECT_EQ(Lines("packed.txt"), plain);

  DataFile f;
  ASSERT_TRUE(f.OpenRead("packed.txt", false));
  // Ten bytes more than the text, so a count equal to text.size() shows that the read stopped at
  // the end of the data.
  std::string all(text.size() + 10, '\0');
  EXPECT_EQ(f.Read(all.data(), all.size()), text.size());
  EXPECT_EQ(all.substr(0, text.size()), text);
  EXPECT_TRUE(f.Rewind());
  EXPECT_EQ(f.Tell(), 0);
  EXPECT_EQ(f.Seek(18), 18);
  f.Skip(2);
  EXPECT_EQ(f.Tell(), 20);
  char c = 0;
  EXPECT_EQ(f.Read(&c, 1), 1u);
  EXPECT_EQ(c, text[20]);
}

TEST_F(DataFileTest, SeekEndFailsOnEveryFileOpenedForReading) {
  swtest::WriteFile(dir.Join("plain.txt"), "abc");
  DataFile f;
  ASSERT_TRUE(f.OpenRead("plain.txt", true));
  EXPECT_TRUE(f.reading);
  // A file opened for reading has level 1 even when it is plain, which is why SeekEnd refuses it
  // below.
  EXPECT_EQ(f.level, 1);
  EXPECT_FALSE(f.SeekEnd());
  // Reuses the object while the read is still open; no Close is needed in between.
  ASSERT_TRUE(f.OpenWrite("w.bin", 0, false, false));
  EXPECT_FALSE(f.reading);
  f.Write("abcdef", 6);
  EXPECT_TRUE(f.SeekEnd());
  EXPECT_EQ(f.Tell(), 6);
  EXPECT_EQ(f.Seek(2), 2);
  EXPECT_TRUE(f.Close());
  EXPECT_FALSE(f.Close());  // nothing open
  ASSERT_TRUE(f.OpenWrite("w.gz", 4, false, false));
  // Seeking to the end works only for plain files being written, not for a gzip stream.
  EXPECT_FALSE(f.SeekEnd());
  EXPECT_TRUE(f.Close());
}

TEST_F(DataFileTest, OpenFailuresKeepThePreviousPath) {
  DataFile f;
  ASSERT_TRUE(f.OpenWrite("a.txt", 0, true, true));
  f.Close();
  EXPECT_FALSE(f.OpenRead("missing.txt", true));
  EXPECT_FALSE(f.IsOpen());
  EXPECT_STREQ(f.Path(), "a.txt");
  EXPECT_FALSE(f.OpenAppend("a.txt", 1, true, true));  // appending is for plain files
  ASSERT_TRUE(f.OpenAppend("a.txt", 0, true, true));
  EXPECT_TRUE(f.PutText("more"));
  f.Close();
  // The first open for writing left a.txt empty, so the appended text is all of it.
  EXPECT_EQ(Bytes("a.txt"), "more");
  // A folder is not a data file.
  swtest::WriteFile(dir.Join("Folder/x"), "");
  EXPECT_FALSE(f.OpenRead("folder", true));
  // A path whose escape would not fit in 1,024 bytes is refused rather than cut.
  const std::string long_path(1020, 'a');
  // The escaped star takes 4 bytes: 1,020 + 4 = 1,024, and the terminator makes 1,025. Unescaped,
  // the name would have fitted.
  EXPECT_FALSE(f.OpenWrite((long_path + "*").c_str(), 0, false, false));
  EXPECT_FALSE(f.OpenRead(nullptr, true));
}

TEST_F(DataFileTest, PathsGoThroughTheResolverAndTheEscaper) {
  swtest::WriteFile(dir.Join("Season04/Vehicles/x/x.veh"), "car=1\n");
  EXPECT_EQ(Lines("SEASON04\\VEHICLES\\X\\X.VEH"), (std::vector<std::string>{"car=1\n"}));
  // A new file lands in the existing folder whatever case the folder is named in.
  DataFile f;
  ASSERT_TRUE(f.OpenWrite("SEASON04\\VEHICLES\\New.txt", 0, true, true));
  f.PutText("n");
  f.Close();
  EXPECT_EQ(Bytes("Season04/Vehicles/New.txt"), "n");
  // Typed names reach the disk escaped and are found again under the typed name.
  ASSERT_TRUE(f.OpenWrite("Season04\\Icon.<1>.txt", 2, true, true));
  // In "Icon" the letters "con" form a reserved device name, so the c is escaped as 63, its hex
  // code; '<' and '>' become 3c and 3e.
  EXPECT_STREQ(f.Path(), "Season04\\I+~63on.+~3c1+~3e.txt");
  f.PutText("icon");
  f.Close();
  EXPECT_EQ(Lines("SEASON04\\icon.<1>.TXT"), (std::vector<std::string>{"icon"}));
}

TEST_F(DataFileTest, LongPrintfOnGzipIsWrittenWhole) {
  const std::string big(5000, 'z');
  DataFile f;
  ASSERT_TRUE(f.OpenWrite("big.gz", 3, true, false));
  // 5,003 characters in one call, to show that the formatted text is not cut at some fixed buffer
  // size.
  f.Printf("<%s>%d", big.c_str(), 7);
  f.Printf("%s", "");
  ASSERT_TRUE(f.Close());
  std::string out;
  ASSERT_EQ(swtest::RunCommand("gzip -dc " + dir.Join("big.gz"), &out), 0);
  EXPECT_EQ(out, "<" + big + ">7");
}

TEST_F(DataFileTest, WholeFileOperations) {
  // A file that does not exist counts as success: nothing stands in the way of writing it.
  EXPECT_TRUE(MakeFileWritable("missing.txt"));
  // The length of 3 is needed to keep the zero byte, which shows that the copy does not stop at
  // one.
  swtest::WriteFile(dir.Join("src.bin"), std::string("a\0b", 3) + std::string(5000, 'q'));
  EXPECT_TRUE(CopyFileBytes("src.bin", "copy.bin"));
  EXPECT_EQ(Bytes("copy.bin"), Bytes("src.bin"));
  EXPECT_FALSE(CopyFileBytes("nothing.bin", "copy2.bin"));
  EXPECT_TRUE(MakeFileWritable("copy.bin"));
  EXPECT_TRUE(DeleteFileForced("copy.bin"));
  EXPECT_FALSE(DeleteFileForced("copy.bin"));

  // A game path names one file on disk, its escaped name, for every operation: the
  // delete skipped the escaping, and the atomic copy wrote beside the escaped name.
  EXPECT_EQ(DataFile::DiskName("a*b.svm"), "a+~2ab.svm");
  EXPECT_EQ(DataFile::DiskName("a+~2ab.svm"), "a+~2ab.svm");  // an escaped name stays
  {
    DataFile w;
    ASSERT_TRUE(w.OpenWrite("a*b.svm", 0, false, false));
    ASSERT_TRUE(w.Close());
  }
  std::string written;
  ASSERT_TRUE(swtest::ReadFile(dir.Join("a+~2ab.svm"), written));
  EXPECT_TRUE(DeleteFileForced("a*b.svm"));
  // Both spellings name one file, and the delete just above already removed it.
  EXPECT_FALSE(DeleteFileForced("a+~2ab.svm"));
  EXPECT_TRUE(CopyFileAtomic("src.bin", "c*d.svm"));
  EXPECT_EQ(Bytes("c+~2ad.svm"), Bytes("src.bin"));
}

TEST(FileNameEscape, Table) {
  // A device name is caught at the end of a word, before a dot or separator too, and just its
  // first letter is escaped. In the size 6 case five characters fit: after "abc" the four of
  // "+~2a" do not, so they are left out whole, and the "e" still goes in.
  const struct {
    const char* name;
    const char* in;
    size_t size;
    const char* out;
  } cases[] = {
      {"star", "AB*C.txt", 64, "AB+~2aC.txt"},
      {"reserved inside a word", "icon.bmp", 64, "i+~63on.bmp"},
      {"reserved at the end of a word", "Bacon", 64, "Ba+~63on"},
      {"reserved in a folder", "Save\\con\\x", 64, "Save\\+~63on\\x"},
      {"printer port", "LPT1", 64, "+~4cPT1"},
      {"clock", "clock$.txt", 64, "+~63lock$.txt"},
      {"not reserved", "console.txt", 64, "console.txt"},
      {"not reserved with digit", "icon2.bmp", 64, "icon2.bmp"},
      {"existing escape kept", "A+~2aB", 64, "A+~2aB"},
      {"plain plus kept", "C++ 1+1", 64, "C++ 1+1"},
      {"drive and separators", "C:\\Games/x.txt", 64, "C:\\Games/x.txt"},
      {"quote, pipe, high byte, DEL", "a\"|\xe9\x7f", 64, "a+~22+~7c+~e9+~7f"},
      {"size 6 skips a piece that does not fit", "abc*e", 6, "abce"},
      {"size 1", "abc", 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char out[64];
    ASSERT_TRUE(EscapeFileName(c.in, out, c.size));
    EXPECT_STREQ(out, c.out);
  }
  char out[16];
  EXPECT_FALSE(EscapeFileName(nullptr, out, sizeof out));
  EXPECT_FALSE(EscapeFileName("x", nullptr, 4));
}

TEST(FileNameEscape, UnescapeAndSanitize) {
  char out[64];
  ASSERT_TRUE(UnescapeFileName("AB+~2aC.txt", out, sizeof out));
  EXPECT_STREQ(out, "AB*C.txt");
  // Upper-case hex digits are accepted; a "+~" without two hex digits behind it stays as text.
  ASSERT_TRUE(UnescapeFileName("+~4CPT1 +~zz +~4", out, sizeof out));
  EXPECT_STREQ(out, "LPT1 +~zz +~4");
  // Too small a destination gives false, but still holds a terminated start of the name.
  EXPECT_FALSE(UnescapeFileName("abcdef", out, 4));
  EXPECT_STREQ(out, "abc");
  EXPECT_FALSE(UnescapeFileName(nullptr, out, 4));

  EXPECT_TRUE(IsReservedDeviceName("nul.txt"));
  EXPECT_TRUE(IsReservedDeviceName("Com9:"));
  EXPECT_FALSE(IsReservedDeviceName("com10"));
  EXPECT_FALSE(IsReservedDeviceName(nullptr));
  EXPECT_TRUE(IsFileNameEscape("+~aF"));
  EXPECT_FALSE(IsFileNameEscape("+~a"));
  EXPECT_FALSE(IsFileNameChar('*'));
  EXPECT_FALSE(IsFileNameChar('+'));
  EXPECT_TRUE(IsFileNameChar('~'));
  int allowed = 0;
  for (int c = 1; c < 256; ++c) allowed += IsFileNameChar(static_cast<char>(c));
  // 62 letters and digits plus 26 other characters; a change to the allowed set shows up here.
  EXPECT_EQ(allowed, 62 + 26);

  char name[] = "My.Car/x\\y+~2a+z";
  SanitizeFileName(name);
  // The '+' that begins an escape turns into '-', while the one before z stays. Unescaping the
  // result therefore changes nothing.
  EXPECT_STREQ(name, "My_Car_x_y-~2a+z");
  ASSERT_TRUE(UnescapeFileName(name, out, sizeof out));
  EXPECT_STREQ(out, name);
}
