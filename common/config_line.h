// One line of the key-value text format that nearly every loader reads:
// KEY=value, KEY="text", KEY=(a,b,c); keys and unquoted text upper-cased, "//"
// starts a comment, a line ending in '}' closes a block the loader opened.
// The loader reads at most kLineChars - 1 characters into `line`, calls Normalize
// once, then tries the keys it knows with the typed reads in any order.
#pragma once
#include <cstddef>
#include <cstdint>

class ConfigLine {
 public:
  static constexpr size_t kLineChars = 384;

  enum Kind : int { kContent = 0, kEmpty = 1, kEndOfBlock = 2, kCommentOnly = 3 };

  ConfigLine() { work[0] = 0; line[0] = 0; }

  // Rewrites `line` in place (see the .cpp) and says what kind of line it is.
  // Drops the note IndexKeys made.
  int Normalize();
  // Notes the keys of the normalized line once. Until the next Normalize a read of a
  // key the line lacks then fails at once, without the copy and scan each read does:
  // a reader that offers every line to a hundred keys spent most of its time there.
  // Only for a caller that leaves `line` alone until its next Normalize.
  void IndexKeys();
  // True when `key` stands on the line with a value; `value` then points at it.
  bool MatchKey(const char* key);
  // Only the line's first key is examined. A quoted text comes back as written, an
  // unquoted one as the rest of the line. The copy is cut to dest_size - 1 characters.
  bool ReadString(const char* key, char* dest, size_t dest_size);
  template <size_t N>
  bool ReadString(const char* key, char (&dest)[N]) { return ReadString(key, dest, N); }
  // KEY=first,second; each part given a destination is copied (cut to fit) and
  // upper-cased. True when the key matched, even when no part was stored.
  bool ReadNamePair(const char* key, char* first, size_t first_size, char* second, size_t second_size);

  // Counted reads: the number of values asked for is the position of the last
  // destination given. True when every value asked for was read; values read before
  // a failure are stored, the others left unchanged. Null destinations in between
  // are skipped.
  bool ReadInts(const char* key, int32_t* a, int32_t* b = nullptr, int32_t* c = nullptr, int32_t* d = nullptr);
  bool ReadBools(const char* key, bool* a, bool* b = nullptr, bool* c = nullptr, bool* d = nullptr);
  bool ReadFloats(const char* key, float* a, float* b = nullptr, float* c = nullptr, float* d = nullptr,
                  float* e = nullptr, float* f = nullptr, float* g = nullptr, float* h = nullptr);
  bool ReadDoubles(const char* key, double* a, double* b = nullptr, double* c = nullptr, double* d = nullptr);

  char work[kLineChars];
  char* value = nullptr;  // into work: the value of the last key matched
  char line[kLineChars];

 private:
  // Each key takes at least one character and its '='.
  static constexpr int kMaxKeys = static_cast<int>(kLineChars / 2);
  static constexpr int kNotIndexed = -1;
  // True only when IndexKeys saw the line and no key of it is `key`.
  bool Lacks(const char* key) const;
  // True when the line is indexed and its first key is not `key`.
  bool FirstIsNot(const char* key) const;

  int keyCount_ = kNotIndexed;
  uint16_t keyAt_[kMaxKeys] = {};  // offsets into keyText_
  char keyText_[kLineChars] = {};
};
