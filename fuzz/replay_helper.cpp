// A demonstration's ".rhf" travels with its replay: no file may crash or hang the
// reader, nor the steps over it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/scratch_file.h"
#include "presentation/replay_helper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = swfuzz::WriteScratchFile("replay_helper", data, size, "race.rhf");
  if (path.empty()) return 0;
  ReplayHelper h;
  h.Read(path.c_str(), 100.0f);
  // A fixed walk of times, forwards with a few steps back.
  uint32_t seed = static_cast<uint32_t>(size) * 2654435761u + 7u;
  float t = 95.0f;
  for (int32_t step = 0; step < 200; ++step) {
    seed = seed * 1664525u + 1013904223u;
    t += (seed >> 28) == 0 ? -3.0f : static_cast<float>((seed >> 8) % 1000) / 2000.0f;
    h.Step(t, 2);
  }
  h.Write((path + ".out").c_str(), 100.0f);
  return 0;
}
