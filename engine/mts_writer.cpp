/*
 * Turns a mesh description into the bytes of an MTS file and offers helpers that fill such a
 * description. Surfaces come first: MtsBoxSurface makes one, and AddTriangle and AddAllTriangles
 * read the surfaces to append collision triangles with their planes. BuildMts writes the text tag
 * and the materials straight to the output, but assembles the mesh block in a vector of its own,
 * so that the offsets stored in it count from the start of that block. The block is appended once
 * it is complete.
 */
#include "common/byte_order.h"
#include "engine/mts_writer.h"

#include <cmath>
#include <cstring>

namespace {

struct Out {
  std::vector<uint8_t>& v;
  void Bytes(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    v.insert(v.end(), b, b + n);
  }
  void U16(uint32_t x) {
    uint8_t b[2];
    WriteU16(b, x);
    Bytes(b, 2);
  }
  void U32(uint32_t x) {
    uint8_t b[4];
    WriteU32(b, x);
    Bytes(b, 4);
  }
  void F32(float f) {
    uint8_t b[4];
    WriteF32(b, f);
    Bytes(b, 4);
  }
  // Copies at most field - 1 bytes, so longer text is cut and at least one zero ends it: in a
  // 16-byte field the 13-character version tag is followed by three zeros. The field must not be
  // 0, as field - 1 would wrap.
  void Text(const std::string& s, size_t field) {
    std::vector<uint8_t> buf(field, 0);
    std::memcpy(buf.data(), s.data(), std::min(s.size(), field - 1));
    Bytes(buf.data(), field);
  }
  void Zeros(size_t n) { v.insert(v.end(), n, 0); }
};


}  // namespace

// Surface `s` and its three vertices must already exist, as the indices are not checked here. The
// plane comes from the positions at the time of the call; moving a vertex later does not update
// it.
void MtsMeshDesc::AddTriangle(uint32_t s, uint16_t a, uint16_t b, uint16_t c) {
  const auto& vs = surfaces[s].vertices;
  const float* pa = vs[a].pos;
  const float* pb = vs[b].pos;
  const float* pc = vs[c].pos;
  const double e1[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
  const double e2[3] = {pc[0] - pa[0], pc[1] - pa[1], pc[2] - pa[2]};
  // Seen from the front a triangle runs clockwise: n = (c - a) x (b - a), which
  // is the engine's own cross(b - a, c - a). The hit tests' inside test needs it.
  double n[3] = {e2[1] * e1[2] - e2[2] * e1[1], e2[2] * e1[0] - e2[0] * e1[2], e2[0] * e1[1] - e2[1] * e1[0]};
  // With a = (0,0,0), b = (1,0,0) and c = (0,1,0) the product is (0,0,-1). A triangle without area
  // has length 0 and keeps a zero normal instead of being divided by zero.
  const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (len > 0)
    for (double& x : n) x /= len;
  planes.push_back({static_cast<float>(n[0]), static_cast<float>(n[1]), static_cast<float>(n[2])});
  MtsTriangleDesc t;
  t.v[0] = a;
  t.v[1] = b;
  t.v[2] = c;
  t.surface = s;
  // Each triangle pushes a plane of its own, even when it is coplanar with another, so its index
  // is that of the last plane.
  t.plane = static_cast<uint32_t>(planes.size() - 1);
  triangles.push_back(t);
}

// Appends to what is there: a second call would duplicate the triangles and planes of the first.
void MtsMeshDesc::AddAllTriangles() {
  // Comparing i + 2 with the size, rather than i with size - 2, keeps an empty list from wrapping.
  // One or two left-over indices are ignored: seven indices give the triples at 0 and 3.
  for (uint32_t s = 0; s < surfaces.size(); ++s)
    for (size_t i = 0; i + 2 < surfaces[s].indices.size(); i += 3)
      AddTriangle(s, surfaces[s].indices[i], surfaces[s].indices[i + 1], surfaces[s].indices[i + 2]);
}

MtsSurfaceDesc MtsBoxSurface(const float size[3], const float at[3], uint32_t material) {
  MtsSurfaceDesc surf;
  surf.material = material;
  const float h[3] = {size[0] / 2, size[1] / 2, size[2] / 2};
  // The corners are signs, scaled by half the size: size 2 at 5 gives 4 and 6. Faces do not share
  // vertices, because the normal differs from face to face.
  const int faces[6][4][3] = {{{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}},      {{-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}, {-1, -1, -1}},
                              {{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}},      {{-1, -1, 1}, {-1, -1, -1}, {1, -1, -1}, {1, -1, 1}},
                              {{1, -1, 1}, {1, 1, 1}, {-1, 1, 1}, {-1, -1, 1}},      {{-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}}};
  const float normals[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (int f = 0; f < 6; ++f) {
    // The index pattern below counts from the face's own first corner, so it is shifted by this
    // value; the third face starts at 8.
    const uint16_t first = static_cast<uint16_t>(surf.vertices.size());
    for (int k = 0; k < 4; ++k) {
      MtsVertex v;
      for (int a = 0; a < 3; ++a) {
        v.pos[a] = at[a] + static_cast<float>(faces[f][k][a]) * h[a];
        v.normal[a] = normals[f][a];
      }
      v.uv[0] = (k == 1 || k == 2) ? 1.0f : 0.0f;
      v.uv[1] = (k >= 2) ? 1.0f : 0.0f;
      surf.vertices.push_back(v);
    }
    // (c - a) x (b - a) points outward for this corner order.
    for (uint16_t i : {0, 2, 1, 0, 3, 2}) surf.indices.push_back(static_cast<uint16_t>(first + i));
  }
  return surf;
}

// Returns false with a reason in `error`, which may be null. After a failure `out` can already
// hold the tag and some materials, so its content counts only when the result is true.
bool BuildMts(const MtsMeshDesc& mesh, std::vector<uint8_t>& out, std::string* error) {
  out.clear();
  Out o{out};
  if (mesh.version != 410 && mesh.version != 420) {
    if (error) *error = "version must be 410 or 420";
    return false;
  }
  o.Text(mesh.version == 420 ? "VORN_MTS_4.20" : "VORN_MTS_4.10", 16);
  o.U32(static_cast<uint32_t>(mesh.materials.size()));
  for (const MtsMaterialDesc& m : mesh.materials) {
    if (m.name.empty() || m.name.size() > 31 || m.stages.size() > 8) {
      if (error) *error = "material name (1 to 31 characters) or stage count (at most 8) out of range: " + m.name;
      return false;
    }
    o.Text(m.name, 32);
    o.U32(m.flags);
    for (const float* c : {m.ambient, m.diffuse, m.specular, m.emissive})
      for (int k = 0; k < 4; ++k) o.F32(c[k]);
    o.U16(m.source_blend);
    o.U16(m.destination_blend);
    o.F32(m.power);
    o.U32(static_cast<uint32_t>(m.stages.size()));
    for (const MtsStageDesc& s : m.stages) {
      if (s.texture.size() > 31) {
        if (error) *error = "texture name longer than 31 characters: " + s.texture;
        return false;
      }
      o.Text(s.texture, 32);
      o.U32(s.flags);
      o.U32(static_cast<uint32_t>(s.mip_parameter));
      o.U32(static_cast<uint32_t>(s.frame_count));
      // Stage records vary in length: the frame list, its own length, the mode and the period are
      // present only for more than one frame. A reader must test the frame count before it goes
      // on.
      if (s.frame_count > 1) {
        o.U32(static_cast<uint32_t>(s.frame_list.size()));
        for (uint32_t f : s.frame_list) o.U32(f);
        o.U32(s.advance_mode);
        o.F32(s.period);
      }
      o.U32(s.type);
      o.U32(s.colour_op);
      o.U32(static_cast<uint32_t>(s.factor_percent));
      o.U32(static_cast<uint32_t>(s.coord_set));
      o.F32(s.u_offset);
      o.F32(s.v_offset);
      o.F32(s.u_scale);
      o.F32(s.v_scale);
      o.U32(s.colour);
      if (mesh.version == 420) o.U32(s.extra_word);
    }
  }
  // Mesh block: header, surface table, then each surface's vertices and indices
  // (padded to four bytes), triangles, planes and bones.
  const size_t base = out.size();
  // Bones decide the vertex format for the whole mesh: with any bone each vertex takes 64 bytes
  // and carries a bone number, otherwise 48.
  const bool wide = !mesh.bones.empty();
  const size_t stride = wide ? 64 : 48;
  std::vector<uint8_t> block(328, 0);
  WriteU32(&block[20], mesh.flags);
  WriteF32(&block[244], mesh.lod_near);
  WriteF32(&block[248], mesh.lod_far);
  WriteU32(&block[252], static_cast<uint32_t>(mesh.planes_to_test));
  for (int k = 0; k < 3; ++k) {
    WriteF32(&block[256 + 4 * static_cast<size_t>(k)], mesh.position[k]);
    WriteF32(&block[268 + 4 * static_cast<size_t>(k)], mesh.orientation[k]);
  }
  WriteU32(&block[280], static_cast<uint32_t>(mesh.surfaces.size()));
  WriteU32(&block[284], 328);
  // The whole surface table is reserved before any vertex is added, so entry s stays at 328 + 64 *
  // s while the data grows behind it. With one surface the vertices start at 392.
  block.resize(328 + 64 * mesh.surfaces.size(), 0);
  for (size_t s = 0; s < mesh.surfaces.size(); ++s) {
    const MtsSurfaceDesc& sd = mesh.surfaces[s];
    const size_t at = 328 + 64 * s;
    if (sd.material >= mesh.materials.size() || sd.vertices.size() > 65536) {
      if (error) *error = "surface material index or vertex count out of range";
      return false;
    }
    WriteU32(&block[at], sd.flags);
    WriteU32(&block[at + 4], sd.material);
    WriteU32(&block[at + 8], static_cast<uint32_t>(sd.vertices.size()));
    WriteU32(&block[at + 12], static_cast<uint32_t>(block.size()));
    WriteU32(&block[at + 60], sd.depth_bias);
    for (const MtsVertex& v : sd.vertices) {
      const size_t vat = block.size();
      block.resize(vat + stride, 0);
      for (int k = 0; k < 3; ++k) WriteF32(&block[vat + 4 * static_cast<size_t>(k)], v.pos[k]);
      // The wide vertex has its bone number at 24, which pushes the later fields back. Both
      // coordinate pairs get the same values, and the second ends exactly at the stride.
      const size_t normal_at = wide ? 28 : 12, colour_at = wide ? 40 : 24, uv_at = wide ? 48 : 32;
      for (int k = 0; k < 3; ++k) WriteF32(&block[vat + normal_at + 4 * static_cast<size_t>(k)], v.normal[k]);
      if (wide) block[vat + 24] = v.bone;
      WriteU32(&block[vat + colour_at], v.colour);
      for (int pair = 0; pair < 2; ++pair) {
        WriteF32(&block[vat + uv_at + 8 * static_cast<size_t>(pair)], v.uv[0]);
        WriteF32(&block[vat + uv_at + 8 * static_cast<size_t>(pair) + 4], v.uv[1]);
      }
    }
    WriteU32(&block[at + 16], static_cast<uint32_t>(sd.indices.size()));
    WriteU32(&block[at + 20], static_cast<uint32_t>(block.size()));
    for (uint16_t i : sd.indices) {
      if (i >= sd.vertices.size()) {
        if (error) *error = "index past the surface's vertices";
        return false;
      }
      block.resize(block.size() + 2);
      WriteU16(&block[block.size() - 2], i);
    }
    // Rounds the size up to a multiple of four: three indices after offset 392 end at 398, and the
    // next data starts at 400.
    block.resize((block.size() + 3) & ~static_cast<size_t>(3), 0);
  }
  WriteU32(&block[288], static_cast<uint32_t>(mesh.triangles.size()));
  WriteU32(&block[292], static_cast<uint32_t>(block.size()));
  // Surface and plane numbers are copied as given, so they must already name existing entries;
  // AddTriangle sets the plane number itself.
  for (const MtsTriangleDesc& t : mesh.triangles) {
    const size_t at = block.size();
    block.resize(at + 36, 0);
    for (int k = 0; k < 3; ++k) WriteU16(&block[at + 2 * static_cast<size_t>(k)], t.v[k]);
    WriteU32(&block[at + 8], t.surface);
    WriteU32(&block[at + 12], t.plane);
  }
  WriteU32(&block[300], static_cast<uint32_t>(block.size()));
  for (const auto& p : mesh.planes) {
    const size_t at = block.size();
    block.resize(at + 16, 0);
    for (int k = 0; k < 3; ++k) WriteF32(&block[at + 4 * static_cast<size_t>(k)], p[static_cast<size_t>(k)]);
  }
  WriteU32(&block[304], static_cast<uint32_t>(mesh.bones.size()));
  WriteU32(&block[308], static_cast<uint32_t>(block.size()));
  // A bone takes 4 bytes of track, 64 of matrix and 68 of name. The name is cut at 67 bytes so
  // that a zero still ends it.
  for (const MtsBoneDesc& b : mesh.bones) {
    const size_t at = block.size();
    block.resize(at + 136, 0);
    WriteU32(&block[at], static_cast<uint32_t>(b.track));
    for (int k = 0; k < 16; ++k) WriteF32(&block[at + 4 + 4 * static_cast<size_t>(k)], b.matrix[k]);
    std::memcpy(block.data() + at + 68, b.name.data(), std::min<size_t>(b.name.size(), 67));
  }
  (void)base;
  out.insert(out.end(), block.begin(), block.end());
  return true;
}
