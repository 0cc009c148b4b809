// The socket implementation of the transport core: one UDP socket for datagrams,
// one TCP socket a host listens on, one TCP connection per peer for reliable
// messages (kept by its ConnectionTable), the UDP text handshake that leads to the
// TCP connection, hosting, joining, leaving and the node table. Admission and the
// system messages are the session protocol's (SessionProtocol, session_protocol.h),
// which this transport owns and lends its node data exchange. Log tag
// "Pulsegram::Winsock".
//
// Files: the sockets, sending and receiving in socket_transport.cpp, the
// connections' meaning for the session in socket_connections.cpp; hosting,
// joining and leaving in session_membership.cpp, the node data exchange in
// session.cpp, our clock requests in session_clock.cpp and our host search in
// session_search.cpp.
//
// Strangers (addresses of no node) draw replies only within per-address budgets,
// and every line they can cause is limited per kind and address.
//
// Handshake texts (UDP, no terminating NUL, prefix "<<PGWsock>> "):
//   "<<PGWsock>> TCPReq<title>"                    joiner -> host
//   "<<PGWsock>> TCPInfo <tcp port> a.b.c.d:<udp>" host -> joiner (joiner's address as seen)
//   "<<PGWsock>> TCPDeny<code>[ (<host title>)]"   host -> joiner
#pragma once
#include <cstdint>

#include "net/transport/connection.h"
#include "net/transport/connection_table.h"
#include "net/transport/session_protocol.h"
#include "net/transport/transport_core.h"
#include "platform/net.h"

struct TransportParams {
  int32_t type = 1;
  TransportCallbacks* callbacks = nullptr;
  uint16_t base_port = 3397;
  uint16_t bundle_limit = 472;
  void* instance = nullptr;
  char title[32] = {};
};

class WinsockTransport : public TransportCore, private SessionSocketSide {
 public:
  static constexpr int32_t kPortTries = 100;
  static constexpr int32_t kConnectPortTries = 50;
  static constexpr double kConnectDeadlineS = 5.0;
  static constexpr int32_t kPasswordTriesPerMinute = PasswordGate::kTriesPerMinute;
  static constexpr double kReplyBurstBytes = SessionProtocol::kReplyBurstBytes;
  static constexpr double kReplyBytesPerSecond = SessionProtocol::kReplyBytesPerSecond;
  static constexpr double kReplyCreditPerSecond = SessionProtocol::kReplyCreditPerSecond;

  explicit WinsockTransport(const TransportParams& params);
  ~WinsockTransport() override;

  int32_t Start();  // 0, or 6 when a socket could not be made
  int32_t Stop();
  int32_t Host(const char* name, int32_t max_nodes);
  int32_t Join(const char* address_text, const char* password);
  void Leave() override;

  bool SendPump() override;
  bool ReceivePump() override;
  void Upkeep(double elapsed_s) override;
  bool PreHandleSystemMessage(TransportPacket& packet) override;
  bool HandleSystemMessage(TransportPacket& packet) override;
  bool SendReply(TransportPacket* packet) override;
  void GetSenderAddressText(char* buffer, int32_t size) override;

  void SetPassword(const char* text);
  void SetIdentity(const uint8_t* record48);
  void SetLocalNodeInfo(const NodeInfo& info) override;
  void GetLocalNodeInfo(NodeInfo& out) override;
  void SendNodeInfo(int32_t id) override;
  bool RemoveNode(int32_t id) override;
  // The TCP peer address of the node's connection; false when it has none.
  bool NodeAddress(int32_t id, NetAddress& out);
  int32_t GetOwnNodeIndex();
  int32_t SetOwnNodeData(const uint8_t* data, int32_t length);
  int32_t GetOwnNodeData(uint8_t* buffer, int32_t capacity, int32_t& length);
  void SendClockRequest();
  bool GetClockReply(double& estimate, const uint8_t*& data, int32_t& length);
  int32_t SearchHosts(const uint8_t* identity48, const char* address_text, int32_t min_interval_ms);
  int32_t GetFoundHostCount();
  // Copies the found host at `index` (in the order they answered); false past the end.
  bool GetFoundHost(int32_t index, NodeInfo& out);
  int32_t GetSenderLatency();
  int32_t ConnectionCount();
  uint16_t UdpPort();
  uint16_t TcpPort();
  const TransportParams& Params() const { return params_; }

  // One received datagram (a handshake text or a frame) from `from`. True for a text.
  bool HandleDatagram(const uint8_t* d, int32_t n, const NetAddress& from);
  // Bytes read from connection `c` (socket `fd`): appended to its ring, and every
  // complete frame handled. A frame length no peer sends drops the connection.
  bool ConsumeStream(Connection* c, int fd, const uint8_t* bytes, int32_t n);
  // Puts a connection into the list as an accepted one would be (tests, fuzzing).
  Connection* AddConnectionForTest(const NetAddress& tcp, const NetAddress& udp, bool join_link = false);

  // Seam for tests: sends `bytes` raw on the UDP socket.
  bool SendRawDatagram(const uint8_t* bytes, int32_t n, const NetAddress& to);

 private:
  struct PendingConnect {
    plat::Socket socket;
    NetAddress host_tcp;
    NetAddress host_udp;
    int32_t port_try = 0;
    double deadline_s = 0.0;
    bool active = false;
  };

  int32_t BindPort(plat::Socket& s, uint16_t first_port);
  bool ParseAddress(const char* text, NetAddress& out);
  bool SendDatagram(const TransportPacket& packet, const NetAddress& to);
  bool SendToNodes(const TransportPacket& packet, const DestinationSet* only);
  bool SendReliable(const TransportPacket& packet, const NetAddress* address);
  void AddConnection(Connection* c);
  void DropConnection(Connection* c, const char* reason);
  void DropConnectionByAddress(const NetAddress& a, const char* reason);
  void ConnectionUpkeep(double elapsed_s);
  void NodeDataExchange();
  void SendNodeData(int32_t destination, bool force) override;
  void ReceiveNodeRecord(const uint8_t* payload, int32_t length) override;
  void AdoptNodeRecord(int32_t id) override;
  bool IdentityMatches(const uint8_t* first16) override;

  // `readable`: what a poll of the socket just found.
  bool ReadUdp(bool readable);
  bool ReadStream(Connection* c, int fd);
  bool AcceptConnections(bool readable);
  void AdvanceConnect();
  void TryConnect();
  void GiveUpConnect(const char* why);
  void OnConnected();
  void HandleHandshake(const char* text, int32_t length, const NetAddress& from);
  void HandleFrame(const uint8_t* frame, int32_t length);
  void HandleReadError(int error, bool stream);
  int32_t FindSenderNode() override;
  void ResetOwnRecord(uint8_t index);

  // Handshake texts start with this prefix (no terminating NUL) and are read up
  // to a bounded length.
  static constexpr char kPrefix[] = "<<PGWsock>> ";
  static constexpr int32_t kPrefixBytes = 12;
  static constexpr int32_t kMaxHandshakeText = 79;

  TransportParams params_;
  NodeInfo local_info_;
  plat::Mutex local_info_mutex_;
  plat::Socket udp_;
  plat::Socket tcp_;
  bool ready_ = false;
  ByteBlock recv_buffer_{2048};
  ConnectionTable conns_{*this};
  SessionSender sender_;
  double conn_upkeep_countdown_s_ = 0.0;
  double node_data_countdown_s_ = 0.0;  // under the node-table lock
  NetAddress join_target_;
  NetAddress own_address_;  // as the host reported it
  PendingConnect connect_;
  SessionProtocol session_{*this, *this, conns_, sender_};
};
