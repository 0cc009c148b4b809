#include "net/chat_text.h"

#include <cstring>

namespace chat {

std::string CleanPeerText(const char* text, size_t length, size_t bound) {
  std::string out;
  if (!text) return out;
  const size_t n = strnlen(text, length < bound ? length : bound);
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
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

bool LineLimiter::Allow(int32_t node_id, int64_t now_us) {
  // The node's entry, else a free one, else the one idle longest: nodes come and go
  // over a long session, and a newcomer never shares a flooder's allowance.
  Entry* e = nullptr;
  Entry* oldest = &entries_[0];
  for (Entry& x : entries_) {
    if (x.node == node_id) {
      e = &x;
      break;
    }
    if (x.node == -1 || (oldest->node != -1 && x.last_us < oldest->last_us)) oldest = &x;
  }
  if (!e) {
    e = oldest;
    *e = Entry{node_id, kBurst, now_us};
  }
  const double since_s = now_us > e->last_us ? static_cast<double>(now_us - e->last_us) * 1e-6 : 0.0;
  e->last_us = now_us > e->last_us ? now_us : e->last_us;
  e->tokens += since_s * kPerSecond;
  if (e->tokens > kBurst) e->tokens = kBurst;
  if (e->tokens < 1.0) {
    ++dropped;
    return false;
  }
  e->tokens -= 1.0;
  return true;
}

void LineLimiter::Clear() {
  for (Entry& e : entries_) e = Entry{};
  dropped = 0;
}

}  // namespace chat
