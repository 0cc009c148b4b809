/*
 * Brings one line of key=value text into a regular form and reads typed values from it. Normalize
 * comes first and rewrites `line`; the readers then cut up a fresh copy in `work`, so one line can
 * be tried for many keys. IndexKeys lists the line's keys, which lets Lacks and FirstIsNot turn a
 * read away without scanning. `value` points into `work` and holds only until the next read.
 */
#include "common/config_line.h"

#include <cstdio>
#include <cstring>

#include "common/ascii.h"
#include "common/owned_string.h"

namespace {

// strtok's rules on a cursor of our own: skip leading delimiters, cut the token at
// the next delimiter. (strtok itself keeps hidden state shared by every caller.)
char* NextToken(char** cursor, const char* delims) {
  // Cuts in place: "A=1" with "=" gives "A" and leaves the cursor on "1". At the end the cursor
  // stays on the terminator, so later calls return null too.
  char* p = *cursor;
  if (!p) return nullptr;
  p += std::strspn(p, delims);
  if (!*p) {
    *cursor = p;
    return nullptr;
  }
  char* end = p + std::strcspn(p, delims);
  if (*end) {
    *end = 0;
    *cursor = end + 1;
  } else {
    *cursor = end;
  }
  return p;
}

// Bracketed formats by number of values; one value also tries the bare form.
const char* const kIntFormats[] = {"(%d)", "(%d,%d)", "(%d,%d,%d)", "(%d,%d,%d,%d)"};
// Indexed by the count less one, so a table needs one entry per destination its reader offers.
const char* const kFloatFormats[] = {"(%f)",
                                     "(%f,%f)",
                                     "(%f,%f,%f)",
                                     "(%f,%f,%f,%f)",
                                     "(%f,%f,%f,%f,%f)",
                                     "(%f,%f,%f,%f,%f,%f)",
                                     "(%f,%f,%f,%f,%f,%f,%f)",
                                     "(%f,%f,%f,%f,%f,%f,%f,%f)"};
const char* const kDoubleFormats[] = {"(%lf)", "(%lf,%lf)", "(%lf,%lf,%lf)", "(%lf,%lf,%lf,%lf)"};

template <typename T, size_t N>
int Requested(T* const (&dests)[N]) {
  // A null between two destinations still counts: (a, null, c) asks for three values and the
  // second is discarded.
  int n = 0;
  for (size_t i = 0; i < N; ++i)
    if (dests[i]) n = static_cast<int>(i) + 1;
  return n;
}

// Scans `count` values of one kind into `out`; returns how many were assigned.
template <typename T>
int ScanValues(const char* value, const char* const* formats, const char* bare, int count, T* out) {
  // Eight addresses are passed whatever the format uses, so `out` must have eight elements.
  int got = std::sscanf(value, formats[count - 1], &out[0], &out[1], &out[2], &out[3], &out[4], &out[5],
                        &out[6], &out[7]);
  // "90" fails on the bracket, so a single value gets a second try without one.
  if (count == 1 && got < 1) got = std::sscanf(value, bare, &out[0]);
  return got < 0 ? 0 : got;
}

}  // namespace

int ConfigLine::Normalize() {
  // An index built earlier belongs to the previous text.
  keyCount_ = kNotIndexed;
  line[kLineChars - 1] = 0;  // a caller that filled the whole array still gets a text
  const char* src = line;
  while (AsciiIsSpace(*src)) ++src;

  char out[kLineChars];
  size_t n = 0;
  bool quoted = false;
  bool slash = false;  // the previous character was a slash
  bool commented = false;
  int depth = 0;
  for (; *src; ++src) {
    const char c = *src;
    // Quoted text keeps its case, blanks and double slashes.
    if (c == '"') {
      quoted = !quoted;
      slash = false;
      out[n++] = c;
      continue;
    }
    if (quoted) {
      out[n++] = c;
      continue;
    }
    if (c != '/') slash = false;
    if (c == '\r' || c == '\n') continue;
    if (c == '(' || c == ')') {
      depth += c == '(' ? 1 : -1;
      out[n++] = c;
      continue;
    }
    if (c == '/') {
      if (slash) {
        --n;  // the first slash of the pair
        commented = true;
        break;
      }
      slash = true;
      out[n++] = c;
      continue;
    }
    // MatchKey ends a value at the first blank after it, so "(1, 2, 3)" has to become "(1,2,3)" to
    // be read whole.
    if (depth != 0 && AsciiIsSpace(c)) continue;
    out[n++] = AsciiToUpper(c);
  }
  while (n > 0 && out[n - 1] == ' ') --n;
  out[n] = 0;
  std::memcpy(line, out, n + 1);

  if (commented) return n == 0 ? kCommentOnly : kContent;
  if (n == 0) return kEmpty;
  return line[n - 1] == '}' ? kEndOfBlock : kContent;
}

// The keys MatchKey would meet, in its order and cut by its rules.
void ConfigLine::IndexKeys() {
  std::memcpy(keyText_, line, kLineChars);
  keyText_[kLineChars - 1] = 0;
  keyCount_ = 0;
  char* cursor = keyText_;
  for (char* token = NextToken(&cursor, "="); token; token = NextToken(&cursor, "=")) {
    if (keyCount_ == kMaxKeys) {
      keyCount_ = kNotIndexed;  // cannot happen on a cut line; reads then scan as before
      return;
    }
    keyAt_[keyCount_++] = static_cast<uint16_t>(token - keyText_);
    // "A=1 B=2" must yield A and B just as MatchKey walks it, or Lacks would turn away a key that
    // is there.
    NextToken(&cursor, " ");  // that pair's value
  }
}

bool ConfigLine::Lacks(const char* key) const {
  // Without an index the answer is unknown, and false sends the caller on to scan.
  if (keyCount_ == kNotIndexed) return false;
  for (int i = 0; i < keyCount_; ++i)
    if (AsciiEqualNoCase(keyText_ + keyAt_[i], key)) return false;
  return true;
}

bool ConfigLine::FirstIsNot(const char* key) const {
  if (keyCount_ == kNotIndexed) return false;
  return keyCount_ == 0 || !AsciiEqualNoCase(keyText_ + keyAt_[0], key);
}

bool ConfigLine::MatchKey(const char* key) {
  if (!key || Lacks(key)) return false;
  std::memcpy(work, line, kLineChars);
  work[kLineChars - 1] = 0;
  char* cursor = work;
  char* token = NextToken(&cursor, "=");
  while (token) {
    if (AsciiEqualNoCase(token, key)) {
      value = NextToken(&cursor, " ");
      // A key with nothing after it counts as not found.
      return value != nullptr;
    }
    NextToken(&cursor, " ");  // that pair's value
    token = NextToken(&cursor, "=");
  }
  return false;
}

bool ConfigLine::ReadString(const char* key, char* dest, size_t dest_size) {
  if (!key || !dest || dest_size == 0 || FirstIsNot(key)) return false;
  std::memcpy(work, line, kLineChars);
  work[kLineChars - 1] = 0;
  char* cursor = work;
  char* token = NextToken(&cursor, "=");
  // Only the line's first key is tested, because a quoted text may itself hold blanks and equals
  // signs at which MatchKey would split it.
  if (!token || !AsciiEqualNoCase(token, key)) return false;
  char* text = NextToken(&cursor, "\"");
  // An empty pair of quotes leaves no token, so it is reported as false and `dest` stays
  // unchanged.
  if (!text) return false;
  CopyCut(dest, dest_size, text);
  return true;
}

bool ConfigLine::ReadNamePair(const char* key, char* first, size_t first_size, char* second,
                              size_t second_size) {
  if (!MatchKey(key)) return false;
  char parts[kLineChars];
  CopyCut(parts, sizeof parts, value);
  char* cursor = parts;
  char* a = NextToken(&cursor, ",");
  if (a && first && first_size > 0) {
    CopyCut(first, first_size, a);
    AsciiUpperInPlace(first);
  }
  char* b = a ? NextToken(&cursor, ",") : nullptr;
  if (b && second && second_size > 0) {
    CopyCut(second, second_size, b);
    AsciiUpperInPlace(second);
  }
  // True even when the second name is missing; `second` is then left as it was.
  return true;
}

bool ConfigLine::ReadInts(const char* key, int32_t* a, int32_t* b, int32_t* c, int32_t* d) {
  int32_t* const dests[] = {a, b, c, d};
  const int count = Requested(dests);
  if (count == 0 || !MatchKey(key)) return false;
  int tmp[8] = {};
  const int got = ScanValues(value, kIntFormats, "%d", count, tmp);
  // Values read are stored even when some are missing: "(4,5)" for three destinations sets two and
  // returns false. Surplus values are ignored, so "(1,2,3)" can fill two.
  for (int i = 0; i < got && i < count; ++i)
    if (dests[i]) *dests[i] = tmp[i];
  return got == count;
}

bool ConfigLine::ReadBools(const char* key, bool* a, bool* b, bool* c, bool* d) {
  bool* const dests[] = {a, b, c, d};
  const int count = Requested(dests);
  if (count == 0 || !MatchKey(key)) return false;
  int tmp[8] = {};
  const int got = ScanValues(value, kIntFormats, "%d", count, tmp);
  // A nonzero number is true: "(0,2)" gives false and true.
  for (int i = 0; i < got && i < count; ++i)
    if (dests[i]) *dests[i] = tmp[i] != 0;
  return got == count;
}

bool ConfigLine::ReadFloats(const char* key, float* a, float* b, float* c, float* d, float* e, float* f,
                            float* g, float* h) {
  float* const dests[] = {a, b, c, d, e, f, g, h};
  const int count = Requested(dests);
  if (count == 0 || !MatchKey(key)) return false;
  float tmp[8] = {};
  const int got = ScanValues(value, kFloatFormats, "%f", count, tmp);
  for (int i = 0; i < got && i < count; ++i)
    if (dests[i]) *dests[i] = tmp[i];
  return got == count;
}

bool ConfigLine::ReadDoubles(const char* key, double* a, double* b, double* c, double* d) {
  double* const dests[] = {a, b, c, d};
  const int count = Requested(dests);
  if (count == 0 || !MatchKey(key)) return false;
  double tmp[8] = {};
  // sscanf needs %lf for a double, hence a table apart from the float one.
  const int got = ScanValues(value, kDoubleFormats, "%lf", count, tmp);
  for (int i = 0; i < got && i < count; ++i)
    if (dests[i]) *dests[i] = tmp[i];
  return got == count;
}
