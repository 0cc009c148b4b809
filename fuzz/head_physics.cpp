// The driver's head file: the input as a head file read onto a standalone head body,
// then one evaluation of its springs and the view offsets. No file may crash the
// reader, and whatever it accepts gives finite forces and offsets.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/scratch_file.h"
#include "vehicle/head_physics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = swfuzz::WriteScratchFile("head_physics", data, size, "HEAD.INI");
  if (path.empty()) return 0;
  PModelBody car, head;
  car.Init("body", 1000, {500, 500, 500});
  head.Init("driver_head", 5, {0.1, 0.1, 0.1});
  car.velocity = {1, 0, -30};
  head.position = {0.01, 0.98, 0.02};
  HeadPhysics h;
  h.Read(&head, path.c_str(), {0, 1, 0}, {0, 0, 0});
  if (h.count < 0 || h.count > HeadPhysics::kMaxSprings || h.count > h.capacity) std::abort();
  if (!(head.mass > 0) || !std::isfinite(head.inverseMass)) std::abort();
  h.ApplySpringForces(car, 0);
  Vec3 offset, rotation;
  h.GetViewOffset(car, &offset, &rotation);
  // The clamps keep the view finite whatever the springs did with finite limits.
  const bool finiteLimits = h.minPosition.IsFinite() && h.maxPosition.IsFinite() && h.minOrientation.IsFinite() &&
                            h.maxOrientation.IsFinite();
  if (finiteLimits && (!offset.IsFinite() || !rotation.IsFinite())) std::abort();
  return 0;
}
