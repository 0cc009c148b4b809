// Vertex lighting on the processor: each surface's device vertices get a lit
// diffuse colour, a specular colour and, for reflective materials, sphere-map
// coordinates. Colours are worked as 16-bit channels added with saturation and
// clamped to a byte when packed, so the results match the fixed-point kernels
// the figures were set by.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/instance.h"
#include "engine/light.h"
#include "engine/material.h"
#include "engine/mesh.h"
#include "engine/scene.h"
#include "engine/view.h"

namespace {

// Byte offsets inside one device vertex; the stride between vertices is
// VornDevice::kMeshVertexBytes.
constexpr size_t kDevPos = 0, kDevNormal = 12, kDevDiffuse = 24, kDevSpecular = 28, kDevUv = 32, kDevUv2 = 40;

// Three channels (blue, green, red) as the packed kernels hold them.
struct Channels {
  int16_t c[3] = {};
};

// NaN becomes 0 and values beyond 16 bits stop at the limits, because converting an out-of-range
// float to int16_t is undefined. In the default rounding mode halves go to the even neighbour, so
// 2.5 gives 2.
int16_t Round16(float v) {
  if (!(v == v)) return 0;
  const float r = std::nearbyint(v);
  if (r >= 32767.0f) return 32767;
  if (r <= -32768.0f) return -32768;
  return static_cast<int16_t>(r);
}

// The sum is made in int, so it cannot wrap before the clamp: 32000 + 1000 gives 32767.
int16_t AddSat(int16_t a, int16_t b) {
  return static_cast<int16_t>(std::clamp(static_cast<int>(a) + b, -32768, 32767));
}

Channels Round3(const float v[3]) {
  Channels out;
  for (int k = 0; k < 3; ++k) out.c[k] = Round16(v[k]);
  return out;
}

Channels Add(const Channels& a, const Channels& b) {
  Channels out;
  for (int k = 0; k < 3; ++k) out.c[k] = AddSat(a.c[k], b.c[k]);
  return out;
}

// Negative channels become 0 and large ones 255 only here, so sums may overshoot until then. {300,
// -5, 16} with alpha 255 packs to 0xFF1000FF: blue in the low byte, alpha in the top one.
uint32_t Pack(const Channels& v, int16_t alpha) {
  const auto byte = [](int16_t x) { return static_cast<uint32_t>(std::clamp<int>(x, 0, 255)); };
  return byte(v.c[0]) | byte(v.c[1]) << 8 | byte(v.c[2]) << 16 | byte(alpha) << 24;
}

// Copies bytes because a device vertex is a raw byte array; reading it through a float pointer
// would break the aliasing rules.
float GetF(const uint8_t* p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}
void PutF(uint8_t* p, float v) { std::memcpy(p, &v, 4); }
VornVec3 GetVec(const uint8_t* p) { return {GetF(p), GetF(p + 4), GetF(p + 8)}; }
void PutU32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

VornVec3 Sub(const VornVec3& a, const VornVec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
VornVec3 AddV(const VornVec3& a, const VornVec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

// Normalised, or as it is when its length is 0.
VornVec3 Normalise(const VornVec3& v) {
  const float len = std::sqrt(Transform().Dot(v, v));
  if (!(len > 0.0f)) return v;
  return {v.x / len, v.y / len, v.z / len};
}

// A mesh without an instance, or whose instance has no scene, is lit by the first listed scene.
// The result is null when there is none.
VornScene* SceneOf(const VornMesh* m) {
  if (m && m->instance && m->instance->scene) return m->instance->scene;
  return engine_scenes::First();
}

// The one place the main light is read: the scene's first directional light,
// active or not; none in a scene without one.
const VornLight* MainLight(const VornScene* s) { return s && !s->lights[0].empty() ? s->lights[0].front() : nullptr; }

// Unlike MainLight this skips inactive lights, so the half vector and the diffuse term can come
// from different lights.
const VornLight* FirstActiveDirectional(const VornScene* s) {
  if (!s) return nullptr;
  for (const VornLight* l : s->lights[0])
    if (l && (l->flags & VornLight::kActive)) return l;
  return nullptr;
}

// Everything the three models share for one surface.
struct Setup {
  const VornMaterial* material = nullptr;
  const VornLight* light = nullptr;
  float ambient[3] = {};
  float diffuse[3] = {};
  float specular[3] = {};
  int16_t alpha = 0;  // the lit models' alpha
  VornVec3 light_local;  // the light's direction in the instance's frame
  VornVec3 half_local;
  VornMatrix world = VornMatrix::Identity();
  VornMatrix scaled = VornMatrix::Identity();
  VornVec3 eye;  // the view's translation (the negated camera position)
  const PowerTable* table = nullptr;
  bool chosen = false;    // the surface adds the mesh's chosen lights
  bool deformed = false;  // normals and positions come from the device vertices
};

// Gathers the terms that stay the same for the whole surface, so the loops over faces or vertices
// only do work that depends on position and normal. Fails without a material or a mesh, before
// anything in out is written.
bool MakeSetup(const VornSurface& s, const VornView* view, Setup& out) {
  if (!s.material || !s.mesh) return false;
  const VornMesh& mesh = *s.mesh;
  const VornMaterial& m = *s.material;
  VornTransform& t = Transform();
  const VornScene* scene = SceneOf(&mesh);
  out.material = &m;
  out.light = MainLight(scene);
  t.AmbientTerm(scene, out.light, m, out.ambient);
  t.DiffuseTerm(out.light, m, out.diffuse);
  // Index 1 is intensity number 2, as callers of SetIntensity count them. Without a main light the
  // factor is 1, so the material's specular colour and alpha stay unscaled.
  const float diffuse_scale = out.light ? out.light->intensity[1] : 1.0f;
  const float spec_scale = (m.flags & VornMaterial::kSpecularUnscaled) ? 1.0f : diffuse_scale;
  // Reverses the order, since the material holds red first and Channels holds blue first.
  for (int k = 0; k < 3; ++k) out.specular[k] = m.specular[2 - k] * spec_scale;
  float alpha = m.diffuse[3] * 255.0f;
  // With this flag the light's intensity also fades the surface: a material alpha of 0.5 and an
  // intensity of 0.5 give 63.75, rounded to 64.
  if (m.flags & VornMaterial::kStageFlag200) alpha *= diffuse_scale;
  out.alpha = Round16(alpha);
  VornMatrix inverse = VornMatrix::Identity();
  if (const VornInstance* i = mesh.instance) {
    out.world = i->world;
    out.scaled = i->scaled_world;
    inverse = i->inverse_world;
  }
  // Turning the light into the instance's frame once lets each normal be used as stored, instead
  // of rotating every normal into the world.
  if (out.light) t.Rotate(out.light->direction, out.light_local, inverse);
  // Relies on ComputeHalfVector having set the mesh's half vector; SpecularFor reads the rotated
  // copy.
  t.Rotate(mesh.half_vector, out.half_local, inverse);
  if (view) out.eye = view->translation;
  out.table = m.specular_table;
  return true;
}

// Gives each chosen light its contribution with this surface's material.
void SetContributions(VornMesh& mesh, const VornMaterial& m) {
  VornTransform& t = Transform();
  // The records belong to the mesh and are shared by its surfaces, so each call overwrites the
  // contributions of the surface before. It has to run after ChooseLights and just before the
  // surface's own loop.
  for (int j = 0; j < mesh.chosen_light_count; ++j) {
    LightWorkRecord& r = mesh.chosen_lights[j];
    float a[3], d[3];
    t.AmbientTerm(nullptr, r.light, m, a);
    t.DiffuseTerm(r.light, m, d);
    for (int k = 0; k < 3; ++k) r.contribution[k] = a[k] + d[k];
  }
}

void AddContribution(Channels& sum, const LightWorkRecord& r, float factor) {
  float v[3];
  // Each light is rounded before it is added, so two lights of 0.4 each add 0, not 1.
  for (int k = 0; k < 3; ++k) v[k] = r.contribution[k] * factor;
  sum = Add(sum, Round3(v));
}

float Attenuation(const LightWorkRecord& r, float d) {
  // Falls in a straight line: at distance 4 in a range of 10 the factor is 0.6. Callers first
  // check that the range exceeds the distance, which keeps the factor above 0 and keeps out lights
  // of range 0, whose inverse_range is also 0.
  return (r.light->flags & VornLight::kNoAttenuation) ? 1.0f : 1.0f - d * r.inverse_range;
}

uint32_t SpecularFor(const Setup& su, const VornVec3& n) {
  const float h = Transform().Dot(su.half_local, n);
  // Written as a negated test so that a NaN also gives no highlight. A surface turned away from
  // the half vector, or a material without a table, gets 0.
  if (!(h > 0.0f) || !su.table) return 0;
  // Rounding can push the dot product of two unit vectors slightly above 1, so it is capped before
  // the lookup.
  const float power = su.table->Lookup(std::min(h, 1.0f));
  float v[3];
  for (int k = 0; k < 3; ++k) v[k] = su.specular[k] * power;
  return Pack(Round3(v), 0);
}

// Sphere-map coordinates of a point with its world normal.
void EnvironmentUv(const Setup& su, const VornVec3& world_point, const VornVec3& world_normal, float* u, float* v) {
  VornTransform& t = Transform();
  // The eye term is the negated camera position, so the sum is the vector from the camera to the
  // point.
  const VornVec3 e = Normalise(AddV(world_point, su.eye));
  const float ne = 2.0f * t.Dot(world_normal, e);
  // Reflects e about the normal. With e = (0, 0, 1) and normal (0, 0, -1), ne is -2 and r is (0,
  // 0, 1), which maps to the middle of the sphere map, 0.5 and 0.5.
  const VornVec3 r{ne * world_normal.x - e.x, ne * world_normal.y - e.y, ne * world_normal.z - e.z};
  *u = 0.5f + 0.5f * r.x;
  *v = 0.5f + 0.5f * r.y;
}

// The per-face and per-vertex models' set-up: the chosen lights get their
// contributions with this surface's material.
bool MakeLitSetup(VornSurface& s, const VornView* view, Setup& out) {
  // Fails without locked vertices, so the callers can write through that pointer once this returns
  // true.
  if (!s.device.locked_vertices || !MakeSetup(s, view, out)) return false;
  out.chosen = (s.flags & VornSurface::kChosenLights) && s.mesh->chosen_light_count > 0;
  // A mesh with animation players has its current shape in the device vertices; the mesh's own
  // vertices would give the undeformed normals and positions.
  out.deformed = !s.mesh->players.empty();
  if (out.chosen) SetContributions(*s.mesh, *out.material);
  return true;
}

}  // namespace

// ---- Processing ----

void VornSurface::Process(const VornView* view, int lock) {
  // A surface is lit once and then skipped until kReprocess is set on it.
  if ((device_flags & kProcessed) && !(device_flags & kReprocess)) return;
  device_flags = (device_flags & ~kReprocess) | kProcessed;
  // Meshes with players stop here, since the copy below would write the undeformed positions over
  // their device vertices.
  if (!mesh || !mesh->players.empty()) return;
  // Must come before LightModels, because MakeSetup copies the instance's world, scaled and
  // inverse matrices.
  if (mesh->instance) mesh->instance->UpdateTransform(view, nullptr);
  // With lock 1 this method takes its own lock for the surface's vertices and puts the earlier
  // pointer back at the end. With other values the caller's pointer is used and stays locked.
  uint8_t* held = device.locked_vertices;
  if (lock == 1) {
    if (!device.vertices.buffer) return;
    device.locked_vertices =
        gVornDevice.LockVertexBuffer(&device.vertices, 0, device.first_vertex, vertex_count);
  }
  uint8_t* dv = device.locked_vertices;
  // The source bytes must cover every vertex read below. The product is made in size_t, so a large
  // count cannot overflow an int.
  if (dv && vertex_count > 0 && static_cast<size_t>(vertex_count) * mesh->VertexBytes() <= vertices.size()) {
    // Positions are copied on the first pass; later passes repeat the copy only under
    // kCopyEveryTime.
    const bool upload = !(device_flags & kPositionsUploaded);
    if (upload || (device_flags & kCopyEveryTime)) {
      // Finds the surface's number from its address, so this object must be an element of
      // mesh->surfaces; a copy held elsewhere would give a meaningless index.
      const int index = static_cast<int>(this - mesh->surfaces.data());
      for (int i = 0; i < vertex_count; ++i) {
        const VornVertexRef v = mesh->Vertex(index, i);
        uint8_t* d = dv + static_cast<size_t>(i) * VornDevice::kMeshVertexBytes;
        const VornVec3 p = v.Position();
        PutF(d + kDevPos, p.x);
        PutF(d + kDevPos + 4, p.y);
        PutF(d + kDevPos + 8, p.z);
        // Only a repeated copy rewrites the first texture coordinates; the first pass writes
        // positions alone.
        if (!upload) {
          float u, w;
          v.Uv(0, u, w);
          PutF(d + kDevUv, u);
          PutF(d + kDevUv + 4, w);
        }
      }
      device_flags |= kPositionsUploaded;
    }
    LightModels(view);
  }
  if (lock == 1) {
    // A failed lock leaves a null pointer: nothing was written and nothing is unlocked, but the
    // earlier pointer is still restored.
    if (device.locked_vertices) gVornDevice.UnlockVertexBuffer(&device.vertices);
    device.locked_vertices = held;
  }
}

void VornSurface::LightModels(const VornView* view) {
  // kPerVertex wins when both bits are set; with neither, the surface gets a single colour.
  // Modulation comes last because it reads back the diffuse colour the model has just written.
  if (flags & kPerVertex) LightPerVertex(view);
  else if (flags & kPerFace) LightPerFace(view);
  else LightFlat(view);
  if (mesh && (mesh->flags & VornMesh::kModulate)) ModulateByVertexColour();
}

// ---- The three models ----

void VornSurface::LightFlat(const VornView* view) {
  uint8_t* dv = device.locked_vertices;
  Setup su;
  if (!dv || !MakeSetup(*this, view, su)) return;
  const int index = static_cast<int>(this - mesh->surfaces.data());
  // Blended materials take the mesh's vertex colours unlit, alpha included.
  if (su.material->flags & VornMaterial::kBlended) {
    for (int i = 0; i < vertex_count; ++i)
      PutU32(dv + static_cast<size_t>(i) * VornDevice::kMeshVertexBytes + kDevDiffuse,
             mesh->Vertex(index, i).Colour());
    return;
  }
  // No normal is used: the sum is ambient plus the full diffuse term, as if the whole surface
  // faced the light. The alpha comes straight from the material, without the intensity scaling
  // that su.alpha may carry.
  const uint32_t c = Pack(Add(Round3(su.ambient), Round3(su.diffuse)), Round16(su.material->diffuse[3] * 255.0f));
  for (int i = 0; i < vertex_count; ++i) PutU32(dv + static_cast<size_t>(i) * VornDevice::kMeshVertexBytes + kDevDiffuse, c);
}

// Lights each triangle once and writes the result to its three vertices. A vertex shared by
// several triangles keeps the values of the last one, so a clean faceted look needs vertices that
// are not shared.
void VornSurface::LightPerFace(const VornView* view) {
  Setup su;
  if (!MakeLitSetup(*this, view, su)) return;
  uint8_t* dv = device.locked_vertices;
  VornTransform& t = Transform();
  VornMesh& m = *mesh;
  const int index = static_cast<int>(this - m.surfaces.data());
  const bool chosen = su.chosen, deformed = su.deformed;
  const uint32_t mflags = su.material->flags;
  // Bounded by both the stated count and the real array, and a leftover of one or two indices is
  // dropped: 8 indices make 2 triangles.
  const int triples = std::min(index_count, static_cast<int>(indices.size())) / 3;
  for (int k = 0; k < triples; ++k) {
    const uint16_t* tri = &indices[static_cast<size_t>(k) * 3];
    // An index past the vertex count would write outside the locked range, so the whole triangle
    // is skipped.
    if (tri[0] >= vertex_count || tri[1] >= vertex_count || tri[2] >= vertex_count) continue;
    uint8_t* d[3];
    for (int j = 0; j < 3; ++j) d[j] = dv + static_cast<size_t>(tri[j]) * VornDevice::kMeshVertexBytes;
    // The triangle record at the same position when there is one, else the
    // centre of the triple's own vertices.
    VornVec3 centre;
    if (static_cast<size_t>(k) < m.triangles.size()) {
      centre = m.triangles[static_cast<size_t>(k)].centre;
    } else {
      VornVec3 sum;
      for (int j = 0; j < 3; ++j) sum = AddV(sum, m.Vertex(index, tri[j]).Position());
      centre = {sum.x / 3.0f, sum.y / 3.0f, sum.z / 3.0f};
    }
    Channels local;
    VornVec3 world_centre;
    if (chosen) {
      t.TransformPoint(centre, world_centre, su.world);
      for (int j = 0; j < m.chosen_light_count; ++j) {
        const LightWorkRecord& r = m.chosen_lights[j];
        const float dist = std::sqrt(t.DistanceSquared(world_centre, r.light->position));
        // Range is the sole test in this model, so a chosen light of range 0 adds nothing,
        // whatever its type.
        if (r.light->range > dist) AddContribution(local, r, Attenuation(r, dist));
      }
    } else {
      t.TransformPoint(centre, world_centre, su.scaled);
    }
    // The first vertex's normal stands for the whole face.
    const VornVec3 n = deformed ? GetVec(d[0] + kDevNormal) : m.Vertex(index, tri[0]).Normal();
    float c[3] = {su.ambient[0], su.ambient[1], su.ambient[2]};
    // The light's direction points away from the light, so a face turned towards it has a negative
    // dot product; the sign is flipped to make facing positive.
    const float facing = su.light ? -t.Dot(su.light_local, n) : 0.0f;
    if (facing > 0.0f)
      for (int q = 0; q < 3; ++q) c[q] += su.diffuse[q] * facing;
    if (mflags & VornMaterial::kSpecular) {
      const uint32_t spec = SpecularFor(su, n);
      for (uint8_t* p : d) PutU32(p + kDevSpecular, spec);
    }
    // The chosen lights count here even when the face is turned away from the main light, unlike
    // in LightPerVertex.
    const uint32_t colour = Pack(Add(Round3(c), local), su.alpha);
    for (uint8_t* p : d) PutU32(p + kDevDiffuse, colour);
    if (mflags & VornMaterial::kHasReflection) {
      VornVec3 wn;
      t.Rotate(n, wn, su.world);
      float u, v;
      EnvironmentUv(su, world_centre, wn, &u, &v);
      for (uint8_t* p : d) {
        PutF(p + kDevUv2, u);
        PutF(p + kDevUv2 + 4, v);
      }
    }
  }
}

// Lights each vertex by its own normal and position, so colours blend across a triangle and shared
// vertices need no special care.
void VornSurface::LightPerVertex(const VornView* view) {
  Setup su;
  if (!MakeLitSetup(*this, view, su)) return;
  uint8_t* dv = device.locked_vertices;
  VornTransform& t = Transform();
  VornMesh& m = *mesh;
  const int index = static_cast<int>(this - m.surfaces.data());
  const bool chosen = su.chosen, deformed = su.deformed;
  const uint32_t mflags = su.material->flags;
  const Channels ambient = Round3(su.ambient);
  for (int i = 0; i < vertex_count; ++i) {
    uint8_t* d = dv + static_cast<size_t>(i) * VornDevice::kMeshVertexBytes;
    const VornVertexRef v = m.Vertex(index, i);
    const VornVec3 n = deformed ? GetVec(d + kDevNormal) : v.Normal();
    VornVec3 p;
    // The scaled matrix puts the point where it is drawn; light distances, planes and the
    // reflection below all use this world position.
    t.TransformPoint(deformed ? GetVec(d + kDevPos) : v.Position(), p, su.scaled);
    const float dot = su.light ? t.Dot(su.light_local, n) : 0.0f;
    uint32_t colour;
    // A vertex turned away from the main light gets the ambient colour alone, and the chosen
    // lights are not added. Without a main light the dot product is 0, so all vertices take this
    // branch.
    if (dot >= 0.0f) {
      colour = Pack(ambient, su.alpha);
    } else {
      Channels local;
      for (int j = 0; chosen && j < m.chosen_light_count; ++j) {
        const LightWorkRecord& r = m.chosen_lights[j];
        // Static omni lights are tested by distance and volume lights by their planes; a record
        // with neither bit adds nothing here.
        if (r.light->flags & VornLight::kStaticOmni) {
          const float dist = std::sqrt(t.DistanceSquared(p, r.light->position));
          if (r.light->range > dist) AddContribution(local, r, Attenuation(r, dist));
        } else if (r.light->flags & VornLight::kVolume) {
          bool inside = true;
          for (const VornVec4& pl : r.light->planes)
            inside = inside && pl.x * p.x + pl.y * p.y + pl.z * p.z <= pl.w;
          // Volume lights do not fade: full strength inside all six planes, none outside.
          if (inside) AddContribution(local, r, 1.0f);
        }
      }
      float c[3];
      // The dot product is negative here, so subtracting adds light: ambient 40, diffuse 200 and
      // dot -0.5 give 140.
      for (int q = 0; q < 3; ++q) c[q] = su.ambient[q] - su.diffuse[q] * dot;
      colour = Pack(Add(Round3(c), local), su.alpha);
    }
    PutU32(d + kDevDiffuse, colour);
    if (mflags & VornMaterial::kSpecular) PutU32(d + kDevSpecular, SpecularFor(su, n));
    if (mflags & VornMaterial::kHasReflection) {
      VornVec3 wn;
      t.Rotate(n, wn, su.world);
      float u, w;
      EnvironmentUv(su, p, wn, &u, &w);
      PutF(d + kDevUv2, u);
      PutF(d + kDevUv2 + 4, w);
    }
  }
}

void VornSurface::ModulateByVertexColour() {
  uint8_t* dv = device.locked_vertices;
  if (!dv || !mesh) return;
  const int index = static_cast<int>(this - mesh->surfaces.data());
  for (int i = 0; i < vertex_count; ++i) {
    uint8_t* d = dv + static_cast<size_t>(i) * VornDevice::kMeshVertexBytes + kDevDiffuse;
    // Multiplies the lit colour in place, so it must run once after each lighting pass; a second
    // run would darken the result again.
    const uint32_t src = mesh->Vertex(index, i).Colour();
    uint32_t lit;
    std::memcpy(&lit, d, 4);
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k) {
      const uint32_t a = (src >> (8 * k)) & 0xFF, b = (lit >> (8 * k)) & 0xFF;
      // Adding 1 lets a vertex channel of 255 leave the lit value unchanged. 127 over 200 gives
      // 128 * 200 / 256 = 100. Alpha is scaled in the same way.
      out |= std::min<uint32_t>(((a + 1) * b) >> 8, 255) << (8 * k);
    }
    PutU32(d, out);
  }
}

// ---- Per-mesh choices ----

void VornMesh::ChooseLights(VornScene* scene, VornInstance* inst, const VornMatrix& world) {
  // The first surface decides for the whole mesh. When it lacks the flag, the list from an earlier
  // call stays as it is.
  if (surfaces.empty() || !(surfaces[0].flags & VornSurface::kChosenLights)) return;
  chosen_light_count = 0;
  if (!scene) return;
  VornTransform& t = Transform();
  const bool movable = inst && (inst->flags & VornInstance::kMovable);
  // The centre of a movable mesh is in its own frame and needs the matrix; other meshes use theirs
  // directly as a world position.
  VornVec3 mesh_centre = centre;
  if (movable) t.TransformPoint(centre, mesh_centre, world);
  const VornVec3 reference = movable ? VornVec3{world.m[3][0], world.m[3][1], world.m[3][2]}
                             : inst  ? inst->GetWorldCentre()
                                     : centre;
  // Does no bounds check, so the loops test the count before each call. A range of 0 stores an
  // inverse of 0 rather than dividing by it.
  const auto take = [this](VornLight* l) {
    LightWorkRecord& r = chosen_lights[chosen_light_count++];
    r = LightWorkRecord{};
    r.light = l;
    r.inverse_range = l->range > 0.0f ? 1.0f / l->range : 0.0f;
  };
  // Volume lights are taken first, so they keep their places when the list fills up before the
  // omni lights are reached.
  for (VornLight* l : scene->lights[3]) {
    if (chosen_light_count >= kMaxChosenLights) return;
    if (!l || !(l->flags & VornLight::kActive)) continue;
    // Tests the mesh's bounding sphere, taking the plane normals as unit length. Near a corner it
    // may accept a mesh that is wholly outside; LightPerVertex then tests each vertex exactly.
    bool near = true;
    for (const VornVec4& pl : l->planes)
      near = near && pl.x * mesh_centre.x + pl.y * mesh_centre.y + pl.z * mesh_centre.z - pl.w <= radius;
    if (near) take(l);
  }
  for (VornLight* l : scene->lights[2]) {
    if (chosen_light_count >= kMaxChosenLights) return;
    if (!l || !(l->flags & VornLight::kActive) || (l->flags & VornLight::kNotChosen)) continue;
    // The two spheres must touch: with a radius of 2 and a range of 10, a light 11.5 away is taken
    // and one 12.5 away is not.
    if (std::sqrt(t.DistanceSquared(l->position, reference)) <= radius + l->range) take(l);
  }
}

void VornMesh::ComputeHalfVector(const VornView* view) {
  const VornLight* l = FirstActiveDirectional(SceneOf(this));
  // Without an active directional light the earlier half vector is kept.
  if (!l) return;
  VornTransform& t = Transform();
  VornVec3 c = centre;
  if (instance && (instance->flags & VornInstance::kMovable)) t.TransformPoint(centre, c, instance->world);
  else if (instance) c = instance->GetWorldCentre();
  // Adding the view's translation gives the direction from the camera to the mesh centre. One
  // direction serves the whole mesh, so highlights do not follow the view from vertex to vertex.
  const VornVec3 e = Normalise(view ? AddV(c, view->translation) : c);
  // Adds the directions towards the camera and towards the light. If they cancel out, the vector
  // stays 0 and SpecularFor gives no highlight.
  half_vector = Normalise(Sub(VornVec3{-e.x, -e.y, -e.z}, l->direction));
}
