// The front suspension: caster set by moving the upper and lower ball joints of each
// front corner's four links, and the steering rack's rest points and travel.
#include <cmath>
#include <cstdio>

#include "common/ascii.h"
#include "race/vehicle_setup.h"
#include "vehicle/hdvehicle.h"

namespace {

// The right caster setting follows the left one at 12, as ApplyCaster adds the corner index.
constexpr int32_t kLeftCaster = 11, kSteerLock = 34;
const char* const kSteeringBars[2] = {"fl_steering", "fr_steering"};
const char* const kUpperBars[2] = {"fl_fore_upper", "fr_fore_upper"};
const char* const kLowerBars[2] = {"fl_fore_lower", "fr_fore_lower"};

// The bar's end on body b. Anything other than the positive body yields the negative end, so b
// must be one of the bar's two bodies.
BarEntry* EntryOn(PModelBar& bar, const PModelBody* b) { return bar.posBody == b ? bar.posEntry : bar.negEntry; }

}  // namespace

// Gives the world position of the bar's end on that body at its current pose. A missing bar is
// only a warning, and the point is zeroed so that a caller which ignores the result, as
// SetUpSteering does, reads defined values.
bool HDVehicle::FindBarPoint(const char* name, const PModelBody& on, Vec3* point) {
  PModelBar* bar = model.FindBar(name);
  if (!bar) {
    char text[96];
    std::snprintf(text, sizeof text, "Could not find suspension bar %s", name);
    Warn(text);
    *point = Vec3();
    return false;
  }
  *point = Mat3::TransformPoint(on.orientation, on.position, EntryOn(*bar, &on)->local);
  return true;
}

// Each front corner is handled by itself, so one with an unsupported layout is skipped while the
// other is still adjusted. Only the local points on the spindle change; the ends on the car body
// stay put.
void HDVehicle::ApplyCaster(const VehicleSetup& setup) {
  for (int32_t i = 0; i < 2; ++i) {
    PModelBody* spindle = corners[i].spindle;
    if (!spindle) continue;
    // The spindle-side ends of the links, the steering link left out.
    BarEntry* ends[4] = {};
    int32_t count = 0;
    for (int32_t k = 0; k < model.barCount; ++k) {
      PModelBar& b = model.bars[k];
      const bool link = (b.posBody == spindle && b.negBody == body) || (b.negBody == spindle && b.posBody == body);
      if (!link || AsciiEqualNoCase(b.name.c_str(), kSteeringBars[i])) continue;
      if (count < 4) ends[count] = EntryOn(b, spindle);
      // Counting goes on past four, although only four ends are stored, so that a corner with more
      // links is rejected below instead of being cut to its first four.
      ++count;
    }
    if (count != 4) {
      Warn("Sorry, only support independent 5-link front suspensions right now");
      continue;
    }
    Vec3 w[4];
    for (int32_t k = 0; k < 4; ++k)
      w[k] = Mat3::TransformPoint(spindle->orientation, spindle->position, ends[k]->local);
    // The nearest two ends form one ball joint, the other two the second.
    int32_t a = 0, b = 1;
    // Starts from the pair 0 and 1; the strict comparison below keeps the earlier pair on a tie.
    double best = (w[0] - w[1]).LengthSquared();
    for (int32_t p = 0; p < 4; ++p)
      for (int32_t q = p + 1; q < 4; ++q)
        if ((w[p] - w[q]).LengthSquared() < best) best = (w[p] - w[q]).LengthSquared(), a = p, b = q;
    int32_t other[2], n = 0;
    for (int32_t k = 0; k < 4; ++k)
      if (k != a && k != b) other[n++] = k;
    const Vec3 j1 = 0.5 * (w[a] + w[b]), j2 = 0.5 * (w[other[0]] + w[other[1]]);
    const bool firstUpper = j1.y > j2.y;
    const Vec3 upper = firstUpper ? j1 : j2, lower = firstUpper ? j2 : j1;
    const double caster = setup.general[kLeftCaster + i].Value();
    // Caster asks for a z offset of height times tan(caster) between the joints, and each joint
    // takes half of what is lacking. With a height of 0.3, a tangent of 0.1 and a present offset
    // of 0.01, shift is (0.03 - 0.01) / 2 = 0.01; moving the joints apart by that much each gives
    // 0.03.
    const double shift = ((upper.y - lower.y) * std::tan(caster) - (upper.z - lower.z)) * 0.5;
    for (int32_t k = 0; k < 4; ++k) {
      const bool inFirst = k == a || k == b;
      // True for the ends of the upper joint: either the first pair is the upper one and k is in
      // it, or neither holds. Both ends of a joint move alike, so their spacing is kept.
      w[k].z += inFirst == firstUpper ? shift : -shift;
      ends[k]->local = Mat3::InverseTransformPoint(spindle->orientation, spindle->position, w[k]);
    }
  }
}

void HDVehicle::SetUpSteering(const VehicleSetup& setup) {
  const SetupSetting& lock = setup.general[kSteerLock];
  steeringLock = lock.Value();
  maxSteeringLock = lock.ValueAt(lock.count > 0 ? lock.count - 1 : 0);
  // A lock of zero gives an inverse of zero, and so a lockRatio of zero, instead of a division by
  // zero.
  inverseMaxLock = maxSteeringLock > 0 ? 1.0 / maxSteeringLock : 0.0;
  lockRatio = inverseMaxLock * steeringLock;
  minusHalfMaxLock = -0.5 * maxSteeringLock;
  const Mat3& m = body->orientation;
  for (int32_t i = 0; i < 2; ++i) {
    rackRestX[i] = rackPoint[i] ? rackPoint[i]->local.x : 0.0;
    rackTravel[i] = 0;
    const PModelBody* spindle = corners[i].spindle;
    if (!spindle) continue;
    Vec3 s, u, l;
    FindBarPoint(kSteeringBars[i], *spindle, &s);
    FindBarPoint(kUpperBars[i], *spindle, &u);
    FindBarPoint(kLowerBars[i], *spindle, &l);
    // In the car body's frame the sideways axis is plain x, so the travel does not depend on how
    // the car stands in the world.
    s = Mat3::InverseTransformPoint(m, body->position, s);
    u = Mat3::InverseTransformPoint(m, body->position, u);
    l = Mat3::InverseTransformPoint(m, body->position, l);
    const double len = (u - l).Length();
    // Written as a negation so that NaN is caught too. If both the upper and lower bars are
    // missing, both points are equal, the length is 0 and the travel stays 0.
    if (!(len > 0) || !std::isfinite(len)) continue;
    const Vec3 c = Cross((1.0 / len) * (u - l), Vec3{-1, 0, 0});
    // c is square to both the steering axis and the car's x axis, so the dot product is the
    // steering arm's reach along it. A reach of 0.12 at a lock of 30 degrees gives -0.12 * 0.5 =
    // -0.06; the travel is zero or negative whichever side the arm is on.
    rackTravel[i] = -std::fabs(Dot(s - u, c)) * std::fabs(std::sin(maxSteeringLock));
  }
}
