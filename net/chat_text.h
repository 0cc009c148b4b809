// Peer text as it may be shown, logged or relayed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace chat {

inline constexpr size_t kMaxChat = 127;
inline constexpr size_t kMaxName = 31;
// The chat list's and the operator's chat view's bounds.
inline constexpr size_t kChatListLines = 64;
inline constexpr size_t kChatViewLines = 128;

// The first `bound` bytes of `text` (up to its first zero, at most `length`), without
// control characters (0-31 and 127).
std::string CleanPeerText(const char* text, size_t length, size_t bound);
// A name from a fixed record field, cleaned the same way.
std::string CleanName(const char* name, size_t field);
// A line for a terminal: bytes 128-159 print as "?" (some terminals take them as controls),
// other control characters are removed.
std::string TerminalSafe(const std::string& text);

// The host's pacing of a node's chat lines: a burst, then a few a second.
inline constexpr double kLinesPerSecond = 3.0;
inline constexpr double kLineBurst = 6.0;

}  // namespace chat
