/*
 * Tests the track's ambient sound emitters: how they are built from scene instances, how the crowd
 * level climbs, who plays in which session, and how horns and the zone behave over time. The
 * fixture writes short tone files, starts the sound manager on a null output and builds a
 * five-instance scene before gSound.Init. Tests then drive time through gVidMan.frameStep and
 * UpdateAmbient, or call OnTimer directly to skip the wait. Tests that depend on chance fill the
 * shared random tables themselves.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/ambient.h"
#include "audio/sound.h"
#include "audio/voice.h"
#include "common/random.h"
#include "engine/instance.h"
#include "engine/scene.h"
#include "engine/view.h"
#include "engine/vidman.h"
#include "platform/audio/audio.h"
#include "presentation/camera_manager.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "tests/platform/audio/audio_fixture.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

namespace {

using audiotest::Sh;

class AmbientTest : public testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    dir_.Enter();
    // With stepped pacing the test hands out frames through GrantFrames, so mixing follows game
    // time and not the wall clock.
    snd::ChooseOutput({snd::OutputKind::Null, "", snd::Pacing::Stepped});
    const std::string w = audiotest::SoundWrite();
    // The paths are relative, so the files land in the temporary directory entered above.
    Sh("mkdir -p Audio/ambient && " + w + " Audio/ambient/fans_normal_1.wav --seconds 0.5 --tone 300 && " + w +
       " Audio/ambient/air_horns_1.wav --seconds 0.3 --tone 500 && " + w +
       " Audio/ambient/air_horns_2.wav --seconds 0.3 --tone 600 && " + w +
       " Audio/ambient/air_horns_3.wav --seconds 0.3 --tone 700 && " + w +
       " Audio/ambient/announcer_1.wav --seconds 0.5 --tone 800");
    ASSERT_EQ(gSound.Enter(), 0);
    ASSERT_NE(gSound.Device(), nullptr);
    // The lowest rate: ten minutes of game time are mixed below.
    auto* d = static_cast<SndAudioDevice*>(gSound.Device());
    d->SetQuality(0);
    ASSERT_EQ(d->Startup(nullptr), 0);
    d->AllocSampleHandles(gPlayerFile.maximumEffects.value);
    scene_ = std::make_unique<VornScene>();
    const int kinds[] = {1, 2, 3, 5, 6};
    for (int i = 0; i < 5; ++i) {
      auto* in = new VornInstance();
      scene_->AppendLoose(in);
      in->SetPosition(10.0f * i, 2.0f, 0.0f);
      in->SetSpecialValue(ambient::kSpecial2, kinds[i]);
    }
    // The scene must be in place before Init, which makes the emitters from its instances.
    gVidMan.trackScene = scene_.get();
    gCameraManager.mainView = &view_;
    gSound.Init();
  }
  void TearDown() override {
    // Emitters go first, then the global pointers are cleared, so nothing still points at the
    // scene or view when they are destroyed.
    gSound.FreeAmbientEmitters();
    gVidMan.trackScene = nullptr;
    gCameraManager.mainView = nullptr;
    scene_.reset();
    swtest::ResetAllManagers();
  }
  // Takes the emitter's index, not its SPECIAL2 value: value 3 makes none, so index 2 is the zone
  // with value 5. A bad index throws.
  AmbientEmitter* Kind(size_t i) { return gSound.Emitters().at(i); }
  void Frames(int n, float step_s) {
    gVidMan.frameStep = step_s;
    for (int i = 0; i < n; ++i) gSound.UpdateAmbient();
  }
  static bool Playing(AudioVoice* v) { return v && v->GetStatus() != 2; }

  swtest::ScopedTempDir dir_;
  std::unique_ptr<VornScene> scene_;
  VornView view_;
};

TEST_F(AmbientTest, EmittersFromTheScene) {
  // SPECIAL2 3 makes nothing: fans, horns, zone, announcer.
  ASSERT_EQ(gSound.Emitters().size(), 4u);
  // x is 10 times the instance's place in the scene; 20 is missing because that instance makes no
  // emitter.
  const float xs[] = {0, 10, 30, 40};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Kind(i)->position[0], xs[i]);
    EXPECT_EQ(Kind(i)->position[1], -2.0f);  // the listener's axes
  }
  struct Row {
    size_t emitter;
    int voices;
    float range, shape, ambient, interval;
  } rows[] = {
      {0, 1, gPlayerFile.crowdRange.value, gPlayerFile.crowdShape.value, gPlayerFile.crowdAmbient.value, 1.0f},
      {1, 3, gPlayerFile.airhornRange.value, gPlayerFile.airhornShape.value, gPlayerFile.airhornAmbient.value, 1.0f},
      {2, 0, 0, 0, 0, 0.05f},
      {3, 1, gPlayerFile.publicAddressRange.value, gPlayerFile.publicAddressShape.value,
       gPlayerFile.publicAddressAmbient.value, 5.0f},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.emitter);
    AmbientEmitter* e = Kind(r.emitter);
    EXPECT_EQ(e->interval, r.interval);
    for (int v = 0; v < 3; ++v) {
      EXPECT_EQ(e->voices[v] != nullptr, v < r.voices);
      if (!e->voices[v]) continue;
      EXPECT_FLOAT_EQ(e->voices[v]->distanceScale, 1.0f / r.range);
      // For example, a range of 100 with an ambient of 20 expects scale 0.01 and offset 0.8.
      EXPECT_FLOAT_EQ(e->voices[v]->distanceOffset, 1.0f - r.ambient / r.range);
      EXPECT_EQ(e->voices[v]->distanceCurve, r.shape);
    }
  }
  // Without a main view nothing fires.
  gCameraManager.mainView = nullptr;
  // 200 frames of 0.05 s make 10 s, twice the longest interval, so every emitter would have come
  // due.
  Frames(200, 0.05f);
  for (AmbientEmitter* e : gSound.Emitters()) EXPECT_EQ(e->fired, 0);
}

// 0.05 every 0.4 s of game time: 1.0 after 8 s; paused frames add nothing.
TEST_F(AmbientTest, CrowdLevelClimbs) {
  Frames(100, 0.0f);
  EXPECT_EQ(gSound.CrowdLevel(), 0.0f);
  // The first moving frame already brings a whole step, though only 0.2 s have passed.
  Frames(1, 0.2f);
  EXPECT_FLOAT_EQ(gSound.CrowdLevel(), 0.05f);
  Frames(19, 0.2f);  // 4 s
  EXPECT_NEAR(gSound.CrowdLevel(), 0.5f, 1e-5f);
  Frames(20, 0.2f);  // 8 s
  EXPECT_EQ(gSound.CrowdLevel(), 1.0f);
  gSound.Restart();
  EXPECT_EQ(gSound.CrowdLevel(), 1.0f);  // Restart keeps it
  // Above 1 the level steps down instead, and stops at 1: 1.02 gives 1.0, not 0.97.
  EXPECT_FLOAT_EQ(StepCrowdLevel(1.2f, 0.4f), 1.15f);
  EXPECT_EQ(StepCrowdLevel(1.02f, 0.4f), 1.0f);
}

// Who plays in which session and race phase.
TEST_F(AmbientTest, SessionsThatSilence) {
  Frames(90, 0.1f);  // crowd level 1
  std::vector<float> zeros(Random::kTableSize, 0.0f);
  Random::FillTablesForTest(zeros.data(), zeros.data());  // every horn draw passes
  struct Row {
    int32_t session, phase;
    bool fans, horns, announcer;
  } rows[] = {{0, 0, false, false, true}, {8, 0, false, false, false}, {1, 2, true, true, false},
              {1, 0, true, true, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.session * 10 + r.phase);
    gGame.sessionType = r.session;
    gGame.racePhase = r.phase;
    // Voices left from the previous row are ended first, so what plays afterwards was started by
    // this row's OnTimer.
    for (AmbientEmitter* e : gSound.Emitters())
      for (AudioVoice* v : e->voices)
        if (v) v->End();
    for (AmbientEmitter* e : gSound.Emitters()) e->OnTimer();
    EXPECT_EQ(Playing(Kind(0)->voices[0]), r.fans);
    bool horn = false;
    for (AudioVoice* v : Kind(1)->voices) horn = horn || Playing(v);
    EXPECT_EQ(horn, r.horns);
    EXPECT_EQ(Playing(Kind(3)->voices[0]), r.announcer);
  }
}

// Whether a horn still sounds is the mixer thread's doing: the race's draws after a
// horn's turn must come out the same either way.
TEST_F(AmbientTest, HornDrawsLeaveTheRaceStreamAlone) {
  Frames(90, 0.1f);  // crowd level 1
  gGame.sessionType = 1;
  std::vector<float> uniform(Random::kTableSize), sgn(Random::kTableSize, 0.0f);
  // Entries rise evenly, so a draw multiplied by the table size gives back its position; an extra
  // draw in one pass would show as a different number.
  for (int i = 0; i < Random::kTableSize; ++i) uniform[i] = static_cast<float>(i) / Random::kTableSize;
  int32_t after[2][2] = {};
  for (int sounding = 0; sounding < 2; ++sounding) {
    SCOPED_TRACE(sounding);
    for (AudioVoice* v : Kind(1)->voices)
      if (v) v->End();
    if (sounding) Kind(1)->voices[0]->Play(0, Kind(1)->position, Kind(1)->position, 1.0f, 1.0f, true);
    ASSERT_EQ(Playing(Kind(1)->voices[0]), sounding == 1);
    // Tables and seed are set afresh in both passes, leaving the sounding horn as the only
    // difference.
    Random::FillTablesForTest(uniform.data(), sgn.data());
    SwSrand(7);
    Kind(1)->OnTimer();
    after[sounding][0] = SwRand();
    after[sounding][1] = static_cast<int32_t>(Random::Uniform() * Random::kTableSize);
  }
  EXPECT_EQ(after[0][0], after[1][0]);
  EXPECT_EQ(after[0][1], after[1][1]);
}

// Ten minutes of game time with seeded draws: never two horns at once; the
// effect setting is on only in frames where a near zone fired.
TEST_F(AmbientTest, HornsNeverOverlapAndTheZoneFiresNearOnly) {
  gGame.sessionType = 1;
  std::vector<float> uniform(Random::kTableSize), sgn(Random::kTableSize, 0.0f);
  // 37 shares no factor with 100, so each run of 100 entries holds 0.00 to 0.99 once, scattered:
  // 0, 0.37, 0.74, 0.11.
  for (int i = 0; i < Random::kTableSize; ++i) uniform[i] = static_cast<float>((i * 37) % 100) / 100.0f;
  Random::FillTablesForTest(uniform.data(), sgn.data());
  SwSrand(7);
  auto* d = static_cast<SndAudioDevice*>(gSound.Device());
  // The zone's instance stands at y 2, which is -2 in the listener's axes; far is 70 away along x.
  const float zone[3] = {30.0f, -2.0f, 0.0f}, far[3] = {100.0f, 0.0f, 0.0f};
  const float zero[3] = {0, 0, 0};
  int hornStarts = 0, effectFrames = 0;
  bool wasPlaying = false;
  gVidMan.frameStep = 0.05f;
  // One twentieth of a second of output, matching the 0.05 s frame step; 12000 frames make the ten
  // minutes, half near and half far.
  const int64_t perFrame = snd::DriverRate(d->DigitalDriver()) / 20;
  for (int frame = 0; frame < 12000; ++frame) {
    const bool near = frame < 6000;
    d->SetListener(near ? zone : far, zero);
    // Read before UpdateAmbient, so a change in the count means the zone fired in this very frame.
    const int32_t firedBefore = Kind(2)->fired;
    gSound.UpdateAmbient();
    d->Update();
    ASSERT_TRUE(snd::GrantFrames(d->DigitalDriver(), perFrame));
    int playing = 0;
    for (AudioVoice* v : Kind(1)->voices) playing += Playing(v) ? 1 : 0;
    ASSERT_LE(playing, 1) << frame;
    // Counts only the change from silence to sound, so a horn lasting several frames is one start.
    hornStarts += playing && !wasPlaying;
    wasPlaying = playing > 0;
    int32_t on = 0;
    d->GetAudioEffect(&on, nullptr, nullptr);
    const bool fired = Kind(2)->fired != firedBefore;
    ASSERT_EQ(on == 1, near && fired) << frame;
    effectFrames += on;
    // Every 200 frames, 10 s of game time, the test waits for the mixer to catch up with all
    // frames granted so far, which keeps the backlog bounded.
    if (frame % 200 == 199) {
      ASSERT_TRUE(snd::WaitFramesMixed(d->DigitalDriver(), (frame + 1) * perFrame, 20000));
    }
  }
  // Without these floors, a run in which no horn or zone ever fired would pass the checks above.
  EXPECT_GT(hornStarts, 5);
  EXPECT_GT(effectFrames, 100);
}

}  // namespace
