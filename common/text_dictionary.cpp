/*
 * Loads pairs of quoted strings from a file and finds the text for a key by binary search. Load
 * passes each line through ParseLine and Add, then sorts the whole table, which Lookup depends on.
 * Translate wraps Lookup with a buffer held in the object, so its result lasts only until the next
 * call. Entries from several loads accumulate in one table.
 */
#include "common/text_dictionary.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/data_file.h"
#include "common/owned_string.h"

TextDictionary gTextDictionary;

namespace {

// Byte order of unsigned characters, case-sensitive.
int CompareKeys(const char* a, const char* b) { return std::strcmp(a, b); }

}  // namespace

void TextDictionary::ResetForTest() {
  entries_.clear();
  entries_.shrink_to_fit();
  locale_.Clear();
  buffer_[0] = 0;
}

int32_t TextDictionary::ParseLine(const char* line_in, char* key, char* text) {
  if (!line_in || !key || !text) return -1;
  char line[kTextChars];
  CopyCut(line, sizeof line, line_in);
  // Comments are cut before quotes are examined, so a "//" inside a quoted text ends the line as
  // well.
  if (char* p = std::strstr(line, "//")) *p = 0;
  if (char* p = std::strchr(line, '\n')) *p = 0;
  if (char* p = std::strchr(line, '\r')) *p = 0;
  if (!line[0]) return -1;
  // Both buffers are emptied before the pair is looked for, so a line without one returns 0 and is
  // then turned down by Add.
  key[0] = text[0] = 0;
  const char* eq = std::strchr(line, '=');
  if (!eq) return 0;

  const char* open = std::strchr(line, '"');
  if (open && open < eq) {
    const char* start = open + 1;
    const char* end = start;
    while (*end && *end != '"' && end < eq) ++end;
    CopyCut(key, kTextChars, std::string(start, end).c_str());
  }

  // The translation's quotes are looked for within 256 characters of the '=' (the
  // line itself ends sooner: no pointer is formed past it).
  const char* line_end = line + std::strlen(line);
  const char* limit = line_end - eq > 256 ? eq + 256 : line_end;
  const char* q = eq;
  while (*q && *q != '"' && q < limit) ++q;
  if (*q != '"' || q >= limit) return 0;
  const char* start = q + 1;
  const char* end = start;
  while (*end && *end != '"' && end < limit) ++end;
  CopyCut(text, kTextChars, std::string(start, end).c_str());
  return 0;
}

int32_t TextDictionary::Add(const char* key, const char* text) {
  // A text equal to its key needs no entry, because a failed Lookup returns the key anyway.
  if (!key || !text || !*key || !*text || std::strcmp(key, text) == 0) return -1;
  // Room grows by 128 entries at a time.
  if (entries_.size() == entries_.capacity()) entries_.reserve(entries_.size() + 128);
  // Entries go at the end, out of order; Lookup can rely on finding them only after Load has
  // sorted the table. Duplicate keys are accepted.
  entries_.emplace_back();
  entries_.back().key.Assign(key);
  entries_.back().text.Assign(text);
  return 0;
}

int32_t TextDictionary::Load(const char* folder, const char* file_name) {
  std::string path;
  if (!file_name) path = std::string(folder ? folder : "") + "GAME.DIC";
  else if (!folder) path = file_name;
  else path = std::string(folder) + file_name;
  DataFile file;
  if (!file.OpenRead(path.c_str(), true)) return -1;
  int32_t added = 0;
  char line[kTextChars];
  char key[kTextChars];
  char text[kTextChars];
  // Lines of up to 255 characters; the rest of a longer one is read as another line.
  while (file.ReadLine(line, sizeof line))
    if (ParseLine(line, key, text) == 0 && Add(key, text) == 0) ++added;
  file.Close();
  // The sort does not keep equal keys in file order, so which duplicate Lookup finds is not fixed.
  std::sort(entries_.begin(), entries_.end(),
            [](const Entry& a, const Entry& b) { return CompareKeys(a.key.CStr(), b.key.CStr()) < 0; });
  char locale[kTextChars];
  // This must follow the sort, since it searches the table. Without such an entry the earlier
  // locale name stays.
  if (Lookup("__OSC_LOCALE_STRING", locale, sizeof locale) == 0 && locale[0]) locale_.Assign(locale);
  return added;
}

int32_t TextDictionary::Lookup(const char* key, char* result, size_t size) const {
  if (!key) {
    CopyCut(result, size, "");
    return -1;
  }
  size_t lo = 0, hi = entries_.size();
  // The key, if present, lies in [lo, hi). The comparison must be the one Load sorts with, or the
  // search would discard the wrong half.
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    const int c = CompareKeys(entries_[mid].key.CStr(), key);
    if (c == 0) {
      CopyCut(result, size, entries_[mid].text.CStr());
      return 0;
    }
    if (c < 0) lo = mid + 1;
    else hi = mid;
  }
  CopyCut(result, size, key);
  return -1;
}

const char* TextDictionary::Translate(const char* key) {
  // The return value is not needed: on a miss the buffer already holds the key.
  Lookup(key ? key : "", buffer_, sizeof buffer_);
  return buffer_;
}
