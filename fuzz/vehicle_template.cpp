// A car's graphics template: any text (long lines, stray '<', tags of any case,
// gzip or not) is expanded for a slot within the size cap, and what comes out is
// loaded into a scratch track scene as a car's scene file is, without a crash or a
// hang. The slot, detail state and dashboard follow the input's length.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "engine/engine.h"
#include "engine/scene.h"
#include "fuzz/scratch_file.h"
#include "presentation/vehgfx_template.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!swfuzz::EnterScratchFolder("vehicle_template")) return 0;
  FILE* f = std::fopen("CAR.GEN", "wb");
  FILE* track = std::fopen("TRACK.SCN", "wb");
  if (f && track) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    f = nullptr;
    std::fputs("AMBIENTCOLOR=(96,96,96)\n", track);
    std::fclose(track);
    track = nullptr;
    VehicleTemplateJob job;
    job.templatePath = "CAR.GEN";
    job.outputPath = "vehgen.scn";
    job.slotId = static_cast<int32_t>(size % 49);
    job.detailState = static_cast<int32_t>(size % 5);
    job.dashFlag = static_cast<int32_t>(size & 1);
    job.vehiclesFolder = "SEASON\\VEHICLES\\";
    job.teamFolder = "SEASON\\VEHICLES\\CAR\\";
    if (ExpandTemplateFile(job)) {
      VornScene* scene = nullptr;
      if (VornEngine::LoadScene(&scene, "TRACK.SCN", VornScene::kNoDevice) == 0 && scene)
        scene->LoadSceneFile("vehgen.scn");
      VornEngine::FreeScene(scene);
    }
    VornEngine::ResetForTest();
  }
  if (f) std::fclose(f);
  if (track) std::fclose(track);
  for (const char* name : {"CAR.GEN", "TRACK.SCN", "vehgen.scn"}) std::remove(name);
  swfuzz::LeaveScratchFolder();
  return 0;
}
