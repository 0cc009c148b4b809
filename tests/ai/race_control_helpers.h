// Small readers the race-control tests share: message bytes as hex, the race-control
// messages posted so far, the lines shown.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "presentation/message_display.h"
#include "race/event_message.h"
#include "race/event_queue.h"

namespace aitest {

inline std::string Hex(const uint8_t* p, int n) {
  std::string out;
  char b[4];
  for (int i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
    out += b;
  }
  return out;
}

// The payload's bytes.
inline std::string Hex(const EventMessage& m) { return Hex(m.payload, m.Length()); }

// The outgoing race-control messages of one subtype, the queue left as it was.
inline std::vector<EventMessage> Posted(int subtype) {
  std::vector<EventMessage> out;
  EventMessage m;
  gOutgoingQueue.Rewind();
  while (gOutgoingQueue.Peek(&m))
    if (m.Category() == 4 && m.Subtype() == subtype) out.push_back(m);
  return out;
}

inline int ShownCount(const std::string& text) {
  int n = 0;
  for (const auto& l : gMessageDisplay.Lines())
    if (l.text == text) ++n;
  return n;
}

inline bool Shown(const std::string& text) { return ShownCount(text) > 0; }

}  // namespace aitest
