// What NetComm uses of the packet transport, as one small interface: the session
// calls, sends and receives, the node records and the published description. The
// program's link forwards to the transport's facade; tests use a fake.
#pragma once
#include <cstdint>

// The NodeInfo fields NetComm reads and writes.
struct HostDescription {
  char name[32] = {};
  uint8_t flag1 = 1;
  uint8_t maxNodes = 0;
  uint8_t dataLength = 0;
  uint8_t data[255] = {};
  uint16_t port = 0;  // host order
};

// What the transport reports back to NetComm.
class TransportEvents {
 public:
  virtual ~TransportEvents() = default;
  // Once per node, in node-table order, from inside ReportNodes (the caller's thread).
  virtual void OnNodeEntry(int32_t index, int32_t node_id, int32_t kind, const uint8_t* data, int32_t length) = 0;
  // A peer's clock request, on the transport's worker thread: the game time and
  // one data byte, the session type. True sends the answer.
  virtual bool OnClockRequest(int32_t node_id, double& value, uint8_t* data, int32_t& data_length) = 0;
  virtual void OnTransportClosing() = 0;
  // On a host, a member's new node data before it is stored and relayed (the
  // transport's worker thread); the bytes may be rewritten in place.
  virtual void OnMemberNodeData(int32_t /*node_id*/, uint8_t* /*data*/, int32_t /*length*/) {}
  // On a host, a join from this IPv4 address (host order), on the transport's worker
  // thread: 0 lets the join go on, else the refusal code to answer with.
  virtual int32_t OnJoinRequest(uint32_t /*ip*/) { return 0; }
};

class TransportLink {
 public:
  // Receive results.
  static constexpr int32_t kReceived = 0;
  static constexpr int32_t kNoPayload = 1;
  static constexpr int32_t kTooLong = 4;
  static constexpr int32_t kNothing = 11;
  // GetState values.
  enum State : int32_t { kIdle = 0, kJoinSent = 1, kConnected = 2, kJoined = 3, kHosting = 4 };

  virtual ~TransportLink() = default;
  // 0 hosting, 6 a socket could not be bound. Joins stay closed until SetJoinable.
  virtual int32_t Host(const uint8_t (&identity)[48], const HostDescription& description, const char* password) = 0;
  virtual void SetPassword(const char* password) = 0;
  virtual void SetJoinable(bool joinable) = 0;
  virtual int32_t Leave() = 0;
  virtual int32_t GetState() = 0;
  // node_id -1 sends to every node. 0, or 10 when no packet could be taken.
  virtual int32_t Send(const uint8_t* data, int32_t length, int32_t node_id, bool reliable, int32_t channel,
                       int32_t value, bool immediate) = 0;
  virtual void Flush(int32_t min_length) = 0;
  virtual int32_t SetBundleLimit(int32_t bytes) = 0;
  // `length`: in the capacity, out the message length. See the result constants.
  // `reliable`: the message came reliably, on the sender's own TCP connection.
  virtual int32_t Receive(uint8_t* buffer, int32_t& length, int32_t& sender_id, bool& reliable) = 0;
  // 0 when the join was sent (GetState then goes to 3, or to 0 with a refusal).
  virtual int32_t Join(const char* address, const char* password) = 0;
  // The host's refusal of the last join: 0 none, 1 other, 2 titles differ, 3 full,
  // 4 closed to joins, 5 wrong password.
  virtual int32_t GetJoinRefusal() = 0;
  virtual int32_t GetOwnNodeIndex() = 0;
  virtual void SendClockRequest() = 0;
  // True when a new answer to our clock request came since the last call: the
  // peer's clock as estimated now, and the answer's data (valid until the next call).
  virtual bool GetClockReply(double& estimate, const uint8_t*& data, int32_t& length) = 0;
  // A host removes a member: its connection closes and the others are told.
  virtual bool RemoveNode(int32_t node_id) = 0;
  // The node's address as "a.b.c.d:port" (its TCP peer); false when it has none.
  virtual bool GetNodeAddress(int32_t /*node_id*/, char* /*text*/, int32_t /*size*/) { return false; }
  // Calls TransportEvents::OnNodeEntry for every node.
  virtual void ReportNodes() = 0;
  virtual int32_t GetOwnNodeId() = 0;
  virtual void SetOwnNodeData(const uint8_t* data, int32_t length) = 0;
  // 0 copied, 1 none (no data, or the capacity is smaller).
  virtual int32_t GetOwnNodeData(uint8_t* buffer, int32_t capacity, int32_t& length) = 0;
  virtual void SetLocalNodeInfo(const HostDescription& description) = 0;
  virtual void GetLocalNodeInfo(HostDescription& description) = 0;
  // The ports the session's sockets are bound to (the next free ones from the base port).
  virtual void GetPorts(int32_t& udp_port, int32_t& tcp_port) = 0;
  virtual bool Suspend() = 0;
  virtual bool Resume() = 0;
};

struct TransportLinkParams {
  uint16_t basePort = 3397;
  char title[32] = {};
};

// Makes the program's transport; null when it cannot start. Tests install a
// factory of their own; null puts the program's back.
using TransportFactory = TransportLink* (*)(const TransportLinkParams& params, TransportEvents* events);
void SetTransportFactory(TransportFactory factory);
// A factory whose transport never starts (unit tests that must open no socket).
TransportLink* MakeNoTransport(const TransportLinkParams& params, TransportEvents* events);
TransportLink* CreateTransportLink(const TransportLinkParams& params, TransportEvents* events);
// Deletes the link (the transport reports its closing first); the pointer becomes null.
void DestroyTransportLink(TransportLink*& link);
