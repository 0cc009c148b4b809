// Fixture of the collision-world and search-grid tests: fresh managers, the race
// field's call recorder and a small scene of boxes written with the MTS writer.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/trace.h"
#include "engine/instance.h"
#include "engine/mesh.h"
#include "engine/mts_writer.h"
#include "engine/scene.h"
#include "tests/engine/engine_fixture.h"
#include "tests/race/race_fixture.h"
#include "tests/support/reset_managers.h"

namespace racetest {

// Owns one linked scene for each test and records the race steps in calls. The raw pointers it
// returns stay tied to that scene.
class WorldSceneTest : public EngineTest {
 protected:
  // Bits for the flags argument of AddMesh and AddBox; they are translated there and are not the
  // instance's own flag values.
  static constexpr uint32_t kCollTarget = 1, kMovable = 2;
  using V3 = std::array<float, 3>;

  void SetUp() override {
    EngineTest::SetUp();
    swtest::ResetAllManagers();
    race::SetStepProbe([this](const char* name, int32_t car) { calls.push_back({name, car}); });
    ResetScene();
  }
  void TearDown() override {
    // The scene is unlinked before it is destroyed, so the engine never holds a link to a freed
    // scene, and the engine itself is torn down last.
    if (scene_) VornEngine::UnlinkScene(scene_.get());
    scene_.reset();
    swtest::ResetAllManagers();
    EngineTest::TearDown();
  }
  void ResetScene() {
    if (scene_) VornEngine::UnlinkScene(scene_.get());
    scene_.reset();
    scene_ = std::make_unique<VornScene>();
    VornEngine::LinkScene(scene_.get());
  }
  VornScene* scene() { return scene_.get(); }

  // An axis-aligned box of `size` whose vertices are centred on `centre` in the
  // instance's frame, the instance at `at`.
  static MtsMeshDesc BoxMesh(const V3& size, const V3& centre) {
    MtsMeshDesc m;
    MtsMaterialDesc mat;
    mat.name = "WALL";
    m.materials.push_back(mat);
    MtsSurfaceDesc s;
    for (int k = 0; k < 8; ++k) {
      MtsVertex v;
      // Bits 0, 1 and 2 of k choose the side in x, y and z, so vertex 5 is at +x, -y, +z.
      for (int c = 0; c < 3; ++c) v.pos[c] = centre[static_cast<size_t>(c)] + ((k >> c) & 1 ? 0.5f : -0.5f) * size[static_cast<size_t>(c)];
      s.vertices.push_back(v);
    }
    // Two triangles for each face, wound so that their normals point outwards by the right-hand
    // rule.
    s.indices = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4, 2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    m.surfaces.push_back(s);
    m.AddAllTriangles();
    return m;
  }
  VornInstance* AddMesh(const char* name, const MtsMeshDesc& mesh, const V3& at, uint32_t flags) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(BuildMts(mesh, bytes, &error)) << error;
    const std::string file = std::string(name) + ".MTS";
    WriteBytes(file, bytes);
    auto* in = new VornInstance();
    // The instance is handed to the scene before it loads, and the fixture does not delete it.
    scene_->AppendLoose(in);
    EXPECT_EQ(in->Load(name, file.c_str()), 0) << VornEngine::LastErrorText();
    // The engine spells names in capitals; the name as given, for the prefix tests.
    std::strncpy(in->name, name, sizeof in->name - 1);
    in->SetPosition(at[0], at[1], at[2]);
    // The search grid and collision world read these flags from the scene, so boxes meant for them
    // must be added before Build.
    in->SetCollTarget((flags & kCollTarget) != 0);
    if (flags & kMovable) in->flags |= VornInstance::kMovable;
    return in;
  }
  VornInstance* AddBox(const char* name, const V3& size, const V3& at, uint32_t flags, const V3& centre = {0, 0, 0}) {
    return AddMesh(name, BoxMesh(size, centre), at, flags);
  }
  void StartTrace() { gTrace.ReadCommandLine("trace=1", ""); }
  std::string TraceText() {
    // Closing first puts the remaining output in the file before it is read.
    gTrace.Close();
    std::string log;
    swtest::ReadFile(Path("trace.txt"), log);
    return log;
  }
  int Count(const std::string& name) const {
    int n = 0;
    // Counts by name alone, over all cars.
    for (const auto& c : calls) n += c.name == name;
    return n;
  }

  std::vector<Call> calls;

 private:
  std::unique_ptr<VornScene> scene_;
};

}  // namespace racetest
