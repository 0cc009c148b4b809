// The draft: a fixed wake profile behind every moving car, and the 8 Hz pass that
// turns the wakes reaching each active car into its `wind` vector.
#include <algorithm>
#include <cmath>

#include "race/dynman.h"
#include "race/step_probe.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kStraightRadius = 1000000.0;

// One wake caster for a pass. Worked in double: a straight-driving car's circle
// has a radius of 1,000,000 m, where single precision would resolve its angle to
// about a tenth of a metre.
struct Wake {
  double px = 0, py = 0, pz = 0;
  double signedSpeed = 0;
  double reachSq = 0;  // 0: casts no wake
  double rowScale = 0, colScale = 0;
  double radius = 0, cx = 0, cz = 0, angle = 0;
};

Wake MakeWake(const VehicleDynamics& d) {
  Wake k;
  k.px = d.position[0], k.py = d.position[1], k.pz = d.position[2];
  const double vx = d.velocity[0], vz = d.velocity[2];
  const double s = std::sqrt(vx * vx + vz * vz);
  // No wake at rest, nor from a car whose state is not a number.
  if (!(s > 0) || !std::isfinite(s)) return k;
  const double L = 1.39 * s, W = 0.825 * std::sqrt(s);
  k.reachSq = L * L + W * W;
  k.rowScale = 128.0 / L;
  k.colScale = 16.0 / W;
  const double ux = vx / s, uz = vz / s;
  const double t = 0.25 * (uz * d.accelWorld[0] - ux * d.accelWorld[2]);
  k.radius = t == 0 ? kStraightRadius : std::min(s * s / std::fabs(t), kStraightRadius);
  if (!(k.radius >= 0)) k.radius = kStraightRadius;  // a NaN acceleration drives straight
  if (t < 0) {
    k.cx = k.px - uz * k.radius, k.cz = k.pz + ux * k.radius;
    k.signedSpeed = -s;
  } else {
    k.cx = k.px + uz * k.radius, k.cz = k.pz - ux * k.radius;
    k.signedSpeed = s;
  }
  k.angle = std::atan2(k.px - k.cx, k.pz - k.cz);
  return k;
}

}  // namespace

void DynMan::BuildWakeTable() {
  for (int r = 0; r < kWakeRows; ++r) {
    const float rf = static_cast<float>(r);
    const float w = 1.0f + rf / 15.0f;
    const float a = r < 16 ? rf / 16.0f : 1.0f - (rf - 16.0f) / 112.0f;
    const float m = 0.195f * (a * a);
    const float p = std::min(m, 3.0f * m / w);
    for (int c = 0; c < kWakeColumns; ++c) {
      const float cf = static_cast<float>(c);
      float v = 0.0f;
      if (r == kWakeRows - 1 || c == kWakeColumns - 1) v = 0.0f;
      else if (cf < w) v = m * (1.0f - cf / w);
      else if (cf < w + 2.5f) v = -0.4f * p * (cf - w);
      else if (cf < w + 5.0f) v = -0.4f * p * (w + 5.0f - cf);
      wakeTable[r][c] = v;
    }
  }
  wakeTableBuilt = true;
}

float DynMan::WakeAt(double row, double col) const {
  // Negated tests: a NaN row or column is outside too.
  if (!(row >= 0 && row < kWakeRows - 1) || !(col >= 0 && col < kWakeColumns - 1)) return 0.0f;
  const int r0 = static_cast<int>(row), c0 = static_cast<int>(col);
  const double fr = row - r0, fc = col - c0;
  const double lo = wakeTable[r0][c0] + fr * (wakeTable[r0 + 1][c0] - wakeTable[r0][c0]);
  const double hi = wakeTable[r0][c0 + 1] + fr * (wakeTable[r0 + 1][c0 + 1] - wakeTable[r0][c0 + 1]);
  return static_cast<float>(lo + fc * (hi - lo));
}

void DynMan::ComputeDraft() {
  race::NoteStep("DynMan::ComputeDraft");
  const int32_t count = ActiveCountBounded();
  Wake wakes[kMaxActive];
  for (int32_t k = 0; k < count; ++k)
    if (activeList[k]) wakes[k] = MakeWake(activeList[k]->dynamics);
  for (int32_t i = 0; i < count; ++i) {
    if (!activeList[i]) continue;
    VehicleDynamics& car = activeList[i]->dynamics;
    const double tx = car.position[0], ty = car.position[1], tz = car.position[2];
    double fx = 0, fz = 0, s1 = 0, s2 = 0;
    for (int32_t j = 0; j < count; ++j) {
      const Wake& k = wakes[j];
      if (j == i || !activeList[j] || k.reachSq == 0) continue;
      const double dx = tx - k.px, dy = ty - k.py, dz = tz - k.pz;
      if (!(dx * dx + dy * dy + dz * dz < k.reachSq)) continue;
      const double phi = std::atan2(tx - k.cx, tz - k.cz);
      double d = k.signedSpeed > 0 ? k.angle - phi : phi - k.angle;
      if (std::fabs(d) > kPi) d += d >= 0 ? -2 * kPi : 2 * kPi;
      const double row = 16 + d * k.radius * k.rowScale;
      if (!(row >= 0 && row < kWakeRows - 1)) continue;
      const double col = std::fabs(k.radius - std::hypot(tx - k.cx, tz - k.cz)) * k.colScale;
      if (!(col < kWakeColumns - 1)) continue;
      const double f = WakeAt(row, col) * k.signedSpeed;
      fx += f * std::cos(phi);
      fz -= f * std::sin(phi);
      s1 += std::fabs(f);
      s2 += f * f;
    }
    const double scale = s1 > 0 ? std::sqrt(s2) / s1 : 0.0;
    car.wind[0] = static_cast<float>(fx * scale);
    car.wind[1] = 0.0f;
    car.wind[2] = static_cast<float>(fz * scale);
  }
}
