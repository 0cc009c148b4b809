/*
 * Gives the options application its name, its screen file paths, its table of numbered gizmo
 * pointers and its keyboard modes. The path getters share OptionsPath, which joins the configured
 * folder to a fixed file name on every call, so a changed folder takes effect at the next call.
 * The gizmo slots are plain pointers, and nothing here deletes through them. ApplyControlPreset
 * writes straight into the global keyboard, from the profile's repeat rate and the fixed key
 * lists.
 */
#include "frontend/screens/game_options_app.h"

#include <cstring>

#include "frontend/screens/front_end_runner.h"
#include "shell/config.h"
#include "shell/hwinput.h"
#include "shell/plrfile.h"

GameOptionsApp* gGameOptionsApp = nullptr;

GameOptionsApp::GameOptionsApp() = default;
GameOptionsApp::~GameOptionsApp() = default;

void GameOptionsApp::SetName(const char* text) {
  if (!text) text = "";
  size_t n = 0;
  while (n < static_cast<size_t>(kNameChars) && text[n]) ++n;
  std::memcpy(name_, text, n);
  name_[n] = '\0';
}

// The text lives in the caller's string, so the returned pointer lasts only until that string
// changes. No separator is added: the folder must end with its own.
const char* GameOptionsApp::OptionsPath(std::string& kept, const char* file) {
  kept = std::string(gConfig.optionsDir.CStr()) + file;
  return kept.c_str();
}
const char* GameOptionsApp::GetLayoutFileName() { return OptionsPath(layoutFile_, "optionsLayout.osc"); }
const char* GameOptionsApp::GetDictionaryFileName() { return OptionsPath(dictionaryFile_, "options.dic"); }
const char* GameOptionsApp::GetMasFileName() { return OptionsPath(masFile_, "options.mas"); }

BaseGizmo* GameOptionsApp::GetUniqueGizmo(int32_t index) const {
  return index >= 0 && index < kUniqueSlots ? unique_[index] : nullptr;
}

// A filled slot is overwritten without a check, and null empties it.
bool GameOptionsApp::SetUniqueGizmo(int32_t index, BaseGizmo* gizmo) {
  if (index < 0 || index >= kUniqueSlots) return false;
  unique_[index] = gizmo;
  return true;
}

namespace {
// Typing and navigation keys repeat while held (key codes of the system keyboard;
// the extended keys carry 128).
constexpr uint8_t kTypingKeys[] = {
    14,  15,  57,                                       // Backspace, Tab, Space
    201, 209, 200, 203, 205, 208,                       // Page Up/Down, arrows
    2,   3,   4,   5,   6,   7,   8,   9,   10,  11,   // 1..9, 0
    30,  48,  46,  32,  18,  33,  34,  35,  23,  36,  37, 38, 50,  // A..M
    49,  24,  25,  16,  19,  31,  20,  22,  47,  17,  45, 21, 44,  // N..Z
    12,  13,  26,  27,  39,  40,  41,  43,  51,  52,  53,  // - = [ ] ; ' ` \ , . /
};
static_assert(sizeof kTypingKeys == 56);
// Modifiers report their level (right Control keeps its mode).
constexpr uint8_t kLevelKeys[] = {29, 56, 184, 42, 54};
constexpr uint8_t kOnceKeys[] = {1, 28};  // Escape, Return
}  // namespace

void GameOptionsApp::ApplyControlPreset() {
  Keyboard& kb = gHWInput.keyboard;
  switch (gPlayerFile.keyRepeatRate.value) {
    case 1: kb.SetKeyRepeat(0.3f, 0.04f); break;
    case 2: kb.SetKeyRepeat(0.2f, 0.02f); break;
    case 3: kb.SetKeyRepeat(0.1f, 0.0f); break;
    // Any other stored value, 0 included, lands here.
    default: kb.SetKeyRepeat(0.4f, 0.07f); break;
  }
  // The three lists share no key, so the order of these loops does not matter.
  for (uint8_t k : kLevelKeys) kb.keyModes[k] = 2;
  for (uint8_t k : kOnceKeys) kb.keyModes[k] = 0;
  for (uint8_t k : kTypingKeys) kb.keyModes[k] = 1;
}
