/*
 * Takes a mesh from its loaded vertices to device buffers, then handles its visibility,
 * deformation and release. Prepare bakes the stored placement into the vertices and derives bounds
 * and triangle data; BuildDeviceBuffers then copies the vertices to the device with texture
 * coordinates per stage. UpdateDeformation poses vertices straight into the device buffer and
 * leaves the stored ones at rest. State flags on the mesh keep preparing, building and freeing
 * from being repeated, and materials are shared through a count of the surfaces bound to them.
 */
#include "engine/mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/instance.h"
#include "engine/material.h"
#include "engine/scene.h"
#include "engine/view.h"

// ---- Vertex access ----

VornVec3 VornVertexRef::Vec(size_t off) const {
  // Copying through memcpy avoids any alignment demand on the raw vertex bytes.
  float f[3];
  std::memcpy(f, p_ + off, 12);
  return {f[0], f[1], f[2]};
}
void VornVertexRef::SetVec(size_t off, const VornVec3& v) {
  const float f[3] = {v.x, v.y, v.z};
  std::memcpy(p_ + off, f, 12);
}
// The colour's offset depends on the vertex layout: byte 40 in wide vertices, byte 24 in narrow
// ones.
uint32_t VornVertexRef::Colour() const {
  uint32_t c;
  std::memcpy(&c, p_ + (wide_ ? 40 : 24), 4);
  return c;
}
void VornVertexRef::SetColour(uint32_t c) { std::memcpy(p_ + (wide_ ? 40 : 24), &c, 4); }
// Pairs are 8 bytes apart, so pair 1 starts at byte 56 in a wide vertex and byte 40 in a narrow
// one.
void VornVertexRef::Uv(int pair, float& u, float& v) const {
  float f[2];
  std::memcpy(f, p_ + (wide_ ? 48 : 32) + 8 * pair, 8);
  u = f[0];
  v = f[1];
}
void VornVertexRef::SetUv(int pair, float u, float v) {
  const float f[2] = {u, v};
  std::memcpy(p_ + (wide_ ? 48 : 32) + 8 * pair, f, 8);
}

// ---- Mesh ----

namespace {

// Byte offsets within a device vertex. Four coordinate pairs follow kDevUv, ending at byte 64,
// whatever layout the source vertices have.
constexpr size_t kDevPos = 0, kDevNormal = 12, kDevDiffuse = 24, kDevSpecular = 28, kDevUv = 32;

void PutF(uint8_t* p, float v) { std::memcpy(p, &v, 4); }

// Point and direction transforms in double, stored as float: the work of scene
// loading runs at double precision.
VornVec3 PointD(const VornVec3& p, const VornMatrix& m) {
  const double x = p.x, y = p.y, z = p.z;
  return {static_cast<float>(x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + m.m[3][0]),
          static_cast<float>(x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1] + m.m[3][1]),
          static_cast<float>(x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2] + m.m[3][2])};
}
// Leaves out the translation row, so normals turn but do not move; their length is not restored.
VornVec3 DirD(const VornVec3& p, const VornMatrix& m) {
  const double x = p.x, y = p.y, z = p.z;
  return {static_cast<float>(x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0]),
          static_cast<float>(x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1]),
          static_cast<float>(x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2])};
}

// Corners 0-3 go round the minimum-y face and 4-7 round the maximum-y face in the same order, so
// corner i + 4 lies straight above corner i.
void SetCorners(VornVec3 c[8], double mnx, double mny, double mnz, double mxx, double mxy, double mxz) {
  const double v[8][3] = {{mxx, mny, mnz}, {mxx, mny, mxz}, {mnx, mny, mxz}, {mnx, mny, mnz},
                          {mxx, mxy, mnz}, {mxx, mxy, mxz}, {mnx, mxy, mxz}, {mnx, mxy, mnz}};
  for (int i = 0; i < 8; ++i)
    c[i] = {static_cast<float>(v[i][0]), static_cast<float>(v[i][1]), static_cast<float>(v[i][2])};
}

}  // namespace

VornMesh::VornMesh() { Init(); }
// A material that still has a library is left to it. One without a library belongs to the surfaces
// that point at it, and the last of them deletes it. After Release the pointers are null and
// nothing is counted twice.
VornMesh::~VornMesh() {
  FreeDeviceBuffers();
  for (VornSurface& s : surfaces) {
    if (!s.material) continue;
    --s.material->bound_surfaces;
    if (!s.material->library && s.material->bound_surfaces <= 0) delete s.material;
  }
}

void VornMesh::Init() {
  flags = 0;
  radius = 1.0f;
  lod_near = 0.0f;
  lod_far = 10000.0f;
  planes_to_test = 6;
}

// The reference points into the surface's vertex storage, so resizing that storage invalidates it.
// An index out of range gives an empty reference.
VornVertexRef VornMesh::Vertex(int s, int i) {
  if (s < 0 || s >= static_cast<int>(surfaces.size())) return {};
  VornSurface& surf = surfaces[static_cast<size_t>(s)];
  if (i < 0 || i >= surf.vertex_count) return {};
  return VornVertexRef(surf.vertices.data() + static_cast<size_t>(i) * VertexBytes(), Wide());
}

// Runs once per mesh; kPrepared keeps the stored placement from being baked in a second time.
int VornMesh::Prepare(uint32_t scene_flags) {
  if (flags & kPrepared) return 0;
  VornPlacement placement;
  placement.SetPosition(stored_position.x, stored_position.y, stored_position.z);
  placement.SetOrientation(stored_orientation.x, stored_orientation.y, stored_orientation.z);
  const bool movable = instance && (instance->flags & VornInstance::kMovable);
  for (size_t s = 0; s < surfaces.size(); ++s) {
    VornSurface& surf = surfaces[s];
    for (int i = 0; i < surf.vertex_count; ++i) {
      VornVertexRef v = Vertex(static_cast<int>(s), i);
      const VornVec3 p = PointD(v.Position(), placement.matrix);
      const VornVec3 n = DirD(v.Normal(), placement.matrix);
      // A movable instance keeps its vertices as they were loaded, since its placement can still
      // change.
      if (!movable) {
        v.SetPosition(p);
        v.SetNormal(n);
      }
      // Pair 1 keeps the authored coordinates, because BuildDeviceBuffers overwrites pair 0 with
      // scaled and shifted ones.
      float u, w;
      v.Uv(0, u, w);
      v.SetUv(1, u, w);
    }
    surf.current_frame = -1;
    surf.device_flags = surf.depth_bias > 0 ? 0x1000 : 0;
    if ((scene_flags & VornScene::kNoDevice) && surf.material) surf.material->flags |= VornMaterial::kNeverWanted;
  }
  if (Wide() && instance) {
    instance->SetPosition(0, 0, 0);
    instance->SetOrientation(0, 0, 0);
  }
  // The order matters: the oriented bounds measure their radius from the centre set here, and both
  // bounds and triangle data need the final vertex positions.
  ComputeBoundingBox(1);
  ComputeOrientedBounds();
  ComputeTriangleData();
  FlagCollisionMaterials();
  // The placement is now in the vertices or no longer used, so the stored copy goes back to zero.
  stored_position = {};
  stored_orientation = {};
  chosen_light_count = 0;
  flags |= kPrepared;
  return 0;
}

// Bit 0 of f asks for the centre to be updated as well. The radius is half the box diagonal: a 2 x
// 4 x 4 box gives 3.
void VornMesh::ComputeBoundingBox(uint32_t f) {
  double mn[3] = {1e12, 1e12, 1e12}, mx[3] = {-1e12, -1e12, -1e12};
  for (size_t s = 0; s < surfaces.size(); ++s)
    for (int i = 0; i < surfaces[s].vertex_count; ++i) {
      const VornVec3 p = Vertex(static_cast<int>(s), i).Position();
      const double c[3] = {p.x, p.y, p.z};
      for (int k = 0; k < 3; ++k) {
        mn[k] = std::min(mn[k], c[k]);
        mx[k] = std::max(mx[k], c[k]);
      }
    }
  SetCorners(corners, mn[0], mn[1], mn[2], mx[0], mx[1], mx[2]);
  // A mesh that is flat along any axis counts as having no extent, and TestVisibility then judges
  // it by distance alone.
  if (mn[0] != mx[0] && mn[1] != mx[1] && mn[2] != mx[2]) flags |= kHasExtent;
  else flags &= ~kHasExtent;
  if (f & 1)
    centre = {static_cast<float>((mn[0] + mx[0]) / 2), static_cast<float>((mn[1] + mx[1]) / 2),
              static_cast<float>((mn[2] + mx[2]) / 2)};
  const double hx = (mx[0] - mn[0]) / 2, hy = (mx[1] - mn[1]) / 2, hz = (mx[2] - mn[2]) / 2;
  radius = static_cast<float>(std::sqrt(hx * hx + hy * hy + hz * hz));
}

// Fits a box along the principal axes of the vertex cloud, found as eigenvectors of its
// covariance. It replaces the axis-aligned corners and needs the centre from ComputeBoundingBox.
void VornMesh::ComputeOrientedBounds() {
  double mean[3] = {0, 0, 0};
  long n = 0;
  for (size_t s = 0; s < surfaces.size(); ++s)
    for (int i = 0; i < surfaces[s].vertex_count; ++i, ++n) {
      const VornVec3 p = Vertex(static_cast<int>(s), i).Position();
      mean[0] += p.x;
      mean[1] += p.y;
      mean[2] += p.z;
    }
  // Without vertices the mean would divide by zero, so the earlier bounds stay.
  if (n == 0) return;
  for (double& m : mean) m /= static_cast<double>(n);
  double cov[3][3] = {};
  for (size_t s = 0; s < surfaces.size(); ++s)
    for (int i = 0; i < surfaces[s].vertex_count; ++i) {
      const VornVec3 p = Vertex(static_cast<int>(s), i).Position();
      const double d[3] = {p.x - mean[0], p.y - mean[1], p.z - mean[2]};
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) cov[a][b] += d[a] * d[b];
    }
  for (auto& row : cov)
    for (double& c : row) c /= static_cast<double>(n);
  double values[3], v[3][3];
  JacobiEigen3(cov, values, v);
  double mn[3] = {1e12, 1e12, 1e12}, mx[3] = {-1e12, -1e12, -1e12};
  double far2 = 0;
  for (size_t s = 0; s < surfaces.size(); ++s)
    for (int i = 0; i < surfaces[s].vertex_count; ++i) {
      const VornVec3 p = Vertex(static_cast<int>(s), i).Position();
      for (int k = 0; k < 3; ++k) {
        // Projects the position itself, not its offset from the mean, so turning the corners back
        // below needs no translation added.
        const double q = p.x * v[0][k] + p.y * v[1][k] + p.z * v[2][k];
        mn[k] = std::min(mn[k], q);
        mx[k] = std::max(mx[k], q);
      }
      const double dx = p.x - centre.x, dy = p.y - centre.y, dz = p.z - centre.z;
      far2 = std::max(far2, dx * dx + dy * dy + dz * dz);
    }
  VornVec3 local[8];
  SetCorners(local, mn[0], mn[1], mn[2], mx[0], mx[1], mx[2]);
  for (int c = 0; c < 8; ++c) {
    const double q[3] = {local[c].x, local[c].y, local[c].z};
    corners[c] = {static_cast<float>(v[0][0] * q[0] + v[0][1] * q[1] + v[0][2] * q[2]),
                  static_cast<float>(v[1][0] * q[0] + v[1][1] * q[1] + v[1][2] * q[2]),
                  static_cast<float>(v[2][0] * q[0] + v[2][1] * q[1] + v[2][2] * q[2])};
  }
  // The farthest vertex from the centre replaces the half diagonal, which gives a sphere that is
  // no larger and often tighter.
  radius = static_cast<float>(std::sqrt(far2));
}

// Expects valid surface, vertex and plane indices in the triangles; the plane index is used
// unchecked.
void VornMesh::ComputeTriangleData() {
  for (VornTriangle& t : triangles) {
    const VornVec3 a = Vertex(t.surface, t.v[0]).Position();
    const VornVec3 b = Vertex(t.surface, t.v[1]).Position();
    const VornVec3 c = Vertex(t.surface, t.v[2]).Position();
    const double third = 0.33333334f;
    t.centre = {static_cast<float>((static_cast<double>(a.x) + b.x + c.x) * third),
                static_cast<float>((static_cast<double>(a.y) + b.y + c.y) * third),
                static_cast<float>((static_cast<double>(a.z) + b.z + c.z) * third)};
    // Wide meshes use the farthest corner from the centre, others the full diagonal of the
    // triangle's box. Corners (0,0), (3,0) and (0,4) in a plane give about 2.85 and 5.
    if (Wide()) {
      double r2 = 0;
      for (const VornVec3& p : {a, b, c}) {
        const double dx = p.x - t.centre.x, dy = p.y - t.centre.y, dz = p.z - t.centre.z;
        r2 = std::max(r2, dx * dx + dy * dy + dz * dz);
      }
      t.radius = static_cast<float>(std::sqrt(r2));
    } else {
      const double dx = std::max({a.x, b.x, c.x}) - std::min({a.x, b.x, c.x});
      const double dy = std::max({a.y, b.y, c.y}) - std::min({a.y, b.y, c.y});
      const double dz = std::max({a.z, b.z, c.z}) - std::min({a.z, b.z, c.z});
      t.radius = static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
    }
    const VornVec4& pl = planes[t.plane];
    t.distance = static_cast<float>(static_cast<double>(a.x) * pl.x + static_cast<double>(a.y) * pl.y +
                                    static_cast<double>(a.z) * pl.z);
    // Picks the dominant axis of the plane normal, with ties going to z, then y. Codes run +x 0,
    // -x 1, +y 2, -y 3, +z 4, -z 5, so (0.6, 0, -0.8) gives 5.
    const float ax = std::fabs(pl.x), ay = std::fabs(pl.y), az = std::fabs(pl.z);
    if (az >= ay && az >= ax) t.axis = pl.z > 0 ? 4 : 5;
    else if (ay >= ax) t.axis = pl.y > 0 ? 2 : 3;
    else t.axis = pl.x > 0 ? 0 : 1;
  }
  // Built last, because it is handed the triangles with their centres and radii filled in.
  triangle_tree.Build(triangles);
}

// Marks materials that triangles use as wanted while they are still not loaded; materials met only
// on surfaces without triangles are not marked here.
void VornMesh::FlagCollisionMaterials() {
  for (const VornTriangle& t : triangles) {
    VornMaterial* m = surfaces[static_cast<size_t>(t.surface)].material;
    if (m && (m->flags & VornMaterial::kNotLoaded)) m->flags |= VornMaterial::kWanted;
  }
}

// Does nothing when buffers exist, and returns -1 as soon as one surface's buffers cannot be
// created or locked. Surfaces without vertices or indices are passed over.
int VornMesh::BuildDeviceBuffers() {
  if (flags & kDeviceBuffers) return 0;
  const bool movable = instance && (instance->flags & VornInstance::kMovable);
  for (size_t s = 0; s < surfaces.size(); ++s) {
    VornSurface& surf = surfaces[s];
    if (surf.vertex_count <= 0 || surf.index_count <= 0) continue;
    surf.device_flags |= movable ? 0x22 : 0x12;
    surf.device.buffer_flags = movable ? 0x22 : 0x12;
    surf.device.vertex_count = surf.vertex_count;
    surf.device.index_count = surf.index_count;
    if (gVornDevice.CreateMeshBuffers(&surf.device) != 0) return -1;
    if (gVornDevice.LockMeshBuffers(&surf.device, 12) != 0) return -1;
    uint8_t* dv = surf.device.locked_vertices;
    const VornMaterial* m = surf.material;
    // The material's opacity goes in the top byte: 0.5 becomes 127, or 0x7F000000. Clamping keeps
    // an odd value from spilling into other bits.
    const uint32_t alpha = m ? static_cast<uint32_t>(std::clamp(AlphaTimes255(m->diffuse[3]), 0, 255)) << 24 : 0;
    // Coordinate sets, one per stage in order, at most four.
    int stage_sets[8];
    int used_sets = 0;
    const size_t stage_count = m ? std::min<size_t>(m->stages.size(), 8) : 0;
    for (size_t k = 0; k < stage_count; ++k) {
      const VornTextureStage& st = m->stages[k];
      // Two stages can share a coordinate set only when their offsets and scales match exactly.
      auto same = [&](size_t j) {
        const VornTextureStage& o = m->stages[j];
        return o.u_offset == st.u_offset && o.v_offset == st.v_offset && o.u_scale == st.u_scale &&
               o.v_scale == st.v_scale;
      };
      int set = -1;
      // Narrow meshes reuse the set of any matching earlier stage; wide ones reuse set 0 only when
      // all earlier stages match. Stages with transforms A, B, A get sets 0, 1, 0 in a narrow mesh
      // and 0, 1, 2 in a wide one.
      if (!Wide()) {
        for (size_t j = 0; j < k && set < 0; ++j)
          if (same(j)) set = stage_sets[j];
      } else if (k > 0) {
        bool all_same = true;
        for (size_t j = 0; j < k; ++j) all_same = all_same && same(j);
        if (all_same) set = stage_sets[0];
      } else {
        set = -1;
      }
      // A vertex has room for four sets; a stage that needs a fifth gets -1 and no coordinates are
      // written for it.
      if (set < 0) set = used_sets < 4 ? used_sets++ : -1;
      stage_sets[k] = set;
      // This writes into the material, so other surfaces that share it see the same set numbers.
      if (set >= 0) const_cast<VornTextureStage&>(st).coord_set = set;
    }
    for (int i = 0; i < surf.vertex_count; ++i) {
      VornVertexRef v = Vertex(static_cast<int>(s), i);
      // The alpha is merged with OR, so bits already set in the vertex colour stay set.
      v.SetColour(v.Colour() | alpha);
      uint8_t* d = dv + static_cast<size_t>(i) * VornDevice::kMeshVertexBytes;
      const VornVec3 p = v.Position(), n = v.Normal();
      PutF(d + kDevPos, p.x);
      PutF(d + kDevPos + 4, p.y);
      PutF(d + kDevPos + 8, p.z);
      PutF(d + kDevNormal, n.x);
      PutF(d + kDevNormal + 4, n.y);
      PutF(d + kDevNormal + 8, n.z);
      const uint32_t colour = v.Colour();  // a surface without a material keeps it
      std::memcpy(d + kDevDiffuse, &colour, 4);
      std::memset(d + kDevSpecular, 0, 4);
      std::memset(d + kDevUv, 0, 32);
      float au, av;
      // Starting from pair 1 keeps a rebuild from transforming twice. With scale 2 and offset
      // 0.25, u = 0.5 gives 1.25; starting again from that would give 2.75.
      v.Uv(1, au, av);  // the authored pair
      for (size_t k = 0; k < stage_count; ++k) {
        const int set = stage_sets[k];
        if (set < 0) continue;
        const VornTextureStage& st = m->stages[k];
        const float u = au * st.u_scale + st.u_offset, w = av * st.v_scale + st.v_offset;
        PutF(d + kDevUv + 8 * set, u);
        PutF(d + kDevUv + 8 * set + 4, w);
        // Set 0 is also kept in the stored vertex, because UpdateDeformation sends pair 0 to the
        // device.
        if (set == 0) v.SetUv(0, u, w);
      }
      if (stage_count == 0) {
        PutF(d + kDevUv, au);
        PutF(d + kDevUv + 4, av);
      }
    }
    std::memcpy(surf.device.locked_indices, surf.indices.data(), static_cast<size_t>(surf.index_count) * 2);
    // Has to run before the unlock, while the locked pointers in surf.device can still be written
    // through.
    surf.Process(nullptr, 0);
    gVornDevice.UnlockMeshBuffers(&surf.device, 12);
    surf.device_flags |= VornSurface::kPositionsUploaded;
  }
  flags |= kDeviceBuffers | 0x1000000 | 0x20;
  return 0;
}

// The stored vertices and indices remain, so BuildDeviceBuffers can fill new buffers later.
int VornMesh::FreeDeviceBuffers() {
  if (!(flags & kDeviceBuffers)) return 0;
  for (VornSurface& s : surfaces) gVornDevice.FreeMeshBuffers(&s.device);
  flags &= ~kDeviceBuffers;
  return 0;
}

// Gives up each surface's hold on its material: through the library when there is one, otherwise
// by deleting it with its last surface. The binding count drops first, since the material may be
// gone after the release.
int VornMesh::Release() {
  for (VornSurface& s : surfaces) {
    if (s.material) {
      --s.material->bound_surfaces;
      if (s.material->library) s.material->library->ReleaseMaterial(s.material);
      else if (s.material->bound_surfaces <= 0) delete s.material;  // orphaned by its library
    }
    s.material = nullptr;
  }
  FreeDeviceBuffers();
  players.clear();
  chosen_light_count = 0;
  morph.reset();
  return 0;
}

// A value of -1 leaves that end of the range as it is.
void VornMesh::SetLodRange(float near_d, float far_d) {
  if (near_d != -1.0f) lod_near = near_d;
  if (far_d != -1.0f) lod_far = far_d;
}

// Accepts 0 to 15 and ignores anything else. Device flag 0x1000 follows whether the bias is
// nonzero, as in Prepare.
void VornMesh::SetDepthBias(int bias) {
  if (bias < 0 || bias > 15) return;
  for (VornSurface& s : surfaces) {
    s.depth_bias = static_cast<uint32_t>(bias);
    if (bias) s.device_flags |= 0x1000;
    else s.device_flags &= ~0x1000u;
  }
}

// Sets one of inside, outside or crossing for a sphere of the mesh's radius around c; without a
// view all three stay clear.
void VornMesh::TestVisibility(const VornView* view, const VornVec3& c, bool ignore_lod) {
  flags &= ~(kInside | kOutside | kCrossing);
  if (!view) return;
  const double dx = c.x - view->position.x, dy = c.y - view->position.y, dz = c.z - view->position.z;
  const float d = static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
  if (!(flags & kHasExtent)) {
    flags |= (lod_near < d && d < lod_far) ? kCrossing : kOutside;
    return;
  }
  const int n = std::clamp(planes_to_test, 0, VornView::kMaxPlanes);
  // The far distance is checked only when at least five planes are to be tested.
  if (n >= 5 && d - radius > view->far_clip) {
    flags |= kOutside;
    return;
  }
  // The near end is exclusive and the far end inclusive, so with ranges 0-50 and 50-100 at scale
  // 1, a distance of 50 falls in the first alone.
  if (!ignore_lod && (d > lod_far * view->detail_scale || d <= lod_near * view->detail_scale)) {
    flags |= kOutside;
    return;
  }
  for (int i = 0; i < n; ++i) {
    const VornPlane& p = view->planes[i];
    // s is the distance of the centre beyond the plane. For normal (0,0,1), distance 10 and centre
    // z = -12, s is 2: radius 1 is outside, radius 3 is crossing.
    const float s = -(p.normal.x * c.x + p.normal.y * c.y + p.normal.z * c.z) - p.distance;
    if (s > radius) {
      flags |= kOutside;
      return;
    }
    // Returns at the first plane crossed, so a later plane that would reject the sphere is not
    // tried; crossing means possibly visible.
    if (s > -radius) {
      flags |= kCrossing;
      return;
    }
  }
  flags |= kInside;
}

// Same outcome flags as TestVisibility, but from eight corners: all beyond one plane means
// outside, some means crossing.
void VornMesh::TestBox(const VornView* view, const VornVec3 c[8]) {
  flags &= ~(kInside | kOutside | kCrossing);
  if (!view) return;
  const int n = std::clamp(planes_to_test, 0, VornView::kMaxPlanes);
  for (int i = 0; i < n; ++i) {
    const VornPlane& p = view->planes[i];
    int out = 0;
    for (int k = 0; k < 8; ++k)
      if (-(p.normal.x * c[k].x + p.normal.y * c[k].y + p.normal.z * c[k].z) > p.distance) ++out;
    if (out == 8) {
      flags |= kOutside;
      return;
    }
    if (out > 0) {
      flags |= kCrossing;
      return;
    }
  }
  flags |= kInside;
}

// Poses the mesh for players that are flagged and have bones, optionally blends towards a morph
// target, relights the result and refits the bounds.
void VornMesh::UpdateDeformation() {
  for (const std::unique_ptr<VornAnimPlayer>& player : players) {
    if (!player || !(player->flags & 0x18000) || player->bones.empty()) continue;
    float factor = 0.0f;
    bool morphing = false;
    if (Wide() && morph && (flags & (0x10000 | 0x80000000u))) {
      morphing = true;
      // Flag 0x10000 runs the morph forwards and 0x80000000 backwards; forwards wins if both are
      // set.
      const bool forward = (flags & 0x10000) != 0;
      morph->time += forward ? frame_time : -frame_time;
      if (morph->time > morph->length) {
        // At the end, mode 1 jumps back to the start and stops, mode 2 holds the last shape, and
        // other modes turn round and run back to 0, where the morph stops.
        if (morph->mode == 1) {
          morph->time = 0;
          flags &= ~(0x10000u | 0x80000000u);
        } else {
          morph->time = morph->length;
          if (morph->mode != 2) flags = (flags & ~0x10000u) | 0x80000000u;
        }
      } else if (morph->time < 0) {
        morph->time = 0;
        flags &= ~(0x10000u | 0x80000000u);
      }
      // A zero length gives factor 0 instead of a division by zero. Time 0.5 of length 2 gives
      // 0.25, which takes a coordinate from 4 towards 8 to 5.
      factor = morph->length > 0 ? morph->time / morph->length : 0.0f;
    }
    double mn[3] = {1e12, 1e12, 1e12}, mx[3] = {-1e12, -1e12, -1e12};
    for (size_t s = 0; s < surfaces.size(); ++s) {
      VornSurface& surf = surfaces[s];
      uint8_t* dv = gVornDevice.LockVertexBuffer(&surf.device.vertices, 0, surf.device.first_vertex, surf.vertex_count);
      for (int i = 0; i < surf.vertex_count; ++i) {
        VornVertexRef v = Vertex(static_cast<int>(s), i);
        // A bone index past the end falls back to the last bone; narrow meshes follow bone 0
        // throughout.
        const size_t bone = Wide() ? std::min<size_t>(static_cast<size_t>(v.Bone()), player->bones.size() - 1) : 0;
        VornMatrix m;
        std::memcpy(m.m, player->bones[bone].matrix, sizeof(m.m));
        VornVec3 p = PointD(v.Position(), m);
        // Vertices with no counterpart in the target keep their posed position. The target's own
        // positions are used without the bone matrix.
        if (morphing && morph->target && s < morph->target->surfaces.size() &&
            i < morph->target->surfaces[s].vertex_count) {
          // The target's vertices are read 48 bytes apart.
          float t[3];
          std::memcpy(t, morph->target->surfaces[s].vertices.data() + static_cast<size_t>(i) * 48, 12);
          p = {p.x + (t[0] - p.x) * factor, p.y + (t[1] - p.y) * factor, p.z + (t[2] - p.z) * factor};
        }
        const VornVec3 n = DirD(v.Normal(), m);
        for (int k = 0; k < 3; ++k) {
          const double c = k == 0 ? p.x : k == 1 ? p.y : p.z;
          mn[k] = std::min(mn[k], c);
          mx[k] = std::max(mx[k], c);
        }
        // If the lock failed, the bounds are still gathered but nothing is written.
        if (!dv) continue;
        uint8_t* d = dv + static_cast<size_t>(i) * VornDevice::kMeshVertexBytes;
        PutF(d, p.x);
        PutF(d + 4, p.y);
        PutF(d + 8, p.z);
        PutF(d + 12, n.x);
        PutF(d + 16, n.y);
        PutF(d + 20, n.z);
        float u, w;
        v.Uv(0, u, w);
        PutF(d + kDevUv, u);
        PutF(d + kDevUv + 4, w);
      }
      if (!dv) continue;
      // LightModels takes no vertex pointer, so the locked block is lent through surf.device for
      // the call and the former pointer put back.
      uint8_t* held = surf.device.locked_vertices;
      surf.device.locked_vertices = dv;
      surf.LightModels(nullptr);
      surf.device.locked_vertices = held;
      gVornDevice.UnlockVertexBuffer(&surf.device.vertices);
    }
    // Fails when no vertex was visited, and the old bounds then stay. Otherwise an axis-aligned
    // box replaces the oriented one from Prepare.
    if (mn[0] <= mx[0]) {
      SetCorners(corners, mn[0], mn[1], mn[2], mx[0], mx[1], mx[2]);
      centre = {static_cast<float>((mn[0] + mx[0]) / 2), static_cast<float>((mn[1] + mx[1]) / 2),
                static_cast<float>((mn[2] + mx[2]) / 2)};
      const double hx = (mx[0] - mn[0]) / 2, hy = (mx[1] - mn[1]) / 2, hz = (mx[2] - mn[2]) / 2;
      radius = static_cast<float>(std::sqrt(hx * hx + hy * hy + hz * hz));
    }
    // Clears the one-time request; a player with 0x8000 set is posed again on the next call.
    player->flags &= ~0x10000u;
  }
}

// Locks just this surface's range of the vertex buffer. Pair it with UnlockVertices for the same
// surface; a bad surface index gives null.
uint8_t* VornMesh::LockVertices(int s, uint32_t lock_flags) {
  if (s < 0 || s >= static_cast<int>(surfaces.size())) return nullptr;
  VornSurface& surf = surfaces[static_cast<size_t>(s)];
  return gVornDevice.LockVertexBuffer(&surf.device.vertices, lock_flags, surf.device.first_vertex, surf.vertex_count);
}

void VornMesh::UnlockVertices(int s) {
  if (s < 0 || s >= static_cast<int>(surfaces.size())) return;
  gVornDevice.UnlockVertexBuffer(&surfaces[static_cast<size_t>(s)].device.vertices);
}

int VornMesh::GetVertexCount() const {
  int n = 0;
  for (const VornSurface& s : surfaces) n += s.vertex_count;
  return n;
}

// Treats the surfaces as one run of vertices: with 10 and 5 vertices, index 12 is vertex 2 of
// surface 1. On -1 the outputs are untouched.
int VornMesh::LocateVertex(int index, VornVertexRef* vertex, int* surface) {
  if (index < 0) return -1;
  for (size_t s = 0; s < surfaces.size(); ++s) {
    if (index < surfaces[s].vertex_count) {
      if (vertex) *vertex = Vertex(static_cast<int>(s), index);
      if (surface) *surface = static_cast<int>(s);
      return 0;
    }
    index -= surfaces[s].vertex_count;
  }
  return -1;
}

// A bad index leaves the outputs as they were, so callers should check the range or preset them.
void VornMesh::GetTriangle(int index, VornVec3* a, VornVec3* b, VornVec3* c) const {
  if (index < 0 || index >= GetTriangleCount()) return;
  const VornTriangle& t = triangles[static_cast<size_t>(index)];
  if (a) *a = Vertex(t.surface, t.v[0]).Position();
  if (b) *b = Vertex(t.surface, t.v[1]).Position();
  if (c) *c = Vertex(t.surface, t.v[2]).Position();
}

VornMaterial* VornMesh::GetTriangleMaterial(int index) const {
  if (index < 0 || index >= GetTriangleCount()) return nullptr;
  return surfaces[static_cast<size_t>(triangles[static_cast<size_t>(index)].surface)].material;
}

// Starts from fresh morph state, dropping earlier progress. The target is not copied, so it has to
// outlive its use here, and the morph moves only once a direction flag is set.
void VornMesh::SetMorphTarget(VornMesh* target) {
  morph = std::make_unique<VornMorph>();
  morph->target = target;
}

void VornMesh::ClearMorphTarget() { morph.reset(); }
