// The replay file's bytes against bytes typed from Python's struct, the reader's
// refusals of crafted files, and the grouping of a slice's lists into chunks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/atomic_write.h"
#include "common/data_file.h"
#include "platform/fs.h"
#include "presentation/Replay.h"
#include "presentation/replay_chunks.h"
#include "presentation/replay_layout.h"
#include "presentation/vcr_recorder.h"
#include "shell/config.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

namespace {

// struct.pack of: "VQRL" <f 1.011 | <i 20 "TRACKS\\OVAL\\OVAL.SCN" | <i 20 "TRACKS\\OVAL\\OVAL.AIW"
// | <BB 3 7 | <i 1 | <BB3s32s32sffB 3 3 "Ann" "car.veh" "" -1e32 -1e32 0 | <BfB1s 1 12.5 1 "3"
// | <iif 1 3 0.5 | <fH 10.0 3 | <IB 0x11c00d03 0 + bytes(range(52)) | <IB 0x11c00d04
// round(0.0199 / 0.000167) + bytes(range(52)) | <I 0x41c2013f + 09 08 07 06
const char kFixtureHex[] =
    "5651524c7368813f14000000545241434b535c4f56414c5c4f56414c2e53434e14000000545241434b535c4f56414c5c4f56414c2e4149"
    "570307010000000303416e6e6361722e766568000000000000000000000000000000000000000000000000000000000000000000000000"
    "000000000000000000000000000000000000000000aec59df4aec59df4000100004841013301000000030000000000003f000020410300"
    "030dc01100000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2d2e2f3031"
    "3233040dc01177000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2d2e2f"
    "303132333f01c24109080706";
// The header's parts add up to this: 8 bytes of magic and version, 24 for each of the two paths, 2
// for player slot and session type, 4 for V, 78 for the vehicle record, 1 for B, 6 for the
// bookmark and 12 for C, M and D. A change to the fixture moves this and the offsets below.
constexpr size_t kChunkPosition = 159;
// Offsets of fields in the fixture, for crafting faults.
constexpr size_t kSceneLength = 8, kPlayerSlot = 56, kSessionType = 57, kVehicleCount = 58, kRecordSlot = 62,
                 kDriverLength = 63, kVehicleName = 67, kFirstTime = 131, kBookmarkTime = 141, kChunkCount = 147,
                 kMessageCount = 151, kDuration = 155, kChunkTime = 159, kFirstRecord = 165, kSecondRecord = 222,
                 kThirdRecord = 279;
// Adding 1 to this word gives slot 4, because the slot sits in the lowest six bits; the writer
// test builds its second snapshot that way.
constexpr uint32_t kSnapshotHeader = 0x11c00d03;     // category 1, session 7, 52 bytes, slot 3
constexpr uint32_t kRaceControlHeader = 0x41c2013f;  // category 4, subtype 2, 4 bytes, no slot

// Two digits make a byte. The test of hex[i] comes first, so hex[i + 1] is not read beyond the
// terminator, and a lone last digit would be ignored.
std::string FromHex(const char* hex) {
  std::string out;
  for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) out.push_back(static_cast<char>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
  return out;
}

// The header has to be set before the loop, because Length() bounds it. The payload counts up from
// 0, so a 52-byte message carries the same bytes as Python's range(52) in the fixture.
EventMessage Message(uint32_t header, float time_s) {
  EventMessage m;
  m.header = header;
  m.SetTime(time_s);
  for (int32_t i = 0; i < m.Length(); ++i) m.payload[i] = static_cast<uint8_t>(i);
  return m;
}

// Multiplying shifts each field into place: slot in bits 0-5, length in 6-15, subtype in 16-21,
// the fixed 7 in 22-25, category from bit 28. Header(1, 0, 52, 3) gives 0x11c00d03. Nothing is
// masked, so refused values such as length 197 or slot 50 go through intact as long as they fit
// their bits.
uint32_t Header(int32_t category, int32_t subtype, int32_t length, int32_t slot) {
  return (((((static_cast<uint32_t>(category) * 4) * 16 + 7) * 64 + static_cast<uint32_t>(subtype)) * 1024 +
           static_cast<uint32_t>(length)) *
          64) +
         static_cast<uint32_t>(slot);
}

// The same content as the fixture's header. The fields not set here, such as the paint file and
// the two record times, rely on their defaults to match the empty name and the -1e32 values in the
// bytes.
ReplayHeader FixtureHeader() {
  ReplayHeader h;
  h.sceneFile = "TRACKS\\OVAL\\OVAL.SCN";
  h.aiwFile = "TRACKS\\OVAL\\OVAL.AIW";
  h.playerSlot = 3;
  h.sessionType = 7;
  ReplayVehicleRecord r;
  r.slot = 3;
  r.driverName = "Ann";
  r.vehicleFile = "car.veh";
  h.vehicles[3].push_back(r);
  h.bookmarks.push_back({12.5f, "3"});
  return h;
}

class ReplayLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    // Set after the reset, so that the reset can't replace the temporary folder.
    gConfig.SetReplayDir((dir_.path() + "/VCR").c_str());
    ASSERT_TRUE(plat::MakeDir(gConfig.replayDir.CStr()));
  }
  void TearDown() override { swtest::ResetAllManagers(); }
  std::string Path(const char* name) const { return dir_.Join(name); }

  swtest::ScopedTempDir dir_;
  // Blocks for the lists are taken from here, and the same pool is handed to the flush that
  // empties those lists.
  ReplayBlockPool pool_;
};

// Works on a copy, so the good bytes can serve for the next case. The size doesn't change and
// nothing checks the range: at + n must lie within s.
std::string Bytes(const std::string& s, size_t at, const void* value, size_t n) {
  std::string out = s;
  std::memcpy(out.data() + at, value, n);
  return out;
}
// Copies the value in the machine's own byte order, which has to be little-endian to agree with
// the fixture's "<" packing.
std::string PutU32(const std::string& s, size_t at, uint32_t v) { return Bytes(s, at, &v, 4); }
std::string PutF32(const std::string& s, size_t at, float v) { return Bytes(s, at, &v, 4); }
std::string PutU8(const std::string& s, size_t at, uint8_t v) { return Bytes(s, at, &v, 1); }

TEST_F(ReplayLayout, WriterGivesTheBytesPythonPacked) {
  const std::string path = Path("fixture.Vcr");
  DataFile file;
  ASSERT_TRUE(file.OpenWrite(path.c_str(), 0, false, false));
  // The header goes out before the chunk exists, so its index is made by hand. Only time and count
  // matter here: they lead to C = 1 and M = 3, while the position 0 appears nowhere in the
  // header's bytes.
  const std::vector<ReplayChunkEntry> index = {{10.0f, 0, 3}};
  // D comes from the two times passed in, 10.5 - 10.0 = 0.5, not from the last message at 10.0199.
  ASSERT_TRUE(WriteReplayHeader(file, FixtureHeader(), index, 10.0f, 10.5f, true));
  // Out of time order in list 0, the race-control message in its own list.
  ReplayList lists[kReplayLists];
  // The flush has to put slot 3 at 10.0 before slot 4. The latter's offset is stored as one byte,
  // 0.0199 / 0.000167 = 119.2, rounded to 119 (0x77). The race-control message gets no offset
  // byte, so its 10.015 is not kept.
  const struct {
    uint32_t header;
    float time_s;
  } kMessages[] = {{kSnapshotHeader + 1, 10.0f + 0.0199f}, {kSnapshotHeader, 10.0f}, {kRaceControlHeader, 10.015f}};
  for (const auto& m : kMessages) {
    ReplayBlock* b = pool_.Take();
    b->message = Message(m.header, m.time_s);
    // Replaces the counting payload with the bytes typed at the end of the fixture.
    if (m.header == kRaceControlHeader) std::memcpy(b->message.payload, "\x09\x08\x07\x06", 4);
    lists[ReplayListOf(b->message.Category())].Append(b);
  }
  std::vector<ReplayChunkEntry> written;
  const ReplayFlushResult r = FlushReplayLists(lists, true, file, pool_, written);
  EXPECT_EQ(r.chunks, 1);
  EXPECT_EQ(r.messages, 3);
  ASSERT_TRUE(file.Close());
  std::string bytes;
  ASSERT_TRUE(swtest::ReadFile(path, bytes));
  EXPECT_EQ(bytes, FromHex(kFixtureHex));
  ASSERT_EQ(written.size(), 1u);
  // The position found while flushing is the file offset just after the header, even though the
  // hand-made index said 0.
  EXPECT_EQ(written[0].position, static_cast<int32_t>(kChunkPosition));
  EXPECT_EQ(written[0].count, 3);
  for (const ReplayList& list : lists) EXPECT_EQ(list.head, nullptr);
}

// Every refusal leaves the replay read before as it was.
TEST_F(ReplayLayout, ReaderAcceptsWhatTheLayoutAllowsAndRefusesTheRest) {
  const std::string good = FromHex(kFixtureHex);
  const std::string good_path = Path("good.Vcr");
  ASSERT_TRUE(swtest::WriteFile(good_path, good));
  const std::string gz_path = Path("good.gz.Vcr");
  ASSERT_EQ(swtest::RunCommand("gzip -9 -c '" + good_path + "' > '" + gz_path + "'"), 0);
  std::string gz;
  ASSERT_TRUE(swtest::ReadFile(gz_path, gz));
  const float nan = std::nanf("");
  const float inf = INFINITY;
  // C = 0, M = 0: the file ends after D.
  const std::string no_chunks = PutU32(PutU32(good, kChunkCount, 0), kMessageCount, 0).substr(0, kChunkTime);
  // Fills the whole 32-byte name field, which leaves no room for the terminating NUL.
  const std::string long_field(32, 'x');
  // Most rows change one field of the good bytes, so a refusal points to that field. "C 2"
  // promises a chunk after the file's end at 287. In "record past the end" the record starts at
  // 222 and needs 4 + 1 + 120 bytes, up to 347. "M differs" claims 4 messages where the chunk
  // holds 3.
  const struct {
    const char* name;
    std::string bytes;
    bool accepted;
  } kCases[] = {
      {"as written", good, true},
      {"gzip copy", gz, true},
      {"no chunks", no_chunks, true},
      {"version 1.01", PutF32(good, 4, 1.01f), false},
      {"under 8 bytes", good.substr(0, 7), false},
      {"scene length -1", PutU32(good, kSceneLength, 0xFFFFFFFFu), false},
      {"scene length 256", PutU32(good, kSceneLength, 256), false},
      {"player slot 49", PutU8(good, kPlayerSlot, 49), false},
      {"session type 9", PutU8(good, kSessionType, 9), false},
      {"V 65536", PutU32(good, kVehicleCount, 65536), false},
      {"V 2", PutU32(good, kVehicleCount, 2), false},
      {"V past the end", PutU32(good, kVehicleCount, 3), false},
      {"record slot 49", PutU8(good, kRecordSlot, 49), false},
      {"driver name 64", PutU8(good, kDriverLength, 64), false},
      {"vehicle name without NUL", Bytes(good, kVehicleName, long_field.data(), 32), false},
      {"record time NaN", PutF32(good, kFirstTime, nan), false},
      {"bookmark time infinite", PutF32(good, kBookmarkTime, inf), false},
      {"C -1", PutU32(good, kChunkCount, 0xFFFFFFFFu), false},
      {"C 2", PutU32(good, kChunkCount, 2), false},
      {"M differs", PutU32(good, kMessageCount, 4), false},
      {"M -1", PutU32(good, kMessageCount, 0xFFFFFFFFu), false},
      {"D negative", PutF32(good, kDuration, -1.0f), false},
      {"D NaN", PutF32(good, kDuration, nan), false},
      {"chunk time NaN", PutF32(good, kChunkTime, nan), false},
      {"payload 197", PutU32(good, kThirdRecord, Header(4, 2, 197, 63)), false},
      {"slot 50", PutU32(good, kThirdRecord, Header(4, 2, 4, 50)), false},
      {"category 5", PutU32(good, kThirdRecord, Header(5, 2, 4, 63)), false},
      {"category 0", PutU32(good, kThirdRecord, Header(0, 2, 4, 63)), false},
      {"category-1 subtype 7", PutU32(good, kThirdRecord, Header(1, 7, 4, 63)), false},
      {"snapshot of 51", PutU32(good, kFirstRecord, Header(1, 0, 51, 3)), false},
      {"pose of 25", PutU32(good, kThirdRecord, Header(1, 1, 25, 63)), false},
      {"record past the end", PutU32(good, kSecondRecord, Header(1, 1, 120, 63)), false},
  };
  VcrRecorder& vcr = gReplayManager.vcr;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Loading the good replay before each case gives a known state, against which the checks after
    // a refusal can tell that nothing was overwritten.
    ASSERT_TRUE(vcr.ReadFile(good_path.c_str()));
    const std::string path = Path("case.Vcr");
    ASSERT_TRUE(swtest::WriteFile(path, c.bytes));
    EXPECT_EQ(vcr.ReadFile(path.c_str()), c.accepted);
    // IsValidFile judges only the start of the file: files with faults further in still pass it,
    // while a short file or another version does not. The name is turned into a string so that
    // text is compared, not pointers.
    const bool header_ok = c.bytes.size() >= 8 && std::string(c.name) != "version 1.01";
    EXPECT_EQ(ReplayManager::IsValidFile(path.c_str()), header_ok);
    if (!c.accepted) {
      // The replay read before is whole.
      EXPECT_EQ(vcr.header.sceneFile, "TRACKS\\OVAL\\OVAL.SCN");
      EXPECT_EQ(vcr.header.vehicles[3].size(), 1u);
      ASSERT_EQ(vcr.index.size(), 1u);
      EXPECT_EQ(vcr.start_s, 10.0f);
      continue;
    }
    // Recognises the case without chunks by its length of 159 bytes. Its D still says 0.5, but
    // with no chunk to give a start time both ends must read 0.
    if (c.bytes.size() == no_chunks.size()) {
      EXPECT_TRUE(vcr.index.empty());
      EXPECT_EQ(vcr.start_s, 0.0f);
      EXPECT_EQ(vcr.end_s, 0.0f);
      continue;
    }
    EXPECT_EQ(vcr.header.sceneFile, "TRACKS\\OVAL\\OVAL.SCN");
    EXPECT_EQ(vcr.header.aiwFile, "TRACKS\\OVAL\\OVAL.AIW");
    EXPECT_EQ(vcr.header.playerSlot, 3);
    EXPECT_EQ(vcr.header.sessionType, 7);
    ASSERT_EQ(vcr.header.vehicles[3].size(), 1u);
    const ReplayVehicleRecord& r = vcr.header.vehicles[3][0];
    EXPECT_EQ(r.driverName, "Ann");
    EXPECT_EQ(r.vehicleFile, "car.veh");
    EXPECT_EQ(r.paintFile, "");
    // The -1e32 stored in the record has to come back as exactly this constant.
    EXPECT_EQ(r.firstTime_s, replay::kOpenTime);
    EXPECT_EQ(r.lastTime_s, replay::kOpenTime);
    ASSERT_EQ(vcr.header.bookmarks.size(), 1u);
    EXPECT_EQ(vcr.header.bookmarks[0].time_s, 12.5f);
    EXPECT_EQ(vcr.header.bookmarks[0].name, "3");
    EXPECT_EQ(vcr.start_s, 10.0f);
    // The chunk's time of 10.0 plus D, 0.5.
    EXPECT_EQ(vcr.end_s, 10.5f);
    ASSERT_EQ(vcr.index.size(), 1u);
    // The gzip copy must give this same value, so positions count uncompressed bytes, not bytes on
    // disk.
    EXPECT_EQ(vcr.index[0].position, static_cast<int32_t>(kChunkPosition));
    std::vector<EventMessage> records;
    ASSERT_TRUE(vcr.ReadChunk(vcr.index[0], &records));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].Time(), 10.0f);
    // The time comes back in steps of 0.000167 s: 119 steps are 0.019873, not the 0.0199 that was
    // put in. The expected value is therefore built from the step count.
    EXPECT_EQ(records[1].Time(), 10.0f + 119.0f * 0.000167f);
    EXPECT_EQ(records[2].Time(), 10.0f);  // a race-control message carries T
    EXPECT_EQ(records[1].Slot(), 4);
    EXPECT_EQ(records[2].payload[0], 9);
  }
}

TEST_F(ReplayLayout, EveryTruncationIsRefused) {
  const std::string good = FromHex(kFixtureHex);
  const std::string path = Path("cut.Vcr");
  // Runs from the empty file to one byte short of the whole. At n = 159 the cut falls neatly after
  // D, but C still promises one chunk, so that file is refused too.
  for (size_t n = 0; n < good.size(); ++n) {
    ASSERT_TRUE(swtest::WriteFile(path, good.substr(0, n)));
    EXPECT_FALSE(gReplayManager.vcr.ReadFile(path.c_str())) << n;
  }
}

// Reads back the slots and categories of every chunk a flush wrote.
std::vector<std::vector<uint32_t>> ReadChunks(const std::string& path, const std::vector<ReplayChunkEntry>& index,
                                              std::vector<std::vector<float>>* times) {
  std::vector<std::vector<uint32_t>> out;
  DataFile file;
  plat::DirEntry info;
  if (!file.OpenRead(path.c_str(), false) || !plat::GetFileInfo(path.c_str(), info)) return out;
  for (const ReplayChunkEntry& e : index) {
    std::vector<EventMessage> records;
    // One unreadable chunk discards the chunks already gathered, so the caller's comparison fails
    // outright instead of seeing a shortened list.
    if (!ReadReplayChunk(file, info.size_bytes, e, &records)) return {};
    out.emplace_back();
    if (times) times->emplace_back();
    for (const EventMessage& m : records) {
      // A slot takes six bits and stays below 100, so the two numbers can't run together: category
      // 4 with slot 4 reads 404.
      out.back().push_back(static_cast<uint32_t>(m.Category() * 100 + m.Slot()));
      if (times) times->back().push_back(m.Time());
    }
  }
  return out;
}

TEST_F(ReplayLayout, GroupingTakesTheEarliestHeadAndAStrictWindow) {
  using Chunks = std::vector<std::vector<uint32_t>>;  // category x 100 + slot, chunk by chunk
  // In the last row the first list sorts to 1.01 and 1.05, but the other list's head at 0.985 is
  // smaller and becomes T. Its window ends at 1.005, before 1.01, so slot 2 goes out alone; 1.01
  // then opens a window to 1.03, which leaves 1.05 for a third chunk. In the row above it,
  // category 6 goes last although its time is the earliest, and categories 2 and 3 are sorted
  // together by time.
  const struct {
    const char* name;
    std::vector<std::pair<uint32_t, float>> messages;  // header, time
    Chunks want;
  } kCases[] = {
      {"equal times: the later half first",
       {{Header(1, 1, 26, 1), 1.0f}, {Header(1, 1, 26, 2), 1.0f}, {Header(1, 1, 26, 3), 1.0f}},
       {{103, 102, 101}}},
      {"window ends before T + 0.02",
       {{Header(1, 1, 26, 1), 1.0f}, {Header(1, 1, 26, 2), 1.0199f}, {Header(1, 1, 26, 3), 1.02f}},
       {{101, 102}, {103}}},
      {"lists go out 1, 2/3, 4, 6",
       {{Header(6, 1, 4, 5), 1.0f},
        {Header(4, 1, 4, 4), 1.001f},
        {Header(2, 1, 4, 3), 1.003f},
        {Header(3, 1, 4, 2), 1.002f},
        {Header(1, 1, 26, 1), 1.004f},
        {Header(5, 1, 4, 6), 1.0f}},  // category 5 is not recorded
       {{101, 302, 203, 404, 605}}},
      {"T is the smallest head, not the first list's",
       {{Header(1, 1, 26, 1), 1.05f}, {Header(4, 1, 4, 2), 0.985f}, {Header(1, 1, 26, 3), 1.01f}},
       {{402}, {103}, {101}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ReplayList lists[kReplayLists];
    for (const auto& [header, time] : c.messages) {
      ReplayBlock* b = pool_.Take();
      b->message = Message(header, time);
      const int32_t list = ReplayListOf(b->message.Category());
      // A negative list number can't be used as an index, so such a message is put into list 0.
      // The category 5 message would read 506 and is in no wanted chunk, so the flush itself has
      // to leave it out.
      lists[list < 0 ? 0 : list].Append(b);
    }
    const std::string path = Path("chunks.tmp");
    DataFile file;
    ASSERT_TRUE(file.OpenWrite(path.c_str(), 0, false, false));
    ASSERT_EQ(file.Write("pad", 3), 3u);  // positions count from the file's start
    std::vector<ReplayChunkEntry> index;
    FlushReplayLists(lists, true, file, pool_, index);
    ASSERT_TRUE(file.Close());
    // Must stop the test on a mismatch, because index[0] is read next.
    ASSERT_EQ(index.size(), c.want.size());
    EXPECT_EQ(index[0].position, 3);
    EXPECT_EQ(ReadChunks(path, index, nullptr), c.want);
  }
}

TEST_F(ReplayLayout, WriteFileCountsTheChunksInRange) {
  // Index entries are time, position and message count. The range 1.5 to 2.5 keeps only the chunk
  // at 2.0, so C = 1 and M = 2; with both ends included M is 1 + 2 + 4 = 7. In the third row the
  // chunk at 3.0 ends the count, and the one at 2.0 behind it is missed: the index has to be in
  // time order.
  const struct {
    const char* name;
    std::vector<ReplayChunkEntry> index;
    float start_s, end_s;
    bool bookmarks;
    int32_t bookmarkCount;
    bool written;
    int32_t c, m;
  } kCases[] = {
      {"middle chunk", {{1.0f, 0, 1}, {2.0f, 0, 2}, {3.0f, 0, 4}}, 1.5f, 2.5f, true, 300, true, 1, 2},
      {"ends included", {{1.0f, 0, 1}, {2.0f, 0, 2}, {3.0f, 0, 4}}, 1.0f, 3.0f, false, 2, true, 3, 7},
      {"stops at the first chunk past the end", {{1.0f, 0, 1}, {3.0f, 0, 2}, {2.0f, 0, 4}}, 0.0f, 2.5f, true, 2, true, 1, 1},
      {"none in range", {{1.0f, 0, 1}}, 5.0f, 6.0f, true, 2, false, 0, 0},
      {"no chunks", {}, 0.0f, 6.0f, false, 0, false, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ReplayHeader h = FixtureHeader();
    h.bookmarks.clear();
    // A one-letter name makes each bookmark 4 + 1 + 1 = 6 bytes, which the size sums below depend
    // on. 300 of them exceed what the one-byte count can hold, so only 255 are written.
    for (int32_t i = 0; i < c.bookmarkCount; ++i) h.bookmarks.push_back({100.0f + static_cast<float>(i), "b"});
    const std::string path = Path("header.Vcr");
    DataFile file;
    ASSERT_TRUE(file.OpenWrite(path.c_str(), 0, false, false));
    EXPECT_EQ(WriteReplayHeader(file, h, c.index, c.start_s, c.end_s, c.bookmarks), c.written);
    ASSERT_TRUE(file.Close());
    std::string bytes;
    ASSERT_TRUE(swtest::ReadFile(path, bytes));
    // The header up to B is the fixture's; B bookmarks of 6 bytes follow.
    const size_t b = c.bookmarks ? (c.bookmarkCount < 255 ? c.bookmarkCount : 255) : 0;
    ASSERT_GT(bytes.size(), kBookmarkTime - 1);
    // Without the cast, a count of 255 would read as -1 where char is signed.
    EXPECT_EQ(static_cast<uint8_t>(bytes[kBookmarkTime - 1]), b);
    // B ends at 141, so 255 bookmarks put C at 141 + 1530 = 1671.
    const size_t counts = kBookmarkTime + 6 * b;
    if (!c.written) {
      EXPECT_EQ(bytes.size(), counts);  // no C, M or D
      continue;
    }
    ASSERT_EQ(bytes.size(), counts + 12);
    int32_t got_c = 0, got_m = 0;
    float got_d = 0.0f;
    std::memcpy(&got_c, bytes.data() + counts, 4);
    std::memcpy(&got_m, bytes.data() + counts + 4, 4);
    std::memcpy(&got_d, bytes.data() + counts + 8, 4);
    EXPECT_EQ(got_c, c.c);
    EXPECT_EQ(got_m, c.m);
    // D is the length of the range asked for, not the span of the chunks kept: the single chunk at
    // 2.0 still gives 2.5 - 1.5 = 1.0.
    EXPECT_EQ(got_d, c.end_s - c.start_s);
  }
}

// A replay as the save writes it: the chunk stream flushed slice by slice into a
// plain temporary file, then the header and the stream through a gzip 9 replacement.
// With SW_VCR_OUT set, the file and the messages put in go there for the independent
// reader (test_vcr_layout.py).
TEST_F(ReplayLayout, WritesAWholeReplayTheReaderTakesBack) {
  const char* out_dir = std::getenv("SW_VCR_OUT");
  // A variable that is set but empty counts as not set, and the files then stay in the temporary
  // folder.
  const std::string folder = out_dir && *out_dir ? std::string(out_dir) : dir_.path();
  const std::string stream_path = Path("stream.tmp");
  DataFile stream;
  ASSERT_TRUE(stream.OpenWrite(stream_path.c_str(), 0, false, false));
  std::vector<ReplayChunkEntry> index;
  std::string expected;  // one line per message: header word and time bits, in hex
  int32_t total = 0;
  // 2 s of race from 5 s: ten cars and the pace car every 1/24 s, slightly apart,
  // race control every 0.5 s, a sound and a pit message a second, a pose every 0.3 s.
  for (int32_t slice = 0; slice < 20; ++slice) {
    const float start = 5.0f + 0.1f * static_cast<float>(slice);
    ReplayList lists[kReplayLists];
    auto add = [&](uint32_t header, float time_s) {
      ReplayBlock* b = pool_.Take();
      b->message = Message(header, time_s);
      lists[ReplayListOf(b->message.Category())].Append(b);
      char line[32];
      // Records the time as put in, before the chunk rounds it to a step, so a reader of this list
      // has to allow for that rounding.
      std::snprintf(line, sizeof line, "%08x %08x\n", header, EventMessage::FloatBits(time_s));
      expected += line;
      ++total;
    };
    for (int32_t step = 0; step < 2; ++step)
      for (int32_t slot : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 48})
        add(Header(1, 0, 52, slot), start + 0.05f * static_cast<float>(step) + 0.0013f * static_cast<float>(slot % 12));
    if (slice % 5 == 0) add(Header(4, 3, 8, 63), start + 0.011f);
    if (slice % 10 == 3) {
      add(Header(3, 1, 12, 2), start + 0.004f);
      add(Header(6, 2, 16, 7), start + 0.03f);
    }
    if (slice % 3 == 1) {
      add(Header(1, 2, 30, 63), start + 0.07f);
      add(Header(2, 4, 20, 5), start + 0.07f);
    }
    // The index grows over the slices while the lists start empty in each, so no chunk spans two
    // slices.
    FlushReplayLists(lists, true, stream, pool_, index);
  }
  // Closed before the stream is read back below, so that its last bytes are in the file.
  ASSERT_TRUE(stream.Close());
  ReplayHeader h = FixtureHeader();
  h.vehicles[3][0].hasSkin = true;
  h.vehicles[3][0].skin = ReplaySkin{"m", "s", "STELLWYN", "d", "f", {1, -2}, {3}, {"a", "bb"}};
  for (int32_t slot : {0, 9, 48}) {
    ReplayVehicleRecord r;
    r.slot = static_cast<uint8_t>(slot);
    r.driverName = slot == 48 ? "Pace Car" : "Driver " + std::to_string(slot);
    r.vehicleFile = "car" + std::to_string(slot) + ".veh";
    r.paintFile = "paint.dds";
    r.firstTime_s = 5.0f;
    h.vehicles[slot].push_back(r);
  }
  // Gives this one record an end, while the other records keep their open last time.
  h.vehicles[9][0].lastTime_s = 6.0f;
  h.bookmarks.push_back({20.0f, "Finish"});
  const std::string target = folder + "/race.Vcr";
  DataFile file;
  std::string temp;
  ASSERT_TRUE(BeginAtomicWrite(target.c_str(), file, temp, 4));
  // The first and last chunk times serve as the range. Both ends are included, so with the index
  // in time order C and M cover the whole stream.
  ASSERT_TRUE(WriteReplayHeader(file, h, index, index.front().time_s, index.back().time_s, true));
  std::string chunk_bytes;
  ASSERT_TRUE(swtest::ReadFile(stream_path, chunk_bytes));
  // The stream can be appended as it is, because a chunk holds its own time and count but no file
  // position. The positions in index apply to the temporary stream only; the reader builds its own
  // for the finished file.
  ASSERT_EQ(file.Write(chunk_bytes.data(), chunk_bytes.size()), chunk_bytes.size());
  // The target gets its new content here, so the commit has to come before the read below.
  ASSERT_TRUE(CommitAtomicWrite(file, temp, target.c_str()));
  ASSERT_TRUE(swtest::WriteFile(folder + "/race.expected", expected));

  VcrRecorder& vcr = gReplayManager.vcr;
  ASSERT_TRUE(vcr.ReadFile(target.c_str()));
  // After a read this holds the header's M, which must equal the number of messages put in.
  EXPECT_EQ(vcr.messagesWritten, total);
  EXPECT_EQ(vcr.header.vehicles[3][0].skin.wordText, "STELLWYN");
  EXPECT_EQ(vcr.header.vehicles[48].size(), 1u);
  EXPECT_EQ(vcr.start_s, index.front().time_s);
  ASSERT_EQ(vcr.index.size(), index.size());
  // Counts the records really decoded from the chunks, a check independent of the total stated in
  // the header.
  int32_t read = 0;
  for (const ReplayChunkEntry& e : vcr.index) {
    std::vector<EventMessage> records;
    ASSERT_TRUE(vcr.ReadChunk(e, &records));
    read += static_cast<int32_t>(records.size());
  }
  EXPECT_EQ(read, total);
}

}  // namespace
