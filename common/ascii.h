// Character classes and case mapping in the C locale's rules, whatever locale the
// process runs in. Safe for every byte value, including those of 128 and more.
#pragma once

inline bool AsciiIsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
inline bool AsciiIsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool AsciiIsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool AsciiIsAlnum(char c) { return AsciiIsDigit(c) || AsciiIsAlpha(c); }
inline bool AsciiIsXDigit(char c) {
  return AsciiIsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline char AsciiToUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
inline char AsciiToLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Case-insensitive equality of two texts (ASCII letters only fold).
inline bool AsciiEqualNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (AsciiToUpper(*a) != AsciiToUpper(*b)) return false;
    if (*a == 0) return true;
  }
}
// Whether `text` begins with `prefix`, ASCII letters folded (an empty prefix always).
inline bool AsciiStartsWithNoCase(const char* text, const char* prefix) {
  for (; *prefix; ++text, ++prefix)
    if (AsciiToUpper(*text) != AsciiToUpper(*prefix)) return false;  // also at text's end
  return true;
}
// Whether `needle` occurs in `hay`, ASCII letters folded (an empty needle always).
inline bool AsciiContainsNoCase(const char* hay, const char* needle) {
  if (!*needle) return true;
  for (; *hay; ++hay)
    if (AsciiStartsWithNoCase(hay, needle)) return true;
  return false;
}
// Upper-cases a text in place.
inline void AsciiUpperInPlace(char* text) {
  for (; text && *text; ++text) *text = AsciiToUpper(*text);
}
