#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/clock.h"
#include "tests/platform/audio/audio_fixture.h"
#include "tests/support/wait_for.h"

namespace {

using audiotest::MemFile;
using audiotest::MemFiles;

class AudioDriver : public testing::Test {
 protected:
  void SetUp() override {
    snd::ResetForTest();
    MemFiles::Get().Reset();
  }
  void TearDown() override {
    snd::ResetForTest();
    plat::SetClock(nullptr);
  }
  plat::ManualClock clock_;
};

// The service thread mixes what the project clock owes, in whole blocks, and
// idles (never sleeping on that clock) while it is held still.
// The clock outlives the test body: a failed check leaves the thread to TearDown.
void CheckClockPace(plat::ManualClock& clock, snd::OutputKind kind, const std::string& path) {
  clock.Set(1000000);
  plat::SetClock(&clock);
  snd::ChooseOutput({kind, path, snd::Pacing::Clock});
  const snd::Driver d = snd::OpenDriver(44100, 16, 2, 0);
  ASSERT_NE(d, snd::Driver::None);

  for (int k = 1; k <= 100; ++k) {
    clock.Advance(10000);
    const int64_t owed = k * 441 / snd::kBlockFrames * snd::kBlockFrames;
    ASSERT_TRUE(swtest::WaitFor([&] { return snd::FramesMixed(d) >= owed; })) << "step " << k;
  }
  const int64_t second = snd::FramesMixed(d);
  EXPECT_LE(second, 44100);
  EXPECT_GT(second, 44100 - snd::kBlockFrames);
  EXPECT_EQ(clock.NowMicros(), 2000000) << "the service thread moved the test's clock";

  // Held still: passes go on, nothing more is mixed.
  int64_t passes = snd::ServicePasses(d);
  ASSERT_TRUE(swtest::WaitFor([&] { return snd::ServicePasses(d) >= passes + 5; }));
  EXPECT_EQ(snd::FramesMixed(d), second);

  // A minute at once: at most the catch-up limit, the rest dropped.
  clock.Advance(60000000);
  ASSERT_TRUE(swtest::WaitFor([&] { return snd::FramesMixed(d) > second; }));
  passes = snd::ServicePasses(d);
  ASSERT_TRUE(swtest::WaitFor([&] { return snd::ServicePasses(d) >= passes + 5; }));
  EXPECT_EQ(snd::FramesMixed(d) - second, snd::kCatchUpBlocks * snd::kBlockFrames);
  // And the pace goes on from there.
  clock.Advance(100000);
  ASSERT_TRUE(swtest::WaitFor(
      [&] { return snd::FramesMixed(d) >= second + (snd::kCatchUpBlocks + 17) * snd::kBlockFrames; }));
  // A clock set back does not silence the output until it catches up.
  clock.Set(0);
  passes = snd::ServicePasses(d);
  ASSERT_TRUE(swtest::WaitFor([&] { return snd::ServicePasses(d) >= passes + 2; }));
  const int64_t before = snd::FramesMixed(d);
  for (int k = 1; k <= 10; ++k) {
    clock.Advance(10000);
    ASSERT_TRUE(swtest::WaitFor([&] { return snd::FramesMixed(d) >= before + k * 441 - snd::kBlockFrames; }));
  }
  passes = snd::ServicePasses(d);
  ASSERT_TRUE(swtest::WaitFor([&] { return snd::ServicePasses(d) >= passes + 3; }));
  const int64_t total = snd::FramesMixed(d);
  snd::CloseDriver(d);
  plat::SetClock(nullptr);
  if (kind == snd::OutputKind::Wav) {
    EXPECT_EQ(audiotest::Measure("params " + path)[3], total);
  }
}

TEST_F(AudioDriver, ConsumesAtClockPace) {
  swtest::ScopedTempDir dir;
  for (const snd::OutputKind kind : {snd::OutputKind::Null, snd::OutputKind::Wav}) {
    SCOPED_TRACE(kind == snd::OutputKind::Wav ? "WAV output" : "null output");
    CheckClockPace(clock_, kind, dir.Join("paced.wav"));
  }
}

// With nothing audible on a null output the thread rests through half the
// catch-up window instead of polling; a start wakes it at once, and the sound
// is mixed from the start, not from the last pass before it.
TEST_F(AudioDriver, RestsWhileNothingPlaysAndWakesForAStart) {
  using Clock = std::chrono::steady_clock;
  const auto ms_since = [](Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
  };
  swtest::ScopedTempDir dir;
  const std::string path = dir.Join("tone.wav");
  audiotest::Sh(audiotest::SoundWrite() + " " + path +
                " --rate 8000 --channels 1 --seconds 2 --tone 440 --level 0.5");
  void* data = snd::ReadWholeFile(path.c_str(), nullptr);
  ASSERT_NE(data, nullptr);
  clock_.Set(1000000);
  plat::SetClock(&clock_);
  snd::ChooseOutput({snd::OutputKind::Null, "", snd::Pacing::Clock});
  const snd::Driver d = snd::OpenDriver(8000, 16, 2, 0);  // a rest of 512 ms
  ASSERT_NE(d, snd::Driver::None);
  const snd::Sample s = snd::AllocateSample(d);
  ASSERT_TRUE(snd::SetSampleData(s, data, -1));

  // One whole wait between two passes: a rest, not the 2 ms poll.
  const int64_t p = snd::ServicePasses(d);
  ASSERT_TRUE(swtest::WaitFor([&] { return snd::ServicePasses(d) > p; }));
  const int64_t q = snd::ServicePasses(d);
  const auto t0 = Clock::now();
  ASSERT_TRUE(swtest::WaitFor([&] { return snd::ServicePasses(d) > q; }));
  EXPECT_GE(ms_since(t0), 250) << "the thread polled while nothing played";

  // Most of the window goes by in silence, then the sample starts.
  clock_.Advance(1000000);
  // The start itself ends the rest: a thread left to sleep it out would also
  // come round, but by its wait running out, which this does not count.
  const int64_t r = snd::ServicePasses(d);
  const int64_t w = snd::ServiceWakes(d);
  snd::StartSample(s);
  ASSERT_TRUE(swtest::WaitFor([&] { return snd::ServiceWakes(d) > w; })) << "the start waited for the rest to run out";
  ASSERT_TRUE(swtest::WaitFor([&] { return snd::ServicePasses(d) > r; }));
  EXPECT_EQ(snd::FramesMixed(d), 31 * snd::kBlockFrames);
  EXPECT_EQ(snd::SamplePosition(s), 0) << "the silence before the start was mixed with the sample";
  clock_.Advance(32000);  // one block
  ASSERT_TRUE(swtest::WaitFor([&] { return snd::SamplePosition(s) > 0; }));
  EXPECT_EQ(snd::SamplePosition(s), 2 * snd::kBlockFrames);
  snd::CloseDriver(d);
  snd::FreeWholeFile(data);
  plat::SetClock(nullptr);
}

// Closing joins the thread and finalises the capture's header.
TEST_F(AudioDriver, ClosingFinalisesTheCapture) {
  swtest::ScopedTempDir dir;
  struct Case {
    int rate;
    int64_t frames;
  };
  for (const Case c : {Case{44100, 1000}, Case{22050, 256 * 3}, Case{11025, 0}}) {
    SCOPED_TRACE(c.rate);
    const std::string path = dir.Join("cap" + std::to_string(c.rate) + ".wav");
    snd::ChooseOutput({snd::OutputKind::Wav, path, snd::Pacing::Stepped});
    const snd::Driver d = snd::OpenDriver(c.rate, 16, 2, 0);
    ASSERT_NE(d, snd::Driver::None);
    EXPECT_EQ(snd::DriverRate(d), c.rate);
    ASSERT_TRUE(snd::GrantFrames(d, c.frames));
    ASSERT_TRUE(snd::WaitFramesMixed(d, c.frames, 10000));
    snd::CloseDriver(d);
    EXPECT_EQ(snd::DriverRate(d), 0) << "a closed driver's handle is dead";
    EXPECT_FALSE(snd::GrantFrames(d, 10));
    EXPECT_EQ(audiotest::Measure("params " + path),
              (std::vector<double>{static_cast<double>(c.rate), 2, 16, static_cast<double>(c.frames)}));
  }
}

TEST_F(AudioDriver, OpensOnlyWhatItCanServe) {
  EXPECT_TRUE(snd::Startup());
  EXPECT_TRUE(snd::Startup());
  snd::SetPreference(31, 0);
  snd::SetPreference(42, 7);
  EXPECT_EQ(snd::GetPreference(42), 7);
  snd::ChooseOutput({snd::OutputKind::Null, "", snd::Pacing::Direct});
  struct Case {
    int rate, bits, channels;
    bool ok;
  };
  for (const Case c : {Case{44100, 16, 2, true}, Case{11025, 16, 2, true}, Case{44100, 8, 2, false},
                       Case{44100, 16, 1, false}, Case{0, 16, 2, false}, Case{1000000, 16, 2, false}}) {
    const snd::Driver d = snd::OpenDriver(c.rate, c.bits, c.channels, 0);
    EXPECT_EQ(d != snd::Driver::None, c.ok) << c.rate << " " << c.bits << " " << c.channels;
    snd::SetDriverWindow(d, nullptr);
    snd::CloseDriver(d);
  }
  snd::FailNextDriverOpens(1);
  EXPECT_EQ(snd::OpenDriver(44100, 16, 2, 0), snd::Driver::None);
  const snd::Driver d = snd::OpenDriver(44100, 16, 2, 0);
  EXPECT_NE(d, snd::Driver::None);
  // A capture that cannot be created fails the open.
  snd::ChooseOutput({snd::OutputKind::Wav, "/nonexistent-folder/x.wav", snd::Pacing::Stepped});
  EXPECT_EQ(snd::OpenDriver(44100, 16, 2, 0), snd::Driver::None);
  snd::Shutdown();
  snd::Shutdown();
  EXPECT_EQ(snd::DriverRate(d), 0);
}

// The environment names a capture only when the output is left to choose.
TEST_F(AudioDriver, CaptureNamedByEnvironment) {
  swtest::ScopedTempDir dir;
  const std::string path = dir.Join("env.wav");
  setenv("STELLWYN_AUDIO_CAPTURE", path.c_str(), 1);
  snd::ChooseOutput({snd::OutputKind::Null, "", snd::Pacing::Stepped});
  snd::CloseDriver(snd::OpenDriver(44100, 16, 2, 0));
  EXPECT_NE(swtest::RunCommand("test -e " + path), 0);
  snd::ChooseOutput({snd::OutputKind::Auto, "", snd::Pacing::Stepped});
  const snd::Driver d = snd::OpenDriver(22050, 16, 2, 0);
  unsetenv("STELLWYN_AUDIO_CAPTURE");
  ASSERT_TRUE(snd::GrantFrames(d, 300));
  ASSERT_TRUE(snd::WaitFramesMixed(d, 300, 10000));
  snd::CloseDriver(d);
  EXPECT_EQ(audiotest::Measure("params " + path), (std::vector<double>{22050, 2, 16, 300}));
}

// The whole-file read goes through the callbacks in order and fails whole.
TEST_F(AudioDriver, WholeFileReadThroughCallbacks) {
  MemFiles& m = MemFiles::Get();
  MemFiles::Install();
  std::string big(5000, 'x');
  big[4999] = 'z';
  MemFile slice;
  slice.bytes = "AAAA" + big + "CCCC";
  slice.offset = 4;
  slice.size = 5000;
  m.Add("ok", slice);
  MemFile broken = slice;
  broken.break_at = 4000;
  m.Add("short", broken);
  MemFile no_end = slice;
  no_end.fail_seek_end = true;
  m.Add("noend", no_end);
  MemFile no_begin = slice;
  no_begin.fail_seek_begin = true;
  m.Add("nobegin", no_begin);

  int64_t bytes = -1;
  void* data = snd::ReadWholeFile("ok", &bytes);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(bytes, 5000);
  EXPECT_EQ(std::string(static_cast<char*>(data), 5000), big);
  EXPECT_EQ(snd::WholeFileBytes(data), 5000);
  EXPECT_EQ(m.log, (std::vector<std::string>{"open ok", "seek 0 2", "seek 0 0", "close"}));
  snd::FreeWholeFile(data);
  EXPECT_EQ(snd::WholeFileBytes(data), -1);

  for (const char* name : {"short", "noend", "nobegin", "missing"}) {
    SCOPED_TRACE(name);
    m.opens = m.closes = 0;
    EXPECT_EQ(snd::ReadWholeFile(name, &bytes), nullptr);
    EXPECT_EQ(bytes, 0);
    EXPECT_EQ(m.closes.load(), m.opens.load()) << "every opened file is closed once";
  }
}

}  // namespace
