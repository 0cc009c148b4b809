/*
 * Builds the option pages' spin boxes from one table of rows and ties them to settings in
 * gPlayerFile. RegisterOptionSpinBoxTypes walks the table, and CreateOptionSpinBox picks the class
 * that a row names. A step changes the setting, may put a related preset back to Custom and
 * redraws through RefreshText, which in several classes also writes: it brings the stored value
 * into range and can copy it to sibling settings. Some rows follow the current settings type, so
 * their box looks its setting up again before use. Presets, speed units, weather, game mode and
 * tooltip delay have classes of their own.
 */
#include "frontend/screens/option_spin_boxes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "common/owned_string.h"
#include "common/text_dictionary.h"
#include "frontend/screens/display_boxes.h"
#include "frontend/screens/gizmo_types.h"
#include "shell/config.h"
#include "shell/hwinput.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"

// ---- Presets and the machine limit ----

int32_t CurrentSettingsType() {
  // The stored type is clamped because it goes on to pick settings keys and labels; a value past
  // the last mode counts as the last one.
  return std::clamp<int32_t>(gPlayerFile.settingsType.value, 0, PlayerFile::kModeCount - 1);
}

namespace {

// kRules follows the settings type, so the same row touches the championship's level in that mode
// and the general one in the others; the two fixed rules presets ignore the mode. kNone gives
// null, which makes a reset do nothing.
IntSetting* PresetSetting(OptionPreset preset) {
  switch (preset) {
    case OptionPreset::kDifficulty:
      return &gPlayerFile.difficulty;
    case OptionPreset::kRules:
      return CurrentSettingsType() == PlayerFile::kChampionship ? &gPlayerFile.championshipBasicRules
                                                                 : &gPlayerFile.basicRules;
    case OptionPreset::kBasicRules:
      return &gPlayerFile.basicRules;
    case OptionPreset::kChampionshipRules:
      return &gPlayerFile.championshipBasicRules;
    case OptionPreset::kDisplay:
      return &gPlayerFile.basicDisplay;
    case OptionPreset::kAudio:
      return &gPlayerFile.basicAudio;
    case OptionPreset::kControls:
      return &gPlayerFile.basicControls;
    case OptionPreset::kNone:
      break;
  }
  return nullptr;
}

}  // namespace

// Level 0 is the "Custom" entry in the preset boxes' labels. An option changed by hand need no
// longer match its preset, so the preset's level goes to 0 while the options keep their values.
void ResetPresetToCustom(OptionPreset preset) {
  if (IntSetting* s = PresetSetting(preset)) s->SetClamped(0);
}

// The chosen level must already be stored, since the caller passes only which preset it is. The
// three rules presets share one call.
void ApplyPreset(OptionPreset preset) {
  switch (preset) {
    case OptionPreset::kDifficulty:
      gPlayerFile.ApplyDifficultyPreset();
      break;
    case OptionPreset::kRules:
    case OptionPreset::kBasicRules:
    case OptionPreset::kChampionshipRules:
      gPlayerFile.ApplyRulesPreset();
      break;
    case OptionPreset::kDisplay:
      gPlayerFile.ApplyDisplayPreset();
      break;
    case OptionPreset::kAudio:
      gPlayerFile.ApplyAudioPreset();
      break;
    case OptionPreset::kControls:
      gPlayerFile.ApplyControlsPreset(gPlayerFile.basicControls.value);
      break;
    case OptionPreset::kNone:
      break;
  }
}

bool ExceedsMachineLimit(int32_t type_index, int32_t value) { return value > DisplayMachineLimit(type_index); }

// ---- The table ----

namespace {

using L = std::initializer_list<const char*>;
const L kOffOn = {"Off", "On"};
const L kOffLowHigh = {"Off", "Low", "High"};
const L kMultipliers = {"Off", "Normal", "X2", "X3", "X4", "X5", "X6", "X7"};
const L kSessions = {"All", "Qualify & Race", "Race"};
const L kFlags = {"Off", "Black Only", "On"};
const L kFailures = {"Off", "Normal", "Time Scaled"};

// One row under construction; the modifiers read as the row's extras.
struct Row {
  OptionBoxRow r;

  Row(int32_t type, const char* name, const char* key, int32_t min, int32_t max, L labels) : r{} {
    r.type = type, r.name = name, r.key = key, r.kind = OptionKind::kInt;
    r.min = min, r.max = max, r.stepUp = r.stepDown = 1;
    int32_t i = 0;
    for (const char* l : labels)
      if (i < OptionBoxRow::kMaxLabels) r.labels[i++] = l;
  }
  Row& Current() { return r.currentMode = true, *this; }
  Row& Kind(OptionKind k) { return r.kind = k, *this; }
  // With a range of 0 to 3 and steps of 3 a box has two stops: 0 goes up to 3, and 3 goes on to 6,
  // which wraps to 0.
  Row& Steps(int32_t n) { return r.stepUp = r.stepDown = n, *this; }
  Row& Class(OptionClass c) { return r.cls = c, *this; }
  Row& StepReset(OptionPreset p) { return r.stepReset = p, *this; }
  Row& Aid() { return StepReset(OptionPreset::kDifficulty); }
  Row& Display() { return r.machineLimit = true, StepReset(OptionPreset::kDisplay); }
  Row& Rules() { return StepReset(OptionPreset::kRules); }
  // Sets the class as well, so a row that needs another class must call Class after Preset, as
  // Basic Controls does.
  Row& Preset(OptionPreset p) {
    r.preset = p, r.text = OptionText::kPresetLevel;
    return Class(OptionClass::kPreset);
  }
  Row& RefreshReset(OptionPreset p) { return r.refreshReset = p, *this; }
  Row& Copies(const char* a, const char* b = nullptr, bool on_step = false) {
    r.copies[0] = a, r.copies[1] = b, r.copyOnStep = on_step;
    return *this;
  }
  Row& Text(OptionText t) { return r.text = t, *this; }
  Row& StepClamps() { return r.stepClamps = true, *this; }
  Row& RefreshClamps() { return r.refreshClamps = true, *this; }
  Row& NotInPractice() { return r.disabledInPractice = true, *this; }
};

std::vector<OptionBoxRow> BuildRows() {
  using P = OptionPreset;
  const std::initializer_list<Row> rows = {
      // Driving aids.
      Row(294, "APP_SpinBox_DrivingAid_AntilockBrakes", "Antilock Brakes", 0, 2, kOffLowHigh).Aid(),
      Row(295, "APP_SpinBox_DrivingAid_AutoClutch", "Auto Clutch", 0, 1, kOffOn),
      Row(296, "APP_SpinBox_DrivingAid_AutoPit", "Autopit", 0, 1, kOffOn).Aid(),
      Row(297, "APP_SpinBox_DrivingAid_AutoPaceLap", "Auto Pace Lap", 0, 1, kOffOn).Aid(),
      Row(298, "APP_SpinBox_DrivingAid_AutoReverse", "Auto Reverse", 0, 1, kOffOn),
      Row(299, "APP_SpinBox_DrivingAid_BrakingPoint", "Brake Help", 0, 2, kOffLowHigh).Aid(),
      Row(300, "APP_SpinBox_DrivingAid_Invulnerability", "Invulnerability", 0, 1, kOffOn).Aid(),
      Row(301, "APP_SpinBox_DrivingAid_OppositeLock", "Opposite Lock", 0, 1, kOffOn).Aid(),
      Row(302, "APP_SpinBox_DrivingAid_SpinRecovery", "Spin Recovery", 0, 1, kOffOn).Aid(),
      Row(303, "APP_SpinBox_DrivingAid_DrivingAssist", "Stability Control", 0, 2, kOffLowHigh).Aid(),
      Row(304, "APP_SpinBox_DrivingAid_SteeringHelp", "Steering Help", 0, 2, kOffLowHigh).Aid(),
      Row(305, "APP_SpinBox_DrivingAid_ShiftMode", "Shift Mode", 0, 3, kOffOn).Steps(3).Aid(),
      Row(306, "APP_SpinBox_DrivingAid_ThrottleControl", "Throttle Control", 0, 2, kOffLowHigh).Aid(),
      // Presets and game options.
      Row(318, "APP_SpinBox_GameOpt_Opponents", "QUICK Opponents", 1, 42, {})
          .Text(OptionText::kNumber)
          .Copies("GPRIX Opponents"),
      Row(319, "APP_SpinBox_GameOpt_BasicAudio", "Basic Audio", 1, 3, {"Custom", "Low", "Medium", "High"})
          .Preset(P::kAudio),
      Row(320, "APP_SpinBox_GameOpt_BasicControls", "Basic Controls", 0, 3,
          {"Custom", "Keyboard", "Controller 1", "Controller 2"})
          .Preset(P::kControls)
          .Class(OptionClass::kBasicControls),
      Row(321, "APP_SpinBox_GameOpt_BasicDisplay", "Basic Display", 1, 4,
          {"Custom", "Low", "Medium", "High", "Full"})
          .Preset(P::kDisplay),
      Row(322, "APP_SpinBox_GameOpt_BasicRules", "Basic Rules", 1, 2, {"Custom", "Casual", "2003 Season"})
          .Preset(P::kBasicRules),
      Row(323, "APP_SpinBox_GameOpt_SpeechContent", "Commentary Detail", 0, 3, {"Off", "Low", "Medium", "High"})
          .StepReset(P::kAudio),
      Row(325, "APP_SpinBox_GameOpt_FuelUsage", "PRACT Fuel Consumption Multiplier", 0, 7, kMultipliers)
          .Rules()
          .Copies("QUICK Fuel Consumption Multiplier", "GPRIX Fuel Consumption Multiplier", true),
      Row(326, "APP_SpinBox_GameOpt_CareerFuelUsage", "CAREER Fuel Consumption Multiplier", 0, 7, kMultipliers),
      Row(327, "APP_SpinBox_GameOpt_CH_FuelUsage", "CHAMP Fuel Consumption Multiplier", 0, 7, kMultipliers),
      Row(328, "APP_SpinBox_GameOpt_MP_FuelUsage", "MULTI Fuel Consumption Multiplier", 0, 7, kMultipliers),
      Row(329, "APP_SpinBox_GameOpt_GameModeSelect", "Settings Type", 0, 8,
          {"CURRENT", "TESTING", "QUICKRACE", "RACE", "CAREER", "MULTIPLAYER", "DRIVING SCHOOL", "REPLAY PLAYBACK"})
          .Class(OptionClass::kGameMode),
      Row(330, "APP_SpinBox_GameOpt_Difficulty", "Difficulty", 1, 5,
          {"Custom", "Beginner", "Novice", "Intermediate", "Professional", "Veteran"})
          .Preset(P::kDifficulty),
      Row(331, "APP_SpinBox_GameOpt_HUD", "HUD", 0, 1, kOffOn),
      Row(332, "App_SpinBox_GameOpt_MessageCenterDetail", "Message Center Detail", 0, 3, {"Off", "On", "On", "On"})
          .Steps(3),
      Row(333, "APP_SpinBox_GameOpt_PlayMovies", "Play Movies", 0, 1, kOffOn).Display(),
      Row(334, "APP_SpinBox_GameOpt_PrivateTestDay", "Private Test Day", 0, 1, kOffOn).Rules(),
      Row(335, "APP_SpinBox_GameOpt_QRStartPos", "Quick Race Starting Pos", 0, 44, {"Random", "Qualifying"})
          .Text(OptionText::kStartPos)
          .RefreshReset(P::kBasicRules),
      Row(336, "APP_SpinBox_GameOpt_SplitTimeComparison", "Split Times Comparison", 0, 1, {"Player", "Pole Sitter"})
          .Display(),
      Row(337, "APP_SpinBox_GameOpt_TireWear", "QUICK Tire Wear Multiplier", 0, 7, kMultipliers)
          .Copies("PRACT Tire Wear Multiplier", "GPRIX Tire Wear Multiplier")
          .RefreshReset(P::kRules),
      Row(338, "APP_SpinBox_GameOpt_Career_TireWear", "CAREER Tire Wear Multiplier", 0, 7, kMultipliers),
      Row(339, "APP_SpinBox_GameOpt_CH_TireWear", "CHAMP Tire Wear Multiplier", 0, 7, kMultipliers),
      Row(340, "APP_SpinBox_GameOpt_MP_TireWear", "MULTI Tire Wear Multiplier", 0, 7, kMultipliers),
      Row(341, "APP_SpinBox_GameOpt_Units", "Measurement Units", 0, 1, {"Metric", "Imperial"})
          .StepClamps()
          .StepReset(P::kDisplay),
      Row(342, "APP_SpinBox_GameOpt_KPH_or_MPH", "Speed Units", 0, 1, {"MPH", "KPH"})
          .Kind(OptionKind::kByte)
          .Class(OptionClass::kSpeedUnits),
      // Failures and the interface.
      Row(468, "APP_SpinBox_MechFail_MechFailure", "QUICK Failure Rate", 0, 2, kFailures)
          .Copies("PRACT Failure Rate", "GPRIX Failure Rate")
          .RefreshReset(P::kRules),
      Row(469, "APP_SpinBox_Career_MechFail_MechFailure", "CAREER Failure Rate", 0, 2, kFailures),
      Row(470, "APP_SpinBox_CH_MechFail_MechFailure", "CHAMP Failure Rate", 0, 2, kFailures),
      Row(471, "APP_Spinbox_MP_MechFail_MechFailure", "MULTI Failure Rate", 0, 2, kFailures),
      Row(475, "APP_SpinBox_Options_PageTransitions", "Page Transitions", 0, 1, kOffOn).Display(),
      Row(476, "APP_SpinBox_Options_ToolTipDelay", "ToolTip Delay", 0, 0, {"Off"})
          .Kind(OptionKind::kFloat)
          .Class(OptionClass::kToolTipDelay),
      // Race conditions.
      Row(478, "APP_SpinBox_RaceCond_RunSessions", "GPRIX Run Sessions", 0, 2, kSessions).NotInPractice(),
      Row(479, "APP_SpinBox_RaceCond_Career_RunSessions", "CAREER Run Sessions", 0, 2, kSessions),
      Row(480, "APP_SpinBox_RaceCond_CH_RunSessions", "CHAMP Run Sessions", 0, 2, kSessions),
      Row(481, "APP_SpinBox_RaceCond_FlagRules", "QUICK Flag Rules", 0, 2, kFlags).Copies("GPRIX Flag Rules"),
      Row(482, "APP_SpinBox_RaceCond_Career_FlagRules", "CAREER Flag Rules", 0, 2, kFlags),
      Row(483, "APP_SpinBox_RaceCond_CH_FlagRules", "CHAMP Flag Rules", 0, 2, kFlags),
      Row(484, "APP_SpinBox_RaceCond_MP_FlagRules", "MULTI Flag Rules", 0, 2, kFlags),
      Row(485, "APP_SpinBox_RaceCond_FormationLap", "Formation Lap", 0, 1, {"No Formation Lap", "One Formation Lap"})
          .Current()
          .StepClamps(),
      Row(486, "APP_SpinBox_RaceCond_Temperature", "AmbientTempFahr", 39, 100, {})
          .Current()
          .Text(OptionText::kTemperature),
      Row(487, "APP_SpinBox_RaceCond_Weather", "Weather", 0, 3, {"Clear", "Cloudy", "Changing", "Rain"})
          .Current()
          .Class(OptionClass::kWeather),
      Row(488, "APP_SpinBox_RaceCond_Career_Weather", "CAREER Weather", 0, 2, {"Clear", "Cloudy", "Changing"})
          .Class(OptionClass::kWeather),
      Row(489, "APP_SpinBox_RaceCond_CH_Weather", "CHAMP Weather", 0, 2, {"Clear", "Cloudy", "Changing"})
          .Class(OptionClass::kWeather),
      // Interface and replays.
      Row(499, "APP_SpinBox_UI_Background_Animation", "UI Background Animation", 0, 1, kOffOn).Display(),
      Row(500, "APP_SpinBox_Replay_InstantReplay_Length", "Instant Replay Length", 10, 180, {"Seconds"})
          .Text(OptionText::kSeconds),
      Row(501, "APP_SpinBox_Replay_ReplayFidelity", "Replay Fidelity", 1, 4, {"Minimum", "Low", "Medium", "High"}),
      Row(502, "APP_SpinBox_Replay_RecordHotLaps", "Record Hotlaps", 0, 1, kOffOn),
      Row(503, "APP_SpinBox_CH_NumOpponents", "CHAMP Opponents", 1, 42, {})
          .Text(OptionText::kNumber)
          .StepReset(P::kChampionshipRules)
          .RefreshClamps(),
      // A two-state spin box despite the name.
      Row(563, "APP_ToggleButton_Replay", "Record Replays", 0, 1, kOffOn),
  };
  // The list's rows end with this function, so the finished rows are copied out. The names, keys
  // and labels inside them are string literals, whose pointers stay good for the whole run.
  std::vector<OptionBoxRow> out;
  out.reserve(rows.size());
  for (const Row& row : rows) out.push_back(row.r);
  return out;
}

const std::vector<OptionBoxRow>& Rows() {
  // Built at the first call and not changed after, so pointers into the table, such as those the
  // registration keeps, stay valid.
  static const std::vector<OptionBoxRow> rows = BuildRows();
  return rows;
}

// A setting that holds another value type fails the cast and gives null, so callers test the
// result before they use it.
template <typename T>
RangedSetting<T>* Find(const char* key) {
  return dynamic_cast<RangedSetting<T>*>(gPlayerFile.settings.Find(key));
}

// Stepping past one end lands on the other end, not on a remainder: in 1 to 42, both 43 and 50
// give 1, and 0 gives 42. The 64-bit input keeps a step from overflowing near the limits of
// int32_t.
int32_t Wrapped(int64_t value, int32_t min_, int32_t max_) {
  if (value > max_) return min_;
  if (value < min_) return max_;
  return static_cast<int32_t>(value);
}

const char* Label(const BaseGizmo& g, int64_t i) {
  return i >= 0 && i < g.ValueStringCount() ? g.GetValueString(static_cast<int32_t>(i)) : "";
}

void AddLabels(BaseGizmo& g, const OptionBoxRow& row) {
  // Cleared first because an Init that runs again would otherwise add the labels a second time.
  g.valueStrings.clear();
  for (const char* l : row.labels)
    if (l) g.AddValueString(l, 0);
}

}  // namespace

const OptionBoxRow* OptionBoxRows() { return Rows().data(); }
int32_t OptionBoxRowCount() { return static_cast<int32_t>(Rows().size()); }

const OptionBoxRow* FindOptionBoxRow(int32_t type) {
  for (const OptionBoxRow& r : Rows())
    if (r.type == type) return &r;
  return nullptr;
}

Setting* ResolveOptionSetting(const OptionBoxRow& row, int32_t mode) {
  if (!row.currentMode) return gPlayerFile.settings.Find(row.key);
  char key[128];
  if (!PlayerFile::MakeSettingsTypeKey(std::clamp<int32_t>(mode, 0, PlayerFile::kModeCount - 1), row.key, key,
                                       sizeof key))
    return nullptr;
  return gPlayerFile.settings.Find(key);
}

// ---- The table's boxes ----

OptionSpinBox::OptionSpinBox(const OptionBoxRow& row_) : row(row_) {
  typeIndex = row.type;
  min = row.min, max = row.max, stepUp = row.stepUp, stepDown = row.stepDown;
  AddLabels(*this, row);
  for (int32_t i = 0; i < OptionBoxRow::kMaxCopies; ++i)
    if (row.copies[i]) copies_[i] = Find<int32_t>(row.copies[i]);
  Repoint();
  // The value shows before the first frame ("Private Test Day" relies on it).
  ShowValue();
}

void OptionSpinBox::Repoint() {
  const int32_t mode = row.currentMode ? CurrentSettingsType() : -1;
  // Nothing to do while the mode is the same; a setting that was not found is looked up again at
  // every call.
  if (setting && mode == resolvedType) return;
  resolvedType = mode;
  setting = dynamic_cast<IntSetting*>(ResolveOptionSetting(row, mode));
  // bound and setting are null together, which is why the other methods test bound alone before
  // they use setting.
  bound = setting ? &setting->value : nullptr;
  // The temperature range is the setting's own and replaces the row's 39 to 100. The constructor
  // must therefore copy the row's range before it calls Repoint, or it would overwrite this one.
  if (setting && row.currentMode && row.text == OptionText::kTemperature)
    min = setting->minimum, max = setting->maximum;
}

int32_t OptionSpinBox::OnMouseEnter() {
  if (!row.machineLimit) return AppSpinBox::OnMouseEnter();
  hover = true;
  SetState(kRollover);
  return 0;
}

int32_t OptionSpinBox::OnMouseLeave() {
  hover = false;
  return AppSpinBox::OnMouseLeave();
}

void OptionSpinBox::OnPageEnter() {
  RefreshText();
  hover = false;
}

int32_t OptionSpinBox::Sync() {
  if (row.disabledInPractice) {
    const uint8_t off = gPlayerFile.settingsType.value == PlayerFile::kPractice ? 1 : 0;
    if (disabled != off) SetDisabled(off);
  }
  return 0;
}

void OptionSpinBox::Step(int32_t direction) {
  // The settings type may have changed since the last refresh; without this the step would write
  // to the former mode's setting.
  Repoint();
  if (!bound) return;
  const int64_t v = direction == kNext ? int64_t{*bound} + stepUp : int64_t{*bound} - stepDown;
  // A row that clamps stays at its end: Formation Lap at 1 remains 1 on the up arrow. Without the
  // flag, 42 opponents go up to 1.
  const int32_t next = row.stepClamps ? static_cast<int32_t>(std::clamp<int64_t>(v, min, max)) : Wrapped(v, min, max);
  setting->SetClamped(next);
  ResetPresetToCustom(row.stepReset);
  // The copies take the value that the setting kept after its own clamping, which need not be
  // next.
  if (row.copyOnStep)
    for (IntSetting* c : copies_)
      if (c) c->SetClamped(*bound);
  RefreshText();
}

void OptionSpinBox::ShowValue() {
  if (!bound) return;
  const int32_t v = *bound;
  char shown[kMaxLabelChars + 1] = {};
  switch (row.text) {
    case OptionText::kNumber:
      std::snprintf(shown, sizeof shown, "%d", v);
      break;
    case OptionText::kStartPos:
      // 0 and 44 lie at the two ends of the range and show the labels Random and Qualifying; 1 to
      // 43 show as numbers.
      if (v == 0 || v == 44) std::snprintf(shown, sizeof shown, "%s", Label(*this, v == 0 ? 0 : 1));
      else std::snprintf(shown, sizeof shown, "%d", v);
      break;
    case OptionText::kTemperature:
      if (v == 39) {
        std::snprintf(shown, sizeof shown, "Random");
      } else if (gPlayerFile.measurementUnits.value == 1) {
        std::snprintf(shown, sizeof shown, "%d F", v);
      } else {
        // Whole degrees first: the tenths always read 0.
        const double c = static_cast<double>(static_cast<int64_t>((v + 40.0) * 0.5555555555555556 - 40.0));
        // For example, 100 F gives 140 * 5/9 - 40 = 37.8, cut to 37 and shown as "37.0 C"; 40 F
        // gives 4.4 and shows "4.0 C".
        std::snprintf(shown, sizeof shown, "%.1f C", c);
      }
      break;
    case OptionText::kSeconds: {
      char unit[kMaxLabelChars + 1] = {};
      gTextDictionary.Lookup(Label(*this, 0), unit, sizeof unit);
      std::snprintf(shown, sizeof shown, "%d %s", v, unit);
      break;
    }
    case OptionText::kPresetLevel:
      // The value is itself the label's index, so level 0 finds "Custom" even where the row's min
      // is 1.
      std::snprintf(shown, sizeof shown, "%s", Label(*this, v));
      break;
    case OptionText::kLabels: {
      const int64_t i = LabelIndex(v, min, max, stepUp);
      const int32_t n = ValueStringCount();
      // An index past the last label shows the last one; with no labels the index is 0, for which
      // Label gives an empty text.
      std::snprintf(shown, sizeof shown, "%s", Label(*this, n > 0 ? std::min<int64_t>(i, n - 1) : 0));
      break;
    }
  }
  SetText(shown);
}

void OptionSpinBox::RefreshText() {
  Repoint();
  if (!bound) return;
  // Clamping and wrapping differ for a stored value out of range: 60 championship opponents become
  // 42, where wrapping would give 1. Seconds and preset levels are left as stored here, since a
  // preset's 0 can lie below its min of 1 and would wrap to the highest level.
  if (row.refreshClamps) {
    setting->SetClamped(std::clamp(*bound, min, max));
  } else if (row.text != OptionText::kSeconds && row.text != OptionText::kPresetLevel) {
    setting->SetClamped(Wrapped(*bound, min, max));
  }
  ShowValue();
  if (!row.copyOnStep)
    for (IntSetting* c : copies_)
      if (c) c->SetClamped(*bound);
  ResetPresetToCustom(row.refreshReset);
  if (row.machineLimit) textStyle = ExceedsMachineLimit(typeIndex, *bound) ? 2 : 0;
}

// ---- Presets ----

int32_t PresetSpinBox::Update() {
  // Basic Display shows its level before the generic update; Basic Controls must
  // notice a change (Sync) before its refresh wraps a 0 away.
  if (row.preset == OptionPreset::kDisplay) RefreshText();
  return AppSpinBox::Update();
}

// A step moves only the preset's level; the options behind it change here, when the hook is
// called.
int32_t PresetSpinBox::ReleaseHook() {
  ApplyPreset(row.preset);
  return 0;
}

// Leaves the stored value alone, unlike the base version: wrapping 0 into 1 to 5 would turn a
// Custom difficulty into level 5.
void PresetSpinBox::RefreshText() {
  Repoint();
  if (!bound) return;
  ShowValue();
  // The level minus one is compared with objDetail: with objDetail at 2, level 3 gives 2 and keeps
  // style 0, while level 4 gives 3 and gets style 2.
  textStyle = row.preset == OptionPreset::kDisplay && int64_t{*bound} - 1 > gConfig.objDetail ? 2 : 0;
}

int32_t BasicControlsSpinBox::Init() {
  // These labels replace the row's. Both controller entries are added even without a name, so that
  // positions 0 to 3 still match the stored values.
  valueStrings.clear();
  AddValueString("Custom", 0);
  AddValueString("Keyboard", 0);
  const bool named = gPlayerFile.fidelityUnilateralNeutralizer.value != 0;
  for (int32_t i = 0; i < 2; ++i) {
    const char* name = named ? gHWInput.controllers[i].GetName() : nullptr;
    AddValueString(name && *name ? name : i == 0 ? "Controller 1" : "Controller 2", 0);
  }
  RefreshText();
  return 0;
}

// Catches a level changed from elsewhere, such as by a reset to Custom. min has to drop to 0
// before RefreshText: with min still 1 after a step, 0 would wrap to 3, the second controller.
void BasicControlsSpinBox::Notice() {
  if (!bound || *bound == cached) return;
  cached = *bound;
  if (cached == 0) min = 0;
  RefreshText();
}

void BasicControlsSpinBox::OnPageEnter() { Notice(); }

int32_t BasicControlsSpinBox::Sync() {
  Notice();
  return 0;
}

void BasicControlsSpinBox::Step(int32_t direction) {
  // Custom is shown, never chosen.
  min = 1;
  // From Custom, up gives 0 + 1 = 1, and down gives -1, which wraps to 3.
  OptionSpinBox::Step(direction);
}

void BasicControlsSpinBox::RefreshText() {
  if (!bound) return;
  setting->SetClamped(Wrapped(*bound, min, max));
  ShowValue();
  textStyle = 0;
}

// ---- Speed units ----

SpeedUnitsSpinBox::SpeedUnitsSpinBox(const OptionBoxRow& row_) : row(row_) {
  typeIndex = row.type;
  min = row.min, max = row.max;
  AddLabels(*this, row);
  if (auto* s = Find<uint8_t>(row.key)) byte = &s->value;
}

// With two values both arrows do the same, so the direction is ignored. A stored value other than
// 0 counts as 1 and flips to 0.
void SpeedUnitsSpinBox::Step(int32_t) {
  if (!byte) return;
  *byte = *byte ? 0 : 1;
  ResetPresetToCustom(OptionPreset::kDisplay);
  RefreshText();
}

void SpeedUnitsSpinBox::RefreshText() {
  if (!byte) return;
  SetText(Label(*this, *byte ? 1 : 0));
}

// ---- Weather ----

WeatherSpinBox::WeatherSpinBox(const OptionBoxRow& row_) : row(row_) {
  typeIndex = row.type;
  min = row.min, max = row.max;
  AddLabels(*this, row);
  // The arrows move own, a position in the label list, and not a setting. The profile numbers the
  // weather in another order, so OwnFromProfile and ProfileFromOwn translate between them.
  bound = &own;
}

bool WeatherSpinBox::OwnVariantOnly() const { return !row.currentMode; }

// Profile values 2, 3, 0 and 4 are the labels Clear, Cloudy, Changing and Rain at positions 0 to
// 3. Any other value gives 4, beyond the labels, and ProfileFromOwn answers 4 with 2, Clear. A
// change to one switch needs the matching change in the other.
int32_t WeatherSpinBox::OwnFromProfile(int32_t weather) {
  switch (weather) {
    case 0: return 2;
    case 2: return 0;
    case 3: return 1;
    case 4: return 3;
    default: return 4;
  }
}

int32_t WeatherSpinBox::ProfileFromOwn(int32_t own_) {
  switch (own_) {
    case 1: return 3;
    case 2: return 0;
    case 3: return 4;
    default: return 2;
  }
}

int32_t WeatherSpinBox::Init() {
  auto* s = dynamic_cast<IntSetting*>(ResolveOptionSetting(row, CurrentSettingsType()));
  own = OwnFromProfile(s ? s->value : 2);
  RefreshText();
  return 0;
}

int32_t WeatherSpinBox::Sync() {
  if (row.currentMode) {
    const SceneEntry* track = gSceneList.GetCurrent();
    // Rain, at position 3, is offered on road courses only. Without a named current track, max
    // keeps its last value.
    if (track && track->name[0]) max = track->roadCourse ? 3 : 2;
  }
  RefreshText();
  return 0;
}

void WeatherSpinBox::RefreshText() {
  AppSpinBox::RefreshText();
  const int32_t weather = ProfileFromOwn(own);
  if (OwnVariantOnly()) {
    if (auto* s = dynamic_cast<IntSetting*>(ResolveOptionSetting(row, 0))) s->SetClamped(weather);
    return;
  }
  // One box sets the weather of all the remaining modes at once; Championship and Career are left
  // out because they have rows of their own.
  for (int32_t m = 0; m < PlayerFile::kModeCount; ++m)
    if (m != PlayerFile::kChampionship && m != PlayerFile::kCareer) gPlayerFile.weather[m].SetClamped(weather);
}

// ---- Game mode ----

int32_t GameModeSpinBox::Next(int32_t mode, int32_t direction) {
  // The four modes the pages edit, in the order the up arrow walks them.
  static constexpr int32_t kUp[] = {1, 5, 4, 3};
  // i + 3 steps back by one without going negative: from mode 1 at index 0, up gives mode 5, and
  // down gives index 3, which is mode 3. A mode outside the list goes to 3.
  for (int32_t i = 0; i < 4; ++i)
    if (kUp[i] == mode) return kUp[(direction == kNext ? i + 1 : i + 3) % 4];
  return 3;
}

void GameModeSpinBox::Show() { SetText(Label(*this, CurrentSettingsType())); }

int32_t GameModeSpinBox::Init() {
  GenericSpinBox::Init();
  AddLabels(*this, row);
  const int32_t t = gPlayerFile.settingsType.value;
  // These three types are not among those the arrows reach, so the box moves them to 3. Type 6 is
  // not in Next's list either, but it stays until a step takes it to 3.
  if (t == 0 || t == 2 || t == 7) gPlayerFile.settingsType.SetClamped(3);
  Show();
  // Read after the correction, or the next Sync would see a difference and run Init again.
  remembered = gPlayerFile.settingsType.value;
  return 0;
}

void GameModeSpinBox::Step(int32_t direction) {
  gPlayerFile.settingsType.SetClamped(Next(gPlayerFile.settingsType.value, direction));
  Show();
}

int32_t GameModeSpinBox::Sync() {
  const int32_t t = gPlayerFile.settingsType.value;
  if (t == 0 || t == 2 || t == 7) gPlayerFile.settingsType.SetClamped(3);
  // Step does not update remembered, so the first Sync after a step also lands here and sets the
  // box up afresh.
  if (gPlayerFile.settingsType.value != remembered) Init();
  return 0;
}

// The type in force when the page is left comes back on return, over whatever was set in between.
// A negative leftOn restores nothing.
void GameModeSpinBox::OnPageLeave() { leftOn = gPlayerFile.settingsType.value; }

void GameModeSpinBox::OnPageEnter() {
  if (leftOn >= 0) gPlayerFile.settingsType.SetClamped(leftOn);
}

// ---- Tooltip delay ----

ToolTipDelaySpinBox::ToolTipDelaySpinBox(const OptionBoxRow& row_) : row(row_) {
  AddLabels(*this, row);
  setting = Find<float>(row.key);
}

int32_t ToolTipDelaySpinBox::Init() {
  GenericSpinBox::Init();
  // Set before the early return, so that a box without its setting does not run Init again at each
  // Sync.
  remembered = gPlayerFile.settingsType.value;
  if (!setting) return 0;
  char shown[32];
  if (setting->value == 0.0f) std::snprintf(shown, sizeof shown, "%s", Label(*this, 0));
  else std::snprintf(shown, sizeof shown, "%.1f", static_cast<double>(setting->value));
  SetText(shown);
  return 0;
}

void ToolTipDelaySpinBox::Step(int32_t direction) {
  if (!setting) return;
  // The ends hold instead of wrapping: down from 0 gives -0.1, which is stored as 0, and up stops
  // at kMaxDelay_s.
  const float v = setting->value + (direction == kNext ? 0.1f : -0.1f);
  // The negated test also takes a NaN read from a hand-edited profile back to 0.
  setting->SetClamped(!(v > 0.0f) ? 0.0f : std::min(v, kMaxDelay_s));
  ResetPresetToCustom(OptionPreset::kDisplay);
  Init();
}

int32_t ToolTipDelaySpinBox::Sync() {
  if (gPlayerFile.settingsType.value != remembered) Init();
  return 0;
}

// ---- Registration ----

BaseGizmo* CreateOptionSpinBox(const OptionBoxRow& row) {
  switch (row.cls) {
    case OptionClass::kPlain: return new OptionSpinBox(row);
    case OptionClass::kPreset: return new PresetSpinBox(row);
    case OptionClass::kBasicControls: return new BasicControlsSpinBox(row);
    case OptionClass::kSpeedUnits: return new SpeedUnitsSpinBox(row);
    case OptionClass::kWeather: return new WeatherSpinBox(row);
    case OptionClass::kGameMode: return new GameModeSpinBox(row);
    case OptionClass::kToolTipDelay: return new ToolTipDelaySpinBox(row);
  }
  return nullptr;
}

void RegisterOptionSpinBoxTypes() {
  for (const OptionBoxRow& r : Rows()) {
    // The lambda keeps the address of the table's own row, which is still there when a box is
    // created later because the table is static.
    const OptionBoxRow* row = &r;
    RegisterGizmoTypes(r.type, r.type, [row](const GizmoTypeEntry&) { return CreateOptionSpinBox(*row); });
  }
}
