/*
 * Packs a car's state into a full payload of 52 bytes or a compact one of 14, and unpacks both.
 * The compact form is made from a full payload, not from the fields, and is expanded back into a
 * full payload, so Decode can read the result. Scales and bit positions are written out separately
 * in an encoder and its decoder, so the two must change together.
 */
#include "race/vehicle_snapshot.h"

#include <cmath>

#include "common/byte_order.h"
#include "common/rotation.h"
#include "race/event_message.h"
#include "race/field_vec.h"
#include "race/htree.h"

namespace snapshot {
namespace {

// The component left out of a unit quaternion is its largest, so the other three are at most
// 1/sqrt(2) in size; times this scale they reach 511.
constexpr float kQuatScale = 722.66315f;      // 511 sqrt(2)
constexpr float kQuatStep = 0.0013837706f;    // its inverse
constexpr float kTwoPi = 6.2831855f;
// The compact decode keeps the angles while their right axis is within about 2.8 degrees.
constexpr float kKeepAnglesDot = 0.9987955f;

// Clamped in float first, so no out-of-range or NaN value reaches the conversion.
int32_t Code(float x, float lo, float hi) {
  if (!(x == x)) return 0;
  if (x > hi) x = hi;
  if (x < lo) x = lo;
  return static_cast<int32_t>(std::nearbyint(x));
}

uint32_t Bits(int32_t v, int32_t bits) { return static_cast<uint32_t>(v) & ((1u << bits) - 1u); }

float Clamp1(float x) { return x > 1.0f ? 1.0f : x < -1.0f ? -1.0f : x; }

}  // namespace

// The limits are symmetric, so a field's lowest code is not used. A velocity of 300 at scale 32 is
// 9600, is held at 8191 and reads back as about 255.97.
int32_t QuantizeSigned(float value, float scale, int32_t max_code) {
  const float m = static_cast<float>(max_code);
  return Code(value * scale, -m, m);
}

// Bits above the field are masked off first, so decoders can pass a word shifted but not trimmed.
// In 6 bits, 63 has the sign bit set and gives 63 - 64 = -1.
int32_t SignExtend(uint32_t value, int32_t bits) {
  const uint32_t mask = (1u << bits) - 1u;
  const uint32_t sign = 1u << (bits - 1);
  const uint32_t v = value & mask;
  return (v & sign) ? static_cast<int32_t>(v) - static_cast<int32_t>(1u << bits) : static_cast<int32_t>(v);
}

// Seven bits: sign, range and a 5-bit step. Small sizes step by 1/256, larger ones by 1/64 from
// 0.125 up to about 0.609, where they saturate. 0.2 gives 64 x 0.075 = 4.8, code 5, read back as
// about 0.203.
uint32_t EncodeSuspension(float s) {
  if (!(s == s)) return 0;
  const uint32_t sign = s < 0.0f ? 1u : 0u;
  const float a = std::fabs(s);
  uint32_t range = 0, m = 0;
  // This bound is 31.5/256, from where rounding would reach 32 and overflow the 5 bits. Sizes
  // between it and 0.125 come out negative in the other branch and clamp to its code 0.
  if (a < 0.123046875f) {
    m = static_cast<uint32_t>(Code(256.0f * a, 0.0f, 31.0f));
  } else {
    range = 1;
    m = static_cast<uint32_t>(Code(64.0f * (a - 0.125f), 0.0f, 31.0f));
  }
  return sign << 6 | range << 5 | m;
}

float DecodeSuspension(uint32_t code) {
  const float m = static_cast<float>(code & 31u);
  const float a = (code & 32u) ? 0.125f + m / 64.0f : m / 256.0f;
  return (code & 64u) ? -a : a;
}

// Nine bits: sign, two range bits and a 6-bit code whose step grows from 1/16 through 1/4 and 1 to
// 4. A spin of 50.3 falls in range 2, gives code 30 and reads back as 50; sizes above 336 saturate
// there. The bounds sit half a step past the lower range's code 63, as 3.96875 = 63.5/16.
uint32_t EncodeSpin(float w) {
  if (!(w == w)) return 0;
  const uint32_t sign = w < 0.0f ? 1u : 0u;
  const float f = std::fabs(w);
  uint32_t range = 0;
  float x = 0.0f;
  if (f < 3.96875f) {
    x = 16.0f * f;
  } else if (f < 19.875f) {
    range = 1;
    x = 4.0f * (f - 4.0f);
  } else if (f < 83.5f) {
    range = 2;
    x = f - 20.0f;
  } else {
    range = 3;
    x = (f - 84.0f) / 4.0f;
  }
  return sign << 8 | range << 6 | static_cast<uint32_t>(Code(x, 0.0f, 63.0f));
}

float DecodeSpin(uint32_t code) {
  const float m = static_cast<float>(code & 63u);
  float f = 0.0f;
  switch ((code >> 6) & 3u) {
    case 0: f = m / 16.0f; break;
    case 1: f = 4.0f + m / 4.0f; break;
    case 2: f = 20.0f + m; break;
    default: f = 84.0f + 4.0f * m; break;
  }
  return (code & 256u) ? -f : f;
}

uint32_t EncodeQuaternion(const float q[4]) {
  float a[4];
  for (int i = 0; i < 4; ++i) a[i] = std::fabs(q[i]);
  // Components 0 and 1: ties go to 1; then 2 or 3 take it when not smaller.
  int32_t best = a[0] > a[1] ? 0 : 1;
  if (a[2] > a[3] && !(a[best] > a[2])) best = 2;
  else if (a[3] >= a[2] && !(a[best] > a[3])) best = 3;
  // q and -q are the same rotation, so the signs are flipped to make the omitted component
  // positive, and the decoder can take the positive root.
  const float sign = q[best] < 0.0f ? -1.0f : 1.0f;
  uint32_t word = static_cast<uint32_t>(best) << 30;
  int32_t shift = 20;
  for (int32_t i = 0; i < 4; ++i) {
    if (i == best) continue;
    // The offset turns -511..511 into 0..1022, which fits 10 bits.
    const int32_t c = Code(kQuatScale * (sign * q[i]), -511.0f, 511.0f) + 511;
    word |= static_cast<uint32_t>(c) << shift;
    shift -= 10;
  }
  return word;
}

void DecodeQuaternion(uint32_t word, float q[4]) {
  const int32_t best = static_cast<int32_t>(word >> 30);
  const float a = static_cast<float>(static_cast<int32_t>((word >> 20) & 1023u) - 511) * kQuatStep;
  const float b = static_cast<float>(static_cast<int32_t>((word >> 10) & 1023u) - 511) * kQuatStep;
  const float c = static_cast<float>(static_cast<int32_t>(word & 1023u) - 511) * kQuatStep;
  // Three fields near their ends square to more than 1: the omitted one is then 0.
  float rest = 1.0f - a * a - b * b - c * c;
  if (!(rest > 0.0f)) rest = 0.0f;
  const float others[3] = {a, b, c};
  int32_t k = 0;
  for (int32_t i = 0; i < 4; ++i) q[i] = i == best ? std::sqrt(rest) : others[k++];
}

uint32_t EncodeAngles(const float angles[3]) {
  float q[4];
  EulerToQuaternion(angles, q);
  return EncodeQuaternion(q);
}

void DecodeAngles(uint32_t word, float angles[3]) {
  float q[4];
  DecodeQuaternion(word, q);
  QuaternionToEuler(q, angles);
}

// x and z have 22 bits in steps of 1/64, reaching about 32768 either way; y has 20 bits in steps
// of 1/128, reaching about 4096. y is split over the top of both words: 100 gives 12800, with 512
// in the first and 12 in the second.
void EncodePosition(const float p[3], uint32_t* word_p, uint32_t* word_q) {
  const int32_t x = QuantizeSigned(p[0], 64.0f, 2097151);
  const int32_t y = QuantizeSigned(p[1], 128.0f, 524287);
  const int32_t z = QuantizeSigned(p[2], 64.0f, 2097151);
  const uint32_t uy = Bits(y, 20);
  *word_p = Bits(x, 22) | (uy & 1023u) << 22;
  *word_q = Bits(z, 22) | (uy >> 10) << 22;
}

void DecodePosition(uint32_t word_p, uint32_t word_q, float p[3]) {
  p[0] = static_cast<float>(SignExtend(word_p, 22)) / 64.0f;
  p[1] = static_cast<float>(SignExtend((word_p >> 22) | (word_q >> 22) << 10, 20)) / 128.0f;
  p[2] = static_cast<float>(SignExtend(word_q, 22)) / 64.0f;
}

int32_t HeadingCode(float pitch, float yaw) {
  // A negative cos(pitch) turns the heading round when the pitch is past a quarter turn. A full
  // turn has 64 steps, so a yaw of -pi/2 at zero pitch gives -16, stored as 48.
  const float cp = std::cos(pitch);
  const float h = std::atan2(cp * std::sin(yaw), cp * std::cos(yaw));
  // -32..32 before the wrap; & keeps a negative code's low bits (two's complement).
  return static_cast<int32_t>(Bits(Code(h * 64.0f / kTwoPi, -64.0f, 64.0f), 6));
}

}  // namespace snapshot

using namespace snapshot;

// v[2] straddles the two words, its low 5 bits in the first and the other 9 in the second; w[2]
// has one bit in the second word and 8 in byte 8. Values past a field's range saturate, v[0] and
// v[2] near 256 and v[1] near 128.
void VehicleSnapshot::EncodeMotion(const float v[3], const float w[3], float accel_x, float accel_z,
                                   uint8_t out[12]) {
  const uint32_t vx = Bits(QuantizeSigned(v[0], 32.0f, 8191), 14);
  const uint32_t vy = Bits(QuantizeSigned(v[1], 32.0f, 4095), 13);
  const uint32_t vz = Bits(QuantizeSigned(v[2], 32.0f, 8191), 14);
  const uint32_t wx = Bits(QuantizeSigned(w[0], 32.0f, 255), 9);
  const uint32_t wy = Bits(QuantizeSigned(w[1], 128.0f, 4095), 13);
  const uint32_t wz = Bits(QuantizeSigned(w[2], 32.0f, 255), 9);
  WriteU32(out, vx | vy << 14 | (vz & 31u) << 27);
  WriteU32(out + 4, vz >> 5 | wx << 9 | wy << 18 | (wz & 1u) << 31);
  out[8] = static_cast<uint8_t>(wz >> 1);
  const uint32_t ax = Bits(QuantizeSigned(accel_x, 32.0f, 2047), 12);
  const uint32_t az = Bits(QuantizeSigned(accel_z, 32.0f, 2047), 12);
  const uint32_t acc = ax | az << 12;
  out[9] = static_cast<uint8_t>(acc);
  out[10] = static_cast<uint8_t>(acc >> 8);
  out[11] = static_cast<uint8_t>(acc >> 16);
}

void VehicleSnapshot::DecodeMotion(const uint8_t in[12], float v[3], float w[3], float* accel_x, float* accel_z) {
  const uint32_t a = ReadU32(in);
  const uint32_t b = ReadU32(in + 4);
  const uint32_t c = in[8];
  v[0] = static_cast<float>(SignExtend(a, 14)) / 32.0f;
  v[1] = static_cast<float>(SignExtend(a >> 14, 13)) / 32.0f;
  v[2] = static_cast<float>(SignExtend(a >> 27 | (b & 511u) << 5, 14)) / 32.0f;
  w[0] = static_cast<float>(SignExtend(b >> 9, 9)) / 32.0f;
  w[1] = static_cast<float>(SignExtend(b >> 18, 13)) / 128.0f;
  w[2] = static_cast<float>(SignExtend(b >> 31 | c << 1, 9)) / 32.0f;
  const uint32_t acc = static_cast<uint32_t>(in[9]) | static_cast<uint32_t>(in[10]) << 8 |
                       static_cast<uint32_t>(in[11]) << 16;
  *accel_x = static_cast<float>(SignExtend(acc, 12)) / 32.0f;
  *accel_z = static_cast<float>(SignExtend(acc >> 12, 12)) / 32.0f;
}

void VehicleSnapshot::Encode(const SnapshotFields& f, uint8_t out[kFullBytes]) {
  // Steering is stored offset by 64: -1 gives 1, 0 gives 64 and 1 gives 127.
  const uint32_t steer = Bits(Code(63.0f * f.steering, -64.0f, 63.0f) + 64, 7);
  const uint32_t gear = static_cast<uint32_t>((f.gear < -1 ? -1 : f.gear > 14 ? 14 : f.gear) + 1);
  const uint32_t throttle = static_cast<uint32_t>(Code(15.0f * f.throttle, 0.0f, 15.0f));
  const uint32_t engine = static_cast<uint32_t>(Code(10.0f * f.engineSpeed, 0.0f, 32767.0f));
  WriteU32(out, steer | (f.carFlag ? 1u : 0u) << 7 | gear << 8 | throttle << 12 | (f.horn ? 1u : 0u) << 16 |
                    engine << 17);
  WriteU32(out + 4, (f.detachedParts & 0x3FFFFu) | Bits(f.viewedSlot, 6) << 18 | (f.onTrack ? 1u : 0u) << 24 |
                        (f.pitFlag ? 1u : 0u) << 25 | (f.brakeLight ? 1u : 0u) << 26 | (f.shown ? 1u : 0u) << 27 |
                        Bits(f.status, 3) << 28 | (f.cautionPlace ? 1u : 0u) << 31);
  for (int i = 0; i < 4; ++i) WriteU16(out + 8 + 2 * i, EncodeSuspension(f.suspension_m[i]) | EncodeSpin(f.spin[i]) << 7);
  EncodeMotion(f.velocity, f.angularVelocity, f.accelX, f.accelZ, out + 16);
  for (int i = 0; i < 3; ++i) {
    WriteF32(out + 28 + 4 * i, f.position[i]);
    WriteF32(out + 40 + 4 * i, f.angles[i]);
  }
}

void VehicleSnapshot::Decode(const uint8_t in[kFullBytes], SnapshotFields* f) {
  const uint32_t c = ReadU32(in);
  f->steering = Clamp1(static_cast<float>(static_cast<int32_t>(c & 127u) - 64) / 63.0f);
  f->carFlag = (c >> 7) & 1u;
  f->gear = static_cast<int32_t>((c >> 8) & 15u) - 1;
  f->throttle = static_cast<float>((c >> 12) & 15u) / 15.0f;
  f->horn = (c >> 16) & 1u;
  f->engineSpeed = static_cast<float>(c >> 17) * 0.1f;
  const uint32_t s = ReadU32(in + 4);
  f->detachedParts = s & 0x3FFFFu;
  f->viewedSlot = static_cast<int32_t>((s >> 18) & 63u);
  f->onTrack = (s >> 24) & 1u;
  f->pitFlag = (s >> 25) & 1u;
  f->brakeLight = (s >> 26) & 1u;
  f->shown = (s >> 27) & 1u;
  f->status = static_cast<int32_t>((s >> 28) & 7u);
  f->cautionPlace = (s >> 31) & 1u;
  for (int i = 0; i < 4; ++i) {
    const uint32_t w = ReadU16(in + 8 + 2 * i);
    f->suspension_m[i] = DecodeSuspension(w & 127u);
    f->spin[i] = DecodeSpin(w >> 7);
  }
  DecodeMotion(in + 16, f->velocity, f->angularVelocity, &f->accelX, &f->accelZ);
  for (int i = 0; i < 3; ++i) {
    f->position[i] = ReadF32(in + 28 + 4 * i);
    f->angles[i] = ReadF32(in + 40 + 4 * i);
  }
}

// Starts from values the full form has already rounded. Angular velocity, acceleration, wheels,
// steering, gear and the flags are left out.
void VehicleSnapshot::EncodeCompact(const uint8_t full[kFullBytes], uint8_t out[kCompactBytes]) {
  float p[3], v[3], w[3], ax, az;
  for (int i = 0; i < 3; ++i) p[i] = ReadF32(full + 28 + 4 * i);
  DecodeMotion(full + 16, v, w, &ax, &az);
  uint32_t wp, wq;
  EncodePosition(p, &wp, &wq);
  WriteU32(out, wp);
  WriteU32(out + 4, wq);
  const uint32_t vx = Bits(QuantizeSigned(v[0], 8.0f, 2047), 12);
  const uint32_t vy = Bits(QuantizeSigned(v[1], 8.0f, 511), 10);
  const uint32_t vz = Bits(QuantizeSigned(v[2], 8.0f, 2047), 12);
  WriteU32(out + 8, vx | vy << 12 | (vz & 1023u) << 22);
  const uint32_t c = ReadU32(full);
  const float throttle = static_cast<float>((c >> 12) & 15u) / 15.0f;
  // Throttle arrives in fifteenths: 0 to 9 give class 0, 10 and 11 class 1, 12 and 13 class 2, 14
  // and 15 class 3. DecodeCompact restores the top code of the class.
  const uint32_t cls = throttle > 0.93f ? 3u : throttle > 0.79f ? 2u : throttle > 0.65f ? 1u : 0u;
  const float engine = static_cast<float>(c >> 17) * 0.1f;
  const uint32_t ecode = Bits(Code(0.02f * engine, 0.0f, 127.0f), 6);
  const uint32_t heading = static_cast<uint32_t>(HeadingCode(ReadF32(full + 40), ReadF32(full + 44)));
  WriteU16(out + 12, vz >> 10 | heading << 2 | cls << 8 | ecode << 10);
}

// The payload is input as well as output: the steering, gear, flags and wheels already there stay,
// and the old angles may. The caller must have filled those bytes first.
void VehicleSnapshot::DecodeCompact(const uint8_t compact[kCompactBytes], EventMessage* out, float time,
                                    HatQuery* ground_record) {
  uint8_t* pl = out->payload;
  float p[3];
  DecodePosition(ReadU32(compact), ReadU32(compact + 4), p);
  const uint32_t vw = ReadU32(compact + 8);
  const uint32_t tail = ReadU16(compact + 12);
  const float v[3] = {static_cast<float>(SignExtend(vw, 12)) / 8.0f,
                      static_cast<float>(SignExtend(vw >> 12, 10)) / 8.0f,
                      static_cast<float>(SignExtend(vw >> 22 | (tail & 3u) << 10, 12)) / 8.0f};
  const float zero[3] = {0.0f, 0.0f, 0.0f};
  EncodeMotion(v, zero, 0.0f, 0.0f, pl + 16);
  for (int i = 0; i < 3; ++i) WriteF32(pl + 28 + 4 * i, p[i]);

  const float h = static_cast<float>((tail >> 2) & 63u) * kTwoPi / 64.0f;
  FieldVec n{0.0f, 1.0f, 0.0f};
  HatQuery fresh;
  HatQuery& q = ground_record ? *ground_record : fresh;
  q.x = p[0], q.y = p[1], q.z = p[2], q.maxRise = 2.0, q.best = static_cast<double>(1e37f);
  float ground[3];
  if (gHeightTree.QueryGroundNormal(q, ground)) n = FieldVec::Of(ground);
  // The right axis is square to both the ground normal and the coarse heading, so r x n below is a
  // forward axis lying in the ground plane. On flat ground with h = 0, r is {1, 0, 0} and f is {0,
  // 0, 1}.
  FieldVec r = Cross(n, {std::sin(h), 0.0f, std::cos(h)});
  const float len = Length(r);
  if (len > 0.0f) r = r / len;
  // The third column of a rotation is r x n; n x r would be the car's forward axis
  // and turn the car round.
  const FieldVec f = Cross(r, n);
  float angles[3], m[9];
  for (int i = 0; i < 3; ++i) angles[i] = ReadF32(pl + 40 + 4 * i);
  EulerToMatrix(angles, m);
  // The cosine of the angle between the old right axis, the matrix's first column, and the new
  // one. The limit is half of a 5.625-degree heading step, so finer angles that agree with the
  // code are not replaced by coarser ones.
  const float dot = m[0] * r[0] + m[3] * r[1] + m[6] * r[2];
  if (!(dot >= kKeepAnglesDot)) {
    const float fy = Clamp1(f[1]);
    angles[0] = -std::asin(fy);
    // Pointing straight up or down, yaw and roll turn about the same axis, so roll is set to 0 and
    // yaw is read from the right axis.
    if (std::fabs(f[1]) >= 1.0f) {
      angles[2] = 0.0f;
      angles[1] = std::atan2(-r[2], r[0]);
    } else {
      angles[1] = std::atan2(f[0], f[2]);
      angles[2] = std::atan2(r[1], n[1]);
    }
    for (int i = 0; i < 3; ++i) WriteF32(pl + 40 + 4 * i, angles[i]);
  }
  static constexpr uint32_t kThrottleCodes[4] = {9, 11, 13, 15};
  const uint32_t engine = ((tail >> 10) & 63u) * 500u;  // 10 x (50 x code)
  uint32_t c = ReadU32(pl);
  // Clears throttle and engine speed but keeps the steering, car flag, gear and horn bits.
  c = (c & ~(15u << 12) & 0x1FFFFu) | kThrottleCodes[(tail >> 8) & 3u] << 12 | engine << 17;
  WriteU32(pl, c);
  // The payload now has the full layout, so the header's size field is changed to match.
  out->header = (out->header & ~(0x3FFu << 6)) | static_cast<uint32_t>(kFullBytes) << 6;
  out->SetTime(time);
}

void VehicleSnapshot::DecodeCompactMessage(const uint8_t compact[kCompactBytes], EventMessage* out, int32_t slot,
                                           float time, HatQuery* ground) {
  out->EncodeHeader(event::kVehicleState, kFullSubtype, kFullBytes, slot, EventMessage::FloatBits(time),
                    event::kOrdinary);
  // No earlier state exists here, so the bytes DecodeCompact reads or keeps are zeroed; bytes 16
  // to 39 it writes itself.
  for (int i = 0; i < 16; ++i) out->payload[i] = 0;
  for (int i = 40; i < 52; ++i) out->payload[i] = 0;
  DecodeCompact(compact, out, time, ground);
}
