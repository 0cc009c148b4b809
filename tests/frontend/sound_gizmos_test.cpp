// The sound page's channel box and volume sliders and the championship rules
// preset, made by the factory from their type names and driven through the
// front-end driver.
#include "frontend/screens/sound_gizmos.h"

#include <gtest/gtest.h>

#include <string>

#include "audio/commentary.h"
#include "audio/sound.h"
#include "audio/stream.h"
#include "frontend/screens/gizmo_types.h"
#include "platform/audio/audio.h"
#include "shell/config.h"
#include "shell/plrfile.h"
#include "tests/frontend/value_gizmo_fixture.h"

namespace {

// Builds one gizmo at a time through the factory and checks both what it shows and what it leaves
// in the global profile. Each test starts from freshly registered settings, writes the fields it
// cares about, makes the gizmo with Make, and then either calls its methods directly or hands it
// to Place and clicks it through Step. The volume test also needs a running gSound, with a music
// stream and an announcer stream, since those sliders pass their value on to the audio.
class SoundGizmos : public ValueGizmoTest {
 protected:
  void SetUp() override {
    ValueGizmoTest::SetUp();
    gPlayerFile.ResetForTest();
    gPlayerFile.RegisterSettings();
  }
  // The cast checks that the factory built the expected class for the type name. A mismatch only
  // records a failure and returns null, so callers test the pointer before using it. The pointer
  // is raw: the loops that do not use Place delete their own box.
  template <class G>
  G* Make(const char* type) {
    auto* g = dynamic_cast<G*>(CreateGizmoOfType(FindGizmoType(type)));
    EXPECT_NE(g, nullptr) << type;
    return g;
  }
};

TEST_F(SoundGizmos, ChannelsStepWithinEightToThirtyTwo) {
  // The rows fit one rule: step by one first, then send a result above 32 to 8 and one below 8 to
  // 32, whatever the direction. So 3 going up gives 4, still below 8, and lands on 32; 40 going
  // down gives 39 and lands on 8.
  const struct {
    int32_t value, direction, after;
  } kCases[] = {
      {12, GenericSpinBox::kNext, 13},     {12, GenericSpinBox::kPrevious, 11},
      {32, GenericSpinBox::kNext, 8},      {8, GenericSpinBox::kPrevious, 32},
      {3, GenericSpinBox::kNext, 32},      {64, GenericSpinBox::kNext, 8},
      {40, GenericSpinBox::kPrevious, 8},  {1, GenericSpinBox::kPrevious, 32},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.value) + " dir " + std::to_string(c.direction));
    gPlayerFile.maximumEffects.value = c.value;
    // Starts away from 0, so the reset made by the step can be seen.
    gPlayerFile.basicAudio.value = 2;
    SoundChannelsSpinBox* box = Make<SoundChannelsSpinBox>("APP_SpinBox_Sound_Channels");
    ASSERT_NE(box, nullptr);
    box->Step(c.direction);
    EXPECT_EQ(gPlayerFile.maximumEffects.value, c.after);
    EXPECT_EQ(gPlayerFile.basicAudio.value, 0);
    EXPECT_EQ(box->GetText(), std::to_string(c.after));
    delete box;
  }
  // Through the driver: page entry shows the setting; the right arrow steps it.
  gPlayerFile.maximumEffects.value = 32;
  auto* box = Place(Make<SoundChannelsSpinBox>("APP_SpinBox_Sound_Channels"), 100, 100, 400, 30,
                    {{100, 0}, {300, 30}});
  box->Init();
  EXPECT_STREQ(box->GetText(), "");  // nothing bound: only page entry and steps show it
  box->OnPageEnter();
  EXPECT_STREQ(box->GetText(), "32");
  // Press at 450 for the right arrow, then release off the box. Starting at the top value, a
  // single step wraps 32 to 8.
  Step(450, 115, 1);
  Step(-1, -1, 0);
  EXPECT_EQ(gPlayerFile.maximumEffects.value, 8);
  EXPECT_STREQ(box->GetText(), "8");
}

TEST_F(SoundGizmos, VolumesShowTheirSettingAndFeedTheAudio) {
  snd::ChooseOutput({snd::OutputKind::Null, "", snd::Pacing::Stepped});
  // A commentary folder of one bank, so the announcer has its stream.
  for (int i = 0; i < 4; ++i) Write("src/p" + std::to_string(i) + ".bin", std::string(300, 'a'));
  // One bank holding the four phrase files written above. It must be built before gSound.Enter,
  // after which the announcer's stream is expected to exist.
  Write("src/desc.txt",
        "table out=events.evt a=0 b=0\nevent number=71 lifetime=0 priority=1\ntemplate weight=1\nslot key=1\n"
        "bank out=main key=1 ring=2 selection=1 partitions=1\n"
        "phrase file=p0.bin\nphrase file=p1.bin\nphrase file=p2.bin\nphrase file=p3.bin\n");
  std::string out;
  // The commands are chained with &&, so a failing step gives a nonzero result and the ones after
  // it do not run.
  ASSERT_EQ(swtest::RunCommand("cd '" + Path("") + "' && mkdir -p Audio/Commentary/eventDat && '" + swtest::BinaryDir() +
                                   "/tools/speechwrite' src/desc.txt Audio/Commentary && mv Audio/Commentary/events.evt "
                                   "Audio/Commentary/eventDat/ 2>&1",
                               &out),
            0)
      << out;
  ASSERT_EQ(gSound.Enter(), 0);
  gSound.PlayMusicFile("song.wav");  // the music stream, whether the song plays or not
  ASSERT_NE(gSound.MusicStream(), nullptr);
  ASSERT_NE(gCommentary.Stream(), nullptr);

  // The two flags name the stream that must take the value; the engine and effects rows must leave
  // both streams alone.
  const struct {
    const char* type;
    FloatSetting* setting;
    float value;
    const char* shown;
    bool announcer, music;
  } kCases[] = {
      {"APP_Slider_Sound_AnnouncerVolume", &gPlayerFile.announcerVolume, 0.37f, "37%", true, false},
      {"APP_Slider_Sound_EngineVolume", &gPlayerFile.engineVolume, 0.5f, "50%", false, false},
      {"APP_Slider_Sound_MusicVolume", &gPlayerFile.musicVolume, 0.64f, "64%", false, true},
      {"APP_Slider_Sound_SoundFXVolume", &gPlayerFile.soundfxVolume, 0.0f, "0%", false, false},
  };
  int32_t x = 50;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.type);
    // No row uses 0.9, so a stream still at 0.9 was not written.
    gCommentary.Stream()->SetVolume(0.9f);
    gSound.MusicStream()->SetVolume(0.9f);
    c.setting->value = c.value;
    auto* s = Place(Make<VolumeSlider>(c.type), x, 300, 150, 20, {{0, 0}, {100, 20}});
    ASSERT_NE(s, nullptr);
    s->Init();
    s->Update();
    EXPECT_STREQ(s->captions[1].CStr(), c.shown);
    EXPECT_FLOAT_EQ(gCommentary.Stream()->GetVolume(), c.announcer ? c.value : 0.9f);
    EXPECT_FLOAT_EQ(gSound.MusicStream()->GetVolume(), c.music ? c.value : 0.9f);
    // Every frame, not only on a change.
    if (c.announcer || c.music) {
      (c.announcer ? gCommentary.Stream() : gSound.MusicStream())->SetVolume(0.9f);
      s->Update();
      EXPECT_FLOAT_EQ((c.announcer ? gCommentary.Stream() : gSound.MusicStream())->GetVolume(), c.value);
    }
    // A press on the track leaves the basic audio choice.
    gPlayerFile.basicAudio.value = 3;
    Step(x + 50, 310, 1);
    Step(-1, -1, 0);
    EXPECT_EQ(gPlayerFile.basicAudio.value, 0);
    // The sliders are 150 wide, so a stride of 180 keeps them apart and the press at x + 50 lands
    // on the current one.
    x += 180;
  }
  // gSound is global, so its state is cleared before other tests run.
  gSound.ResetForTest();
}

TEST_F(SoundGizmos, RulesPresetWritesTheChampionshipRules) {
  constexpr int32_t m = PlayerFile::kChampionship;
  // Only the race length differs between the two presets, 0.05 against 0.5; the other rules get
  // the same values from both.
  const struct {
    int32_t value;
    const char* shown;
    bool writes;
    float length;
  } kCases[] = {
      {0, "Custom", false, 0},
      {1, "Casual", true, 0.05f},
      {2, "2003 Season", true, 0.5f},
      {3, "2003 Season", false, 0},  // past the labels: the last one, no preset
      {4, "2003 Season", false, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    gPlayerFile.ResetForTest();
    gPlayerFile.RegisterSettings();
    gPlayerFile.championshipBasicRules.value = c.value;
    // Each starting value differs from what a preset writes, so a skipped write and a stray one
    // both show up.
    gPlayerFile.flagRules[m].value = 2;
    gPlayerFile.failureRate[m].value = 1;
    gPlayerFile.raceLength[m].value = 0.3f;
    gPlayerFile.fuelConsumptionMultiplier[m].value = 4;
    gPlayerFile.tireWearMultiplier[m].value = 5;
    gPlayerFile.opponents[m].value = 20;
    // No Init, page entry or step follows: making the box is enough for the label and the preset's
    // values to be in place.
    BasicRulesSpinBox* box = Make<BasicRulesSpinBox>("APP_SpinBox_CH_BasicRules");
    ASSERT_NE(box, nullptr);
    EXPECT_STREQ(box->GetText(), c.shown);
    EXPECT_EQ(gPlayerFile.championshipBasicRules.value, c.value);  // never wrapped away
    EXPECT_EQ(gPlayerFile.flagRules[m].value, c.writes ? 0 : 2);
    EXPECT_EQ(gPlayerFile.failureRate[m].value, c.writes ? 2 : 1);
    EXPECT_FLOAT_EQ(gPlayerFile.raceLength[m].value, c.writes ? c.length : 0.3f);
    EXPECT_EQ(gPlayerFile.fuelConsumptionMultiplier[m].value, c.writes ? 1 : 4);
    EXPECT_EQ(gPlayerFile.tireWearMultiplier[m].value, c.writes ? 1 : 5);
    EXPECT_EQ(gPlayerFile.opponents[m].value, c.writes ? 7 : 20);
    // The other modes' values stay.
    EXPECT_EQ(gPlayerFile.opponents[PlayerFile::kQuick].value, 42);
    delete box;
  }
  // Stepping wraps between the two presets, through the arrows.
  gPlayerFile.championshipBasicRules.value = 2;
  // Made at 2, the box has already written 0.5, so the 0.05 after the first click comes from the
  // step. Going up from 2 gives 1, passing over 0, the custom choice.
  auto* box = Place(Make<BasicRulesSpinBox>("APP_SpinBox_CH_BasicRules"), 100, 100, 400, 30, {{100, 0}, {300, 30}});
  Step(450, 115, 1);
  Step(-1, -1, 0);
  EXPECT_EQ(gPlayerFile.championshipBasicRules.value, 1);
  EXPECT_STREQ(box->GetText(), "Casual");
  EXPECT_FLOAT_EQ(gPlayerFile.raceLength[m].value, 0.05f);
  // The left arrow, at 150, goes down from 1 to 2, again without stopping at 0.
  Step(150, 115, 1);
  Step(-1, -1, 0);
  EXPECT_EQ(gPlayerFile.championshipBasicRules.value, 2);
  EXPECT_STREQ(box->GetText(), "2003 Season");
  EXPECT_FLOAT_EQ(gPlayerFile.raceLength[m].value, 0.5f);
}

}  // namespace
