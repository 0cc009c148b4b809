// Vehicle states in their three forms: codes worked by hand, ties, signs of split
// fields, the quaternion word, the compact state's merge and its frame.
#include "race/vehicle_snapshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "common/byte_order.h"
#include "common/rotation.h"
#include "race/event_message.h"
#include "tests/race/plane_ground.h"
#include "tests/support/reset_managers.h"

namespace {

using namespace snapshot;

constexpr float kPi = 3.14159265f;

// The managers are reset on both sides of each test because they are shared by the whole process,
// and one test here builds sloping ground that decoding a compact state depends on.
class SnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override { swtest::ResetAllManagers(); }
  void TearDown() override { swtest::ResetAllManagers(); }

  // Builds a full-form message: the header sets the type and the length of 52 bytes, then the
  // fields are coded into the payload. In this form position and angles are plain floats, at
  // offsets 28 and 40.
  static EventMessage Full(const SnapshotFields& f, int slot = 3) {
    EventMessage m;
    EXPECT_TRUE(m.EncodeHeader(event::kVehicleState, kFullSubtype, kFullBytes, slot, 0, 0));
    VehicleSnapshot::Encode(f, m.payload);
    return m;
  }
  static uint32_t Word(const EventMessage& m, int offset) { return ReadU32(m.payload + offset); }
};

TEST_F(SnapshotTest, FieldCodesWorkedByHand) {
  // Rows that test only the coding leave both decoded values at 0.
  struct Case {
    const char* name;
    uint32_t code;
    uint32_t want;
    float decoded;
    float want_decoded;
  };
  // Returns the first word of the full form, which holds steering in its low 7 bits, the throttle
  // code from bit 12 and the engine code from bit 17.
  auto control = [](float steering, float engine) {
    SnapshotFields f;
    f.steering = steering;
    f.engineSpeed = engine;
    uint8_t b[kFullBytes];
    VehicleSnapshot::Encode(f, b);
    return ReadU32(b);
  };
  // Steering is coded as 64 plus 63 times the value, so -1, 0 and 1 give 1, 64 and 127.
  auto steer = [&](float s) { return control(s, 0.0f) & 127u; };
  auto steer_back = [&](float s) {
    uint8_t b[kFullBytes] = {};
    WriteU32(b, control(s, 0.0f));
    SnapshotFields f;
    VehicleSnapshot::Decode(b, &f);
    return f.steering;
  };
  // Velocity x is the low 14 bits of the motion block, at 32 steps per m/s. 300 would need 9600
  // and stops at 8191; the negative end stops at -8191, which keeps the range symmetric.
  auto vx = [](float v) {
    const float zero[3] = {}, vel[3] = {v, 0, 0};
    uint8_t b[12];
    VehicleSnapshot::EncodeMotion(vel, zero, 0, 0, b);
    return static_cast<uint32_t>(SignExtend(ReadU32(b), 14));
  };
  const float identity[4] = {1, 0, 0, 0};
  // Spin and suspension use a finer scale for small values. Suspension 0.05 is 12.8 steps of
  // 1/256, rounded to 13, while 0.3 sets the range bit and becomes 0.125 + 11/64 = 0.296875. In
  // the quaternion word a zero component codes as 511, so identity is three 511s under index 0.
  const Case cases[] = {
      {"steering 0", steer(0.0f), 64, steer_back(0.0f), 0.0f},
      {"steering 1", steer(1.0f), 127, steer_back(1.0f), 1.0f},
      {"steering -1", steer(-1.0f), 1, steer_back(-1.0f), -1.0f},
      {"spin 100", EncodeSpin(100.0f), 3u << 6 | 4u, DecodeSpin(EncodeSpin(100.0f)), 100.0f},
      {"spin 3", EncodeSpin(3.0f), 48, DecodeSpin(48), 3.0f},
      {"suspension 0.05", EncodeSuspension(0.05f), 13, DecodeSuspension(13), 0.05078125f},
      {"suspension 0.3", EncodeSuspension(0.3f), 32u | 11u, DecodeSuspension(43), 0.296875f},
      {"velocity x 300", vx(300.0f), 8191, 0, 0},
      {"velocity x -300", vx(-300.0f), static_cast<uint32_t>(-8191), 0, 0},
      {"engine -5", control(0.0f, -5.0f) >> 17, 0, 0, 0},
      {"identity quaternion", EncodeQuaternion(identity), 0x1FF7FDFFu, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.code, c.want) << c.name;
    EXPECT_EQ(c.decoded, c.want_decoded) << c.name;
  }

  // A position on the fixed-point grid survives the network form exactly.
  SnapshotFields f;
  f.position[0] = 100, f.position[1] = 2, f.position[2] = -50;
  // The network form replaces the position floats with fixed-point words, so the trip through
  // compress and expand is what could lose precision.
  EventMessage m = Full(f);
  ASSERT_TRUE(m.CompressVehicleState());
  ASSERT_TRUE(m.ExpandVehicleState());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadF32(m.payload + 28 + 4 * i), f.position[i]);
}

// Each input lies exactly halfway between two codes, and the even one must win: 0.078125 x 32 =
// 2.5 gives 2, and 0.041015625 x 256 = 10.5 gives 10. Rounding halves away from zero would give 3
// and 11.
TEST_F(SnapshotTest, TiesGoToEvenInEveryScale) {
  uint32_t p, q;
  const float y[3] = {0, 0.01953125f, 0};
  EncodePosition(y, &p, &q);
  SnapshotFields f;
  // The compact form is made from the full code, not the float: 10 is exact at the first scale,
  // and the tie appears only when it is divided by 4.
  f.velocity[0] = 0.3125f;  // 10 at 32/m/s, 2.5 at 8
  uint8_t full[kFullBytes], compact[kCompactBytes];
  VehicleSnapshot::Encode(f, full);
  VehicleSnapshot::EncodeCompact(full, compact);
  const struct {
    const char* name;
    int32_t got, want;
  } cases[] = {
      {"velocity 0.078125", QuantizeSigned(0.078125f, 32.0f, 8191), 2},
      {"suspension 0.041015625", static_cast<int32_t>(EncodeSuspension(0.041015625f) & 31u), 10},
      {"spin 2.53125", static_cast<int32_t>(EncodeSpin(2.53125f) & 63u), 40},
      {"position y 0.01953125", SignExtend(p >> 22, 10), 2},
      {"compact velocity 0.3125", SignExtend(ReadU32(compact + 8), 12), 2},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

// A split field has its sign in the high part, so the parts must be joined before the sign is
// extended. The inputs lie on their scales and come back exactly, apart from the suspension, where
// -0.05 returns as -13/256.
TEST_F(SnapshotTest, NegativeValuesKeepTheirSignInSplitFields) {
  SnapshotFields f;
  f.velocity[2] = -1.0f;         // low 5 bits in word A, high 9 in word B
  f.angularVelocity[2] = -0.5f;  // low bit in word B, high 8 in byte C
  f.angularVelocity[0] = -7.0f;
  f.accelZ = -3.0f;
  f.suspension_m[2] = -0.05f;
  f.spin[1] = -100.0f;
  f.position[1] = -3.5f;
  EventMessage m = Full(f);
  SnapshotFields back;
  VehicleSnapshot::Decode(m.payload, &back);
  EXPECT_EQ(back.velocity[2], -1.0f);
  EXPECT_EQ(back.angularVelocity[2], -0.5f);
  EXPECT_EQ(back.angularVelocity[0], -7.0f);
  EXPECT_EQ(back.accelZ, -3.0f);
  EXPECT_EQ(back.suspension_m[2], -0.05078125f);
  EXPECT_EQ(back.spin[1], -100.0f);

  // y splits across the position words; the compact z across its word and tail.
  uint8_t compact[kCompactBytes];
  // The compact state is coded from the full payload, so position and velocity have passed through
  // two codings by the time they are compared.
  VehicleSnapshot::EncodeCompact(m.payload, compact);
  EventMessage out;
  VehicleSnapshot::DecodeCompactMessage(compact, &out, 3, 1.0f);
  VehicleSnapshot::Decode(out.payload, &back);
  EXPECT_EQ(back.position[1], -3.5f);
  EXPECT_EQ(back.velocity[2], -1.0f);
}

// The top two bits name the component left out, the one with the largest magnitude. On a tie the
// later index wins, so four equal components give 3.
TEST_F(SnapshotTest, LargestQuaternionComponent) {
  const float h = std::sqrt(0.5f);
  const struct {
    const char* name;
    float q[4];
    uint32_t index;
  } cases[] = {
      {"all equal", {0.5f, 0.5f, 0.5f, 0.5f}, 3},
      {"0 and 1 tie", {0.6f, 0.6f, 0.3f, 0.4f}, 1},
      {"0 above 1", {0.7f, 0.5f, 0.4f, 0.3f}, 0},
      {"2 above 3 and the leader", {0.2f, 0.3f, 0.8f, 0.5f}, 2},
      {"2 equal to 3", {0.1f, 0.1f, h, h}, 3},
      {"2 above 3, leader larger", {0.8f, 0.2f, 0.5f, 0.3f}, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeQuaternion(c.q) >> 30, c.index) << c.name;
    // A quaternion and its negative are the same rotation. The decoder takes the omitted component
    // as a root that is not negative, so the encoder must bring both signs to one word.
    const float neg[4] = {-c.q[0], -c.q[1], -c.q[2], -c.q[3]};
    EXPECT_EQ(EncodeQuaternion(neg), EncodeQuaternion(c.q)) << c.name;
  }
}

// Converting a NaN or an out-of-range float to an integer is undefined in C++, so the coders must
// deal with both before the conversion: NaN becomes 0 and huge values stop at the largest code.
TEST_F(SnapshotTest, OutOfRangeAndNanValuesCodeWithoutFaults) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(EncodeSuspension(nan), 0u);
  EXPECT_EQ(EncodeSpin(nan), 0u);
  EXPECT_EQ(QuantizeSigned(nan, 32.0f, 8191), 0);
  EXPECT_EQ(QuantizeSigned(1e30f, 32.0f, 8191), 8191);
  EXPECT_EQ(EncodeSpin(1e30f) & 63u, 63u);
  // Three fields near their ends make 1 - a^2 - b^2 - c^2 negative: the fourth is 0.
  float q[4];
  DecodeQuaternion(3u << 30 | 1022u << 20 | 1022u << 10 | 1022u, q);
  EXPECT_EQ(q[3], 0.0f);
  // The root of a negative number would be NaN and would spread into the angles.
  float angles[3];
  DecodeAngles(3u << 30 | 1022u << 20 | 1022u << 10 | 1022u, angles);
  for (float a : angles) EXPECT_TRUE(std::isfinite(a));
  SnapshotFields f;
  // The full form stores these floats as they are, so the NaN values meet the integer coding only
  // in CompressVehicleState. The mask below selects the 22 bits of x.
  f.position[0] = nan;
  f.angles[1] = nan;
  EventMessage m = Full(f);
  ASSERT_TRUE(m.CompressVehicleState());
  EXPECT_EQ(ReadU32(m.payload + 28) & 0x3FFFFFu, 0u);
}

// Length is what tells the forms apart: 52 bytes can be compressed and 40 can be expanded. A
// refused call must leave the whole message unchanged, as the memcmp calls check.
TEST_F(SnapshotTest, CompressAndExpandActOnlyOnTheirLength) {
  SnapshotFields f;
  f.steering = 0.25f, f.gear = 3, f.engineSpeed = 700, f.velocity[0] = 12, f.position[0] = 5.5f, f.angles[1] = 1;
  EventMessage m = Full(f);
  // The first 28 bytes are common to both forms; compression changes just the 24 bytes of position
  // and angles, which become 12.
  uint8_t head[28];
  std::memcpy(head, m.payload, 28);
  const EventMessage before = m;
  ASSERT_TRUE(m.CompressVehicleState());
  EXPECT_EQ(m.Length(), kNetworkBytes);
  EXPECT_EQ(0, std::memcmp(head, m.payload, 28));
  EXPECT_EQ(m.Subtype(), 0);
  EXPECT_EQ(m.Slot(), before.Slot());
  EventMessage again = m;
  EXPECT_FALSE(again.CompressVehicleState());
  EXPECT_EQ(0, std::memcmp(&again, &m, sizeof m));
  ASSERT_TRUE(m.ExpandVehicleState());
  EXPECT_EQ(m.Length(), kFullBytes);
  EXPECT_EQ(0, std::memcmp(head, m.payload, 28));
  again = m;
  EXPECT_FALSE(again.ExpandVehicleState());
  EXPECT_EQ(0, std::memcmp(&again, &m, sizeof m));
  // The compact length 14, an empty payload and the neighbours of 40 and 52 must all be refused by
  // both calls.
  for (int len : {0, 14, 39, 41, 51, 53}) {
    EventMessage odd = before;
    odd.SetLength(len);
    const EventMessage keep = odd;
    EXPECT_FALSE(odd.CompressVehicleState()) << len;
    EXPECT_FALSE(odd.ExpandVehicleState()) << len;
    EXPECT_EQ(0, std::memcmp(&odd, &keep, sizeof odd)) << len;
  }
}

// Four throttle bits shrink to a two-bit class: codes 0 to 9 give 0, 10 and 11 give 1, 12 and 13
// give 2, 14 and 15 give 3. The engine keeps six bits at 50 rad/s a step, so 1000 rad/s is 20.
TEST_F(SnapshotTest, CompactThrottleClassAndEngineCode) {
  for (uint32_t code = 0; code < 16; ++code) {
    uint8_t full[kFullBytes] = {}, compact[kCompactBytes];
    WriteU32(full, code << 12 | 10000u << 17);  // 1000 rad/s
    VehicleSnapshot::EncodeCompact(full, compact);
    const uint32_t tail = ReadU16(compact + 12);
    const uint32_t want = code >= 14 ? 3 : code >= 12 ? 2 : code >= 10 ? 1 : 0;
    EXPECT_EQ((tail >> 8) & 3u, want) << code;
    EXPECT_EQ(tail >> 10, 20u) << code;
  }
  // 0.02 x 3276.7 rounds to 66, which keeps its low 6 bits.
  uint8_t full[kFullBytes] = {}, compact[kCompactBytes];
  WriteU32(full, 32767u << 17);
  VehicleSnapshot::EncodeCompact(full, compact);
  EXPECT_EQ(ReadU16(compact + 12) >> 10, 2u);
}

// The compact state supplies position, velocity, throttle and engine speed. Steering, gear, horn,
// parts, status and wheels stay as held, while angular velocity and acceleration, which it does
// not carry, are cleared. Held angles survive only if they are close to the frame given by heading
// and ground.
TEST_F(SnapshotTest, CompactStateMergesIntoTheHeldOne) {
  SnapshotFields f;
  f.steering = 0.5f, f.gear = 3, f.horn = true, f.detachedParts = 0x2A5, f.shown = true, f.status = 4;
  f.suspension_m[1] = 0.05f, f.spin[2] = 30;
  f.angularVelocity[1] = 2, f.accelX = 5, f.accelZ = -4;
  f.angles[1] = 0.5f;  // heading code 5 gives 0.49087: within the kept band
  f.angles[0] = 0.02f;
  EventMessage held = Full(f, 7);
  // Compact: position (10, 1, -20), velocity (4, 0, -8), heading code 5, class 2, engine code 7.
  SnapshotFields c = f;
  c.position[0] = 10, c.position[1] = 1, c.position[2] = -20;
  c.velocity[0] = 4, c.velocity[2] = -8, c.throttle = 13.0f / 15.0f, c.engineSpeed = 350;
  uint8_t src[kFullBytes], compact[kCompactBytes];
  VehicleSnapshot::Encode(c, src);
  VehicleSnapshot::EncodeCompact(src, compact);
  // Confirms the premise of the angle checks: 0.5 x 64 / (2 pi) is 5.09, so the heading codes as
  // 5.
  ASSERT_EQ((ReadU16(compact + 12) >> 2) & 63u, 5u);
  VehicleSnapshot::DecodeCompact(compact, &held, 2.5f);
  EXPECT_EQ(held.Time(), 2.5f);
  EXPECT_EQ(held.Slot(), 7);
  EXPECT_EQ(held.Length(), kFullBytes);
  SnapshotFields g;
  VehicleSnapshot::Decode(held.payload, &g);
  EXPECT_EQ(g.throttle, 13.0f / 15.0f);
  EXPECT_EQ(g.engineSpeed, 350.0f);
  EXPECT_EQ(g.steering, 32.0f / 63.0f);  // 31.5 rounds to 32
  EXPECT_EQ(g.gear, 3);
  EXPECT_TRUE(g.horn);
  EXPECT_EQ(g.detachedParts, 0x2A5u);
  EXPECT_EQ(g.status, 4);
  // c began as a copy of f, so src holds the same words that the merge must leave alone.
  EXPECT_EQ(ReadU32(held.payload + 4), ReadU32(src + 4));
  EXPECT_EQ(0, std::memcmp(held.payload + 8, src + 8, 8));  // wheel words
  for (float w : g.angularVelocity) EXPECT_EQ(w, 0.0f);
  EXPECT_EQ(g.accelX, 0.0f);
  EXPECT_EQ(g.accelZ, 0.0f);
  EXPECT_EQ(g.velocity[0], 4.0f);
  EXPECT_EQ(g.velocity[2], -8.0f);
  EXPECT_EQ(g.position[0], 10.0f);
  EXPECT_EQ(g.angles[0], 0.02f);  // kept: right axes within the band
  EXPECT_EQ(g.angles[1], 0.5f);

  // Outside the band the angles are rebuilt from the heading.
  VehicleSnapshot::Encode(f, held.payload);
  WriteF32(held.payload + 44, 0.6f);
  VehicleSnapshot::DecodeCompact(compact, &held, 3.0f);
  VehicleSnapshot::Decode(held.payload, &g);
  EXPECT_NEAR(g.angles[1], 5 * 2 * kPi / 64, 1e-6);
  EXPECT_EQ(g.angles[0], 0.0f);
}

TEST_F(SnapshotTest, CompactFrameIsRightHanded) {
  // Heading code 16 on flat ground: a quarter turn to the left, yaw +pi/2.
  const uint8_t bytes[kCompactBytes] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x00};
  EventMessage m;
  VehicleSnapshot::DecodeCompactMessage(bytes, &m, 2, 0.0f);
  EXPECT_NEAR(ReadF32(m.payload + 44), kPi / 2, 1e-6);
  EXPECT_NEAR(ReadF32(m.payload + 40), 0.0f, 1e-6);

  // With 64 codes to a turn, rounding is off by at most half a step, pi/64.
  for (float yaw = -kPi; yaw <= kPi; yaw += 0.05f) {
    SnapshotFields f;
    f.angles[1] = yaw;
    uint8_t full[kFullBytes], compact[kCompactBytes];
    VehicleSnapshot::Encode(f, full);
    VehicleSnapshot::EncodeCompact(full, compact);
    VehicleSnapshot::DecodeCompactMessage(compact, &m, 2, 0.0f);
    // The remainder folds the difference into half a turn either way, so -pi returned as +pi
    // counts as equal.
    float d = std::remainder(ReadF32(m.payload + 44) - yaw, 2 * kPi);
    EXPECT_LE(std::fabs(d), kPi / 64 + 1e-5f) << yaw;
  }

  // On ground rising towards +x, a car heading +pi/2 has its tail (+x) up: its
  // third axis climbs, so its pitch is negative, -atan(0.1).
  racetest::BuildPlaneGround(0.0, 0.1, 0.0);
  // Height is in steps of 1/128 m with its low bits at the top of the first word: byte 0x10 gives
  // 64, hence 0.5.
  const uint8_t up[kCompactBytes] = {0, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x00};  // y 0.5
  VehicleSnapshot::DecodeCompactMessage(up, &m, 2, 0.0f);
  EXPECT_NEAR(ReadF32(m.payload + 32), 0.5f, 0);
  EXPECT_NEAR(ReadF32(m.payload + 40), -std::atan(0.1f), 1e-5);
  EXPECT_NEAR(ReadF32(m.payload + 44), kPi / 2, 1e-5);
  float angles[3], mat[9];
  for (int i = 0; i < 3; ++i) angles[i] = ReadF32(m.payload + 40 + 4 * i);
  EulerToMatrix(angles, mat);
  // Element 5 is the y part of the third axis, so a positive value means the tail is up whatever
  // the sign convention of the pitch.
  EXPECT_GT(mat[5], 0.0f);
}

}  // namespace
