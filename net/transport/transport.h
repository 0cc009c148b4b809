// The transport as its user sees it: creation and destruction, sessions, messages,
// nodes and descriptions. Every operation returns at once; the worker thread does
// the network work.
//
// Calling order: InitTransportParams, CreateTransport, AcquireNodeInfo; then Host
// (with SetJoinable(1) to open it) or Join and poll GetState until 3 (joined) or 0
// (refused: GetJoinRefusal); each frame Flush(256), Receive until nonzero, Send...,
// Flush(0); Leave; at the end ReleaseNodeInfo and DestroyTransport.
#pragma once
#include <cstdint>

#include "net/transport/node_info.h"
#include "net/transport/packet.h"
#include "net/transport/socket_transport.h"
#include "net/transport/transport_callbacks.h"

// Result codes.
enum TransportResult : int32_t {
  kTransportOk = 0,
  kTransportNoPayload = 1,     // Receive: a message without payload; Join: failure
  kTransportTooLong = 4,       // Receive: longer than the buffer (the message is lost)
  kTransportBindFailed = 6,    // Host: a socket could not be bound
  kTransportNoPacket = 10,     // Send: no packet could be taken
  kTransportNothing = 11,      // Receive: nothing pending
};

class Transport {
 public:
  explicit Transport(WinsockTransport* core) : core_(core) {}
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  int32_t Host(const uint8_t* identity48, const NodeInfo& info, const char* password);
  void SetPassword(const char* text) { core_->SetPassword(text); }
  void SetJoinable(int32_t joinable) { core_->SetJoinable(joinable ? 1 : 0); }
  int32_t Join(const char* address_text, const char* password) { return core_->Join(address_text, password); }
  int32_t GetJoinRefusal(char* text80) { return core_->TakeRefusal(text80, 80); }
  int32_t Leave();
  int32_t GetState() { return static_cast<int32_t>(core_->GetState()); }

  DestinationSet* AcquireDestinationSet() { return core_->AcquireDestinationSet(); }
  void ReleaseDestinationSet(DestinationSet* set) { core_->ReleaseDestinationSet(set); }
  // `set` null means all nodes; value -1 gives 65535. The caller keeps its set.
  int32_t Send(const uint8_t* data, int32_t length, const DestinationSet* set, int32_t reliable, int32_t channel,
               int32_t value, int32_t immediate);
  void Flush(int32_t min_length);
  int32_t SetBundleLimit(int32_t bytes) { return core_->SetBundleLimit(bytes); }
  // `length` in: capacity, out: bytes copied.
  int32_t Receive(uint8_t* buffer, int32_t& length, int32_t& sender);
  // As above; `reliable` tells whether the message came on the sender's TCP connection.
  int32_t Receive(uint8_t* buffer, int32_t& length, int32_t& sender, bool& reliable);

  int32_t ReportNodes();
  int32_t GetOwnNodeId() { return core_->GetOwnNodeId(); }
  int32_t GetOwnNodeIndex() { return core_->GetOwnNodeIndex(); }
  int32_t SetOwnNodeData(const uint8_t* data, int32_t length) { return core_->SetOwnNodeData(data, length); }
  int32_t GetOwnNodeData(uint8_t* buffer, int32_t capacity, int32_t& length) {
    return core_->GetOwnNodeData(buffer, capacity, length);
  }
  NodeInfo* AcquireNodeInfo() { return core_->AcquireNodeInfo(); }
  void ReleaseNodeInfo(NodeInfo* info) { core_->ReleaseNodeInfo(info); }
  int32_t SetLocalNodeInfo(const NodeInfo& info);
  int32_t GetLocalNodeInfo(NodeInfo& out);
  int32_t SendClockRequest();
  bool GetClockReply(double& estimate, const uint8_t*& data, int32_t& length) {
    return core_->GetClockReply(estimate, data, length);
  }
  bool Suspend() { return core_->SuspendThread(); }
  bool Resume() { return core_->ResumeThread(); }

  WinsockTransport* Core() { return core_; }

 private:
  WinsockTransport* core_;
};

void InitTransportParams(TransportParams& params);
// True with `out` set; false for an unknown type or when the sockets cannot be made.
bool CreateTransport(const TransportParams& params, Transport*& out);
// False when the transport was not created by CreateTransport (or destroyed already).
bool DestroyTransport(Transport*& transport);
