// Physics-model files come with cars (local files, never from peers); still, no
// file may crash the reader or make a step read or write out of bounds.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "vehicle/pmodel.h"

namespace {

// Reads the input as a model and, when it reads, takes one midpoint step and a move.
void RunModel(const uint8_t* data, size_t size) {
  FILE* f = std::fopen("car.pm", "wb");
  if (!f) return;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  static PModel model;
  if (model.Read("car.pm") != 0) return;
  const double h = 1.0 / 320;
  for (int pass = 0; pass < 2; ++pass) {
    model.ClearForces();
    for (int i = 0; i < model.bodyCount; ++i) model.bodies[i].force = {0, -9.81 * model.bodies[i].mass, 0};
    model.Solve();
    model.ApplyConstraintForces();
    if (pass == 0)
      model.IntegrateAll(h / 2);
    else
      model.RestepAll(h);
  }
  if (model.bodyCount > 0) model.MoveBodies(&model.bodies[0], {1, 2, 3}, {0.1, 0.2, 0.3}, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A folder of its own, which is also the working folder while the input runs (the
  // error file lands there); libFuzzer's own relative paths need the old one back.
  static const std::string folder = "/tmp/stellwyn-fuzz-pmodel-" + std::to_string(getpid());
  static const bool made = std::system(("mkdir -p " + folder).c_str()) == 0;
  static char home[4096];
  if (!made || !getcwd(home, sizeof home) || chdir(folder.c_str()) != 0) return 0;
  RunModel(data, size);
  if (chdir(home) != 0) std::abort();
  return 0;
}
