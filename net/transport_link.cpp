#include "net/transport_link.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "net/log_line_writer.h"
#include "net/session_whitelist.h"
#include "net/transport/transport.h"
#include "platform/operator_io.h"

namespace {

void WriteToStandardError(const char* text, size_t length) {
  plat::WriteWaiting(plat::kStandardError, text, length);
}

// Made once and never destroyed: at exit its thread may still wait on a standard
// error that nobody reads, and must find its queue there.
LogLineWriter& TransportLog() {
  static LogLineWriter* writer = new LogLineWriter(WriteToStandardError, "transport");
  return *writer;
}

// The program's link: forwards to the packet transport and hands its callbacks on.
class ProgramTransport : public TransportLink, public TransportCallbacks {
 public:
  explicit ProgramTransport(TransportEvents* events) : events_(events) { TransportLog(); }
  ~ProgramTransport() override {
    if (transport_) DestroyTransport(transport_);
    // The last lines (a stop's closed connections) go out, unless standard error
    // cannot take them: a stop never waits long on it.
    TransportLog().Drain(kLogDrainWait_ms);
  }
  static constexpr int32_t kLogDrainWait_ms = 500;
  bool Start(const TransportLinkParams& p) {
    TransportParams params;
    InitTransportParams(params);
    params.type = 0;
    params.callbacks = this;
    params.base_port = p.basePort;
    std::memcpy(params.title, p.title, sizeof params.title);
    params.title[sizeof params.title - 1] = 0;
    return CreateTransport(params, transport_);
  }

  int32_t Host(const uint8_t (&identity)[48], const HostDescription& d, const char* password) override {
    NodeInfo* info = transport_->AcquireNodeInfo();
    if (!info) return kTransportBindFailed;
    Fill(*info, d);
    const int32_t r = transport_->Host(identity, *info, password);
    transport_->ReleaseNodeInfo(info);
    return r;
  }
  void SetPassword(const char* password) override { transport_->SetPassword(password); }
  void SetJoinable(bool joinable) override { transport_->SetJoinable(joinable ? 1 : 0); }
  int32_t Leave() override { return transport_->Leave(); }
  int32_t GetState() override { return transport_->GetState(); }
  int32_t Send(const uint8_t* data, int32_t length, int32_t node_id, bool reliable, int32_t channel, int32_t value,
               bool immediate) override {
    DestinationSet* set = nullptr;
    if (node_id >= 0) {
      set = transport_->AcquireDestinationSet();
      if (!set) return kTransportNoPacket;
      set->AddNode(node_id);
    }
    const int32_t r = transport_->Send(data, length, set, reliable ? 1 : 0, channel, value, immediate ? 1 : 0);
    if (set) transport_->ReleaseDestinationSet(set);
    unflushed_ = true;
    return r;
  }
  // The transport's Flush and Receive wake its worker for an extra pass each time,
  // two or three a frame: on an idle server most of its wake-ups. Nothing sent since
  // the last full flush leaves no bundle to send, and an empty incoming queue nothing
  // to take, so neither call is made then; the worker's own passes go on at their rate.
  void Flush(int32_t min_length) override {
    if (!unflushed_) return;
    transport_->Flush(min_length);
    if (min_length <= 0) unflushed_ = false;
  }
  int32_t SetBundleLimit(int32_t bytes) override { return transport_->SetBundleLimit(bytes); }
  int32_t Receive(uint8_t* buffer, int32_t& length, int32_t& sender, bool& reliable) override {
    reliable = false;
    if (transport_->Core()->IncomingCount() == 0) {
      length = 0;
      return kNothing;
    }
    return transport_->Receive(buffer, length, sender, reliable);
  }
  int32_t Join(const char* address, const char* password) override {
    refusal_ = 0;
    return transport_->Join(address, password);
  }
  // The transport hands a refusal out once; the front end asks for it every frame.
  int32_t GetJoinRefusal() override {
    char text[80];
    const int32_t r = transport_->GetJoinRefusal(text);
    if (r != 0) refusal_ = r;
    return refusal_;
  }
  int32_t GetOwnNodeIndex() override { return transport_->GetOwnNodeIndex(); }
  void SendClockRequest() override { transport_->SendClockRequest(); }
  bool GetClockReply(double& estimate, const uint8_t*& data, int32_t& length) override {
    return transport_->GetClockReply(estimate, data, length);
  }
  bool RemoveNode(int32_t node_id) override { return transport_->Core()->RemoveNode(node_id); }
  void ReportNodes() override { transport_->ReportNodes(); }
  bool GetNodeAddress(int32_t node_id, char* text, int32_t size) override {
    NetAddress a;
    if (!text || size <= 0 || !transport_->Core()->NodeAddress(node_id, a)) return false;
    std::snprintf(text, static_cast<size_t>(size), "%d.%d.%d.%d:%d", a.Byte(0), a.Byte(1), a.Byte(2), a.Byte(3), a.port);
    return true;
  }
  int32_t GetOwnNodeId() override { return transport_->GetOwnNodeId(); }
  void SetOwnNodeData(const uint8_t* data, int32_t length) override { transport_->SetOwnNodeData(data, length); }
  int32_t GetOwnNodeData(uint8_t* buffer, int32_t capacity, int32_t& length) override {
    return transport_->GetOwnNodeData(buffer, capacity, length);
  }
  void SetLocalNodeInfo(const HostDescription& d) override {
    NodeInfo* info = transport_->AcquireNodeInfo();
    if (!info) return;
    transport_->GetLocalNodeInfo(*info);
    Fill(*info, d);
    transport_->SetLocalNodeInfo(*info);
    transport_->ReleaseNodeInfo(info);
  }
  void GetLocalNodeInfo(HostDescription& d) override {
    NodeInfo* info = transport_->AcquireNodeInfo();
    d = HostDescription{};
    if (!info) return;
    transport_->GetLocalNodeInfo(*info);
    std::memcpy(d.name, info->name, sizeof d.name);
    d.name[sizeof d.name - 1] = 0;
    d.flag1 = info->flag1;
    d.maxNodes = info->max_nodes;
    d.dataLength = static_cast<uint8_t>(info->GetData(d.data, static_cast<int32_t>(sizeof d.data)));
    d.port = info->address.port;
    transport_->ReleaseNodeInfo(info);
  }
  void GetPorts(int32_t& udp_port, int32_t& tcp_port) override {
    udp_port = transport_->Core()->UdpPort();
    tcp_port = transport_->Core()->TcpPort();
  }
  bool Suspend() override { return transport_->Suspend(); }
  bool Resume() override { return transport_->Resume(); }

  // TransportCallbacks: NetComm answers clock requests and takes node records; the
  // other reports need nothing from it, except the log lines.
  void OnTransportClosing() override { events_->OnTransportClosing(); }
  bool OnClockRequest(int32_t node_id, double& value, uint8_t* data, int32_t& data_length) override {
    return events_->OnClockRequest(node_id, value, data, data_length);
  }
  void OnNodeEntry(int32_t index, int32_t id, int32_t kind, const uint8_t* data, int32_t length) override {
    events_->OnNodeEntry(index, id, kind, data, length);
  }
  void OnMemberNodeData(int32_t node_id, uint8_t* data, int32_t length) override {
    events_->OnMemberNodeData(node_id, data, length);
  }
  int32_t OnJoinRequest(uint32_t ip) override { return events_->OnJoinRequest(ip); }
  // Drops, refusals and connection losses must reach the operator. The transport
  // rate-limits them and never includes a password. They come from the worker that
  // serves the peers, which must never wait on standard error: the lines go through
  // a bounded queue that a thread of their own writes, one write per line.
  void OnLogMessage(const char* text, int32_t level) override {
    char line[LogLineQueue::kLineBytes];
    int n = std::snprintf(line, sizeof line, "transport%s: %s\n", level >= 2 ? " error" : "", text ? text : "");
    if (n < 0) return;
    if (static_cast<size_t>(n) >= sizeof line) {  // cut, still one whole line
      n = static_cast<int>(sizeof line) - 1;
      line[n - 1] = '\n';
    }
    TransportLog().Post(line, static_cast<size_t>(n));
  }

 private:
  static void Fill(NodeInfo& info, const HostDescription& d) {
    info.SetName(d.name);
    info.flag1 = d.flag1;
    info.max_nodes = d.maxNodes;
    info.SetData(d.data, d.dataLength);
  }

  TransportEvents* events_;
  Transport* transport_ = nullptr;
  bool unflushed_ = false;  // a Send since the last Flush(0); game thread only
  int32_t refusal_ = 0;     // the last join's refusal; game thread only
};

TransportLink* ProgramFactory(const TransportLinkParams& params, TransportEvents* events) {
  ProgramTransport* link = new (std::nothrow) ProgramTransport(events);
  if (!link) return nullptr;
  if (!link->Start(params)) {
    delete link;
    return nullptr;
  }
  return link;
}

TransportFactory gFactory = ProgramFactory;

}  // namespace

void PostNetLogLine(const char* text, size_t length) { TransportLog().Post(text, length); }

TransportLink* MakeNoTransport(const TransportLinkParams&, TransportEvents*) { return nullptr; }

void SetTransportFactory(TransportFactory factory) { gFactory = factory ? factory : ProgramFactory; }

TransportLink* CreateTransportLink(const TransportLinkParams& params, TransportEvents* events) {
  return gFactory(params, events);
}

void DestroyTransportLink(TransportLink*& link) {
  delete link;
  link = nullptr;
}
