// A transport that records what NetComm asks of it and answers from scripted state.
#pragma once
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "net/transport_link.h"
#include "race/event_message.h"

// One entry of the scripted node list. For the fake's own id, ReportNodes passes ownData instead
// of `data`, so `data` matters only for the other nodes.
struct FakeNode {
  int32_t id;
  int32_t kind;
  std::vector<uint8_t> data;
};

// One Send call: a copy of its bytes, since the caller's buffer may be reused, and the arguments
// that came with it.
struct SentMessage {
  std::vector<uint8_t> bytes;
  int32_t node_id;
  bool reliable;
  int32_t channel;
  bool immediate;
  int32_t value;
  EventMessage Decoded() const {
    EventMessage m;
    EventMessage::FromBytes(bytes.data(), bytes.size(), -1, &m);
    return m;
  }
};

// A message waiting in the fake's incoming queue: its bytes, its sender and whether
// it came reliably.
struct FakeIncoming {
  // Not explicit, so a test can push a bare byte vector onto `incoming`. The default sender 2
  // differs from id 1, which Host takes for the fake itself.
  FakeIncoming(std::vector<uint8_t> b, int32_t s = 2, bool r = true) : bytes(std::move(b)), sender(s), reliable(r) {}
  std::vector<uint8_t> bytes;
  int32_t sender;
  bool reliable;
};

// Runs without a thread or socket: each call answers at once from the public fields. Tests set
// some of these beforehand as a script (hostResult, joinResult, nodes, incoming) and read others
// afterwards as a record (sent, removed, the counters).
class FakeTransport : public TransportLink {
 public:
  explicit FakeTransport(TransportEvents* events_in) : events(events_in) {}

  int32_t Host(const uint8_t (&)[48], const HostDescription& d, const char* password) override {
    ++hostCalls;
    // A scripted failure returns before anything but the counter changes, so the state, the
    // password and the node list stay as they were.
    if (hostResult != 0) return hostResult;
    local = d;
    hostPassword = password ? password : "";
    state = kHosting;
    // A new session starts closed to joins; `joinable` turns true only through a later
    // SetJoinable, which lets a test see whether NetComm opened it.
    joinable = false;
    ownId = 1;
    // The own node goes in front of nodes a test has already listed, so GetOwnNodeIndex gives 0
    // after hosting.
    nodes.insert(nodes.begin(), FakeNode{1, 2, ownData});
    return 0;
  }
  void SetPassword(const char* p) override { hostPassword = p ? p : ""; }
  void SetJoinable(bool j) override { joinable = j; }
  // Changes only the counter and the state. The nodes, the sent messages and the password stay
  // readable after the session has ended.
  int32_t Leave() override {
    ++leaveCalls;
    state = kIdle;
    return 1;
  }
  int32_t GetState() override { return state; }
  int32_t Send(const uint8_t* data, int32_t length, int32_t node_id, bool reliable, int32_t channel, int32_t value,
               bool immediate) override {
    sent.push_back({std::vector<uint8_t>(data, data + length), node_id, reliable, channel, immediate, value});
    return 0;
  }
  void Flush(int32_t) override { ++flushes; }
  // Returns the limit now in force, capped at 1024: asking for 472 gives 472, asking for 4000
  // gives 1024.
  int32_t SetBundleLimit(int32_t bytes) override { return bundleLimit = bytes < 1024 ? bytes : 1024; }
  // `length` holds the buffer's capacity on entry and the message's size on return. It changes
  // only with kReceived, as do `sender` and `reliable`: a 300-byte message against a length of 255
  // gives kTooLong and leaves all three alone.
  int32_t Receive(uint8_t* buffer, int32_t& length, int32_t& sender, bool& reliable) override {
    if (incoming.empty()) return kNothing;
    FakeIncoming in = incoming.front();
    incoming.pop_front();
    const std::vector<uint8_t>& m = in.bytes;
    // As the transport does: the message is gone whatever the result.
    if (static_cast<int32_t>(m.size()) > length) return kTooLong;
    if (m.empty()) return kNoPayload;
    std::memcpy(buffer, m.data(), m.size());
    length = static_cast<int32_t>(m.size());
    sender = in.sender;
    reliable = in.reliable;
    return kReceived;
  }
  // The address and password are recorded even when joinResult refuses the join. Neither ownId nor
  // the node list changes, so a test that needs an own node on a client sets both itself.
  int32_t Join(const char* address, const char* password) override {
    joinAddress = address ? address : "";
    joinPassword = password ? password : "";
    if (joinResult == 0) state = kConnected;
    return joinResult;
  }
  int32_t GetJoinRefusal() override { return refusal; }
  // Gives a position in `nodes`, not an id, in the same numbering ReportNodes uses; -1 when ownId
  // is not listed.
  int32_t GetOwnNodeIndex() override {
    for (size_t i = 0; i < nodes.size(); ++i)
      if (nodes[i].id == ownId) return static_cast<int32_t>(i);
    return -1;
  }
  void SendClockRequest() override { ++clockRequests; }
  // Hands out the scripted answer once.
  bool GetClockReply(double& estimate, const uint8_t*& data, int32_t& length) override {
    if (!clockReplyWaiting) return false;
    clockReplyWaiting = false;
    estimate = clockReplyValue;
    // The pointer leads into clockReplyData, so it holds only until the next ScriptClockReply. An
    // empty answer gives null with length 0.
    data = clockReplyData.empty() ? nullptr : clockReplyData.data();
    length = static_cast<int32_t>(clockReplyData.size());
    return true;
  }
  void ScriptClockReply(double value, std::vector<uint8_t> data) {
    clockReplyWaiting = true;
    clockReplyValue = value;
    clockReplyData = std::move(data);
  }
  bool RemoveNode(int32_t node_id) override {
    // Recorded before the search, so a request for an unknown id shows up in `removed` too, though
    // the call returns false.
    removed.push_back(node_id);
    for (size_t i = 0; i < nodes.size(); ++i) {
      if (nodes[i].id != node_id) continue;
      nodes.erase(nodes.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
    return false;
  }
  // Every listed node has the address 10.0.0.<id>:<5000 + id>.
  bool GetNodeAddress(int32_t node_id, char* text, int32_t size) override {
    for (const FakeNode& n : nodes) {
      if (n.id != node_id) continue;
      std::snprintf(text, static_cast<size_t>(size), "10.0.0.%d:%d", node_id & 0xFF, 5000 + node_id);
      return true;
    }
    return false;
  }
  void ReportNodes() override {
    for (size_t i = 0; i < nodes.size(); ++i) {
      const FakeNode& n = nodes[i];
      // SetOwnNodeData replaces only ownData. The copy Host put in the list can be older, so the
      // own entry is reported from ownData.
      const std::vector<uint8_t>& data = n.id == ownId ? ownData : n.data;
      events->OnNodeEntry(static_cast<int32_t>(i), n.id, n.kind, data.data(), static_cast<int32_t>(data.size()));
    }
  }
  int32_t GetOwnNodeId() override { return ownId; }
  void SetOwnNodeData(const uint8_t* data, int32_t length) override { ownData.assign(data, data + length); }
  int32_t GetOwnNodeData(uint8_t* buffer, int32_t capacity, int32_t& length) override {
    // Returns 1 with `length` untouched when no data was set or it does not fit; 0 means it was
    // copied.
    if (ownData.empty() || static_cast<int32_t>(ownData.size()) > capacity) return 1;
    std::memcpy(buffer, ownData.data(), ownData.size());
    length = static_cast<int32_t>(ownData.size());
    return 0;
  }
  void SetLocalNodeInfo(const HostDescription& d) override {
    ++publishes;
    local = d;
  }
  void GetLocalNodeInfo(HostDescription& d) override { d = local; }
  void GetPorts(int32_t& udp_port, int32_t& tcp_port) override {
    udp_port = 13433;
    tcp_port = 13483;
  }
  bool Suspend() override { return ++suspends > 0; }
  bool Resume() override { return ++resumes > 0; }

  // Subtypes of the session messages sent, in order.
  std::vector<int32_t> SentSubtypes() const {
    std::vector<int32_t> out;
    for (const SentMessage& m : sent) out.push_back(m.Decoded().Subtype());
    return out;
  }

  TransportEvents* events;
  int32_t state = kIdle;
  int32_t hostResult = 0;
  int32_t hostCalls = 0;
  int32_t leaveCalls = 0;
  int32_t flushes = 0;
  int32_t publishes = 0;
  int32_t suspends = 0;
  int32_t resumes = 0;
  int32_t bundleLimit = 472;
  bool joinable = false;
  int32_t ownId = -1;
  std::string hostPassword;
  // What Host or SetLocalNodeInfo stored last and GetLocalNodeInfo hands back. A test can alter it
  // in between, for example setting dataLength to 0, to spoil the read-back.
  HostDescription local;
  std::vector<uint8_t> ownData;
  std::vector<FakeNode> nodes;
  std::deque<FakeIncoming> incoming;
  std::vector<SentMessage> sent;
  int32_t joinResult = 0;
  int32_t refusal = 0;
  int32_t clockRequests = 0;
  bool clockReplyWaiting = false;
  double clockReplyValue = 0.0;
  std::vector<uint8_t> clockReplyData;
  std::string joinAddress;
  std::string joinPassword;
  std::vector<int32_t> removed;
};

// Installs a factory that makes one FakeTransport and remembers it.
inline FakeTransport*& LastFakeTransport() {
  // A static local of an inline function is one object for the whole program, so each source file
  // including this header sees the same pointer. It is returned by reference so that
  // MakeFakeTransport can assign through it.
  static FakeTransport* last = nullptr;
  return last;
}
inline TransportLink* MakeFakeTransport(const TransportLinkParams&, TransportEvents* events) {
  // Each call replaces the remembered pointer, so fetch it after the gNetComm.Enter() that makes
  // the transport, not before.
  LastFakeTransport() = new FakeTransport(events);
  return LastFakeTransport();
}
