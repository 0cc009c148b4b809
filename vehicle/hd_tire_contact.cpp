// A tyre of the high-detail car meeting the ground: the ground sampled under the
// patch, a plane through the samples, the tyre's depth in it, the vertical load, the
// slip and friction from the compound's curves, the stick spring of a car at rest,
// camber thrust and rolling resistance, all on the wheel's body.
#include <cfloat>
#include <cmath>

#include "common/rotation.h"
#include "presentation/specialfx.h"
#include "shell/plrfile.h"
#include "vehicle/hdvehicle.h"

namespace {

constexpr double kHalfPi = 1.5707963267948966;
constexpr double kFlatWheel = 0.99609375;
constexpr double kStickReach = 0.038, kStickFull = 0.019, kStickFade = 52.631578947368425;
constexpr double kStickSlide = 5.0, kStickSpring = 190000.0;
constexpr int32_t kMaxSamples = 5;

double Bump(const HatCell* cell, double x, double z) {
  const TerrainSurface* s = cell ? cell->surface : nullptr;
  if (!s) return 0.0;
  const double k = static_cast<double>(s->bumpWaveNumber);
  return static_cast<double>(s->bumpAmplitude) * (std::sin(k * x) + std::sin(k * z));
}

// Peak slip at effective load x: base + amplitude cos(pi frequency x) up to the limit,
// base - amplitude beyond.
double PeakSlip(const TirePeakSlip& p, double x) {
  if (x <= p.loadFactor) return p.mean + p.halfDifference * std::cos(3.141592653589793 * p.inverseLoadFactor * x);
  return p.mean - p.halfDifference;
}

// A missing curve reads 0.
double Curve(const SlipCurve* c, double peak, double slip) { return c ? c->Evaluate(peak, slip) : 0.0; }

Vec3 Normalised(const Vec3& v) { return (1.0 / v.Length()) * v; }

bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

void FitGroundPlane(const GroundSample* s, int32_t count, Vec3* normal, double* offset) {
  // The sums are taken about the first sample: at track coordinates hundreds of metres
  // out, sums of x^2 over a patch a few centimetres wide keep only half the digits, and
  // samples on one line no longer cancel to a singular system.
  const double x0 = count > 0 ? s[0].x : 0.0, z0 = count > 0 ? s[0].z : 0.0, h0 = count > 0 ? s[0].h : 0.0;
  double r0[4] = {}, r1[4] = {}, r2[4] = {};
  for (int32_t i = 0; i < count; ++i) {
    const double x = s[i].x - x0, z = s[i].z - z0, h = s[i].h - h0;
    r0[0] += x * x, r0[1] += x * z, r0[2] += x, r0[3] += x * h;
    r1[0] += x * z, r1[1] += z * z, r1[2] += z, r1[3] += z * h;
    r2[0] += x, r2[1] += z, r2[2] += 1.0, r2[3] += h;
  }
  double* rows[3] = {r0, r1, r2};
  if (count > 0 && SolveLinearSystem(rows, 3) == 0) {
    const double a = r0[3], b = r1[3], c = r2[3] + h0 - a * x0 - b * z0;
    const double k = 1.0 / std::sqrt(a * a + b * b + 1.0);
    const Vec3 n = {-a * k, k, -b * k};
    // Near-collinear samples solve to huge or non-finite slopes: singular too.
    if (Finite(n) && std::isfinite(c * k)) {
      *normal = n;
      *offset = c * k;
      return;
    }
  }
  *normal = {0, 1, 0};
  *offset = count > 0 ? s[0].h : 0.0;
}

void HDCorner::UpdateGroundContact(double time) {
  // 1.
  deflection = tireLoad = slideSpeed = adhesion = rootAdhesion = maxFriction = lateralForce = 0;
  surfaceGrip = 1.0;
  if (!wheel) return;
  // 2.
  if (detached) {
    groundQuery.cell = nullptr;
    stickTime = -DBL_MAX;
    return;
  }

  // 3. The wheel's frame: axle A, forward F, up U.
  const Mat3& o = wheel->orientation;
  Vec3 A = {o.m[0], o.m[3], o.m[6]};
  Vec3 F = {A.z, 0.0, -A.x};
  Vec3 U;
  const double fl = F.Length();
  if (fl == 0) {
    F = {1, 0, 0};
    A = {0, 1, 0};
    U = {0, 0, 1};
  } else {
    F = (1.0 / fl) * F;
    U = Cross(F, A);
    if (U.y < 0) U = -U;
    if (A.y < 0) A = -A;
  }

  // 4. Effective radius with the ripple.
  const double aspin = std::fabs(spin);
  double r = radius + aspin * radiusGrowth;
  if (lobeAmplitude != 0) {
    const double fade = !(lobeFadeSpeed > 0) ? 1.0 : aspin < lobeFadeSpeed ? 1.0 - aspin / lobeFadeSpeed : 0.0;
    r += (1.0 - std::cos((lobePhase + wheelAngle + 3.141592653589793) * lobes)) * 0.5 * lobeAmplitude * fade;
  }

  // 5, 6. The ground under the patch's corners (and the centre), the hint carried.
  const Vec3 centre = wheel->position;
  const Vec3 bottom = centre - r * U;
  const Vec3 wa = halfWidth * A, lf = halfLength * F;
  const Vec3 points[kMaxSamples] = {bottom - wa - lf, bottom - wa + lf, bottom + wa - lf, bottom + wa + lf, centre};
  const int32_t tries = gPlayerFile.tireSampling.value == 1 ? 5 : 3;
  GroundSample samples[kMaxSamples];
  int32_t found = 0;
  const HatCell* hint = groundQuery.cell;
  for (int32_t i = 0; i < tries; ++i) {
    HatQuery& q = groundQuery;
    q.x = points[i].x;
    q.y = points[i].y + 0.2;
    q.z = points[i].z;
    q.maxRise = 0.3;
    q.best = static_cast<double>(1e37f);
    q.cell = hint;
    const HatCell* cell = gHeightTree.QueryGroundHeight(q);
    if (!cell) continue;
    hint = cell;
    samples[found++] = {q.x, q.height + Bump(cell, q.x, q.z), q.z, cell};
  }
  groundQuery.cell = hint;

  // 7. Too few samples for a plane: points 0.01 m off the first on its cell's surface.
  if (found == 0) {
    groundQuery.cell = nullptr;
    stickTime = -DBL_MAX;
    return;
  }
  if (found < 3) {
    const GroundSample first = samples[0];
    auto add = [&](double x, double z) {
      samples[found++] = {x, first.cell->HeightAt(x, z) + Bump(first.cell, x, z), z, first.cell};
    };
    if (found == 1) {
      add(first.x + 0.01, first.z);
      add(first.x, first.z + 0.01);
    } else if (std::fabs(samples[1].x - first.x) >= std::fabs(samples[1].z - first.z)) {
      add(first.x, first.z + 0.01);
    } else {
      // Two samples one behind the other along z: a point beside them in z would be on
      // their line (a vertical plane); beside them in x instead.
      add(first.x + 0.01, first.z);
    }
  }

  // 8. The ground plane n.p = d.
  Vec3 n;
  double d = 0;
  if (found == 3) {
    PlaneNormal({samples[0].x, samples[0].h, samples[0].z}, {samples[1].x, samples[1].h, samples[1].z},
                {samples[2].x, samples[2].h, samples[2].z}, &n);
    if (n.y < 0) n = -n;
    d = Dot(n, Vec3{samples[0].x, samples[0].h, samples[0].z});
  } else {
    FitGroundPlane(samples, found, &n, &d);
  }

  // 9. Depth of the round tread and of the tread's edge; the deeper one touches.
  const double w = halfWidth;
  Vec3 H = centre;
  double s = 0, R = r;
  if (r > w) {
    s = std::sqrt(r * r - w * w);
  } else {
    H += (w - r) * U;
    R = w;
  }
  const double a = d - Dot(n, H) + R;
  const double rb = std::sqrt(s * s + (2 * w + 1) * (2 * w + 1));
  const Vec3 H2 = centre + (w + 1) * A;
  const double b = d - Dot(n, H2) + rb;
  Vec3 P;
  if (a < b) {
    deflection = a;
    P = H + (a - R) * n;
  } else {
    deflection = b;
    P = H2 + (b - rb) * n;
  }

  // 10. The cell of the sample nearest to the contact point.
  double nearest = DBL_MAX;
  for (int32_t i = 0; i < found; ++i) {
    const double dx = samples[i].x - P.x, dy = samples[i].h - P.y, dz = samples[i].z - P.z;
    const double q = dx * dx + dy * dy + dz * dz;
    if (q < nearest) nearest = q, groundQuery.cell = samples[i].cell;
  }

  // 11, 12. Load from the spring and damper; none without contact.
  if (deflection < 0) {
    deflection = 0;
    stickTime = -DBL_MAX;
    return;
  }
  double load = tireRate * deflection - Dot(n, wheel->velocity) * tireDamper;
  if (load < 0) {
    stickTime = -DBL_MAX;
    return;
  }
  tireLoad = load;

  // 13. Rolling direction T, lateral L, camber; a wheel lying flat takes its z axis.
  const double an = Dot(A, n);
  Vec3 T;
  if (std::fabs(an) <= kFlatWheel) {
    T = Normalised(Cross(A, n));
    camber = std::asin(an);
  } else {
    const Vec3 Z = {o.m[2], o.m[5], o.m[8]};
    const Vec3 Y = Normalised(Cross(n, Z));
    const Vec3 W = Cross(Z, Y);
    T = Normalised(Cross(Y, n));
    camber = std::asin(Dot(Cross(W, Z), n));
  }
  const Vec3 L = Cross(n, T);

  // 14. Slip velocities.
  const Vec3 pp = P - (deflection / 2) * n;
  const Vec3 v = wheel->velocity + Cross(wheel->angularVelocity, pp - centre);
  const double vl = Dot(v, L), vt = Dot(v, T);
  slideSpeed = std::sqrt(vl * vl + vt * vt);
  const double VT = Dot(wheel->velocity, T), VL = Dot(wheel->velocity, L);
  const double g = std::sqrt(VT * VT + VL * VL);

  // 15. Normalised slips; the longitudinal share q.
  double k = inverseSlipSpeedScale;
  if (!(g < slipSpeedScale)) {
    k = g > 0 ? 1.0 / g : 0.0;
    stickTime = -DBL_MAX;
  }
  const double sl = vl * k, st = vt * k;
  const double slip = std::sqrt(sl * sl + st * st);
  double inverseSlip = 0, q = 0;
  if (slip > 0) {
    inverseSlip = 1.0 / slip;
    q = std::fabs(st) / (std::fabs(sl) + std::fabs(st));
  }

  // 16, 17. Peak slip and the friction value.
  const double x = g * loadShift + load;
  const double pL = PeakSlip(latPeak, x), pT = PeakSlip(longPeak, x);
  const double peak = pL + (pT - pL) * q;
  const double fL = Curve(latCurve, peak, slip);
  const double braking = Curve(brakingCurve, peak, slip), tractive = Curve(tractiveCurve, peak, slip);
  const double avt = std::fabs(VT);
  double fT;
  if (avt < 1) {
    const double share = st * VT > 0 ? (1 - avt) / 2 : (1 + avt) / 2;
    fT = braking + (tractive - braking) * share;
  } else {
    fT = st * VT > 0 ? braking : tractive;
  }
  const double f = fL + (fT - fL) * q;

  // 18. Adhesion in [0, 1] (a curve with negative samples goes below 0; NaN reads 0).
  adhesion = f * inverseSlip * frictionMultiplier * peak;
  if (!(adhesion > 0)) adhesion = 0;
  if (adhesion > 1.0) adhesion = 1.0;
  rootAdhesion = std::sqrt(adhesion);

  // 19, 20. Grips and the friction available.
  const TerrainSurface* surface = groundQuery.cell ? groundQuery.cell->surface : nullptr;
  if (surface)
    surfaceGrip = static_cast<double>(surface->dryGrip) - wetness * static_cast<double>(surface->wetLoss);
  const double gl = latGrip - wetness * latWetLoss, gt = longGrip - wetness * longWetLoss;
  const double grip = gl + (gt - gl) * q;
  maxFriction = loadCurve.At(load) * load * grip * surfaceGrip * gripFactor;
  if (speedGripFalloff > 0) maxFriction *= speedGripFalloff / (g + speedGripFalloff);

  // 21. Friction against the slip.
  double FL = -maxFriction * f * inverseSlip * sl;
  double FT = -maxFriction * f * inverseSlip * st;

  // 22. The stick spring holds the tread where it was, moved with the spin.
  if (stickTime != -DBL_MAX) {
    if (spin != 0) stickPoint += ((time - stickTime) * (r - deflection / 2) * spin) * T;
    stickTime = time;
    const Vec3 D = stickPoint - P;
    const double dist = D.Length();
    if (dist < kStickReach && slideSpeed < kStickSlide) {
      double K = (1 - g * inverseSlipSpeedScale) * (1 - 0.2 * slideSpeed) * kStickSpring;
      if (dist > kStickFull) K *= 2 - dist * kStickFade;
      const double fl2 = Dot(D, L) * K + FL, ft2 = Dot(D, T) * K + FT;
      if (fl2 * fl2 + ft2 * ft2 <= maxFriction * maxFriction) {
        FL = fl2;
        FT = ft2;
      } else {
        stickTime = -DBL_MAX;
      }
    } else {
      stickTime = -DBL_MAX;
    }
  }
  // 23. A new stick point acts from the next evaluation.
  if (stickTime == -DBL_MAX) {
    stickPoint = P;
    stickTime = time;
  }

  // 24. Camber thrust.
  const double c = camberCoefficient * maxFriction * adhesion;
  const double gamma = camber, ag = std::fabs(gamma);
  if (ag < camberKnee) {
    FL -= std::sin(camberSineFrequency * gamma) * c;
  } else if (ag < kHalfPi) {
    const double fade = (std::cos((ag - camberKnee) * camberFadeFrequency) + 1) * 0.5 * c;
    FL += gamma > 0 ? -fade : fade;
  }
  FT *= 1 - ag * camberLongLoss;

  // 25, 26. The load at the wheel centre, rolling resistance against the spin,
  // friction at the contact point.
  wheel->force += load * n;
  const double surfaceResistance = surface ? static_cast<double>(surface->resistance) : 0.0;
  const double m = (surfaceResistance + tireRollingResistance) * deflection;
  const Vec3 omega = wheel->angularVelocity;
  const double w2 = omega.LengthSquared();
  wheel->torque -= w2 > 1 ? (m / std::sqrt(w2)) * omega : m * omega;
  wheel->AddForceAtPoint(P, FT * T + FL * L);
  lateralForce = FL;
}
