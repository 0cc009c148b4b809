/*
 * Drives sound voices on the shared audio device through load, play, update and release, then
 * checks the values they store and the sound they leave in a WAV capture. SetUp chooses the
 * capture as output before it starts the device, and the tests move the output on by calling Pump
 * with a number of frames. Voices come from Make or Loaded and belong to the fixture, which drops
 * them before the managers are reset. The last test shuts the device down and measures stretches
 * of the capture against figures worked out from the source tone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "audio/device.h"
#include "audio/voice.h"
#include "common/random.h"
#include "platform/audio/audio.h"
#include "tests/platform/audio/audio_fixture.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

namespace {

using audiotest::Measure;
using audiotest::Sh;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kZero[3] = {0, 0, 0};

class VoiceTest : public testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    dir_.Enter();
    capture_ = dir_.Join("capture.wav");
    snd::ChooseOutput({snd::OutputKind::Wav, capture_, snd::Pacing::Stepped});
    ASSERT_EQ(d.Startup(nullptr), 0);  // 22,050 Hz output
    // 1 kHz, 0.5 s, mono 16-bit at 44,100 Hz: 44,100 data bytes.
    Sh(audiotest::SoundWrite() + " tone.wav --rate 44100 --channels 1 --seconds 0.5 --tone 1000 --level 0.5");
    ASSERT_TRUE(swtest::WriteFile(dir_.Join("junk.wav"), "not a wave file at all"));
  }
  void TearDown() override {
    // gtest destroys the fixture's members only after TearDown, so without this line the voices
    // would outlive the reset of the managers.
    voices_.clear();
    swtest::ResetAllManagers();
  }
  SndAudioVoice* Make(const char* name, int32_t loop, int32_t flags) {
    SoundSource src;
    src.name = name;
    AudioVoice* v = d.CreateVoice(&src, loop, flags);
    EXPECT_NE(v, nullptr);
    // The vector may move its unique_ptrs as it grows, but the voice itself stays where it is, so
    // the returned pointer holds until TearDown.
    voices_.emplace_back(static_cast<SndAudioVoice*>(v));
    return voices_.back().get();
  }
  SndAudioVoice* Loaded(int32_t loop, int32_t flags = 0) {
    SndAudioVoice* v = Make("tone", loop, flags);
    // A 0 does not prove that the data could be read as sound: junk.wav also loads with 0, while a
    // missing file gives 1.
    EXPECT_EQ(v->Load(), 0);
    return v;
  }
  void Pump(int64_t frames) { audiotest::Pump(d.DigitalDriver(), frames); }
  // Both bounds are frames of the capture, and the result holds one level per channel, left first.
  std::vector<double> Rms(int64_t from, int64_t to) {
    return Measure("rms " + capture_ + " " + std::to_string(from) + " " + std::to_string(to));
  }

  SndAudioDevice& d = TheAudioDevice();
  swtest::ScopedTempDir dir_;
  std::string capture_;
  std::vector<std::unique_ptr<SndAudioVoice>> voices_;
};

// Levels, states and the safe forms of the rate, one row each.
TEST_F(VoiceTest, PlayStatesAndStoredValues) {
  const float at10[3] = {0, 0, 10};
  struct Row {
    const char* what;
    std::function<void(SndAudioVoice*)> act;
    std::function<void(SndAudioVoice*)> check;
  };
  // A failed ASSERT leaves only this lambda, so the row's check still runs after it.
  auto playLoop = [&](SndAudioVoice* v, const float* vel, float pitch) {
    ASSERT_EQ(v->Play(1, at10, vel, 1.0f, pitch, true), 0);  // starts
    ASSERT_EQ(v->GetStatus(), 1);
    v->Play(1, at10, vel, 1.0f, pitch, true);  // running: Doppler applies
  };
  // The factor divides by 330 less the closing speed: at 330 that is 0, at 400 it is -70. Both
  // have to store the upper limit 8 rather than an infinite or negative pitch.
  const float closing330[3] = {0, 0, -330}, closing400[3] = {0, 0, -400};
  const float nanVel[3] = {kNaN, 0, 0};
  const Row rows[] = {
      {"volume 0.001 is silence", [&](SndAudioVoice* v) { EXPECT_EQ(v->Play(1, kZero, kZero, 0.001f, 1, true), 1); },
       [](SndAudioVoice* v) {
         EXPECT_EQ(v->poolEntry, nullptr);
         EXPECT_EQ(v->GetStatus(), 2);
       }},
      {"a disabled device plays nothing",
       [&](SndAudioVoice* v) {
         d.SetEnabled(0);
         EXPECT_EQ(v->Play(1, kZero, kZero, 1.0f, 1, true), 1);
         // The device is shared by the rows that follow, and they would be refused too if it
         // stayed disabled.
         d.SetEnabled(1);
       },
       [](SndAudioVoice* v) { EXPECT_EQ(v->poolEntry, nullptr); }},
      {"master 0.5 x volume 3 is 1",
       [&](SndAudioVoice* v) {
         d.SetMasterVolume(0.5f);
         // 0.5 x 3 is 1.5, which is then cut to 1. Cutting the volume before applying the master
         // would store 0.5 instead.
         EXPECT_EQ(v->Play(1, kZero, kZero, 3.0f, 1, true), 0);
         d.SetMasterVolume(1.0f);
       },
       [](SndAudioVoice* v) { EXPECT_EQ(v->effectiveVolume, 1.0f); }},
      {"never played reads 2", [](SndAudioVoice*) {}, [](SndAudioVoice* v) { EXPECT_EQ(v->GetStatus(), 2); }},
      {"no filter is installed",
       [](SndAudioVoice* v) {
         EXPECT_EQ(v->SetFilter(4, 100.0f), 0);
         EXPECT_EQ(v->SetFilter(0, 100.0f), 0);
       },
       [](SndAudioVoice* v) { EXPECT_EQ(v->filterIndex, -1); }},
      {"a factor above 8 stores 8",
       [&](SndAudioVoice* v) {
         const float fast[3] = {0, 0, 3300};  // (3300 + 330) / 330 = 11
         d.SetListenerWithVelocity(kZero, kZero, fast);
         playLoop(v, kZero, 1.0f);
       },
       [](SndAudioVoice* v) { EXPECT_EQ(v->pitch, 8.0f); }},
      {"a source closing at 330 is highest", [&](SndAudioVoice* v) { playLoop(v, closing330, 1.0f); },
       [](SndAudioVoice* v) { EXPECT_EQ(v->pitch, 8.0f); }},
      {"a source closing at 400 is highest", [&](SndAudioVoice* v) { playLoop(v, closing400, 1.0f); },
       [](SndAudioVoice* v) { EXPECT_EQ(v->pitch, 8.0f); }},
      {"a non-finite factor keeps the pitch", [&](SndAudioVoice* v) { playLoop(v, nanVel, 1.5f); },
       [](SndAudioVoice* v) { EXPECT_EQ(v->pitch, 1.5f); }},
      {"a huge pitch reaches the layer clamped",
       [&](SndAudioVoice* v) { ASSERT_EQ(v->Play(1, at10, kZero, 1.0f, 1e30f, true), 0); },
       [](SndAudioVoice* v) {
         EXPECT_EQ(v->lastRateHz, 1000000);
         EXPECT_EQ(snd::SamplePlaybackRate(v->poolEntry->sample), 1000000);
       }},
      {"a NaN pitch leaves the layer's rate",
       [&](SndAudioVoice* v) {
         // This sets 0.5 x 44,100 = 22,050 Hz, the figure that the NaN pitch given to the running
         // loop must leave standing.
         ASSERT_EQ(v->Play(1, at10, kZero, 1.0f, 0.5f, true), 0);
         v->Play(1, at10, kZero, 1.0f, kNaN, true);
       },
       [](SndAudioVoice* v) { EXPECT_EQ(snd::SamplePlaybackRate(v->poolEntry->sample), 22050); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // An earlier row may have left the listener moving, which would shift the pitch of this one.
    d.SetListenerWithVelocity(kZero, kZero, kZero);
    SndAudioVoice* v = Loaded(1);
    r.act(v);
    r.check(v);
    // The voice stays in voices_ until TearDown, so it is ended here to keep its loop from running
    // on under the later rows.
    v->End();
  }
}

// One-shots restart on every apply, loops do not; a voice without start-now
// starts at the next device Update; flags 17 start at uniform x length without Doppler.
TEST_F(VoiceTest, StartsRestartsAndRandomStart) {
  const float at1[3] = {0, 0, 1};
  SndAudioVoice* once = Loaded(0);
  SndAudioVoice* loop = Loaded(1);
  ASSERT_EQ(once->Play(1, at1, kZero, 1.0f, 1.0f, true), 0);
  ASSERT_EQ(loop->Play(1, at1, kZero, 1.0f, 1.0f, true), 0);
  // A tenth of a second of output, well within the half-second tone, so the one-shot is still
  // running when it is played again.
  Pump(2205);
  const int64_t oncePos = snd::SamplePosition(once->poolEntry->sample);
  const int64_t loopPos = snd::SamplePosition(loop->poolEntry->sample);
  ASSERT_GT(oncePos, 0);
  once->Play(1, at1, kZero, 1.0f, 1.0f, true);
  // Nothing is pumped between reading loopPos and the checks, so the loop's position can be
  // compared exactly.
  loop->Play(1, at1, kZero, 1.0f, 1.0f, true);
  EXPECT_EQ(snd::SamplePosition(once->poolEntry->sample), 0);
  EXPECT_EQ(snd::SamplePosition(loop->poolEntry->sample), loopPos);

  SndAudioVoice* later = Loaded(1);
  ASSERT_EQ(later->Play(1, at1, kZero, 1.0f, 1.0f, false), 0);
  EXPECT_EQ(later->GetStatus(), 2);
  EXPECT_EQ(later->poolEntry->pending, 1);
  d.Update();
  EXPECT_EQ(later->GetStatus(), 1);

  std::vector<float> half(Random::kTableSize, 0.5f), sgn(Random::kTableSize, 0.0f);
  // A different second entry shows a draw taken out of turn: had Play used up the first value, the
  // next Uniform would give 0.25 instead of 0.5.
  half[1] = 0.25f;
  Random::FillTablesForTest(half.data(), sgn.data());
  const float closing[3] = {0, 0, 33};
  d.SetListenerWithVelocity(kZero, kZero, closing);
  SndAudioVoice* crowd = Loaded(1, 17);
  ASSERT_EQ(crowd->Play(1, at1, kZero, 1.0f, 1.0f, true), 0);
  EXPECT_EQ(snd::SamplePosition(crowd->poolEntry->sample), 22050);  // 0.5 x 44,100 bytes
  // The random start is the sound's own draw: the race's next draw is still the first.
  EXPECT_EQ(Random::Uniform(), 0.5f);
  crowd->Play(1, at1, kZero, 1.0f, 1.0f, true);
  // Without these flags the second Play would store (33 + 330) / 330 = 1.1.
  EXPECT_EQ(crowd->pitch, 1.0f);
}

// Stealing ends the old voice; Load of a missing or unknown file; shared data
// freed at the last reference only.
TEST_F(VoiceTest, StealingLoadingAndSharing) {
  // With a single pool entry the second voice can play only by taking the first one's.
  d.AllocSampleHandles(1);
  const float far[3] = {0, 0, 10}, near[3] = {0, 0, 1};
  SndAudioVoice* a = Loaded(1);
  SndAudioVoice* b = Loaded(1);
  EXPECT_EQ(a->sampleData, b->sampleData);
  EXPECT_EQ(a->sampleData->refs, 2);
  ASSERT_EQ(a->Play(0, far, kZero, 1.0f, 1.0f, true), 0);
  // This voice leads both in the first argument, 3 against 0, and in nearness, 1 against 10, so
  // the test does not tell which of the two decides.
  ASSERT_EQ(b->Play(3, near, kZero, 1.0f, 1.0f, true), 0);
  EXPECT_EQ(a->poolEntry, nullptr);
  EXPECT_EQ(a->GetStatus(), 2);
  EXPECT_EQ(b->GetStatus(), 1);
  SampleData* shared = b->sampleData;
  a->Release();
  EXPECT_EQ(a->sampleData, nullptr);
  EXPECT_EQ(shared->refs, 1);
  // 44,100 data bytes plus the 44 bytes of a plain WAV header.
  EXPECT_EQ(snd::WholeFileBytes(shared->memory), 44144);  // still readable

  d.AllocSampleHandles(4);
  EXPECT_EQ(Make("missing", 1, 0)->Load(), 1);
  SndAudioVoice* junk = Make("junk.wav", 1, 16);
  EXPECT_EQ(junk->Load(), 0);
  // Text that is no wave file still loads, with 22,050 Hz and length 0 as its figures, and playing
  // it starts at position 0.
  EXPECT_EQ(junk->nativeRate, 22050.0f);
  EXPECT_EQ(junk->length, 0.0f);
  ASSERT_EQ(junk->Play(1, near, kZero, 1.0f, 1.0f, true), 0);
  EXPECT_EQ(snd::SamplePosition(junk->poolEntry->sample), 0);
}

// Heard in the capture: gain with distance, the balance on the right axis, and
// the Doppler shift of a loop whose pitch is given again every frame.
TEST_F(VoiceTest, HeardThroughTheLayer) {
  const float origin[3] = {0, 0, 0}, far[3] = {0, 0, 102.5f}, right[3] = {1, 0, 0};
  d.SetListener(origin, kZero);  // right axis (1, 0, 0)
  SndAudioVoice* v = Loaded(1);
  ASSERT_EQ(v->Play(1, origin, kZero, 0.8f, 1.0f, true), 0);
  // Each placement lasts 4410 frames, so the capture holds them at 0-4410, 4410-8820 and
  // 8820-13230, which the measurements below rely on.
  Pump(4410);
  v->Play(1, far, kZero, 0.8f, 1.0f, false);
  d.Update();
  Pump(4410);
  v->Play(1, right, kZero, 0.8f, 1.0f, false);
  d.Update();
  Pump(4410);
  v->End();

  // The listener closes on a 1 kHz loop at 33 units/s.
  const float closing[3] = {0, 0, 33}, at10[3] = {0, 0, 10};
  d.SetListenerWithVelocity(origin, kZero, closing);
  SndAudioVoice* w = Loaded(1);
  // 60 steps of 220 frames fill 13230 to 26430, and the frequency window 15500-26000 lies inside
  // that.
  for (int frame = 0; frame < 60; ++frame) {
    ASSERT_EQ(w->Play(1, at10, kZero, 1.0f, 1.0f, false), 0);
    d.Update();
    Pump(220);
  }
  EXPECT_NEAR(w->pitch, 1.1f, 1e-5);
  // The capture is measured only after the device has closed down, so that the file is complete.
  d.Shutdown();

  // A sine's RMS is its peak over the square root of 2: 16383.5 / 1.414 is about 11585.
  const double tone = 0.5 * 32767 / std::sqrt(2.0);
  // The windows begin 500 frames into each stretch and stop at least 100 before its end, which
  // keeps the changes of placement out of the levels.
  const auto near = Rms(500, 4300), distant = Rms(4410 + 500, 8820 - 100), side = Rms(8820 + 500, 13230 - 100);
  ASSERT_EQ(near.size(), 2u);
  EXPECT_NEAR(near[0], 0.5 * 0.8 * tone, 0.01 * tone);  // centred: half the volume each side
  EXPECT_NEAR(near[1] / near[0], 1.0, 0.01);
  EXPECT_NEAR(distant[0] / near[0], 0.3125, 0.004);
  EXPECT_NEAR(side[0] / side[1], 0.25, 0.004);  // 0.2 : 0.8
  EXPECT_NEAR(Measure("freq " + capture_ + " 0 15500 26000")[0], 1100, 3);
}

}  // namespace
