// Targets whose readers take a file name write each input into a folder of their
// own process under /tmp (CI removes /tmp/stellwyn-fuzz-* afterwards).
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace swfuzz {

// Writes `size` bytes as `name` in this target's scratch folder; returns the game
// path (with '\' separators), or "" when it cannot be written.
inline std::string WriteScratchFile(const char* target, const uint8_t* data, size_t size, const char* name) {
  static const std::string folder = std::string("/tmp/stellwyn-fuzz-") + target + "-" + std::to_string(getpid());
  static const bool made = mkdir(folder.c_str(), 0700) == 0 || access(folder.c_str(), W_OK) == 0;
  if (!made) return "";
  const std::string path = folder + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return "";
  const bool whole = std::fwrite(data, 1, size, f) == size;
  if (std::fclose(f) != 0 || !whole) return "";
  std::string game_path = path;
  for (char& c : game_path)
    if (c == '/') c = '\\';
  return game_path;
}

}  // namespace swfuzz
