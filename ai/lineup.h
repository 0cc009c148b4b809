// The restart line-up: the single-file caution line behind the pace car (the
// outside line), turned into a double-file restart when the restart is prepared
// (lead-lap cars outside, lapped cars inside). The authority's line-up is the one
// that counts; the others take it from message 37.
#pragma once
#include <cstdint>

struct EventMessage;

// One line: slot ids in order and the race-clock time each car joined.
class LineUpList {
 public:
  static constexpr int32_t kEntries = 48;

  void Reset();
  // The slot at index i, -2 outside 0..count-1.
  int32_t SlotAt(int32_t i) const;
  // The index of the slot, -2 when absent.
  int32_t IndexOf(int32_t slot) const;
  // Appends; a full list takes nothing more (the field never holds more than 48 cars).
  void Append(int32_t slot, float value);
  // Removes every entry of the slot, closing the gap; true when one was there.
  bool Remove(int32_t slot);
  void CopyFrom(const LineUpList& other) { *this = other; }
  // From the place before the car backwards: the first car that may hold its place
  // and is not a remote car silent for 3 s or more; -2 when none.
  int32_t CarAheadOf(int32_t slot) const;
  int32_t Count() const { return count; }

  int32_t slots[kEntries] = {};
  float values[kEntries] = {};
  int32_t count = 0;
};

class LineUp {
 public:
  void Reset();
  bool Contains(int32_t slot) const;
  // The car at place n: entry n of the outside line, else entry n of the inside
  // line (so past the outside line's end the inside line is read at the same
  // index); -2 beyond both.
  int32_t CarAt(int32_t n) const;
  // Index in the outside line, else in the inside line; -2 when absent.
  int32_t Place(int32_t slot) const;
  bool IsOutside(int32_t slot) const { return outside.IndexOf(slot) >= 0; }
  // Entry i of the other line for a car at index i of one line (-2 none).
  int32_t CarAlongside(int32_t slot) const;
  int32_t CarAhead(int32_t slot) const;
  bool IsLast(int32_t slot) const;

  void Add(int32_t slot, float value);
  void Remove(int32_t slot);
  void MoveToEnd(int32_t slot);
  // From the grid: odd starting positions inside, even outside; empty positions skipped.
  void FromGrid();
  void BuildRestartOrder();
  // Message 37: outside line first, then inside; the change time moves only when
  // the line-up differs from the last one sent.
  void Send();
  // A received 37 on a machine without the authority.
  void Apply(const EventMessage& m);
  // Send once the 1 s timer runs out.
  void SendPeriodically(float dt);
  int32_t Count() const { return outside.count + inside.count; }

  bool built = false;
  LineUpList inside;
  LineUpList outside;
  float changeTime = 0.0f;
  uint8_t lastSent[LineUpList::kEntries] = {};
  int32_t lastSentCount = 0;
  float sendTimer = 0.0f;
  LineUp() { Reset(); }

 private:
  // The local player's car is this machine's and the authority lies elsewhere.
  static bool ClientsOwnCar(int32_t slot);
  static void PostCarMessage(int32_t subtype, int32_t slot, int32_t length, uint32_t value);
  void FollowInstruction(int32_t slot);
};
