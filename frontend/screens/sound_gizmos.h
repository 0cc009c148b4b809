// The sound page's gizmos and the championship rules preset: the effect-channel
// box, the four volume sliders over their profile settings, and the box that
// writes a preset of championship rules.
#pragma once
#include <cstdint>

#include "frontend/app_slider.h"
#include "frontend/app_spin_box.h"
#include "shell/setting.h"

// Steps "Maximum Effects" through 8..32, wrapping past either end; any step
// leaves the basic audio choice.
class SoundChannelsSpinBox : public AppSpinBox {
 public:
  static constexpr int32_t kFewest = 8, kMost = 32;

  SoundChannelsSpinBox() : AppSpinBox(0) {}

  void OnPageEnter() override;
  void Step(int32_t direction) override;
};

// One class for the four volumes: the setting it shows, and which audio control
// follows it every frame.
class VolumeSlider : public AppSlider {
 public:
  enum Follower : int32_t { kNone = 0, kAnnouncer, kMusic };

  VolumeSlider(FloatSetting* setting_, Follower follower_, int32_t type_index)
      : AppSlider(0.0f, 1.0f), setting(setting_), follower(follower_), typeIndex(type_index) {}

  int32_t PressHook() override;
  int32_t FormatValue() override;
  void* BoundVariable() override { return setting ? &setting->value : nullptr; }

  FloatSetting* setting;
  Follower follower;
  int32_t typeIndex;  // kept for the engine slider, used by none
};

// "Championship Basic Rules": 1 "Casual", 2 "2003 Season", stepping between the
// two; 0 ("Custom", set by other screens) is shown and writes nothing.
class BasicRulesSpinBox : public AppSpinBox {
 public:
  static constexpr int32_t kTypeIndex = 292;
  static constexpr int32_t kCustom = 0, kCasual = 1, kSeason = 2;

  BasicRulesSpinBox();

  void RefreshText() override;
};

// Binds the replay, standings and sound gizmos.
void RegisterReplaySeasonSoundTypes();
