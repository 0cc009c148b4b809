// Key names: the display name of every key code, as the controls page, the replay's
// key hints and its recorded-control files show them.
#pragma once
#include <cstdint>

namespace key_names {
constexpr int32_t kFieldBytes = 16;  // a name is at most 15 characters
// "" for any code outside 0..89 and 128..215.
const char* Name(int32_t code);
}  // namespace key_names
