// Targets whose readers take a file name write each input into a folder of their
// own process under /tmp (CI removes /tmp/stellwyn-fuzz-* afterwards).
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

// Targets whose readers take names relative to the working folder run each input
// inside a private folder, made once and removed at exit (the target empties it
// after every input), then go back to the fuzzer's own folder, whose corpus paths
// may be relative.
struct ScratchFolder {
  std::string dir, home;
  bool ready = false;
};

inline ScratchFolder& Scratch(const char* target) {
  static ScratchFolder s = [target] {
    ScratchFolder f;
    f.dir = std::string("/tmp/stellwyn-fuzz-") + target + "-XXXXXX";
    char* cwd = getcwd(nullptr, 0);
    if (!cwd) return f;
    f.home = cwd;
    std::free(cwd);
    f.ready = mkdtemp(f.dir.data()) != nullptr;
    if (f.ready) std::atexit([] { rmdir(Scratch("").dir.c_str()); });
    return f;
  }();
  return s;
}

// False when the folder cannot be made or entered.
inline bool EnterScratchFolder(const char* target) {
  const ScratchFolder& s = Scratch(target);
  return s.ready && chdir(s.dir.c_str()) == 0;
}

inline void LeaveScratchFolder() {
  if (chdir(Scratch("").home.c_str()) != 0) std::abort();
}

}  // namespace swfuzz
