// The high-detail car's aerodynamics: the six elements' build from the physics file and
// setup, running adjustments and upgrades, the pass that turns the air's velocity into
// forces and moments on the main body, and the damage books of contacts and repairs.
#include <algorithm>
#include <cmath>

#include "race/dynman.h"
#include "race/step_probe.h"
#include "race/vehicle_setup.h"
#include "vehicle/hdvehicle.h"
#include "vehicle/vehicle_params.h"

namespace {

constexpr double kPi = 3.141592653589793;
// These numbers index VehicleSetup::general and are also the type values ApplyAdjustment switches
// on, so a setting must keep one number for both uses.
constexpr int32_t kLeftFenderFlare = 9, kRightFenderFlare = 10, kRightTrackBar = 14;
constexpr int32_t kFrontWing = 27, kRearWing = 28, kRadiator = 29, kBrakeDuct = 30;

Vec3 V(const double (&v)[3]) { return {v[0], v[1], v[2]}; }
double Poly(const double (&c)[3], double x) { return c[0] + c[1] * x + c[2] * x * x; }
// Takes the last step of the setting as its largest value; a setting without steps is asked for
// step 0, so the index stays non-negative.
double Largest(const SetupSetting& s) { return s.ValueAt(s.count > 0 ? s.count - 1 : 0); }
Vec3 Squares(const Vec3& u) { return {u.x * u.x, u.y * u.y, u.z * u.z}; }
// v limited to lo..lo + margin.
double Within(double v, double lo, double margin) { return std::clamp(v, lo, lo + margin); }

}  // namespace

// The arguments come in opposite pairs, left/right, up/down, aft/fore, then the rotation terms.
// All seven have the same type, so a swapped pair still compiles and reverses the element's
// response.
void AeroElement::Init(const double (&l)[3], const double (&r)[3], const double (&u)[3], const double (&d)[3],
                       const double (&a)[3], const double (&f)[3], const double (&t)[3]) {
  left = V(l), right = V(r), up = V(u), down = V(d), aft = V(a), fore = V(f), rot = V(t);
}

// m holds the squared speeds, which have lost their signs; d supplies the signs that pick one of
// the two vectors on each axis. Forward is -z, so d.z = -50 with m.z = 2500 adds 2500 * fore. The
// torque uses w * |w| rather than w squared so that, with positive rot terms, it opposes the
// rotation in both directions.
void AeroElement::DirectionalForce(const Vec3& m, const Vec3& d, const Vec3& w, Vec3* force, Vec3* torque) const {
  *force = m.x * (d.x > 0 ? left : right) + m.y * (d.y > 0 ? up : down) + m.z * (d.z > 0 ? aft : fore);
  *torque = {-rot.x * w.x * std::fabs(w.x), -rot.y * w.y * std::fabs(w.y), -rot.z * w.z * std::fabs(w.z)};
}

// Prepares the constants Evaluate needs. A peak yaw that is not positive makes twicePeak
// non-positive too, so Evaluate's range test fails and the bump is 1. A peak multiplier of 1 gives
// halfGain 0, which skips the angle altogether.
void YawFactor::Init(double sideways_loss, double peak_yaw, double peak_multiplier) {
  sideways = sideways_loss;
  twicePeak = 2 * peak_yaw;
  piOverPeak = peak_yaw > 0 ? kPi / peak_yaw : 0.0;
  halfGain = (peak_multiplier - 1) * 0.5;
}

// Multiplies a raised-cosine bump by a sideways loss. The bump is 1 at zero yaw, reaches the peak
// multiplier at the peak yaw and is back to 1 at twice that yaw. With peak 0.1 and multiplier 1.2,
// halfGain is 0.1: yaw 0.05 gives 1.1 and yaw 0.1 gives 1.2.
double YawFactor::Evaluate(double u, double w) const {
  double r = 1.0;
  if (halfGain != 0.0) {
    // Negating w makes straight forward motion yaw 0 and backward motion yaw pi; fabs makes both
    // sides alike.
    const double e = std::fabs(std::atan2(u, -w));
    r = e < twicePeak ? halfGain * (1 - std::cos(e * piOverPeak)) + 1 : 1.0;
  }
  const double s = w * w + u * u;
  // Without any air speed the ratio below would be 0/0; the negated test also returns here for a
  // NaN.
  if (!(s > 0)) return r;
  const double c = w * w / s;
  const double c2 = c * c;
  // c is the squared cosine of the yaw, so c2 * c2 is its eighth power. The loss is 0 straight
  // ahead, 0.9375 * sideways at 45 degrees and the whole of sideways at 90.
  return r * (1 - (1 - c2 * c2) * sideways);
}

// Resets the whole element first, so an absent fender keeps no old values. The reset also clears
// centre, and the lift and drag for a flare are not computed here, so the caller must set the
// flare and centre afterwards.
void FenderElement::Init(const FenderAero& p) {
  *this = FenderElement();
  present = p.present;
  if (!present) return;
  for (int32_t k = 0; k < 3; ++k) liftCoeffs[k] = p.liftParams[k], dragCoeffs[k] = p.dragParams[k];
  yaw.Init(p.sideways, p.peakYaw[0], p.peakYaw[1]);
}

void FenderElement::SetFlare(double x) {
  lift = Poly(liftCoeffs, x);
  drag = Poly(dragCoeffs, x);
}

// The flare setting is not stored, so lift and drag cannot be evaluated again here. Scaling them
// directly gives the same result, because the polynomial is linear in its coefficients. The factor
// a must not be 0; ApplyAeroUpgrades checks that.
void FenderElement::Scale(double a, double b) {
  for (int32_t k = 0; k < 3; ++k) liftCoeffs[k] *= b, dragCoeffs[k] *= 1 / a;
  lift *= b;
  drag *= 1 / a;
}

// Builds every element from undamaged data. The coefficients must be in place before each
// ApplyAdjustment call, since the setters evaluate them at once and store the results in the
// direction vectors that Init has just filled.
void HDVehicle::BuildAero(const VehicleSetup& setup, const VehicleParams& p) {
  HDAero& a = aero;
  a = HDAero();
  // The axle midpoints at -CGHeight, as the undertray's.
  Vec3 mid[2];
  for (int32_t k = 0; k < 2; ++k) {
    const PModelBody* l = corners[2 * k].wheel;
    const PModelBody* r = corners[2 * k + 1].wheel;
    // Corners 0 and 1 are the front pair, 2 and 3 the rear. If either wheel of a pair is missing,
    // the midpoint falls back to zero in x and z.
    mid[k] = l && r ? 0.5 * (l->position + r->position) : Vec3();
    mid[k].y = -p.cgHeight;
  }
  for (int32_t k = 0; k < 2; ++k) {
    a.fender[k].Init(p.fender[k]);
    a.fender[k].SetFlare(setup.general[k == 0 ? kLeftFenderFlare : kRightFenderFlare].Value());
    a.fender[k].centre = mid[0] + V(p.fender[k].center);
  }

  // A wing: its yaw factor, vectors, polynomials and their undamaged constant terms.
  auto wing = [](const double (&lift)[3], const double (&drag)[3], double sideways, const double (&peak)[2],
                 const AeroDirectionCoeffs& c, double (&l)[3], double (&d)[3], double& l0, double& d0, YawFactor& yaw,
                 AeroElement& dir) {
    yaw.Init(sideways, peak[0], peak[1]);
    dir.Init(c.left, c.right, c.up, c.down, c.aft, c.fore, c.rot);
    for (int32_t k = 0; k < 3; ++k) l[k] = lift[k], d[k] = drag[k];
    // Damage moves just the constant terms. These copies are the reference that Within limits them
    // against and AeroDamageSum subtracts.
    l0 = l[0];
    d0 = d[0];
  };
  a.fwPresent = p.fwPresent;
  a.fwMaxHeight = p.fwMaxHeight;
  a.fwLiftHeight = p.fwLiftHeight;
  wing(p.fwLiftParams, p.fwDragParams, p.fwLiftSideways, p.fwLiftPeakYaw, p.fwDir, a.fwLift, a.fwDrag, a.fwLift0,
       a.fwDrag0, a.fwYaw, a.fwDir);
  a.fwClearance = a.fwMaxHeight;
  ApplyAdjustment(kFrontWing, setup.general[kFrontWing].Value());
  a.rwPresent = p.rwPresent;
  wing(p.rwLiftParams, p.rwDragParams, p.rwLiftSideways, p.rwLiftPeakYaw, p.rwDir, a.rwLift, a.rwDrag, a.rwLift0,
       a.rwDrag0, a.rwYaw, a.rwDir);
  ApplyAdjustment(kRearWing, setup.general[kRearWing].Value());

  engine.coolingBase = p.radiatorCooling[0];
  engine.coolingPerStep = p.radiatorCooling[1];
  a.bodyDragHeightAvg = p.bodyDragHeightAvg;
  a.bodyDragHeightDiff = p.bodyDragHeightDiff;
  a.bodyMaxHeight = p.bodyMaxHeight;
  const AeroDirectionCoeffs& b = p.bodyDir;
  // Two parts of this fore vector are replaced later: SetRadiator writes fore.y, and
  // ComputeAeroForces writes fore.z on each pass from the ride heights.
  a.bodyDir.Init(b.left, b.right, b.up, b.down, b.aft, b.fore, b.rot);
  const double duct = setup.general[kBrakeDuct].Value();
  // The brake duct's share is folded into the base terms here. ApplyAdjustment has no case for the
  // duct, so a later change of that setting does not reach these values through it.
  a.bodyLiftBase = a.bodyLift0 = b.fore[1] + duct * p.brakeDuctLift;
  a.bodyLiftPerStep = p.radiatorLift;
  a.bodyDragBase = a.bodyDrag0 = duct * p.brakeDuctDrag + p.bodyDragBase;
  a.bodyDragPerStep = p.radiatorDrag;
  a.maxRadiator = Largest(setup.general[kRadiator]);
  ApplyAdjustment(kRadiator, setup.general[kRadiator].Value());

  a.diffuserPresent = p.diffuserPresent;
  for (int32_t k = 0; k < 3; ++k) a.diffuserBase[k] = p.diffuserBase[k];
  a.diffuserBase0 = a.diffuserBase[0];
  a.diffuserFrontHeight = p.diffuserFrontHeight;
  a.diffuserYaw.Init(p.diffuserSideways, p.diffuserPeakYaw[0], p.diffuserPeakYaw[1]);

  a.fwCentre = mid[0] + V(p.fwCenter);
  a.rwCentre = mid[1] + V(p.rwCenter);
  a.bodyCentre = mid[1] + V(p.bodyCenter);
  a.diffuserCentre = mid[1] + V(p.diffuserCenter);
  FillState();
}

// Works from the setup and the car's parameters alone, so damage, upgrades and the present motion
// have no influence. The drag and coeffs outputs are required by the calls but not used.
double HDVehicle::TotalAeroLift(const VehicleSetup& setup, const VehicleParams& p) {
  using S = VehicleSetup;
  double ride = 0;
  for (int32_t i = 0; i < 4; ++i) ride += setup.corner[i][S::kRideHeight].Value();
  // A tenth of the sum of the four ride heights, which is 0.4 of their mean: four corners at 0.2
  // give h = 0.08.
  const float h = static_cast<float>(0.1 * ride);
  float drag = 0, lift = 0, coeffs[3];
  double total = 0;
  for (int32_t k = 0; k < 2; ++k) {
    p.fender[k].DragLift(static_cast<float>(setup.general[k == 0 ? kLeftFenderFlare : kRightFenderFlare].Value()),
                         drag, lift);
    total += lift;
  }
  p.FrontWingAero(static_cast<float>(setup.general[kFrontWing].Value()), h, coeffs, lift);
  total += lift;
  p.RearWingAero(static_cast<float>(setup.general[kRearWing].Value()), coeffs, lift);
  total += lift;
  p.BodyAero(static_cast<float>(setup.general[kBrakeDuct].Value()), static_cast<float>(setup.general[kRadiator].Value()),
             h, coeffs, lift);
  total += lift;
  total += p.DiffuserAero(h);
  return total;
}

// The wing and radiator setters evaluate the current coefficients, so damage and upgrades survive
// a new setting. A type without a case is ignored.
void HDVehicle::ApplyAdjustment(int32_t type, double value) {
  switch (type) {
    case VehicleSetup::kWedge: ApplyWedge(value); break;
    case kLeftFenderFlare: aero.fender[0].SetFlare(value); break;
    case kRightFenderFlare: aero.fender[1].SetFlare(value); break;
    case kRightTrackBar: ApplyTrackBar(value); break;
    case kFrontWing: SetFrontWing(value); break;
    case kRearWing: SetRearWing(value); break;
    case kRadiator: SetRadiator(value); break;
    default: break;
  }
}

// Moves the body end of the first bar that joins the body and the rear axle, whichever way round
// the bar was built; later bars of that kind stay as they are.
void HDVehicle::ApplyTrackBar(double value) {
  if (!body || !rearAxle) return;
  for (int32_t k = 0; k < model.barCount; ++k) {
    PModelBar& b = model.bars[k];
    const bool pos = b.posBody == body && b.negBody == rearAxle;
    if (!pos && !(b.negBody == body && b.posBody == rearAxle)) continue;
    BarEntry* e = pos ? b.posEntry : b.negEntry;
    if (!e || !b.posEntry || !b.negEntry) return;
    e->local.y = value + trackBarBase;
    // arm is the attachment point turned into world axes, so it must follow local before the bar's
    // length is reset and the bar updated.
    e->arm = Mat3::Rotate(body->orientation, e->local);
    b.ResetLength();
    b.Update();
    return;
  }
}

// Drag goes straight into the fore vector, but lift is kept apart in fwLiftAt because its final
// value also needs the clearance and yaw of each pass. The setting is remembered so that damage
// and upgrades can evaluate it again.
void HDVehicle::SetFrontWing(double x) {
  aero.fwValue = x;
  aero.fwLiftAt = Poly(aero.fwLift, x);
  aero.fwDir.fore.z = Poly(aero.fwDrag, x);
}

void HDVehicle::SetRearWing(double x) {
  aero.rwValue = x;
  aero.rwLiftAt = Poly(aero.rwLift, x);
  aero.rwDir.fore.z = Poly(aero.rwDrag, x);
}

// One setting trades three things: body lift, body drag and engine cooling, each a base plus a
// rate per step. The drag stays out of the fore vector, since ComputeAeroForces adds the height
// terms to it.
void HDVehicle::SetRadiator(double x) {
  HDAero& a = aero;
  a.radiatorValue = x;
  a.bodyDir.fore.y = a.bodyLiftPerStep * x + a.bodyLiftBase;
  a.bodyDrag = a.bodyDragPerStep * x + a.bodyDragBase;
  engine.radiatorCooling = engine.coolingPerStep * x + engine.coolingBase;
}

void HDVehicle::ApplyAeroUpgrades() {
  const double a = upgrade[1], b = upgrade[2];
  if (a == 1.0 && b == 1.0) return;
  if (!(std::isfinite(a) && a > 0.0 && std::isfinite(b))) return;
  HDAero& e = aero;
  const double d = 1 / a;
  for (int32_t k = 0; k < 3; ++k) {
    e.fwLift[k] *= b, e.rwLift[k] *= b;
    e.fwDrag[k] *= d, e.rwDrag[k] *= d;
    e.diffuserBase[k] *= b;
  }
  e.bodyLiftBase *= b, e.bodyLiftPerStep *= b;
  e.bodyDragBase *= d, e.bodyDragPerStep *= d;
  for (FenderElement& f : e.fender) f.Scale(a, b);
  e.fwLiftHeight *= b;
  e.diffuserFrontHeight *= b;
  e.bodyDragHeightAvg *= d, e.bodyDragHeightDiff *= d;
  // The undamaged copies follow what they copy, so the upgraded car starts undamaged.
  e.fwLift0 *= b, e.rwLift0 *= b, e.bodyLift0 *= b, e.diffuserBase0 *= b;
  e.fwDrag0 *= d, e.rwDrag0 *= d, e.bodyDrag0 *= d;
  // The values cached by the setters still come from the old coefficients, so each setter runs
  // again with its remembered setting.
  SetFrontWing(e.fwValue);
  SetRearWing(e.rwValue);
  SetRadiator(e.radiatorValue);
  e.bodyDir.fore.z *= d;
  FillState();
}

// Adds up how far the constant terms of the wings and body stand above their undamaged copies, so
// a fresh build gives 0. The diffuser is left out, although LimitAeroDamage bounds it too.
double HDVehicle::AeroDamageSum() const {
  const HDAero& a = aero;
  return (a.fwLift[0] - a.fwLift0) + (a.fwDrag[0] - a.fwDrag0) + (a.bodyLiftBase - a.bodyLift0) +
         (a.bodyDragBase - a.bodyDrag0) + (a.rwLift[0] - a.rwLift0) + (a.rwDrag[0] - a.rwDrag0);
}

// Damage raises both lift and drag, up to fixed margins above the undamaged values. Two hits of
// amount 1 would add 0.46 lift and 0.36 drag, but stop at 0.25 and 0.2. A negative amount cannot
// take them below undamaged.
void HDVehicle::DamageBodyAero(float amount) {
  if (!Ready()) return;
  HDAero& a = aero;
  a.bodyLiftBase = Within(a.bodyLiftBase + amount * 0.23, a.bodyLift0, 0.25);
  a.bodyDragBase = Within(a.bodyDragBase + amount * 0.18, a.bodyDrag0, 0.2);
  SetRadiator(a.radiatorValue);
  FillState();
}

// Raising the constant term shifts the wing's whole curve by the same amount at every setting, so
// a later wing adjustment keeps the damage.
void HDVehicle::DamageRearWing(float amount) {
  if (!Ready()) return;
  HDAero& a = aero;
  a.rwLift[0] = Within(a.rwLift[0] + amount * 0.23, a.rwLift0, 0.25);
  a.rwDrag[0] = Within(a.rwDrag[0] + amount * 0.18, a.rwDrag0, 0.2);
  SetRearWing(a.rwValue);
  FillState();
}

void HDVehicle::LimitAeroDamage() {
  if (!Ready()) return;
  HDAero& a = aero;
  a.fwLift[0] = Within(a.fwLift[0], a.fwLift0, 0.06);
  a.fwDrag[0] = Within(a.fwDrag[0], a.fwDrag0, 0.04);
  SetFrontWing(a.fwValue);
  a.bodyLiftBase = Within(a.bodyLiftBase, a.bodyLift0, 0.06);
  a.bodyDragBase = Within(a.bodyDragBase, a.bodyDrag0, 0.04);
  SetRadiator(a.radiatorValue);
  // The diffuser needs no setter afterwards, because ComputeAeroForces reads its base coefficients
  // directly.
  a.diffuserBase[0] = Within(a.diffuserBase[0], a.diffuserBase0, 0.1);
  a.rwLift[0] = Within(a.rwLift[0], a.rwLift0, 0.06);
  a.rwDrag[0] = Within(a.rwDrag[0], a.rwDrag0, 0.04);
  SetRearWing(a.rwValue);
  FillState();
}

// The caller must have checked body, and wind must already be in body axes, as it is subtracted
// after the velocity at the fender's centre has been turned into them.
void HDVehicle::ComputeFenderForces(int32_t fender, const Vec3& wind) {
  const FenderElement& f = aero.fender[fender];
  const Mat3& m = body->orientation;
  const Vec3 r = Mat3::Rotate(m, f.centre);
  const Vec3 u = Mat3::Rotate(Mat3::Transposed(m), body->velocity + Cross(body->angularVelocity, r)) - wind;
  // The fender acts only while it moves forward through the air; a NaN speed also ends here.
  if (!(u.z < 0)) return;
  const double z2 = u.z * u.z;
  const Vec3 force = {0, f.yaw.Evaluate(u.x, u.z) * f.lift * z2, f.drag * z2};
  body->AddForceAtOffset(r, Mat3::Rotate(m, force));
}

void HDVehicle::ComputeAeroForces() {
  race::NoteStep("HDVehicle::ComputeAeroForces", slotId);
  if (!body) return;
  HDAero& a = aero;
  const Mat3& m = body->orientation;
  const Mat3 mt = Mat3::Transposed(m);
  // 1. Heights.
  const double hf = std::clamp((undertrayClearance[0] + undertrayClearance[1]) / 2, 0.0, std::max(a.bodyMaxHeight, 0.0));
  const double hr = std::clamp((undertrayClearance[2] + undertrayClearance[3]) / 2, 0.0, std::max(a.bodyMaxHeight, 0.0));
  // 2. The draft of the cars ahead, scaled by the slipstream upgrade.
  Vec3 wind;
  // A car outside the slot table gets no draft: wind stays zero.
  if (slotId >= 0 && slotId < DynMan::kSlotCount) {
    const float* w = gDynMan.slots[slotId].dynamics.wind;
    wind = Mat3::Rotate(mt, upgrade[3] * Vec3{w[0], w[1], w[2]});
  }
  const Vec3 air = Mat3::Rotate(mt, body->velocity) - wind;
  const Vec3 omega = Mat3::Rotate(mt, body->angularVelocity);
  // 3. Body.
  a.bodyDir.fore.z = (hf + hr) * 0.5 * a.bodyDragHeightAvg + std::fabs(hf - hr) * a.bodyDragHeightDiff + a.bodyDrag;
  Vec3 force, moment, turn;
  a.bodyDir.DirectionalForce(Squares(air), air, omega, &force, &moment);
  body->AddForceAtOffset(Mat3::Rotate(m, a.bodyCentre), Mat3::Rotate(m, force));
  // 4. Diffuser: it only pulls down.
  if (a.diffuserPresent && air.z < 0) {
    const double* b = a.diffuserBase;
    const double c = (b[0] + b[1] * hr + b[2] * hr * hr + a.diffuserFrontHeight * hf) * a.diffuserYaw.Evaluate(air.x, air.z);
    if (c < 0) {
      // The second column of the orientation is the body's up axis in world axes, so a negative c
      // pushes the car down along it.
      const Vec3 y = {m.m[1], m.m[4], m.m[7]};
      body->AddForceAtOffset(Mat3::Rotate(m, a.diffuserCentre), (c * air.z * air.z) * y);
    }
  }
  // 5. Fenders.
  for (int32_t k = 0; k < 2; ++k)
    if (a.fender[k].present) ComputeFenderForces(k, wind);
  // 6. Front wing, its lift growing with its clearance up to the maximum height.
  if (a.fwPresent && a.frontShown) {
    const Vec3 r = Mat3::Rotate(m, a.fwCentre);
    const Vec3 u = Mat3::Rotate(mt, body->velocity + Cross(body->angularVelocity, r)) - wind;
    a.fwClearance = std::clamp(a.fwClearance, 0.0, std::max(a.fwMaxHeight, 0.0));
    // The direction vector's lift is refreshed for this pass before DirectionalForce reads it.
    // Unlike the body, the wing uses the velocity at its own centre, including the part from the
    // car's rotation.
    a.fwDir.fore.y = (a.fwLiftAt + a.fwLiftHeight * a.fwClearance) * a.fwYaw.Evaluate(u.x, u.z);
    a.fwDir.DirectionalForce(Squares(u), u, omega, &force, &turn);
    body->AddForceAtOffset(r, Mat3::Rotate(m, force));
    // Torques are summed in body axes and turned into world axes once, at the end.
    moment += turn;
  }
  // 7. Rear wing.
  if (a.rwPresent && a.rearShown) {
    const Vec3 r = Mat3::Rotate(m, a.rwCentre);
    const Vec3 u = Mat3::Rotate(mt, body->velocity + Cross(body->angularVelocity, r)) - wind;
    a.rwDir.fore.y = a.rwYaw.Evaluate(u.x, u.z) * a.rwLiftAt;
    a.rwDir.DirectionalForce(Squares(u), u, omega, &force, &turn);
    body->AddForceAtOffset(r, Mat3::Rotate(m, force));
    moment += turn;
  }
  // 8. The moments.
  body->torque += Mat3::Rotate(m, moment);
}
