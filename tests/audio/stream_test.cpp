#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "audio/device.h"
#include "audio/stream.h"
#include "common/trace.h"
#include "platform/clock.h"
#include "platform/audio/audio.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"
#include "tests/support/wait_for.h"

namespace {

std::string Sh(const std::string& cmd) {
  std::string out;
  EXPECT_EQ(swtest::RunCommand(cmd + " 2>&1", &out), 0) << cmd << "\n" << out;
  return out;
}
std::string Tone(const std::string& path, int hz, double seconds, int rate = 44100) {
  Sh(swtest::BinaryDir() + "/tools/soundwrite " + path + " --rate " + std::to_string(rate) + " --tone " +
     std::to_string(hz) + " --seconds " + std::to_string(seconds));
  return path;
}
// numpy over the capture (code we did not write): the dominant frequency of a frame range.
double Freq(const std::string& wav, int64_t start, int64_t end) {
  std::istringstream in(Sh("/usr/bin/python3 " + swtest::SourceDir() + "/tests/platform/audio/audio_check.py freq " +
                           wav + " 0 " + std::to_string(start) + " " + std::to_string(end)));
  double f = 0;
  in >> f;
  return f;
}

SoundSource Plain(const std::string& name) {
  SoundSource s;
  s.name = name;
  return s;
}
SoundSource Part(const std::string& name, int32_t offset, int32_t size) {
  SoundSource s;
  s.name = name;
  s.first = offset;
  s.second = size;
  s.partFile = 1;
  return s;
}

class Streams : public testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    dir_.Enter();
    capture_ = dir_.Join("capture.wav");
    snd::ChooseOutput({snd::OutputKind::Wav, capture_, snd::Pacing::Stepped});
    d_.SetQuality(2);
    ASSERT_EQ(d_.Startup(nullptr), 0);
  }
  void TearDown() override { swtest::ResetAllManagers(); }
  SndAudioStream* Make() { return static_cast<SndAudioStream*>(d_.CreateStream()); }
  void Play(int64_t frames) {
    const int64_t total = snd::FramesMixed(d_.DigitalDriver()) + frames;
    ASSERT_TRUE(snd::GrantFrames(d_.DigitalDriver(), frames));
    ASSERT_TRUE(snd::WaitFramesMixed(d_.DigitalDriver(), total, 20000));
  }
  // Plays until the stream's end notice arrived (bounded).
  void PlayUntilEnded(SndAudioStream* s) {
    for (int i = 0; i < 400 && s->GetState() != kStreamEnded; ++i) Play(snd::kBlockFrames);
    ASSERT_EQ(s->GetState(), kStreamEnded);
  }

  swtest::ScopedTempDir dir_;
  std::string capture_;
  SndAudioDevice& d_ = TheAudioDevice();
};

TEST_F(Streams, QueueCasesPlayInOrder) {
  Tone("a.wav", 1000, 0.1);
  Tone("b.wav", 3000, 0.1);
  SndAudioStream* s = Make();
  ASSERT_NE(s, nullptr);
  const SoundSource ab[] = {Plain("A.WAV"), Plain("b.wav"), Plain("a.wav"), Plain("b.wav")};

  // Count 0 or 4: nothing.
  s->Open(ab, 0, true);
  s->Open(ab, 4, false);
  EXPECT_FALSE(s->IsPlaying());
  EXPECT_EQ(s->GetFileName(), nullptr);

  // Two appended: A plays (found in another case), B waits.
  s->Open(ab, 2, true);
  EXPECT_EQ(s->GetState(), kStreamPlaying);
  EXPECT_STREQ(s->GetFileName(), "A.WAV");
  EXPECT_EQ(s->Slot(1).name, "b.wav");
  // Full queue: appending drops the sources.
  s->Open(ab + 2, 2, true);
  EXPECT_EQ(s->Slot(2).name, "a.wav");
  s->Open(ab + 3, 1, true);
  EXPECT_EQ(s->Slot(2).name, "a.wav");
  // Pausing keeps the state; Service does nothing while playing.
  s->Pause();
  s->Service();
  EXPECT_EQ(s->GetState(), kStreamPlaying);
  s->Resume();

  PlayUntilEnded(s);
  const int64_t a_end = snd::FramesMixed(d_.DigitalDriver());
  EXPECT_TRUE(s->IsPlaying());  // ended counts as playing until serviced
  d_.Update();                  // services the stream: B moves up
  EXPECT_EQ(s->GetState(), kStreamPlaying);
  EXPECT_STREQ(s->GetFileName(), "b.wav");
  PlayUntilEnded(s);
  d_.Update();
  EXPECT_STREQ(s->GetFileName(), "a.wav");
  PlayUntilEnded(s);
  d_.Update();
  EXPECT_EQ(s->GetState(), kStreamIdle);
  EXPECT_EQ(s->GetFileName(), nullptr);
  delete s;
  d_.Shutdown();  // finalises the capture

  // A at 1 kHz, then B at 3 kHz no later than one block after A's end.
  EXPECT_NEAR(Freq(capture_, 256, 4096), 1000, 20);
  EXPECT_NEAR(Freq(capture_, a_end + snd::kBlockFrames, a_end + snd::kBlockFrames + 3000), 3000, 30);
  EXPECT_EQ(d_.OpenFileCount(), 0);
}

TEST_F(Streams, FailedOpensEmptyTheQueueAndVolumeZeroStops) {
  Tone("a.wav", 1000, 0.5);
  Sh("printf 'RIFFjunk' > bad.wav");
  struct {
    const char* what;
    std::vector<SoundSource> sources;
  } cases[] = {
      {"missing head", {Plain("nothere.wav"), Plain("a.wav")}},
      {"refused data", {Plain("bad.wav"), Plain("a.wav")}},
      {"part of size 0", {Part("a.wav", 100, 0), Plain("a.wav")}},
      {"part at a negative offset", {Part("a.wav", -100, 5000), Plain("a.wav")}},
      {"bank entry without a bank", {SoundSource{"", 0, 7, 0}, Plain("a.wav")}},
  };
  SndAudioStream* s = Make();
  for (const auto& c : cases) {
    s->Open(c.sources.data(), static_cast<int32_t>(c.sources.size()), false);
    EXPECT_EQ(s->GetState(), kStreamIdle) << c.what;
    EXPECT_TRUE(s->Slot(1).IsEmpty()) << c.what;
    EXPECT_EQ(d_.OpenFileCount(), 0) << c.what;
  }
  // Volume 0 on a playing stream stops it; on an idle one it is only stored.
  const SoundSource a = Plain("a.wav");
  s->Open(&a, 1, false);
  ASSERT_TRUE(s->IsPlaying());
  s->SetVolume(0.0f);
  EXPECT_FALSE(s->IsPlaying());
  EXPECT_EQ(d_.OpenFileCount(), 0);
  s->Open(&a, 1, false);
  EXPECT_TRUE(s->IsPlaying());
  EXPECT_EQ(s->GetVolume(), 0.0f);
  delete s;
}

TEST_F(Streams, PartFilePlaysUnderItsPseudoNameAndClosesOnce) {
  Tone("t.wav", 1000, 1.0);
  Sh("lame --quiet -b 128 t.wav t.mp3");
  // 1,000 bytes before the slice, 5,000 of MPEG frames, then other bytes.
  Sh("/usr/bin/python3 -c \"d = open('t.mp3','rb').read(); open('Pack.djs','wb').write(b'x' * 1000 + d[:5000] + "
     "b'y' * 3000)\"");
  SndAudioStream* s = Make();
  const SoundSource p = Part("pack.DJS", 1000, 5000);
  s->Open(&p, 1, false);
  ASSERT_EQ(s->GetState(), kStreamPlaying);
  const std::string pseudo = s->Slot(0).name;
  // Four backslashes, the handle number, ",5000.mp3".
  const size_t digits = pseudo.size() > 4 ? pseudo.find_first_not_of("0123456789", 4) : 0;
  EXPECT_TRUE(pseudo.compare(0, 4, "\\\\\\\\") == 0 && digits > 4 && pseudo.substr(digits) == ",5000.mp3")
      << pseudo;
  EXPECT_STREQ(s->GetFileName(), "pack.DJS");

  // The callbacks, as the layer sees the slice: results relative to it.
  uintptr_t h = 0;
  std::string upper = pseudo;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  ASSERT_TRUE(SndAudioDevice::CbOpen(upper.c_str(), &h));
  EXPECT_TRUE(d_.IsStreamFile(h));
  struct {
    int64_t offset;
    int origin;
    int64_t result;
  } seeks[] = {{0, snd::kSeekEnd, 5000}, {5, snd::kSeekEnd, 0},       {10, snd::kSeekBegin, 10},
               {3, snd::kSeekCurrent, 13}, {-2000, snd::kSeekBegin, -1}, {0, snd::kSeekBegin, 0}};
  for (const auto& c : seeks) EXPECT_EQ(SndAudioDevice::CbSeek(h, c.offset, c.origin), c.result) << c.offset;
  char buf[4];
  EXPECT_EQ(SndAudioDevice::CbRead(h, buf, 4), 4);
  SndAudioDevice::CbSeek(h, 0, snd::kSeekBegin);

  // Four backslashes that match no stream: not a path from the root.
  uintptr_t other = 0;
  EXPECT_FALSE(SndAudioDevice::CbOpen("\\\\\\\\9,5000.mp3", &other));

  PlayUntilEnded(s);
  d_.Update();
  EXPECT_EQ(s->GetState(), kStreamIdle);
  EXPECT_EQ(d_.OpenFileCount(), 0);  // the layer's close and ours: one close
  delete s;
  d_.Shutdown();
  EXPECT_NEAR(Freq(capture_, 2048, 8192), 1000, 20);
}

TEST_F(Streams, HandlesAreClosedOnceEvenWhenTheirSlotIsReused) {
  Tone("a.wav", 1000, 0.1);
  const uintptr_t h1 = d_.OpenPartFile("a.wav", 0, 100);
  ASSERT_NE(h1, 0u);
  d_.CloseStreamFile(h1);
  const uintptr_t h2 = d_.OpenPartFile("A.wav", 10, 100);
  ASSERT_NE(h2, 0u);
  d_.CloseStreamFile(h1);  // stale: must not close the new file
  int64_t off = 0, size = 0;
  EXPECT_TRUE(d_.GetStreamFileRange(h2, &off, &size));
  EXPECT_EQ(off, 10);
  EXPECT_EQ(SndAudioDevice::CbSeek(h2, 0, snd::kSeekBegin), 0);
  EXPECT_EQ(SndAudioDevice::CbSeek(h1, 0, snd::kSeekBegin), -1);
  d_.CloseStreamFile(h2);
  EXPECT_EQ(d_.OpenFileCount(), 0);

  // A read past the end delivers what is there and zero-fills the rest.
  Sh("printf '0123456789' > ten.bin");
  uintptr_t h = 0;
  ASSERT_TRUE(SndAudioDevice::CbOpen("TEN.BIN", &h));
  char buf[20];
  std::memset(buf, 0x55, sizeof buf);
  EXPECT_EQ(SndAudioDevice::CbRead(h, buf, 20), 10);
  EXPECT_EQ(std::string(buf, 10), "0123456789");
  EXPECT_EQ(std::string(buf + 10, 10), std::string(10, '\0'));
  SndAudioDevice::CbClose(h);
  EXPECT_FALSE(SndAudioDevice::CbOpen(".", &h));  // a folder is not a sound file
  EXPECT_EQ(d_.OpenFileCount(), 0);
}

TEST_F(Streams, ShutdownWithAPlayingPartFileThenDelete) {
  Tone("t.wav", 1000, 1.0);
  Sh("lame --quiet -b 128 t.wav t.mp3");
  SndAudioStream* s = Make();
  const SoundSource p = Part("t.mp3", 0, 8000);
  s->Open(&p, 1, false);
  ASSERT_TRUE(s->IsPlaying());
  Play(snd::kBlockFrames * 2);
  d_.Shutdown();
  EXPECT_EQ(d_.OpenFileCount(), 0);
  s->Pause();
  s->Service();
  s->Stop();
  EXPECT_FALSE(s->IsPlaying());
  delete s;
  EXPECT_EQ(d_.Startup(nullptr), 0);
}

// Reopened at once and just short of the retry time the file is not looked at; a
// microsecond later it is, and plays.
void ExpectLookedAtAgainAfterASecond(plat::ManualClock& clock, SndAudioStream* s, const SoundSource& src) {
  struct {
    int64_t advance_us;
    bool plays;
  } cases[] = {{0, false}, {kMissingRetry_us - 1, false}, {1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.advance_us);
    clock.Advance(c.advance_us);
    s->Open(&src, 1, false);
    EXPECT_EQ(s->IsPlaying(), c.plays);
  }
}

// A caller that reopens a stream on every step (the pit ambience does) must not
// look for a missing file on disk each time: it is looked for again after a
// second, and plays from then on once it is there.
TEST_F(Streams, AMissingFileIsLookedForOncePerSecond) {
  plat::ManualClock clock;
  clock.Set(5000000);
  plat::SetClock(&clock);
  SndAudioStream* s = Make();
  const SoundSource later = Plain("later.wav");
  s->Open(&later, 1, false);
  EXPECT_FALSE(s->IsPlaying());
  // Another name is looked for at once.
  Tone("other.wav", 500, 0.5);
  const SoundSource other = Plain("other.wav");
  s->Open(&other, 1, false);
  EXPECT_TRUE(s->IsPlaying());
  s->Stop();
  Tone("later.wav", 1000, 0.5);
  ExpectLookedAtAgainAfterASecond(clock, s, later);
  delete s;
  plat::SetClock(nullptr);
  EXPECT_EQ(d_.OpenFileCount(), 0);
}

// A refused file is looked at again no sooner than a missing one: the pit ambience
// reopens its stream every step, and junk would be read and probed each time.
TEST_F(Streams, ARefusedFileIsLookedAtOncePerSecond) {
  plat::ManualClock clock;
  clock.Set(5000000);
  plat::SetClock(&clock);
  ASSERT_TRUE(swtest::WriteFile(dir_.Join("pit.mp3"), std::string(3000, '\x5a')));
  SndAudioStream* s = Make();
  const SoundSource pit = Plain("pit.mp3");
  s->Open(&pit, 1, false);
  EXPECT_FALSE(s->IsPlaying());
  // Mended on disk: not looked at within the second, played after it.
  ASSERT_EQ(swtest::RunCommand("lame --quiet " + Tone(dir_.Join("pit.wav"), 700, 0.5) + " " + dir_.Join("pit.mp3")), 0);
  ExpectLookedAtAgainAfterASecond(clock, s, pit);
  delete s;
  plat::SetClock(nullptr);
  EXPECT_EQ(d_.OpenFileCount(), 0);
}

TEST_F(Streams, ARefusedFileIsLoggedOnceAndAMissingOneNever) {
  ASSERT_TRUE(swtest::WriteFile(dir_.Join("bad.wav"), "RIFF\x10\0\0\0WAVEjunkjunk"));
  ASSERT_TRUE(swtest::WriteFile(dir_.Join("bad.mp3"), std::string(3000, '\x5a')));
  gTrace.ReadCommandLine("trace=1", "Log\\");
  SndAudioStream* s = Make();
  for (int i = 0; i < 3; ++i) {
    for (const char* name : {"bad.wav", "BAD.MP3", "missing.wav"}) {
      const SoundSource src = Plain(name);
      s->Open(&src, 1, false);
      EXPECT_FALSE(s->IsPlaying()) << name;
    }
  }
  delete s;
  gTrace.Close();
  std::string log;
  ASSERT_TRUE(swtest::ReadFile(dir_.Join("Log/trace.txt"), log));
  auto count = [&](const std::string& what) { return swtest::CountOccurrences(log, what); };
  EXPECT_EQ(count("\"bad.wav\" not played"), 1u) << log;
  EXPECT_EQ(count("\"BAD.MP3\" not played"), 1u) << log;
  EXPECT_EQ(count("missing"), 0u) << log;
}

}  // namespace
