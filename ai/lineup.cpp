/*
 * Keeps the caution order as two lists of slot ids and turns it into the restart formation. Until
 * `built` is set, joining cars queue in the outside line; BuildRestartOrder then splits that queue
 * once, and later arrivals are placed by penalty and laps completed. SendPeriodically packs both
 * lines into message 37, from which Apply rebuilds them on a receiving machine. A machine without
 * the authority asks for changes to its own player's car through messages 43 to 45. Changes that
 * affect the player's place end in a follow instruction naming the car ahead.
 */
#include "ai/lineup.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>

#include "ai/pace_car.h"
#include "ai/race_clock.h"
#include "ai/steward.h"
#include "audio/commentary.h"
#include "net/NetComm.h"
#include "presentation/message_display.h"
#include "race/dynman.h"
#include "race/event_queue.h"
#include "race/step_probe.h"
#include "shell/game.h"

namespace {

constexpr float kNoneTime = FLT_MAX;
// Must stay equal to kEndOfLine in ai/penalties.cpp, since the number travels as the type byte of
// the penalty-served message.
constexpr int32_t kPenaltyEndOfLongestLine = 3;

bool Authority() { return (gGame.controlFlags & 1) != 0; }
// Also turns away the -2 that the lookups return for "no car", so their results can be tested here
// before indexing the slots.
bool IsRacer(int32_t slot) { return slot >= 0 && slot < DynMan::kMaxActive; }

// This machine's player car, null on the dedicated server or without one.
VehicleSlot* LocalPlayerCar() {
  const VehicleSlot* p = gDynMan.PlayerEntry();
  return p && p->IsLocalPlayer() ? &gDynMan.slots[p->slotId] : nullptr;
}

bool IsPlayerCar(int32_t slot) {
  return IsRacer(slot) && gDynMan.slots[slot].IsLocalPlayer();
}

// A remote car whose last state is 3 s old or more no longer counts as a car to follow.
bool SilentRemote(int32_t slot) {
  const VehicleSlot& s = gDynMan.slots[slot];
  return s.dynamics.controlMode == 2 && RaceClock() - s.lastSnapshotTime >= 3.0f;
}

}  // namespace

// ---- One line ----

void LineUpList::Reset() {
  for (int32_t i = 0; i < kEntries; ++i) {
    slots[i] = -2;
    values[i] = -1.0f;
  }
  count = 0;
}

int32_t LineUpList::SlotAt(int32_t i) const { return i >= 0 && i < count ? slots[i] : -2; }

int32_t LineUpList::IndexOf(int32_t slot) const {
  for (int32_t i = 0; i < count; ++i)
    if (slots[i] == slot) return i;
  // CarAheadOf relies on this being negative: for an absent car its loop starts at -3, never runs,
  // and the answer is again -2.
  return -2;
}

void LineUpList::Append(int32_t slot, float value) {
  if (count >= kEntries) return;
  slots[count] = slot;
  values[count] = value;
  ++count;
}

// Compacts in place, keeping the order. With 4, 7, 9 and slot 7 removed, 9 moves to index 1,
// `kept` ends at 2, and index 2 is put back to -2 and -1.
bool LineUpList::Remove(int32_t slot) {
  int32_t kept = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (slots[i] == slot) continue;
    slots[kept] = slots[i];
    values[kept] = values[i];
    ++kept;
  }
  // Has to be worked out before `count` is overwritten below, or it would always be false.
  const bool removed = kept != count;
  for (int32_t i = kept; i < count; ++i) {
    slots[i] = -2;
    values[i] = -1.0f;
  }
  count = kept;
  return removed;
}

int32_t LineUpList::CarAheadOf(int32_t slot) const {
  // Walks towards the front, skipping cars that may not hold their place. With 4, 7, 9 in line and
  // 7 not allowed to pass, the car ahead of 9 is 4; the first car in line gets -2.
  for (int32_t i = IndexOf(slot) - 1; i >= 0; --i) {
    const int32_t s = slots[i];
    if (!IsRacer(s)) continue;
    if (gDynMan.slots[s].scoring.mayPass && !SilentRemote(s)) return s;
  }
  return -2;
}

// ---- The two lines ----

void LineUp::Reset() {
  built = false;
  inside.Reset();
  outside.Reset();
  changeTime = 0.0f;
  // Clears the record of the last line-up along with its count, so the next non-empty one counts
  // as a change. `sendTimer` is not touched, so a reset does not shift the sending rhythm.
  std::memset(lastSent, 255, sizeof lastSent);
  lastSentCount = 0;
}

bool LineUp::Contains(int32_t slot) const { return outside.IndexOf(slot) >= 0 || inside.IndexOf(slot) >= 0; }

int32_t LineUp::CarAt(int32_t n) const {
  if (n >= 0 && n < outside.count) return outside.slots[n];
  if (n >= 0 && n < inside.count) return inside.slots[n];
  return -2;
}

int32_t LineUp::Place(int32_t slot) const {
  const int32_t i = outside.IndexOf(slot);
  return i >= 0 ? i : inside.IndexOf(slot);
}

int32_t LineUp::CarAlongside(int32_t slot) const {
  // The lines can differ in length; SlotAt then gives -2 for a car with nobody beside it.
  if (const int32_t i = outside.IndexOf(slot); i >= 0) return inside.SlotAt(i);
  if (const int32_t i = inside.IndexOf(slot); i >= 0) return outside.SlotAt(i);
  return -2;
}

int32_t LineUp::CarAhead(int32_t slot) const {
  return outside.IndexOf(slot) >= 0 ? outside.CarAheadOf(slot) : inside.CarAheadOf(slot);
}

bool LineUp::IsLast(int32_t slot) const {
  return (outside.count > 0 && outside.slots[outside.count - 1] == slot) ||
         (inside.count > 0 && inside.slots[inside.count - 1] == slot);
}

bool LineUp::ClientsOwnCar(int32_t slot) { return !Authority() && IsPlayerCar(slot); }

void LineUp::PostCarMessage(int32_t subtype, int32_t slot, int32_t length, uint32_t value) {
  EventMessage* m = gOutgoingQueue.Post();
  // The payload is written only after the header has been accepted; a refused header leaves the
  // message without one.
  if (!m->EncodeHeader(event::kRaceControl, subtype, length, slot, EventMessage::FloatBits(RaceClock()),
                       event::kGuaranteed))
    return;
  if (length == 4) std::memcpy(m->payload, &value, 4);
}

void LineUp::FollowInstruction(int32_t slot) {
  if (IsPlayerCar(slot)) gDynMan.slots[slot].scoring.ShowFollowInstruction(CarAhead(slot));
}

void LineUp::Add(int32_t slot, float value) {
  if (!IsRacer(slot)) return;
  // A client does not change its own lines here: it sends its car's `lineUpValue` as a request,
  // and `value` goes unused.
  if (ClientsOwnCar(slot)) {
    PostCarMessage(43, slot, 4, static_cast<uint32_t>(gDynMan.slots[slot].scoring.lineUpValue));
    return;
  }
  // A car already in either line keeps its place, so a repeated Add is harmless and MoveToEnd must
  // remove the car first.
  if (Contains(slot)) return;
  // Before the split everyone joins the single file, penalised or not; BuildRestartOrder sorts
  // them out later.
  if (!built) {
    outside.Append(slot, value);
  } else if (gDynMan.slots[slot].scoring.HasLinePenalty()) {
    (inside.count > outside.count ? inside : outside).Append(slot, value);
    gDynMan.slots[slot].scoring.PostPenaltyServed(kPenaltyEndOfLongestLine);
  } else {
    const int32_t leader = gSteward.RunningOrderVehicle(0);
    const int32_t leader_laps = leader >= 0 ? gDynMan.slots[leader].scoring.lapsCompleted : 0;
    // A car exactly one lap down still goes outside. With the leader on 20 laps, a car on 19 joins
    // the outside line and a car on 18 the inside line.
    if (gDynMan.slots[slot].scoring.lapsCompleted < leader_laps - 1)
      inside.Append(slot, value);
    else
      outside.Append(slot, value);
  }
  if (Authority()) FollowInstruction(slot);
}

void LineUp::Remove(int32_t slot) {
  // Unlike Add, this does not return after posting: the client also takes its car out of its own
  // copy at once.
  if (ClientsOwnCar(slot)) PostCarMessage(44, slot, 0, 0);
  if (!outside.Remove(slot)) inside.Remove(slot);
}

void LineUp::MoveToEnd(int32_t slot) {
  if (Authority() || !IsPlayerCar(slot)) {
    // A car in neither line is left out rather than added. Once the lines are split, Add chooses
    // the line afresh, so the car may come back in the other one.
    if (Contains(slot)) {
      Remove(slot);
      Add(slot, kNoneTime);
    }
  } else {
    PostCarMessage(45, slot, 0, 0);
  }
}

void LineUp::FromGrid() {
  Reset();
  const int32_t n = gDynMan.ActiveCountBounded();
  // Searches the active list once per grid position, so the lines come out in grid order whatever
  // order the list has. Positions 1, 3, 5 go inside and 2, 4, 6 outside; the break takes one car
  // per position.
  for (int32_t place = 1; place <= DynMan::kMaxActive; ++place)
    for (int32_t i = 0; i < n; ++i) {
      const VehicleSlot* s = gDynMan.activeList[i];
      if (!s || s->scoring.startingOrder != place) continue;
      (place % 2 == 1 ? inside : outside).Append(s->slotId, RaceClock());
      break;
    }
}

void LineUp::BuildRestartOrder() {
  // The work list below is taken from the outside line alone, so a second run would lose the cars
  // already moved inside.
  if (built) return;
  const int32_t leader = gSteward.RunningOrderVehicle(0);
  const ScoringRecord* lead = leader >= 0 ? &gDynMan.slots[leader].scoring : nullptr;
  const int32_t a = lead ? lead->lapsCompleted : 0;
  // Widened to 64 bits so the subtraction cannot overflow. With 200 laps to run, a leader on 189
  // leaves 11 and lapped cars go inside; on 190 it leaves 10 and they stay in single file.
  const int64_t to_go = static_cast<int64_t>(gSteward.raceLaps) - a;
  const bool many_laps = to_go > 10;
  const bool last_laps = to_go < 2;
  const float leader_distance = lead ? gSteward.SecondaryLapDistance(*lead->Owner()) : 0.0f;

  LineUpList work;
  // Copied before the lines are reset, because both are refilled from this list in its order.
  work.CopyFrom(outside);
  const bool inside_longer = inside.count > outside.count;
  outside.Reset();
  inside.Reset();
  // Penalised cars are held back here and appended after the loop, so they land behind the others
  // while keeping their order among themselves.
  LineUpList penalised;
  penalised.Reset();
  for (int32_t i = 0; i < work.count; ++i) {
    const int32_t slot = work.slots[i];
    if (!IsRacer(slot)) continue;
    const VehicleSlot& car = gDynMan.slots[slot];
    if (car.scoring.HasLinePenalty()) {
      penalised.Append(slot, work.values[i]);
      continue;
    }
    const int32_t laps = car.scoring.lapsCompleted;
    // A car with one lap less is still on the lead lap if it is further round than the leader, who
    // has already crossed the line. With the leader on 50 laps at 100 m, a car on 49 at 2300 m
    // qualifies, but one on 49 at 60 m does not. Without a leader `a` is 0 and every car with a
    // count of 0 or more qualifies.
    const bool lead_lap = laps >= a || (laps == a - 1 && gSteward.SecondaryLapDistance(car) > leader_distance);
    if (lead_lap) {
      outside.Append(slot, work.values[i]);
    } else if (many_laps) {
      inside.Append(slot, work.values[i]);
    } else {
      outside.Append(slot, work.values[i]);
      if (!last_laps)
        gMessageDisplay.PostMessageLine("Will Not Double File For Restart, Too Few Laps Remaining", 2,
                                        MessageDisplay::kColourByLevel, false);
    }
  }
  for (int32_t i = 0; i < penalised.count; ++i) {
    (inside_longer ? inside : outside).Append(penalised.slots[i], penalised.values[i]);
    gDynMan.slots[penalised.slots[i]].scoring.PostPenaltyServed(kPenaltyEndOfLongestLine);
  }
  // Comes after the penalised cars are placed, because the car ahead is read from the finished
  // lines.
  if (const VehicleSlot* player = LocalPlayerCar(); player && Contains(player->slotId))
    FollowInstruction(player->slotId);
  built = true;
}

void LineUp::Send() {
  uint8_t bytes[LineUpList::kEntries];
  int32_t n = 0;
  // Each car takes one byte: the slot in the low six bits, 0x40 for `mayPass`, 0x80 for the inside
  // line. Slot 5 inside and allowed to pass becomes 0xC5. The limit on `n` covers both lines
  // together.
  auto put = [&](const LineUpList& line, uint8_t inside_bit) {
    for (int32_t i = 0; i < line.count && n < LineUpList::kEntries; ++i) {
      const int32_t slot = line.slots[i];
      if (!IsRacer(slot)) continue;
      const uint8_t pass = gDynMan.slots[slot].scoring.mayPass ? 0x40 : 0;
      bytes[n++] = static_cast<uint8_t>(slot) | pass | inside_bit;
    }
  };
  put(outside, 0);
  put(inside, 0x80);
  const float now = RaceClock();
  // The count is compared as well, since a shortened line-up can match the first bytes of the old
  // one. The message below goes out even when nothing has changed.
  if (n != lastSentCount || std::memcmp(bytes, lastSent, static_cast<size_t>(n)) != 0) {
    std::memcpy(lastSent, bytes, static_cast<size_t>(n));
    lastSentCount = n;
    changeTime = now;
  }
  EventMessage* m = gOutgoingQueue.Post();
  if (!m->EncodeHeader(event::kRaceControl, 37, n, event::kNoSlot, EventMessage::FloatBits(now), event::kOrdinary))
    return;
  std::memcpy(m->payload, bytes, static_cast<size_t>(n));
}

void LineUp::Apply(const EventMessage& m) {
  const int32_t n = m.PayloadLength();
  if (n > LineUpList::kEntries) return;  // the handler drops and counts these
  // On the receiving side `lastSent` and `lastSentCount` hold the last line-up received, and
  // `changeTime` takes the sender's time from the message.
  if (n != lastSentCount) {
    lastSentCount = n;
    changeTime = m.Time();
  }
  inside.Reset();
  outside.Reset();
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t b = m.payload[i];
    const int32_t slot = b & 0x3F;
    if (!IsRacer(slot)) continue;
    if (b != lastSent[i]) {
      lastSent[i] = b;
      changeTime = m.Time();
    }
    ((b & 0x80) ? inside : outside).Append(slot, m.Time());
    VehicleSlot& car = gDynMan.slots[slot];
    // The flag is taken over for remote cars only; a car run on this machine keeps its own.
    if (car.dynamics.controlMode == 2) car.scoring.mayPass = (b & 0x40) ? 1 : 0;
  }
  if (const VehicleSlot* player = LocalPlayerCar(); player && Contains(player->slotId))
    FollowInstruction(player->slotId);
}

void LineUp::SendPeriodically(float dt) {
  sendTimer -= dt;
  if (sendTimer > 0.0f) return;
  // Set afresh rather than added to, so a long frame causes one send and not a burst.
  sendTimer = 1.0f;
  Send();
}

// ---- The follow instruction ----

void ScoringRecord::ShowFollowInstruction(int32_t carAhead) {
  const VehicleSlot* owner = Owner();
  if (!owner || !owner->IsLocalPlayer() || carAhead == followTarget) return;
  // Stored before the returns below, so an instruction held back there is not shown later for the
  // same target.
  followTarget = carAhead;
  const int32_t leader = gSteward.RunningOrderVehicle(0);
  const int64_t to_go =
      static_cast<int64_t>(gSteward.raceLaps) - (leader >= 0 ? gDynMan.slots[leader].scoring.lapsCompleted : 0);
  if (to_go < 2 || gGame.racePhase == 8) return;
  const char* prefix = gGame.racePhase > 3 ? "Under Caution:" : "Pace Lap:";
  const bool inside = gSteward.lineUp.inside.IndexOf(slotId) >= 0;
  char line[160];
  // A negative target means no car to follow: the pace car is named instead if it is on track, and
  // otherwise nothing is said.
  if (carAhead >= 0 && carAhead < DynMan::kSlotCount) {
    char number[32];
    gDynMan.slots[carAhead].GetCarNumber(number, sizeof number);
    std::snprintf(line, sizeof line, inside ? "%s Stay Behind Car #%s On Inside Line" : "%s Stay Behind Car #%s",
                  prefix, number);
  } else if (gPaceCar.IsOnTrack()) {
    std::snprintf(line, sizeof line,
                  inside ? "%s Stay Behind the Pace Car On Inside Line" : "%s Stay Behind the Pace Car", prefix);
  } else {
    return;
  }
  gMessageDisplay.PostMessageLine(line, 2, MessageDisplay::kColourByLevel, false);
  race::NoteStep("Commentary::OnCautionLineUp", slotId);
  gCommentary.OnCautionLineup(slotId, carAhead >= 0 && carAhead < DynMan::kSlotCount ? carAhead : -1);
}
