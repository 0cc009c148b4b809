// A loose object played back: a cone spinning at 2 rad/s about a tilted axis, from a
// start orientation that is no turn about that axis, posed every 0.3 s. At each
// snapshot's time the interpolated orientation is that snapshot's; between them
// test_loose_pose.py compares it with scipy's rotation of the true spin.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/rotation.h"
#include "race/state_interpolator.h"
#include "race/vehicle_snapshot.h"

namespace {

constexpr float kSpin = 2.0f;  // rad/s
constexpr float kGap = 0.3f;   // s between snapshots
const float kAxis[3] = {0.3f, 1.0f, 0.4f};
const float kStartEuler[3] = {0.4f, 1.1f, -0.7f};  // pitch, yaw, roll

void PutU16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
void PutU32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

void Unit(const float v[3], float out[3]) {
  const float n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  for (int i = 0; i < 3; ++i) out[i] = v[i] / n;
}

// The spin's orientation at t: R(axis, 2 t) R0 (a turn about a world axis).
void TrueMatrix(float t, float m[9]) {
  float r0[9], r[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, a[3], angles[3];
  EulerToMatrix(kStartEuler, r0);
  Unit(kAxis, a);
  const float turn[3] = {a[0] * kSpin * t, a[1] * kSpin * t, a[2] * kSpin * t};
  RotateMatrixAboutAxis(r, turn, angles);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[3 * i + j] = r[3 * i] * r0[j] + r[3 * i + 1] * r0[3 + j] + r[3 * i + 2] * r0[6 + j];
}

// A cone's pose message at t: orientation word and the body-axis angular velocity.
EventMessage ConePose(float t) {
  EventMessage m;
  m.EncodeHeader(1, 1, VehicleStateInterpolator::kPoseBytes, 63, EventMessage::FloatBits(t), 0);
  std::memset(m.payload, 0, VehicleStateInterpolator::kPoseBytes);
  const float p[3] = {1.0f, 0.5f, 2.0f};
  uint32_t wp, wq;
  snapshot::EncodePosition(p, &wp, &wq);
  PutU32(m.payload + 2, wp);
  PutU32(m.payload + 6, wq);
  float r[9], q[4], a[3];
  TrueMatrix(t, r);
  MatrixToQuaternion(r, q);
  PutU32(m.payload + 10, snapshot::EncodeQuaternion(q));
  Unit(kAxis, a);
  for (int i = 0; i < 3; ++i) {
    // Body axes: R^T w.
    const float wb = (r[i] * a[0] + r[3 + i] * a[1] + r[6 + i] * a[2]) * kSpin;
    PutU16(m.payload + 20 + 2 * i, static_cast<uint16_t>(static_cast<int16_t>(std::lround(wb * 128.0f))));
  }
  return m;
}

// The angle of the turn between two unit quaternions.
float AngleBetween(const float a[4], const float b[4]) {
  float d = std::fabs(a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]);
  if (d > 1.0f) d = 1.0f;
  return 2.0f * std::acos(d);
}

TEST(ReplayLoosePose, ASpinningConeMeetsEachSnapshot) {
  FILE* out = nullptr;
  if (const char* path = std::getenv("SW_LOOSE_OUT")) out = std::fopen(path, "w");
  for (int32_t k = 0; k < 5; ++k) {
    const float t0 = kGap * static_cast<float>(k), t1 = t0 + kGap;
    VehicleStateInterpolator p;
    ASSERT_TRUE(p.AddReplaySnapshot(t0, ConePose(t0)));
    ASSERT_TRUE(p.AddReplaySnapshot(t0, ConePose(t1)));
    for (int32_t step = 0; step <= 6; ++step) {
      const float t = t0 + kGap * static_cast<float>(step) / 6.0f;
      EventMessage pose;
      ASSERT_TRUE(p.InterpolatePose(t, &pose, 0.0f));
      uint32_t word = 0;
      std::memcpy(&word, pose.payload + 10, 4);
      float q[4];
      snapshot::DecodeQuaternion(word, q);
      if (step == 0 || step == 6) {
        const EventMessage& snap = step == 0 ? p.older : p.newer;
        uint32_t want_word = 0;
        std::memcpy(&want_word, snap.payload + 10, 4);
        float want[4];
        snapshot::DecodeQuaternion(want_word, want);
        EXPECT_LT(AngleBetween(q, want), 0.003f) << "at " << t << " between " << t0 << " and " << t1;
      }
      if (out) std::fprintf(out, "%.9g %.9g %.9g %.9g %.9g\n", static_cast<double>(t), static_cast<double>(q[0]),
                            static_cast<double>(q[1]), static_cast<double>(q[2]), static_cast<double>(q[3]));
    }
  }
  if (out) std::fclose(out);
}

}  // namespace
