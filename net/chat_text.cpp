/*
 * Filters text byte by byte into new strings, so the caller's buffer is never changed; null gives
 * an empty string.
 */
#include "net/chat_text.h"

#include <cstring>

namespace chat {

std::string CleanPeerText(const char* text, size_t length, size_t bound) {
  std::string out;
  if (!text) return out;
  // The read stops at the smaller limit, so a fixed field without a terminating zero is not
  // overrun.
  const size_t n = strnlen(text, length < bound ? length : bound);
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    // As a signed char, bytes from 128 up would be negative and dropped as controls.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 32 || c == 127) continue;
    out.push_back(static_cast<char>(c));
  }
  return out;
}

std::string CleanName(const char* name, size_t field) {
  return CleanPeerText(name, field, field < kMaxName ? field : kMaxName);
}

std::string TerminalSafe(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 32 || c == 127) continue;
    out.push_back(c >= 128 && c <= 159 ? '?' : ch);
  }
  return out;
}

}  // namespace chat
