/*
 * Exercises MAS archives from three sides: the engine's reader, the BuildMasArchive writer and the
 * maswrite command-line tool. The tests build an archive in memory, by script or with the tool,
 * put it on disk, open it through VornEngine and read entries through the returned handle. They
 * share one layout: a 24-byte header, 256 bytes of directory per entry, then the data, with entry
 * offsets counted from the end of the directory. Open archives form an ordered list inside the
 * engine, so the order of opens and closes affects what later lookups and counts return.
 */
#include "engine/mas.h"

#include <unistd.h>
#include <zlib.h>

#include <cstring>

#include "engine/mas_writer.h"
#include "tests/engine/engine_fixture.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// A hand-made archive: explicit header and directory, for the reader's checks.
std::vector<uint8_t> RawArchive(const char* magic, uint32_t count, const std::vector<std::pair<std::string, std::string>>& plain) {
  // Zero filling does real work here: entry flags stay 0, meaning plain data, and names end in a
  // zero byte without one being written.
  std::vector<uint8_t> a(24 + 256 * plain.size(), 0);
  // Copies 11 bytes of a version string such as VORNMAS4.10; the twelfth byte of the magic field
  // is the zero already there.
  std::memcpy(a.data(), magic, std::strlen(magic));
  // Copies the value in host byte order, which matches the little-endian fields of the format on a
  // little-endian machine.
  auto put = [&](size_t at, uint32_t v) { std::memcpy(a.data() + at, &v, 4); };
  put(16, count);
  uint32_t offset = 0;
  std::string data;
  for (size_t i = 0; i < plain.size(); ++i) {
    const size_t at = 24 + 256 * i;
    put(at + 4, offset);
    put(at + 8, static_cast<uint32_t>(plain[i].second.size()));
    put(at + 12, static_cast<uint32_t>(plain[i].second.size()));
    // Nothing checks the length, so a caller must keep names under 236 bytes to stay inside the
    // entry and leave a terminating zero.
    std::memcpy(a.data() + at + 20, plain[i].first.c_str(), plain[i].first.size());
    data += plain[i].second;
    // Entries are packed without gaps: with "sky" and "low" first, a third entry starts at offset
    // 6.
    offset += static_cast<uint32_t>(plain[i].second.size());
  }
  a.insert(a.end(), data.begin(), data.end());
  return a;
}

}  // namespace

using MasArchives = EngineTest;

// Each row damages one thing and pairs it with the error text expected. A wrong or cut header
// reports the version message, while a good header whose directory does not fit the file reports
// the allocation message.
TEST_F(MasArchives, OpenRefusesOtherVersionsAndDamage) {
  std::vector<uint8_t> good = RawArchive("VORNMAS4.10", 1, {{"A.TXT", "abc"}});
  std::vector<uint8_t> huge_count = good;
  // Byte 19 is the top byte of the count at 16, so the count becomes 0x7F000001 instead of 1.
  huge_count[19] = 0x7F;  // count far beyond the file
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    int result;
    const char* text;
  } kCases[] = {
      {"current version", good, 0, ""},
      {"4.00", RawArchive("VORNMAS4.00", 0, {}), -1, "Incorrect MAS file version"},
      {"4.01", RawArchive("VORNMAS4.01", 0, {}), -1, "Incorrect MAS file version"},
      {"unknown magic", Bytes("GARBAGE-BYTES-AND-MORE-BYTES"), -1, "Incorrect MAS file version"},
      {"shorter than 12 bytes", Bytes("VORNMAS"), -1, "Incorrect MAS file version"},
      {"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 20), -1, "Incorrect MAS file version"},
      {"directory past the end", std::vector<uint8_t>(good.begin(), good.begin() + 100), -1, "Unable to allocate for MAS header"},
      {"absurd count", huge_count, -1, "Unable to allocate for MAS header"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteBytes("case.mas", c.bytes);
    // A recognisable non-null value, so the check below can tell an untouched handle from one that
    // was set to null on failure. It is never dereferenced.
    VornMasFile* handle = reinterpret_cast<VornMasFile*>(0x1);
    // Without this, the text left by the previous row could satisfy a failing row or spoil a
    // successful one.
    VornEngine::ClearLastError();
    EXPECT_EQ(VornEngine::OpenMasArchive(&handle, "case.mas"), c.result);
    EXPECT_STREQ(VornEngine::LastErrorText(), c.text);
    if (c.result == 0) {
      EXPECT_EQ(VornEngine::ArchiveCount(), 1);
      VornEngine::CloseMasArchive(handle);
    } else {
      EXPECT_EQ(handle, reinterpret_cast<VornMasFile*>(0x1));  // handle not written
    }
    // Holds for both branches: a closed archive leaves the list, and a refused one never stays in
    // it.
    EXPECT_EQ(VornEngine::ArchiveCount(), 0);
  }
  VornMasFile* h = nullptr;
  // A file that cannot be opened gives -2, apart from the -1 of a damaged one, and the message
  // carries the name in upper case.
  EXPECT_EQ(VornEngine::OpenMasArchive(&h, "missing.mas"), -2);
  EXPECT_STREQ(VornEngine::LastErrorText(), "Error opening MAS file MISSING.MAS");
  EXPECT_EQ(VornEngine::OpenMasArchive(&h, ""), 0);  // nothing asked, nothing opened
  EXPECT_EQ(h, nullptr);
}

TEST_F(MasArchives, FindAndExtract) {
  // SKY.BMP is stored twice to show that the first entry wins: a request must return "sky", not
  // "second".
  std::vector<uint8_t> a = RawArchive("VORNMAS4.10", 3, {{"SKY.BMP", "sky"}, {"lower.bmp", "low"}, {"SKY.BMP", "second"}});
  WriteBytes("Pack.MAS", a);
  VornMasFile* mas = nullptr;
  // ASSERT rather than EXPECT, because the following lines dereference the handle and must not run
  // after a failed open.
  ASSERT_EQ(VornEngine::OpenMasArchive(&mas, "pack.mas"), 0);
  EXPECT_STREQ(mas->Name(), "PACK.MAS");
  const struct {
    const char* name;
    const char* request;
    int result;
    const char* data;
  } kCases[] = {{"upper", "SKY.BMP", 0, "sky"},
                {"lower-case request", "sky.bmp", 0, "sky"},
                {"request with directory", "maps\\Sky.bmp", 0, "sky"},
                {"entry stored in lower case is never found", "LOWER.BMP", -2, nullptr},
                {"lower-case request for it neither", "lower.bmp", -2, nullptr},
                {"absent", "NONE.BMP", -2, nullptr}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> out;
    EXPECT_EQ(mas->ReadEntry(c.request, out), c.result);
    // The message repeats the request as the caller wrote it: "lower.bmp" stays in lower case
    // although the lookup ignores the request's case.
    if (c.data) EXPECT_EQ(std::string(out.begin(), out.end()), c.data);
    else EXPECT_EQ(std::string(VornEngine::LastErrorText()), std::string("Could not locate bitmap file ") + c.request);
  }
  EXPECT_EQ(mas->Find("SKY.BMP"), 0);
  EXPECT_EQ(mas->CurrentEntry(), 0);
  // Find also moves the file to the entry's data. Entry 0 has offset 0, so the position is the end
  // of the three-entry directory, 24 + 768 = 792.
  EXPECT_EQ(std::ftell(mas->File()), static_cast<long>(24 + 3 * 256));

  // An entry whose data lies beyond the file is a failing read, not a crash.
  std::vector<uint8_t> bad = RawArchive("VORNMAS4.10", 1, {{"BAD.BIN", "xyz"}});
  const uint32_t far = 1000000;
  // Overwrites the offset field of the first entry. Opening still succeeds, so the bad range
  // surfaces at the read as -1, distinct from the -2 of a missing name.
  std::memcpy(bad.data() + 24 + 4, &far, 4);
  WriteBytes("bad.mas", bad);
  VornMasFile* bad_mas = nullptr;
  ASSERT_EQ(VornEngine::OpenMasArchive(&bad_mas, "bad.mas"), 0);
  std::vector<uint8_t> out;
  EXPECT_EQ(bad_mas->ReadEntry("BAD.BIN", out), -1);
  EXPECT_STREQ(VornEngine::LastErrorText(), "Error loading bit map BAD.BIN");

  // An empty archive opens; every lookup in it misses.
  WriteBytes("empty.mas", RawArchive("VORNMAS4.10", 0, {}));
  VornMasFile* empty = nullptr;
  ASSERT_EQ(VornEngine::OpenMasArchive(&empty, "EMPTY.MAS"), 0);
  EXPECT_EQ(empty->Find("SKY.BMP"), -2);
}

TEST_F(MasArchives, CompressedEntriesAndListOrder) {
  std::string big(5000, 'q');
  // Changing every seventh byte keeps the text compressible but uneven, so misplaced output would
  // show in the comparison.
  for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
  std::vector<uint8_t> one, two;
  ASSERT_TRUE(BuildMasArchive({{"BIG.SCN", Bytes(big), true}, {"SHARED.TXT", Bytes("first"), false}}, 0, one, nullptr));
  ASSERT_TRUE(BuildMasArchive({{"SHARED.TXT", Bytes("second"), true}}, mas::kArchiveSceneOwned, two, nullptr));
  WriteBytes("one.mas", one);
  WriteBytes("two.mas", two);
  VornMasFile *m1 = nullptr, *m2 = nullptr, *m3 = nullptr;
  ASSERT_EQ(VornEngine::OpenMasArchive(&m1, "one.mas"), 0);
  ASSERT_EQ(VornEngine::OpenMasArchive(&m2, "two.mas"), 0);
  std::vector<uint8_t> out;
  ASSERT_EQ(m1->ReadEntry("big.scn", out), 0);
  EXPECT_EQ(std::string(out.begin(), out.end()), big);
  ASSERT_EQ(VornEngine::ReadWholeFile("SHARED.TXT", out), 0);
  EXPECT_EQ(std::string(out.begin(), out.end()), "first");  // the archive opened first serves it

  // A stored flag word of 8 makes the archive scene-owned from its opening.
  EXPECT_TRUE(m2->Flags() & mas::kArchiveSceneOwned);
  EXPECT_FALSE(m1->Flags() & mas::kArchiveSceneOwned);
  // Opens a file that is already open as m1. The new handle gets the scene-owned flag although the
  // stored word is 0, and m1 must keep its own flags.
  ASSERT_EQ(VornEngine::OpenSceneMasArchive(&m3, "one.mas"), 0);
  EXPECT_TRUE(m3->Flags() & mas::kArchiveSceneOwned);
  EXPECT_EQ(VornEngine::ArchiveCount(), 3);
  // Closes m2, flagged by its file, and m3, flagged by the way it was opened. Neither pointer may
  // be used after this; m1 stays, now alone in the list.
  VornEngine::CloseSceneMasArchives();
  EXPECT_EQ(VornEngine::ArchiveCount(), 1);
  EXPECT_EQ(VornEngine::ArchiveAt(0), m1);

  // A damaged zlib stream fails the read.
  std::vector<uint8_t> broken = one;
  // BIG.SCN is the first of two entries, so its stream begins at 24 + 512 = 536; byte 546 lies
  // past the two-byte zlib header, inside the compressed data.
  broken[24 + 2 * 256 + 10] ^= 0xFF;
  WriteBytes("broken.mas", broken);
  VornMasFile* m4 = nullptr;
  ASSERT_EQ(VornEngine::OpenMasArchive(&m4, "broken.mas"), 0);
  EXPECT_EQ(m4->ReadEntry("BIG.SCN", out), -1);

  // An unpacked size no zlib stream of the stored size can reach (deflate packs
  // at most 1,032 to 1) is damage, refused before anything is allocated for it.
  std::vector<uint8_t> bomb = one;
  uint32_t stored = 0;
  std::memcpy(&stored, bomb.data() + 24 + 12, 4);
  // The claim is 2,000 times the stored size, well over the 1,032 limit, while the stream itself
  // stays intact; the refusal therefore comes from the size field alone.
  const uint32_t claim = stored * 2000;
  std::memcpy(bomb.data() + 24 + 8, &claim, 4);
  WriteBytes("bomb.mas", bomb);
  VornMasFile* m5 = nullptr;
  ASSERT_EQ(VornEngine::OpenMasArchive(&m5, "bomb.mas"), 0);
  EXPECT_EQ(m5->ReadEntry("BIG.SCN", out), -1);
  EXPECT_STREQ(VornEngine::LastErrorText(), "Error loading bit map BIG.SCN");
}

// A reader and writer sharing the same mistake would agree with each other, so Python's struct and
// zlib take one side of the exchange in each direction.
TEST_F(MasArchives, AgreesWithAnIndependentPythonWriterAndReader) {
  // Python writes an archive from the layout with zlib and struct; ours reads it.
  const std::string writer = R"PY(
import struct, zlib
entries = [("PLAIN.TXT", b"plain bytes\n" * 3, False), ("PACKED.BIN", bytes(range(256)) * 40, True),
           ("EMPTY.DAT", b"", False)]
directory, data = b"", b""
for name, payload, packed in entries:
    stored = zlib.compress(payload, 6) if packed else payload
    directory += struct.pack("<IIIII236s", 0x10 if packed else 0, len(data), len(payload), len(stored), 0,
                             name.encode())
    data += stored + b"\xAA" * 5  # padding between entries: sizes must be honoured
header = b"VORNMAS4.10\0" + struct.pack("<III", 0, len(entries), 77)
open("py.mas", "wb").write(header + directory + data)
)PY";
  ASSERT_EQ(Python(writer), 0);
  VornMasFile* mas = nullptr;
  ASSERT_EQ(VornEngine::OpenMasArchive(&mas, "PY.MAS"), 0);
  EXPECT_EQ(mas->Count(), 3);
  // The last header word, at offset 20, is passed through unchanged.
  EXPECT_EQ(mas->HeaderWord(), 77u);
  std::vector<uint8_t> out;
  ASSERT_EQ(mas->ReadEntry("PLAIN.TXT", out), 0);
  std::string expect;
  for (int i = 0; i < 3; ++i) expect += "plain bytes\n";
  EXPECT_EQ(std::string(out.begin(), out.end()), expect);
  ASSERT_EQ(mas->ReadEntry("PACKED.BIN", out), 0);
  ASSERT_EQ(out.size(), 256u * 40);
  // ASSERT stops at the first wrong byte instead of reporting up to 10,240 failures.
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], i % 256);
  // The vector still holds the previous entry's 10,240 bytes, so an empty result shows that
  // reading a zero-length entry succeeds and clears old contents.
  ASSERT_EQ(mas->ReadEntry("EMPTY.DAT", out), 0);
  EXPECT_TRUE(out.empty());

  // The other way: our writer's archive, read and inflated by Python.
  std::vector<uint8_t> ours;
  // The writer drops the directory and raises the name to upper case, which is the form the
  // reader's lookup needs; Python prints MIXED.TXT below.
  ASSERT_TRUE(BuildMasArchive({{"dir\\Mixed.txt", Bytes("hello hello hello"), true}, {"B.TXT", Bytes("raw"), false}},
                              0, ours, nullptr));
  WriteBytes("ours.mas", ours);
  const std::string reader = R"PY(
import struct, zlib
b = open("ours.mas", "rb").read()
assert b[:12] == b"VORNMAS4.10\0"
flags, count, _ = struct.unpack_from("<III", b, 12)
base = 24 + 256 * count
for i in range(count):
    f, off, size, stored, _, name = struct.unpack_from("<IIIII236s", b, 24 + 256 * i)
    raw = b[base + off: base + off + stored]
    payload = zlib.decompress(raw) if f & 0x10 else raw
    assert len(payload) == size
    print(name.rstrip(b"\0").decode(), payload.decode())
)PY";
  std::string printed;
  ASSERT_EQ(Python(reader, &printed), 0);
  EXPECT_EQ(printed, "MIXED.TXT hello hello hello\nB.TXT raw\n");
}

TEST_F(MasArchives, WriterRefusesNamesThatDoNotFit) {
  std::vector<uint8_t> out;
  std::string error;
  // The name field has 236 bytes including the terminating zero, so 235 characters are the longest
  // that fit and 236 are refused.
  EXPECT_TRUE(BuildMasArchive({{std::string(235, 'A'), {}, false}}, 0, out, &error));
  EXPECT_FALSE(BuildMasArchive({{std::string(236, 'A'), {}, false}}, 0, out, &error));
  EXPECT_NE(error, "");
}

TEST_F(MasArchives, ToolWritesListsAndExtracts) {
  const std::string tool = swtest::BinaryDir() + "/tools/maswrite";
  Write("in/alpha.txt", "alpha");
  Write("in/Beta.bin", std::string(3000, 'b'));
  // Running from the fixture's directory lets the inputs be given as relative paths; their "in/"
  // part does not become part of the stored names.
  ASSERT_EQ(swtest::RunCommand("cd '" + dir_.path() + "' && '" + tool +
                               "' create out.mas --flags 8 in/alpha.txt -z in/Beta.bin"),
            0);
  std::string listing;
  ASSERT_EQ(swtest::RunCommand("'" + tool + "' list '" + Path("out.mas") + "'", &listing), 0);
  EXPECT_NE(listing.find("flags 8, 2 entries"), std::string::npos);
  EXPECT_NE(listing.find("BETA.BIN"), std::string::npos);
  EXPECT_NE(listing.find("zlib"), std::string::npos);
  // Writing a placeholder file puts the target directory in place before the tool extracts into
  // it.
  swtest::WriteFile(Path("x/.keep"), "");
  ASSERT_EQ(swtest::RunCommand("'" + tool + "' extract '" + Path("out.mas") + "' '" + Path("x") + "'"), 0);
  std::string beta;
  // Extraction uses the stored name, so Beta.bin comes back as BETA.BIN.
  ASSERT_TRUE(swtest::ReadFile(Path("x/BETA.BIN"), beta));
  EXPECT_EQ(beta, std::string(3000, 'b'));
  VornMasFile* mas = nullptr;
  ASSERT_EQ(VornEngine::OpenMasArchive(&mas, "OUT.MAS"), 0);
  EXPECT_TRUE(mas->Flags() & mas::kArchiveSceneOwned);
  std::vector<uint8_t> out;
  ASSERT_EQ(mas->ReadEntry("ALPHA.TXT", out), 0);
  EXPECT_EQ(std::string(out.begin(), out.end()), "alpha");
}

// The tool reads archives as the engine does: an entry whose size no reader
// would accept fails both commands, before anything is allocated for it.
TEST_F(MasArchives, ToolRefusesEntriesTheEngineRefuses) {
  const std::string tool = swtest::BinaryDir() + "/tools/maswrite";
  // Header, one directory entry, 12 bytes of data: 292 bytes.
  auto archive = [](uint32_t flags, uint32_t offset, uint32_t size, uint32_t stored) {
    std::string a(24 + 256 + 12, '\0');
    // Twelve bytes include the literal's terminating zero, which completes the magic field.
    std::memcpy(a.data(), "VORNMAS4.10", 12);
    auto put = [&a](size_t at, uint32_t v) {
      // Writes the low byte first by shifting, so the result does not depend on the host's byte
      // order.
      for (int i = 0; i < 4; ++i) a[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
    };
    put(16, 1);
    put(24, flags);
    put(28, offset);
    put(32, size);
    put(36, stored);
    std::memcpy(a.data() + 44, "BIG.BIN", 7);
    return a;
  };
  // All three rows have 12 bytes of data. At 1,032 to 1 these could unpack to 12,384 bytes at
  // most, and the second row claims 12,449. The third is plain and starts at offset 4, so it would
  // end at 16, four bytes past the data.
  const struct {
    const char* name;
    std::string bytes;
  } kCases[] = {
      {"packed, claiming 4 GB", archive(mas::kEntryCompressed, 0, 0xFFFFFFFFu, 12)},
      {"packed past its ratio", archive(mas::kEntryCompressed, 0, 12 * 1032 + 65, 12)},
      {"plain, past the end", archive(0, 4, 12, 12)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.bytes.size(), 292u);
    Write("big.mas", c.bytes);
    std::string out;
    // Standard error is merged into the captured output so the message is found whichever stream
    // carries it.
    EXPECT_NE(swtest::RunCommand("'" + tool + "' list '" + Path("big.mas") + "' 2>&1", &out), 0);
    EXPECT_NE(out.find("BIG.BIN lies outside the file or claims too much"), std::string::npos) << out;
    EXPECT_NE(swtest::RunCommand("'" + tool + "' extract '" + Path("big.mas") + "' '" + Path(".") + "' 2>&1", &out), 0);
    EXPECT_NE(out.find("cannot extract BIG.BIN"), std::string::npos) << out;
    // A refused entry must leave no file behind, not even an empty one.
    EXPECT_NE(access(Path("BIG.BIN").c_str(), F_OK), 0);
  }
  // Another version or no archive at all.
  Write("old.mas", "VORNMAS4.00" + std::string(13, '\0'));
  std::string out;
  EXPECT_NE(swtest::RunCommand("'" + tool + "' list '" + Path("old.mas") + "' 2>&1", &out), 0);
  EXPECT_NE(out.find("not a VORNMAS4.10 archive"), std::string::npos) << out;
  EXPECT_NE(swtest::RunCommand("'" + tool + "' list '" + Path("none.mas") + "' 2>&1", &out), 0);
}
