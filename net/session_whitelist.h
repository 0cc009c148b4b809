// What a host takes from a client: the kinds of message a client may send, at the
// lengths they have, about its own car only; and the per-node drop counters that
// tell the operator who sent the rest.
#pragma once
#include <cstddef>
#include <cstdint>

struct EventMessage;

enum class SenderDrop : uint8_t {
  kBadSize,      // bytes received differ from 8 + the length field, or over 196
  kBadLength,    // a session subtype at a length its row does not allow
  kNotFinite,    // a time word that is not a finite number
  kUnreliable,   // a guaranteed message that did not come on the sender's TCP connection
  kNotAllowed,   // a kind a client may not send
  kOtherCar,     // about a car that is not the sender's own, or sent without a place
  kBooted,       // from a node that is being booted
  kCount
};
const char* SenderDropName(SenderDrop cause);

// The payload lengths a session subtype (category 4) may have on the wire; subtypes
// without a row of their own take any length.
bool SessionLengthAllowed(int32_t subtype, int32_t length);

// May a client with this place (-1 none) send the message? `compact_state` is true on
// the wire, where a full vehicle state has its 40-byte form, false for the 52-byte
// form inside the program. The slot is the one the host wrote (the sender's place).
// False with the cause when not.
bool ClientMaySend(const EventMessage& m, int32_t place, bool compact_state, SenderDrop* cause);

// Drops per node and cause. Each (node, cause) pair logs at most one line every 10 s
// with the count since its last line; the sink must not block.
class SenderDropCounter {
 public:
  using LineSink = void (*)(const char* text, size_t length);
  static constexpr int32_t kNodes = 64;  // distinct nodes tracked; the rest share one entry
  static constexpr int64_t kLineInterval_us = 10'000'000;

  void Count(int32_t node_id, SenderDrop cause, int64_t now_us);
  uint64_t Dropped(int32_t node_id, SenderDrop cause) const;
  uint64_t Total() const { return total_; }
  // One line per node with drops, at the session's end.
  void WriteSummary();
  void SetSink(LineSink sink) { sink_ = sink; }
  void Clear();

 private:
  struct Entry {
    int32_t node = -1;
    uint64_t count[static_cast<int>(SenderDrop::kCount)] = {};
    uint64_t unreported[static_cast<int>(SenderDrop::kCount)] = {};
    int64_t lastLine_us[static_cast<int>(SenderDrop::kCount)] = {};
    bool logged[static_cast<int>(SenderDrop::kCount)] = {};
  };
  Entry* Find(int32_t node_id, bool add);
  void Write(const char* text);

  Entry entries_[kNodes + 1];  // the last is shared by nodes beyond kNodes
  uint64_t total_ = 0;
  LineSink sink_ = nullptr;
};

// Posts a line to standard error through the transport's non-blocking log writer.
void PostNetLogLine(const char* text, size_t length);
