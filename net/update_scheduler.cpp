/*
 * Decides, for one client at a time, which messages go out this frame within a byte budget.
 * BeginFrame ages the records and empties the frame's lists; SetPresent and AddMessage then fill
 * them, merging car states into their place's record and listing other messages.
 * ScheduleVehicleUpdates turns these into a send queue for one client, and TakeNext hands it out.
 * The queue holds pointers into the lists and records, so drain it before adding messages or
 * starting another client or frame.
 */
#include "net/update_scheduler.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

#include "platform/clock.h"
#include "race/dynman.h"
#include "race/vehicle_snapshot.h"

namespace {
int32_t WireSize(const EventMessage& m) { return m.PayloadLength() + static_cast<int32_t>(event::kHeadBytes); }
}  // namespace

// queue_ points at elements of built_, so built_ must not reallocate while it fills. A place is
// taken at most once per schedule, which makes kPlaces entries enough.
UpdateScheduler::UpdateScheduler() {
  others.reserve(kListCap);
  vehicleEvents.reserve(kListCap);
  queue_.reserve(2 * kListCap + kPlaces);
  built_.reserve(kPlaces);
  events_.reserve(kListCap);
  Reset(0);
}

int32_t UpdateScheduler::BandwidthOfClass(int32_t c) {
  switch (c) {
    case 1: return 2975;
    case 2: return 7200;
    case 3: return 28800;
    case 4: return 625000;
    default: return 1487;
  }
}

// The limits are the class bandwidths themselves, so a class falls in the step it opens: 2975
// gives 10 updates, 1487 gives 6.
int32_t UpdateScheduler::SendRateForBandwidth(int32_t bps) {
  if (bps < 2975) return 6;
  if (bps < 7200) return 10;
  if (bps < 28800) return 16;
  if (bps < 625000) return 20;
  return 32;
}

// The division rounds down: 1487 gives 200 / 6 = 33 ticks, 7200 gives 12 and 625000 gives 6. The
// interval must stay below 127, where ages stop growing.
uint8_t UpdateScheduler::TickIntervalForBandwidth(int32_t bps) {
  // (1 / updates) / 0.005 s, in whole ticks.
  return static_cast<uint8_t>(200 / SendRateForBandwidth(bps));
}

// Takes a client's share after the upload is divided, which can lie below its class rate. Limits
// sit one above the class values, so exactly 7200 still gets 1/12 s.
double UpdateScheduler::SendPeriodForRate(double r) {
  if (r < 1488.0) return 1.0 / 6.0;
  if (r < 2976.0) return 0.125;
  if (r < 7201.0) return 1.0 / 12.0;
  if (r < 28801.0) return 0.0625;
  return 1.0 / 64.0;
}

void UpdateScheduler::Reset(int32_t connection_class) {
  connectionClass = connection_class;
  uploadLimit = -1;
  lastFrame_us = plat::NowMicros();
  frameTime_s = 0.0;
  scale = 1.0;
  ageRemainder_s = 0.0;
  pendingAgeTicks = 0;
  others.clear();
  vehicleEvents.clear();
  for (PlaceRecord& r : places) {
    r = PlaceRecord{};
    r.state.SetTime(kNoState);
  }
  presentCount = 0;
  for (int32_t& o : order) o = -1;
  queue_.clear();
  built_.clear();
  next_ = 0;
}

// Zero or less keeps the current limit; after Reset that is -1, which makes scheduling use the
// connection class. 256 kbit/s becomes 32,000 bytes a second.
void UpdateScheduler::SetBandwidth(int32_t kbits) {
  // The setting allows 100,000,000 kbit/s, more bytes a second than an int holds.
  if (kbits > 0) uploadLimit = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(kbits) * 1000 / 8, INT32_MAX));
}

void UpdateScheduler::SetPeerRate(int32_t place, int32_t connection_class) {
  if (place < 0 || place >= kPlaces) return;
  const int32_t bps = BandwidthOfClass(connection_class);
  places[place].bytesPerSecond = bps;
  places[place].tickInterval = TickIntervalForBandwidth(bps);
}

void UpdateScheduler::BeginFrame() {
  const int64_t now = plat::NowMicros();
  const double dt = static_cast<double>(now - lastFrame_us) / 1e6;
  lastFrame_us = now;
  BeginFrameWith(dt);
}

void UpdateScheduler::BeginFrameWith(double dt) {
  // Written as a negation so that NaN also ends up at the minimum.
  if (!(dt >= 0.001)) dt = 0.001;
  if (dt > 1.0) dt = 1.0;
  const double total = dt + ageRemainder_s;
  const int32_t ticks = static_cast<int32_t>(std::floor(total / kTick_s));
  // The part of a tick left over counts in the next frame: with 0.005 s ticks, 0.012 s gives 2
  // ticks and carries about 0.002 s. Rounding could make the rest slightly negative, hence the
  // max.
  ageRemainder_s = std::max(0.0, total - ticks * static_cast<double>(kTick_s));
  // Ageing saturates, so ticks added later in one sum give the same ages.
  if (ticks > 0) pendingAgeTicks = std::min(127, pendingAgeTicks + ticks);
  frameTime_s = dt;
  others.clear();
  vehicleEvents.clear();
  if (presentCount > 0) {
    for (PlaceRecord& r : places) r.present = false;
  }
  presentCount = 0;
}

// Adds the ticks not yet written to the records, so the answer is the same before and after
// ApplyPendingAgeing. A stored 120 with 10 pending reads 127.
uint8_t UpdateScheduler::AgeOf(int32_t from, int32_t to) const {
  if (from < 0 || from >= kPlaces || to < 0 || to >= kPlaces) return 0;
  const uint8_t a = places[from].age[to];
  return static_cast<uint8_t>((a & kSentBit) | std::min(127, (a & 0x7F) + pendingAgeTicks));
}

// The low seven bits of an age count ticks and kSentBit is kept apart from them. Clearing the
// pending ticks keeps a second client scheduled in the same frame from ageing the records again.
void UpdateScheduler::ApplyPendingAgeing() {
  if (pendingAgeTicks == 0) return;
  for (PlaceRecord& r : places) {
    for (uint8_t& a : r.age) {
      const int32_t grown = std::min(127, (a & 0x7F) + pendingAgeTicks);
      a = static_cast<uint8_t>((a & kSentBit) | grown);
    }
  }
  pendingAgeTicks = 0;
}

void UpdateScheduler::SetPresent(int32_t place) {
  // A repeated call must not count twice: presentCount divides the upload among the clients.
  if (place < 0 || place >= kPlaces || places[place].present) return;
  places[place].present = true;
  ++presentCount;
}

void UpdateScheduler::AddMessage(const EventMessage& m) {
  const int32_t category = m.Category();
  const int32_t subtype = m.Subtype();
  if (category == event::kVehicleState && (subtype == snapshot::kFullSubtype || subtype == snapshot::kCompactSubtype)) {
    const int32_t slot = m.Slot();
    if (slot >= kPlaces) {
      ++droppedSlots;
      return;
    }
    PlaceRecord& r = places[slot];
    const float stored = r.state.Time();
    const float t = m.Time();
    const bool has = stored != kNoState;
    // An older or equal time is dropped, unless the session type changed or the stored time is
    // over 5 ahead, as after a clock restart. With 100 stored, 96 is dropped and 94 taken.
    const bool take = !has || t > stored || m.SessionType() != r.state.SessionType() || stored - t > 5.0f;
    if (!take) return;
    if (subtype == snapshot::kFullSubtype) {
      r.state.Copy(m);
      if (r.state.Length() == snapshot::kNetworkBytes) r.state.ExpandVehicleState();
      r.fullState = r.state.Length() == snapshot::kFullBytes;
    } else if (r.fullState && m.Length() == snapshot::kCompactBytes) {
      VehicleSnapshot::DecodeCompact(m.payload, &r.state, t, &r.ground);
      r.state.origin = m.origin;
    } else {
      // Nothing to merge into: the header alone, which is no car to send.
      r.state.header = m.header;
      r.state.word1 = m.word1;
      r.state.origin = m.origin;
      r.fullState = false;
    }
    // New content may go to every client again. The tick count stays, so each client's interval
    // still runs from its last send.
    for (uint8_t& a : r.age) a = static_cast<uint8_t>(a & ~kSentBit);
    return;
  }
  // These go out whatever the budget; the remaining vehicle events compete with the car states for
  // it.
  const bool other = m.Delivery() == event::kGuaranteed || m.Delivery() == event::kWeatherSound ||
                     category != event::kVehicleState;
  std::vector<EventMessage>& list = other ? others : vehicleEvents;
  if (list.size() >= kListCap) {
    ++overflowed;
    return;
  }
  list.emplace_back();
  list.back() = m;
}

// p is the place whose budget and ages are used; k is the origin whose own messages are not sent
// back to it.
void UpdateScheduler::ScheduleVehicleUpdates(int32_t p, int32_t k) {
  ApplyPendingAgeing();
  queue_.clear();
  built_.clear();
  events_.clear();
  next_ = 0;
  if (p < 0 || p >= kPlaces) {
    for (const EventMessage& m : others)
      if (m.origin != k) queue_.push_back(&m);
    return;
  }
  PlaceRecord& me = places[p];
  const double upload = uploadLimit > 0 ? uploadLimit : BandwidthOfClass(connectionClass);
  // An upload of 32,000 with 5 present leaves 8,000 each, then the client's own rate caps it.
  const double r = std::min(upload / std::max(1, presentCount - 1), static_cast<double>(me.bytesPerSecond));
  const double exact = scale * frameTime_s * r + me.carriedFraction;
  const double whole = std::floor(exact);
  me.carriedFraction = exact - whole;
  int64_t b = static_cast<int64_t>(whole) + me.carriedBudget;
  me.carriedBudget = 0;

  // Never held back, whatever the budget. What other clients sent spends no more
  // than a share of the budget over time, so a sender flooding at its relay budgets
  // cannot starve the cars' states; the host's own messages spend in full.
  const double period = SendPeriodForRate(r);
  me.relayAllowance = std::min(me.relayAllowance + kRelayShare * scale * frameTime_s * r, kRelayShare * r * period);
  for (const EventMessage& m : others) {
    if (m.origin == k) continue;
    queue_.push_back(&m);
    const int32_t size = WireSize(m);
    if (m.origin == event::kLocalOrigin) {
      b -= size;
      continue;
    }
    // With 60.4 allowed, a relayed message of 100 bytes costs the budget 60 and leaves 0.4; it is
    // queued in any case.
    const int32_t spent =
        static_cast<int32_t>(std::clamp(std::floor(me.relayAllowance), 0.0, static_cast<double>(size)));
    me.relayAllowance -= spent;
    b -= spent;
  }

  me.sendTimer_s += static_cast<float>(frameTime_s);
  const bool due = me.sendTimer_s >= period && b > 0;
  if (due) {
    // Keeps the overshoot so the average rate holds, but at most one period, so a stall causes no
    // burst.
    me.sendTimer_s = static_cast<float>(std::clamp(me.sendTimer_s - period, 0.0, period));
  }
  const int64_t n = due ? b / kFullStateBytes : 0;
  if (n > 0) {
    // Candidates by distance from the car the client watches.
    int32_t view = gDynMan.slots[p].viewedSlot;
    if (view < 0 || view >= DynMan::kSlotCount || gDynMan.slots[view].dynamics.controlMode == -1) view = p;
    const float* eye = gDynMan.slots[view].dynamics.position;
    int32_t count = 0;
    for (int32_t q = 0; q < kPlaces; ++q) {
      PlaceRecord& c = places[q];
      if (q == p || !c.present || !c.fullState || c.state.Time() == kNoState) continue;
      double d2 = 0.0;
      for (int i = 0; i < 3; ++i) {
        float x = 0.0f;
        c.state.ReadF32(28 + 4 * i, &x);
        const double d = static_cast<double>(x) - eye[i];
        d2 += d * d;
      }
      // A NaN key would break the sort's ordering, so a bad position counts as farthest.
      c.key = std::isfinite(d2) && d2 < FLT_MAX ? static_cast<float>(d2) : FLT_MAX;
      order[count++] = q;
    }
    for (int32_t i = count; i < kPlaces; ++i) order[i] = -1;
    std::sort(order, order + count, [this](int32_t a, int32_t b2) {
      if (places[a].key != places[b2].key) return places[a].key < places[b2].key;
      return a < b2;
    });
    int32_t rank[kPlaces + 1];
    for (int32_t& x : rank) x = kPlaces;
    for (int32_t i = 0; i < count; ++i) rank[order[i]] = i;

    for (const EventMessage& m : vehicleEvents)
      if (m.origin != k) events_.push_back(&m);
    // Events without a slot come first, then those of nearer cars; the stable sort keeps arrival
    // order among equals.
    std::stable_sort(events_.begin(), events_.end(), [&rank](const EventMessage* a, const EventMessage* b2) {
      const int32_t sa = a->Slot(), sb = b2->Slot();
      const int32_t ka = sa == event::kNoSlot ? -1 : (sa < kPlaces ? rank[sa] : kPlaces);
      const int32_t kb = sb == event::kNoSlot ? -1 : (sb < kPlaces ? rank[sb] : kPlaces);
      return ka < kb;
    });

    // Half of the affordable states go out full and later cars get the shorter form: 5 gives 2
    // full ones, 1 stays full.
    int64_t f = n > 1 ? n / 2 : n;
    int32_t ci = 0;
    size_t ei = 0;
    // Each turn takes at most one car and one event, so neither starves the other. The last item
    // may overrun the budget, and that debt is not carried over.
    while (b > 0) {
      bool took = false;
      while (ci < count && !took) {
        PlaceRecord& c = places[order[ci++]];
        const uint8_t age = c.age[p];
        if (!c.present || (age & kSentBit) || (age & 0x7F) < me.tickInterval) continue;
        took = true;
        // Marks the state as sent and restarts its age at zero.
        c.age[p] = kSentBit;
        if (c.state.origin == k) continue;  // counts as sent, costs nothing
        if (f > 0) {
          --f;
          queue_.push_back(&c.state);
          b -= kFullStateBytes;
        } else {
          built_.emplace_back();
          EventMessage& s = built_.back();
          // Replaces the length and subtype fields and clears two bits from bit 26; the other
          // header bits stay.
          s.header = (c.state.header & ~((0x3FFu << 6) | (0x3Fu << 16) | (0x3u << 26))) |
                     static_cast<uint32_t>(snapshot::kCompactBytes) << 6 |
                     static_cast<uint32_t>(snapshot::kCompactSubtype) << 16;
          s.word1 = c.state.word1;
          VehicleSnapshot::EncodeCompact(c.state.payload, s.payload);
          s.origin = event::kLocalOrigin;
          queue_.push_back(&s);
          b -= kShortUpdateBytes;
        }
      }
      if (b <= 0) break;
      if (ei < events_.size()) {
        queue_.push_back(events_[ei]);
        b -= WireSize(*events_[ei]);
        ++ei;
      } else if (ci >= count) {
        break;
      }
    }
  }
  if (b > 0) {
    const int64_t cap = static_cast<int64_t>(std::floor(r * period));
    // At 7,200 bytes a second and a 1/12 s period, at most 600 unspent bytes are kept. The upper
    // bound fits the 16-bit field.
    const int64_t kept = std::clamp<int64_t>(std::min(b, cap), 0, INT16_MAX);
    me.carriedBudget = static_cast<int16_t>(kept);
    // The carry and its fraction together stay within one period's worth.
    if (kept >= cap) me.carriedFraction = 0.0;
  }
}

bool UpdateScheduler::TakeNext(EventMessage* out) {
  if (next_ >= queue_.size() || !out) return false;
  *out = *queue_[next_++];
  return true;
}
