#include "net/transport/message_bundle.h"

#include <cstring>

#include "net/transport/packet.h"
#include "net/transport/transport_core.h"

void MessageBundle::Reset() {
  length = 0;
  count = 0;
  spare = 0;
  value = kResetValue;
}

void MessageBundle::Add(const TransportPacket& packet) {
  if (!owner) return;
  const int32_t n = packet.payload.Length();
  if (n > kMaxEntryPayload) {
    // Too long for an entry's length byte: it travels as a packet of its own.
    TransportPacket* own = owner->AcquirePacket();
    if (!own) {
      owner->CountDrop(DropCause::NoPacket);
      return;
    }
    own->CopyFrom(packet);
    own->destination->AddNode(node);
    owner->QueueOutgoing(own);
    return;
  }
  const int32_t entry = 2 + kHeaderBytes + n;
  // The limit test leaves out the two length bytes, so a bundle may end one byte over it.
  if (length + n + kHeaderBytes >= owner->BundleLimit() || entry > kBufferBytes - length) Send(0);
  uint8_t* p = buffer + length;
  p[0] = kHeaderBytes;
  std::memcpy(p + 1, packet.HeaderBytes(), kHeaderBytes);
  p[1 + kHeaderBytes] = static_cast<uint8_t>(n);
  if (n > 0) std::memcpy(p + 2 + kHeaderBytes, packet.payload.Data(), static_cast<size_t>(n));
  length += entry;
  if (count == 0) value = static_cast<int32_t>(packet.Value());
  ++count;
}

bool MessageBundle::Send(int32_t min_length) {
  if (!owner || length == 0 || length < min_length) return false;
  TransportPacket* p = owner->AcquirePacket();
  if (!p) {
    owner->CountDrop(DropCause::NoPacket);
    Reset();
    return false;
  }
  p->SetHeader(0, 13, 0, 1, value);
  p->SetPayload(buffer, length);
  p->destination->AddNode(node);
  owner->QueueOutgoing(p);
  Reset();
  return true;
}
