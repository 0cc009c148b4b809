// Everything a host keeps about one node, from its admission to its removal: the
// drops it caused, its chat pacing, its data-file check turn, its relay budgets, its
// verify deadline and its boot. One record per node id, so one node's figures never
// leak into another's however many come and go in a session.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "net/session_whitelist.h"
#include "race/event_message.h"

// A token bucket: a burst, then a steady rate. Starts full.
struct TokenBucket {
  double tokens = -1.0;  // below 0: not started
  int64_t last_us = 0;
  // True when one more item may pass at now_us.
  bool Take(int64_t now_us, double per_second, double burst);
};

// The kinds of message a client may send about its own car that the host passes on,
// each with a budget of its own sized well above honest play.
enum class RelayClass : uint8_t {
  kCarState,  // 1/0, 1/7: the car's own states
  kPose,      // 1/4-1/6: poses of the car's torn-off parts
  kSpark,     // category 2: the car's sparks, sounds and marks
  kReport,    // category 4: its crossings, penalties, retirement and line-up requests
  kPit,       // category 6: its pit messages
  kCount,
  kNone = kCount  // not budgeted here (chat and the session subtypes have their own rules)
};
RelayClass RelayClassOf(int32_t category, int32_t subtype);
const char* RelayClassName(RelayClass c);
struct RelayBudgetRow {
  double perSecond;
  double burst;
};
// The budget of each class (messages a second, burst).
RelayBudgetRow RelayBudgetOf(RelayClass c);

struct PeerState {
  static constexpr int32_t kDropCauses = static_cast<int32_t>(SenderDrop::kCount);
  static constexpr int32_t kRelayClasses = static_cast<int32_t>(RelayClass::kCount);

  int32_t node = -1;
  int64_t admitted_us = 0;
  // Ready record with a place in the host's map: the verify deadline no longer runs.
  bool verified = false;
  // The boot, once asked for; the node is removed a second later.
  bool booted = false;
  int64_t booted_us = 0;
  // What the receive step dropped, per cause, and the pacing of their lines.
  uint64_t drops[kDropCauses] = {};
  uint64_t unreported[kDropCauses] = {};
  int64_t lastLine_us[kDropCauses] = {};
  bool logged[kDropCauses] = {};
  TokenBucket chat;
  // The last data-file check reply compared (checked false: none yet), and the newest
  // reply that waits for the node's car (a reply is compared only against a car).
  bool checked = false;
  int64_t lastCheck_us = 0;
  bool checkPending = false;
  EventMessage pendingCheck;
  TokenBucket relay[kRelayClasses];
};

// Counts a node's drops in its record. Each (node, cause) pair logs at most one line
// every 10 s with the count since its last line; the sink must not block.
class SenderDropCounter {
 public:
  using LineSink = void (*)(const char* text, size_t length);
  static constexpr int64_t kLineInterval_us = 10'000'000;

  // A node without a record (none could be made) is counted in the total alone.
  void Count(PeerState* peer, int32_t node_id, SenderDrop cause, int64_t now_us);
  uint64_t Total() const { return total_; }
  // One line for the node when it has drops (at the session's end).
  void WriteSummary(const PeerState& peer);
  void SetSink(LineSink sink) { sink_ = sink; }
  void Clear() { total_ = 0; }
  // Any other line a peer caused, to the same sink.
  void Write(const char* text);

 private:
  uint64_t total_ = 0;
  LineSink sink_ = nullptr;
};

// The host's records, one per node id; a node's record goes with the node.
class PeerTable {
 public:
  PeerTable() { peers_.reserve(kMaxPeers); }
  // More than the transport can have at once (node counts travel in 8 bits).
  static constexpr size_t kMaxPeers = 256;
  PeerState* Find(int32_t node_id);
  const PeerState* Find(int32_t node_id) const;
  // The node's record, made at its first sight; null only beyond kMaxPeers.
  PeerState* Get(int32_t node_id, int64_t now_us);
  void Drop(int32_t node_id);
  void Clear() { peers_.clear(); }
  std::vector<PeerState>& All() { return peers_; }
  const std::vector<PeerState>& All() const { return peers_; }

 private:
  std::vector<PeerState> peers_;
};
