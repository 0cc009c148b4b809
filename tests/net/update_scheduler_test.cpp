// The per-client update scheduler: its rate tables, the age clock, which messages it
// keeps, and what each client gets within its budget.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/byte_order.h"
#include "net/update_scheduler.h"
#include "platform/clock.h"
#include "race/dynman.h"
#include "race/event_message.h"
#include "tests/support/reset_managers.h"

namespace {

EventMessage State(int32_t slot, float time, float x, int32_t origin, int32_t session = 1) {
  EventMessage m;
  const uint32_t h = static_cast<uint32_t>(slot) | 52u << 6 | static_cast<uint32_t>(session) << 22 | 1u << 28;
  m.header = h;
  m.SetTime(time);
  WriteF32(m.payload + 28, x);
  m.origin = origin;
  return m;
}

EventMessage Other(int32_t category, int32_t subtype, int32_t slot, int32_t delivery, int32_t origin,
                   int32_t length = 10) {
  EventMessage m;
  m.header = static_cast<uint32_t>(slot) | static_cast<uint32_t>(length) << 6 | static_cast<uint32_t>(subtype) << 16 |
             1u << 22 | static_cast<uint32_t>(delivery) << 26 | static_cast<uint32_t>(category) << 28;
  m.SetTime(1.0f);
  m.origin = origin;
  return m;
}

std::vector<EventMessage> TakeAll(UpdateScheduler& s) {
  std::vector<EventMessage> out;
  EventMessage m;
  while (s.TakeNext(&m)) out.push_back(m);
  return out;
}

class SchedulerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    plat::SetClock(&clock);
    s.Reset(4);
  }
  void TearDown() override {
    swtest::ResetAllManagers();
    plat::SetClock(nullptr);
  }
  // Cars at the given x (slot = index), present, their states stored; the client's
  // own car at place 0 sits at x = 0.
  void Field(const std::vector<float>& xs, int32_t client_node = 100) {
    s.BeginFrameWith(1.0);  // every age well past any tick interval
    for (int32_t q = 0; q < static_cast<int32_t>(xs.size()); ++q) {
      s.SetPresent(q);
      gDynMan.slots[q].dynamics.controlMode = 2;
      if (q == 0) continue;
      s.AddMessage(State(q, time, xs[q], q == 9 ? client_node : 10 + q));
    }
    time += 1.0f;  // newer states: each call's are taken
  }
  float time = 5.0f;
  plat::ManualClock clock{1'000'000};
  UpdateScheduler s;
};

TEST(SchedulerTables, RatesByClassAndBandwidth) {
  struct ClassCase {
    int32_t c, bps;
  } kClasses[] = {{1, 2975}, {2, 7200}, {3, 28800}, {4, 625000}, {0, 1487}, {5, 1487}, {-1, 1487}};
  for (const ClassCase& c : kClasses) EXPECT_EQ(UpdateScheduler::BandwidthOfClass(c.c), c.bps) << c.c;
  struct RateCase {
    int32_t bps, updates, ticks;
  } kRates[] = {{0, 6, 33},      {1487, 6, 33},   {2974, 6, 33},     {2975, 10, 20},    {7199, 10, 20},
                {7200, 16, 12},  {28799, 16, 12}, {28800, 20, 10},   {624999, 20, 10},  {625000, 32, 6}};
  for (const RateCase& c : kRates) {
    SCOPED_TRACE(c.bps);
    EXPECT_EQ(UpdateScheduler::SendRateForBandwidth(c.bps), c.updates);
    EXPECT_EQ(UpdateScheduler::TickIntervalForBandwidth(c.bps), c.ticks);
  }
  struct PeriodCase {
    double r, period;
  } kPeriods[] = {{0, 1.0 / 6},      {1487, 1.0 / 6},  {1488, 0.125},     {2975, 0.125},   {2976, 1.0 / 12},
                  {7200, 1.0 / 12},  {7201, 0.0625},   {28800, 0.0625},   {28801, 1.0 / 64}, {1e6, 1.0 / 64}};
  for (const PeriodCase& c : kPeriods) EXPECT_DOUBLE_EQ(UpdateScheduler::SendPeriodForRate(c.r), c.period) << c.r;
}

TEST_F(SchedulerTest, BandwidthAndPeerRates) {
  struct Case {
    int32_t kbits, limit;
  } kCases[] = {{22, 2750}, {256, 32000}, {0, -1}, {-1, -1}, {100000000, 2147483647}};  // 12.5e9 B/s is held at the int's end
  for (const Case& c : kCases) {
    s.Reset(4);
    s.SetBandwidth(c.kbits);
    EXPECT_EQ(s.uploadLimit, c.limit) << c.kbits;
  }
  s.SetPeerRate(3, 1);
  EXPECT_EQ(s.places[3].bytesPerSecond, 2975);
  EXPECT_EQ(s.places[3].tickInterval, 20);
  s.SetPeerRate(49, 1);  // no such place: nothing
  s.SetPeerRate(-1, 1);
}

TEST_F(SchedulerTest, AgeClock) {
  s.places[1].age[0] = 0;
  s.places[1].age[2] = 126;
  s.places[1].age[3] = 0x80 | 126;
  s.places[1].age[4] = 0x80 | 3;
  s.BeginFrameWith(0.0123);  // 2 ticks and 2.3 ms over
  EXPECT_EQ(s.AgeOf(1, 0), 2);
  EXPECT_EQ(s.AgeOf(1, 2), 127);
  EXPECT_EQ(s.AgeOf(1, 3), 0xFF);
  EXPECT_EQ(s.AgeOf(1, 4), 0x80 | 5);
  EXPECT_NEAR(s.frameTime_s, 0.0123, 1e-12);
  s.BeginFrameWith(0.003);  // with the 2.3 ms kept: one more tick
  EXPECT_EQ(s.AgeOf(1, 0), 3);
  // The stopwatch's time, clamped to 1 ms .. 1 s.
  s.BeginFrame();
  clock.Advance(0);
  s.BeginFrame();
  EXPECT_DOUBLE_EQ(s.frameTime_s, 0.001);
  clock.Advance(5'000'000);
  s.BeginFrame();
  EXPECT_DOUBLE_EQ(s.frameTime_s, 1.0);
  clock.Advance(20'000);
  s.BeginFrame();
  EXPECT_DOUBLE_EQ(s.frameTime_s, 0.02);
  // Not present until set, once per frame.
  s.SetPresent(4);
  s.SetPresent(4);
  s.SetPresent(60);
  EXPECT_EQ(s.presentCount, 1);
  s.BeginFrameWith(0.01);
  EXPECT_EQ(s.presentCount, 0);
  EXPECT_FALSE(s.places[4].present);
}

TEST_F(SchedulerTest, WhichStatesAreKept) {
  struct Case {
    float time;
    int32_t session;
    bool taken;
  } kCases[] = {{11.0f, 1, true}, {9.0f, 1, false}, {10.0f, 1, false}, {5.0f, 1, false},
                {4.9f, 1, true},  {9.0f, 2, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.time << " session " << c.session);
    s.Reset(4);
    s.AddMessage(State(2, 10.0f, 1.0f, 5));
    s.places[2].age[0] = 0x80 | 9;
    s.AddMessage(State(2, c.time, 2.0f, 6, c.session));
    EXPECT_EQ(s.places[2].state.Time(), c.taken ? c.time : 10.0f);
    EXPECT_EQ(s.places[2].state.origin, c.taken ? 6 : 5);
    EXPECT_EQ(s.places[2].age[0], c.taken ? 9 : 0x80 | 9);  // the sent bit goes, the age stays
  }
  // Slots above 48 are dropped; a short update without a stored state is no car to send.
  s.Reset(4);
  s.AddMessage(State(49, 1.0f, 0.0f, 5));
  s.AddMessage(State(63, 1.0f, 0.0f, 5));
  EXPECT_EQ(s.droppedSlots, 2);
  EventMessage shortUpdate = Other(1, 7, 3, 0, 5, 14);
  s.AddMessage(shortUpdate);
  EXPECT_FALSE(s.places[3].fullState);
  EXPECT_TRUE(s.others.empty());
  EXPECT_TRUE(s.vehicleEvents.empty());
  // Merged into a stored state: the time and origin follow it.
  s.AddMessage(State(4, 1.0f, 3.0f, 5));
  EventMessage merge = Other(1, 7, 4, 0, 6, 14);
  merge.SetTime(2.0f);
  s.AddMessage(merge);
  EXPECT_TRUE(s.places[4].fullState);
  EXPECT_EQ(s.places[4].state.Time(), 2.0f);
  EXPECT_EQ(s.places[4].state.origin, 6);
  EXPECT_EQ(s.places[4].state.Length(), 52);
}

TEST_F(SchedulerTest, OtherMessagesAndVehicleEvents) {
  struct Case {
    int32_t category, subtype, delivery;
    bool other;
  } kCases[] = {{4, 6, 3, true}, {4, 9, 0, true}, {2, 2, 0, true}, {3, 1, 0, true},
                {1, 1, 0, false}, {1, 3, 0, false}, {1, 1, 3, true}, {1, 1, 2, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.category << "/" << c.subtype << " delivery " << c.delivery);
    s.BeginFrameWith(0.01);
    s.AddMessage(Other(c.category, c.subtype, 5, c.delivery, 7));
    EXPECT_EQ(s.others.size(), c.other ? 1u : 0u);
    EXPECT_EQ(s.vehicleEvents.size(), c.other ? 0u : 1u);
  }
}

// Other messages go whatever the budget; none goes back to where it came from.
TEST_F(SchedulerTest, OtherMessagesAreNeverHeldBack) {
  s.SetPeerRate(0, 4);
  Field({0, 10, 20});
  s.AddMessage(Other(4, 6, 0, 3, 7, 196));
  s.AddMessage(Other(4, 9, 0, 0, 100, 20));  // from the client itself
  s.AddMessage(Other(2, 2, 3, 0, 8, 196));
  s.scale = 0.0;  // no new budget
  s.places[0].sendTimer_s = 1.0f;
  s.ScheduleVehicleUpdates(0, 100);
  const std::vector<EventMessage> out = TakeAll(s);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].origin, 7);
  EXPECT_EQ(out[1].origin, 8);
  EXPECT_EQ(s.places[0].carriedBudget, 0);
}

// Messages other clients sent used to spend the budget before any car state: one
// client sending sparks and reports at its relay budgets (about 2,400 bytes a second)
// cut a 2,667-byte-a-second client's full states by two thirds. They all still go,
// but spend at most a share of the budget; the host's own messages spend in full.
TEST_F(SchedulerTest, RelayedMessagesSpendAtMostAShareOfTheBudget) {
  struct Load {
    int32_t kbits;     // the server's upload; 4 present cars share it
    int32_t every;     // one burst of messages every this many frames (0: none)
    int32_t count;     // messages in a burst
    int32_t length;    // payload bytes of each
    int32_t origin;    // a client's node, or the host's own
  };
  const auto run = [this](const Load& l, int32_t* others) {
    s.Reset(4);
    s.SetBandwidth(l.kbits);
    s.SetPeerRate(0, 4);
    int32_t states = 0;
    *others = 0;
    for (int frame = 0; frame < 2 * 512; ++frame) {
      s.BeginFrameWith(1.0 / 512);
      for (int32_t q = 0; q < 4; ++q) {
        s.SetPresent(q);
        gDynMan.slots[q].dynamics.controlMode = 2;
        if (q > 0)
          s.AddMessage(State(q, 1.0f + static_cast<float>(frame) / 512.0f, 3.0f * static_cast<float>(q), 10 + q));
      }
      if (l.every > 0 && frame % l.every == 0)
        for (int32_t i = 0; i < l.count; ++i) s.AddMessage(Other(2, 13, 3, 0, l.origin, l.length));
      s.ScheduleVehicleUpdates(0, 100);
      for (const EventMessage& m : TakeAll(s)) {
        states += m.Category() == 1 && m.Subtype() == 0;
        *others += m.Category() == 2;
      }
    }
    return states;
  };
  struct Case {
    Load load;
    bool kept;  // the cars' full states stay within 10 % of the quiet run's
  } kCases[] = {
      {{64, 6, 1, 28, 13}, true},            // sparks at the relay budget, 2,600 bytes a second
      {{64, 1, 1, 10, 13}, true},            // one relayed message every frame
      {{512, 1, 4, 10, 13}, true},           // 2,048 a second on a faster server
      {{64, 6, 1, 28, event::kLocalOrigin}, false},  // the host's own spend in full
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.load.kbits << " kbit/s, " << c.load.count << " every " << c.load.every
                                    << " frames from " << c.load.origin);
    int32_t others = 0;
    const int32_t quiet = run({c.load.kbits, 0, 0, 0, 0}, &others);
    const int32_t loaded = run(c.load, &others);
    ASSERT_GT(quiet, 30);
    EXPECT_EQ(others, (2 * 512 + c.load.every - 1) / c.load.every * c.load.count);  // never held back
    if (c.kept) {
      EXPECT_GE(loaded, quiet * 9 / 10) << quiet;
    } else {
      EXPECT_LT(loaded, quiet * 9 / 10) << quiet;
    }
  }
}

// A budget of 96 bytes: the nearest eligible car as a full state, the next as a short
// update, then short updates while any budget is left (the last may overdraw it); a car
// already sent waits, and the client's own state is never sent back but counts as sent.
TEST_F(SchedulerTest, NearestCarsFirstFullThenShort) {
  s.SetPeerRate(0, 4);
  Field({0, 40, -5, 7, 100, 3, 60, 70, 80, 1});  // place 9 came from the client (node 100)
  for (int32_t q = 6; q <= 8; ++q) s.places[q].present = false;  // not present this frame
  s.places[5].age[0] |= UpdateScheduler::kSentBit;               // sent since it arrived
  s.scale = 0.0;
  s.places[0].carriedBudget = 96;
  s.places[0].sendTimer_s = 1.0f;
  s.ScheduleVehicleUpdates(0, 100);
  const std::vector<EventMessage> out = TakeAll(s);
  // By distance: 9 (own, skipped), 5 (sent), 2, 3, 1, 4.
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].Slot(), 2);
  EXPECT_EQ(out[0].Subtype(), 0);
  EXPECT_EQ(out[0].Length(), 52);
  EXPECT_EQ(out[1].Slot(), 3);
  EXPECT_EQ(out[1].Subtype(), 7);
  EXPECT_EQ(out[1].Length(), 14);
  EXPECT_EQ(out[1].Delivery(), 0);
  EXPECT_EQ(out[1].Time(), 5.0f);
  EXPECT_EQ(out[2].Slot(), 1);
  EXPECT_EQ(out[2].Subtype(), 7);
  EXPECT_EQ(out[3].Slot(), 4);  // 4 bytes were left
  EXPECT_EQ(s.places[9].age[0], UpdateScheduler::kSentBit);
  EXPECT_EQ(s.places[2].age[0], UpdateScheduler::kSentBit);
  EXPECT_EQ(s.places[6].age[0] & UpdateScheduler::kSentBit, 0);
  EXPECT_EQ(s.places[0].carriedBudget, 0);  // overdrawn: nothing carried
  // The client watching car 4 gets the cars nearest it.
  Field({0, 40, -5, 7, 100, 3});
  gDynMan.slots[0].viewedSlot = 4;
  gDynMan.slots[4].dynamics.position[0] = 100.0f;
  s.scale = 0.0;
  s.places[0].carriedBudget = 48;
  s.places[0].sendTimer_s = 1.0f;
  s.ScheduleVehicleUpdates(0, 100);
  std::vector<EventMessage> watched = TakeAll(s);
  ASSERT_EQ(watched.size(), 1u);
  EXPECT_EQ(watched[0].Slot(), 4);
  // A watched slot that holds no car: the client's own view again.
  for (int32_t view : {60, -1, 20}) {
    SCOPED_TRACE(view);
    Field({0, 40, -5, 7, 100, 3});
    gDynMan.slots[0].viewedSlot = static_cast<int16_t>(view);
    s.scale = 0.0;
    s.places[0].carriedBudget = 48;
    s.places[0].sendTimer_s = 1.0f;
    s.ScheduleVehicleUpdates(0, 100);
    watched = TakeAll(s);
    ASSERT_EQ(watched.size(), 1u);
    EXPECT_EQ(watched[0].Slot(), 5);
  }
}

TEST_F(SchedulerTest, VehicleEventsInterleaveByCarOrder) {
  s.SetPeerRate(0, 4);
  Field({0, 30, 10, 20});
  s.AddMessage(Other(1, 1, 1, 0, 7, 26));
  s.AddMessage(Other(1, 1, 40, 0, 7, 26));   // a slot with no candidate: last
  s.AddMessage(Other(1, 1, 2, 0, 100, 26));  // from the client: never
  s.AddMessage(Other(1, 1, 63, 0, 7, 26));   // all slots: first
  s.AddMessage(Other(1, 1, 2, 0, 7, 26));
  s.scale = 0.0;
  s.places[0].carriedBudget = 1000;
  s.places[0].sendTimer_s = 1.0f;
  s.ScheduleVehicleUpdates(0, 100);
  std::vector<int32_t> order;
  for (const EventMessage& m : TakeAll(s)) order.push_back(m.Subtype() == 1 ? 100 + m.Slot() : m.Slot());
  // Cars by distance 2, 3, 1, each followed by the next event.
  EXPECT_EQ(order, (std::vector<int32_t>{2, 163, 3, 102, 1, 101, 140}));
}

// The client's share: the upload over the other present cars, at most its own rate;
// what is left carries over at most one period's worth. A client without a car has no
// rate and gets no car states.
TEST_F(SchedulerTest, ShareOfTheUpload) {
  struct Case {
    int32_t peerClass;
    int32_t carried;
  } kCases[] = {{4, 976}, {3, 1800}, {1, 371}, {-2, 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.peerClass);
    s.Reset(4);
    if (c.peerClass != -2) s.SetPeerRate(0, c.peerClass);
    Field({0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11});  // 11 present: 625000 / 10 = 62500 each
    s.ScheduleVehicleUpdates(0, 100);
    const std::vector<EventMessage> out = TakeAll(s);
    EXPECT_EQ(out.size(), c.peerClass == -2 ? 0u : 9u);  // place 9's state came from the client
    EXPECT_EQ(s.places[0].carriedBudget, c.carried);
  }
}

// A client of class 1 gets each car at most 10 times a second: the tick interval (20)
// and its send period of 0.125 s.
TEST_F(SchedulerTest, ClassOneClientGetsACarAtMostTenTimesASecond) {
  s.SetPeerRate(0, 1);
  std::vector<int32_t> frames;
  for (int frame = 0; frame < 512; ++frame) {
    s.BeginFrameWith(1.0 / 512);
    s.SetPresent(0);
    s.SetPresent(1);
    s.AddMessage(State(1, 1.0f + frame / 512.0f, 5.0f, 11));
    s.ScheduleVehicleUpdates(0, 100);
    for (const EventMessage& m : TakeAll(s))
      if (m.Slot() == 1) frames.push_back(frame);
  }
  EXPECT_GE(frames.size(), 7u);
  EXPECT_LE(frames.size(), 10u);
  for (size_t i = 1; i < frames.size(); ++i) EXPECT_GE(frames[i] - frames[i - 1], 51) << i;  // >= 0.1 s
}

// The budget counted in whole bytes per frame, with a carry kept only when positive,
// lost everything below one byte a frame: 22 kbit/s over 10 present cars is 305 B/s,
// 0.6 bytes per 1/512 s frame, and the Part as written never sent a car. The fraction
// is kept per place.
TEST_F(SchedulerTest, SmallSharesAtHighFrameRatesStillSendCars) {
  s.SetBandwidth(22);
  s.SetPeerRate(0, 4);
  int32_t full = 0, bytes = 0;
  for (int frame = 0; frame < 1024; ++frame) {
    s.BeginFrameWith(1.0 / 512);
    for (int32_t q = 0; q < 10; ++q) s.SetPresent(q);
    for (int32_t q = 1; q < 10; ++q) s.AddMessage(State(q, 1.0f + frame / 512.0f, static_cast<float>(q), 10 + q));
    s.ScheduleVehicleUpdates(0, 100);
    for (const EventMessage& m : TakeAll(s)) {
      if (m.Subtype() == 0) ++full;
      bytes += m.Subtype() == 0 ? 48 : 22;
    }
  }
  EXPECT_GE(full, 10);
  // Within the share: 12 send periods of 1/6 s, each spending at most its carry
  // (305 / 6 = 50 bytes) and one short update beyond.
  EXPECT_LE(bytes, 12 * (50 + 22));
  EXPECT_GE(bytes, 2 * 2750 / 9 - 50);
}

}  // namespace
