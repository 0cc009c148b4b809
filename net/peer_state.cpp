/*
 * Limits and records what each node sends: a message is sorted into a relay class, the class gives
 * a rate and burst, and a token bucket in the node's record decides whether one more may pass.
 * Drops are counted in that same record, which also paces the log lines about them. The table caps
 * its size at the capacity it reserves, so adding a record does not move the others; dropping one
 * does.
 */
#include "net/peer_state.h"

#include <cstdio>
#include <cstring>

#include "race/event_message.h"

bool TokenBucket::Take(int64_t now_us, double per_second, double burst) {
  if (tokens < 0.0) {
    tokens = burst;
    last_us = now_us;
  }
  // A clock reading at or before the last one adds nothing and leaves last_us alone, so no
  // interval is credited twice. With 2 a second and a burst of 8, eight items pass at once, then
  // half a second earns 0.5 * 2 = 1 token for the next.
  if (now_us > last_us) {
    tokens += static_cast<double>(now_us - last_us) * 1e-6 * per_second;
    last_us = now_us;
  }
  if (tokens > burst) tokens = burst;
  if (tokens < 1.0) return false;
  tokens -= 1.0;
  return true;
}

RelayClass RelayClassOf(int32_t category, int32_t subtype) {
  switch (category) {
    case event::kVehicleState:
      if (subtype == 0 || subtype == 7) return RelayClass::kCarState;
      return subtype >= 4 && subtype <= 6 ? RelayClass::kPose : RelayClass::kNone;
    case event::kVehicleEvent: return RelayClass::kSpark;
    case event::kRaceControl:
      switch (subtype) {
        case 8: case 23: case 24: case 26: case 27: case 28: case 41: case 43: case 44: case 45:
          return RelayClass::kReport;
        default: return RelayClass::kNone;
      }
    case event::kPit: return RelayClass::kPit;
    default: return RelayClass::kNone;
  }
}

const char* RelayClassName(RelayClass c) {
  switch (c) {
    case RelayClass::kCarState: return "car states";
    case RelayClass::kPose: return "part poses";
    case RelayClass::kSpark: return "sparks and car sounds";
    case RelayClass::kReport: return "race-control reports";
    case RelayClass::kPit: return "pit messages";
    default: return "?";
  }
}

RelayBudgetRow RelayBudgetOf(RelayClass c) {
  // Honest play: states at the car's send rate (at most 32 a second), 18 torn-off
  // parts at most, a few sparks a second in contact, three crossings a lap with the
  // odd penalty or retirement, a pit stop's request and repair. Each row leaves
  // several times that; a burst covers a frame's catch-up after a stall.
  switch (c) {
    case RelayClass::kCarState: return {128.0, 256.0};
    case RelayClass::kPose: return {360.0, 720.0};
    case RelayClass::kSpark: return {64.0, 128.0};
    case RelayClass::kReport: return {4.0, 24.0};
    case RelayClass::kPit: return {2.0, 8.0};
    // A zero burst never reaches the one token that Take needs, so a class without a row is
    // refused.
    default: return {0.0, 0.0};
  }
}

PeerState* PeerTable::Find(int32_t node_id) {
  for (PeerState& p : peers_)
    if (p.node == node_id) return &p;
  return nullptr;
}

const PeerState* PeerTable::Find(int32_t node_id) const {
  for (const PeerState& p : peers_)
    if (p.node == node_id) return &p;
  return nullptr;
}

PeerState* PeerTable::Get(int32_t node_id, int64_t now_us) {
  if (PeerState* p = Find(node_id)) return p;
  // At the cap this returns null instead of growing, because reallocation would invalidate the
  // record pointers callers hold.
  if (peers_.size() >= kMaxPeers) return nullptr;
  peers_.emplace_back();
  peers_.back().node = node_id;
  peers_.back().admitted_us = now_us;
  return &peers_.back();
}

void PeerTable::Drop(int32_t node_id) {
  for (size_t i = 0; i < peers_.size(); ++i) {
    if (peers_[i].node != node_id) continue;
    // The last record fills the gap, so order is not kept, and pointers to the dropped or the last
    // record must not be used afterwards.
    peers_[i] = peers_.back();
    peers_.pop_back();
    return;
  }
}

void SenderDropCounter::Count(PeerState* peer, int32_t node_id, SenderDrop cause, int64_t now_us) {
  const int c = static_cast<int>(cause);
  if (c < 0 || c >= PeerState::kDropCauses) return;
  ++total_;
  if (!peer) return;
  ++peer->drops[c];
  ++peer->unreported[c];
  // The first drop of a cause is logged at once; later ones within the interval only add to
  // unreported. The next drop after it logs them all, itself included.
  if (peer->logged[c] && now_us - peer->lastLine_us[c] < kLineInterval_us) return;
  char line[192];
  std::snprintf(line, sizeof line, "netcomm: dropped %llu message(s) from node %d: %s\n",
                static_cast<unsigned long long>(peer->unreported[c]), node_id, SenderDropName(cause));
  Write(line);
  peer->logged[c] = true;
  peer->lastLine_us[c] = now_us;
  peer->unreported[c] = 0;
}

void SenderDropCounter::WriteSummary(const PeerState& peer) {
  uint64_t sum = 0;
  // Sums drops rather than unreported, so messages already logged are included.
  for (uint64_t n : peer.drops) sum += n;
  if (!sum) return;
  char line[192];
  std::snprintf(line, sizeof line, "netcomm: %llu message(s) from node %d were dropped this session\n",
                static_cast<unsigned long long>(sum), peer.node);
  Write(line);
}

void SenderDropCounter::Write(const char* text) {
  if (sink_) sink_(text, std::strlen(text));
  else PostNetLogLine(text, std::strlen(text));
}
