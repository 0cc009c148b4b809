// The generated oval with the season's terrain.ini that trackgen writes: after
// Init every ground and wall material of the loaded scene carries its surface.
#include <cstring>
#include <iterator>
#include <set>
#include <string>

#include "engine/engine.h"
#include "engine/vidman.h"
#include "presentation/specialfx.h"
#include "shell/scene_list.h"
#include "tests/engine/mesh_fixture.h"
#include "tests/support/reset_managers.h"
#include "tools/trackgen/terrain_ini.h"

// Loads a generated oval, runs the surface loader over it and walks the material list to see which
// table row each material points at. SetUp writes the track into the temporary folder and adds a
// search path for it, so the test can load the scene by bare file name. The test then publishes
// the scene in gVidMan and the track name in gSceneList before Init, which depends on both.
// Clean-up goes the other way round: Post first, the scene last.
class SpecialFXOval : public MeshTest {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    MeshTest::SetUp();
    scene_.reset();
    OpenDisplay();
    ASSERT_TRUE(swtest::WriteOval(dir_.path()));
    VornEngine::AddSearchPath("SEASON04\\TRACKS\\OVAL\\");
  }
  // A failed ASSERT leaves the test early, so the clean-up is repeated here; after a full run Post
  // gets a second call with trackScene already null.
  void TearDown() override {
    gSpecialFX.Post();
    gVidMan.trackScene = nullptr;
    MeshTest::TearDown();
    swtest::ResetAllManagers();
  }
};

TEST_F(SpecialFXOval, EveryGroundAndWallMaterialHasItsSurface) {
  VornScene* s = nullptr;
  ASSERT_EQ(VornEngine::LoadScene(&s, "OVAL.SCN", 0), 0) << VornEngine::LastErrorText();
  gVidMan.trackScene = s;
  std::strcpy(gSceneList.currentName, "OVAL");
  gSpecialFX.Init();
  ASSERT_EQ(gSpecialFX.surfaces.size(), std::size(trackgen::kGroundMaterials));
  int tagged = 0, triggers = 0, lights = 0;
  // Race control's lights and glows: nothing drives on them.
  const std::set<std::string> kLights = {"STLITE", "STGLOW", "PTLIT", "PTGLOW", "CAUTIONLIGHT", "CAUTIONGLOW"};
  for (VornMaterial* m = s->GetMaterialLib()->materials; m; m = m->next) {
    SCOPED_TRACE(m->name);
    const auto* surface = static_cast<const TerrainSurface*>(m->GetExtraData(kSurfaceExtraDataKey));
    if (std::strcmp(m->name, "TRIGGER") == 0) {
      EXPECT_EQ(surface, nullptr);
      ++triggers;
      continue;
    }
    // The reactions' particle systems: nothing drives on them either.
    if (std::strncmp(m->name, "REACTION", 8) == 0) continue;
    if (kLights.count(m->name)) {
      EXPECT_EQ(surface, nullptr);
      ++lights;
      continue;
    }
    ASSERT_NE(surface, nullptr);
    EXPECT_STREQ(surface->materials.CStr(), m->name);  // its own section, no other shadows it
    ++tagged;
    // The pointer difference from row 0 is the surface's index, which selects the ground type only
    // because terrain.ini lists its sections in the order of kGroundMaterials.
    const trackgen::Ground g = trackgen::kGroundMaterials[surface - gSpecialFX.GetSurface(0)].ground;
    if (g == trackgen::Ground::kWall) {
      EXPECT_TRUE(surface->sparks && surface->scraping && surface->wallSkids);
      EXPECT_EQ(surface->sounds[0], 28);
      EXPECT_GT(surface->collisionFriction, 0.0f);
    } else {
      EXPECT_GT(surface->dryGrip, 0.0f);
      EXPECT_GT(surface->WetGrip(), 0.0f);
      EXPECT_LT(surface->WetGrip(), surface->dryGrip);
    }
    if (g == trackgen::Ground::kAsphalt || g == trackgen::Ground::kPitRoad) {
      EXPECT_TRUE(surface->legal);
      EXPECT_EQ(surface->sounds[0], 6);
    }
    if (g == trackgen::Ground::kGrass) {
      EXPECT_EQ(surface->sounds[0], 8);
      EXPECT_GT(surface->sink, 0.0);
      EXPECT_LT(surface->sink, 0.1);
      EXPECT_GT(surface->bumpAmplitude, 0.0f);
    }
  }
  // A material absent from the scene would pass the loop unnoticed; the count catches it.
  EXPECT_EQ(tagged, static_cast<int>(std::size(trackgen::kGroundMaterials)));  // every ground and wall material
  EXPECT_EQ(triggers, 1);
  EXPECT_EQ(lights, static_cast<int>(kLights.size()));
  // Post takes the tags off the materials, so it has to run while the scene still exists.
  gSpecialFX.Post();
  gVidMan.trackScene = nullptr;
  VornEngine::FreeScene(s);
}
