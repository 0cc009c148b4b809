// NetComm entered, or hosting, on a fresh fake transport: the start of most network tests.
#pragma once
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "tests/net/fake_transport.h"

namespace nettest {

// Enters NetComm on a new fake transport and returns that transport.
inline FakeTransport* EnterOnFakeTransport() {
  SetTransportFactory(MakeFakeTransport);
  gNetComm.Enter();
  return LastFakeTransport();
}

// Enters as above and hosts a session packed from the profile, as the dedicated
// server when `dedicated`; null when hosting fails.
inline FakeTransport* HostOnFakeTransport(bool dedicated) {
  FakeTransport* fake = EnterOnFakeTransport();
  gNetComm.Impl().dedicatedFlag = dedicated;
  SessionSettings record;
  record.PackFromSettings();
  return gNetComm.HostSession(record, "") ? fake : nullptr;
}

}  // namespace nettest
