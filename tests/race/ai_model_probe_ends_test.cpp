// The collision probe ends the set-up takes from the car's graphics when the vehicle
// file gives none: box meshes for the body, the wheels and the wings, written by the
// MTS writer and read back by the engine, under every "FeelerFlags" value with the
// profile's "Feeler Adjustments" off and on. tests/race/probe_ends_check.py works the
// same ends out with numpy from the same vertex lists.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/instance.h"
#include "engine/mesh.h"
#include "engine/mts_writer.h"
#include "engine/scene.h"
#include "shell/plrfile.h"
#include "tests/race/ai_car_fixture.h"
#include "tests/support/test_support.h"

namespace {

// A box of the given size centred on `at`, as the mesh tools write one.
MtsMeshDesc Box(const float size[3], const float at[3]) {
  MtsMeshDesc m;
  m.version = 420;
  MtsMaterialDesc mat;
  mat.name = "CARBODY";
  m.materials.push_back(mat);
  MtsSurfaceDesc s;
  for (int k = 0; k < 8; ++k) {
    MtsVertex v;
    for (int c = 0; c < 3; ++c) v.pos[c] = at[c] + ((k >> c) & 1 ? 0.5f : -0.5f) * size[c];
    s.vertices.push_back(v);
  }
  s.indices = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4, 2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
  m.surfaces.push_back(s);
  m.AddAllTriangles();
  return m;
}

class AIModelProbeEnds : public racetest::AICarTest {
 protected:
  void SetUp() override {
    AICarTest::SetUp();
    VornEngine::ResetForTest();
    scene_ = std::make_unique<VornScene>();
    VornEngine::LinkScene(scene_.get());
  }
  void TearDown() override {
    meshes_.clear();
    VornEngine::UnlinkScene(scene_.get());
    scene_.reset();
    VornEngine::ResetForTest();
    AICarTest::TearDown();
  }
  // Writes the box, reads it back through the engine and keeps its vertex positions.
  void AddInstance(int32_t kind, const float size[3], const float at[3], const float offset[3]) {
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(BuildMts(Box(size, at), bytes, &error)) << error;
    VornInstance reader;
    VornMesh* read = nullptr;
    ASSERT_EQ(reader.ReadMts(bytes.data(), bytes.size(), &read), 0);
    std::unique_ptr<VornMesh> mesh(read);
    std::vector<float>& v = vertices_[kind];
    for (const VornSurface& s : mesh->surfaces)
      for (int i = 0; i < s.vertex_count; ++i) {
        float p[3];
        std::memcpy(p, &s.vertices[static_cast<size_t>(i * mesh->VertexBytes())], sizeof p);
        v.insert(v.end(), p, p + 3);
      }
    meshes_.push_back(std::move(mesh));
    VehicleGraphics::Instance& in = d->graphics.instances[kind];
    in.present = true;
    for (int c = 0; c < 3; ++c) in.offset[c] = offset[c];
    in.vertices = reinterpret_cast<const float(*)[3]>(v.data());
    in.vertexCount = static_cast<int32_t>(v.size() / 3);
  }

  std::unique_ptr<VornScene> scene_;
  std::vector<std::unique_ptr<VornMesh>> meshes_;
  std::vector<float> vertices_[VehicleGraphics::kInstances];
};

TEST_F(AIModelProbeEnds, FromTheGraphicsUnderEveryFlagAgreeWithNumpy) {
  // A body 1.8 x 1.2 x 4.6 above the origin; wheels reaching past its sides; a front
  // wing short of its nose (a front corner takes the wing's z, not the body's) and a
  // rear wing above its tail.
  const float body[3] = {1.8f, 1.2f, 4.6f}, body_at[3] = {0.0f, 0.6f, 0.0f}, zero[3] = {};
  const float wheel[3] = {0.25f, 0.66f, 0.66f};
  const float front_wing[3] = {1.7f, 0.1f, 0.4f}, front_wing_at[3] = {0.0f, 0.15f, 0.0f};
  const float front_wing_offset[3] = {0.0f, 0.0f, -2.0f};
  const float rear_wing[3] = {1.6f, 0.1f, 0.3f}, rear_wing_offset[3] = {0.0f, 1.3f, 2.2f};
  AddInstance(VehicleGraphics::kBody, body, body_at, zero);
  for (int i = 0; i < 4; ++i) {
    const float offset[3] = {i % 2 == 0 ? 0.85f : -0.85f, 0.33f, i < 2 ? -1.4f : 1.4f};
    AddInstance(VehicleGraphics::kWheelFL + i, wheel, zero, offset);
  }
  AddInstance(VehicleGraphics::kFrontWing, front_wing, front_wing_at, front_wing_offset);
  AddInstance(VehicleGraphics::kRearWing, rear_wing, zero, rear_wing_offset);
  for (int c = 0; c < 3; ++c) {
    d->graphics.bodyMin[c] = body_at[c] - body[c] / 2;
    d->graphics.bodyMax[c] = body_at[c] + body[c] / 2;
  }

  std::string out;
  char line[256];
  for (int k = 0; k < VehicleGraphics::kInstances; ++k) {
    const VehicleGraphics::Instance& in = d->graphics.instances[k];
    std::snprintf(line, sizeof line, "instance %d %.9g %.9g %.9g", k, static_cast<double>(in.offset[0]),
                  static_cast<double>(in.offset[1]), static_cast<double>(in.offset[2]));
    out += line;
    for (float x : vertices_[k]) std::snprintf(line, sizeof line, " %.9g", static_cast<double>(x)), out += line;
    out += "\n";
  }
  std::snprintf(line, sizeof line, "bounds %.9g %.9g %.9g %.9g %.9g %.9g\n", static_cast<double>(d->graphics.bodyMin[0]),
                static_cast<double>(d->graphics.bodyMin[1]), static_cast<double>(d->graphics.bodyMin[2]),
                static_cast<double>(d->graphics.bodyMax[0]), static_cast<double>(d->graphics.bodyMax[1]),
                static_cast<double>(d->graphics.bodyMax[2]));
  out += line;
  for (int flags : {0, 1, 2, 4, 8, 15})
    for (int adjust : {0, 1}) {
      params->feelerFlags = flags;
      gPlayerFile.feelerAdjustments.value = adjust;
      Run();
      const float* bo = d->bodyOffset_m;
      std::snprintf(line, sizeof line, "case %d %d %.9g %.9g %.9g %d %.9g %.9g", flags, adjust, static_cast<double>(bo[0]),
                    static_cast<double>(bo[1]), static_cast<double>(bo[2]), d->wingProbe ? 1 : 0,
                    static_cast<double>(d->probeHalfSize), static_cast<double>(d->bodyRadius));
      out += line;
      for (const float* e : d->probeEnds)
        for (int c = 0; c < 3; ++c) std::snprintf(line, sizeof line, " %.9g", static_cast<double>(e[c])), out += line;
      out += "\n";
    }
  const std::string file = dir.Join("probe_ends.txt");
  ASSERT_TRUE(swtest::WriteFile(file, out));
  std::string report;
  EXPECT_EQ(swtest::RunCommand("/usr/bin/python3 '" + swtest::SourceDir() + "/tests/race/probe_ends_check.py' '" + file +
                                   "' 2>&1",
                               &report),
            0)
      << report;
}

}  // namespace
