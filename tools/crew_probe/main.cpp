// crew_probe: places the pit crew's root at pit box spots, as a client's crew set-up
// does, and prints the root's angles.
//   crew_probe < SPOTS
// Each input line: left pitch heading roll (left 1 for left-handed pits, angles in
// radians). Output per line: "root PITCH HEADING ROLL" as the root holds them.
// Lines that do not hold four numbers print "bad line N" and are skipped.
#include <cstdio>

#include "ai/ai_db.h"
#include "ai/pit_crew.h"
#include "engine/engine.h"
#include "engine/instance.h"
#include "engine/scene.h"
#include "engine/vidman.h"

int main() {
  VornScene scene;
  scene.flags |= VornScene::kNoDevice;
  VornEngine::LinkScene(&scene);
  gVidMan.trackScene = &scene;
  auto* root = new VornInstance();
  root->SetName("PITCREW");
  scene.AppendLoose(root);
  gPitCrew.root = root;
  gPitCrew.scene = &scene;
  char line[256];
  for (int n = 1; n <= 100000 && std::fgets(line, sizeof line, stdin); ++n) {
    int left = 0;
    float ori[3] = {};
    if (std::sscanf(line, "%d %f %f %f", &left, &ori[0], &ori[1], &ori[2]) != 4) {
      std::printf("bad line %d\n", n);
      continue;
    }
    gAIDatabase.leftHandedPits = left != 0;
    const float pos[3] = {1.0f, 2.0f, 3.0f};
    gPitCrew.PlaceAt(pos, ori);
    std::printf("root %.9g %.9g %.9g\n", static_cast<double>(root->angles.x), static_cast<double>(root->angles.y),
                static_cast<double>(root->angles.z));
  }
  gPitCrew.Clear();
  gVidMan.trackScene = nullptr;
  return 0;
}
