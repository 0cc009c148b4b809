// The profile's settings: registration of every row of the table in
// shell/plrfile_settings.def, in file order, and the controls' generated rows.
#include <cstdio>
#include <string>

#include "career/career_season.h"
#include "common/text_dictionary.h"
#include "shell/config.h"
#include "shell/plrfile.h"

namespace {

// The control bindings in file order: key and control number; the defaults are
// keyboard scan codes, or (0, 89) for an unbound control.
const struct {
  // Row order sets the order of registration and need not follow the control numbers. Each control
  // number appears once, and 41 has no row; a repeated number would initialise the same member
  // twice.
  const char* key;
  int32_t control;
  int32_t code;
} kControlRows[] = {
    {"Control - Accelerate", 0, 30},
    {"Control - Brake", 1, 44},
    {"Control - Steer Left", 2, 51},
    {"Control - Steer Right", 3, 52},
    {"Control - Shift Up", 4, 56},
    {"Control - Shift Down", 5, 184},
    {"Control - Neutral", 32, 89},
    {"Control - Reverse Gear", 33, 89},
    {"Control - First Gear", 34, 89},
    {"Control - Second Gear", 35, 89},
    {"Control - Third Gear", 36, 89},
    {"Control - Fourth Gear", 37, 89},
    {"Control - Fifth Gear", 38, 89},
    {"Control - Sixth Gear", 39, 89},
    {"Control - Seventh Gear", 40, 89},
    {"Control - Clutch In", 6, 16},
    {"Control - Pit Menu Up", 7, 200},
    {"Control - Pit Menu Down", 8, 208},
    {"Control - Pit Menu Inc", 9, 205},
    {"Control - Pit Menu Dec", 10, 203},
    {"Control - TCOverride", 11, 24},
    {"Control - Bias Forward", 45, 26},
    {"Control - Bias Rearward", 46, 27},
    {"Control - Rear Look", 14, 48},
    {"Control - Instant Replay", 15, 19},
    {"Control - Pause", 16, 25},
    {"Control - Restart Race", 17, 17},
    {"Control - Display Vehicle Labels", 18, 15},
    {"Control - Look Left", 12, 89},
    {"Control - Look Right", 13, 89},
    {"Control - Launch Control", 42, 89},
    {"Control - Speed Limiter", 47, 89},
    {"Control - Horn", 48, 89},
    {"Control - Ignition", 43, 89},
    {"Control - Starter", 44, 89},
    {"Control - Headlights", 49, 89},
    {"Control - Handbrake", 50, 89},
    {"Control - Look Up", 51, 89},
    {"Control - Look Down", 52, 89},
    {"Control - Look Roll Left", 53, 89},
    {"Control - Look Roll Right", 54, 89},
    {"Control - Realtime Chat", 19, 89},
    {"Control - Quick Chat #1", 20, 89},
    {"Control - Quick Chat #2", 21, 89},
    {"Control - Quick Chat #3", 22, 89},
    {"Control - Quick Chat #4", 23, 89},
    {"Control - Quick Chat #5", 24, 89},
    {"Control - Quick Chat #6", 25, 89},
    {"Control - Quick Chat #7", 26, 89},
    {"Control - Quick Chat #8", 27, 89},
    {"Control - Quick Chat #9", 28, 89},
    {"Control - Quick Chat #10", 29, 89},
    {"Control - Quick Chat #11", 30, 89},
    {"Control - Quick Chat #12", 31, 89},
    {"Control - External Signal Up", 55, 89},
    {"Control - External Signal Down", 56, 89},
    {"Control - External Signal Left", 57, 89},
    {"Control - External Signal Right", 58, 89},
    {"Control - External Signal Select", 59, 89},
    {"Control - External Signal Cancel", 60, 89},
};

// Indexed by axis number; the names appear only in the dead zone descriptions, while the keys
// carry the numbers.
const char* const kAxisNames[8] = {"X", "Y", "Z", "RX", "RY", "RZ", "S0", "S1"};

// Returns a string because the key is built in a local buffer. The callers' c_str() stays valid
// until their Init call returns, as the temporary lives to the end of that full expression.
std::string FamilyKey(int32_t mode, const char* name, int32_t flags) {
  if ((flags & PlayerFile::kCareerKeyAlone) && mode == PlayerFile::kCareer) return "CAREER";
  char key[128];
  PlayerFile::MakeSettingsTypeKey(mode, name, key, sizeof key);
  return key;
}

// With the flag set, the description goes to the CURNT row alone and the other eight rows get
// null.
const char* FamilyDescription(int32_t mode, const char* desc, int32_t flags) {
  if ((flags & PlayerFile::kDescriptionOnCurrentOnly) && mode != PlayerFile::kCurrent) return nullptr;
  return desc;
}

// Both arrays are bound by reference with their size, so a family of another length or a list of
// more than nine defaults does not compile. A shorter list does compile, and its missing defaults
// become zero.
template <typename S, typename V>
void RegisterFamily(S (&family)[PlayerFile::kModeCount], const char* name, const V (&defaults)[PlayerFile::kModeCount],
                    V lo, V hi, const char* desc, int32_t flags) {
  // Registers the modes in number order, CURNT first, so the nine rows of a family stand together
  // in the file.
  for (int32_t m = 0; m < PlayerFile::kModeCount; ++m)
    family[m].Init(FamilyKey(m, name, flags).c_str(), defaults[m], lo, hi, FamilyDescription(m, desc, flags), true);
}

// Text settings have no range and these families have no flags, so every row gets the plain mode
// key and no description.
void RegisterTextFamily(StringSetting (&family)[PlayerFile::kModeCount], const char* name,
                        const char* const (&defaults)[PlayerFile::kModeCount]) {
  for (int32_t mode = 0; mode < PlayerFile::kModeCount; ++mode)
    family[mode].Init(FamilyKey(mode, name, 0).c_str(), defaults[mode], nullptr);
}

// Dead zone, sensitivity and centre of each of the eight axes of the two controllers.
void RegisterAxes(PlayerFile& p) {
  // Each axis registers its three rows together, all of controller 0 before controller 1. Keys
  // count from zero but descriptions count controllers from one: c = 1, a = 3 gives "Axis [01, 03]
  // Dead Zone" with "Controller 2 RX".
  for (int32_t c = 0; c < 2; ++c)
    for (int32_t a = 0; a < 8; ++a) {
      char key[64], desc[32];
      std::snprintf(key, sizeof key, "Axis [%2.2d, %2.2d] Dead Zone", c, a);
      std::snprintf(desc, sizeof desc, "Controller %d %s", c + 1, kAxisNames[a]);
      p.axisDeadZone[c][a].Init(key, 0.05f, 0.0f, 0.5f, desc, true);
      std::snprintf(key, sizeof key, "Axis [%2.2d, %2.2d] Sensitivity", c, a);
      p.axisSensitivity[c][a].Init(key, 0.5f, 0.0f, 1.0f, nullptr, true);
      std::snprintf(key, sizeof key, "Axis [%2.2d, %2.2d] Center", c, a);
      // The explanation is given once per controller, on axis 0.
      p.axisCenter[c][a].Init(key, 0.5f, 0.0f, 1.0f,
                              a == 0 ? "0.0=min, 0.5=center, 1.0=max (use to correct centering or "
                                       "split-axis issues)"
                                     : nullptr,
                              true);
    }
}

void RegisterControls(PlayerFile& p) {
  // The control number, not the row's position, picks the member: "Control - TCOverride"
  // initialises controls[11] with (0, 24).
  for (const auto& row : kControlRows) p.controls[row.control].Init(row.key, 0, row.code);
}

// The force-feedback springs of each axis of the two joysticks.
void RegisterSprings(PlayerFile& p) {
  // Four rows per axis, positive side before negative. Both indices in the key count from zero, so
  // j = 1, a = 7 gives "FFB Joy[01] Axis[07] Spring Saturation Pos".
  for (int32_t j = 0; j < 2; ++j)
    for (int32_t a = 0; a < 8; ++a) {
      char key[80];
      std::snprintf(key, sizeof key, "FFB Joy[%2.2d] Axis[%2.2d] Spring Saturation Pos", j, a);
      p.springSaturationPos[j][a].Init(key, 1.0f, 0.0f, 1.0f, "DirectInput Saturation to use for spring", true);
      std::snprintf(key, sizeof key, "FFB Joy[%2.2d] Axis[%2.2d] Spring Coefficient Pos", j, a);
      p.springCoefficientPos[j][a].Init(key, 0.5f, 0.0f, 1.0f, "DirectInput Coefficient to use for spring", true);
      std::snprintf(key, sizeof key, "FFB Joy[%2.2d] Axis[%2.2d] Spring Saturation Neg", j, a);
      p.springSaturationNeg[j][a].Init(key, 1.0f, 0.0f, 1.0f, "DirectInput Saturation to use for spring", true);
      std::snprintf(key, sizeof key, "FFB Joy[%2.2d] Axis[%2.2d] Spring Coefficient Neg", j, a);
      p.springCoefficientNeg[j][a].Init(key, 0.5f, 0.0f, 1.0f, "DirectInput Coefficient to use for spring", true);
    }
}

}  // namespace

// Only the career season is made here. Registration reads gTextDictionary, another global, and the
// construction order of globals in different source files is not fixed.
PlayerFile::PlayerFile() : careerSeason_(NewCareerSeason()) {}

// The list is declared before the settings and so is destroyed after them; clearing it here
// empties it while they still exist.
PlayerFile::~PlayerFile() { settings.Clear(); }

// Expands the settings table a second time: the header turns each row into a member, and here the
// same row becomes that member's Init call. Members and registrations therefore cannot drift
// apart, and a new setting needs only its row in the table.
void PlayerFile::RegisterSettings() {
  // Emptying the list first lets registration run again, as ResetForTest does, without listing the
  // settings twice.
  settings.Clear();
  // The Init calls below name no list, so this one is made current for their duration and released
  // afterwards.
  settings.SetCurrent(true);
// A family's defaults arrive as one parenthesised argument, since bare commas would split them
// into several. SW_EXPAND placed before the parentheses strips them: {SW_EXPAND (1, 2)} becomes
// {1, 2}.
#define SW_EXPAND(...) __VA_ARGS__
#define SW_SECTION(m, name) m.Init(name);
#define SW_TEXT(m, key, def, desc) m.Init(key, def, desc);
// The default is translated at the moment of registration; reading a dictionary later does not
// change it.
#define SW_TEXT_TRANSLATED(m, key, def, desc) m.Init(key, gTextDictionary.Translate(def), desc);
#define SW_INT(m, key, def, lo, hi, desc) m.Init(key, def, lo, hi, desc, true);
#define SW_FLOAT(m, key, def, lo, hi, desc) m.Init(key, def, lo, hi, desc, true);
#define SW_BOOL(m, key, def, lo, hi, desc) m.Init(key, def, lo, hi, desc, true);
#define SW_SHORT(m, key, def, lo, hi, desc) m.Init(key, def, lo, hi, desc, true);
// The value type is named explicitly so that bounds written as another type convert to it instead
// of clashing in deduction. The braces reject narrowing, so a default must be a constant that fits
// the type.
#define SW_FAMILY_INT(m, name, defs, lo, hi, desc, flags) \
  RegisterFamily<IntSetting, int32_t>(m, name, {SW_EXPAND defs}, lo, hi, desc, flags);
#define SW_FAMILY_FLOAT(m, name, defs, lo, hi, desc, flags) \
  RegisterFamily<FloatSetting, float>(m, name, {SW_EXPAND defs}, lo, hi, desc, flags);
#define SW_FAMILY_BOOL(m, name, defs, lo, hi, desc, flags) \
  RegisterFamily<BoolSetting, uint8_t>(m, name, {SW_EXPAND defs}, lo, hi, desc, flags);
#define SW_FAMILY_TEXT(m, name, defs) RegisterTextFamily(m, name, {SW_EXPAND defs});
#define SW_AXES() RegisterAxes(*this);
#define SW_CONTROLS() RegisterControls(*this);
#define SW_SPRINGS() RegisterSprings(*this);
#include "shell/plrfile_settings.def"
#undef SW_EXPAND
  settings.SetCurrent(false);
  // The head tracker's zero control is constructed like the others but never registered.
  controls[kHeadTrackerZeroControl].Reset();
  registered_ = true;
}

// Clears the plain members that are not settings. The slot array is only recorded here, not owned,
// so the pointer is dropped without freeing. An empty path makes Save fail until a profile is
// chosen.
void PlayerFile::ClearRunState() {
  path[0] = 0;
  replayControlMode = 0;
  newProfile[0] = newProfile[1] = 0;
  noPlayer = 0;
  vehicleSlots = nullptr;
}

void PlayerFile::ResetForTest() {
  ClearRunState();
  RegisterSettings();
  // Assigning the new season destroys the old one, so a reference obtained earlier from Career()
  // must not be used after this.
  careerSeason_ = NewCareerSeason();
}

