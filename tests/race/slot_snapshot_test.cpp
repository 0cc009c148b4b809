// A slot's own snapshots: packing, network pacing, applying to remote and replayed cars.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "common/byte_order.h"
#include "common/rotation.h"
#include "engine/vidman.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "race/event_dispatch.h"
#include "race/event_queue.h"
#include "race/vehicle_snapshot.h"
#include "tests/race/race_fixture.h"

namespace {

using racetest::RaceTest;

// Reads the payload back through VehicleSnapshot::Decode, so a test sees the values as the wire's
// rounding left them.
SnapshotFields Decoded(const EventMessage& m) {
  SnapshotFields f;
  VehicleSnapshot::Decode(m.payload, &f);
  return f;
}

TEST_F(RaceTest, PackSnapshotHeaderClockAndGraphicsPose) {
  MakeField(8);
  gGame.sessionType = 7;
  gVidMan.SetGameTime(12.5, false);
  VehicleSlot& s = gDynMan.slots[5];
  VehicleDynamics& d = s.dynamics;
  // The packed viewedSlot comes from this pointer, hence 3 although slot 5 is the one being
  // packed.
  gDynMan.currentSlot = &gDynMan.slots[3];
  const float p[3] = {1, 2, 3}, a[3] = {0, 0.5f, 0};
  d.SetPose(p, a);
  d.velocity[0] = 8;
  d.lastStepTime = 12.0f;
  d.graphics.wheels[1].height_m = 0.02f;
  d.graphics.bodyOffset_m = 0.03f;
  d.wheels[2].spin = -20;
  EventMessage m;
  // With kRaceClockTime the message is stamped with the game time, 12.5, and the graphics are not
  // posed first, so x still reads 0 although SetPose put the car at 1.
  s.PackSnapshot(&m, snapshot::kRaceClockTime);
  // The low bits are 52 * 64 + 5, the full form's length and the slot number; 7 << 22 matches the
  // sessionType set above.
  EXPECT_EQ(m.header, 0x11C00D05u);
  EXPECT_EQ(m.Time(), 12.5f);
  SnapshotFields f = Decoded(m);
  EXPECT_EQ(f.position[0], 0.0f);  // the graphics pose, not yet posed
  EXPECT_EQ(f.viewedSlot, 3);
  // The wire rounds the 0.05 m sum to 13/256.
  EXPECT_EQ(f.suspension_m[1], 0.05078125f);  // 0.02 + 0.03
  EXPECT_EQ(f.spin[2], -20.0f);
  EXPECT_EQ(f.velocity[0], 8.0f);
  EXPECT_TRUE(f.onTrack);

  // A given time poses the graphics there first: 0.25 s at 8 m/s.
  s.PackSnapshot(&m, 12.25f);
  EXPECT_EQ(m.Time(), 12.25f);
  f = Decoded(m);
  // The car is carried on from lastStepTime: 12.25 - 12.0 = 0.25 s at 8 m/s adds 2 m to the
  // starting x of 1.
  EXPECT_FLOAT_EQ(f.position[0], 3.0f);
  EXPECT_FLOAT_EQ(f.angles[1], 0.5f);
}

TEST_F(RaceTest, QueueSnapshotOnlyForModes0And1AndPacedInANetworkGame) {
  MakeField(4);
  gDynMan.slots[1].dynamics.SetControlMode(2, false);
  gDynMan.slots[2].dynamics.SetControlMode(3, false);
  gDynMan.slots[3].dynamics.SetControlMode(0, false);
  // Slots 1 and 2, in modes 2 and 3, must add nothing, which leaves two messages from four cars.
  for (int i = 0; i < 4; ++i) gDynMan.slots[i].QueueSnapshot(gOutgoingQueue);
  EXPECT_EQ(gOutgoingQueue.Count(), 2);
  EXPECT_EQ(Count("VehicleDynamics::QueueVisualState"), 2);
  gOutgoingQueue.Discard();

  // In a network game, with 1/512 s frames and a 1/24 s interval.
  gNetComm.Impl().networkMode = NetComm::kDedicatedHost;
  gVidMan.frameTime = 1.0 / 512.0;
  VehicleSlot& pace = gDynMan.slots[48];
  pace.dynamics.SetControlMode(1, false);
  pace.dynamics.velocity[0] = 20.0f;  // above 25 mph: the interval is not stretched
  std::vector<int> posted;
  for (int frame = 1; frame <= 70; ++frame) {
    const int before = gOutgoingQueue.Count();
    pace.QueueSnapshot(gOutgoingQueue);
    if (gOutgoingQueue.Count() > before) posted.push_back(frame);
  }
  // The interval is 512 / 24 = 21.33 frames, so a post falls due on the 22nd frame after the last.
  // The gap stays at 22 because the interval restarts at each post; if the remainder were carried
  // over, the third post would come at frame 44.
  EXPECT_EQ(posted, (std::vector<int>{1, 23, 45, 67}));
}

TEST_F(RaceTest, ApplySnapshotToRemoteAndReplayedCars) {
  struct Case {
    int mode;
    float t;
    uint32_t parts;
    bool on_track;
    bool shown;
    uint32_t want_parts;  // the graphics' part bits after
    bool want_on_track;
    float want_angle;  // wheel 0's spin angle after
  };
  // Spin 4 rad/s; each row applies after the one before it, for its mode.
  const Case cases[] = {
      {2, 1.0f, 0x3, true, true, 0x3, true, 4.0f},      // the first snapshot refreshes the parts
      {2, 10.0f, 0x1, false, true, 0x3, true, 40.0f},  // within 15 s: kept
      {2, 16.5f, 0x1, true, false, 0x1, true, 66.0f},  // 15.5 s later: refreshed
      {3, 1.0f, 0x3, true, true, 0x3, true, 4.0f},
      {3, 2.0f, 0x1, false, true, 0x1, false, 8.0f},  // every snapshot; flags follow bit 24
      {3, 2.5f, 0x0, true, false, 0x0, true, 10.0f},
  };
  MakeField(4);
  for (int i = 0; i < 4; ++i) gDynMan.slots[2].dynamics.graphics.partFitted[i] = true;
  int last_mode = -1;
  for (const Case& c : cases) {
    VehicleSlot& s = gDynMan.slots[2];
    // A new mode starts afresh: the first row must refresh the parts at once, and both the elapsed
    // time and the wheel angle must count from zero, or the mode 3 angles would build on 66.
    if (c.mode != last_mode) {
      s.lastPartsRefresh = VehicleSlot::kNeverRefreshed;
      s.lastSnapshotTime = 0.0f;
      s.dynamics.graphics = VehicleGraphics{};
      s.dynamics.SetControlMode(c.mode, false);
      s.dynamics.fuelCapacity = 80.0f;
      s.dynamics.fuel = 0.0f;
      last_mode = c.mode;
    }
    SnapshotFields f;
    f.detachedParts = c.parts;
    f.onTrack = c.on_track;
    f.shown = c.shown;
    f.spin[0] = 4.0f;
    f.engineSpeed = 300.0f;
    f.status = 6;
    f.viewedSlot = 60;  // outside the field: the stored one stays
    EventMessage m;
    ASSERT_TRUE(m.EncodeHeader(1, 0, 52, 2, EventMessage::FloatBits(c.t), 0));
    VehicleSnapshot::Encode(f, m.payload);
    s.viewedSlot = 7;
    s.ApplySnapshot(m, c.t);
    EXPECT_EQ(s.dynamics.graphics.DetachedParts(), c.want_parts) << c.mode << " " << c.t;
    EXPECT_EQ(s.HasFlag(VehicleSlot::kOnTrack), c.want_on_track) << c.mode << " " << c.t;
    EXPECT_FLOAT_EQ(s.dynamics.graphics.wheels[0].spinAngle, c.want_angle) << c.mode << " " << c.t;
    EXPECT_EQ(s.dynamics.graphics.driverShown, c.shown) << c.mode << " " << c.t;
    // The fields set above give no fuel level; a mode 2 car is put at half its capacity, 40 of 80,
    // while a mode 3 car keeps what it had.
    EXPECT_EQ(s.dynamics.fuel, c.mode == 2 ? 40.0f : 0.0f) << c.mode;
    EXPECT_EQ(s.remoteStatus, 6);
    EXPECT_EQ(s.viewedSlot, 7);
    EXPECT_EQ(s.lastSnapshotTime, c.t);
    if (c.mode == 3) {
      // In mode 3 the active flag follows the track flag, so the row with on_track false clears
      // both.
      EXPECT_EQ(s.HasFlag(VehicleSlot::kActive), c.want_on_track);
    }
  }
}

}  // namespace

namespace {

TEST_F(RaceTest, ApplySnapshotHandsTheSoundSetTheCarsState) {
  MakeField(3);
  for (int mode : {2, 3}) {
    VehicleSlot& s = gDynMan.slots[1];
    s.dynamics.SetControlMode(mode, false);
    const float zero[3] = {0, 0, 0}, identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Clears the sound set first, so the values found later must have come from ApplySnapshot and
    // not from the previous mode's pass.
    s.dynamics.soundSet.SetState(zero, identity, zero, 0.0f, 0.0f);
    SnapshotFields f;
    const float p[3] = {10.5f, 2.25f, -30.0f}, a[3] = {0.1f, 1.0f, -0.05f}, v[3] = {3.0f, -0.5f, -20.0f};
    for (int i = 0; i < 3; ++i) f.position[i] = p[i], f.angles[i] = a[i], f.velocity[i] = v[i];
    f.engineSpeed = 450.0f;
    f.throttle = 0.6f;
    EventMessage m;
    ASSERT_TRUE(m.EncodeHeader(1, 0, 52, 1, EventMessage::FloatBits(3.0f), 0));
    VehicleSnapshot::Encode(f, m.payload);
    // Exact comparisons use the decoded fields, since encoding rounds the inputs. The looser
    // checks against the inputs guard the other side: if the wire lost a value, both sides would
    // agree on the wrong number.
    const SnapshotFields got = Decoded(m);  // what the wire kept
    s.ApplySnapshot(m, 3.0f);
    const VehicleSoundSet& snd = s.dynamics.soundSet;
    float matrix[9];
    // The sound set holds a matrix rather than angles, so the expected one is built from the
    // decoded angles.
    EulerToMatrix(got.angles, matrix);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(snd.position[i], got.position[i]) << mode;
      EXPECT_EQ(snd.velocity[i], got.velocity[i]) << mode;
      EXPECT_NEAR(snd.velocity[i], v[i], 0.1f) << mode;
    }
    for (int i = 0; i < 9; ++i) EXPECT_EQ(snd.matrix[i], matrix[i]) << mode << " " << i;
    EXPECT_EQ(snd.engineSpeed, got.engineSpeed) << mode;
    EXPECT_NEAR(snd.engineSpeed, 450.0f, 1.0f) << mode;
    EXPECT_EQ(snd.throttle, got.throttle) << mode;
    EXPECT_GT(snd.throttle, 0.5f) << mode;
  }
}

TEST_F(RaceTest, ReceivedVehicleStatesMustBeWholeAndFinite) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    int subtype, length;
    float t;
    int bad_at;  // payload offset of a non-finite float, -1 none
    bool accepted;
  };
  // Subtypes 0 and 7 are accepted only at exactly 52 and 14 bytes, so one byte short or long is
  // refused. The last row shows that the length rule belongs to those subtypes: 40 bytes fail for
  // subtype 0 but pass for subtype 1.
  const Case cases[] = {
      {"full", 0, 52, 1.0f, -1, true},
      {"compact", 7, 14, 1.0f, -1, true},
      {"network form", 0, 40, 1.0f, -1, false},
      {"full, short", 0, 51, 1.0f, -1, false},
      {"compact, long", 7, 15, 1.0f, -1, false},
      {"NaN time", 0, 52, nan, -1, false},
      {"infinite time, compact", 7, 14, inf, -1, false},
      {"infinite x", 0, 52, 1.0f, 28, false},
      {"NaN roll", 0, 52, 1.0f, 48, false},
      {"object pose", 1, 40, 1.0f, -1, true},
  };
  for (const Case& c : cases) {
    EventMessage m;
    ASSERT_TRUE(m.EncodeHeader(1, c.subtype, c.length, 2, EventMessage::FloatBits(c.t), 0));
    // The row's name picks the bad value: a capital N gives NaN, anything else infinity. Offset 48
    // is the last float of the 52 bytes, so the check must reach the payload's end.
    if (c.bad_at >= 0) WriteF32(m.payload + c.bad_at, c.name[0] == 'N' ? nan : inf);
    m.origin = 1;
    // The drop counter runs on across rows, so each row compares against its own starting value: a
    // refusal adds exactly one and an accepted message none.
    const uint64_t before = gEventDispatcher.Dropped(EventDispatcher::Drop::kBadVehicleState);
    EXPECT_EQ(gEventDispatcher.AcceptReceived(m), c.accepted) << c.name;
    EXPECT_EQ(gEventDispatcher.Dropped(EventDispatcher::Drop::kBadVehicleState), before + (c.accepted ? 0 : 1))
        << c.name;
  }
}

}  // namespace
