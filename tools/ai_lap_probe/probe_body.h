// Bodies of the bench cars. A scripted car of the test benches carries race control's
// bench box (2 m wide, 1 m high, 4.5 m long, its origin on the floor); a car driven by
// its own model carries the body its graphics set-up built, and FitBodyToCar poses it
// with the car's own 13 probes. The body is the "VEHICLE" actor of the triggers'
// responses: race control registers them (Steward::Setup) before the scene loads,
// else a line is met as a wall.
#pragma once
#include "engine/mts_writer.h"
#include "race/vehicle_dynamics.h"

namespace ovalrun {

inline MtsMeshDesc BenchBoxMesh() {
  MtsMeshDesc m;
  m.version = 420;
  MtsMaterialDesc mat;
  mat.name = "CARBODY";
  m.materials.push_back(mat);
  MtsSurfaceDesc s;
  auto v = [](float x, float y, float z) {
    MtsVertex out;
    out.pos[0] = x, out.pos[1] = y, out.pos[2] = z;
    return out;
  };
  const float w = 1.0f, h = 1.0f, l = 2.25f;
  s.vertices = {v(-w, 0, -l), v(w, 0, -l), v(w, 0, l), v(-w, 0, l), v(-w, h, -l), v(w, h, -l), v(w, h, l), v(-w, h, l)};
  s.indices = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4, 2, 3, 7, 2, 7, 6, 1, 2, 6, 1, 6, 5, 3, 0, 4, 3, 4, 7};
  m.surfaces.push_back(s);
  m.AddAllTriangles();
  return m;
}

// The car's body, when it has one, posed where the car stands, its probes laid from
// the car's probe ends: what the first contacts step would do, done before it.
inline void FitBodyToCar(VehicleDynamics& c) {
  if (!c.graphics.bodyInstance) return;
  c.UpdateProbeCentre();
  c.SetProbes(nullptr);
  c.SyncGraphicsPose();
}

}  // namespace ovalrun
