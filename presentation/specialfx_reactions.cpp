// The reactions at run time: their particle systems and fixed pools, and what
// every kind of reaction emits and how its particles move from frame to frame.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "common/random.h"
#include "common/trace.h"
#include "engine/engine.h"
#include "engine/particles.h"
#include "engine/scene.h"
#include "engine/vidman.h"
#include "presentation/Replay.h"
#include "presentation/specialfx.h"
#include "race/dynman.h"
#include "race/htree.h"
#include "shell/plrfile.h"

namespace {

// Serves as a death time that never comes, and negated as a ground plane that no particle can fall
// below.
constexpr float kLargest = FLT_MAX;

float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void Cross(const float a[3], const float b[3], float out[3]) {
  // The results go through temporaries, so out may be the same array as a or b.
  const float x = a[1] * b[2] - a[2] * b[1];
  const float y = a[2] * b[0] - a[0] * b[2];
  const float z = a[0] * b[1] - a[1] * b[0];
  out[0] = x, out[1] = y, out[2] = z;
}

// Scales v to length `len`; false (v unchanged) when it has no finite direction.
bool ScaleTo(float v[3], float len) {
  const float n = std::sqrt(Dot(v, v));
  if (!(n > 0.0f) || !std::isfinite(n)) return false;
  for (int i = 0; i < 3; ++i) v[i] *= len / n;
  return true;
}

// The negated comparison sends NaN to 0 along with negative values.
uint32_t OpacityByte(float opacity) {
  if (!(opacity > 0.0f)) return 0;
  return static_cast<uint32_t>(std::lround(std::min(opacity, 255.0f)));
}

uint32_t WithAlpha(uint32_t rgb, uint32_t alpha) { return (rgb & 0xFFFFFFu) | (std::min(alpha, 255u) << 24); }

// The ground under a point: the normal, the height and whether there is ground.
bool GroundAt(const float p[3], float normal[3], float& height) {
  HatQuery q;
  q.x = p[0], q.y = p[1], q.z = p[2];
  q.maxRise = 10.0;
  q.best = static_cast<double>(1e37f);
  float n[3] = {0, 1, 0};
  const HatCell* cell = gHeightTree.QueryGroundNormal(q, n);
  // One NaN or infinite component makes the sum non-finite, so a single test covers all three.
  if (!cell || !std::isfinite(q.height) || !std::isfinite(n[0] + n[1] + n[2])) {
    normal[0] = 0, normal[1] = 1, normal[2] = 0;
    // Without ground the caller still gets usable values: a level surface a quarter of a metre
    // below the point.
    height = p[1] - 0.25f;
    return false;
  }
  for (int i = 0; i < 3; ++i) normal[i] = n[i];
  height = static_cast<float>(q.height);
  return true;
}

VehicleDynamics* CurrentCar() { return gDynMan.currentSlot ? &gDynMan.currentSlot->dynamics : nullptr; }

}  // namespace

// Refilled at the start of SpecialFX::Update and then read by the particle updates. It holds
// pointers to the cars and not copies, so it goes stale as the active cars change.
VehicleFlowOrder gVehicleFlowOrder;

// Types that answer false ignore the effects setting and are switched by raceGroove instead. A new
// type is governed unless it is added here.
bool Reaction::Governed(int32_t type) {
  switch (type) {
    case kGroove: case kWetGroove: case kRedStripe: case kGreenStripe: case kWhiteStripe: case kWallSkid:
      return false;
    default:
      return true;
  }
}

int32_t Reaction::Pass(int32_t type) {
  // Indexed by type, so the entries must stay in step with the numbering of the types. A lower
  // pass takes its particles from the shared budget earlier.
  static constexpr int32_t kPasses[kTypeCount] = {2, 2, 2, 2, 3, 2, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0};
  return type >= 0 && type < kTypeCount ? kPasses[type] : 2;
}

bool Reaction::CreateParticleSystem(VornScene* scene, int32_t& budget) {
  int32_t n = maxParticles;
  detailShift = 0;
  if (Governed(type)) {
    const int32_t fx = std::clamp(gPlayerFile.specialFx.value, 0, 4);
    // Each step below 4 halves the pool: 1000 particles stay 1000 at setting 4, become 500 at 3
    // and 125 at 1; setting 0 gives none. EmitMoving and EmitRain use the same shift to thin their
    // counts.
    detailShift = 4 - fx;
    n = fx == 0 || n <= 0 ? 0 : n >> detailShift;
  } else if (gPlayerFile.raceGroove.value == 0) {
    n = 0;
  }
  if (n > kMaxPool) {
    SW_TRACE(1, "Reaction%02d: %d particles cut to %d", identifier, n, kMaxPool);
    n = kMaxPool;
  }
  if (n > budget) {
    SW_TRACE(1, "Reaction%02d: %d particles cut to %d, the event's particles being used up", identifier, n,
             budget);
    n = budget;
  }
  if (n <= 0) return false;
  VornParticleDesc d;
  char name[16];
  std::snprintf(name, sizeof name, "Reaction%02d", identifier);
  d.name = name;
  d.count = n;
  d.flags = particleFlags;
  for (int i = 0; i < 3; ++i) d.reserved[i] = scale[i];
  d.mesh_file = mesh;
  d.material_flags = vertexFlags;
  d.material_flags2 = pixelFlags;
  d.colour = color;
  d.blend_pair = blend;
  d.texture = texture;
  d.texture2 = envMap;
  VornParticleSystem* made = nullptr;
  if (!scene || scene->CreateParticleSystem(&made, d) != 0 || !made) {
    // A system built whose scene then failed to prepare stays in the scene: it goes
    // now, while its material is there.
    if (scene && made) scene->FreeParticleSystem(made);
    SW_TRACE(1, "Could not create %d-particle system using MTS:%s or BMP:%s with flags 0x%08x", n, mesh, texture,
             particleFlags);
    SW_TRACE(1, "VORN Error: %s", scene ? VornEngine::LastErrorText() : "no track scene");
    return false;
  }
  system = made;
  // Charged only after success, so a reaction that could not be created leaves its share to those
  // that follow.
  budget -= n;
  inverseDuration = duration_s > 0.0f ? 1.0f / duration_s : 0.0f;
  pool.assign(static_cast<size_t>(n), Particle{});
  // Entries of live from liveCount upward are -1, and the rest are pool indices. Take and Kill
  // keep this list and each particle's livePosition in agreement.
  live.assign(static_cast<size_t>(n), -1);
  cursor = 0;
  liveCount = 0;
  emitted = 0;
  FillPool();
  if (type == kGroove) system->SetMode(2);
  if (type == kWallSkid) system->SetMode(1);
  if (type == kRain) FillRainTables();
  return true;
}

void Reaction::FillPool() {
  // The variation is drawn once per pool slot, not per emission, so a slot keeps the same envelope
  // each time it is reused.
  for (size_t i = 0; i < pool.size(); ++i) {
    Particle& p = pool[i];
    p.index = static_cast<int32_t>(i);
    p.livePosition = -1;
    p.lifetime = duration_s * (1.0f + 0.2f * Random::NextSigned());
    const float attack = envelope_s[0] * (1.0f + 0.2f * Random::NextSigned());
    float sustain = envelope_s[1] * (1.0f + 0.2f * Random::NextSigned());
    float decay = envelope_s[2] * (1.0f + 0.2f * Random::NextSigned());
    // About a distrib[0] share of the pool has its times scaled by distrib[1]; the attack is left
    // out of the scaling.
    if (Random::Uniform() < distrib[0]) {
      p.lifetime *= distrib[1];
      sustain *= distrib[1];
      decay *= distrib[1];
    }
    // The ends are measured from birth and add up: an attack of 0.2, a sustain of 0.5 and a decay
    // of 1.0 give 0.2, 0.7 and 1.7.
    p.attackEnd = attack;
    p.sustainEnd = attack + sustain;
    p.decayEnd = attack + sustain + decay;
    // A zero phase gets a zero inverse, which keeps infinities out of the opacity calculation.
    p.inverseAttack = attack != 0.0f ? 1.0f / attack : 0.0f;
    p.inverseDecay = decay != 0.0f ? 1.0f / decay : 0.0f;
    p.peak = 214.0f + 40.0f * Random::NextSigned();
    float u[3] = {Random::NextSigned(), Random::NextSigned(), Random::NextSigned()};
    if (!ScaleTo(u, 1.0f)) u[0] = 0, u[1] = 1, u[2] = 0;
    for (int k = 0; k < 3; ++k) p.unit[k] = u[k];
    p.streak = static_cast<int32_t>(Random::Next() & 15u);
    p.growthFactor = 1.0f + 0.2f * Random::NextSigned();
  }
}

void Reaction::FillRainTables() {
  rainOffsets.assign(128, {0.0f, 0.0f});
  for (auto& o : rainOffsets) {
    // Drawn again until inside the circle; a bounded number of draws, then the
    // last draw pulled inside.
    float x = 0, z = 0;
    for (int tries = 0; tries < 64; ++tries) {
      x = 20.0f * Random::NextSigned();
      // Seventeen random bits over 65536 run from 0 to just under 2, so z covers -20 to just under
      // 20.
      z = 20.0f * (static_cast<float>(Random::Next() & 0x1FFFFu) / 65536.0f - 1.0f);
      if (x * x + z * z < 400.0f) break;
    }
    // The farthest corner of the square is 28.3 from the middle, and 0.7 times that is 19.8, so
    // one scaling is enough to land inside the circle.
    if (!(x * x + z * z < 400.0f)) x *= 0.7f, z *= 0.7f;
    o = {x, z};
  }
  for (Streak& s : streaks) {
    float d[3] = {Random::NextSigned(), Random::NextSigned(), Random::NextSigned()};
    if (!ScaleTo(d, 1.0f)) d[0] = 0, d[1] = 1, d[2] = 0;
    for (int k = 0; k < 3; ++k) s.direction[k] = d[k];
    // Negative because the drops fall, at 24 to 27 metres a second. A particle picks its speed by
    // its streak number.
    s.speed = -24.0f - 3.0f * Random::Uniform();
  }
  rainCursor = 0;
}

void Reaction::Release(VornScene* scene) {
  if (system && scene) scene->FreeParticleSystem(system);
  // The pointer is dropped together with the pool, so a later Take or Place no longer reaches the
  // freed system.
  system = nullptr;
  pool.clear();
  pool.shrink_to_fit();
  live.clear();
  live.shrink_to_fit();
  rainOffsets.clear();
  cursor = liveCount = 0;
  emitted = 0;
}

int32_t Reaction::Take() {
  if (!Active()) return -1;
  // The pool is a ring: the slot taken longest ago comes next, whether it is still live or not.
  // With 4 slots and the cursor at 3, slot 3 is returned and the cursor goes to 0. When the pool
  // is full, new particles therefore replace the oldest.
  const int32_t i = cursor;
  cursor = cursor + 1 >= PoolSize() ? 0 : cursor + 1;
  Particle& p = pool[static_cast<size_t>(i)];
  // Shows in the log that the reaction is fed, once an event.
  if (emitted++ == 0) SW_TRACE(2, "Reaction%02d (type %d): first particle at %.2f s", identifier, type, SpecialFX::Now());
  // A slot that is still live keeps its place in the live list, since adding it again would list
  // it twice and overrun the list. The caller overwrites its data.
  if (p.livePosition < 0) {
    p.livePosition = liveCount;
    live[static_cast<size_t>(liveCount++)] = i;
    system->EmitParticle(i);
  }
  return i;
}

void Reaction::Kill(int32_t index) {
  if (index < 0 || index >= PoolSize()) return;
  Particle& p = pool[static_cast<size_t>(index)];
  if (p.livePosition < 0) return;
  // The last live entry fills the gap, so removal costs the same for any position: killing 5 in 5,
  // 2, 9 leaves 9, 2. This changes the order, so loops that kill run backwards, where the entry
  // moved in has already been handled.
  const int32_t last = live[static_cast<size_t>(liveCount - 1)];
  live[static_cast<size_t>(p.livePosition)] = last;
  pool[static_cast<size_t>(last)].livePosition = p.livePosition;
  live[static_cast<size_t>(--liveCount)] = -1;
  // Must come after the swap: when the particle is itself the last entry, the swap has just
  // written its old position back.
  p.livePosition = -1;
  if (system) system->KillParticle(index);
}

void Reaction::KillAll() {
  while (liveCount > 0) Kill(live[static_cast<size_t>(liveCount - 1)]);
}

void Reaction::Place(Particle& p) {
  if (!system) return;
  // Changes to position, size, colour or opacity stay in the pool until this passes them to the
  // particle system. Marks do not come through here; they set their corners directly.
  system->SetParticlePosition(p.index, p.position[0], p.position[1], p.position[2]);
  system->SetParticleScale(p.index, p.size[0], p.size[1], p.size[2]);
  system->SetParticleValue(p.index, WithAlpha(p.colour, OpacityByte(p.opacity)));
}

// ---- Smoke and spray ----

void Reaction::EmitSmoke(const float position[3], const float velocity[3], float level, uint32_t colour,
                         int32_t owner, bool ground_bound) {
  const int32_t i = Take();
  if (i < 0) return;
  Particle& p = pool[static_cast<size_t>(i)];
  const float now = SpecialFX::Now();
  p.birth = now;
  // Smoke lives to the end of its opacity envelope; the slot's separate lifetime is not used.
  p.death = now + p.decayEnd;
  p.colour = colour;
  p.owner = owner;
  // Replaces the peak drawn in FillPool with one between 190 and 254, times the level.
  p.peak = (190.0f + 64.0f * Random::Uniform()) * level;
  for (int k = 0; k < 3; ++k) p.origin[k] = position[k], p.velocity[k] = velocity[k], p.size[k] = scale[k];
  float height = 0.0f;
  // The result can be ignored, as the normal and height are filled in either way.
  GroundAt(position, p.normal, height);
  if (ground_bound) {
    p.origin[1] = height + scale[1] * 0.5f;
    // The centre rises at half the rate at which the height grows, which keeps the lower edge on
    // the ground. With scale 1, growth 2 and factor 1, after one second the height is 3 and the
    // centre is 1.5 above the ground.
    p.velocity[1] = p.growthFactor * growth[1] * 0.5f;
  }
  for (int k = 0; k < 3; ++k) p.position[k] = p.origin[k];
  // It starts clear; UpdateSmoke raises the opacity through the attack.
  p.opacity = 0.0f;
  Place(p);
}

void Reaction::EmitSpray(const float position[3], const float velocity[3], float level, int32_t owner) {
  const float speed = std::sqrt(Dot(velocity, velocity));
  // Below 1 m/s there is no spray, which also keeps the division by speed further down away from
  // zero.
  if (!(speed >= 1.0f) || !std::isfinite(speed)) return;
  const int32_t i = Take();
  if (i < 0) return;
  Particle& p = pool[static_cast<size_t>(i)];
  const float now = SpecialFX::Now();
  p.birth = now;
  p.death = now + p.decayEnd;
  p.peak = (190.0f + 64.0f * Random::Uniform()) * level;
  // With a ramp speed of 20, a car at 10 m/s gets half the peak. A ramp speed of zero never enters
  // here and so never divides.
  if (speed < rampSpeed_mps) p.peak *= speed / rampSpeed_mps;
  for (int k = 0; k < 3; ++k) {
    // Dividing by the speed leaves a direction, so the start moves offsetVelocity_m metres along
    // the travel at any speed.
    p.origin[k] = position[k] + velocity[k] * offsetVelocity_m / speed;
    p.velocity[k] = velocity[k] * 0.1f;
    p.size[k] = scale[k];
  }
  float height = 0.0f;
  GroundAt(p.origin, p.normal, height);
  p.origin[1] = height;
  // For spray this field carries the emission speed in place of the random factor; UpdateSmoke
  // multiplies it by growthVelocity, so faster cars throw larger spray.
  p.growthFactor = speed;
  p.owner = owner;
  p.colour = color;
  for (int k = 0; k < 3; ++k) p.position[k] = p.origin[k];
  p.opacity = 0.0f;
  Place(p);
}

namespace {

// Rolls the particle over the flow sphere below `flow`.
void FlowPush(Particle& p, const float flow[3]) {
  const SpecialFX& fx = gSpecialFX;
  const float* n = p.normal;
  float centre[3], d[3];
  for (int k = 0; k < 3; ++k) {
    // The sphere's centre lies flowOffset below the flow point along the ground normal, and d runs
    // from it to the particle's lower face.
    centre[k] = flow[k] - n[k] * fx.flowOffset;
    d[k] = p.position[k] - n[k] * p.size[1] * 0.5f - centre[k];
  }
  const float d2 = Dot(d, d);
  if (!(d2 < fx.flowRadius2)) return;
  const float e = Dot(d, n);
  const float q = std::max(0.0f, d2 - e * e);
  // The lift reaches the sphere's surface along the normal. With radius 2 and a lower face 1.2
  // sideways and 0.5 up, q is 1.44, the surface is at 1.6 and the lift is 1.1.
  const float lift = std::sqrt(std::max(0.0f, fx.flowRadius2 - q)) - e;
  if (!(lift > 0.0f)) return;
  for (int k = 0; k < 3; ++k) p.position[k] += lift * n[k];
  // The particle is also flattened, by at most half its height. Lowering the centre by half of the
  // loss leaves the lower edge where the lift put it on level ground.
  const float g = std::min(p.size[1] * 0.5f, lift * n[1]);
  p.size[1] -= g;
  p.position[1] -= g * 0.5f;
}

// A cheap test on the ground plane that spares most particles the sphere calculation; height is
// not looked at.
bool InBox(const float flow[3], const float p[3], float half) {
  return std::fabs(flow[0] - p[0]) <= half && std::fabs(flow[2] - p[2]) <= half;
}

}  // namespace

void Reaction::UpdateSmoke(bool spray) {
  const SpecialFX& fx = gSpecialFX;
  const float now = SpecialFX::Now();
  VehicleDynamics* current = CurrentCar();
  const int32_t rainspray = gPlayerFile.rainsprayFlow.value;
  // Size and position are computed afresh from the birth values and the age, so frame length has
  // no effect and the pushes of one frame do not carry over into the next.
  for (int32_t k = liveCount - 1; k >= 0; --k) {
    Particle& p = pool[static_cast<size_t>(live[static_cast<size_t>(k)])];
    if (now > p.death || now < p.birth) {
      Kill(p.index);
      continue;
    }
    const float t = now - p.birth;
    if (spray) {
      // The power bends the growth over the duration: halfway through, a power of 0.5 gives 0.71
      // and a power of 2 gives 0.25.
      const float e = duration_s > 0.0f ? std::pow(t * inverseDuration, power) : 0.0f;
      for (int a = 0; a < 3; ++a) {
        p.size[a] = scale[a] + e * (growth[a] + p.growthFactor * growthVelocity[a]);
        p.position[a] = p.origin[a] + p.velocity[a] * t;
      }
      // The path runs along the ground, so half the current height is added to rest the lower edge
      // on it.
      p.position[1] += p.size[1] * 0.5f;
    } else {
      for (int a = 0; a < 3; ++a) {
        p.size[a] = scale[a] + growth[a] * t * p.growthFactor;
        p.position[a] = p.origin[a] + p.velocity[a] * t;
      }
    }
    const VehicleFlowOrder& order = gVehicleFlowOrder;
    if (spray && rainspray > 0) {
      // At 1 only the current car pushes the spray, at 2 every car but the current one, and above
      // 2 all of them.
      if (rainspray == 1) {
        for (int32_t c = 0; c < order.count; ++c)
          if (order.cars[c] == current && current && InBox(order.flowPoints[c], p.position, fx.flowBox))
            FlowPush(p, order.flowPoints[c]);
      } else {
        int32_t first = 0;
        // FindNear narrows the sorted cars to a run with a similar x + z. Cars far apart along the
        // diagonal can share a sum, so InBox still has to check each one.
        const int32_t n = order.FindNear(p.position[0] + p.position[2], fx.flowWindow, first);
        for (int32_t c = first; c < first + n; ++c) {
          if (rainspray == 2 && order.cars[c] == current) continue;
          if (InBox(order.flowPoints[c], p.position, fx.flowBox)) FlowPush(p, order.flowPoints[c]);
        }
      }
    } else if (!spray && p.owner != -1) {
      // With smokeFlow on, cars other than the owner push the smoke; with it off, only the owner
      // does. An owner of -1 has skipped this block.
      if (gPlayerFile.smokeFlow.value) {
        int32_t first = 0;
        const int32_t n = order.FindNear(p.position[0] + p.position[2], fx.flowWindow, first);
        for (int32_t c = first; c < first + n; ++c)
          if (order.cars[c]->slotId != p.owner && InBox(order.flowPoints[c], p.position, fx.flowBox))
            FlowPush(p, order.flowPoints[c]);
      } else {
        for (int32_t c = 0; c < order.count; ++c)
          if (order.cars[c]->slotId == p.owner) FlowPush(p, order.flowPoints[c]);
      }
    }
    // With ends at 0.2, 0.7 and 1.7 and a peak of 200, the opacity is 100 at 0.1 s, 200 at 0.5 s
    // and 100 again at 1.2 s.
    if (t <= p.attackEnd) p.opacity = p.peak * t * p.inverseAttack;
    else if (t <= p.sustainEnd) p.opacity = p.peak;
    else p.opacity = p.peak * (1.0f - (t - p.sustainEnd) * p.inverseDecay);
    Place(p);
  }
}

// ---- Marks and stamps ----

void Reaction::EmitStrip(const GrooveSection& from, const GrooveSection& to) {
  const int32_t i = Take();
  if (i < 0) return;
  Particle& p = pool[static_cast<size_t>(i)];
  const float now = SpecialFX::Now();
  p.birth = now;
  // A mark does not expire by time: it stays until it is killed or the ring reaches its slot
  // again. Wet skids override this below.
  p.death = kLargest;
  // The corners go round the strip: both ends on the plus side, then both on the minus side in
  // reverse. The texture coordinates and the end opacities in UpdateMarks rely on this order.
  const GrooveSection* ends[4] = {&from, &to, &to, &from};
  const float signs[4] = {1, 1, -1, -1};
  for (int c = 0; c < 4; ++c) {
    for (int k = 0; k < 3; ++k) p.corner[c][k] = ends[c]->centre[k] + signs[c] * ends[c]->halfWidth[k];
    p.cornerColour[c] = ends[c]->colour;
  }
  p.uv[0][0] = from.trim[1], p.uv[0][1] = 0;
  p.uv[1][0] = to.trim[1], p.uv[1][1] = 1;
  p.uv[2][0] = to.trim[0], p.uv[2][1] = 1;
  p.uv[3][0] = from.trim[0], p.uv[3][1] = 0;
  if (type == kWetSkid) {
    p.death = now + duration_s;
    const float step = SpecialFX::FrameStep();
    // The near end starts one frame more faded, to match the end of the strip laid a frame
    // earlier, which has faded by that much since. With a step of 0.02 s and a duration of 5 s the
    // difference is 0.004.
    p.startOpacity[0] = std::clamp(static_cast<float>(from.colour >> 24) / 254.0f - step * inverseDuration, 0.0f, 1.0f);
    p.startOpacity[1] = std::clamp(static_cast<float>(to.colour >> 24) / 254.0f, 0.0f, 1.0f);
  }
  if (!system) return;
  for (int c = 0; c < 4; ++c) {
    system->SetVertex(i, c, p.corner[c][0], p.corner[c][1], p.corner[c][2], p.cornerColour[c]);
    system->SetVertexUV(i, c, p.uv[c][0], p.uv[c][1]);
  }
}

bool Reaction::EmitParticle(const float position[3], const float normal[3], float opacity, uint32_t colour,
                            const float* up) {
  // The input is checked before Take, so a refused stamp does not use up a slot or overwrite an
  // older mark.
  if (!std::isfinite(normal[0] + normal[1] + normal[2]) || !std::isfinite(position[0] + position[1] + position[2]) ||
      Dot(normal, normal) == 0.0f)
    return false;
  float u[3] = {0, 1, 0};
  if (up) {
    for (int k = 0; k < 3; ++k) u[k] = up[k];
  } else if (std::fabs(normal[1]) > 0.99f) {
    // For a normal within about 8 degrees of vertical, the cross product with the up axis would be
    // nearly zero, so the x axis takes its place.
    u[0] = 1, u[1] = 0;
  }
  float a[3], b[3];
  Cross(u, normal, a);
  if (!ScaleTo(a, scale[0] * 0.5f)) return false;
  // For a wall normal of (1, 0, 0), a points along -z and b straight up, so scale[0] is the
  // stamp's width and scale[1] its height.
  Cross(normal, a, b);
  if (!ScaleTo(b, scale[1] * 0.5f)) return false;
  const int32_t i = Take();
  // No free pool is not the input's fault, so it counts as accepted.
  if (i < 0) return true;
  Particle& p = pool[static_cast<size_t>(i)];
  p.birth = SpecialFX::Now();
  p.death = kLargest;
  const float sa[4] = {1, 1, -1, -1}, sb[4] = {1, -1, -1, 1};
  const uint32_t c = WithAlpha(colour, OpacityByte(std::clamp(opacity, 0.0f, 1.0f) * 254.0f));
  for (int k = 0; k < 3; ++k) p.position[k] = p.origin[k] = position[k];
  for (int q = 0; q < 4; ++q) {
    for (int k = 0; k < 3; ++k) p.corner[q][k] = position[k] + sa[q] * a[k] + sb[q] * b[k];
    p.cornerColour[q] = c;
    if (system) system->SetVertex(i, q, p.corner[q][0], p.corner[q][1], p.corner[q][2], c);
  }
  return true;
}

void Reaction::UpdateMarks(bool fade) {
  const float now = SpecialFX::Now();
  if (!fade) {
    // Lasting marks do not change with time. Only in replay mode 2 is there work: marks born later
    // than the replay's time are removed, so going back takes them off the track.
    if (gReplayManager.mode != 2) return;
    const float replay_time = gReplayManager.GetTime();
    for (int32_t k = liveCount - 1; k >= 0; --k) {
      const Particle& p = pool[static_cast<size_t>(live[static_cast<size_t>(k)])];
      if (p.birth > replay_time) Kill(p.index);
    }
    return;
  }
  for (int32_t k = liveCount - 1; k >= 0; --k) {
    Particle& p = pool[static_cast<size_t>(live[static_cast<size_t>(k)])];
    const float age = now - p.birth;
    // The fade is linear and takes 1 off the opacity over the full duration, so an end that starts
    // at 0.25 is clear after a quarter of it. The strip goes once both ends are clear.
    const float a0 = p.startOpacity[0] - age * inverseDuration;
    const float a1 = p.startOpacity[1] - age * inverseDuration;
    if (now > p.death || now < p.birth || (a0 <= 0.0f && a1 <= 0.0f)) {
      Kill(p.index);
      continue;
    }
    const float ends[4] = {a0, a1, a1, a0};
    for (int c = 0; c < 4; ++c) {
      p.cornerColour[c] = WithAlpha(0xFFFFFFu, ends[c] > 0.0f ? OpacityByte(ends[c] * 254.0f) : 0u);
      if (system) system->SetVertexColour(p.index, c, p.cornerColour[c]);
    }
  }
}

// ---- Sparks and rain ----

int32_t Reaction::EmitMoving(const float position[3], int32_t count, const float velocity[3], int32_t spread,
                             const HatCell* /*cell*/, uint32_t colour, float lifetime) {
  if (!Active() || count <= 0) return 0;
  // With a shift of 1, a request for 16 gives 8, and a request for 1 gives none. The cap at the
  // pool size keeps one call from taking the same slot twice.
  const int32_t n = std::min(count >> detailShift, PoolSize());
  const float now = SpecialFX::Now();
  const float step = SpecialFX::FrameStep();
  const float s = static_cast<float>(std::clamp(spread, -(1 << 20), 1 << 20));
  for (int32_t j = 0; j < n; ++j) {
    Particle& p = pool[static_cast<size_t>(Take())];
    p.birth = now;
    p.death = now + (lifetime > 0.0f ? lifetime : p.lifetime);
    const float m = Random::NextSigned();
    for (int k = 0; k < 3; ++k) {
      // One random factor is shared by the three axes, which spreads the particles along up to
      // half a frame's travel either way, instead of in clumps. A spread of 64 adds up to 0.5 m of
      // scatter per axis, and up to 1 m/s to the velocity below.
      p.position[k] = m * step * velocity[k] * 0.5f + 0.0078125f * s * Random::NextSigned() + position[k];
      p.velocity[k] = velocity[k] + 0.015625f * s * Random::NextSigned();
      p.origin[k] = p.position[k];
      p.size[k] = scale[k];
    }
    float height = 0.0f;
    if (GroundAt(p.position, p.normal, height)) {
      const float g[3] = {p.position[0], height, p.position[2]};
      // The ground is kept as a plane through the point below the start, and UpdateSparks bounces
      // off it without searching the height tree again.
      p.plane = Dot(p.normal, g);
    } else {
      p.plane = -kLargest;
    }
    p.colour = colour & 0xFFFFFFu;
    p.opacity = static_cast<float>(OpacityByte(p.peak));
    Place(p);
  }
  return n;
}

int32_t Reaction::EmitRain(const float centre[3], const float camera_velocity[3], float level) {
  if (!Active() || rainOffsets.empty()) return 0;
  const float step = SpecialFX::FrameStep();
  const float root = std::isfinite(level) && level > 0.0f ? std::sqrt(level) : 0.0f;
  // The factor is one over the drops' life of 0.3958 s, so at level 1 a full pool is emitted in
  // one lifetime. A pool of 240 with a step of 1/60 s wants about 10 drops; level 0.25 wants half
  // of that.
  const double want = static_cast<double>(PoolSize()) * step * root * 2.5263157;
  // A long frame, a step backwards or a broken level stays inside the pool.
  int32_t n = 0;
  if (std::isfinite(want) && want > 0.0) {
    // The cap at 1e9 keeps the conversion within 32 bits.
    n = static_cast<int32_t>(std::llround(std::min(want, 1e9))) >> detailShift;
    n = std::clamp(n, 0, PoolSize());
  }
  if (n == 0) return 0;
  // The whole pattern shifts a little with each call, because the offsets themselves come from a
  // fixed table.
  const float c[3] = {centre[0] + 2.0f * Random::NextSigned(), centre[1], centre[2] + 2.0f * Random::NextSigned()};
  for (Streak& s : streaks) {
    // A streak is the drop's motion as seen from the camera over 1/32 s. A fall of 24 m/s gives
    // 0.75 m downwards, and a camera at 32 m/s adds 1 m against its travel.
    for (int k = 0; k < 3; ++k) s.length[k] = ((k == 1 ? s.speed : 0.0f) - camera_velocity[k]) / 32.0f;
    Cross(s.length, s.direction, s.halfWidth);
    // If the streak is parallel to its random direction, the cross product has no length, and the
    // width falls back to the x axis.
    if (!ScaleTo(s.halfWidth, scale[1] * 0.5f)) s.halfWidth[0] = scale[1] * 0.5f, s.halfWidth[1] = s.halfWidth[2] = 0;
  }
  const float now = SpecialFX::Now();
  for (int32_t j = 0; j < n; ++j) {
    Particle& p = pool[static_cast<size_t>(Take())];
    const auto& o = rainOffsets[static_cast<size_t>(rainCursor)];
    // The cursor carries on from call to call, so successive frames use different offsets.
    rainCursor = (rainCursor + 1) % static_cast<int32_t>(rainOffsets.size());
    p.birth = now;
    // In this time a drop falls about 9.5 to 10.7 m, from 8 m above the centre to somewhat below
    // it.
    p.death = now + 0.39583334f;
    p.position[0] = c[0] + o[0];
    p.position[1] = c[1] + 8.0f;
    p.position[2] = c[2] + o[1];
    p.velocity[0] = p.velocity[2] = 0.0f;
    p.velocity[1] = streaks[p.streak & 15].speed;
    p.colour = color & 0xFFFFFFu;
    p.opacity = static_cast<float>(OpacityByte(0.8f * root * p.peak));
    p.normal[0] = p.normal[2] = 0, p.normal[1] = 1;
    p.plane = -kLargest;
    p.size[0] = scale[0], p.size[1] = scale[1], p.size[2] = scale[2];
    Place(p);
  }
  return n;
}

void Reaction::ShiftRain(const float new_position[3], const float old_position[3]) {
  const float dx = new_position[0] - old_position[0] + 2.0f * Random::NextSigned();
  const float dy = new_position[1] - old_position[1];
  const float dz = new_position[2] - old_position[2] + 2.0f * Random::NextSigned();
  // The live drops move along with a camera that jumps, so the rain is there at once. The random
  // part keeps the old pattern from reappearing exactly.
  for (int32_t k = 0; k < liveCount; ++k) {
    Particle& p = pool[static_cast<size_t>(live[static_cast<size_t>(k)])];
    p.position[0] += dx, p.position[1] += dy, p.position[2] += dz;
  }
  // Besides passing on the new positions, this also moves the drops by one frame step and removes
  // those that have expired.
  Update();
}

namespace {

// A car stops the particle moving from a to b when the path overlaps its body box:
// the particle goes to just outside the box's x face nearer the path's middle.
void StopAtBody(Particle& p, const float a[3], const float b[3], const VehicleDynamics& car) {
  const float* R = car.orientation;
  const VehicleGraphics& g = car.graphics;
  float la[3], lb[3];
  for (int i = 0; i < 3; ++i) {
    const float da[3] = {a[0] - car.position[0], a[1] - car.position[1], a[2] - car.position[2]};
    const float db[3] = {b[0] - car.position[0], b[1] - car.position[1], b[2] - car.position[2]};
    // The orientation is stored by rows, so multiplying by its columns turns a world offset into
    // the car's own axes.
    la[i] = R[i] * da[0] + R[3 + i] * da[1] + R[6 + i] * da[2];
    lb[i] = R[i] * db[0] + R[3 + i] * db[1] + R[6 + i] * db[2];
  }
  // The box around the path is compared, not the path itself, so a slanting path that just misses
  // a corner of the body still counts as a hit.
  for (int i = 0; i < 3; ++i)
    if (std::max(la[i], lb[i]) < g.bodyBoundsMin[i] || std::min(la[i], lb[i]) > g.bodyBoundsMax[i]) return;
  const float mid = (la[0] + lb[0]) * 0.5f;
  // The shift brings both ends of the path out. With faces at -1 and 1 and a path from 0.5 to 0.7,
  // the right face is nearer and the shift is 0.5, which gives 1.0 to 1.2.
  const float shift = mid - g.bodyBoundsMin[0] < g.bodyBoundsMax[0] - mid ? g.bodyBoundsMin[0] - std::max(la[0], lb[0])
                                                                          : g.bodyBoundsMax[0] - std::min(la[0], lb[0]);
  // The first column of the orientation is the car's x axis in the world, so the push is sideways
  // to the car.
  for (int k = 0; k < 3; ++k) p.position[k] += shift * R[3 * k];
}

bool Near(const VehicleDynamics& car, const float p[3]) {
  return std::fabs(car.position[0] - p[0]) <= 4.0f && std::fabs(car.position[2] - p[2]) <= 4.0f;
}

void StopByCars(Particle& p, const float a[3], const float b[3], int32_t setting) {
  VehicleDynamics* current = CurrentCar();
  // At 1 only the current car stops particles, at 2 only the other cars, and at 3 all of them: the
  // lowest bit stands for the current car.
  if (setting == 1) {
    if (current && Near(*current, p.position)) StopAtBody(p, a, b, *current);
    return;
  }
  if (setting < 2) return;
  const VehicleFlowOrder& order = gVehicleFlowOrder;
  int32_t first = 0;
  // The window is the 4 m reach of Near times the square root of 2, as the keys are sums of x and
  // z.
  const int32_t n = order.FindNear(p.position[0] + p.position[2], 4.0f * 1.41421356f, first);
  for (int32_t c = first; c < first + n; ++c) {
    const VehicleDynamics& car = *order.cars[c];
    if (&car == current && (setting & 1) == 0) continue;
    if (Near(car, p.position)) StopAtBody(p, a, b, car);
  }
}

}  // namespace

void Reaction::UpdateSparks(bool rain_drops) {
  const float now = SpecialFX::Now();
  const float step = SpecialFX::FrameStep();
  const int32_t setting = rain_drops ? gPlayerFile.raindropFlow.value : gPlayerFile.sparkFlow.value;
  // Unlike smoke, these particles are moved on from their last position by the frame step, so a
  // push by a car or a bounce lasts.
  for (int32_t k = liveCount - 1; k >= 0; --k) {
    Particle& p = pool[static_cast<size_t>(live[static_cast<size_t>(k)])];
    if (now > p.death || now < p.birth) {
      Kill(p.index);
      continue;
    }
    if (rain_drops) {
      p.position[1] += p.velocity[1] * step;
      // The path tested is the last 1/32 s of the fall, 0.75 m at 24 m/s, which is about the
      // visible streak.
      const float from[3] = {p.position[0], p.position[1] - p.velocity[1] / 32.0f, p.position[2]};
      if (setting > 0) StopByCars(p, from, p.position, setting);
      Place(p);
      continue;
    }
    for (int a = 0; a < 3; ++a) p.position[a] += p.velocity[a] * step;
    p.velocity[1] -= std::fabs(step) * 9.81f;
    // The signed distance from the ground plane found at emission; below zero the particle has
    // gone through it.
    const float depth = Dot(p.normal, p.position) - p.plane;
    if (depth < 0.0f) {
      const float vn = Dot(p.velocity, p.normal);
      const float f = step < 0.0f ? 2.0f : 0.5f;
      for (int a = 0; a < 3; ++a) {
        p.position[a] -= depth * p.normal[a];
        // The part along the normal is reversed, then the whole velocity is halved: on level
        // ground 10 forward and 4 down become 5 forward and 2 up. With a negative step the factor
        // is 2, the inverse of the halving.
        p.velocity[a] = (p.velocity[a] - 2.0f * vn * p.normal[a]) * f;
      }
    }
    if (setting > 0) {
      const float to[3] = {p.position[0] + p.velocity[0] / 32.0f, p.position[1] + p.velocity[1] / 32.0f,
                           p.position[2] + p.velocity[2] / 32.0f};
      // Copied, because StopAtBody moves the particle; the next car must still be tested against
      // the same path.
      const float from[3] = {p.position[0], p.position[1], p.position[2]};
      StopByCars(p, from, to, setting);
    }
    Place(p);
  }
}

void Reaction::Update() {
  switch (type) {
    case kDust: case kWhiteSmoke: case kTireSmoke: case kBlackSmoke: case kFlames:
      UpdateSmoke(false);
      break;
    case kSpray:
      UpdateSmoke(true);
      break;
    case kSkid: case kSoftSkid: case kWallSkid:
      UpdateMarks(false);
      break;
    case kWetSkid:
      UpdateMarks(true);
      break;
    case kSpark:
      UpdateSparks(false);
      break;
    case kRain:
      UpdateSparks(true);
      break;
    // Groove and stripe strips end up here: they stay as laid, and only outside calls such as
    // SetReactionAlpha or a kill change them.
    default:
      break;
  }
}

// ---- The flow order ----

void VehicleFlowOrder::Update() {
  count = 0;
  const int32_t n = gDynMan.ActiveCountBounded();
  for (int32_t i = 0; i < n && count < kMaxCars; ++i) {
    VehicleSlot* slot = gDynMan.activeList[i];
    if (!slot) continue;
    VehicleDynamics& d = slot->dynamics;
    const float* R = d.orientation;
    const float* o = d.graphics.flowPoint;
    float p[3];
    // The flow point is given in the car's own axes; the rows of the orientation turn it into the
    // world before the position is added.
    for (int k = 0; k < 3; ++k) p[k] = d.position[k] + R[3 * k] * o[0] + R[3 * k + 1] * o[1] + R[3 * k + 2] * o[2];
    Insert(&d, p);
  }
}

int32_t VehicleFlowOrder::FindNear(float x, float w, int32_t& first) const {
  // The result is the run of keys above x - w and up to x + w. With keys 1, 4, 6, 9, x 5 and w 2,
  // first is 1 and the count is 2. Both searches need the keys sorted, which Insert ensures.
  first = static_cast<int32_t>(std::upper_bound(keys, keys + count, x - w) - keys);
  const int32_t end = static_cast<int32_t>(std::upper_bound(keys, keys + count, x + w) - keys);
  return std::max(0, end - first);
}

// Insertion by key: at most 48 cars, no allocation.
void VehicleFlowOrder::Insert(VehicleDynamics* car, const float p[3]) {
  // When the table is full, further cars are dropped, and the particle updates then do not see
  // them.
  if (count >= kMaxCars) return;
  const float key = p[0] + p[2];
  int32_t at = count;
  // Larger keys move up one place to make room. Equal keys do not move, so cars with the same sum
  // stay in the order they were added.
  while (at > 0 && keys[at - 1] > key) {
    cars[at] = cars[at - 1];
    keys[at] = keys[at - 1];
    for (int k = 0; k < 3; ++k) flowPoints[at][k] = flowPoints[at - 1][k];
    --at;
  }
  cars[at] = car;
  keys[at] = key;
  for (int k = 0; k < 3; ++k) flowPoints[at][k] = p[k];
  ++count;
}

void VehicleFlowOrder::SetForTest(VehicleDynamics* const* c, const float (*points)[3], int32_t n) {
  count = 0;
  for (int32_t i = 0; i < n; ++i) Insert(c[i], points[i]);
}
