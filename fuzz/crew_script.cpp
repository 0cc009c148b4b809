// Pit crew scripts are data files: any text read as a service's PITCREW.SCR in a
// PITS folder (with a crew mesh, tyre meshes and an animation beside it) builds
// or refuses actors without a crash or a hang, and the service it describes can
// then be set, started, animated and ended.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ai/pit_crew.h"
#include "engine/anm_writer.h"
#include "engine/engine.h"
#include "engine/mts_writer.h"
#include "engine/scene.h"
#include "engine/vidman.h"
#include "fuzz/scratch_file.h"
#include "presentation/util.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/plrfile.h"

namespace {

bool WriteFile(const char* name, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(name, "wb");
  if (!f) return false;
  const bool whole = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && whole;
}

bool WriteBox(const char* name) {
  MtsMeshDesc mesh;
  MtsMaterialDesc m;
  m.name = "wc_pcrew_arm";
  mesh.materials.push_back(m);
  const float size[3] = {0.5f, 1.8f, 0.3f}, at[3] = {0, 0.9f, 0};
  mesh.surfaces.push_back(MtsBoxSurface(size, at, 0));
  mesh.AddAllTriangles();
  std::vector<uint8_t> bytes;
  return BuildMts(mesh, bytes, nullptr) && WriteFile(name, bytes);
}

const char* const kFixtures[] = {"PITS/PITLOC.MTS", "PITS/MAN.MTS", "PITS/TRFC.MTS", "PITS/TRFB.MTS", "PITS/TLRC.MTS",
                                 "PITS/TLRB.MTS",   "PITS/LIFT.ANM", "PITS/PITCREW.SCR"};

// Runs before the scratch folder's own removal, from the fuzzer's folder.
void RemoveFixtures() {
  const std::string dir = swfuzz::Scratch("").dir + "/";
  for (const char* f : kFixtures) std::remove((dir + f).c_str());
  rmdir((dir + "PITS").c_str());
}

// The fixture files, written once into the scratch folder's PITS folder.
bool Fixtures() {
  if (mkdir("PITS", 0700) != 0) return false;
  std::atexit(RemoveFixtures);
  for (const char* mesh : {"PITS/PITLOC.MTS", "PITS/MAN.MTS", "PITS/TRFC.MTS", "PITS/TRFB.MTS", "PITS/TLRC.MTS", "PITS/TLRB.MTS"})
    if (!WriteBox(mesh)) return false;
  AnmDesc d;
  d.name = "LIFT";
  d.rate = 2.0f;
  AnmTrackDesc t;
  t.name = "ROOT";
  for (int k = 0; k < 8; ++k) {
    AnmKeyDesc key;
    key.position[1] = 0.1f * static_cast<float>(k);
    t.keys.push_back(key);
  }
  d.tracks.push_back(t);
  return WriteFile("PITS/LIFT.ANM", BuildAnm(d));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!swfuzz::EnterScratchFolder("crew_script")) return 0;
  static const bool ready = Fixtures();
  FILE* f = ready ? std::fopen("PITS/PITCREW.SCR", "wb") : nullptr;
  if (f) {
    const bool whole = std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) == 0 && whole) {
      gConfig.SetSeasonDir("");
      gConfig.SetTracksDir("");
      gGame.sessionType = kSessionRace;
      gPlayerFile.pitcrewDetail.value = static_cast<int32_t>(size % 3);
      gPlayerFile.playerDetail.value = static_cast<int32_t>(size % 2);
      VornScene scene;
      scene.flags |= VornScene::kNoDevice;
      VornEngine::LinkScene(&scene);  // meshes read their materials into the first scene
      gVidMan.trackScene = &scene;
      SetCurrentScene(&scene);
      VornEngine::AddSearchPath("PITS\\");
      const int32_t s = static_cast<int32_t>(size % PitCrew::kServices);
      gPitCrew.ReadScript(s, "PITS\\PITCREW.SCR");
      gPitCrew.Setup();
      gPitCrew.SetService(s);
      gPitCrew.ShowWheels(3);
      gPitCrew.StartService(s, 1.0f);
      for (int frame = 0; frame < 4; ++frame) gPitCrew.Animate(1.0f + 2.5f * static_cast<float>(frame));
      gPitCrew.EndService();
      gPitCrew.HideService();
      VornEngine::RemoveSearchPath("PITS\\");
      gPitCrew.Clear();
      SetCurrentScene(nullptr);
      gVidMan.trackScene = nullptr;
    }
    std::remove("PITS/PITCREW.SCR");
  }
  swfuzz::LeaveScratchFolder();
  return 0;
}
