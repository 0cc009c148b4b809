/*
 * Builds the display options' spin boxes from one table. Each row names a gizmo type, a profile
 * setting, a range and a step kind, and the kind decides which class is created. Most rows are
 * first turned into option-box rows at the same index; the sky box and visible vehicles use a
 * class that reads the display row directly. The boxes edit the settings in gPlayerFile, and
 * DisplayMachineLimit gives the highest level the machine allows for a type.
 */
#include "frontend/screens/display_boxes.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "frontend/screens/gizmo_types.h"
#include "frontend/screens/sound_ffb_boxes.h"
#include "frontend/screens/video_boxes.h"
#include "shell/config.h"
#include "shell/plrfile.h"

namespace {

using S = DisplayStep;
#define SW_OFF_ON {"Off", "On"}
#define SW_DETAIL {"Low", "Medium", "High", "Full"}

// A row with labels has one for each value from min to max: Pitcrew Detail runs from -1 to 2 and
// has four, the first standing for -1. Rows without labels show a number. Two rows share the key
// "Max Visible Vehicles" with different ranges, so both boxes edit the same setting.
const DisplayBoxRow kRows[] = {
    {444, "APP_SpinBox_GraphOpt_PlacementMap", "Automap", 0, 1, S::kChecked, SW_OFF_ON},
    {446, "APP_SpinBox_GraphOpt_BroadcastOverlay", "Broadcast Overlay", 0, 1, S::kPlain, SW_OFF_ON},
    {447, "APP_SpinBox_GraphOpt_DustDetail", "Dust Detail", 0, 3, S::kChecked, SW_DETAIL},
    {448, "APP_SpinBox_GraphOpt_EnvironmentalMapping", "Environment Map", 0, 1, S::kChecked, SW_OFF_ON},
    {449, "APP_SpinBox_GraphOpt_Groove", "Race Groove", 0, 1, S::kPlain, SW_OFF_ON},
    {450, "APP_SpinBox_GraphOpt_CockPit", "In Car Dash", 0, 1, S::kChecked, {"Low", "High"}},
    {451, "APP_SpinBox_GraphOpt_Lighting", "Dynamic Lighting", 0, 3, S::kChecked, {"Off", "Low", "Medium", "High"}},
    {452, "APP_SpinBox_GraphOpt_MovingSWheel", "Moving Steering Wheel", 0, 2, S::kPlain, {"Off", "Low", "High"}},
    {453, "APP_spinBox_GraphOpt_OpponentsVisible", "Max Visible Vehicles", 5, 43, S::kPlain, {}},
    {454, "APP_SpinBox_GraphOpt_OpponentDetail", "Opponent Detail", 0, 3, S::kChecked, SW_DETAIL},
    {455, "APP_SpinBox_GraphOpt_ParticleDetail", "Particle Detail", 0, 3, S::kChecked, SW_DETAIL},
    {456, "APP_SpinBox_GraphOpt_PitCrewAnimDetail", "Pitcrew Detail", -1, 2, S::kChecked,
     {"Off", "Low", "Medium", "High"}},
    {457, "APP_SpinBox_GraphOpt_PlayerDetail", "Player Detail", 0, 3, S::kChecked, SW_DETAIL},
    {458, "APP_SpinBox_GraphOpt_Rearveiw", "Rearview", 0, 1, S::kChecked, SW_OFF_ON},
    {459, "APP_SpinBox_GraphOpt_Shadows", "Shadows", 0, 2, S::kChecked, {"Off", "Low", "High"}},
    {460, "APP_SpinBox_GraphOpt_SkidDetail", "Skid Detail", 0, 3, S::kChecked, SW_DETAIL},
    {461, "APP_SpinBox_GraphOpt_SkyBoxDetail", "Skybox Detail", 0, 2, S::kSkyBox, {"Off", "Low", "High"}},
    {462, "APP_SpinBox_GraphOpt_SmokeDetail", "Smoke Detail", 0, 3, S::kChecked, SW_DETAIL},
    {463, "APP_SpinBox_GraphOpt_SpecialFX", "Special FX", 0, 4, S::kSpecialFX, {"Off", "Low", "Medium", "High", "Full"}},
    {464, "APP_SpinBox_GraphOpt_Specular", "Specular", 0, 1, S::kChecked, SW_OFF_ON},
    {465, "APP_SpinBox_GraphOpt_StartingView", "Starting View", 0, 3, S::kPlain, {"Cockpit", "Roof", "Chase", "Nose"}},
    {466, "APP_SpinBox_GraphOpt_VisibleVehicles", "Max Visible Vehicles", 1, 23, S::kVisibleVehicles, {}},
    {467, "APP_SpinBox_GraphOpt_BackgroundAnimations", "UI Background Animation", 0, 1, S::kChecked, SW_OFF_ON},
    {497, "APP_SpinBox_Video_TrackDetail", "Track Detail", 0, 3, S::kChecked, SW_DETAIL},
    {498, "APP_SpinBox_Video_TextureDetail", "Texture Detail", 1, 3, S::kChecked, {"Low", "Medium", "High"}},
};

#undef SW_OFF_ON
#undef SW_DETAIL

// The option-box rows the table-bound classes are built from (they keep a reference).
const std::vector<OptionBoxRow>& OptionRows() {
  // Built on the first call and not changed afterwards, so references to its elements stay valid
  // for the boxes that keep them.
  static const std::vector<OptionBoxRow> rows = [] {
    std::vector<OptionBoxRow> out;
    for (const DisplayBoxRow& d : kRows) {
      OptionBoxRow r{};
      r.type = d.type, r.name = d.name, r.key = d.key, r.kind = OptionKind::kInt;
      r.min = d.min, r.max = d.max, r.stepUp = r.stepDown = 1;
      std::copy(std::begin(d.labels), std::end(d.labels), r.labels);
      // Plain rows get neither a machine limit nor a preset reset. Sky box and visible vehicles
      // rows are converted as well, though their boxes don't use the result, to keep the indices
      // equal to those of kRows.
      if (d.step == S::kChecked || d.step == S::kSpecialFX) {
        r.machineLimit = true;
        r.stepReset = OptionPreset::kDisplay;
      }
      out.push_back(r);
    }
    return out;
  }();
  return rows;
}

// Null when the key is unknown or its setting is not an integer.
IntSetting* FindInt(const char* key) { return dynamic_cast<IntSetting*>(gPlayerFile.settings.Find(key)); }

// The index must be valid for both tables, which run in parallel. Type 453 is a plain row but
// needs its own class for the number it shows.
BaseGizmo* CreateDisplayBox(size_t i) {
  const DisplayBoxRow& d = kRows[i];
  const OptionBoxRow& r = OptionRows()[i];
  switch (d.step) {
    case S::kChecked:
    case S::kPlain:
      if (d.type == 453) return new OpponentsVisibleSpinBox(r);
      return new OptionSpinBox(r);
    case S::kSpecialFX:
      return new SpecialFxSpinBox(r);
    case S::kSkyBox:
    case S::kVisibleVehicles:
      return new ClampedDisplaySpinBox(d);
  }
  return nullptr;
}

}  // namespace

const DisplayBoxRow* DisplayBoxRows() { return kRows; }
int32_t DisplayBoxRowCount() { return static_cast<int32_t>(std::size(kRows)); }

// Opponent and player detail are allowed at least level 1 even on the weakest machine. Shadows map
// detail 0 and 1 to Low, 2 and 3 to High. INT32_MAX means no limit, and types without a case get
// the configured detail unclamped.
int32_t DisplayMachineLimit(int32_t type_index) {
  const int32_t obj = std::clamp<int32_t>(gConfig.objDetail, 0, 3);
  switch (type_index) {
    case kDisplayOpponentDetail:
    case kDisplayPlayerDetail:
      return std::max(obj, 1);
    case kDisplayShadows:
      return obj < 2 ? 1 : 2;
    case kDisplayPitCrewAnimDetail:
    case kDisplaySpecialFX:
      return INT32_MAX;
    case kDisplayTextureDetail: {
      int32_t tex = gConfig.texDetail;
      // A machine under 249 MB carries no more than the medium textures.
      if (gConfig.systemRam < 249) {
        if (tex == 1) tex = 0;
        else if (tex > 2) tex = 2;
      }
      // Levels 0 to 2 all allow Medium (2) and level 3 allows High. With little memory a
      // configured 3 has become 2 by now, so it allows Medium. Other values give 100, above the
      // row's maximum of 3, which limits nothing.
      if (tex >= 0 && tex <= 2) return 2;
      return tex == 3 ? 3 : 100;
    }
    default:
      return gConfig.objDetail;
  }
}

// ---- Special FX ----

void SpecialFxSpinBox::Step(int32_t direction) {
  // The setting is looked at only after Repoint, and without a bound value there is nothing to
  // step.
  Repoint();
  if (!bound) return;
  // Widened to 64 bits so the step can't overflow. The value then wraps: Next from 4 gives 5, past
  // the maximum, and lands on 0; stepping back from 0 lands on 4.
  const int64_t v = direction == kNext ? int64_t{*bound} + stepUp : int64_t{*bound} - stepDown;
  setting->SetClamped(v > max ? min : v < min ? max : static_cast<int32_t>(v));
  // Skid, smoke, dust, particle by level; Full (4) keeps what was chosen one by one.
  static constexpr int32_t kLevels[4][4] = {{0, 0, 0, 0}, {1, 1, 0, 0}, {1, 1, 1, 0}, {1, 1, 1, 1}};
  // Read back after the store, so the details follow the level that was kept, not the one asked
  // for.
  const int32_t level = *bound;
  if (level >= 0 && level < 4) {
    PlayerFile& p = gPlayerFile;
    IntSetting* const particles[4] = {&p.skidDetail, &p.smokeDetail, &p.dustDetail, &p.particleDetail};
    // The columns of kLevels follow the order of this array. Level 2 sets skid, smoke and dust to
    // 1 and particles to 0.
    for (int32_t i = 0; i < 4; ++i) particles[i]->SetClamped(kLevels[level][i]);
  }
  ResetPresetToCustom(OptionPreset::kDisplay);
  RefreshText();
}

// ---- Opponents visible ----

void OpponentsVisibleSpinBox::RefreshText() {
  // The base class writes its text first and this replaces it with one less than the setting: 43
  // is shown as 42. Without a bound value the base text stands.
  OptionSpinBox::RefreshText();
  if (!bound) return;
  char shown[16];
  std::snprintf(shown, sizeof shown, "%d", *bound - 1);
  SetText(shown);
}

// ---- Sky box and visible vehicles ----

ClampedDisplaySpinBox::ClampedDisplaySpinBox(const DisplayBoxRow& row_) : row(row_) {
  typeIndex = row.type;
  min = row.min, max = row.max;
  // Added in order from min, since Init finds a label by value minus min. Null slots are unused.
  for (const char* l : row.labels)
    if (l) AddValueString(l, 0);
}

// Also serves as the refresh after a step or a change of settings type. The type is remembered
// before the early return, so a missing setting isn't searched for again on every Sync.
int32_t ClampedDisplaySpinBox::Init() {
  rememberedType = gPlayerFile.settingsType.value;
  setting = FindInt(row.key);
  bound = setting ? &setting->value : nullptr;
  if (!setting) return 0;
  char shown[kMaxLabelChars + 1] = {};
  if (row.step == S::kVisibleVehicles) {
    std::snprintf(shown, sizeof shown, "%d", setting->value);
  } else {
    // A value outside the labels gives an empty text instead of reading past them. A label longer
    // than kMaxLabelChars is cut.
    const int64_t i = int64_t{setting->value} - min;
    std::snprintf(shown, sizeof shown, "%s", i >= 0 && i < ValueStringCount() ? GetValueString(static_cast<int32_t>(i)) : "");
  }
  SetText(shown);
  return 0;
}

// A different settings type can bring other values, so the setting is looked up and shown anew.
int32_t ClampedDisplaySpinBox::Sync() {
  if (gPlayerFile.settingsType.value != rememberedType) Init();
  return 0;
}

// Stops at the ends instead of wrapping: Next at 23 visible vehicles stays at 23. Any direction
// other than kNext steps down. Only the sky box turns the display preset to custom; Init then
// shows the stored value.
void ClampedDisplaySpinBox::Step(int32_t direction) {
  if (!setting) return;
  const int64_t v = int64_t{setting->value} + (direction == kNext ? 1 : -1);
  setting->SetClamped(static_cast<int32_t>(std::clamp<int64_t>(v, min, max)));
  if (row.step == S::kSkyBox) ResetPresetToCustom(OptionPreset::kDisplay);
  Init();
}

void RegisterDisplayBoxTypes() {
  // The index is captured by value, because the factory runs later and needs its own row.
  for (size_t i = 0; i < std::size(kRows); ++i)
    RegisterGizmoTypes(kRows[i].type, kRows[i].type, [i](const GizmoTypeEntry&) { return CreateDisplayBox(i); });
  RegisterVideoBoxTypes();
  RegisterSoundFfbBoxTypes();
}
