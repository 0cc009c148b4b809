// The high-detail car's effect levels once per collision tick: skid, smoke and wetness
// of each wheel, the engine's smoke, underbody sparks and the brake discs' glow.
#include <cmath>

#include "common/random.h"
#include "presentation/specialfx.h"
#include "presentation/vehgfx.h"
#include "race/htree.h"
#include "race/vehicle_dynamics.h"
#include "race/vehicle_fx_calls.h"
#include "vehicle/hdvehicle.h"

namespace {

// Single precision on purpose: a full slide (x = 1) gives exactly 1.0 for both.
constexpr float kSkidThreshold = 0.71f, kSmokeThreshold = 0.41f;
// Each scale is 1 / (1 - threshold). At x = 0.8 skid is about 0.31 and smoke about 0.66.
constexpr double kSkidScale = 3.4482756069242506, kSmokeScale = 1.6949152439635775;
// The glow starts at kGlowStart_k and is full 250 K above it; 125 K above gives 0.5.
constexpr double kGlowStart_k = 1023.1600000000001, kGlowScale = 0.004;
constexpr double kSparkSpeedSq = 25.0;

// A NaN fails the first comparison and comes out as lo.
double Clamp(double v, double lo, double hi) { return v > lo ? (v < hi ? v : hi) : lo; }

}  // namespace

void HDVehicle::UpdateWheelEffects(VehicleGraphics& graphics, VehicleDynamics& dynamics) {
  if (!Ready()) return;
  const auto t = static_cast<float>(time);
  for (int32_t i = 0; i < 4; ++i) {
    const HDCorner& c = corners[i];
    WheelEffectState& e = graphics.wheels[i].effects;
    const bool ground = c.maxFriction > 0.0;
    // A tyre gripping beyond its root adhesion's range shows nothing; NaN too.
    const double x = ground ? Clamp(1.0 - c.rootAdhesion, 0.0, 1.0) : 0.0;
    const double skid = x > kSkidThreshold ? (x - kSkidThreshold) * kSkidScale : 0.0;
    const double smoke = x > kSmokeThreshold ? (x - kSmokeThreshold) * kSmokeScale : 0.0;
    e.skid = static_cast<float>(Clamp(skid, 0.0, 1.0));
    e.softSkid = static_cast<float>(Clamp(smoke, 0.0, 1.0));
    e.tyreSmoke = e.skid;
    e.dust = e.softSkid;
    // Truncated to 0..16, so a level of 0.66 gives 10.
    e.effectCode = static_cast<int32_t>(e.softSkid * 16.0f);
    e.wetSkid = ground ? static_cast<float>(Clamp(c.wetness, 0.0, 1.0)) : 0.0f;
    e.spray = 0.0f;
    // Must follow the assignments above. Any wetness clears these three levels, while softSkid and
    // effectCode keep theirs.
    if (e.wetSkid > 0.0f) e.skid = e.tyreSmoke = e.dust = 0.0f;
    const HatCell* cell = c.groundQuery.cell;
    if (cell && cell->surface && c.wheel) {
      float p[3], v[3];
      ToFloats(c.wheel->position, p);
      ToFloats(c.wheel->velocity, v);
      vfx::EmitWheelEffects(cell->surface, e, t, p, v, cell, slotId);
    }
  }

  EngineEffectState& fx = graphics.engineEffects;
  EngineEffectState::Level* out[3] = {&fx.whiteSmoke, &fx.blackSmoke, &fx.flames};
  const double* level = state.engineEffects;
  const bool overheating = oilTemp_k > engine.lifeTemp[0] + 3.0 * engine.lifeTemp[1];
  if (level[0] != 0.0 || level[1] != 0.0 || level[2] != 0.0 || overheating) {
    // The load counts only when engineSpeed is positive, which makes k negative; otherwise k is 0.
    const double load = driveline.revLimit > 0.0 ? -driveline.engineSpeed / driveline.revLimit * throttle : 0.0;
    const double k = Clamp(load, -1.0, 0.0);
    double intensity[3];
    // A positive level is used as it stands, a negative one grows with load: -0.5 at k = -0.6
    // gives 0.3.
    for (int j = 0; j < 3; ++j) intensity[j] = level[j] > 0.0 ? level[j] : k * level[j];
    // Overheating only raises the white smoke, by a random part and one that grows with load; a
    // stronger level already present wins.
    if (overheating) intensity[0] = std::fmax(intensity[0], 0.2 * Random::Uniform() - 0.2 * k);
    float p[3], v[3];
    for (int j = 0; j < 3; ++j) out[j]->level = static_cast<float>(Clamp(intensity[j], 0.0, 1.0));
    ToFloats(Mat3::TransformPoint(body->orientation, body->position, engineEmission), p);
    ToFloats(body->velocity, v);
    vfx::EmitEngineEffects(fx, t, p, v, slotId);
  } else {
    for (EngineEffectState::Level* l : out) l->level = 0.0f;
  }

  for (int32_t i = 0; i < 4; ++i) {
    // Sparks need an undertray point below the ground, a surface that allows them and enough
    // speed. The negated test also skips a NaN clearance.
    if (!(undertrayClearance[i] < 0.0)) continue;
    const HatCell* cell = undertrayQuery[i].cell;
    if (!cell || !cell->surface || !cell->surface->sparks) continue;
    const Vec3 r = Mat3::Rotate(body->orientation, undertray[i]);
    // The point's own velocity includes the body's rotation, so a spinning car can spark even when
    // its centre is slow.
    const Vec3 v = body->velocity + Cross(body->angularVelocity, r);
    // The squared speed is compared, which puts the limit at 5 without a square root.
    if (!(Dot(v, v) > kSparkSpeedSq)) continue;
    const float point[3] = {static_cast<float>(v.x * 0.5), static_cast<float>(v.y * 0.5 + 3.0),
                            static_cast<float>(v.z * 0.5)};
    dynamics.SetWheelSurface(i, 15, 10, point);
  }

  for (int32_t i = 0; i < 4; ++i)
    graphics.discGlow[i] = static_cast<float>(Clamp((corners[i].brakeTemp_k - kGlowStart_k) * kGlowScale, 0.0, 1.0));
}
