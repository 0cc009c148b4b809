// Replay files pass between players: loading one through Init's whole path and playing
// it under any controls, seeks and bookmark actions must never crash, hang or read
// outside the file.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/scratch_file.h"
#include "presentation/Replay.h"
#include "race/event_queue.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/scene_list.h"
#include "shell/vehicle_list.h"
#include "tests/support/reset_managers.h"

namespace {

// The cars the seeds name, in a season folder beside the input.
void MakeSeason(const std::string& folder) {
  const std::string season = folder + "Season04/";
  // Return values go unchecked: a folder that already exists does no harm, and a car whose file
  // cannot be opened is skipped.
  mkdir(season.c_str(), 0700);
  mkdir((season + "Vehicles").c_str(), 0700);
  for (const char* car : {"car", "STELLWYN07", "PACE99"}) {
    const std::string dir = season + "Vehicles/" + car;
    mkdir(dir.c_str(), 0700);
    if (FILE* f = std::fopen((dir + "/" + car + ".veh").c_str(), "w")) {
      std::fputs("Driver=\"Fuzz\"\n", f);
      std::fclose(f);
    }
  }
  gConfig.SetSeasonDir(season.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = swfuzz::WriteScratchFile("replay_playback", data, size, "race.Vcr");
  if (path.empty()) return 0;
  std::string folder = path.substr(0, path.rfind('\\') + 1);
  // A static initialiser, so the season folder is made on the first input only; the scratch folder
  // stays the same for the whole process. The path arrives with '\' separators, which mkdir and
  // fopen would take as part of a name, hence the copy with '/'.
  static const bool season = [&] {
    std::string unix_folder = folder;
    for (char& c : unix_folder)
      if (c == '\\') c = '/';
    MakeSeason(unix_folder);
    return true;
  }();
  (void)season;
  // The season folder was set in gConfig just once, so a reset that cleared it would leave later
  // inputs without one.
  swtest::ResetManagersButConfigAndNet();
  gConfig.SetReplayDir(folder.c_str());
  gVehicleList.Scan();
  gSceneList.AddSceneFile("TRACKS\\OVAL\\OVAL.SCN");
  gSceneList.AddSceneFile("SEASON04\\TRACKS\\Oval\\Oval.SCN");

  ReplayManager& r = gReplayManager;
  r.Setup();
  r.SetFileName(path.c_str());
  r.mode = 2;
  gGame.phase = Game::kInit;
  r.Init();
  // Init may leave another mode behind; the playback is then skipped, but Exit below still runs.
  if (r.mode == 2) {
    gGame.phase = Game::kRestart;
    r.Restart();
    gGame.phase = Game::kRun;
    // A fixed walk of controls, seeks and bookmark actions.
    uint32_t seed = static_cast<uint32_t>(size) * 2654435761u + 1u;
    // Seeded from the input's size alone, so a given input repeats the same walk. The shift drops
    // the low bits, which repeat after few steps in such a generator and would make pick % 4
    // cycle.
    auto next = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return seed >> 8;
    };
    for (int32_t step = 0; step < 50; ++step) {
      const uint32_t pick = next();
      switch (pick % 4) {
        case 0: r.SetControl(static_cast<int32_t>(next() % 16)); break;
        // From 8 before the start time to just under 56 after it: 0 gives -8, 4095 gives about
        // 55.98.
        case 1: r.Seek(r.GetStartTime() + (static_cast<float>(next() % 4096) / 64.0f - 8.0f)); break;
        case 2: r.Advance(static_cast<float>(next() % 512) / 32.0f - 8.0f); break;
        default: r.SetControl(9 + static_cast<int32_t>(next() % 5)); break;
      }
      r.PlayStep();
      EventMessage pose;
      r.SetVehicleFromReplay(static_cast<int32_t>(next() % 49), &pose, -1e38f);
    }
    gGame.phase = Game::kPost;
    r.Post();
  }
  r.Exit();
  // Keeps events still queued by this input from reaching the next one.
  gOutgoingQueue.ResetForTest();
  return 0;
}
