// What a host takes from a client: the kinds of message a client may send, at the
// lengths they have, about its own car only; and the per-node drop counters that
// tell the operator who sent the rest.
#pragma once
#include <cstddef>
#include <cstdint>

struct EventMessage;

enum class SenderDrop : uint8_t {
  kBadSize,      // bytes received differ from 8 + the length field, or over 196
  kBadLength,    // a session subtype at a length its row does not allow
  kNotFinite,    // a time word that is not a finite number
  kUnreliable,   // a guaranteed message that did not come on the sender's TCP connection
  kNotAllowed,   // a kind a client may not send
  kOtherCar,     // about a car that is not the sender's own, or sent without a place
  kBooted,       // from a node that is being booted
  kByDatagram,   // a result-changing kind that did not come on the sender's TCP connection
  // Beyond the sender's relay budget for the kind's class (RelayClass, in its order).
  kOverCarStates,
  kOverPoses,
  kOverSparks,
  kOverReports,
  kOverPits,
  kChatPace,     // chat beyond the sender's pacing
  kLapCrossing,  // an own car's line crossing its scoring record cannot count
  kCount
};
const char* SenderDropName(SenderDrop cause);

// The payload lengths a session subtype (category 4) may have on the wire; subtypes
// without a row of their own take any length.
bool SessionLengthAllowed(int32_t subtype, int32_t length);

// May a client with this place (-1 none) send the message? `compact_state` is true on
// the wire, where a full vehicle state has its 40-byte form, false for the 52-byte
// form inside the program. The slot is the one the host wrote (the sender's place).
// False with the cause when not.
bool ClientMaySend(const EventMessage& m, int32_t place, bool compact_state, SenderDrop* cause);

// Kinds that change a race's result (crossings, penalties, retirement, line-up,
// pit repair and request): a datagram's source address is no proof of its sender,
// so these count only when they come on the sender's TCP connection.
bool ChangesResult(int32_t category, int32_t subtype);

// Posts a line to standard error through the transport's non-blocking log writer.
void PostNetLogLine(const char* text, size_t length);
