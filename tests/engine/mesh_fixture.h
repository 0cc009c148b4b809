// Helpers for the mesh, material and instance tests: a scene in the engine's
// list, small meshes written by the MTS writer, and an open server display.
#pragma once
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/instance.h"
#include "engine/material.h"
#include "engine/mesh.h"
#include "engine/mts_writer.h"
#include "engine/scene.h"
#include "tests/engine/engine_fixture.h"

class MeshTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    scene_ = std::make_unique<VornScene>();
    VornEngine::LinkScene(scene_.get());
  }
  void TearDown() override {
    scene_.reset();
    EngineTest::TearDown();
  }
  void OpenDisplay() {
    ASSERT_EQ(VornEngine::Create(&engine_, nullptr, 0, 0, 0), 0);
    ASSERT_EQ(VornEngine::SetDisplayMode(0, 640, 480, 8, 0x1, 0), 0);
  }
  static MtsVertex V(float x, float y, float z, float u = 0, float v = 0) {
    MtsVertex out;
    out.pos[0] = x;
    out.pos[1] = y;
    out.pos[2] = z;
    out.uv[0] = u;
    out.uv[1] = v;
    return out;
  }
  // One triangle (0,0,0) (1,0,0) (0,0,1) and a second off the plane, one material.
  static MtsMeshDesc SmallMesh(const std::string& material = "ROAD", int version = 420) {
    MtsMeshDesc m;
    m.version = version;
    MtsMaterialDesc mat;
    mat.name = material;
    MtsStageDesc st;
    st.texture = "ASPHALT.TGA";
    st.factor_percent = 40;
    st.colour = 0x02FF00FF;
    mat.stages.push_back(st);
    m.materials.push_back(mat);
    MtsSurfaceDesc s;
    s.vertices = {V(0, 0, 0), V(1, 0, 0), V(0, 0, 1), V(0, 2, 0)};
    s.indices = {0, 2, 1, 0, 1, 3};
    m.surfaces.push_back(s);
    m.AddAllTriangles();
    return m;
  }
  bool WriteMesh(const std::string& file, const MtsMeshDesc& m) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!BuildMts(m, bytes, &error)) return false;
    WriteBytes(file, bytes);
    return true;
  }
  // A loose instance of the scene with the mesh file loaded; null on failure.
  VornInstance* Load(const std::string& file, uint32_t instance_flags = 0, const char* name = "OBJ") {
    auto* i = new VornInstance();
    i->flags = instance_flags;
    scene_->AppendLoose(i);
    if (i->Load(name, file.c_str()) != 0) {
      scene_->UnlinkLoose(i);
      delete i;
      return nullptr;
    }
    return i;
  }

  // A bone record whose matrix is the identity.
  static VornBone IdentityBone() {
    VornBone b;
    const VornMatrix id = VornMatrix::Identity();
    std::memcpy(b.matrix, id.m, sizeof(b.matrix));
    return b;
  }

  std::unique_ptr<VornScene> scene_;
  VornEngine* engine_ = nullptr;
};

// Python (numpy as np): dist(points, pix), the signed distance of pixels from the
// convex hull of screen points, positive outside; for picture checks.
inline constexpr const char* kHullDistancePy = R"(
def hull(P):
    P = sorted(map(tuple, P))
    def half(pts):
        out = []
        for q in pts:
            while len(out) >= 2 and np.cross(np.subtract(out[-1], out[-2]), np.subtract(q, out[-2])) <= 0:
                out.pop()
            out.append(q)
        return out
    lo, hi = half(P), half(P[::-1])
    return np.array(lo[:-1] + hi[:-1])
def dist(points, pix):
    h = hull(points)
    e = np.roll(h, -1, 0) - h
    n = np.stack([e[:, 1], -e[:, 0]], 1) / np.linalg.norm(e, axis=1)[:, None]
    return ((pix[:, None, :] - h[None]) * n[None]).sum(2).max(1)
)";
