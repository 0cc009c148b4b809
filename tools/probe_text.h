// Text helpers of the probe programs that print our encodings for outside checks.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "race/event_message.h"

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

// A message as it travels: its header and time words, then `payload` bytes, in hex.
inline std::string MessageHex(const EventMessage& m, int payload) {
  uint8_t bytes[8 + sizeof m.payload];
  if (payload < 0 || payload > static_cast<int>(sizeof m.payload)) payload = 0;
  std::memcpy(bytes, &m.header, 4);
  std::memcpy(bytes + 4, &m.word1, 4);
  std::memcpy(bytes + 8, m.payload, static_cast<size_t>(payload));
  return Hex(bytes, 8 + payload);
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

// Calls each(line, number) for every line of standard input but blank ones and
// those starting with '#'; lines are numbered from 1.
template <typename Each>
void ForEachInputLine(Each each) {
  char line[2048];
  int n = 0;
  while (std::fgets(line, sizeof line, stdin)) {
    ++n;
    if (line[0] == '#' || line[0] == '\n') continue;
    each(line, n);
  }
}

// Hands each input line's first word and the rest to line(word, rest); a line it does
// not understand (false) is reported on standard error. Returns 1 when any was not.
template <typename Line>
int ForEachWordLine(Line line) {
  int status = 0;
  ForEachInputLine([&](char* text, int n) {
    char word[16] = {};
    int used = 0;
    if (std::sscanf(text, "%15s%n", word, &used) != 1) return;
    if (!line(word, text + used)) {
      std::fprintf(stderr, "line %d not understood\n", n);
      status = 1;
    }
  });
  std::fflush(stdout);
  return status;
}

}  // namespace probe_text
