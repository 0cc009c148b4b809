/*
 * Runs the effect-channel box, the volume sliders and the championship rules box, all editing the
 * global profile directly. Changing the channels or pressing a volume slider also clears the basic
 * audio choice. Formatting a slider's read-out passes its volume on to the audio code, and
 * refreshing the rules box can write a whole set of rules, so here drawing has side effects.
 */
#include "frontend/screens/sound_gizmos.h"

#include <algorithm>
#include <cstdio>

#include "audio/commentary.h"
#include "audio/sound.h"
#include "frontend/screens/gizmo_types.h"
#include "frontend/screens/replay_gizmos.h"
#include "frontend/screens/season_standings.h"
#include "shell/plrfile.h"

namespace {

void LeaveBasicAudio() { gPlayerFile.basicAudio.SetClamped(0); }

}  // namespace

// Shows the stored number as it is, even outside 8..32; only a step brings it into range.
void SoundChannelsSpinBox::OnPageEnter() {
  textStyle = 0;
  char text[16];
  std::snprintf(text, sizeof text, "%d", gPlayerFile.maximumEffects.value);
  SetText(text);
}

void SoundChannelsSpinBox::Step(int32_t direction) {
  IntSetting& channels = gPlayerFile.maximumEffects;
  // The wrap tests look at the value after clamping: 33 becomes 8 and 7 becomes 32. This relies on
  // the setting's own range letting 33 and 7 through; a narrower one would stop at the end.
  channels.SetClamped(int64_t{channels.value} + (direction == kNext ? 1 : -1));
  if (channels.value > kMost) channels.SetClamped(kFewest);
  else if (channels.value < kFewest) channels.SetClamped(kMost);
  LeaveBasicAudio();
  OnPageEnter();
}

// Pressing is enough to leave the choice, even if the knob is then not moved.
int32_t VolumeSlider::PressHook() {
  LeaveBasicAudio();
  return 0;
}

int32_t VolumeSlider::FormatValue() {
  AppSlider::FormatValue();
  if (!setting) return 0;
  // Sent at every format, not just on a drag, so a volume changed elsewhere is also heard while
  // the slider is shown.
  if (follower == kAnnouncer) gCommentary.SetVolume(setting->value);
  else if (follower == kMusic) gSound.SetMusicVolume(setting->value);
  return 0;
}

BasicRulesSpinBox::BasicRulesSpinBox() : AppSpinBox(0) {
  typeIndex = kTypeIndex;
  bound = &gPlayerFile.championshipBasicRules.value;
  max = kSeason;
  min = kCasual;
  stepUp = stepDown = 1;
  for (const char* label : {"Custom", "Casual", "2003 Season"}) AddValueString(label, 0);
  // Needs the binding and labels set above. It also applies the preset, so creating the box with 1
  // or 2 in the profile already writes the rules.
  RefreshText();
}

void BasicRulesSpinBox::RefreshText() {
  if (!bound) return;
  // Shown as it is, without the base's wrap: a wrap would turn "Custom" into a
  // preset. Values past the labels (the setting allows 4) show the last one.
  const int32_t labels = ValueStringCount();
  if (labels <= 0) return;
  const int32_t shown = std::clamp(*bound, 0, labels - 1);
  SetText(GetValueString(shown));
  // Tests the stored value, not the shown one: a 4 reads "2003 Season" but writes nothing. With 1
  // or 2, each refresh overwrites the settings below, so a hand-made change lasts only if the
  // choice is 0. The two presets differ only in race length.
  if (*bound != kCasual && *bound != kSeason) return;
  constexpr int32_t m = PlayerFile::kChampionship;
  gPlayerFile.flagRules[m].SetClamped(0);
  gPlayerFile.failureRate[m].SetClamped(2);
  gPlayerFile.raceLength[m].SetClamped(*bound == kCasual ? 0.05f : 0.5f);
  gPlayerFile.fuelConsumptionMultiplier[m].SetClamped(1);
  gPlayerFile.tireWearMultiplier[m].SetClamped(1);
  gPlayerFile.opponents[m].SetClamped(7);
}

void RegisterReplaySeasonSoundTypes() {
  RegisterReplayGizmoTypes();
  RegisterSeasonStandingsTypes();
  RegisterGizmoTypes(FindGizmoType("APP_SpinBox_Sound_Channels"), FindGizmoType("APP_SpinBox_Sound_Channels"),
                     [](const GizmoTypeEntry&) -> BaseGizmo* { return new SoundChannelsSpinBox(); });
  struct Volume {
    const char* type;
    FloatSetting* setting;
    VolumeSlider::Follower follower;
  };
  const Volume kVolumes[] = {
      {"APP_Slider_Sound_AnnouncerVolume", &gPlayerFile.announcerVolume, VolumeSlider::kAnnouncer},
      {"APP_Slider_Sound_EngineVolume", &gPlayerFile.engineVolume, VolumeSlider::kNone},
      {"APP_Slider_Sound_MusicVolume", &gPlayerFile.musicVolume, VolumeSlider::kMusic},
      {"APP_Slider_Sound_SoundFXVolume", &gPlayerFile.soundfxVolume, VolumeSlider::kNone},
  };
  for (const Volume& v : kVolumes) {
    const int32_t type = FindGizmoType(v.type);
    // Captures v by value, since kVolumes ends with this function.
    RegisterGizmoTypes(type, type, [v, type](const GizmoTypeEntry&) -> BaseGizmo* {
      return new VolumeSlider(v.setting, v.follower, type);
    });
  }
  RegisterGizmoTypes(BasicRulesSpinBox::kTypeIndex, BasicRulesSpinBox::kTypeIndex,
                     [](const GizmoTypeEntry&) -> BaseGizmo* { return new BasicRulesSpinBox(); });
}
