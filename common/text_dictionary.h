// TextDictionary: key-to-text table from GAME.DIC; a missing key yields the key.
// (Stand-in until the dictionary issue: every lookup misses.)
#pragma once
#include <cstdint>

class TextDictionary {
 public:
  // Number of entries added, or -1 when the file cannot be opened.
  int32_t Load(const char* folder, const char* file_name);
  // The translation, or the key cut to 511 characters, in the shared 512-byte buffer.
  const char* Translate(const char* key);

 private:
  char buffer_[512] = {};
};

extern TextDictionary gTextDictionary;
