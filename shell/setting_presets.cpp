// The presets: selector settings that each stand for a group of other settings.
// (Stand-ins until the presets are built: they change nothing.)
#include "shell/plrfile.h"

void PlayerFile::ApplyControlsPreset(int32_t) {}
void PlayerFile::ApplyAllPresets(bool) {}
void PlayerFile::ApplyForceFeedbackPreset() {}
void PlayerFile::ApplyDifficultyPreset() {}
void PlayerFile::ApplyRulesPreset() {}
void PlayerFile::ApplyDisplayPreset() {}
void PlayerFile::ApplyAudioPreset() {}
