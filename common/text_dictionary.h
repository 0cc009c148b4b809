// TextDictionary: the key-to-text table from GAME.DIC (plain or gzip). Every text
// shown to a user passes through it; a missing key yields the key itself.
// Lines look like: "English text" = "Translation"  // comment
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/owned_string.h"

class TextDictionary {
 public:
  static constexpr size_t kTextChars = 256;  // a side holds at most 255 characters

  // Number of entries added, or -1 (dictionary unchanged) when the file does not
  // open. A null file name means "GAME.DIC" in the folder; a null folder, the name alone.
  int32_t Load(const char* folder, const char* file_name);
  // -1 for a line empty after its comment and line ends are cut; else 0, with empty
  // buffers when the line holds no usable pair. Buffers hold kTextChars bytes.
  static int32_t ParseLine(const char* line, char* key, char* text);
  // -1 when either side is null or empty or the text equals the key, else 0.
  int32_t Add(const char* key, const char* text);
  // 0 with the translation copied, or -1 with the key copied; cut to size - 1.
  int32_t Lookup(const char* key, char* result, size_t size) const;
  // The translation, or the key cut to 511 characters, in the shared 512-byte
  // buffer, which the next call overwrites.
  const char* Translate(const char* key);

  int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
  // The locale the dictionary names ("__OSC_LOCALE_STRING"). Kept only: the
  // process locale is never changed, so parsing stays in the C locale's rules.
  const char* LocaleName() const { return locale_.CStr(); }
  void ResetForTest();

 private:
  struct Entry {
    OwnedString key;
    OwnedString text;
  };
  std::vector<Entry> entries_;
  OwnedString locale_;
  char buffer_[512] = {};
};

extern TextDictionary gTextDictionary;
