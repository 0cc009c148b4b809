/*
 * Keeps a fixed pool of particles shaped as quads, boxes or copies of a mesh, and draws the live
 * ones. Build sets up the pool, material and template vertices; quads and boxes then need
 * CreateBuffers, while a mesh template gets its buffers during Build. In slot mode the vertices
 * stay in the device buffer, with the live particles packed at its front, and callers edit them in
 * place. Otherwise the live particles form a linked list, and Draw writes their transformed
 * vertices anew each time. Emitting and killing keep the live count in step with the slots or the
 * list, and Release ends the cycle.
 */
#include "engine/particles.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "common/owned_string.h"
#include "engine/instance.h"
#include "engine/light.h"
#include "engine/material.h"
#include "engine/mesh.h"
#include "engine/scene.h"
#include "engine/view.h"

namespace {

constexpr float kQuadCorners[4][3] = {{-0.5f, 0.5f, 0}, {-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}};
constexpr float kCornerUv[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
// The last six indices repeat the two triangles with the opposite winding, so all twelve show a
// quad from both sides and the first six from one side only.
constexpr uint16_t kQuadIndices[12] = {0, 1, 2, 2, 3, 0, 3, 2, 1, 1, 0, 3};
constexpr int kBoxCorners[8][3] = {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1},
                                   {-1, 1, 1},  {-1, -1, 1},  {1, -1, 1},  {1, 1, 1}};
constexpr uint16_t kBoxIndices[36] = {0, 1, 2, 2, 3, 0, 3, 2, 6, 6, 7, 3, 7, 6, 5, 5, 4, 7,
                                      4, 5, 1, 1, 0, 4, 4, 0, 3, 3, 7, 4, 1, 5, 6, 6, 2, 1};

// Device vertex layout: position at 0, colour at 24, texture coordinates at 32.
void PutPosition(uint8_t* v, const float p[3]) { std::memcpy(v, p, 12); }
void PutColour(uint8_t* v, uint32_t c) { std::memcpy(v + 24, &c, 4); }
void PutUv(uint8_t* v, float u, float t) {
  std::memcpy(v + 32, &u, 4);
  std::memcpy(v + 36, &t, 4);
}

// A zero top byte is taken as a missing alpha and made opaque: 0x00FF8040 becomes 0xFFFF8040,
// while 0x80FF8040 stays. An alpha of 0 therefore cannot be set through the description.
uint32_t WithAlpha(uint32_t c) { return c < 0x1000000u ? c | 0xFF000000u : c; }

}  // namespace

// Returns 0, or -1 on failure, when some members may already have been changed. For quads and
// boxes no device buffer exists yet on return. A mesh template takes precedence over quads and
// boxes, and quads over boxes.
int VornParticleSystem::Build(VornScene* scene, const VornParticleDesc& d) {
  if (!scene || (d.flags & kRefused)) return -1;
  CopyBounded(name, d.name.c_str(), sizeof(name) - 1);
  std::memcpy(reserved, d.reserved, sizeof(d.reserved));
  reserved[3] = d.reserved_range;
  material_flags2 = d.material_flags2;
  if (d.flags & kMeshTemplate) return BuildFromMesh(d);
  if (!(d.flags & (kQuads | kBoxes)) || d.count <= 0) return -1;
  const bool quads = (d.flags & kQuads) != 0;
  flags = d.flags & (kFullBillboard | kUprightBillboard | kSlotMode | kOneSided);
  // A billboard is turned towards the view, so its back faces would only cost indices.
  if (flags & (kFullBillboard | kUprightBillboard)) flags |= kOneSided;
  flags |= quads ? kQuads : kBoxes;
  vertices_per = quads ? 4 : 8;
  indices_per = quads ? ((flags & kOneSided) ? 6 : 12) : 36;
  // 16-bit indices address 65,536 vertices: a larger pool would draw other
  // particles' corners.
  if (static_cast<int64_t>(d.count) * vertices_per > kMaxVertices) {
    VornEngine::SetLastEngineError(-1, "Particle system %s: %d particles exceed %d vertices", name, d.count,
                                   kMaxVertices);
    return -1;
  }
  // The limit check multiplied in 64 bits, so a huge count cannot wrap past it. The int products
  // of count and vertices_per below rely on that check.
  count = d.count;
  particles.assign(static_cast<size_t>(count), VornParticle{});
  const uint32_t colour = WithAlpha(d.colour);
  for (int j = 0; j < count; ++j) {
    particles[static_cast<size_t>(j)].slot = j;
    particles[static_cast<size_t>(j)].colour = colour;
  }
  // slots maps a slot to its particle, with -1 for a free one, and each particle's slot member
  // maps back. EmitParticle and KillParticle must change both together.
  if (SlotMode()) slots.assign(static_cast<size_t>(count), -1);

  VornMaterialLib* lib = scene->GetMaterialLib();
  VornMaterial* m = nullptr;
  if (!lib || lib->CreateMaterial(name, d.material_flags, d.stage_value1, d.texture.c_str(),
                                  d.texture2.empty() ? nullptr : d.texture2.c_str(), &m) != 0 || !m)
    return -1;
  // The low half is the source blend and the high half the destination. Without material flag 0x20
  // the given pair is replaced by 0x10002, which means source 2 and destination 1.
  uint32_t pair = d.blend_pair;
  if (!(d.material_flags & 0x20)) pair = 0x10002;
  m->source_blend = static_cast<uint16_t>(pair & 0xFFFF);
  m->destination_blend = static_cast<uint16_t>(pair >> 16);
  if (!m->stages.empty()) {
    m->stages[0].flags = d.stage_value1;
    m->stages[0].colour_op = d.stage_value2;
  }

  surfaces.clear();
  surfaces.emplace_back();
  VornParticleSurface& s = surfaces[0];
  s.material = m;
  if (d.material_flags & 0x08) s.flags |= 0x2;
  if (d.material_flags & 0x10) s.flags |= 0x4;
  // Only boxes use this: their edges are 1 unit long in slot mode and 0.1 otherwise. Quads are 1
  // by 1 in both.
  const float h = SlotMode() ? 0.5f : 0.05f;
  std::vector<VornParticleVertex> one(static_cast<size_t>(vertices_per));
  for (int k = 0; k < vertices_per; ++k) {
    VornParticleVertex& t = one[static_cast<size_t>(k)];
    const int c = k & 3;  // box corners 0-3 and 4-7 take the quad's coordinates in order
    if (quads) {
      for (int a = 0; a < 3; ++a) t.pos[a] = kQuadCorners[k][a];
    } else {
      for (int a = 0; a < 3; ++a) t.pos[a] = static_cast<float>(kBoxCorners[k][a]) * h;
    }
    t.u = kCornerUv[c][0];
    t.v = kCornerUv[c][1];
    t.colour = colour;
  }
  // Slot mode stores a copy of the template for each particle, which EmitParticle finds at index *
  // vertices_per. The list mode needs a single copy, since Draw transforms it for each particle.
  if (SlotMode()) {
    s.store.reserve(static_cast<size_t>(count * vertices_per));
    for (int j = 0; j < count; ++j) s.store.insert(s.store.end(), one.begin(), one.end());
  } else {
    s.store = std::move(one);
  }
  // Holds the indices of one particle only; FillSurfaceBuffers repeats them with an offset. For a
  // one-sided quad the range stops after the first six.
  s.indices.assign(quads ? kQuadIndices : kBoxIndices, (quads ? kQuadIndices : kBoxIndices) + indices_per);
  s.device.buffer_flags = SlotMode() ? 0x20 : 0x22;
  // The device counts cover the whole pool: 100 boxes need 800 vertices and 3,600 indices.
  s.device.vertex_count = vertices_per * count;
  s.device.index_count = indices_per * count;
  s.vertices_per = vertices_per;
  s.indices_per = indices_per;
  return 0;
}

// Takes the shape from the first mesh of a file, one particle surface for each mesh surface, and
// fills the device buffers at once. The template flag is set before anything can fail, so a later
// Release takes the template path even after a failed build.
int VornParticleSystem::BuildFromMesh(const VornParticleDesc& d) {
  flags = kMeshTemplate | (d.flags & kSlotMode);
  // Upright wins when both billboard flags are given, as it does in Draw.
  if (d.flags & kUprightBillboard) flags |= kUprightBillboard;
  else if (d.flags & kFullBillboard) flags |= kFullBillboard;
  if (d.count <= 0) return -1;
  count = d.count;
  // The template lives only for the build.
  auto temp = std::make_unique<VornInstance>();
  if (temp->Load("PTEMP", d.mesh_file.c_str()) != 0 || !temp->meshes) {
    VornEngine::SetLastEngineError(-1, "Some MTS init error");
    return -1;
  }
  // This refers into the temporary instance, so whatever the particles need later must be copied
  // out or bound before the function returns.
  const VornMesh& mesh = *temp->meshes;
  int result = 0;
  // The index block is repeated once for each particle. Lists can be joined like that, whereas a
  // strip would connect one particle to the next.
  if (!(mesh.flags & kTriList)) {
    VornEngine::SetLastEngineError(-1, "Particle must be a trilist");
    result = -1;
  }
  // 16-bit indices: every surface's pool must be addressable.
  for (size_t k = 0; result == 0 && k < mesh.surfaces.size(); ++k)
    if (static_cast<int64_t>(count) * mesh.surfaces[k].vertex_count > kMaxVertices) {
      VornEngine::SetLastEngineError(-1, "Particle system %s: %d particles exceed %d vertices", name, count,
                                     kMaxVertices);
      result = -1;
    }
  if (result == 0 && mesh.surfaces.empty()) {
    VornEngine::SetLastEngineError(-1, "Some MTS init error");
    result = -1;
  }
  if (result == 0) {
    particles.assign(static_cast<size_t>(count), VornParticle{});
    for (int j = 0; j < count; ++j) particles[static_cast<size_t>(j)].slot = j;
    if (SlotMode()) slots.assign(static_cast<size_t>(count), -1);
    const size_t stride = mesh.Wide() ? mts::kVertexBytes64 : mts::kVertexBytes48;
    // These are the offsets at which BuildMts writes the colour and the first coordinate pair of
    // wide and narrow vertices.
    const size_t colour_at = mesh.Wide() ? 40 : 24, uv_at = mesh.Wide() ? 48 : 32;
    surfaces.clear();
    surfaces.resize(mesh.surfaces.size());
    for (size_t k = 0; k < mesh.surfaces.size() && result == 0; ++k) {
      const VornSurface& from = mesh.surfaces[k];
      VornParticleSurface& s = surfaces[k];
      // Bound as a mesh surface binds it, so that it outlives the template.
      s.material = from.material;
      if (s.material) ++s.material->bound_surfaces;
      s.vertices_per = from.vertex_count;
      s.indices_per = from.index_count;
      std::vector<VornParticleVertex> one(static_cast<size_t>(from.vertex_count));
      // Stops at the last vertex that lies wholly within the bytes present; the remaining entries
      // keep their default values.
      for (size_t v = 0; v < one.size() && (v + 1) * stride <= from.vertices.size(); ++v) {
        const uint8_t* src = from.vertices.data() + v * stride;
        VornParticleVertex& t = one[v];
        std::memcpy(t.pos, src, 12);
        std::memcpy(&t.colour, src + colour_at, 4);
        // Slot mode copies this colour to the device as it is, so the template must be opaque. The
        // list mode takes its alpha from the particle instead.
        t.colour |= 0xFF000000u;
        std::memcpy(&t.u, src + uv_at, 4);
        std::memcpy(&t.v, src + uv_at + 4, 4);
      }
      if (SlotMode()) {
        s.store.reserve(one.size() * static_cast<size_t>(count));
        for (int j = 0; j < count; ++j) s.store.insert(s.store.end(), one.begin(), one.end());
      } else {
        s.store = std::move(one);
      }
      s.indices = from.indices;
      s.device.buffer_flags = SlotMode() ? 32 : 34;
      if (from.depth_bias) s.device.buffer_flags |= 0x1000;
      s.device.vertex_count = s.vertices_per * count;
      s.device.index_count = s.indices_per * count;
      // A failure ends the loop through its condition. The surfaces done so far stay in place for
      // Release to unbind.
      result = FillSurfaceBuffers(s);
    }
    // Slot mode uses the first surface only.
    vertices_per = surfaces.empty() ? 0 : surfaces[0].vertices_per;
    indices_per = surfaces.empty() ? 0 : surfaces[0].indices_per;
  }
  return result;
}

// Creates the device buffers and writes what is the same for every particle: texture coordinates
// and indices. Positions and colours follow later, from EmitParticle in slot mode and from Draw
// otherwise.
int VornParticleSystem::FillSurfaceBuffers(VornParticleSurface& s) {
  if (gVornDevice.CreateMeshBuffers(&s.device) != 0) {
    VornEngine::SetLastEngineError(-1, "Error creating vertex buffer");
    return -1;
  }
  uint8_t* v = gVornDevice.LockVertexBuffer(&s.device.vertices, 0x20, s.device.first_vertex, s.device.vertex_count);
  uint16_t* ix = gVornDevice.LockIndexBuffer(&s.device.indices, 0, s.device.first_index, s.device.index_count);
  if (v) {
    for (int j = 0; j < count; ++j)
      for (int k = 0; k < s.vertices_per; ++k) {
        const VornParticleVertex& t = s.store[static_cast<size_t>(k)];
        PutUv(v + static_cast<size_t>(j * s.vertices_per + k) * kVertexBytes, t.u, t.v);
      }
    gVornDevice.UnlockVertexBuffer(&s.device.vertices);
  }
  // Shifts the indices by whole particles: for quads, index 3 of particle 2 becomes 2 * 4 + 3 =
  // 11. Whichever particles are live, the first n index blocks therefore always address the first
  // n vertex blocks.
  if (ix) {
    for (int j = 0; j < count; ++j)
      for (int k = 0; k < s.indices_per; ++k)
        ix[j * s.indices_per + k] = static_cast<uint16_t>(j * s.vertices_per + s.indices[static_cast<size_t>(k)]);
    gVornDevice.UnlockIndexBuffer(&s.device.indices);
  }
  // Tested only after both unlocks, so that one failed lock does not leave the other buffer
  // locked. The buffers created above are left for the caller to free.
  if (!v || !ix) {
    VornEngine::SetLastEngineError(-1, "Error creating vertex buffer");
    return -1;
  }
  return 0;
}

// Does nothing for mesh templates or when the buffers already exist. If one surface fails, the
// buffers of all are released, so kBuffers is set only when every surface is ready.
int VornParticleSystem::CreateBuffers() {
  if (!(flags & (kQuads | kBoxes)) || (flags & kBuffers)) return 0;
  for (VornParticleSurface& s : surfaces)
    if (FillSurfaceBuffers(s) != 0) {
      ReleaseBuffers();
      return -1;
    }
  flags |= kBuffers;
  return 0;
}

// Keeps surfaces, templates and materials, so CreateBuffers can be called again; the particles
// must then be emitted anew. Mesh templates return at once, because their buffers are freed in
// Release.
void VornParticleSystem::ReleaseBuffers() {
  if (!(flags & (kQuads | kBoxes))) return;
  for (int k = 0; k < static_cast<int>(surfaces.size()); ++k) {
    Unlock(k);
    gVornDevice.FreeMeshBuffers(&surfaces[static_cast<size_t>(k)].device);
  }
  flags &= ~kBuffers;
  // The particles' vertices went with the buffers.
  for (VornParticle& p : particles) {
    p.flags &= ~VornParticle::kLive;
    p.prev = p.next = -1;
  }
  for (int& s : slots) s = -1;
  live = 0;
  head = tail = -1;
}

void VornParticleSystem::Release(VornScene* scene) {
  ReleaseBuffers();
  if (flags & kMeshTemplate) {
    // A template's buffers live from build to release; its materials are the
    // mesh's, shared in the scene's library and unbound as a mesh unbinds them.
    for (int k = 0; k < static_cast<int>(surfaces.size()); ++k) {
      Unlock(k);
      VornParticleSurface& ps = surfaces[static_cast<size_t>(k)];
      gVornDevice.FreeMeshBuffers(&ps.device);
      // Undoes the binding made in BuildFromMesh. The count drops before the library is asked to
      // release the material; a material without a library is deleted here when its last surface
      // goes.
      if (VornMaterial* m = ps.material) {
        --m->bound_surfaces;
        if (m->library) m->library->ReleaseMaterial(m);
        else if (m->bound_surfaces <= 0) delete m;
      }
      ps.material = nullptr;
    }
    surfaces.clear();
    return;
  }
  // Quads and boxes hold a reference to a material created by name, so ref_count is lowered here
  // rather than bound_surfaces, and not below zero.
  for (VornParticleSurface& s : surfaces) {
    VornMaterialLib* lib = scene ? scene->GetMaterialLib() : nullptr;
    if (s.material && lib) {
      if (s.material->ref_count > 0) --s.material->ref_count;
      lib->ReleaseMaterial(s.material);
    }
    s.material = nullptr;
  }
  surfaces.clear();
}

// Locks the first surface on demand and leaves it locked, so a run of edits shares one lock until
// Draw or ReleaseBuffers ends it. Returns null without a surface or when the lock fails. The slot
// is not checked: slot 3, corner 2 of a quad is vertex 14.
uint8_t* VornParticleSystem::SlotVertex(int slot, int k) {
  if (surfaces.empty()) return nullptr;
  Lock(0);
  uint8_t* base = surfaces[0].locked;
  if (!base) return nullptr;
  return base + static_cast<size_t>(slot * vertices_per + k) * kVertexBytes;
}

// Texture coordinates are not written, as FillSurfaceBuffers has put them into every slot.
void VornParticleSystem::CopyToSlot(const VornParticleVertex* from, int slot) {
  for (int k = 0; k < vertices_per; ++k) {
    uint8_t* v = SlotVertex(slot, k);
    if (!v) return;
    PutPosition(v, from[k].pos);
    PutColour(v, from[k].colour);
  }
}

void VornParticleSystem::CopySlot(int from, int to) {
  for (int k = 0; k < vertices_per; ++k) {
    uint8_t* src = SlotVertex(from, k);
    uint8_t* dst = SlotVertex(to, k);
    if (!src || !dst) return;
    std::memcpy(dst, src, 12);
    std::memcpy(dst + 24, src + 24, 4);
  }
}

// Does nothing when the particle is already live or the pool is full. In slot mode the live
// particles occupy slots 0 to live - 1, so the new one takes slot `live` and starts from the
// unedited template. In list mode it joins the tail, so drawing follows the order of emission.
void VornParticleSystem::EmitParticle(int index) {
  if (!Valid(index) || live >= count) return;
  VornParticle& p = particles[static_cast<size_t>(index)];
  if (p.flags & VornParticle::kLive) return;
  if (SlotMode()) {
    if (!surfaces.empty())
      CopyToSlot(&surfaces[0].store[static_cast<size_t>(index * vertices_per)], live);
    slots[static_cast<size_t>(live)] = index;
    p.slot = live;
  } else {
    p.prev = tail;
    p.next = -1;
    if (tail >= 0) particles[static_cast<size_t>(tail)].next = index;
    else head = index;
    tail = index;
  }
  p.flags |= VornParticle::kLive;
  ++live;
}

void VornParticleSystem::KillParticle(int index) {
  if (!Valid(index) || live <= 0) return;
  VornParticle& p = particles[static_cast<size_t>(index)];
  if (!(p.flags & VornParticle::kLive)) return;
  if (SlotMode()) {
    // The last live slot fills the gap to keep the live ones packed. With five live, killing slot
    // 1 copies slot 4 over it, points that particle at slot 1 and frees slot 4. Killing the last
    // slot needs no copy. The order of drawing can change.
    const int last = live - 1;
    if (p.slot >= 0 && p.slot < last) {
      const int mover = slots[static_cast<size_t>(last)];
      CopySlot(last, p.slot);
      slots[static_cast<size_t>(p.slot)] = mover;
      if (mover >= 0) particles[static_cast<size_t>(mover)].slot = p.slot;
    }
    slots[static_cast<size_t>(last)] = -1;
  } else {
    // A missing neighbour means that the particle was the head or the tail, so that end of the
    // list moves instead.
    if (p.prev >= 0) particles[static_cast<size_t>(p.prev)].next = p.next;
    else head = p.next;
    if (p.next >= 0) particles[static_cast<size_t>(p.next)].prev = p.prev;
    else tail = p.prev;
    p.prev = p.next = -1;
  }
  p.flags &= ~VornParticle::kLive;
  --live;
}

void VornParticleSystem::SetParticlePosition(int index, float x, float y, float z) {
  if (Valid(index)) particles[static_cast<size_t>(index)].placement.SetPosition(x, y, z);
}

// The flag tells Draw to rebuild the rows and apply the scale again each time; particles without
// it skip that work.
void VornParticleSystem::SetParticleScale(int index, float x, float y, float z) {
  if (!Valid(index)) return;
  VornParticle& p = particles[static_cast<size_t>(index)];
  p.placement.SetScale(x, y, z);
  p.flags |= VornParticle::kScaleSet;
}

// Stored as given, without WithAlpha, so a zero top byte does mean alpha 0 here. Only the list
// mode of Draw reads this colour; in slot mode use SetVertexColour.
void VornParticleSystem::SetParticleValue(int index, uint32_t colour) {
  if (Valid(index)) particles[static_cast<size_t>(index)].colour = colour;
}

// Accepts 0 to 15, where 0 turns the depth bias off. Build replaces the surfaces, so this must be
// called after it.
void VornParticleSystem::SetMode(int value) {
  if (value < 0 || value > 15) return;
  for (VornParticleSurface& s : surfaces) {
    s.depth_bias = static_cast<uint32_t>(value);
    if (value) s.flags |= VornParticleSurface::kDepthBias;
    else s.flags &= ~VornParticleSurface::kDepthBias;
  }
}

// Works in slot mode with exactly one surface, and writes straight to the device buffer. The slot
// belongs to the particle only while it is live, so emit it first: emitting also overwrites
// positions and colours with the template's.
void VornParticleSystem::SetVertex(int index, int vertex, float x, float y, float z, uint32_t colour) {
  if (!SlotMode() || surfaces.size() != 1 || !Valid(index) || vertex < 0 || vertex >= vertices_per) return;
  if (uint8_t* v = SlotVertex(particles[static_cast<size_t>(index)].slot, vertex)) {
    const float p[3] = {x, y, z};
    PutPosition(v, p);
    PutColour(v, colour);
  }
}

void VornParticleSystem::SetVertexColour(int index, int vertex, uint32_t colour) {
  if (!SlotMode() || surfaces.size() != 1 || !Valid(index) || vertex < 0 || vertex >= vertices_per) return;
  if (uint8_t* v = SlotVertex(particles[static_cast<size_t>(index)].slot, vertex)) PutColour(v, colour);
}

void VornParticleSystem::SetVertexUV(int index, int vertex, float u, float t) {
  if (!SlotMode() || surfaces.size() != 1 || !Valid(index) || vertex < 0 || vertex >= vertices_per) return;
  if (uint8_t* v = SlotVertex(particles[static_cast<size_t>(index)].slot, vertex)) PutUv(v, u, t);
}

// Repeated calls are harmless, since a locked surface returns early. The flag is set only when the
// device returned a pointer, so a failed lock is tried again at the next call.
void VornParticleSystem::Lock(int surface) {
  if (surface < 0 || surface >= static_cast<int>(surfaces.size())) return;
  VornParticleSurface& s = surfaces[static_cast<size_t>(surface)];
  if (s.flags & VornParticleSurface::kLocked) return;
  const int n = SlotMode() ? s.device.vertex_count : s.vertices_per * count;
  s.locked = gVornDevice.LockVertexBuffer(&s.device.vertices, SlotMode() ? 0x20 : 0x60, s.device.first_vertex, n);
  if (s.locked) s.flags |= VornParticleSurface::kLocked;
}

// Does nothing on a surface that is not locked, so callers need not know whether an edit has
// locked it.
void VornParticleSystem::Unlock(int surface) {
  if (surface < 0 || surface >= static_cast<int>(surfaces.size())) return;
  VornParticleSurface& s = surfaces[static_cast<size_t>(surface)];
  if (!(s.flags & VornParticleSurface::kLocked)) return;
  gVornDevice.UnlockVertexBuffer(&s.device.vertices);
  s.locked = nullptr;
  s.flags &= ~VornParticleSurface::kLocked;
}

namespace {

// Draws the first `vertices` and `indices` of a surface. The count goes into a copy of the vertex
// record, so the surface's own record keeps describing the whole pool.
void DrawSurface(VornScene* scene, VornParticleSurface& s, int vertices, int indices) {
  // The vertex record as DrawMesh reads it, counting only the vertices drawn.
  VornVertexBuffer record;
  record.flags = s.device.vertices.flags;
  record.fvf = s.device.vertices.fvf;
  record.vertex_size = s.device.vertices.vertex_size;
  record.buffer = s.device.vertices.buffer;
  record.count = vertices;
  VornDrawable d;
  d.vertices = &record;
  d.indices = &s.device.indices;
  d.first_index = s.device.first_index;
  d.material = s.material;
  if (s.flags & VornParticleSurface::kDepthBias) {
    d.flags |= VornDrawable::kDepthBias;
    d.depth_bias = s.depth_bias;
  }
  gVornDevice.DrawMesh(scene, &d, s.device.first_vertex, indices);
}

}  // namespace

void VornParticleSystem::Draw(VornScene* scene, VornView* view) {
  if (live <= 0 || surfaces.empty() || !(flags & (kBuffers | kMeshTemplate))) return;
  if (SlotMode()) {
    // Edits since the last draw may have left the buffer locked. As the live particles are packed
    // at the front, one call with their count draws them all; placements and particle colours are
    // not used.
    Unlock(0);
    DrawSurface(scene, surfaces[0], live * vertices_per, live * indices_per);
    return;
  }
  VornPlacement board;
  const bool upright = (flags & kUprightBillboard) != 0, full = !upright && (flags & kFullBillboard);
  // The board gets the negated view angles, or only the second one for upright particles. Without
  // a view it keeps the orientation it was constructed with.
  if (view && (upright || full)) {
    float p = 0, y = 0, r = 0;
    view->GetAngles(&p, &y, &r);
    if (upright) board.SetOrientation(0, -y, 0);
    else board.SetOrientation(-p, -y, -r);
  }
  for (int k = 0; k < static_cast<int>(surfaces.size()); ++k) {
    // Both counters restart at every draw, because the vertices are written again from the start
    // of the buffer.
    surfaces[static_cast<size_t>(k)].filled_vertices = surfaces[static_cast<size_t>(k)].filled_indices = 0;
    Lock(k);
  }
  float factor = 1.0f;  // without a directional light nothing dims the particles
  if (const VornLight* sun = scene ? scene->GetLight(0) : nullptr) sun->GetIntensity(2, &factor);
  VornTransform& tf = Transform();
  // The live list has at most N members; the bound ends a damaged one.
  int guard = count;
  for (int j = head; j >= 0 && guard-- > 0; j = particles[static_cast<size_t>(j)].next) {
    VornParticle& p = particles[static_cast<size_t>(j)];
    VornPlacement& pl = p.placement;
    if (upright || full) {
      // Replacing the rows also removes the scale left by the previous draw. The particle's own
      // position is set after the copy, not before it.
      for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 4; ++c) pl.matrix.m[row][c] = board.matrix.m[row][c];
      pl.SetPosition(pl.position.x, pl.position.y, pl.position.z);
    } else if (p.flags & VornParticle::kScaleSet) {
      // Unscaled rows first, so that the scale is not applied again at every draw.
      pl.SetOrientation(pl.angles.x, pl.angles.y, pl.angles.z);
    }
    if (p.flags & VornParticle::kScaleSet) pl.SetScale(pl.scale.x, pl.scale.y, pl.scale.z);
    pl.ApplyScale();
    const uint32_t pa = p.colour >> 24;
    // Clamped while still signed, so a negative factor gives 0 instead of wrapping. Alpha 200 at
    // factor 0.5 gives 100, and 255 at 1.5 is limited to 255.
    const long alpha_l = std::lround(static_cast<double>(pa) * static_cast<double>(factor));
    const uint32_t alpha = static_cast<uint32_t>(alpha_l < 0 ? 0 : alpha_l > 255 ? 255 : alpha_l);
    for (VornParticleSurface& s : surfaces) {
      // A surface whose lock failed is skipped; its index counter stays 0, so the last loop does
      // not draw it.
      if (!s.locked) continue;
      for (int k = 0; k < s.vertices_per; ++k) {
        const VornParticleVertex& t = s.store[static_cast<size_t>(k)];
        uint8_t* v = s.locked + static_cast<size_t>(s.filled_vertices + k) * kVertexBytes;
        VornVec3 out;
        tf.TransformPoint(VornVec3{t.pos[0], t.pos[1], t.pos[2]}, out, pl.matrix);
        const float pos[3] = {out.x, out.y, out.z};
        PutPosition(v, pos);
        PutUv(v, t.u, t.v);
        uint32_t c = alpha << 24;
        // Multiplies particle and template colour channel by channel. Adding 1 lets a template
        // value of 255 leave the particle's unchanged; 200 with 127 gives 200 * 128 / 256 = 100.
        // The template's alpha plays no part.
        for (int sh = 0; sh < 24; sh += 8) {
          const uint32_t pc = (p.colour >> sh) & 0xFF, tc = (t.colour >> sh) & 0xFF;
          c |= ((pc * (tc + 1)) >> 8) << sh;
        }
        PutColour(v, c);
      }
      // The next particle is written directly behind this one, so the vertices stay packed and
      // match the index blocks in order.
      s.filled_vertices += s.vertices_per;
      s.filled_indices += s.indices_per;
    }
  }
  for (int k = 0; k < static_cast<int>(surfaces.size()); ++k) {
    // The vertices are complete now, and the buffer must be unlocked before the device draws from
    // it.
    Unlock(k);
    VornParticleSurface& s = surfaces[static_cast<size_t>(k)];
    if (s.filled_indices > 0) DrawSurface(scene, s, s.filled_vertices, s.filled_indices);
  }
}
