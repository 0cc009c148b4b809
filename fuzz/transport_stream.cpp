// What a peer sends on its TCP connection and in datagrams reaches the transport
// through the same entries as on the server: the stream in chunks, datagrams whole.
// Input: byte 0 picks the role (host with an admitted member, or a joiner talking
// to its host); then records of [u8 kind][u16 length][bytes]: kind even = stream
// chunk, odd = datagram (from the peer's address, or from a stranger when kind & 2).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "net/transport/socket_transport.h"

namespace {
std::vector<uint8_t> Frame(uint32_t kind, const uint8_t* payload, uint16_t n) {
  TransportPacket p;
  p.SetHeader(0, kind, 1, 2, 65535);
  p.SetPayload(payload, n);
  std::vector<uint8_t> out(kMaxFrameBytes);
  int32_t written = 0;
  p.WriteFrame(out.data(), static_cast<int32_t>(out.size()), written);
  out.resize(static_cast<size_t>(written));
  return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 8192) return 0;
  TransportParams params;
  std::memcpy(params.title, "Stellwyn 1.000", 15);
  WinsockTransport t(params);
  const NetAddress peer_tcp{0x7F000002, 5000}, peer_udp{0x7F000002, 6000}, stranger{0x7F000003, 7000};
  const bool hosting = (data[0] & 1) == 0;
  int32_t id = 0;
  Connection* c = nullptr;
  if (hosting) {
    t.SetState(SessionState::Hosting);
    t.AddNode(id, 2, true);
    c = t.AddConnectionForTest(peer_tcp, NetAddress{});
    // Admit the peer the way a joiner does: its address, then its password.
    uint8_t address[16] = {2, 0, 0x70, 0x17, 127, 0, 0, 2};
    const uint8_t password[17] = {};
    std::vector<uint8_t> join = Frame(6, address, 16);
    std::vector<uint8_t> pw = Frame(3, password, 17);
    join.insert(join.end(), pw.begin(), pw.end());
    t.ConsumeStream(c, -1, join.data(), static_cast<int32_t>(join.size()));
  } else {
    t.SetState(SessionState::Connected);
    c = t.AddConnectionForTest(peer_tcp, peer_udp, true);
  }
  size_t pos = 1;
  while (pos + 3 <= size) {
    const uint8_t kind = data[pos];
    size_t n = static_cast<size_t>(data[pos + 1] | data[pos + 2] << 8);
    pos += 3;
    if (n > size - pos) n = size - pos;
    if (kind & 1) {
      t.HandleDatagram(data + pos, static_cast<int32_t>(n), (kind & 2) ? stranger : peer_udp);
    } else {
      t.ConsumeStream(c, -1, data + pos, static_cast<int32_t>(n));
    }
    pos += n;
  }
  TransportPacket* p = nullptr;
  while (t.TakeIncoming(p)) t.ReleasePacket(p);
  return 0;
}
