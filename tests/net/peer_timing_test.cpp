// Peer timing: the delay ring and its median, the time word of received messages,
// late remote cars, the spring that smooths them and the send interval by speed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "common/byte_order.h"
#include "engine/vidman.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "net/peer_timing.h"
#include "race/dynman.h"
#include "race/event_message.h"
#include "shell/plrfile.h"
#include "tests/support/reset_managers.h"

namespace {

EventMessage Message(int32_t slot, float time, int32_t length = 4) {
  EventMessage m;
  m.header = static_cast<uint32_t>(slot) | static_cast<uint32_t>(length) << 6 | 2u << 28;
  m.SetTime(time);
  return m;
}

class PeerTimingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    gDynMan.slots[kPlace].dynamics.controlMode = 2;
  }
  void TearDown() override { swtest::ResetAllManagers(); }
  // One sample per call: half a second and a little more since the last.
  void Sample(int32_t place, double delay_s, double now = 100.0) {
    t.Tick(0.51f);
    EventMessage m = Message(place, static_cast<float>(now - delay_s));
    t.OnReceive(m, now);
  }
  static constexpr int32_t kPlace = 3;
  PeerTiming t;
};

TEST_F(PeerTimingTest, MedianOfTheMiddleThird) {
  struct Case {
    std::vector<int32_t> delays_ms;
    bool fullOnly;
    float latency;
    bool result;
  } kCases[] = {
      {{40, 50, 300}, false, 0.050f, false},  // m = 1: the middle one
      {{40, 50, 300}, true, 9.999f, false},   // not full
      {{}, false, 9.999f, false},
      // 16: sorted, m = 5 from index 5: 600..1000 ms.
      {{1600, 100, 900, 200, 1500, 300, 1400, 400, 1300, 500, 1200, 600, 1100, 700, 1000, 800}, true, 0.8f, true},
      // 15: computed when asked for any, never stored.
      {{100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100, 1200, 1300, 1400, 1500}, false, 0.8f, false},
      {{100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100, 1200, 1300, 1400, 1500}, true, 9.999f, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.delays_ms.size() << " samples, full only " << c.fullOnly);
    t.Reset(true);
    for (int32_t d : c.delays_ms) Sample(kPlace, d / 1000.0);
    float latency = -5.0f;
    EXPECT_EQ(t.MedianLatency(kPlace, latency, c.fullOnly), c.result);
    EXPECT_NEAR(latency, c.latency, 1e-4);
    EXPECT_EQ(t.median_s[kPlace] > 0.0f, c.result);  // stored only when full
  }
  // A car that is not remote: 0.
  gDynMan.slots[kPlace].dynamics.controlMode = 0;
  float latency = -5.0f;
  EXPECT_FALSE(t.MedianLatency(kPlace, latency, false));
  EXPECT_EQ(latency, 0.0f);
}

TEST_F(PeerTimingTest, DelayOffsetMovesLateMessagesIntoTheWindow) {
  gPlayerFile.collisionThreshold.SetClamped(0.3f);
  for (int i = 0; i < 16; ++i) Sample(kPlace, 0.8);
  float latency = 0.0f, offset = 0.0f;
  ASSERT_TRUE(t.MedianLatency(kPlace, latency, true));
  ASSERT_TRUE(t.DelayOffset(kPlace, offset));
  EXPECT_EQ(t.delayOffset_ms[kPlace], -500);  // min(0, 0.3 - 0.8)
  EXPECT_FLOAT_EQ(offset, -0.5f);
  // The offset takes 0.5 s off a message's age: one of the median age lands on the
  // threshold; without an offset a message is held within the threshold.
  struct Case {
    int32_t place;
    double age;
    double expect;
  } kCases[] = {{kPlace, 0.8, 99.7},  {kPlace, 0.75, 99.75}, {kPlace, 0.35, 100.0}, {kPlace, 2.0, 99.7},
                {kPlace, -2.0, 100.0}, {4, 0.35, 99.7},       {4, 0.1, 99.9},         {63, 0.35, 99.7}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.place << " age " << c.age);
    EventMessage m = Message(c.place, static_cast<float>(100.0 - c.age));
    t.OnReceive(m, 100.0);
    EXPECT_NEAR(m.Time(), c.expect, 1e-4);
  }
  // Under the threshold there is no offset.
  t.Reset(true);
  for (int i = 0; i < 16; ++i) Sample(kPlace, 0.2);
  ASSERT_TRUE(t.MedianLatency(kPlace, latency, true));
  EXPECT_FALSE(t.DelayOffset(kPlace, offset));
}

TEST_F(PeerTimingTest, SamplesOnlyAfterHalfASecond) {
  struct Case {
    float age;
    int32_t count;
  } kCases[] = {{0.0f, 0}, {0.4f, 0}, {0.5f, 0}, {0.51f, 1}, {3.0f, 1}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.age);
    t.Reset(true);
    t.Tick(c.age);
    EventMessage m = Message(kPlace, 99.9f);
    t.OnReceive(m, 100.0);
    EXPECT_EQ(t.sampleCount[kPlace], c.count);
    EXPECT_EQ(t.silence_s[kPlace], 0.0f);
  }
}

// Slot 63 is no place: the arrays are 49 long and it must touch none of them; a
// non-finite time word gives no sample; a delay beyond int16 milliseconds is held at
// its end (float-to-integer overflow is not caught by the sanitizers).
TEST_F(PeerTimingTest, NoPlaceNoFiniteTimeAndHugeDelays) {
  t.Tick(1.0f);
  EventMessage none = Message(63, 0.0f, 10);
  t.OnReceive(none, 100.0);
  for (int32_t p = 0; p < PeerTiming::kPlaces; ++p) EXPECT_EQ(t.sampleCount[p], 0);
  EXPECT_EQ(t.bytes, 18);
  EXPECT_EQ(t.messages, 1);
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    EventMessage m = Message(kPlace, bad);
    t.OnReceive(m, 100.0);
    EXPECT_EQ(t.sampleCount[kPlace], 0);
  }
  struct Case {
    double seconds;
    int16_t ms;
  } kCases[] = {{0.04, 40}, {0.0505, 50}, {-0.04, -39}, {1e6, 32767}, {-1e6, -32768}, {32.767, 32767}};
  for (const Case& c : kCases) EXPECT_EQ(DelayToMillis(c.seconds), c.ms) << c.seconds;
  t.Reset(true);
  for (int i = 0; i < 16; ++i) Sample(kPlace, 1e6, 1e6);  // a peer stamping time 0
  float latency = 0.0f;
  ASSERT_TRUE(t.MedianLatency(kPlace, latency, true));
  EXPECT_NEAR(latency, 32.767f, 1e-3);
  EXPECT_EQ(t.delayOffset_ms[kPlace], -32467);
}

TEST_F(PeerTimingTest, RatesOnceTheWindowPassesASecond) {
  for (int i = 0; i < 5; ++i) {
    EventMessage m = Message(63, 100.0f, 12);
    t.OnReceive(m, 100.0);
  }
  t.Tick(0.6f);
  EXPECT_EQ(t.byteRate, 0.0f);
  t.Tick(0.5f);
  EXPECT_FLOAT_EQ(t.byteRate, 100.0f / 1.1f);
  EXPECT_FLOAT_EQ(t.messageRate, 5.0f / 1.1f);
  EXPECT_EQ(t.bytes, 0);
  EXPECT_EQ(t.rateWindow_s, 0.0f);
}

TEST_F(PeerTimingTest, LateCarsLeaveCollisionsThenTheTrack) {
  gPlayerFile.collisionThreshold.SetClamped(0.3f);
  gNetComm.ResetForTest();
  NetCommImpl& nc = gNetComm.Impl();
  struct Case {
    int32_t mode;
    float silence;
    bool active, onTrack;
  } kCases[] = {{2, 0.2f, true, true},  {2, 0.5f, false, true}, {2, 1.0f, false, true},
                {2, 1.1f, false, false}, {0, 5.0f, true, true},  {1, 5.0f, true, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " silent " << c.silence);
    VehicleSlot& s = gDynMan.slots[kPlace];
    s.dynamics.controlMode = c.mode;
    s.flags = VehicleSlot::kActive | VehicleSlot::kOnTrack | VehicleSlot::kLive;
    nc.peerTiming.Reset(true);
    nc.peerTiming.Tick(c.silence);
    gNetComm.DropLateCars();
    EXPECT_EQ(s.HasFlag(VehicleSlot::kActive), c.active);
    EXPECT_EQ(s.HasFlag(VehicleSlot::kOnTrack), c.onTrack);
    EXPECT_EQ(gNetComm.IsPeerSilentLongerThan(kPlace, -1.0f), c.silence > 0.3f);
  }
  // A car with a delay offset is out of collisions though it is not silent.
  VehicleSlot& s = gDynMan.slots[kPlace];
  s.dynamics.controlMode = 2;
  s.flags = VehicleSlot::kActive | VehicleSlot::kOnTrack;
  nc.peerTiming.Reset(true);
  nc.peerTiming.delayOffset_ms[kPlace] = -100;
  gNetComm.DropLateCars();
  EXPECT_FALSE(s.HasFlag(VehicleSlot::kActive));
  EXPECT_TRUE(s.HasFlag(VehicleSlot::kOnTrack));
}

TEST_F(PeerTimingTest, LatencyQueries) {
  gPlayerFile.collisionThreshold.SetClamped(0.3f);
  gNetComm.ResetForTest();
  PeerTiming& pt = gNetComm.Impl().peerTiming;
  EXPECT_FLOAT_EQ(gNetComm.GetNodeLatency(kPlace), 9.999f);  // no samples
  EXPECT_EQ(gNetComm.GetNodeLatency(5), 0.0f);               // not remote
  for (int i = 0; i < 3; ++i) {
    pt.Tick(0.51f);
    EventMessage m = Message(kPlace, 99.6f);
    pt.OnReceive(m, 100.0);
  }
  EXPECT_NEAR(gNetComm.GetNodeLatency(kPlace), 0.4f, 1e-3);  // from fewer than 16 too
  EXPECT_TRUE(gNetComm.IsNodeLatencyAbove(kPlace, -1.0f));
  EXPECT_FALSE(gNetComm.IsNodeLatencyAbove(kPlace, 0.5f));
  EXPECT_FALSE(gNetComm.IsNodeLatencyAbove(5, -1.0f));
  // The vehicle slot's status asks the network through its seam: a lagging remote car shows 0.
  gNetComm.Init();
  gDynMan.slots[kPlace].SetSlotId(kPlace);
  gDynMan.slots[kPlace].SetRemoteStatus(4);
  EXPECT_EQ(gDynMan.slots[kPlace].GetStatus(), 4);  // 0.4 s is not above 2 s
  for (int i = 0; i < 6; ++i) {
    pt.Tick(0.51f);
    EventMessage m = Message(kPlace, 97.0f);
    pt.OnReceive(m, 100.0);
  }
  EXPECT_EQ(gDynMan.slots[kPlace].GetStatus(), 0);
}

// The spring with the profile's defaults (0.3, 0.15, 25, 109, 1).
TEST_F(PeerTimingTest, SpringConstantsSnapAndOff) {
  const float dt = 1.0f / 30.0f;
  {
    SCOPED_TRACE("a latency of 0.2 s");
    MotionHistory h;
    const float p[3] = {1.0f, 0.0f, 0.0f};
    float out[3];
    ASSERT_TRUE(SmoothRemoteMotion(h, p, dt, 0.2f, out));
    EXPECT_FLOAT_EQ(h.k, 81.0f);
    EXPECT_FLOAT_EQ(h.c, 18.0f);
    // By hand: V = 30, a = 900 held at 50, e = 1, A = 81 + 18 x 30 + 50 = 671.
    const double w = 671.0 / 30.0;
    EXPECT_NEAR(out[0], dt / 2.0 * w, 1e-4);
    EXPECT_NEAR(h.smoothVelocity[0], w, 1e-3);
    EXPECT_EQ(h.lastPosition[0], 1.0f);
    EXPECT_FLOAT_EQ(h.lastVelocity[0], 30.0f);
  }
  {
    SCOPED_TRACE("20 m from the prediction");
    MotionHistory h;
    const float p[3] = {20.0f, 0.0f, 0.0f};
    float out[3];
    ASSERT_TRUE(SmoothRemoteMotion(h, p, dt, 0.2f, out));
    EXPECT_EQ(out[0], 20.0f);
    EXPECT_FLOAT_EQ(h.smoothVelocity[0], 600.0f);
  }
  for (float latency : {-1.0f, 0.1f, 0.15f}) {
    SCOPED_TRACE(testing::Message() << "spring off at " << latency);
    MotionHistory h;
    const float p[3] = {1.0f, 2.0f, 3.0f};
    float out[3];
    ASSERT_TRUE(SmoothRemoteMotion(h, p, dt, latency, out));
    EXPECT_EQ(out[1], 2.0f);
    EXPECT_EQ(h.smoothPosition[2], 3.0f);
    EXPECT_FLOAT_EQ(h.smoothVelocity[0], 30.0f);
    EXPECT_EQ(h.k, 10.0f);  // untouched
  }
  // A threshold at the spring's own: off.
  gPlayerFile.collisionThreshold.SetClamped(0.15f);
  MotionHistory h;
  const float p[3] = {1.0f, 0.0f, 0.0f};
  float out[3];
  ASSERT_TRUE(SmoothRemoteMotion(h, p, dt, 0.2f, out));
  EXPECT_EQ(out[0], 1.0f);
}

// On a paused frame dt is 0: the Part's V = (P - last) / dt made infinite and NaN
// positions. The message and the history stay as they are.
TEST_F(PeerTimingTest, PausedFrameLeavesTheRemoteCarAlone) {
  MotionHistory h;
  h.lastPosition[0] = 5.0f;
  const MotionHistory before = h;
  const float p[3] = {6.0f, 0.0f, 0.0f};
  float out[3] = {-1.0f, -1.0f, -1.0f};
  EXPECT_FALSE(SmoothRemoteMotion(h, p, 0.0f, 0.2f, out));
  EXPECT_EQ(out[0], -1.0f);
  EXPECT_EQ(std::memcmp(&h, &before, sizeof h), 0);

  // Through the prediction: a held state, 16 samples of 0.2 s, a frame time of 0.
  gNetComm.ResetForTest();
  NetCommImpl& nc = gNetComm.Impl();
  for (int i = 0; i < 16; ++i) {
    nc.peerTiming.Tick(0.51f);
    EventMessage m = Message(kPlace, 99.8f);
    nc.peerTiming.OnReceive(m, 100.0);
  }
  EventMessage state;
  ASSERT_TRUE(state.EncodeHeader(event::kVehicleState, 0, 52, kPlace, EventMessage::FloatBits(10.0f), 0));
  WriteF32(state.payload + 28, 7.0f);
  WriteF32(state.payload + 36, 3.0f);
  gNetComm.StoreVehicleSnapshot(kPlace, state);
  ASSERT_NE(gNetComm.GetRemoteVehicleState(kPlace), nullptr);
  EXPECT_EQ(gNetComm.GetRemoteVehicleState(kPlace + 1), nullptr);
  for (double frame : {0.0, 1.0 / 60.0}) {
    SCOPED_TRACE(frame);
    gVidMan.frameTime = frame;
    EventMessage out_m;
    ASSERT_TRUE(gNetComm.PredictRemoteVehicle(kPlace, &out_m, 10.0f));
    float x = 0.0f;
    out_m.ReadF32(28, &x);
    EXPECT_TRUE(std::isfinite(x));
    EXPECT_TRUE(std::isfinite(nc.peerTiming.history[kPlace].smoothVelocity[0]));
  }
  EXPECT_EQ(nc.peerTiming.history[kPlace].lastPosition[0], 7.0f);
}

TEST_F(PeerTimingTest, SendIntervalBySpeed) {
  gNetComm.ResetForTest();
  gNetComm.Impl().sendInterval_s = 0.05f;
  constexpr float kMph = 0.44704f;  // m/s
  struct Case {
    int32_t mode;
    float mph;
    bool onTrack;
    float base;
    float expect;
  } kCases[] = {
      {0, 0.0f, true, 0.1f, 0.225f},  {0, 10.0f, true, 0.1f, 0.175f}, {0, 24.0f, true, 0.1f, 0.105f},
      {0, 30.0f, true, 0.1f, 0.1f},   {0, 30.0f, false, 0.1f, 0.4f},  {0, 0.0f, false, 0.1f, 0.5f},
      {1, 0.0f, true, 0.1f, 0.225f},  {1, 30.0f, false, 0.1f, 2.0f},  {1, 30.0f, true, 0.4f, 0.4f},
      {0, 30.0f, true, 0.8f, 0.5f},   {0, 30.0f, true, -1.0f, 0.05f}, {0, 30.0f, true, 0.0f, 0.05f},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " " << c.mph << " mph on " << c.onTrack << " base "
                                    << c.base);
    VehicleSlot& s = gDynMan.slots[kPlace];
    s.dynamics.controlMode = c.mode;
    s.dynamics.velocity[0] = 0.6f * c.mph * kMph;
    s.dynamics.velocity[2] = -0.8f * c.mph * kMph;
    s.flags = c.onTrack ? VehicleSlot::kActive | VehicleSlot::kOnTrack : VehicleSlot::kActive;
    EXPECT_NEAR(gNetComm.UpdateIntervalForSpeed(kPlace, c.base), c.expect, 1e-4);
  }
}

}  // namespace
