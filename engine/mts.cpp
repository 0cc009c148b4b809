// Reading MTS mesh files (layout in engine/mesh.h and engine/material.h) into
// native records. Every count, offset and index is checked against the data;
// the reader's position is local to each load.
#include <cstring>
#include <memory>

#include "common/byte_order.h"
#include "common/owned_string.h"
#include "engine/instance.h"
#include "engine/mas.h"
#include "engine/material.h"
#include "engine/mesh.h"
#include "engine/scene.h"

namespace {

// Turns an MTS file into a mesh attached to an instance. LoadMeshFile finds and reads the file,
// ReadMts checks the version and handles the materials, and ParseMeshBlock builds the native
// records from the bytes that follow them. The material block is read twice from offset 16: into a
// temporary library that resolves the file's material indices, then into the scene's library,
// whose materials the surfaces end up pointing to. The mesh block starts where the first pass
// stopped, so that pass has to come first.
constexpr char kVersion420[] = "VORN_MTS_4.20";
constexpr char kVersion410[] = "VORN_MTS_4.10";

// Copying the bytes avoids a misaligned or aliased float read, since file offsets need not be
// multiples of four.
float F32At(const uint8_t* p) {
  float f;
  std::memcpy(&f, p, 4);
  return f;
}
VornVec3 Vec3At(const uint8_t* p) { return {F32At(p), F32At(p + 4), F32At(p + 8)}; }

// True when [offset, offset + count * stride) lies inside `len`.
bool Inside(uint64_t offset, uint64_t count, uint64_t stride, uint64_t len) {
  // Testing the offset first keeps the subtraction from wrapping, and dividing instead of
  // multiplying avoids overflow for huge counts. With len 1000, offset 900 and stride 48, 100 / 48
  // gives 2, so a count of 3 is refused.
  return offset <= len && count <= (len - offset) / (stride ? stride : 1);
}

int Fail(const char* text) {
  VornEngine::SetLastEngineError(-1, "%s", text);
  return -1;
}

// Parses the mesh block into `mesh`; the surfaces keep their file material index.
int ParseMeshBlock(const uint8_t* b, size_t len, VornMesh& mesh) {
  constexpr const char* kBad = "Error reading mesh file: offsets or counts outside the mesh block";
  // The fixed-offset header reads below have no checks of their own and rely on this one.
  if (len < mts::kHeaderBytes) return Fail("Error reading mesh file");
  mesh.Init();
  mesh.flags = ReadU32(b + 20) & ~0x20u;
  // Run-time bits of the file are not trusted: buffers, preparation, caches.
  mesh.flags &= ~(VornMesh::kPrepared | VornMesh::kDeviceBuffers | 0x1000000u | VornMesh::kWorldCentre |
                  VornMesh::kWorldCorners | VornMesh::kWideVertices);
  mesh.radius = F32At(b + 24);
  for (int i = 0; i < 8; ++i) mesh.corners[i] = Vec3At(b + 28 + 12 * i);
  mesh.centre = Vec3At(b + 220);
  mesh.lod_near = F32At(b + 244);
  mesh.lod_far = F32At(b + 248);
  mesh.planes_to_test = static_cast<int32_t>(ReadU32(b + 252));
  mesh.stored_position = Vec3At(b + 256);
  mesh.stored_orientation = Vec3At(b + 268);
  const uint32_t surface_count = ReadU32(b + 280), surface_off = ReadU32(b + 284);
  const uint32_t tri_count = ReadU32(b + 288), tri_off = ReadU32(b + 292);
  const uint32_t plane_off = ReadU32(b + 300), bone_count = ReadU32(b + 304), bone_off = ReadU32(b + 308);
  if (!Inside(surface_off, surface_count, mts::kSurfaceBytes, len) || !Inside(tri_off, tri_count, mts::kTriangleBytes, len) ||
      !Inside(bone_off, bone_count, mts::kBoneBytes, len))
    return Fail(kBad);
  // The wide bit was cleared above and is derived from the bone count alone. It must be set before
  // VertexBytes is asked for the stride: 64 bytes with bones, 48 without.
  if (bone_count > 0) mesh.flags |= VornMesh::kWideVertices;
  const int stride = mesh.VertexBytes();
  mesh.surfaces.resize(surface_count);
  for (uint32_t s = 0; s < surface_count; ++s) {
    const uint8_t* p = b + surface_off + static_cast<size_t>(s) * mts::kSurfaceBytes;
    VornSurface& surf = mesh.surfaces[s];
    surf.flags = ReadU32(p);
    surf.material_index = ReadU32(p + 4);
    const uint32_t vcount = ReadU32(p + 8), voff = ReadU32(p + 12), icount = ReadU32(p + 16), ioff = ReadU32(p + 20);
    surf.depth_bias = ReadU32(p + 60) & 0xF;
    // Indices are 16 bits wide, so 65536 vertices (0 to 65535) are the most a surface can address.
    if (!Inside(voff, vcount, static_cast<uint64_t>(stride), len) || !Inside(ioff, icount, 2, len) ||
        vcount > 65536)
      return Fail(kBad);
    surf.vertex_count = static_cast<int>(vcount);
    surf.vertices.assign(b + voff, b + voff + static_cast<size_t>(vcount) * stride);
    surf.index_count = static_cast<int>(icount);
    surf.indices.resize(icount);
    for (uint32_t i = 0; i < icount; ++i) {
      surf.indices[i] = ReadU16(b + ioff + 2 * i);
      // A surface without vertices therefore accepts no indices at all.
      if (surf.indices[i] >= vcount) return Fail(kBad);
    }
    // The back pointer stays good after loading because ReadMts keeps the mesh on the heap and
    // hands over only the pointer.
    surf.mesh = &mesh;
  }
  // The number of planes is taken from the triangles as the highest plane index plus one: indices
  // 0, 5 and 2 give 6 planes, and no triangles give none.
  uint32_t plane_count = 0;
  mesh.triangles.resize(tri_count);
  for (uint32_t t = 0; t < tri_count; ++t) {
    const uint8_t* p = b + tri_off + static_cast<size_t>(t) * mts::kTriangleBytes;
    VornTriangle& tri = mesh.triangles[t];
    for (int k = 0; k < 3; ++k) tri.v[k] = ReadU16(p + 2 * k);
    const uint32_t surface = ReadU32(p + 8);
    tri.plane = ReadU32(p + 12);
    // Widening before adding one stops plane index 0xFFFFFFFF from wrapping to a count of 0 and
    // passing. The surface test must precede the vertex check below, which indexes the surfaces
    // with it.
    if (surface >= surface_count || !Inside(plane_off, static_cast<uint64_t>(tri.plane) + 1, mts::kPlaneBytes, len))
      return Fail(kBad);
    tri.surface = static_cast<int>(surface);
    for (int k = 0; k < 3; ++k)
      if (tri.v[k] >= mesh.surfaces[surface].vertex_count) return Fail(kBad);
    plane_count = std::max(plane_count, tri.plane + 1);
  }
  mesh.planes.resize(plane_count);
  for (uint32_t i = 0; i < plane_count; ++i) {
    const uint8_t* p = b + plane_off + static_cast<size_t>(i) * mts::kPlaneBytes;
    mesh.planes[i] = {F32At(p), F32At(p + 4), F32At(p + 8), F32At(p + 12)};
  }
  mesh.bones.resize(bone_count);
  for (uint32_t i = 0; i < bone_count; ++i) {
    const uint8_t* p = b + bone_off + static_cast<size_t>(i) * mts::kBoneBytes;
    VornBone& bone = mesh.bones[i];
    bone.track = static_cast<int32_t>(ReadU32(p));
    std::memcpy(bone.matrix, p + 4, 64);
    // A name may fill all 68 bytes without a terminator, hence the extra 69th byte.
    std::memcpy(bone.name, p + 68, 68);
    bone.name[68] = '\0';
  }
  return 0;
}

}  // namespace

// Returns 0 and gives the caller ownership of the mesh in *out; on -1, *out is left untouched.
int VornInstance::ReadMts(const uint8_t* data, size_t size, VornMesh** out) {
  if (!data || size < 16) return -1;  // a short read fails without a message
  int version = 0;
  // Fourteen bytes take in the terminating zero, so a longer version text with the same beginning
  // does not match.
  if (std::memcmp(data, kVersion420, 14) == 0) version = 420;
  else if (std::memcmp(data, kVersion410, 14) == 0) version = 410;
  if (!version) return Fail("Wrong MTS version");
  ByteReader r(data, size);
  r.Seek(16);
  VornMaterialLib temp;
  if (temp.ReadMaterialBlock(r, this, version) != 0) return -1;
  const size_t block_start = r.Tell();
  // The material block goes into the library of the first scene of the
  // engine's list (on the server the track scene, which the cars share).
  VornScene* target = engine_scenes::First();
  if (!target || !target->matlib) return Fail("Error reading scene global matlib");
  ByteReader again(data, size);
  again.Seek(16);
  if (target->matlib->ReadMaterialBlock(again, this, version) != 0) return Fail("Error reading scene global matlib");
  auto mesh = std::make_unique<VornMesh>();
  if (ParseMeshBlock(data + block_start, size - block_start, *mesh) != 0)
    return -1;
  // Bind each surface to the scene material of its file material's name.
  for (VornSurface& s : mesh->surfaces) {
    // Only the low 16 bits select the material: 0x00020003 means entry 3. The match in the scene's
    // library is by name, because positions there need not agree with the file's.
    VornMaterial* local = temp.GetMaterial(s.material_index & 0xFFFF);
    VornMaterial* shared = local ? target->matlib->FindSameName(local) : nullptr;
    if (!shared) return Fail("Surface / mat lib mismatch");
    s.material = shared;
    // Counts surfaces, not meshes: three surfaces sharing one material add 3.
    ++shared->bound_surfaces;
    // A surface with neither the per-face nor the per-vertex lighting bit gets 0x4, so 0x100
    // becomes 0x104 while 0x2 stays as it is.
    if (!(s.flags & 0x3)) s.flags |= 0x4;
    for (const VornTextureStage& st : shared->stages) {
      // One stage with several frames and neither 0x6 bit set is enough to mark the whole mesh: 8
      // frames with mode 1 do, with mode 2 they do not.
      if (st.frame_count > 1 && !(st.advance_mode & 0x6)) mesh->flags |= VornMesh::kAutoAnimated;
      if (st.type & 0x200000) mesh->flags |= VornMesh::kSpecialMaterial;
    }
    if (shared->flags & 0x40) mesh->flags |= VornMesh::kSpecialMaterial;
  }
  Invalidate();
  ClearFlagsDeep(0, 0x20, false);
  *out = mesh.release();
  return 0;
}

int VornInstance::LoadMeshFile(const char* file) {
  char upper[256] = {};
  CopyBounded(upper, file ? file : "", sizeof(upper) - 1);
  EngineUpper(upper);
  // A null or empty name is refused here; otherwise "MTS" may stand anywhere in the upper-cased
  // name, not just at its end.
  if (!upper[0] || !std::strstr(upper, "MTS")) {
    VornEngine::SetLastEngineError(-1, "Illegal mesh file name %s", upper);
    return -1;
  }
  std::vector<uint8_t> bytes;
  FoundFile found;
  if (VornEngine::LocateFile(upper, found) != 0) {
    VornEngine::SetLastEngineError(-1, "Could not locate mesh file %s", upper);
    return -1;
  }
  if (VornEngine::ReadFoundFile(found, upper, bytes) != 0) return -1;  // a short read: no message of the reader's own
  VornMesh* mesh = nullptr;
  if (ReadMts(bytes.data(), bytes.size(), &mesh) != 0) {
    // The reader's message is copied out before the new error is set, so the file name can be
    // added to it.
    const std::string text = std::string(VornEngine::LastErrorText()) + " for file " + upper;
    VornEngine::SetLastEngineError(-1, "%s", text.c_str());
    return -1;
  }
  mesh->instance = this;
  // Only a movable instance takes its placement from the file; others sit at the origin without
  // rotation.
  if (flags & kMovable) {
    SetPosition(mesh->stored_position.x, mesh->stored_position.y, mesh->stored_position.z);
    SetOrientation(mesh->stored_orientation.x, mesh->stored_orientation.y, mesh->stored_orientation.z);
  } else {
    SetPosition(0, 0, 0);
    SetOrientation(0, 0, 0);
  }
  // The mesh is passed in explicitly because it joins the instance only with the append that
  // follows.
  UpdateTransform(nullptr, mesh);
  AppendMesh(mesh);
  return 0;
}
