// The pit menu's compound list as the car services see it: the list index of a
// tyre compound's name, -1 when the menu does not offer it.
// (Stand-in until the pits issue's menu answers: a value tests set, -1 otherwise.)
#pragma once
#include <cstdint>

namespace race {
int32_t PitMenuCompoundIndex(const char* compound_name);
void SetPitMenuCompoundIndexForTest(int32_t index);
}  // namespace race
