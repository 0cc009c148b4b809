#include "net/transport_link.h"

namespace {
// The program's transport joins here when the packet transport lands; until then
// the transport is unavailable and NetComm stays in mode 0.
TransportLink* NoTransport(const TransportLinkParams&, TransportEvents*) { return nullptr; }
TransportFactory gFactory = NoTransport;
}  // namespace

void SetTransportFactory(TransportFactory factory) { gFactory = factory ? factory : NoTransport; }

TransportLink* CreateTransportLink(const TransportLinkParams& params, TransportEvents* events) {
  return gFactory(params, events);
}

void DestroyTransportLink(TransportLink*& link, TransportEvents* events) {
  if (!link) return;
  if (events) events->OnTransportClosing();
  delete link;
  link = nullptr;
}
