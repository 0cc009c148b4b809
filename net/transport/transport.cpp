#include "net/transport/transport.h"

#include <new>

#include "net/transport/transport_list.h"

namespace {
// Every transport made by CreateTransport; the ones left at process end are
// stopped (their workers joined) before anything they use goes away.
class Registry {
 public:
  ~Registry() {
    for (Transport* t = list_.TakeFront(); t; t = list_.TakeFront()) delete t;
  }
  void Add(Transport* t) {
    plat::MutexGuard g(mutex_);
    list_.Append(t);
  }
  bool Remove(Transport* t) {
    plat::MutexGuard g(mutex_);
    return list_.Remove(t);
  }

 private:
  TransportList<Transport> list_;
  plat::Mutex mutex_;
};

Registry& GetRegistry() {
  static Registry registry;  // made on first use, after the clock's statics
  return registry;
}
}  // namespace

Transport::~Transport() {
  if (core_) {
    core_->Stop();
    delete core_;
  }
}

int32_t Transport::Host(const uint8_t* identity48, const NodeInfo& info, const char* password) {
  // Closed, and with this session's password, before the worker hosts: no joiner
  // may slip in through the previous session's settings.
  core_->SetJoinable(0);
  core_->SetPassword(password);
  core_->SetIdentity(identity48);
  const int32_t r = core_->Host(info.name, info.max_nodes);
  core_->SetLocalNodeInfo(info);
  return r;
}

int32_t Transport::Leave() {
  core_->Leave();
  return 1;
}

int32_t Transport::Send(const uint8_t* data, int32_t length, const DestinationSet* set, int32_t reliable,
                        int32_t channel, int32_t value, int32_t immediate) {
  TransportPacket* p = core_->AcquirePacket();
  if (!p) return kTransportNoPacket;
  p->SetHeader(1, 0, reliable ? 1 : 0, static_cast<uint32_t>(channel), value);
  p->SetPayload(data, data ? length : 0);
  if (set) {
    p->destination->CopyFrom(*set);
  } else {
    p->destination->all_nodes = true;
  }
  if (immediate) {
    core_->QueueOutgoing(p);
  } else {
    core_->RouteUserMessage(p);
  }
  return kTransportOk;
}

// Neither Flush nor Receive wakes the worker: it sleeps until its next pass is
// due, and a wake cannot bring that pass forward; the bundles flushed wait in the
// outgoing queue for it, and taking a message leaves it nothing to do.
void Transport::Flush(int32_t min_length) { core_->FlushBundles(min_length); }

int32_t Transport::Receive(uint8_t* buffer, int32_t& length, int32_t& sender) {
  bool reliable = false;
  return Receive(buffer, length, sender, reliable);
}

int32_t Transport::Receive(uint8_t* buffer, int32_t& length, int32_t& sender, bool& reliable) {
  reliable = false;
  const int32_t capacity = length;
  length = 0;
  TransportPacket* p = nullptr;
  if (!core_->TakeIncoming(p)) return kTransportNothing;
  sender = p->sender;
  reliable = p->Reliable() != 0;  // the worker takes reliable messages only on the sender's own TCP connection
  const int32_t r = p->Read(buffer, capacity, length);
  core_->ReleasePacket(p);
  return r;
}

int32_t Transport::ReportNodes() {
  core_->ReportNodes();
  return 0;
}

int32_t Transport::SetLocalNodeInfo(const NodeInfo& info) {
  core_->SetLocalNodeInfo(info);
  return 0;
}

int32_t Transport::GetLocalNodeInfo(NodeInfo& out) {
  core_->GetLocalNodeInfo(out);
  return 0;
}

int32_t Transport::SendClockRequest() {
  core_->SendClockRequest();
  return 0;
}

void InitTransportParams(TransportParams& params) { params = TransportParams{}; }

bool CreateTransport(const TransportParams& params, Transport*& out) {
  out = nullptr;
  if (params.type != 0 && params.type != 1) return false;
  WinsockTransport* core = new (std::nothrow) WinsockTransport(params);
  if (!core) return false;
  if (core->Start() != 0) {
    delete core;
    return false;
  }
  Transport* t = new (std::nothrow) Transport(core);
  if (!t) {
    delete core;
    return false;
  }
  if (params.callbacks) params.callbacks->OnTransportReady();
  GetRegistry().Add(t);
  out = t;
  return true;
}

bool DestroyTransport(Transport*& transport) {
  if (!transport) return false;
  if (!GetRegistry().Remove(transport)) return false;
  if (TransportCallbacks* cb = transport->Core()->Callbacks()) cb->OnTransportClosing();
  delete transport;
  transport = nullptr;
  return true;
}
