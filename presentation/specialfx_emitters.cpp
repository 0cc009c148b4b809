// SpecialFX's reactions as a whole: creating them pass by pass, the frame's step,
// the emitters the cars and the AI database call, and the swaying trees.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "ai/ai_db.h"
#include "ai/weather.h"
#include "common/random.h"
#include "common/trace.h"
#include "engine/instance.h"
#include "engine/mesh.h"
#include "engine/particles.h"
#include "engine/scene.h"
#include "engine/vidman.h"
#include "presentation/Replay.h"
#include "presentation/camera.h"
#include "presentation/camera_manager.h"
#include "presentation/specialfx.h"
#include "race/dynman.h"
#include "race/event_dispatch.h"
#include "race/event_message.h"
#include "race/vehicle_snapshot.h"
#include "race/scene_instances.h"
#include "race/step_probe.h"
#include "shell/game.h"
#include "shell/plrfile.h"

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;

// Exactly zero means off, and a NaN or infinite level is treated as off too. A negative finite
// level still counts as on.
bool AnyLevel(float v) { return v != 0.0f && std::isfinite(v); }

// The flow owner of smoke: every car, the emitter only, or none.
int32_t SmokeOwner(bool emitter_flow, int32_t slot_id) {
  // UpdateSmoke reads smokeFlow again when it uses the owner. With the setting on, the owner is
  // the one car left out of the push; with it off, the owner is the only car that pushes. So
  // slot_id serves both cases, 48 leaves out no car unless one has that slotId, and -1 turns the
  // flow off for the particle.
  const bool all = gPlayerFile.smokeFlow.value != 0;
  if (emitter_flow && all) return 48;
  if (emitter_flow || all) return slot_id;
  return -1;
}

// The tick gate of dust, smoke, spray and flames.
bool Gate(int32_t above) {
  // At or below the threshold, emission is thinned to one sub-tick in sixteen instead of being
  // switched off. Gate(2) with the setting at 3 passes on each call, but with the setting at 2
  // only on sub-ticks 0, 16, 32 and so on. Replay mode 2 skips the thinning.
  return gPlayerFile.specialFx.value > above || gReplayManager.mode == 2 || gDynMan.SubTick() % 16 == 0;
}

// Either enough time or enough ground distance makes an emission due; height is left out. With
// 0.15 s and 1 m, a car at 40 m/s is due by distance after 0.025 s, while below about 6.7 m/s the
// time limit comes first.
bool DueAgain(float now, float last_time, const float last[3], const float p[3], float seconds, float metres) {
  const float dx = p[0] - last[0], dz = p[2] - last[2];
  return now - last_time > seconds || dx * dx + dz * dz > metres * metres;
}

// NaN and negative values fail the comparison and give 0, and the cap comes before the rounding so
// that a huge value cannot overflow it.
uint32_t Byte(float v) { return v > 0.0f ? static_cast<uint32_t>(std::lround(std::min(v, 255.0f))) : 0u; }

}  // namespace

// Births and deaths are stamped and compared on this one clock. In replay mode 2 it can jump
// backwards, which is why the updates also kill particles whose birth lies ahead of it.
float SpecialFX::Now() {
  return gReplayManager.mode == 2 ? gReplayManager.GetTime() : static_cast<float>(gVidMan.raceClock);
}

float SpecialFX::FrameStep() {
  return gReplayManager.mode == 2 ? gReplayManager.GetElapsed() : static_cast<float>(gVidMan.frameStep);
}

// EmitWheelEffects and LayTireMarks ask this before touching the wheel's state, so while it is
// false neither the last emission nor the last mark moves.
bool SpecialFX::EffectsAllowed() { return gReplayManager.IsPlayingForward(); }

Reaction* SpecialFX::FirstReaction(int32_t type) {
  // With several reactions of one type, the earliest in the list is returned.
  for (Reaction& r : reactions)
    if (r.type == type) return &r;
  return nullptr;
}

void SpecialFX::CreateParticleSystems(VornScene* scene) {
  // The floor of 0.1 keeps the flow sphere from vanishing when the setting is zero or negative.
  const float r = std::max(gPlayerFile.vehicleFlowRadius.value, 0.1f);
  flowRadius = r;
  flowRadius2 = r * r;
  flowOffset = gPlayerFile.vehicleFlowOffset.value;
  flowBox = r + flowOffset;
  // FindNear searches by the sum x + z, and two points h metres apart on the ground differ in that
  // sum by at most h times the square root of 2. A radius of 2 with an offset of 0.5 gives a box
  // of 2.5 and a window of about 3.54.
  flowWindow = flowBox * 1.41421356f;
  int32_t budget = kMaxEventParticles;
  // The identifier is the list index, and it must be set before creation because the system's name
  // and the trace lines are built from it.
  for (size_t i = 0; i < reactions.size(); ++i) reactions[i].identifier = static_cast<int32_t>(i);
  int32_t made = 0;
  // The reactions draw on one shared budget, so the order decides who goes short: pass 0 is served
  // first and pass 3 gets what is left. Within a pass, list order counts.
  for (int32_t pass = 0; pass < 4; ++pass)
    for (Reaction& re : reactions)
      if (Reaction::Pass(re.type) == pass && re.CreateParticleSystem(scene, budget)) ++made;
  SW_TRACE(2, "SpecialFX: %d particle systems with %d particles", made, kMaxEventParticles - budget);
  SetReferences();
}

void SpecialFX::SetReferences() {
  // These pointers lead into the reaction list, so they must be set again whenever its elements
  // move. They are cleared first, so a type that is absent ends as null.
  spark = rain = whiteSmoke = blackSmoke = flames = wallSkid = nullptr;
  for (Reaction& r : reactions) {
    if (r.type == Reaction::kSpark) spark = &r;
    if (r.type == Reaction::kRain) rain = &r;
    if (r.type == Reaction::kWhiteSmoke) whiteSmoke = &r;
    if (r.type == Reaction::kBlackSmoke) blackSmoke = &r;
    if (r.type == Reaction::kFlames) flames = &r;
    if (r.type == Reaction::kWallSkid) wallSkid = &r;
  }
}

void SpecialFX::ResetReaction(int32_t type) {
  if (Reaction* r = FirstReaction(type)) r->KillAll();
}

void SpecialFX::ResetAllReactions() {
  for (Reaction& r : reactions) r.KillAll();
}

void SpecialFX::EmitReaction(int32_t type, const GrooveSection& a, const GrooveSection& b) {
  if (Reaction* r = FirstReaction(type)) r->EmitStrip(a, b);
}

void SpecialFX::SetReactionAlpha(int32_t type, float alpha) {
  race::NoteStep("SpecialFX::SetReactionAlpha", type);
  // The requested alpha is stored even when no such reaction exists or its value is not finite;
  // only the marks are left alone then.
  if (type >= 0 && type < kReactionTypeCount) reactionAlpha[type] = alpha;
  Reaction* r = FirstReaction(type);
  if (!r || !std::isfinite(alpha)) return;
  // An alpha of 0.5 gives byte 127. Below about 0.002 the byte rounds to 0, and the marks are
  // killed instead of being kept invisible.
  const uint32_t byte = Byte(std::clamp(alpha, 0.0f, 1.0f) * 254.0f);
  if (byte == 0) {
    r->KillAll();
    return;
  }
  // Nothing may be live here, for instance after a zero alpha killed every mark. The groove is
  // requested before the loop, and the loop reads liveCount afresh, so strips emitted by then
  // receive the new alpha as well.
  if (r->Active() && r->liveCount == 0) gAIDatabase.LayGroove(1, 0);
  for (int32_t k = 0; k < r->liveCount; ++k) {
    Particle& p = r->pool[static_cast<size_t>(r->live[static_cast<size_t>(k)])];
    for (int c = 0; c < 4; ++c) {
      // The corner's red, green and blue become white here, whatever colour the strip was laid
      // with.
      p.cornerColour[c] = 0xFFFFFFu | (byte << 24);
      if (r->system) r->system->SetVertexColour(p.index, c, p.cornerColour[c]);
    }
  }
}

bool SpecialFX::HasEngineEffects(const EngineEffectState& e) {
  return AnyLevel(e.whiteSmoke.level) || AnyLevel(e.blackSmoke.level) || AnyLevel(e.flames.level);
}

void SpecialFX::EmitEngineEffects(EngineEffectState& e, float now, const float position[3], const float velocity[3],
                                  int32_t slot_id) {
  const int32_t owner = SmokeOwner(gPlayerFile.engineEmitterFlow.value != 0, slot_id);
  // The smoke keeps a tenth of the car's velocity, plus a rise of 0.25 m/s.
  const float v[3] = {velocity[0] * 0.1f, velocity[1] * 0.1f + 0.25f, velocity[2] * 0.1f};
  struct Kind {
    // Held by reference, so that the emission stamps written in the loop land in the caller's
    // state.
    EngineEffectState::Level& level;
    Reaction* reaction;
    int32_t above;
    float seconds, metres, spread;
  };
  // Flames pass the gate at a lower setting than smoke and repeat at shorter intervals of time and
  // distance.
  Kind kinds[3] = {{e.whiteSmoke, whiteSmoke, 2, 0.15f, 1.0f, 0.25f},
                   {e.blackSmoke, blackSmoke, 2, 0.15f, 1.0f, 0.25f},
                   {e.flames, flames, 1, 0.06f, 0.4f, 0.15f}};
  for (Kind& k : kinds) {
    if (!AnyLevel(k.level.level) || !k.reaction || !Gate(k.above)) continue;
    if (!DueAgain(now, k.level.lastEmissionTime, k.level.lastEmission, position, k.seconds, k.metres)) continue;
    // Each kind has its own stamp, so one kind emitting does not delay another. The stamp takes
    // the plain position, not the scattered one, so that distance is measured along the car's
    // path.
    k.level.lastEmissionTime = now;
    for (int i = 0; i < 3; ++i) k.level.lastEmission[i] = position[i];
    const float p[3] = {position[0] + k.spread * Random::NextSigned(), position[1],
                        position[2] + k.spread * Random::NextSigned()};
    k.reaction->EmitSmoke(p, v, k.level.level, k.reaction->color, owner, false);
    if (k.reaction == flames && k.reaction->Active() && gPlayerFile.specialFx.value >= 3) {
      // The second flame starts where the car was 0.0125 s ago, which is half a metre back at 40
      // m/s, and so fills the gap between emissions.
      const float back[3] = {position[0] - velocity[0] * 0.0125f + 0.15f * Random::NextSigned(),
                             position[1] - velocity[1] * 0.0125f,
                             position[2] - velocity[2] * 0.0125f + 0.15f * Random::NextSigned()};
      k.reaction->EmitSmoke(back, v, k.level.level, k.reaction->color, owner, false);
      // Timed a little earlier: the second flame is older by the same amount.
      Particle& last = k.reaction->pool[static_cast<size_t>(
          (k.reaction->cursor + k.reaction->PoolSize() - 1) % k.reaction->PoolSize())];
      // The particle is the one just behind the cursor, because EmitSmoke has taken exactly one
      // and moved the cursor on; with a pool of 8 and the cursor at 0 that is particle 7. Birth
      // and death move together, so its time to live keeps its length.
      last.birth -= 0.0125f;
      last.death -= 0.0125f;
    }
  }
}

// ---- Wheels ----

bool TerrainSurface::HasActiveReaction(const WheelEffectState& w) const {
  for (int32_t k = 0; k < reactionCount && k < kMaxReactions; ++k) {
    // A negative index becomes a huge value in the cast and fails the size test, so it ends as
    // null like an index past the end.
    const Reaction* r = gSpecialFX.reactions.size() > static_cast<size_t>(reactions[k])
                            ? &gSpecialFX.reactions[static_cast<size_t>(reactions[k])]
                            : nullptr;
    if (!r) continue;
    if ((r->type == Reaction::kDust && AnyLevel(w.dust)) || (r->type == Reaction::kTireSmoke && AnyLevel(w.tyreSmoke)) ||
        (r->type == Reaction::kSpray && AnyLevel(w.spray)))
      return true;
  }
  return false;
}

void TerrainSurface::EmitWheelEffects(WheelEffectState& w, float now, const float position[3], const float velocity[3],
                                      const HatCell* /*cell*/, int32_t slot_id) const {
  if (!SpecialFX::EffectsAllowed()) return;
  for (int32_t k = 0; k < reactionCount && k < kMaxReactions; ++k) {
    if (reactions[k] < 0 || static_cast<size_t>(reactions[k]) >= gSpecialFX.reactions.size()) continue;
    Reaction& r = gSpecialFX.reactions[static_cast<size_t>(reactions[k])];
    // Spray has no interval of its own: it is emitted on each call that the gate lets through. It
    // gets the full velocity, since EmitSpray needs the true speed.
    if (r.type == Reaction::kSpray && AnyLevel(w.spray) && Gate(1)) {
      const float p[3] = {position[0] + 0.25f * Random::NextSigned(), position[1],
                          position[2] + 0.25f * Random::NextSigned()};
      r.EmitSpray(p, velocity, w.spray, slot_id);
    }
    const float level = r.type == Reaction::kDust ? w.dust : r.type == Reaction::kTireSmoke ? w.tyreSmoke : 0.0f;
    if (!AnyLevel(level) || !Gate(2)) continue;
    // Dust and tyre smoke share one stamp per wheel. Once a reaction has emitted, a later one in
    // the same call finds zero seconds and zero metres and is not due.
    if (!DueAgain(now, w.lastEmissionTime, w.lastEmission, position, 0.15f, 1.0f)) continue;
    w.lastEmissionTime = now;
    for (int i = 0; i < 3; ++i) w.lastEmission[i] = position[i];
    const float p[3] = {position[0] + 0.25f * Random::NextSigned(), position[1],
                        position[2] + 0.25f * Random::NextSigned()};
    const float v[3] = {velocity[0] * 0.1f, velocity[1] * 0.1f, velocity[2] * 0.1f};
    r.EmitSmoke(p, v, level, 0xFFFFFFu, SmokeOwner(gPlayerFile.tireEmitterFlow.value != 0, slot_id), true);
  }
}

void TerrainSurface::LayTireMarks(WheelEffectState& w, const float contact[3], const float normal[3]) const {
  if (!SpecialFX::EffectsAllowed()) return;
  float step[3];
  for (int i = 0; i < 3; ++i) step[i] = contact[i] - w.lastMark.centre[i];
  const float d2 = step[0] * step[0] + step[1] * step[1] + step[2] * step[2];
  // Marks are laid in steps of more than 10 cm. Until then lastMark stays put, so slow movement
  // adds up over several calls; the negated test also turns away NaN.
  if (!(d2 > 0.010000001f)) return;
  GrooveSection edge;
  for (int i = 0; i < 3; ++i) edge.centre[i] = contact[i];
  // The cross product of step and normal points sideways across the mark. With the normal straight
  // up, a step along +z gives a half width along -x.
  float hw[3] = {step[1] * normal[2] - step[2] * normal[1], step[2] * normal[0] - step[0] * normal[2],
                 step[0] * normal[1] - step[1] * normal[0]};
  const float len = std::sqrt(hw[0] * hw[0] + hw[1] * hw[1] + hw[2] * hw[2]);
  // A step along the normal has no side: the point moves, nothing is laid.
  const bool sided = len > 0.0f && std::isfinite(len);
  for (int i = 0; i < 3; ++i) edge.halfWidth[i] = sided ? hw[i] / len * w.markHalfWidth_m : 0.0f;
  // A jump of 20 m or more, such as a car being moved, lays no strip across the gap; only the last
  // mark moves on.
  if (sided && d2 < 400.0f) {
    for (int32_t k = 0; k < reactionCount && k < kMaxReactions; ++k) {
      if (reactions[k] < 0 || static_cast<size_t>(reactions[k]) >= gSpecialFX.reactions.size()) continue;
      Reaction& r = gSpecialFX.reactions[static_cast<size_t>(reactions[k])];
      int32_t kind = -1;
      float byte = 0.0f;
      // Kind is the index into lastMarkColour: the three kinds share the wheel's last section, but
      // each remembers its own opacity. Wet skids reach only a quarter of the opacity, 63.5
      // against 254.
      if (r.type == Reaction::kSkid) kind = 0, byte = w.skid * 254.0f;
      if (r.type == Reaction::kSoftSkid) kind = 1, byte = w.softSkid * 254.0f;
      if (r.type == Reaction::kWetSkid) kind = 2, byte = w.wetSkid * 63.5f;
      if (kind < 0) continue;
      GrooveSection from = w.lastMark;
      from.colour = w.lastMarkColour[kind];
      GrooveSection to = edge;
      to.colour = (r.color & 0xFFFFFFu) | (Byte(byte) << 24);
      // Stored even when no strip follows, so the next strip starts from the true previous
      // opacity. A skid going from 0 to 0.5 lays a strip that runs from alpha 0 to 127.
      w.lastMarkColour[kind] = to.colour;
      // A strip that is clear at both ends would use up a pool slot, and might push out a visible
      // mark, for nothing.
      if ((from.colour >> 24) == 0 && (to.colour >> 24) == 0) continue;
      r.EmitStrip(from, to);
    }
  }
  w.lastMark = edge;
}

// ---- The frame ----

void SpecialFX::Update() {
  // The order must be rebuilt before the reactions update, because smoke, spray, sparks and rain
  // all look up the cars in it.
  gVehicleFlowOrder.Update();
  const Camera* camera = gCameraManager.GetCurrent();
  if (gGame.paused && !gReplayManager.IsInstantReplay()) {
    // The range test relies on the numbering of the types: whatever lies between kDust and kSpray
    // is updated while paused.
    for (Reaction& r : reactions)
      if (r.type >= Reaction::kDust && r.type <= Reaction::kSpray) r.Update();
  } else {
    if (gWeatherMan.rainLevel > 0.0f && rain && camera) {
      float pos[3], ori[3], vel[3];
      camera->GetPosition(pos, ori);
      camera->GetVelocity(vel);
      // The rain is centred where the camera will be in a quarter of a second, 15 m ahead at 60
      // m/s, so that a fast camera does not outrun it.
      const float c[3] = {pos[0] + 0.25f * vel[0], pos[1] + 0.25f * vel[1], pos[2] + 0.25f * vel[2]};
      rain->EmitRain(c, vel, gWeatherMan.rainLevel);
    }
    for (Reaction& r : reactions) r.Update();
  }
  float at[3] = {0, 0, 0}, ori[3], vel[3] = {0, 0, 0};
  if (camera) {
    camera->GetPosition(at, ori);
    camera->GetVelocity(vel);
  }
  const float v = std::sqrt(vel[0] * vel[0] + vel[1] * vel[1] + vel[2] * vel[2]);
  // The sway distance shrinks by 4 m for each m/s of camera speed: 430 m at rest, 230 m at 50 m/s
  // and nothing from 107.5 m/s up.
  const float range = std::max(0.0f, 430.0f - 4.0f * (std::isfinite(v) ? v : 0.0f));
  const float step = FrameStep();
  for (SwayingTree& t : trees) {
    const float dx = t.centre[0] - at[0], dy = t.centre[1] - at[1], dz = t.centre[2] - at[2];
    const float reach = range + t.radius;
    // A tree out of reach keeps its phase and its last shape, and goes on from there when it comes
    // back into reach.
    if (dx * dx + dy * dy + dz * dz <= reach * reach) t.Update(step, gWeatherMan.rainLevel);
  }
}

// ---- Wall skids from the field ----

namespace {

uint32_t U32At(const uint8_t* b) {
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}

// 2/13: P in the position form, the normal in three signed bytes over 127, the
// opacity byte over 255. One stamp into the fixed pool whatever the rate.
void WallSkidEvent(const EventMessage& m, const DispatchContext& /*context*/) {
  if (!race_handlers::SlotOf(m)) return;
  if (m.PayloadLength() < 12) {
    race_handlers::NoteMalformed(m, "a wall skid needs 12 bytes");
    return;
  }
  Reaction* r = gSpecialFX.wallSkid;
  if (!r) return;
  float p[3];
  snapshot::DecodePosition(U32At(m.payload), U32At(m.payload + 4), p);
  // The bytes are signed, so 0x81 reads as -127 and gives -1. The length of the normal need not be
  // exact, as EmitParticle rescales the axes it derives from it.
  const float n[3] = {static_cast<float>(static_cast<int8_t>(m.payload[8])) / 127.0f,
                      static_cast<float>(static_cast<int8_t>(m.payload[9])) / 127.0f,
                      static_cast<float>(static_cast<int8_t>(m.payload[10])) / 127.0f};
  // False means that the normal or position was unusable. An inactive pool returns true, so it is
  // not counted as a refused stamp.
  if (!r->EmitParticle(p, n, static_cast<float>(m.payload[11]) / 255.0f, 0xFFFFFFu)) {
    ++gSpecialFX.refusedStamps;
    race_handlers::NoteMalformed(m, "a wall skid without a normal");
  }
}

}  // namespace

void SpecialFX::RegisterRoutes() { gEventDispatcher.Register(event::kVehicleEvent, 13, WallSkidEvent); }

// ---- Trees ----

bool SwayingTree::Init(VornInstance* in) {
  instance = in;
  mesh = in ? in->GetMesh(0) : nullptr;
  if (!mesh) return false;
  const int n = std::min(mesh->GetVertexCount(), 1 << 20);
  float mn[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, mx[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
  for (int i = 0; i < n; ++i) {
    VornVertexRef v;
    int surface = 0;
    if (mesh->LocateVertex(i, &v, &surface) != 0 || !v.valid()) continue;
    const VornVec3 p = v.Position();
    const float c[3] = {p.x, p.y, p.z};
    for (int k = 0; k < 3; ++k) mn[k] = std::min(mn[k], c[k]), mx[k] = std::max(mx[k], c[k]);
  }
  const float height = mx[1] - mn[1];
  // If no vertex could be read, the bounds are still inverted and the height is negative, so this
  // test also turns away an empty mesh.
  if (!(height > 0.0f) || !std::isfinite(height)) return false;
  const float pos[3] = {in->position.x, in->position.y, in->position.z};
  float diag2 = 0.0f;
  for (int k = 0; k < 3; ++k) {
    centre[k] = pos[k] + (mn[k] + mx[k]) * 0.5f;
    diag2 += (mx[k] - mn[k]) * (mx[k] - mn[k]);
  }
  radius = std::sqrt(diag2) * 0.5f;
  phase = 0.0f;
  amplitudeFactor = 1.0f + 0.15f * Random::NextSigned();
  // Taller trees sway more slowly. Without the random part, a height of 7 gives 2.8 turns over 10,
  // or about 1.76 radians a second and a period near 3.6 s.
  angularFrequency = (2.8f + 0.4f * Random::NextSigned()) * kTwoPi / (height + 3.0f);
  const float a = 0.7f + 0.5f * Random::NextSigned();
  // The two axes are at right angles and the second is shorter, so the crown moves round an
  // ellipse; the sign chosen for the second sets the direction of travel.
  axis1[0] = std::cos(a), axis1[1] = std::sin(a);
  const float t = 0.5f + 0.2f * Random::NextSigned();
  if (Random::NextSigned() < 0.2f) axis2[0] = t * std::sin(a), axis2[1] = -t * std::cos(a);
  else axis2[0] = -t * std::sin(a), axis2[1] = t * std::cos(a);
  vertices.clear();
  for (int i = 0; i < n; ++i) {
    VornVertexRef v;
    int surface = 0;
    if (mesh->LocateVertex(i, &v, &surface) != 0 || !v.valid()) continue;
    const VornVec3 p = v.Position();
    const float above = p.y - mn[1];
    if (!(above > 0.0f)) continue;
    // The weight is the height above the lowest vertex squared, so the trunk bends from a fixed
    // foot. Vertices at the foot are left out and never written.
    vertices.push_back(Vertex{i, {p.x, p.y, p.z}, above * above});
  }
  return true;
}

void SwayingTree::Update(float step, float rain_level) {
  if (!mesh || !std::isfinite(step)) return;
  phase += step;
  const float amplitude = (rain_level * 3.4f + amplitudeFactor) * baseAmplitude;
  const float w = phase * angularFrequency;
  const float dx = amplitude * (std::sin(w) * axis1[0] + std::cos(w) * axis2[0]);
  const float dz = amplitude * (std::sin(w) * axis1[1] + std::cos(w) * axis2[1]);
  for (const Vertex& v : vertices) {
    VornVertexRef ref;
    int surface = 0;
    if (mesh->LocateVertex(v.index, &ref, &surface) != 0 || !ref.valid()) continue;
    VornVec3 out;
    // Each frame starts from the stored rest position, so errors do not build up. Height is kept,
    // which makes the sway a sideways shear.
    out.x = v.rest[0] + dx * v.weight;
    out.y = v.rest[1];
    out.z = v.rest[2] + dz * v.weight;
    ref.SetPosition(out);
  }
  mesh->MarkVerticesChanged();
}

void SpecialFX::CollectTrees() {
  // The entries hold plain pointers to instances and meshes, so the list must be collected again
  // when the track scene's instances change.
  trees.clear();
  ForEachSceneInstance(gVidMan.trackScene, [this](VornInstance* in) {
    if (!(in->flags & VornInstance::kMovable) || std::strncmp(in->name, "LPTREE", 6) != 0) return;
    SwayingTree t;
    if (t.Init(in)) trees.push_back(std::move(t));
  });
}
