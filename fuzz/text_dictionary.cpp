// GAME.DIC is a data file from outside: no dictionary may crash the reader, and
// every lookup stays inside its buffers.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/text_dictionary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/stellwyn-fuzz-dict-" + std::to_string(getpid()) + ".dic";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  TextDictionary dict;
  dict.Load(nullptr, path.c_str());
  const std::string key(reinterpret_cast<const char*>(data), size < 40 ? size : 40);
  dict.Translate(key.c_str());
  char small[8];
  dict.Lookup(key.c_str(), small, sizeof small);
  return 0;
}
