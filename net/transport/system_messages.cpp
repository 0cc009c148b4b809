/*
 * Unpacks kind 13 payloads under the packet's sender and returns false for other kinds.
 */
#include "net/transport/transport_core.h"

bool TransportCore::HandleSystemMessage(TransportPacket& packet) {
  switch (packet.Kind()) {
    case 13:
      return UnpackBundle(packet.payload.Data(), packet.payload.Length(), packet.sender);
    default:
      return false;
  }
}
