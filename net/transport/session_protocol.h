// The session protocol's admission and system messages, apart from the sockets:
// a joiner's password and place, its refusal, who may send what, what each system
// message kind does on arrival, and the records they keep (the password, the
// reply budgets a stranger draws on, the clock exchange, ping times, our host
// search and the hosts it found). The socket transport owns one, tells it who
// sent the message being handled, and lends it the node data exchange through
// `SessionSocketSide`.
//
// Files: session_admission.cpp (admission, who may send what),
// session_messages.cpp (the system messages, the reply budgets, found hosts).
#pragma once
#include <cstdint>

#include "net/transport/connection_table.h"
#include "net/transport/net_address.h"
#include "net/transport/node_info.h"
#include "net/transport/session_records.h"
#include "net/transport/transport_core.h"
#include "net/transport/transport_list.h"
#include "platform/source_budget.h"

// Where the message being handled came from, and what the socket side knew of
// its path.
struct SessionSender {
  NetAddress remote;
  bool tcp = false;          // came on a TCP connection
  bool has_conn = false;     // a connection has the address
  int32_t conn_node = -1;    // node linked to that connection
  bool join_link = false;
  bool password_seen = false;
  int32_t node_id = -1;      // the node whose connection has the address
  int32_t node_kind = 0;
};

// What admission and the system messages ask of the socket transport: its node
// data exchange, its local record and its membership steps.
class SessionSocketSide {
 public:
  virtual void Leave() = 0;
  virtual bool RemoveNode(int32_t id) = 0;
  virtual void SetLocalNodeInfo(const NodeInfo& info) = 0;
  virtual void GetLocalNodeInfo(NodeInfo& out) = 0;
  virtual void SendNodeInfo(int32_t id) = 0;
  virtual void SendNodeData(int32_t destination, bool force) = 0;
  virtual void ReceiveNodeRecord(const uint8_t* payload, int32_t length) = 0;
  virtual void AdoptNodeRecord(int32_t id) = 0;
  // The node whose connection has the sender's address, -1 when none.
  virtual int32_t FindSenderNode() = 0;
  // Whether a host search's first 16 bytes are our identity's.
  virtual bool IdentityMatches(const uint8_t* first16) = 0;

 protected:
  ~SessionSocketSide() = default;
};

class SessionProtocol {
 public:
  // Bytes of replies (to handshake texts, pings and host searches) one stranger's
  // address may draw: a small budget a second, and over time no more than it sent
  // us (its requests are credited; a slow trickle regains kReplyCreditPerSecond).
  // A join's few answers pass; a flood's reflection does not.
  static constexpr double kReplyBurstBytes = 512.0;
  static constexpr double kReplyBytesPerSecond = 256.0;
  static constexpr double kReplyCreditPerSecond = 16.0;

  SessionProtocol(TransportCore& core, SessionSocketSide& side, ConnectionTable& conns, const SessionSender& sender);
  ~SessionProtocol();
  SessionProtocol(const SessionProtocol&) = delete;
  SessionProtocol& operator=(const SessionProtocol&) = delete;

  // --- System messages ---
  bool PreHandleSystemMessage(TransportPacket& packet);
  bool HandleSystemMessage(TransportPacket& packet);
  // Whether a reply of `bytes` to a request of `request_bytes` from `to` fits the
  // address's budgets (counted when not).
  bool ReplyAllowed(const NetAddress& to, int32_t request_bytes, int32_t bytes);

  // --- Admission ---
  // Who may send what. The join itself must still work: before a node is linked,
  // only the steps of the join are accepted from its address.
  bool CheckSender(const TransportPacket& packet);
  void LogRefusal(const TransportPacket& packet);
  // Links a record to the connection that has the address. Node table held.
  void LinkLocked(NodeRecord* r, const NetAddress& a);

  // --- Found hosts (answers to our own search, in the order they answered) ---
  int32_t FoundHostCount();
  bool CopyFoundHost(int32_t index, NodeInfo& out);
  void ClearFoundHosts();

  // --- Records ---
  PasswordGate& Password() { return password_; }
  ClockExchange& Clock() { return clock_; }
  LatencyTable& Latencies() { return latencies_; }
  HostSearch& Search() { return search_; }

 private:
  void Admit(TransportPacket& packet);
  void Refuse(int32_t code);

  TransportCore& core_;
  SessionSocketSide& side_;
  ConnectionTable& conns_;
  const SessionSender& sender_;
  LockedList<NodeInfo> found_hosts_;
  PasswordGate password_;
  plat::SourceBudget reply_budget_;
  plat::SourceBudget reply_credit_;
  HostSearch search_;
  ClockExchange clock_;
  LatencyTable latencies_;
};
