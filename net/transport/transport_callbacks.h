// What the transport reports to its user. Every operation has an empty default;
// the unnamed slots are never called. Callbacks run on the worker thread except
// OnTransportReady/OnTransportClosing (create/destroy caller), OnNodeEntry (the
// ReportNodes caller) and the log lines of a failed TCP send during Leave.
#pragma once
#include <cstdint>

class NodeInfo;

class TransportCallbacks {
 public:
  virtual ~TransportCallbacks() = default;
  virtual void OnTransportReady() {}
  virtual void OnTransportClosing() {}
  // `value` comes preset to -1.0e38f; `data` holds 255 bytes. True sends the answer.
  virtual bool OnClockRequest(int32_t /*node_id*/, double& /*value*/, uint8_t* /*data*/, int32_t& /*data_length*/) {
    return false;
  }
  virtual void OnHostFound(int32_t /*found_before*/, const char* /*address*/, const NodeInfo& /*info*/) {}
  virtual void OnJoinResult(int32_t /*accepted*/, const char* /*address*/) {}
  virtual void Unused6() {}
  // level 0 notice, 2 error.
  virtual void OnLogMessage(const char* /*text*/, int32_t /*level*/) {}
  virtual void OnHostSearchAnswered(const char* /*address*/) {}
  virtual void Unused9() {}
  virtual void Unused10() {}
  virtual void OnNodeInfoUpdate(const NodeInfo& /*info*/) {}
  virtual void Unused12() {}
  virtual void Unused13() {}
  virtual void OnNodeEntry(int32_t /*index*/, int32_t /*id*/, int32_t /*kind*/, const uint8_t* /*data*/,
                           int32_t /*length*/) {}
  virtual void OnSendBufferFull(int32_t /*node_id*/) {}
  // On a host, a member's new node data before it is stored and relayed (worker
  // thread): the user may rewrite the bytes in place.
  virtual void OnMemberNodeData(int32_t /*node_id*/, uint8_t* /*data*/, int32_t /*length*/) {}
  // A host's join request from this address (host order), before its password is
  // looked at: 0 goes on, else the refusal code sent back.
  virtual int32_t OnJoinRequest(uint32_t /*ip*/) { return 0; }
};
