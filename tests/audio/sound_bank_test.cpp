/*
 * Checks the sound banks of the audio device from the raw file layout up to the mixed output. The
 * helpers build banks byte by byte or with the sdtwrite tool; tests then load a bank under an id,
 * make one entry current with LoadBankEntry, and read it through the device's file callbacks as a
 * WAVE file: a 44-byte header followed by PCM, decoded on the way for MPEG entries. A bank has one
 * current entry at a time, and closing its callback handle resets it, so an entry must be loaded
 * again before each reading. The BankStreams tests add a started device and compare whole sounds
 * and streams with source files or a reference decoder.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "audio/device.h"
#include "audio/mpeg_decoder.h"
#include "audio/mpeg_header.h"
#include "audio/stream.h"
#include "audio/voice.h"
#include "common/byte_order.h"
#include "common/trace.h"
#include "platform/audio/audio.h"
#include "tests/platform/audio/audio_fixture.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

namespace {

// A typed entry header.
struct EntrySpec {
  uint32_t dataSize;
  uint16_t rate;
  uint8_t bits;
  // Bit 0 marks stereo, bit 2 says that the decoded size is present, and bit 5 marks MPEG data. So
  // 0x25 is stereo MPEG with a decoded size, 0x24 the same in mono, and 0x21 stereo MPEG without
  // the size.
  uint8_t flags;
  // Size in bytes of the PCM an MPEG entry decodes to; the PCM entries here leave it 0.
  uint32_t decoded;
};

// Lays out the 40-byte entry header: data size at 4, rate at 24, bits at 26, flags at 27 and
// decoded size at 32. The bytes in between stay zero. Values are written unchecked, so that tests
// can build headers the loader has to refuse.
std::vector<uint8_t> Header(const EntrySpec& e) {
  std::vector<uint8_t> h(40, 0);
  WriteU32(h.data() + 4, e.dataSize);
  WriteU16(h.data() + 24, e.rate);
  h[26] = e.bits;
  h[27] = e.flags;
  WriteU32(h.data() + 32, e.decoded);
  return h;
}

// A bank of the given entries, each followed by `dataSize` bytes (i * 7 + 3) unless
// `cut` ends the file earlier.
std::string Bank(const std::vector<EntrySpec>& entries, size_t cut = SIZE_MAX) {
  std::vector<uint8_t> b(4 + 4 * entries.size());
  WriteU32(b.data(), static_cast<uint32_t>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    // The offset is recorded before the entry is appended, so it points at the entry's header,
    // counted from the start of the file. With two entries the first offset is 4 + 8 = 12.
    WriteU32(b.data() + 4 + 4 * i, static_cast<uint32_t>(b.size()));
    const std::vector<uint8_t> h = Header(entries[i]);
    b.insert(b.end(), h.begin(), h.end());
    for (uint32_t k = 0; k < entries[i].dataSize; ++k) b.push_back(static_cast<uint8_t>(k * 7 + 3));
  }
  // The cut comes last, so the count, offsets and sizes still describe the full bank and disagree
  // with the shortened file. The default SIZE_MAX never cuts.
  if (cut < b.size()) b.resize(cut);
  return std::string(b.begin(), b.end());
}

// Reading stops at the first word that is not a number, without an error. Callers therefore check
// how many values came back before they index into them.
std::vector<double> Numbers(const std::string& cmd) {
  std::istringstream in(audiotest::Sh(cmd));
  std::vector<double> v;
  double x;
  while (in >> x) v.push_back(x);
  return v;
}

class Banks : public testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    dir_.Enter();
  }
  void TearDown() override { swtest::ResetAllManagers(); }

  // Writes the bytes as a file in the temporary folder and loads it through the second location
  // string, leaving the first null. The result is LoadBank's, so a refused bank gives false
  // without failing the test by itself.
  bool Load(const std::string& bytes, int32_t id, const char* name = "bank.SDT") {
    EXPECT_TRUE(swtest::WriteFile(dir_.Join(name), bytes));
    const char* location[2] = {nullptr, name};
    return d_.LoadBank(location, id);
  }
  // Everything the entry serves, read through the callbacks in `step`-byte requests.
  std::string Serve(int32_t id, int64_t step = 4096) {
    SoundBank* b = d_.FindBank(id);
    uintptr_t h = 0;
    if (!b || !SndAudioDevice::CbOpen(SndAudioDevice::BankPseudoName(b).c_str(), &h)) return "";
    // Seeking to the end gives the size the entry claims; the second seek returns to the start so
    // that reading begins with the WAVE header.
    const int64_t size = SndAudioDevice::CbSeek(h, 0, snd::kSeekEnd);
    EXPECT_EQ(SndAudioDevice::CbSeek(h, 0, snd::kSeekBegin), 0);
    std::string out;
    std::vector<char> buf(static_cast<size_t>(step));
    for (int64_t at = 0; at < size; at += step) {
      // The last request is trimmed to what is left of the claimed size. Only the bytes a read
      // reports are kept, so data that ends early makes the result shorter than that size, and a
      // negative result adds nothing.
      const int64_t got = SndAudioDevice::CbRead(h, buf.data(), std::min(step, size - at));
      out.append(buf.data(), static_cast<size_t>(std::max<int64_t>(got, 0)));
    }
    SndAudioDevice::CbClose(h);
    return out;
  }

  swtest::ScopedTempDir dir_;
  // Bound when the fixture is constructed, before SetUp resets the managers, so the tests rely on
  // the device staying the same object across a reset.
  SndAudioDevice& d_ = TheAudioDevice();
};

TEST_F(Banks, IndexAndEntryTable) {
  const EntrySpec pcm{1000, 22050, 16, 0, 0};
  // Separates two levels of refusal: a broken index keeps the bank from loading, while a bad entry
  // only makes LoadBankEntry return 1. Nine bytes cannot hold a count and two offsets (12 bytes),
  // so that bank fails; 30 bytes hold the index but cut the header at 8 to 48, so only the entry
  // fails. PCM data cut short is accepted and still claims 44 + 1,000 bytes. A decoded size of
  // 0xFFFFFFF0 is refused because the header's 36 further bytes would overflow the RIFF size
  // field.
  struct Case {
    const char* what;
    std::string bytes;
    bool loads;
    int32_t entry;
    int32_t loadResult;
    int64_t served;
  } cases[] = {
      {"count 0", Bank({}), true, 0, 1, 0},
      {"index cut inside the offsets", Bank({pcm, pcm}, 9), false, 0, 1, 0},
      {"short count", std::string("\x01\x00", 2), false, 0, 1, 0},
      {"PCM 1,000 bytes", Bank({pcm}), true, 0, 0, 1044},
      {"index past the count", Bank({pcm}), true, 1, 1, 0},
      {"negative index", Bank({pcm}), true, -1, 1, 0},
      {"header outside the file", Bank({pcm}, 30), true, 0, 1, 0},
      {"rate 0", Bank({{10, 0, 16, 0, 0}}), true, 0, 1, 0},
      {"12 bits", Bank({{10, 22050, 12, 0, 0}}), true, 0, 1, 0},
      {"MPEG without the decoded size", Bank({{10, 44100, 16, 32, 4608}}), true, 0, 1, 0},
      {"MPEG decoded size past the 32-bit field", Bank({{10, 44100, 16, 36, 0xFFFFFFF0u}}), true, 0, 1, 0},
      {"PCM data cut by the file's end", Bank({pcm}, 4 + 4 + 40 + 100), true, 0, 0, 1044},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Load(c.bytes, 100), c.loads);
    SoundBank* b = d_.FindBank(100);
    EXPECT_EQ(b != nullptr, c.loads);
    if (b) {
      EXPECT_EQ(d_.LoadBankEntry(100, c.entry), c.loadResult);
      EXPECT_EQ(b->current, c.loadResult == 0 ? c.entry : -1) << "a failed load leaves no current entry";
      EXPECT_EQ(b->servedSize, c.served);
      // The cases share id 100, and an id in use is refused, so the bank is unloaded before the
      // next case. This also runs for cases whose bank never loaded.
      d_.ResetBankEntry(100);
    }
    d_.UnloadBank(100);
    EXPECT_EQ(d_.FindBank(100), nullptr);
  }
}

TEST_F(Banks, ARefusedEntryIsLoggedOncePerBankAndEntry) {
  gTrace.ReadCommandLine("trace=1", "Log\\");
  ASSERT_TRUE(Load(Bank({{10, 0, 16, 0, 0}, {10, 22050, 12, 0, 0}, {10, 22050, 16, 0, 0}}), 100, "a.SDT"));
  ASSERT_TRUE(Load(Bank({{10, 0, 16, 0, 0}}), 101, "b.SDT"));
  // Three rounds repeat the same refusals, yet one line is expected for each bad entry. Entry 0 is
  // bad in both banks and must be logged for each, so the index alone cannot decide whether a
  // refusal was already reported. Entry 2 is good and logs nothing.
  for (int i = 0; i < 3; ++i) {
    for (int32_t e : {0, 1, 2}) d_.LoadBankEntry(100, e);
    d_.LoadBankEntry(101, 0);
  }
  // The log is closed before it is read back, so that the lines written so far are in the file.
  gTrace.Close();
  std::string log;
  ASSERT_TRUE(swtest::ReadFile(dir_.Join("Log/trace.txt"), log));
  auto count = [&](const std::string& what) { return swtest::CountOccurrences(log, what); };
  EXPECT_EQ(count("\"a.SDT\" entry 0 refused: its rate is 0"), 1u) << log;
  EXPECT_EQ(count("\"a.SDT\" entry 1 refused: its samples are neither 8 nor 16 bits"), 1u) << log;
  EXPECT_EQ(count("\"b.SDT\" entry 0 refused"), 1u) << log;
  EXPECT_EQ(count("entry 2"), 0u) << log;
}

// A hostile count is refused before the offsets are allocated: a table for 2^32-1
// entries would take 16 GiB.
TEST_F(Banks, AHugeCountAllocatesNothing) {
  rusage before{}, after{};
  // ru_maxrss is the peak for the whole process, so the difference stays at zero unless this load
  // pushes the peak higher. The limit of 256 * 1024 kilobytes is 256 MiB.
  getrusage(RUSAGE_SELF, &before);
  EXPECT_FALSE(Load(std::string("\xFF\xFF\xFF\xFF\x08\x00\x00\x00", 8), 100));
  getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024) << "kilobytes of peak growth";
}

TEST_F(Banks, WaveHeaderReadsAndSeeks) {
  // The derived fields follow from the entry: align is channels times bytes per sample, and the
  // byte rate is align times the rate. For 16-bit stereo at 44,100 Hz that is 4 and 176,400.
  struct Case {
    EntrySpec e;
    uint16_t channels, align;
    uint32_t byteRate;
  } cases[] = {
      {{1000, 22050, 16, 0, 0}, 1, 2, 44100},
      {{1000, 22050, 8, 1, 0}, 2, 2, 44100},
      {{1000, 44100, 16, 1, 0}, 2, 4, 176400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.align);
    // A small entry comes first so that the one under test is not at the first offset; a loader
    // that ignored the index would show a rate of 8,000.
    ASSERT_TRUE(Load(Bank({{5, 8000, 8, 0, 0}, c.e}), 100));
    ASSERT_EQ(d_.LoadBankEntry(100, 1), 0);
    const SoundBank* b = d_.FindBank(100);
    const uint8_t* w = b->wave;
    EXPECT_EQ(std::memcmp(w, "RIFF", 4), 0);
    // The RIFF size counts what follows its own field: 36 more header bytes and 1,000 of data.
    EXPECT_EQ(ReadU32(w + 4), 1036u);
    EXPECT_EQ(std::memcmp(w + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(ReadU32(w + 16), 16u);
    EXPECT_EQ(ReadU16(w + 20), 1u);
    EXPECT_EQ(ReadU16(w + 22), c.channels);
    EXPECT_EQ(ReadU32(w + 24), c.e.rate);
    EXPECT_EQ(ReadU32(w + 28), c.byteRate);
    EXPECT_EQ(ReadU16(w + 32), c.align);
    EXPECT_EQ(ReadU16(w + 34), c.e.bits);
    EXPECT_EQ(std::memcmp(w + 36, "data", 4), 0);
    EXPECT_EQ(ReadU32(w + 40), 1000u);

    uintptr_t h = 0;
    ASSERT_TRUE(SndAudioDevice::CbOpen(SndAudioDevice::BankPseudoName(b).c_str(), &h));
    // A seek beyond the end returns 0 instead of moving to 1,049; the next call shows that the end
    // itself is still reachable.
    EXPECT_EQ(SndAudioDevice::CbSeek(h, 5, snd::kSeekEnd), 0);
    EXPECT_EQ(SndAudioDevice::CbSeek(h, 0, snd::kSeekEnd), 1044);
    EXPECT_EQ(SndAudioDevice::CbSeek(h, 0, snd::kSeekBegin), 0);
    uint8_t buf[2000];
    EXPECT_EQ(SndAudioDevice::CbRead(h, buf, 10), 10);
    EXPECT_EQ(std::memcmp(buf, w, 10), 0);
    // This read crosses from the header into the data: 10 header bytes are already gone, so it
    // delivers the remaining 34 and then 66 data bytes.
    EXPECT_EQ(SndAudioDevice::CbRead(h, buf, 100), 100);
    EXPECT_EQ(std::memcmp(buf, w + 10, 34), 0);
    for (int k = 0; k < 66; ++k) ASSERT_EQ(buf[34 + k], static_cast<uint8_t>(k * 7 + 3)) << k;
    // 110 served so far: a request past the end gets the rest and zeros.
    std::memset(buf, 0xAA, sizeof buf);
    // Of 1,044 bytes 110 are gone, leaving 934, so buf[933] is data byte 999. The 0xAA fill
    // beforehand proves that the read itself cleared the rest of the request.
    EXPECT_EQ(SndAudioDevice::CbRead(h, buf, 2000), 934);
    EXPECT_EQ(buf[933], static_cast<uint8_t>(999 * 7 + 3));
    for (int k = 934; k < 2000; ++k) ASSERT_EQ(buf[k], 0) << k;
    SndAudioDevice::CbClose(h);
    EXPECT_EQ(b->current, -1) << "the layer's close resets the entry";
    d_.UnloadBank(100);
  }
}

TEST_F(Banks, LoadingAndFinding) {
  const std::string bytes = Bank({{10, 22050, 16, 0, 0}});
  ASSERT_TRUE(Load(bytes, 100, "Music.SDT"));
  EXPECT_FALSE(Load(bytes, 100, "Other.SDT")) << "the id is taken";
  const char* empty[2] = {"", nullptr};
  EXPECT_FALSE(d_.LoadBank(empty, 5));
  const char* missing[2] = {nullptr, "none.SDT"};
  EXPECT_FALSE(d_.LoadBank(missing, 6));
  SoundBank* b = d_.FindBank(100);
  ASSERT_NE(b, nullptr);
  // With a name given, the look-up ignores case; with a null name it goes by the numeric key.
  EXPECT_EQ(d_.FindBankByKey("MUSIC.sdt", -1), b);
  EXPECT_EQ(d_.FindBankByKey(nullptr, static_cast<intptr_t>(b->key)), b);
  EXPECT_EQ(d_.FindBankByKey("Other.SDT", -1), nullptr);
  EXPECT_EQ(d_.OpenFileCount(), 0) << "a bank's file is not a callback file";

  // Rule 2: four backslashes anywhere, the key read at the fifth character.
  ASSERT_EQ(d_.LoadBankEntry(100, 0), 0);
  const std::string key = std::to_string(b->key);
  // The literal stands for four backslashes, the prefix of a bank's pseudo-name. Sixteen zeros
  // after the real key push the number out of an int's range, and it must not be cut or wrapped
  // back to a valid key.
  const std::string longer = "\\\\\\\\" + key + "0000000000000000";
  uintptr_t h = 0;
  EXPECT_FALSE(SndAudioDevice::CbOpen(longer.c_str(), &h)) << "digits past an int match no bank";
  EXPECT_FALSE(SndAudioDevice::CbOpen("\\\\\\\\77", &h));
  // Not at its start: a plain file whose name holds them (a separator each).
  ASSERT_TRUE(swtest::WriteFile(dir_.Join("ab/77.wav"), "plain bytes"));
  // Here the backslashes follow "ab", so the name is an ordinary path, and the run of separators
  // leads to ab/77.wav.
  ASSERT_TRUE(SndAudioDevice::CbOpen("ab\\\\\\\\77.wav", &h));
  char buf[16] = {};
  EXPECT_EQ(SndAudioDevice::CbRead(h, buf, 5), 5);
  EXPECT_STREQ(buf, "plain");
  SndAudioDevice::CbClose(h);
  EXPECT_EQ(b->current, 0) << "a plain file's close leaves the bank alone";
}

// The bytes Python's wave module wrote, through sdtwrite and the callbacks, read
// back by the same module; the entries listed by a reader written from the layout.
TEST_F(Banks, PcmEntriesReadBackWithPythonsWave) {
  const std::string check = swtest::SourceDir() + "/tests/audio/bank_check.py";
  // The four sources cover mono and stereo at both sample widths, and the last one holds a single
  // frame, one byte of data.
  struct Source {
    int rate, channels, width, frames;
  } sources[] = {{22050, 1, 2, 500}, {44100, 2, 2, 3001}, {11025, 2, 1, 777}, {8000, 1, 1, 1}};
  std::string args;
  for (size_t i = 0; i < std::size(sources); ++i) {
    const Source& s = sources[i];
    const std::string name = "src" + std::to_string(i) + ".wav";
    audiotest::Sh(audiotest::Python() + " " + check + " noise " + name + " " + std::to_string(s.rate) + " " +
                  std::to_string(s.channels) + " " + std::to_string(s.width) + " " + std::to_string(s.frames) + " " +
                  std::to_string(i + 1));
    args += " " + name;
  }
  audiotest::Sh(swtest::BinaryDir() + "/tools/sdtwrite musicHD.SDT" + args);
  const std::string listing = audiotest::Sh(audiotest::Python() + " " + check + " entries musicHD.SDT");
  std::istringstream in(listing);
  int count = 0;
  in >> count;
  ASSERT_EQ(count, static_cast<int>(std::size(sources)));

  const char* location[2] = {"", "musicHD.SDT"};
  ASSERT_TRUE(d_.LoadBank(location, 100));
  for (size_t i = 0; i < std::size(sources); ++i) {
    const Source& s = sources[i];
    SCOPED_TRACE(i);
    // The listing starts with the entry count, then gives seven numbers per entry, so these reads
    // must stay in step with the loop, one group per source.
    int index, offset, size, rate, bits, flags, decoded;
    in >> index >> offset >> size >> rate >> bits >> flags >> decoded;
    EXPECT_EQ(size, s.frames * s.channels * s.width);
    EXPECT_EQ(rate, s.rate);
    EXPECT_EQ(bits, s.width * 8);
    EXPECT_EQ(flags, s.channels == 2 ? 1 : 0);
    ASSERT_EQ(d_.LoadBankEntry(100, static_cast<int32_t>(i)), 0);
    // Request sizes of 37, 1,037, 2,037 and 3,037 bytes do not line up with the header or with
    // sample frames. The first 37-byte request even ends inside the 44-byte header.
    const std::string served = Serve(100, 37 + 1000 * static_cast<int64_t>(i));
    EXPECT_EQ(d_.FindBank(100)->current, -1);
    const std::string out = "served" + std::to_string(i) + ".wav";
    ASSERT_TRUE(swtest::WriteFile(dir_.Join(out), served));
    const auto r =
        Numbers(audiotest::Python() + " " + check + " same_wave " + out + " src" + std::to_string(i) + ".wav");
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0], s.rate);
    EXPECT_EQ(r[1], s.channels);
    EXPECT_EQ(r[2], s.width);
    EXPECT_EQ(r[3], s.frames);
    EXPECT_EQ(r[4], 1) << "data equal to its source";
  }
}

// Layer I frames typed by hand (mono, 128 kbit/s, 44.1 kHz: 136 bytes, silence),
// then a Layer III frame the writer does not take: three frames copied whole.
TEST_F(Banks, SdtwriteCopiesMpegFramesWhole) {
  const std::string check = swtest::SourceDir() + "/tests/audio/bank_check.py";
  audiotest::Sh(audiotest::Python() +
                " -c \"f = bytes([0xFF, 0xFF, 0x40, 0xC0]) + bytes(132); "
                "open('one.mp1', 'wb').write(f * 3 + bytes([0xFF, 0xFB, 0x90, 0x00]) + bytes(413))\"");
  audiotest::Sh(swtest::BinaryDir() + "/tools/sdtwrite m.SDT one.mp1");
  const auto r = Numbers(audiotest::Python() + " " + check + " entries m.SDT");
  // One count and seven numbers for the single entry: index, offset, size, rate, bits, flags and
  // decoded size. The data size is 3 x 136 = 408, so the Layer III frame at the end was left out.
  ASSERT_EQ(r.size(), 8u);
  EXPECT_EQ(r[0], 1);
  EXPECT_EQ(r[3], 408) << "data size";
  EXPECT_EQ(r[4], 44100);
  EXPECT_EQ(r[5], 16);
  EXPECT_EQ(r[6], 0x24) << "MPEG, decoded size present, mono";
  EXPECT_EQ(r[7], 3 * 384 * 2) << "decoded size";
  std::string bytes, src;
  ASSERT_TRUE(swtest::ReadFile(dir_.Join("m.SDT"), bytes));
  ASSERT_TRUE(swtest::ReadFile(dir_.Join("one.mp1"), src));
  // The data begins after the count, one offset and the 40-byte header. Comparing the whole rest
  // of the file also proves that nothing follows the three frames.
  EXPECT_EQ(bytes.substr(8 + 40), src.substr(0, 408));
  std::string out;
  EXPECT_NE(swtest::RunCommand(swtest::BinaryDir() + "/tools/sdtwrite x.SDT m.SDT 2>&1", &out), 0)
      << "a file of neither kind is refused";
}

// The first `frames` frames of a twolame file (44.1 kHz stereo, 128 kbit/s, padded).
std::string TwolameFrames(int frames) {
  audiotest::Sh(audiotest::Python() + " " + swtest::SourceDir() + "/tests/audio/mpeg_fixtures.py tone t.wav 44100 2 0.5 9");
  audiotest::Sh("twolame --quiet -m s -b 128 -d t.wav t.mp2");
  const std::string all = audiotest::ReadAll("t.mp2");
  size_t pos = 0;
  // Padding makes frame sizes vary, so the end is found by stepping from header to header instead
  // of multiplying. A header that does not parse gives an empty string.
  for (int i = 0; i < frames; ++i) {
    MpegFrameInfo f;
    if (!ParseMpegHeader(reinterpret_cast<const uint8_t*>(all.data()) + pos, all.size() - pos, f)) return "";
    pos += static_cast<size_t>(f.frameBytes);
  }
  return all.substr(0, pos);
}

// Our decoder's PCM for whole MPEG data, straight from memory.
std::string Decoded(const std::string& mpeg, int64_t bytes) {
  MemoryCallbackFile file(reinterpret_cast<const uint8_t*>(mpeg.data()), static_cast<int64_t>(mpeg.size()));
  MpegStreamHolder h;
  std::string out(static_cast<size_t>(bytes), '\0');
  if (!h.OpenMpegStream(&file, 0, static_cast<int64_t>(mpeg.size()))) return "";
  // The result is cut to what the decoder delivered, so a short decode shows in its length; a
  // negative return gives an empty string. The caller checks the length before using the data as a
  // reference.
  out.resize(static_cast<size_t>(std::max<int64_t>(h.DecodeMpegStream(out.data(), bytes), 0)));
  return out;
}

// A bank whose entries hold the given bytes under typed headers.
std::string BankOf(const std::vector<std::pair<EntrySpec, std::string>>& entries) {
  std::vector<uint8_t> b(4 + 4 * entries.size());
  WriteU32(b.data(), static_cast<uint32_t>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    WriteU32(b.data() + 4 + 4 * i, static_cast<uint32_t>(b.size()));
    EntrySpec e = entries[i].first;
    // The header's data size is replaced by the real length of the bytes, which is why the specs
    // passed in can leave it 0. The decoded size is kept as given, so it can disagree with the
    // frames.
    e.dataSize = static_cast<uint32_t>(entries[i].second.size());
    const std::vector<uint8_t> h = Header(e);
    b.insert(b.end(), h.begin(), h.end());
    b.insert(b.end(), entries[i].second.begin(), entries[i].second.end());
  }
  return std::string(b.begin(), b.end());
}

TEST_F(Banks, MpegEntriesDecodeAndServeAsWave) {
  const std::string one = TwolameFrames(1);
  const std::string two = TwolameFrames(2);
  // Each call encodes the same tone again, so the two-frame data is a prefix of the four-frame
  // data, and what follows that prefix is frames three and four.
  const std::string four = TwolameFrames(4);
  ASSERT_FALSE(one.empty());
  // A Layer II frame holds 1,152 samples per channel; in 16-bit stereo that is 4,608 bytes. The
  // shorter cases compare with the front of this decode, since their frames are its first ones.
  const std::string pcm4 = Decoded(four, 4 * 4608);
  ASSERT_EQ(pcm4.size(), 4u * 4608);
  struct Case {
    const char* what;
    std::vector<std::pair<EntrySpec, std::string>> entries;
    int32_t loadResult;
    int64_t served;
    std::string pcm;  // the data the reads deliver (the rest of each buffer is zeros)
  } cases[] = {
      {"Layer II, bits 5, 2 and 0, one frame", {{{0, 44100, 16, 0x25, 4608}, one}}, 0,
       4652, pcm4.substr(0, 4608)},
      {"four frames", {{{0, 44100, 16, 0x25, 4 * 4608}, four}}, 0, 4 * 4608 + 44, pcm4},
      {"a size past the frames there: the data ends, never runs into the next entry",
       {{{0, 44100, 16, 0x25, 4 * 4608}, two}, {{0, 44100, 16, 0x25, 2 * 4608}, four.substr(two.size())}}, 0,
       4 * 4608 + 44, pcm4.substr(0, 2 * 4608)},
      {"a rate unlike the frames' plays as the header says", {{{0, 22050, 16, 0x25, 4608}, two}}, 0, 4652,
       pcm4.substr(0, 4608)},
      {"without the decoded size", {{{0, 44100, 16, 0x21, 4608}, two}}, 1, 0, ""},
      {"8 bits", {{{0, 44100, 8, 0x25, 4608}, two}}, 1, 0, ""},
      {"mono header over stereo frames", {{{0, 44100, 16, 0x24, 4608}, two}}, 1, 0, ""},
      {"data that is no frame", {{{0, 44100, 16, 0x25, 4608}, std::string(600, 'x')}}, 1, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Load(BankOf(c.entries), 100));
    SoundBank* b = d_.FindBank(100);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(d_.LoadBankEntry(100, 0), c.loadResult);
    // The served size comes from the header, not from the frames: the entry claiming four frames
    // but holding two still reports 4 x 4,608 + 44 = 18,476.
    EXPECT_EQ(b->servedSize, c.served);
    EXPECT_EQ(b->mpegStream.Player() != nullptr, c.loadResult == 0) << "a failed load keeps no decoder";
    if (c.loadResult == 0) {
      const std::string served = Serve(100, 1000);
      // The length that really arrives may be smaller than the served size. In the case with two
      // frames missing, the reads deliver 9,216 bytes of PCM and stop, although the next entry
      // holds frames that would continue the sound.
      ASSERT_EQ(served.size(), c.pcm.size() + 44);
      EXPECT_EQ(ReadU16(reinterpret_cast<const uint8_t*>(served.data()) + 22), 2) << "channels";
      EXPECT_EQ(ReadU32(reinterpret_cast<const uint8_t*>(served.data()) + 24), c.entries[0].first.rate);
      EXPECT_EQ(ReadU16(reinterpret_cast<const uint8_t*>(served.data()) + 34), 16);
      EXPECT_TRUE(served.substr(44) == c.pcm) << "the served PCM is the decoder's";
      EXPECT_EQ(b->current, -1) << "the close reset the entry";
      EXPECT_EQ(b->mpegStream.Player(), nullptr) << "and dropped its decoder";
    } else {
      // The next load of a good entry is not held up by a decoder left behind.
      EXPECT_EQ(b->current, -1);
    }
    d_.UnloadBank(100);
  }
  // A failed MPEG load does not stop the bank's next MPEG entry.
  ASSERT_TRUE(Load(BankOf({{{0, 44100, 16, 0x25, 4608}, std::string(600, 'x')}, {{0, 44100, 16, 0x25, 4608}, two}}), 100));
  EXPECT_EQ(d_.LoadBankEntry(100, 0), 1);
  EXPECT_EQ(d_.LoadBankEntry(100, 1), 0);
  d_.UnloadBank(100);
}

class BankStreams : public Banks {
 protected:
  void SetUp() override {
    // The base SetUp has to come first: it resets the managers, which must not happen to a device
    // that has already been started. The capture path also lies in the folder it enters.
    Banks::SetUp();
    capture_ = dir_.Join("capture.wav");
    snd::ChooseOutput({snd::OutputKind::Wav, capture_, snd::Pacing::Stepped});
    d_.SetQuality(2);
    ASSERT_EQ(d_.Startup(nullptr), 0);
  }
  // Grants an exact number of frames and waits until they are mixed. The target is computed from
  // the count before the grant, so frames mixed in the meantime are not counted twice.
  void Play(int64_t frames) {
    const int64_t total = snd::FramesMixed(d_.DigitalDriver()) + frames;
    ASSERT_TRUE(snd::GrantFrames(d_.DigitalDriver(), frames));
    ASSERT_TRUE(snd::WaitFramesMixed(d_.DigitalDriver(), total, 20000));
  }
  std::string capture_;
};

TEST_F(BankStreams, FindSoundServesTheEntryAndSharesIt) {
  ASSERT_TRUE(Load(Bank({{5, 8000, 8, 0, 0}, {300, 11025, 16, 1, 0}}), 100));
  SoundSource src;
  // For a sound in a bank, first is the entry's index and second the bank's id.
  src.first = 1;
  src.second = 100;
  AudioVoice* v = d_.CreateVoice(&src, 0, 0);
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->Load(), 0);
  SampleData* a = v->sampleData;
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(d_.FindBank(100)->current, -1) << "the entry is reset after the read";
  ASSERT_EQ(snd::WholeFileBytes(a->memory), 344);
  // Exactly what the callbacks serve.
  ASSERT_EQ(d_.LoadBankEntry(100, 1), 0);
  const std::string served = Serve(100);
  ASSERT_EQ(served.size(), 344u);
  EXPECT_EQ(std::memcmp(a->memory, served.data(), 344), 0);
  SampleData* again = d_.FindSound("", 1, 100);
  EXPECT_EQ(again, a) << "a second look-up shares the data";
  // The voice holds one reference and the second look-up the other. Releasing that one leaves the
  // data alive until the voice is deleted.
  EXPECT_EQ(a->refs, 2);
  SndAudioDevice::ReleaseSampleData(again);

  EXPECT_EQ(d_.FindSound("", 0, 7), nullptr) << "no such bank";
  EXPECT_EQ(d_.FindSound("", 5, 100), nullptr) << "no such entry";
  delete v;  // releases its data
}

// A Layer II entry looked up whole: the bytes served, decoded as the reference
// decoder decodes twolame's file, and the entry reset after the read.
TEST_F(BankStreams, FindSoundDecodesALayerTwoEntryAsTheReferenceDoes) {
  const std::string fixtures = audiotest::Python() + " " + swtest::SourceDir() + "/tests/audio/mpeg_fixtures.py";
  audiotest::Sh(fixtures + " tone t.wav 44100 2 0.5 7");
  audiotest::Sh("twolame --quiet -m s -b 128 -d t.wav t.mp2");
  // Without gapless trimming the reference keeps every decoded sample, so its length can be
  // compared with the entry's decoded size.
  audiotest::Sh("mpg123 -q --no-gapless -w ref.wav t.mp2");
  audiotest::Sh(audiotest::Python() + " " + swtest::SourceDir() + "/tests/audio/bank_check.py noise a.wav 8000 1 1 50 2");
  audiotest::Sh(swtest::BinaryDir() + "/tools/sdtwrite music.SDT a.wav t.mp2");
  const char* location[2] = {"", "music.SDT"};
  ASSERT_TRUE(d_.LoadBank(location, 100));
  SampleData* a = d_.FindSound("", 1, 100);
  ASSERT_NE(a, nullptr);
  SoundBank* b = d_.FindBank(100);
  EXPECT_EQ(b->current, -1) << "the entry is reset after the read";
  EXPECT_EQ(b->mpegStream.Player(), nullptr) << "and its decoder dropped";
  const int64_t bytes = snd::WholeFileBytes(a->memory);
  ASSERT_TRUE(swtest::WriteFile(dir_.Join("found.wav"), std::string(static_cast<const char*>(a->memory),
                                                                   static_cast<size_t>(bytes))));
  const auto n = Numbers(audiotest::Python() + " " + swtest::SourceDir() +
                         "/tests/audio/bank_check.py entries music.SDT");
  ASSERT_EQ(n.size(), 15u);
  // The listing holds the count and two groups of seven, so n[14] is the decoded size of entry 1.
  // Divided by 4 bytes per stereo frame, it gives the number of frames compared below.
  EXPECT_EQ(bytes, static_cast<int64_t>(n[14]) + 44) << "header and the decoded size sdtwrite wrote";
  const auto r = audiotest::Measure("compare found.wav ref.wav 1000000 0");
  ASSERT_EQ(r.size(), 4u);
  // The two decoders may round a sample differently, so a difference of one step is accepted.
  EXPECT_LE(r[0], 1) << "max difference";
  EXPECT_EQ(r[2], n[14] / 4) << "every reference frame";
  // The same bytes as the callbacks serve.
  ASSERT_EQ(d_.LoadBankEntry(100, 1), 0);
  const std::string served = Serve(100, 1000);
  ASSERT_EQ(static_cast<int64_t>(served.size()), bytes);
  EXPECT_EQ(std::memcmp(a->memory, served.data(), served.size()), 0);
  SndAudioDevice::ReleaseSampleData(a);
}

// A whole sound loaded from a bank keeps to the layer's 64 MiB cap on whole files;
// past it the entry is refused with its line before anything is read.
TEST_F(BankStreams, FindSoundKeepsToTheWholeFileCap) {
  gTrace.ReadCommandLine("trace=1", "Log\\");
  audiotest::Sh(audiotest::Python() + " " + swtest::SourceDir() + "/tests/audio/mpeg_fixtures.py tone t.wav 44100 2 0.1 3");
  audiotest::Sh("twolame --quiet -m s -b 192 t.wav t.mp2");
  std::string frames;
  ASSERT_TRUE(swtest::ReadFile(dir_.Join("t.mp2"), frames));
  const uint32_t cap = static_cast<uint32_t>(snd::kMaxWholeFileBytes);
  // The limit applies to the served size, header included: cap - 44 bytes of PCM serve exactly the
  // cap, and cap - 43 one byte more. The MPEG case is small on disk, but its decoded size plus 44
  // exceeds the cap, so the check cannot rest on the stored size.
  struct Case {
    const char* what;
    EntrySpec e;
    bool found;
  } cases[] = {
      {"PCM serving exactly the cap", {cap - 44, 22050, 16, 0, 0}, true},
      {"PCM serving a byte more", {cap - 43, 22050, 16, 0, 0}, false},
      {"Layer II whose decoded size passes the cap", {0, 44100, 16, 0x25, cap}, false},
  };
  int32_t id = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The PCM data is a hole the file's length makes (zeros); the MPEG entry holds twolame's frames.
    std::string bytes = Bank({{0, c.e.rate, c.e.bits, c.e.flags, c.e.decoded}});
    const bool mpeg = (c.e.flags & 0x20) != 0;
    if (mpeg) bytes += frames;
    // The bank is built with no data and its size field patched afterwards. The field lies at 12:
    // 8 bytes of count and offset, then 4 into the entry header.
    WriteU32(reinterpret_cast<uint8_t*>(bytes.data()) + 12, mpeg ? static_cast<uint32_t>(frames.size()) : c.e.dataSize);
    const std::string name = std::to_string(id) + ".SDT";
    ASSERT_TRUE(swtest::WriteFile(dir_.Join(name), bytes));
    if (!mpeg) {
      // Extending the file gives the PCM entry its full length without building 64 MiB in memory
      // first.
      ASSERT_EQ(::truncate(dir_.Join(name).c_str(), static_cast<off_t>(bytes.size() + c.e.dataSize)), 0);
    }
    const char* location[2] = {nullptr, name.c_str()};
    ASSERT_TRUE(d_.LoadBank(location, id));
    SampleData* a = d_.FindSound("", 0, id);
    EXPECT_EQ(a != nullptr, c.found);
    if (a) {
      EXPECT_EQ(snd::WholeFileBytes(a->memory), snd::kMaxWholeFileBytes);
    }
    SndAudioDevice::ReleaseSampleData(a);
    EXPECT_EQ(d_.FindBank(id)->current, -1) << "no entry left current";
    // A new id and file name for each case keep the banks apart and let the log show which one was
    // refused.
    ++id;
  }
  gTrace.Close();
  std::string log;
  ASSERT_TRUE(swtest::ReadFile(dir_.Join("Log/trace.txt"), log));
  const char* line = "entry 0 refused: it is larger than a sound loaded whole may be (64 MiB)";
  EXPECT_EQ(swtest::CountOccurrences(log, "\"100.SDT\" " + std::string(line)), 0u) << log;
  EXPECT_EQ(swtest::CountOccurrences(log, "\"101.SDT\" " + std::string(line)), 1u) << log;
  EXPECT_EQ(swtest::CountOccurrences(log, "\"102.SDT\" " + std::string(line)), 1u) << log;
}

TEST_F(BankStreams, AStreamPlaysAnEntrySampleForSampleAndResetsItOnClose) {
  const std::string check = swtest::SourceDir() + "/tests/audio/bank_check.py";
  audiotest::Sh(audiotest::Python() + " " + check + " noise a.wav 8000 1 1 100 3");
  audiotest::Sh(audiotest::Python() + " " + check + " noise b.wav 44100 2 2 5000 4");
  audiotest::Sh(swtest::BinaryDir() + "/tools/sdtwrite music.SDT a.wav b.wav");
  const char* location[2] = {"", "music.SDT"};
  ASSERT_TRUE(d_.LoadBank(location, 100));
  auto* s = static_cast<SndAudioStream*>(d_.CreateStream());
  SoundSource src;
  src.first = 1;
  src.second = 100;
  s->Open(&src, 1, false);
  ASSERT_EQ(s->GetState(), kStreamPlaying);
  EXPECT_EQ(d_.FindBank(100)->current, 1);
  // The loop is bounded, so a stream that never ends fails the next assertion instead of hanging
  // the test.
  for (int i = 0; i < 100 && s->GetState() != kStreamEnded; ++i) Play(snd::kBlockFrames);
  ASSERT_EQ(s->GetState(), kStreamEnded);
  // An ended stream still holds its entry; it is this update that closes it, makes it idle and so
  // resets the bank.
  d_.Update();
  EXPECT_EQ(s->GetState(), kStreamIdle);
  EXPECT_EQ(d_.FindBank(100)->current, -1) << "the close resets the entry";

  d_.Shutdown();
  EXPECT_EQ(d_.FindBank(100), nullptr) << "shutdown deletes the banks";

  // An entry the layer cannot open (its driver is closed) is not left current.
  ASSERT_TRUE(Load(Bank({{10, 8000, 8, 0, 0}}), 101, "small.SDT"));
  src.second = 101;
  src.first = 0;
  s->Open(&src, 1, false);
  EXPECT_EQ(s->GetState(), kStreamIdle);
  EXPECT_EQ(d_.FindBank(101)->current, -1);
  delete s;
  const auto r = audiotest::Measure("compare " + capture_ + " b.wav 5000 0");
  ASSERT_EQ(r.size(), 4u);
  // The tolerance is zero here, unlike in the Layer II tests: PCM has no decoder rounding, so the
  // capture must equal the source.
  EXPECT_EQ(r[0], 0) << "max difference";
  EXPECT_EQ(r[3], 0) << "silence after the stream";
}

TEST_F(BankStreams, AStreamPlaysALayerTwoEntryAsTheReferenceDecodes) {
  audiotest::Sh(audiotest::Python() + " " + swtest::SourceDir() + "/tests/audio/mpeg_fixtures.py tone t.wav 44100 2 1.0 5");
  audiotest::Sh("twolame --quiet -m s -b 192 t.wav t.mp2");
  audiotest::Sh("mpg123 -q --no-gapless -w ref.wav t.mp2");
  audiotest::Sh(swtest::BinaryDir() + "/tools/sdtwrite music.SDT t.wav t.mp2");
  const char* location[2] = {"", "music.SDT"};
  ASSERT_TRUE(d_.LoadBank(location, 100));
  auto* s = static_cast<SndAudioStream*>(d_.CreateStream());
  SoundSource src;
  src.first = 1;
  src.second = 100;
  s->Open(&src, 1, false);
  ASSERT_EQ(s->GetState(), kStreamPlaying);
  // A one-second tone is about 44,100 frames, and the loop allows up to 400 blocks for it.
  for (int i = 0; i < 400 && s->GetState() != kStreamEnded; ++i) Play(snd::kBlockFrames);
  ASSERT_EQ(s->GetState(), kStreamEnded);
  d_.Update();
  EXPECT_EQ(d_.FindBank(100)->current, -1) << "the close resets the entry";
  EXPECT_EQ(d_.FindBank(100)->mpegStream.Player(), nullptr);
  delete s;
  d_.Shutdown();
  // The capture is read after the stream is deleted and the device shut down. Comparing 44,000
  // frames stays just inside the tone's 44,100.
  const auto r = audiotest::Measure("compare " + capture_ + " ref.wav 44000 0");
  ASSERT_EQ(r.size(), 4u);
  EXPECT_LE(r[0], 1) << "max difference";
}

}  // namespace
