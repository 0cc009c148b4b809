#include "race/pit_menu_link.h"

namespace race {
namespace {
int32_t gCompoundIndexForTest = -1;
}  // namespace

// Pits issue: PitMenu::CompoundIndex answers here.
int32_t PitMenuCompoundIndex(const char*) { return gCompoundIndexForTest; }
void SetPitMenuCompoundIndexForTest(int32_t index) { gCompoundIndexForTest = index; }
}  // namespace race
