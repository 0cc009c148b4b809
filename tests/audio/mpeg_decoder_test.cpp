#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "audio/device.h"
#include "audio/mpeg_decoder.h"
#include "common/byte_order.h"
#include "tests/platform/audio/audio_fixture.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

namespace {

std::vector<std::string> gPrinted;
void Capture(const char* text) { gPrinted.emplace_back(text); }
int gHalts = 0;
// Counts and then passes on to MpegHalt. Control comes back from it, since one case below sees two
// halts in a single open.
void CountHalt() {
  ++gHalts;
  MpegHalt();
}

std::string Fixtures() { return audiotest::Python() + " " + swtest::SourceDir() + "/tests/audio/mpeg_fixtures.py"; }

// Reads up to the first word that is not a number, so callers check the count before using the
// values.
std::vector<double> Numbers(const std::string& cmd) {
  std::istringstream in(audiotest::Sh(cmd));
  std::vector<double> v;
  double x;
  while (in >> x) v.push_back(x);
  return v;
}

// A whole file decoded by our player through an in-memory file, in requests
// whose sizes cycle through `steps`; stops at the first short request.
std::string DecodeAll(const std::string& bytes, const std::vector<int64_t>& steps, std::set<int32_t>* bodies = nullptr) {
  MemoryCallbackFile file(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int64_t>(bytes.size()));
  MpegStreamHolder holder;
  if (!holder.OpenMpegStream(&file, 0, static_cast<int64_t>(bytes.size()))) return "";
  std::string out;
  std::vector<char> buf;
  // The limit keeps a player that never comes up short from looping for ever.
  for (size_t i = 0; i < 100000; ++i) {
    const int64_t step = steps[i % steps.size()];
    buf.assign(static_cast<size_t>(step), 0);
    const int64_t got = holder.DecodeMpegStream(buf.data(), step);
    // Sampled once per request. To see the size of every frame, a caller must ask for no more than
    // one frame of PCM at a time.
    if (bodies) bodies->insert(holder.Player()->FrameBodyBytes());
    // A negative result adds nothing, and as it is also less than the step, it ends the loop.
    out.append(buf.data(), static_cast<size_t>(std::max<int64_t>(got, 0)));
    if (got < step) break;
  }
  return out;
}

class MpegDecoder : public testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    // The commands and the encoders use bare file names, so the test must be inside its folder
    // before any of them runs.
    dir_.Enter();
    gPrinted.clear();
    gHalts = 0;
    MpegSetHooks(Capture, CountHalt);
  }
  void TearDown() override {
    MpegSetHooks(nullptr, nullptr);
    swtest::ResetAllManagers();
  }
  std::string Read(const std::string& name) { return audiotest::ReadAll(dir_.Join(name)); }
  // A WAVE file of tones and noise, encoded by twolame with `args`.
  std::string Twolame(const std::string& name, int rate, int channels, double seconds, const std::string& args) {
    audiotest::Sh(Fixtures() + " tone in.wav " + std::to_string(rate) + " " + std::to_string(channels) + " " +
                  std::to_string(seconds) + " 7");
    audiotest::Sh("twolame --quiet " + args + " in.wav " + name);
    return Read(name);
  }
  swtest::ScopedTempDir dir_;
};

// A body of zeros allocates no bits to any subband, so such a frame is valid and decodes to
// silence.
std::string Typed(std::initializer_list<uint8_t> header, size_t body, size_t frames = 1) {
  std::string one(header.begin(), header.end());
  one.append(body, '\0');
  std::string all;
  for (size_t i = 0; i < frames; ++i) all += one;
  return all;
}

TEST_F(MpegDecoder, HeadersAndBuffering) {
  const char* kOpen = "CMpegFilePlayer::Open GetHeader() failed 2";
  const char* kOurs = "names no layer, bit rate or sampling frequency";
  struct Case {
    const char* what;
    std::string bytes;
    bool opens;
    const char* message;  // a text printed on failure, beside the open's assertion
    // Free format halts twice, once for its own message and once for the open's assertion. The
    // other bad headers print their reason without a halt, so only the assertion counts.
    int halts;
    int32_t body;
    int32_t pcm;
  } cases[] = {
      {"no sync", Typed({0x00, 0x11, 0x22, 0x33}, 400), false, kOpen, 1, 0, 0},
      {"free format", Typed({0xFF, 0xFD, 0x00, 0x00}, 400), false,
       "CMpegBase::ProcessHeader() : bad bit rate, returning fail", 2, 0, 0},
      {"bit-rate index 15", Typed({0xFF, 0xFD, 0xF0, 0x00}, 400), false, kOurs, 1, 0, 0},
      {"sampling index 3", Typed({0xFF, 0xFD, 0x9C, 0x00}, 400), false, kOurs, 1, 0, 0},
      {"layer bits 00", Typed({0xFF, 0xF9, 0x90, 0x00}, 400), false, kOurs, 1, 0, 0},
      {"fewer than 4 bytes", std::string("\xFF\xFD", 2), false, kOpen, 1, 0, 0},
      {"Layer I 384 kbit/s 48 kHz stereo", Typed({0xFF, 0xFF, 0xC4, 0x00}, 380, 2), true, nullptr, 0, 380, 1536},
      {"Layer II 192 kbit/s 48 kHz mono", Typed({0xFF, 0xFD, 0xA4, 0xC0}, 572, 2), true, nullptr, 0, 572, 2304},
      {"Layer II 160 kbit/s 24 kHz stereo", Typed({0xFF, 0xF5, 0xE4, 0x00}, 956, 2), true, nullptr, 0, 956, 4608},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gPrinted.clear();
    gHalts = 0;
    MemoryCallbackFile file(reinterpret_cast<const uint8_t*>(c.bytes.data()), static_cast<int64_t>(c.bytes.size()));
    MpegStreamHolder holder;
    ASSERT_EQ(holder.OpenMpegStream(&file, 0, static_cast<int64_t>(c.bytes.size())), c.opens);
    EXPECT_EQ(gHalts, c.halts);
    if (!c.opens) {
      EXPECT_EQ(holder.Player(), nullptr);
      // After a failed open there is no player, so a decode returns 0 before it would need the
      // buffer, and there is nothing to close.
      EXPECT_EQ(holder.DecodeMpegStream(nullptr, 10), 0);
      EXPECT_FALSE(holder.CloseMpegStream());
      // The open's assertion ends the output: banner, "file(line) : text", halt.
      ASSERT_GE(gPrinted.size(), 3u);
      const size_t n = gPrinted.size();
      EXPECT_EQ(gPrinted[n - 3], "\n\n\nAUDIO ASSERT !!! ... \n");
      EXPECT_EQ(gPrinted[n - 2].rfind("mpeg_decoder.cpp(", 0), 0u) << gPrinted[n - 2];
      EXPECT_NE(gPrinted[n - 2].find(std::string(") : ") + kOpen + "\n"), std::string::npos) << gPrinted[n - 2];
      EXPECT_EQ(gPrinted[n - 1], "- Halting program\n\n\n");
      EXPECT_TRUE(std::any_of(gPrinted.begin(), gPrinted.end(),
                              [&](const std::string& t) { return t.find(c.message) != std::string::npos; }));
      continue;
    }
    EXPECT_EQ(holder.Player()->FrameBodyBytes(), c.body);
    EXPECT_EQ(holder.Player()->PcmBytesPerFrame(), c.pcm);
    // Silent frames (no allocation) decode to zeros; the data ends after two.
    std::vector<uint8_t> out(static_cast<size_t>(3 * c.pcm), 0x55);
    EXPECT_EQ(holder.DecodeMpegStream(out.data(), 3 * c.pcm), 2 * c.pcm) << "the count stops where the data ends";
    // The buffer was filled with 0x55, so these zeros were written by the player.
    EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 2 * c.pcm, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(holder.CloseMpegStream());
  }
}

TEST_F(MpegDecoder, PaddedLayerTwoFramesAndSplitRequests) {
  const std::string mp2 = Twolame("a.mp2", 44100, 2, 1.0, "-m s -b 128 -d");
  std::set<int32_t> bodies;
  const std::string whole = DecodeAll(mp2, {4608}, &bodies);
  // 144 x 128000 / 44100 is about 417.96, so frames are 417 bytes, or 418 with the padding byte.
  // Less the header, that gives 413 and 414. The requests are one frame each, so both sizes are
  // seen.
  EXPECT_EQ(bodies, (std::set<int32_t>{413, 414}));
  ASSERT_GE(whole.size(), 3u * 4608);
  EXPECT_EQ(whole.size() % 4608, 0u);

  MemoryCallbackFile file(reinterpret_cast<const uint8_t*>(mp2.data()), static_cast<int64_t>(mp2.size()));
  MpegStreamHolder holder;
  ASSERT_TRUE(holder.OpenMpegStream(&file, 0, static_cast<int64_t>(mp2.size())));
  std::vector<char> a(1000), b(5000);
  EXPECT_EQ(holder.DecodeMpegStream(a.data(), 1000), 1000);
  EXPECT_EQ(holder.DecodeMpegStream(b.data(), 5000), 5000) << "3,608 left of the first frame and 1,392 of the next";
  // The player has to keep the unread rest of a frame between calls; losing or repeating it would
  // shift the bytes after the first 1000.
  EXPECT_EQ(std::string(a.data(), 1000) + std::string(b.data(), 5000), whole.substr(0, 6000));
}

// Messages that outside data can cause are rate-limited per player: the first
// eight, then each power of two.
TEST_F(MpegDecoder, RepeatedMessagesAreRateLimited) {
  // A silent Layer I frame, then 200 frames whose headers name bit-rate index 15.
  const std::string bytes = Typed({0xFF, 0xFF, 0xC4, 0x00}, 380) + Typed({0xFF, 0xFF, 0xF4, 0x00}, 380, 200);
  MemoryCallbackFile file(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int64_t>(bytes.size()));
  MpegStreamHolder holder;
  // The open needs a valid header, which is why one good frame precedes the bad ones.
  ASSERT_TRUE(holder.OpenMpegStream(&file, 0, static_cast<int64_t>(bytes.size())));
  std::vector<uint8_t> out(201 * 1536);
  EXPECT_EQ(holder.DecodeMpegStream(out.data(), static_cast<int64_t>(out.size())), 201 * 1536)
      << "each failed frame is silence of its length";
  // With 200 failures the next power of two, 256, is never reached.
  EXPECT_EQ(gPrinted.size(), 12u) << "8, then the 16th, 32nd, 64th and 128th";
}

// A frame that fails for its content is silence of its length and counted; the
// frames after it keep their sound.
TEST_F(MpegDecoder, AFailedFrameIsSilenceAndTheFramesAfterItPlay) {
  const std::string mp2 = Twolame("a.mp2", 48000, 2, 0.2, "-m s -b 192");
  const std::string good = DecodeAll(mp2, {4608});
  ASSERT_GE(good.size(), 4u * 4608);
  // Frame 1 (frames are 576 bytes at 192 kbit/s, 48 kHz) loses its sync.
  std::string broken = mp2;
  // Byte 576 is the first byte of the second frame, and clearing it destroys the sync pattern. The
  // length of the file and the positions of the later frames stay the same.
  broken[576] = 0;
  MemoryCallbackFile file(reinterpret_cast<const uint8_t*>(broken.data()), static_cast<int64_t>(broken.size()));
  MpegStreamHolder holder;
  ASSERT_TRUE(holder.OpenMpegStream(&file, 0, static_cast<int64_t>(broken.size())));
  std::vector<char> out(4 * 4608, 0x55);
  EXPECT_EQ(holder.DecodeMpegStream(out.data(), 4 * 4608), 4 * 4608);
  auto zeros = [&](int frame) {
    return std::all_of(out.begin() + frame * 4608, out.begin() + (frame + 1) * 4608, [](char c) { return c == 0; });
  };
  EXPECT_EQ(std::string(out.data(), 4608), good.substr(0, 4608));
  EXPECT_TRUE(zeros(1));
  // This frame is only required to sound, not to match. The synthesis filter carries history over
  // from the frame before, which is now silent, so its first samples differ. By frame 3 that
  // history comes wholly from frame 2 and the output is equal again.
  EXPECT_FALSE(zeros(2));
  EXPECT_EQ(std::string(out.data() + 3 * 4608, 4608), good.substr(3 * 4608, 4608));
}

// Our player against the reference decoder on what twolame and the test
// encoder wrote: every Layer II allocation table, CRC words and joint stereo.
TEST_F(MpegDecoder, MatchesTheReferenceDecoder) {
  struct Case {
    const char* what;
    std::string make;  // shell command writing "x.mpg" (run in the test folder)
    int channels;
  };
  const std::string f = Fixtures();
  // Builds the command without running it, so that files are made one case at a time and every
  // case can reuse the names in.wav and x.mpg.
  auto tl = [&](int rate, int ch, const std::string& args) {
    return f + " tone in.wav " + std::to_string(rate) + " " + std::to_string(ch) + " 1.2 " + std::to_string(rate % 97) +
           " && twolame --quiet " + args + " in.wav x.mpg";
  };
  const Case cases[] = {
      {"II stereo 192 44.1 kHz (30 subbands)", tl(44100, 2, "-m s -b 192"), 2},
      {"II stereo 128 44.1 kHz padded (27)", tl(44100, 2, "-m s -b 128 -d"), 2},
      {"II dual 192 48 kHz (8)", tl(48000, 2, "-m d -b 192"), 2},
      {"II mono 48 48 kHz (8)", tl(48000, 1, "-m m -b 48"), 1},
      {"II mono 32 32 kHz (12)", tl(32000, 1, "-m m -b 32"), 1},
      {"II mono 64 22.05 kHz (lower rates)", tl(22050, 1, "-m m -b 64"), 1},
      {"II stereo 96 24 kHz", tl(24000, 2, "-m s -b 96"), 2},
      {"II stereo 96 16 kHz", tl(16000, 2, "-m s -b 96"), 2},
      {"II stereo CRC 192 44.1 kHz", tl(44100, 2, "-m s -p -b 192"), 2},
      {"II joint 128 44.1 kHz", tl(44100, 2, "-m j -b 128"), 2},
      {"II joint CRC 96 24 kHz", tl(24000, 2, "-m j -p -b 96"), 2},
      {"I stereo 32 kHz", f + " layer1 x.mpg 11 32000 s 60", 2},
      {"I joint 44.1 kHz padded CRC", f + " layer1 x.mpg 12 44100 j 80 crc pad", 2},
      {"I dual 48 kHz", f + " layer1 x.mpg 13 48000 d 60 pad", 2},
      {"I mono 16 kHz CRC", f + " layer1 x.mpg 14 16000 m 60 crc", 1},
      {"I joint 22.05 kHz", f + " layer1 x.mpg 15 22050 j 80", 2},
      {"I mono 24 kHz padded", f + " layer1 x.mpg 16 24000 m 60 pad", 1},
  };
  // Odd sizes cut through 16-bit samples and frames, while 9216 spans two stereo Layer II frames.
  // The output must not depend on how the requests fall.
  const std::vector<int64_t> steps = {1, 4608, 1000, 333, 9216, 2, 7777};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string made = audiotest::Sh(c.make);
    // Without --no-gapless the reference could trim samples at the ends, and the lengths would no
    // longer be comparable.
    audiotest::Sh("mpg123 -q --no-gapless -w ref.wav x.mpg");
    const std::string ours = DecodeAll(Read("x.mpg"), steps);
    ASSERT_TRUE(swtest::WriteFile(dir_.Join("ours.raw"), ours));
    const auto r = Numbers(f + " compare ours.raw ref.wav");
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0], r[1]) << "equal lengths";
    // Decoders may round differently, so a difference of 1 is allowed, while the RMS limit stops
    // such differences from being widespread.
    EXPECT_LE(r[2], 1.0) << "max difference";
    EXPECT_LE(r[3], 0.15) << "RMS difference";
    EXPECT_GT(r[4], 100.0) << "sound, not silence";
    if (c.what[0] == 'I' && c.what[1] == ' ') {
      const double frames = std::stod(made);
      // Equal lengths alone would also pass if both decoders dropped the same frames. Here 60 mono
      // frames must give 60 x 384 = 23040 samples.
      EXPECT_EQ(r[1], frames * 384 * c.channels) << "the reference took every generated frame";
    }
  }
}

// Layer III frames are consumed at their lengths and give silence as long as the reference's output.
TEST_F(MpegDecoder, LayerThreeIsConsumedAsSilence) {
  const std::string f = Fixtures();
  // One MPEG-1 rate and one of the lower rates, whose Layer III frames hold 1152 and 576 samples
  // per channel, so both lengths of silence are covered.
  const char* cases[][3] = {{"44100", "2", "-b 128"}, {"22050", "1", "-m m -b 32"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c[2]);
    audiotest::Sh(f + " tone in.wav " + c[0] + " " + c[1] + " 1.0 3");
    // The -t option leaves out lame's information frame, which a decoder may skip and so upset the
    // comparison of lengths.
    audiotest::Sh(std::string("lame --quiet -t ") + c[2] + " in.wav x.mp3");
    audiotest::Sh("mpg123 -q --no-gapless -w ref.wav x.mp3");
    const std::string ours = DecodeAll(Read("x.mp3"), {4096, 100});
    ASSERT_TRUE(swtest::WriteFile(dir_.Join("ours.raw"), ours));
    const auto r = Numbers(f + " compare ours.raw ref.wav");
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0], r[1]) << "every frame consumed";
    // Empty output would pass both the length check and the silence check, so some output is
    // demanded.
    EXPECT_GT(r[0], 0);
    EXPECT_TRUE(std::all_of(ours.begin(), ours.end(), [](char b) { return b == 0; }));
  }
}

}  // namespace
