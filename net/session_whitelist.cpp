/*
 * Decides whether a message from a client has a kind, length and slot it may send, and names the
 * causes for refusing one. ClientMaySend handles two forms of category 1 by hand and looks up the
 * rest in a table of rows, where the first row that fits decides. The other functions are plain
 * lookups. Nothing here keeps state between calls, so the order of calls does not matter.
 */
#include "net/session_whitelist.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "race/event_message.h"

namespace {

// A row fits when category and subtype are equal and the length lies within both bounds,
// inclusive. One kind may have several rows: 2/2 is taken at 6 or at 18 bytes, but not between.
struct Allowed {
  int32_t category;
  int32_t subtype;
  int32_t minLength;
  int32_t maxLength;
  bool ownCar;  // only with a place, and the slot is that place
};

// Category 1 subtype 0 is handled apart (its length depends on the form).
constexpr Allowed kAllowed[] = {
    {2, 0, 0, 0, true},     {2, 2, 6, 6, true},     {2, 2, 18, 18, true},   {2, 7, 10, 10, true},
    {2, 8, 4, 4, true},     {2, 13, 28, 28, true},  {4, 8, 8, 8, true},     {4, 26, 1, 1, true},
    {4, 27, 0, 0, true},    {4, 41, 0, 0, true},    {4, 43, 4, 4, true},    {4, 44, 0, 0, true},
    {4, 45, 0, 0, true},    {6, 0, 4, 4, true},     {6, 1, 1, 1, true},     {4, 3, 0, 0, false},
    {4, 6, 1, 127, false},  {4, 36, 16, 16, false}, {4, 36, 17, 80, false}, {4, 48, 1, 127, false},
};

// Loose parts of a car: the part index (payload u16 at 0) divided by this is the car's place.
int32_t PartsPerCar(int32_t subtype) {
  // With 12 parts per car, indices 24 to 35 belong to place 2. The 0 marks a subtype that is no
  // loose part, so callers must test for it before dividing.
  switch (subtype) {
    case 4: return 4;
    case 5: return 2;
    case 6: return 12;
    default: return 0;
  }
}

}  // namespace

const char* SenderDropName(SenderDrop cause) {
  switch (cause) {
    case SenderDrop::kBadSize: return "malformed size";
    case SenderDrop::kBadLength: return "bad session message length";
    case SenderDrop::kNotFinite: return "non-finite time";
    case SenderDrop::kUnreliable: return "guaranteed message not on its TCP connection";
    case SenderDrop::kNotAllowed: return "message kind a client may not send";
    case SenderDrop::kOtherCar: return "message about another car";
    case SenderDrop::kBooted: return "booted node";
    case SenderDrop::kByDatagram: return "result-changing message not on its TCP connection";
    case SenderDrop::kOverCarStates: return "car states beyond its relay budget";
    case SenderDrop::kOverPoses: return "part poses beyond its relay budget";
    case SenderDrop::kOverSparks: return "sparks and car sounds beyond its relay budget";
    case SenderDrop::kOverReports: return "race-control reports beyond its relay budget";
    case SenderDrop::kOverPits: return "pit messages beyond its relay budget";
    case SenderDrop::kChatPace: return "chat beyond its pacing";
    case SenderDrop::kLapCrossing: return "line crossing out of order, too soon or outside the race";
    case SenderDrop::kCount: break;
  }
  return "?";
}

// Says nothing about permission: 4/23, 4/24 and 4/28 are listed here but have no row in kAllowed.
bool ChangesResult(int32_t category, int32_t subtype) {
  if (category == 6) return subtype == 0 || subtype == 1;
  if (category != 4) return false;
  return subtype == 8 || subtype == 23 || subtype == 24 || (subtype >= 26 && subtype <= 28);
}

bool SessionLengthAllowed(int32_t subtype, int32_t length) {
  switch (subtype) {
    // One byte alone, or 2 bytes followed by up to 48 entries of 4: 10 passes because 8 divides by
    // 4, 12 does not, and 194 is the longest.
    case 2: return length == 1 || (length >= 2 && (length - 2) % 4 == 0 && length <= 2 + 4 * 48);
    case 3: case 5: case 46: case 47: case 49: case 50: return length == 0;
    case 4: return length == 196;
    case 6: case 48: return length >= 1 && length <= 127;
    case 32: return length == 4;
    case 35: case 51: return length == 2;
    case 36: return length == 16 || (length >= 17 && length <= 17 + 63);
    default: return true;
  }
}

bool ClientMaySend(const EventMessage& m, int32_t place, bool compact_state, SenderDrop* cause) {
  SenderDrop dummy;
  if (!cause) cause = &dummy;
  const int32_t category = m.Category();
  const int32_t subtype = m.Subtype();
  const int32_t length = m.Length();
  // A place outside 0 to 47 counts as none, so a slot of -1 never matches a place of -1.
  const bool placed = place >= 0 && place < 48;
  const bool own_slot = placed && m.Slot() == place;
  if (category == 1 && subtype == 0) {
    // Length is tested before the slot, so a message wrong in both reports kNotAllowed.
    if (length != (compact_state ? 40 : 52)) return *cause = SenderDrop::kNotAllowed, false;
    if (!own_slot) return *cause = SenderDrop::kOtherCar, false;
    return true;
  }
  if (category == 1 && PartsPerCar(subtype) > 0) {
    if (length != 26) return *cause = SenderDrop::kNotAllowed, false;
    // The length test above guarantees these two bytes. The low byte comes first: for subtype 4,
    // bytes 9 and 0 give index 9, and 9 / 4 is place 2. Slot and index must both name the sender's
    // car.
    const int32_t index = m.payload[0] | (m.payload[1] << 8);
    if (!own_slot || index / PartsPerCar(subtype) != place) return *cause = SenderDrop::kOtherCar, false;
    return true;
  }
  for (const Allowed& a : kAllowed) {
    // A length that misses goes on to the next row instead of refusing: 4/36 with 20 bytes passes
    // over the 16-byte row and fits the one for 17 to 80.
    if (a.category != category || a.subtype != subtype || length < a.minLength || length > a.maxLength) continue;
    if (a.ownCar && !own_slot) return *cause = SenderDrop::kOtherCar, false;
    return true;
  }
  *cause = SenderDrop::kNotAllowed;
  return false;
}

