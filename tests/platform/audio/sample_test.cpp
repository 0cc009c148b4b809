#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/audio/audio.h"
#include "tests/platform/audio/audio_fixture.h"

namespace {

using audiotest::Measure;
using audiotest::Sh;

class AudioSample : public testing::Test {
 protected:
  void SetUp() override {
    snd::ResetForTest();
    capture_ = dir_.Join("capture.wav");
    snd::ChooseOutput({snd::OutputKind::Wav, capture_, snd::Pacing::Stepped});
    driver_ = snd::OpenDriver(44100, 16, 2, 0);
    ASSERT_NE(driver_, snd::Driver::None);
  }
  void TearDown() override {
    for (void* d : loaded_) snd::FreeWholeFile(d);
    snd::ResetForTest();
  }
  void Play(int64_t frames) {
    const int64_t total = snd::FramesMixed(driver_) + frames;
    ASSERT_TRUE(snd::GrantFrames(driver_, frames));
    ASSERT_TRUE(snd::WaitFramesMixed(driver_, total, 20000));
  }
  // A tone written by soundwrite, read whole through the (plain) file callbacks.
  snd::Sample Load(double seconds, double hz, int channels = 1) {
    const std::string path = dir_.Join(std::string("s").append(std::to_string(loaded_.size())) + ".wav");
    Sh(audiotest::SoundWrite() + " " + path + " --rate 44100 --channels " + std::to_string(channels) +
        " --seconds " + std::to_string(seconds) + " --tone " + std::to_string(hz) + " --level 0.5");
    void* data = snd::ReadWholeFile(path.c_str(), nullptr);
    EXPECT_NE(data, nullptr);
    loaded_.push_back(data);
    const snd::Sample s = snd::AllocateSample(driver_);
    EXPECT_NE(s, snd::Sample::None);
    EXPECT_TRUE(snd::SetSampleData(s, data, -1));
    return s;
  }
  void Finish() { snd::CloseDriver(driver_); }

  swtest::ScopedTempDir dir_;
  std::string capture_;
  snd::Driver driver_ = snd::Driver::None;
  std::vector<void*> loaded_;
};

TEST_F(AudioSample, PlaybackRateMovesThePitch) {
  const snd::Sample s = Load(0.5, 1000);
  EXPECT_EQ(snd::SamplePlaybackRate(s), 44100);
  snd::SetSamplePlaybackRate(s, 48510);
  snd::StartSample(s);
  Play(22050);
  EXPECT_EQ(snd::GetSampleStatus(s), snd::SampleStatus::Done);
  Finish();
  EXPECT_NEAR(Measure("freq " + capture_ + " 0 0 20000")[0], 1100, 1.5);
  EXPECT_NEAR(Measure("extent " + capture_)[0], 22050 / 1.1, 2);
}

TEST_F(AudioSample, LevelsSetTheBalance) {
  const snd::Sample s = Load(0.5, 1000);
  snd::SetSampleLevels(s, 0.2f, 0.8f);
  snd::StartSample(s);
  Play(22050);
  Finish();
  const auto r = Measure("rms " + capture_ + " 0 22050");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_NEAR(r[0] / r[1], 0.25, 0.002);
}

// Scaling a source by its level rounds to nearest: a floor would add half a step of
// DC per source, 16 steps with 32 of them. The capture's mean is numpy's, taken against
// the source file's own mean times the levels.
TEST_F(AudioSample, LevelsAddNoDcPerSource) {
  constexpr int kSources = 32;
  constexpr float kLeft = 0.03f, kRight = 0.05f;
  for (int i = 0; i < kSources; ++i) {
    const snd::Sample s = Load(0.5, 1000);
    snd::SetSampleLevels(s, kLeft, kRight);
    snd::StartSample(s);
  }
  Play(22050);
  Finish();
  const auto src = Measure("mean " + dir_.Join("s0.wav") + " 0 22050");
  const auto mix = Measure("mean " + capture_ + " 0 22050");
  ASSERT_EQ(src.size(), 2u);
  ASSERT_EQ(mix.size(), 2u);
  // Per source, within a tenth of a step of the exact scaled mean.
  EXPECT_NEAR(mix[0] / kSources, src[0] * kLeft, 0.1);
  EXPECT_NEAR(mix[1] / kSources, src[1] * kRight, 0.1);
}

// Loop count 0 loops for ever, n plays n times; then the status says done.
TEST_F(AudioSample, LoopCounts) {
  const snd::Sample s = Load(0.1, 500);  // 4410 frames
  struct Step {
    int loops;
    int64_t grant;
    snd::SampleStatus status;
  };
  for (const Step r : {Step{0, 44100, snd::SampleStatus::Playing}, Step{1, 4000, snd::SampleStatus::Playing},
                      Step{1, 4410, snd::SampleStatus::Done}, Step{3, 13000, snd::SampleStatus::Playing},
                      Step{3, 13230, snd::SampleStatus::Done}}) {
    SCOPED_TRACE(testing::Message() << r.loops << " loops, " << r.grant << " frames");
    snd::SetSampleLoopCount(s, r.loops);
    snd::StartSample(s);
    Play(r.grant);
    // A status read can come before the pass that follows the last frame.
    if (r.status == snd::SampleStatus::Done) Play(1);
    EXPECT_EQ(snd::GetSampleStatus(s), r.status);
    snd::EndSample(s);
    EXPECT_EQ(snd::GetSampleStatus(s), snd::SampleStatus::Done);
  }
}

// Stop keeps the position, resume goes on from it; position is in bytes.
TEST_F(AudioSample, StopResumeAndPosition) {
  const snd::Sample s = Load(0.1, 500, 2);  // 4410 frames of 4 bytes
  snd::StartSample(s);
  Play(1024);
  snd::StopSample(s);
  EXPECT_EQ(snd::GetSampleStatus(s), snd::SampleStatus::Stopped);
  EXPECT_EQ(snd::SamplePosition(s), 1024 * 4);
  Play(2048);
  EXPECT_EQ(snd::SamplePosition(s), 1024 * 4);
  snd::SetSamplePosition(s, 4000 * 4 + 3);
  EXPECT_EQ(snd::SamplePosition(s), 4000 * 4);
  snd::ResumeSample(s);
  Play(410);
  Play(1);
  EXPECT_EQ(snd::GetSampleStatus(s), snd::SampleStatus::Done);
  Finish();
  EXPECT_EQ(Measure("rms " + capture_ + " 1030 3070"), (std::vector<double>{0, 0}));
}

TEST_F(AudioSample, AllocationCanBeRefused) {
  snd::FailNextSampleAllocations(1);
  EXPECT_EQ(snd::AllocateSample(driver_), snd::Sample::None);
  const snd::Sample s = snd::AllocateSample(driver_);
  ASSERT_NE(s, snd::Sample::None);
  // Data that is not WAVE PCM is refused and the sample plays nothing.
  const char junk[] = "RIFF\x04\0\0\0WAVE";
  EXPECT_FALSE(snd::SetSampleData(s, junk, sizeof junk));
  EXPECT_FALSE(snd::SetSampleData(s, junk, -1)) << "a block that is not ours has no known size";
  snd::StartSample(s);
  EXPECT_EQ(snd::GetSampleStatus(s), snd::SampleStatus::Done);
  snd::ReleaseSample(s);
  EXPECT_EQ(snd::GetSampleStatus(s), snd::SampleStatus::Free);
  snd::StartSample(s);
  const snd::Sample again = snd::AllocateSample(driver_);
  EXPECT_NE(again, s);
  EXPECT_EQ(snd::GetSampleStatus(s), snd::SampleStatus::Free);
  int cursor = 0;
  const char* name = "x";
  EXPECT_FALSE(snd::EnumerateFilters(&cursor, &name));
  // The driver's close makes its samples' handles dead.
  Finish();
  EXPECT_EQ(snd::GetSampleStatus(again), snd::SampleStatus::Free);
}

}  // namespace
