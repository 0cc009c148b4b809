// Writing a whole file that only its owner may read (files that hold a password).
#pragma once
#include <cstddef>

namespace plat {

// Writes `bytes` to a new file created with mode 0600 beside `game_path` and renames
// it over `game_path`, so an old file's wider mode never survives and a reader never
// sees half a file. False (the old file untouched) when any step fails.
bool WritePrivateFile(const char* game_path, const void* bytes, size_t count);

}  // namespace plat
