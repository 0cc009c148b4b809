// The presets: six selector settings ("Difficulty", "Basic Rules", "Basic
// Controls", "Basic Display", "Basic Audio", "FFB Device Type") each stand for a
// group of other settings. A selector of 0 means custom. Every write is clamped to
// the setting's range.
#include "shell/config.h"
#include "shell/hwinput.h"
#include "shell/plrfile.h"

namespace {
// Paired with kind 0 this is the same binding a PointSetting starts with, which names no key.
constexpr int32_t kUnbound = 89;
}  // namespace

bool HasFirstGameController() { return (gHWInput.controllers[0].flags & GameController::kPresent) != 0; }
bool HasSecondGameController() { return (gHWInput.controllers[1].flags & GameController::kPresent) != 0; }
void SetGameControllersForTest(bool first, bool second) {
  GameController* const slots = gHWInput.controllers;
  slots[0].flags = first ? slots[0].flags | GameController::kPresent : slots[0].flags & ~GameController::kPresent;
  slots[1].flags = second ? slots[1].flags | GameController::kPresent : slots[1].flags & ~GameController::kPresent;
}

void PlayerFile::ApplyAllPresets(bool pick_controls_by_devices) {
  // The display and audio selectors below are settled before their groups are applied, because the
  // group methods read them. Without the device check the controls selector becomes 1 but the
  // bindings stay as they are.
  if (pick_controls_by_devices)
    ApplyControlsPreset(HasFirstGameController() ? 2 : HasSecondGameController() ? 3 : 1);
  else
    basicControls.SetClamped(1);
  if (basicDisplay.value > 0) {
    // Limited to 0 to 3 before adding 1, so the selector lands in 1 to 4: -1 gives 1, 2 gives 3
    // and 7 gives 4. The test above leaves a custom selector of 0 alone.
    int32_t detail = gConfig.objDetail < 0 ? 0 : gConfig.objDetail > 3 ? 3 : gConfig.objDetail;
    basicDisplay.SetClamped(detail + 1 > 4 ? 4 : detail + 1);
  }
  // Added in 64 bits so that the largest rating cannot overflow before the clamp; a rating of 1
  // asks for level 2.
  if (basicAudio.value > 0) basicAudio.SetClamped(static_cast<int64_t>(gConfig.cpuRating) + 1);
  ApplyForceFeedbackPreset();
  ApplyDifficultyPreset();
  ApplyRulesPreset();
  ApplyDisplayPreset();
  ApplyAudioPreset();
}

void PlayerFile::ApplyDifficultyPreset() {
  const int32_t d = difficulty.value;
  // Custom (0) and out-of-range levels leave the group unchanged and never reach the table index.
  if (d < 1 || d > 5) return;
  const int i = d - 1;
  const struct {
    IntSetting* s;
    int32_t v[5];
  } ints[] = {
      {&steeringHelp, {2, 1, 0, 0, 0}},     {&throttleControl, {2, 2, 2, 2, 1}},
      {&brakeHelp, {2, 1, 0, 0, 0}},        {&antilockBrakes, {2, 2, 2, 2, 1}},
      {&spinRecovery, {1, 1, 0, 0, 0}},     {&invulnerability, {1, 1, 0, 0, 0}},
      {&autopit, {1, 1, 0, 0, 0}},          {&autoPaceLap, {1, 1, 0, 0, 0}},
      {&oppositeLock, {1, 1, 0, 0, 0}},     {&stabilityControl, {2, 2, 2, 1, 0}},
      {&autoClutch, {1, 1, 1, 1, 0}},       {&shiftMode, {3, 3, 3, 3, 0}},
      {&damageMultiplier, {100, 100, 100, 100, 100}}, {&aiDriverStrength, {80, 85, 95, 100, 100}},
  };
  // Level 3 takes column 2: steeringHelp 0, stabilityControl 2, aiDriverStrength 95, unless a
  // setting's own range is narrower.
  for (const auto& row : ints) row.s->SetClamped(row.v[i]);
  const float realism[5] = {0.25f, 0.25f, 0.25f, 0.25f, 0.5f};
  aiRealism.SetClamped(realism[i]);
}

void PlayerFile::ApplyRulesPreset() {
  const int32_t r = basicRules.value;
  if (r < 1 || r > 2) return;
  const bool first = r == 1;
  // Other race modes keep their rules. Level 1 gives flag level 0 and race length 0.05, level 2
  // gives 2 and 0.5; the failure, fuel and tire values are the same for both.
  for (int32_t mode : {kPractice, kQuick, kGrandPrix}) {
    flagRules[mode].SetClamped(first ? 0 : 2);
    raceLength[mode].SetClamped(first ? 0.05f : 0.5f);
    failureRate[mode].SetClamped(2);
    fuelConsumptionMultiplier[mode].SetClamped(1);
    tireWearMultiplier[mode].SetClamped(1);
  }
  privateTestDay.SetClamped(first ? 1 : 0);
  quickRaceStartingPos.SetClamped(43);
}

void PlayerFile::ApplyControlsPreset(int32_t preset) {
  // The selector is stored first and then read back, so the bindings follow the value that its
  // range allowed. -1 becomes 0, which is custom and leaves the bindings alone; 9 is cut to 3.
  basicControls.SetClamped(preset < 0 ? 0 : preset > 3 ? 3 : preset);
  const int32_t c = basicControls.value;
  if (c < 1 || c > 3) return;
  const int i = c - 1;
  // control, then the (kind, code) pairs of the keyboard, first and second controller
  const struct {
    int32_t control;
    int32_t kind[3];
    int32_t code[3];
  } rows[] = {
      {0, {0, 1, 1}, {200, 4, 33}},    // Accelerate
      {1, {0, 1, 1}, {208, 3, 32}},    // Brake
      {2, {0, 1, 1}, {203, 2, 31}},    // Steer Left
      {3, {0, 1, 1}, {205, 1, 30}},    // Steer Right
      {4, {0, 1, 1}, {56, 13, 42}},    // Shift Up
      {5, {0, 1, 1}, {184, 14, 43}},   // Shift Down
      {7, {0, 0, 0}, {23, 200, 200}},  // Pit Menu Up
      {8, {0, 0, 0}, {37, 208, 208}},  // Pit Menu Down
      {9, {0, 0, 0}, {38, 205, 205}},  // Pit Menu Inc
      {10, {0, 0, 0}, {36, 203, 203}}, // Pit Menu Dec
  };
  // Layout 2 gives control 4 the pair (1, 13). The pit menu rows have kind 0 in every column, so
  // they stay on the keyboard with a controller too.
  for (const auto& row : rows) controls[row.control].Set(row.kind[i], row.code[i]);
  // The other layouts restore the default, so the keyboard's 0.75 does not linger after a change
  // of layout.
  if (c == 1) speedSensitiveSteering.SetClamped(0.75f);
  else speedSensitiveSteering.SetClamped(speedSensitiveSteering.defaultValue);
  // Common to every layout.
  const struct {
    int32_t control;
    int32_t code;
  } common[] = {
      {6, 16},   // Clutch In: Q
      {14, 47},  // Rear Look: V
      {12, 46},  // Look Left: C
      {13, 48},  // Look Right: B
      {45, 26},  // Bias Forward: [
      {46, 27},  // Bias Rearward: ]
      {47, kUnbound},  // Speed Limiter
      {15, 19},  // Instant Replay: R
      {17, 17},  // Restart Race: W
      {kHeadTrackerZeroControl, kUnbound},
      {18, 15},  // Display Vehicle Labels: Tab
      {16, 25},  // Pause: P
      {11, 24},  // TCOverride: O
      {19, 20},  // Realtime Chat: T
  };
  // An unbound row clears whatever was bound before. Controls outside both tables and the run of
  // 20 to 31 below keep their bindings.
  for (const auto& row : common) controls[row.control].Set(0, row.code);
  // The codes run from 2 to 13: k 0 gives control 20 code 2, and k 11 gives control 31 code 13.
  for (int32_t k = 0; k < 12; ++k) controls[20 + k].Set(0, 2 + k);  // Quick Chat #1..#12: keys 1..0, -, =
}

void PlayerFile::ApplyDisplayPreset() {
  const int32_t b = basicDisplay.value;
  // No early return here: the processor limits below also apply to a custom selector.
  if (b >= 1 && b <= 4) {
    const int i = b - 1;
    const struct {
      IntSetting* s;
      int32_t v[4];
    } rows[] = {
        {&rearview, {0, 0, 1, 1}},         {&rearviewParticles, {0, 0, 0, 1}},
        {&automap, {1, 1, 1, 1}},          {&playerDetail, {1, 1, 2, 3}},
        {&opponentDetail, {1, 1, 2, 3}},   {&shadows, {1, 1, 2, 2}},
        {&pitcrewDetail, {0, 1, 2, 2}},    {&specialFx, {1, 2, 3, 4}},
        {&trackDetail, {0, 1, 2, 3}},      {&environmentMap, {0, 0, 0, 1}},
        {&specular, {0, 0, 1, 1}},         {&dynamicLighting, {0, 1, 2, 3}},
        {&maxVisibleVehicles, {17, 23, 29, 43}}, {&inCarDash, {0, 1, 1, 2}},
        {&dustDetail, {0, 1, 2, 4}},       {&smokeDetail, {0, 1, 2, 4}},
        {&skidDetail, {0, 1, 2, 4}},       {&particleDetail, {0, 1, 2, 4}},
        {&skyboxDetail, {0, 2, 2, 2}},     {&uiBackgroundAnimation, {0, 0, 1, 1}},
        {&pageTransitions, {0, 1, 1, 1}},
    };
    for (const auto& row : rows) row.s->SetClamped(row.v[i]);
  }
  // Whatever the selector: the machine's processor rating.
  if (gConfig.cpuRating <= 1) uiBackgroundAnimation.SetClamped(0);
  // Must follow the table to have effect: level 4 asks for 43 visible vehicles and trackDetail 3,
  // and a rating of 2 brings them down to 17 and 0.
  if (gConfig.cpuRating == 2) {
    trackDetail.SetClamped(0);
    maxVisibleVehicles.SetClamped(17);
  }
  // A custom selector stops here, keeping its movie, tooltip and texture settings.
  if (b == 0) return;
  playMovies.SetClamped(1);
  tooltipDelay.SetClamped(1.05f);
  // Worked on as a copy, so the configuration keeps its value. With systemRam below 249 a texture
  // detail of 3 counts as 2, and textureDetail becomes 2 instead of 3.
  int32_t t = gConfig.texDetail;
  if (gConfig.systemRam < 249) {
    if (t == 1) t = 0;
    else if (t > 2) t = 2;
  }
  if (t == 0 || t == 1) {
    textureDetail.SetClamped(2);
    // Replaces the table's choice, which is 1 for levels 3 and 4.
    rearview.SetClamped(0);
  } else if (t == 2) {
    textureDetail.SetClamped(2);
  } else if (t == 3) {
    textureDetail.SetClamped(3);
  }
}

void PlayerFile::ApplyAudioPreset() {
  const int32_t a = basicAudio.value;
  if (a < 1 || a > 3) return;
  // Level 3 gives 16 effects, soundDetail 2 and commentaryDetail 3; a selector of 0 has already
  // left with the three settings untouched.
  const int i = a - 1;
  const int32_t effects[3] = {8, 12, 16};
  const int32_t detail[3] = {0, 1, 2};
  const int32_t commentary[3] = {1, 2, 3};
  maximumEffects.SetClamped(effects[i]);
  soundDetail.SetClamped(detail[i]);
  commentaryDetail.SetClamped(commentary[i]);
}

void PlayerFile::ApplyForceFeedbackPreset() {
  const int32_t d = ffbDeviceType.value;
  // Unlike the other selectors, 0 is a real choice here with its own column, so the value indexes
  // the tables directly with no 1 taken off.
  if (d < 0 || d > 3) return;
  const struct {
    IntSetting* s;
    int32_t v[4];
  } ints[] = {
      {&ffbThrottleFxOnSteerAxis, {0, 1, 0, 0}}, {&ffbBrakeFxOnSteerAxis, {0, 1, 0, 1}},
      {&ffbSteerVibeWaveType, {0, 0, 0, 0}},     {&ffbThrottleVibeWaveType, {0, 0, 0, 0}},
      {&ffbBrakeVibeWaveType, {0, 0, 0, 0}},     {&ffbRumbleStripWaveType, {0, 0, 0, 0}},
  };
  for (const auto& row : ints) row.s->SetClamped(row.v[d]);
  const struct {
    FloatSetting* s;
    float v[4];
  } floats[] = {
      {&ffbSteerVibeFreqMult, {0, 0.2f, 0.5f, 0}},
      {&ffbSteerVibeZeroMagnitude, {0.12f, 0.035f, 0.12f, 0.12f}},
      {&ffbSteerVibeSlope, {0, 0, 0, 0}},
      {&ffbSteerForceAverageWeight, {1, 0.6f, 0.6f, 1}},
      {&ffbSteerForceExponent, {0, 1, 1, 1}},
      {&ffbSteerForceInputMax, {11500, 18000, 18000, 0}},
      {&ffbSteerForceOutputMax, {1.6f, 2.5f, 2.25f, 1}},
      {&ffbSteerForceGripWeight, {0.8f, 0.95f, 0.6f, 1}},
      {&ffbSteerUpdateThresh, {0.015f, 0.015f, 0.015f, 0.1f}},
      {&ffbSteerFrictionCoefficient, {0.1f, 0.175f, 0.075f, 0}},
      {&ffbSteerFrictionSaturation, {1, 1, 1, 1}},
      {&ffbSteerDamperCoefficient, {0.1f, 0.065f, 1, 0}},
      {&ffbSteerDamperSaturation, {1, 0.15f, 0.075f, 1}},
      {&ffbThrottleVibeFreqMult, {0, 0.17f, 0.1f, 1}},
      {&ffbThrottleVibeZeroMagnitude, {0.175f, 0.03f, 0.08f, 0.5f}},
      {&ffbThrottleVibeSlope, {0, 0, 0, 0}},
      {&ffbThrottleVibeUpdateThresh, {0.08f, 0.08f, 0.08f, 0.08f}},
      {&ffbBrakeVibeFreqMult, {0, 0.9f, 1, 0}},
      {&ffbBrakeVibeZeroMagnitude, {0.175f, 0.1f, 0.15f, 0.175f}},
      {&ffbBrakeVibeSlope, {0, 0, 0, 0}},
      {&ffbBrakeVibeUpdateThresh, {0.05f, 0.05f, 0.05f, 0.05f}},
      {&ffbRumbleStripMagnitude, {0.25f, 0.35f, 0.275f, 1}},
      {&ffbRumbleStripFreqMult, {0, 0.6f, 0.7f, 1}},
      {&ffbRumbleStripPullFactor, {1.25f, 1.5f, 1.55f, 0}},
      {&ffbRumbleStripUpdateThresh, {0.075f, 0.075f, 0.075f, 0.075f}},
      {&ffbJoltMagnitude, {0, 2, 0.75f, 2}},
  };
  // Integer and float settings need separate tables because their pointer types differ. Device
  // type 1 reads column 1, giving ffbSteerForceInputMax 18000 and ffbJoltMagnitude 2.
  for (const auto& row : floats) row.s->SetClamped(row.v[d]);
  // The positive and negative sides of the 2 by 8 spring entries get the same pair: saturation 1
  // and the device's coefficient, 0.075 for type 2.
  const float coefficient[4] = {0.5f, 0, 0.075f, 0};
  for (int32_t j = 0; j < 2; ++j)
    for (int32_t a = 0; a < 8; ++a) {
      springSaturationPos[j][a].SetClamped(1);
      springCoefficientPos[j][a].SetClamped(coefficient[d]);
      springSaturationNeg[j][a].SetClamped(1);
      springCoefficientNeg[j][a].SetClamped(coefficient[d]);
    }
}
