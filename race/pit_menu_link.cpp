#include "race/pit_menu_link.h"

#include "ai/pit_state.h"

namespace race {
namespace {
int32_t gCompoundIndexForTest = -1;
}  // namespace

// A test's value first; otherwise the menu's kind of that compound name.
int32_t PitMenuCompoundIndex(const char* name) {
  return gCompoundIndexForTest != -1 ? gCompoundIndexForTest : PitMenu::CompoundIndex(name ? name : "");
}
void SetPitMenuCompoundIndexForTest(int32_t index) { gCompoundIndexForTest = index; }
}  // namespace race
