#include "presentation/message_display.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

MessageDisplay gMessageDisplay;

namespace {
constexpr size_t kMaxLines = 8;

bool ContainsNoCase(const std::string& hay, const char* needle) {
  const size_t n = std::strlen(needle);
  if (n > hay.size()) return false;
  for (size_t i = 0; i + n <= hay.size(); ++i)
    if (strncasecmp(hay.c_str() + i, needle, n) == 0) return true;
  return false;
}
}  // namespace

void MessageDisplay::PostMessageLine(const char* text, int32_t level, uint32_t colour, bool) {
  if (!text) return;
  if (lines_.size() == kMaxLines) lines_.erase(lines_.begin());
  lines_.push_back({text, level, colour});
}

void MessageDisplay::RemoveLine(const char* text, bool containing) {
  if (!text) return;
  lines_.erase(std::remove_if(lines_.begin(), lines_.end(),
                              [&](const Line& l) { return containing ? ContainsNoCase(l.text, text) : l.text == text; }),
               lines_.end());
}
