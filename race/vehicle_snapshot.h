// VehicleSnapshot: a car's state in an event message (category 1), in three forms.
// Words are 32-bit little-endian; signed n-bit fields are two's complement; every
// rounding goes to the nearest code, ties to even; a value past a field's range takes
// the largest code of its sign; NaN codes as 0.
//
// Full state, 52 bytes (subtype 0):
//   0  u32 control: 0-6 steering round(63 s) + 64 | 7 car flag | 8-11 gear + 1 |
//          12-15 throttle round(15 t) | 16 horn | 17-31 engine round(10 w), 0..32767
//   4  u32 status: 0-17 detached parts | 18-23 viewed slot | 24 on track | 25 pit flag |
//          26 brake light | 27 shown | 28-30 status | 31 caution place
//   8  4 x u16 wheels: 0-6 suspension (6 sign, 5 range, 0-4 magnitude) | 7-15 spin
//          (8 sign, 6-7 range, 0-5 magnitude)
//   16 u32 A: 0-13 vx (14-bit, 32 v) | 14-26 vy (13-bit, 32 v) | 27-31 vz low 5 bits
//   20 u32 B: 0-8 vz high 9 bits | 9-17 wx (9-bit, 32 w) | 18-30 wy (13-bit, 128 w) |
//          31 wz low bit
//   24 u8  C: wz high 8 bits
//   25 24 bits: 0-11 acceleration x, 12-23 z (12-bit, 32 a)
//   28 3 x f32 position x, y, z
//   40 3 x f32 angles pitch, yaw, roll
//
// Network form, 40 bytes: bytes 0-27 as above, then
//   28 u32 P: 0-21 x (22-bit, 64 p) | 22-31 y low 10 bits
//   32 u32 Q: 0-21 z (22-bit, 64 p) | 22-31 y high 10 bits (y 20-bit, 128 p)
//   36 u32 orientation: 30-31 index i of the largest quaternion component (made
//          positive), 20-29, 10-19, 0-9 the other three, round(722.66315 c) + 511
//
// Compact state, 14 bytes (subtype 7):
//   0  P, Q as in the network form
//   8  u32: 0-11 vx (12-bit, 8 v) | 12-21 vy (10-bit, 8 v) | 22-31 vz low 10 bits
//   12 u16: 0-1 vz high 2 bits | 2-7 heading round(64 h / 2 pi) mod 64 |
//          8-9 throttle class | 10-15 engine round(0.02 w), low 6 bits
#pragma once
#include <cstdint>

struct EventMessage;
struct HatQuery;

namespace snapshot {
inline constexpr int32_t kFullBytes = 52;
inline constexpr int32_t kNetworkBytes = 40;
inline constexpr int32_t kCompactBytes = 14;
inline constexpr int32_t kFullSubtype = 0;
inline constexpr int32_t kCompactSubtype = 7;
inline constexpr int32_t kParts = 18;
// The time that asks for the race clock: exactly -FLT_MAX.
inline constexpr float kRaceClockTime = -3.4028235e38f;

// Field codecs, exposed for the tests and the probe.
int32_t QuantizeSigned(float value, float scale, int32_t max_code);
uint32_t EncodeSuspension(float offset_m);
float DecodeSuspension(uint32_t code);
uint32_t EncodeSpin(float rate);
float DecodeSpin(uint32_t code);
// The sign-extended value of the low `bits` bits.
int32_t SignExtend(uint32_t value, int32_t bits);
// Largest-component quaternion word of a unit quaternion (w, x, y, z).
uint32_t EncodeQuaternion(const float q[4]);
void DecodeQuaternion(uint32_t word, float q[4]);
uint32_t EncodeAngles(const float angles[3]);
void DecodeAngles(uint32_t word, float angles[3]);
// Position words P and Q.
void EncodePosition(const float p[3], uint32_t* word_p, uint32_t* word_q);
void DecodePosition(uint32_t word_p, uint32_t word_q, float p[3]);
int32_t HeadingCode(float pitch, float yaw);
}  // namespace snapshot

// Every field of the full state, decoded.
struct SnapshotFields {
  float steering = 0.0f;
  bool carFlag = false;
  int32_t gear = 0;
  float throttle = 0.0f;
  bool horn = false;
  float engineSpeed = 0.0f;  // rad/s
  uint32_t detachedParts = 0;
  int32_t viewedSlot = 0;
  bool onTrack = false;
  bool pitFlag = false;
  bool brakeLight = false;
  bool shown = false;
  int32_t status = 0;
  bool cautionPlace = false;
  float suspension_m[4] = {};
  float spin[4] = {};
  float velocity[3] = {};
  float angularVelocity[3] = {};
  float accelX = 0.0f;
  float accelZ = 0.0f;
  float position[3] = {};
  float angles[3] = {};
};

class VehicleSnapshot {
 public:
  // Fields to the 52 bytes and back.
  static void Encode(const SnapshotFields& f, uint8_t out[snapshot::kFullBytes]);
  static void Decode(const uint8_t in[snapshot::kFullBytes], SnapshotFields* f);

  // Bytes 16-27 (velocity, angular velocity, acceleration) of the full state.
  static void EncodeMotion(const float velocity[3], const float angular[3], float accel_x, float accel_z,
                           uint8_t out[12]);
  static void DecodeMotion(const uint8_t in[12], float velocity[3], float angular[3], float* accel_x,
                           float* accel_z);

  // The 14-byte compact state of a 52-byte payload.
  static void EncodeCompact(const uint8_t full[snapshot::kFullBytes], uint8_t out[snapshot::kCompactBytes]);
  // Merges a compact state into out's 52-byte payload; out becomes a 52-byte
  // subtype-0 message (its header's other fields kept) with time word `time`. The
  // ground under the car is sought with `ground`, the caller's record for that car,
  // when given.
  static void DecodeCompact(const uint8_t compact[snapshot::kCompactBytes], EventMessage* out, float time,
                            HatQuery* ground = nullptr);
  // A fresh 52-byte message for `slot` from a compact state.
  static void DecodeCompactMessage(const uint8_t compact[snapshot::kCompactBytes], EventMessage* out,
                                   int32_t slot, float time, HatQuery* ground = nullptr);
};
