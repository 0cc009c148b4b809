// The pit menu's compound list as the car services see it: the list index of a
// tyre compound's name, -1 when the menu does not offer it. A value a test sets
// (other than -1) answers instead.
#pragma once
#include <cstdint>

namespace race {
int32_t PitMenuCompoundIndex(const char* compound_name);
void SetPitMenuCompoundIndexForTest(int32_t index);
}  // namespace race
