// Text helpers of the probe programs that print our encodings for outside checks.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace probe_text {

// Lower-case hex of n bytes.
inline std::string Hex(const uint8_t* p, int n) {
  std::string s;
  char b[3];
  for (int i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

// n numbers separated by blanks from text; false when one is missing.
inline bool ReadNumbers(const char* text, double* out, int n) {
  const char* p = text;
  for (int i = 0; i < n; ++i) {
    char* end = nullptr;
    out[i] = std::strtod(p, &end);
    if (end == p) return false;
    p = end;
  }
  return true;
}

}  // namespace probe_text
