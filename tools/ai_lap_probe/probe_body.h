// A body instance for a computer-driven car of the oval runs: race control's bench
// box (2 m wide, 1 m high, 4.5 m long, its origin on the floor), carrying the car's
// own 13 probes. The program's cars get no body instance of their own yet, so their
// probes would test nothing; the ground check and the contacts' benchmark give them
// this one. The mesh file is written beside the oval's scene. The body is the
// "VEHICLE" actor of the triggers' responses: race control registers them
// (Steward::Setup) before the scene loads, else a line is met as a wall.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/instance.h"
#include "engine/mesh.h"
#include "engine/mts_writer.h"
#include "engine/scene.h"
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

// Writes the box as `file` (a path the engine's search finds); false with `error` set.
inline bool WriteBenchBox(const std::string& file, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!BuildMts(BenchBoxMesh(), bytes, &error)) return false;
  FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) {
    error = "cannot write " + file;
    return false;
  }
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0 || !ok) {
    error = "cannot write " + file;
    return false;
  }
  return true;
}

// Gives car `c` of slot `slot` a MOVEABLE box instance named CARnn from `mesh_file`,
// prepared for the hit tests, with 13 probes placed from the car's probe ends. The
// instance belongs to `scene` (freed with it); clear the car's pointer first.
inline bool GiveBenchBody(VornScene* scene, VehicleDynamics& c, int32_t slot, const char* mesh_file, std::string& error) {
  if (!scene) {
    error = "no scene";
    return false;
  }
  char name[16];
  std::snprintf(name, sizeof name, "CAR%02d", static_cast<int>(slot));
  VornInstance* body = nullptr;
  if (scene->CreateInstance(&body, name, mesh_file, VornInstance::kMovable) != 0 || !body) {
    error = std::string("no body instance: ") + VornEngine::LastErrorText();
    return false;
  }
  scene->AddInstance(body);
  if (VornEngine::SetInstanceActor(body, "VEHICLE", 0) != 0) {
    error = std::string("the body is no vehicle actor: ") + VornEngine::LastErrorText();
    return false;
  }
  for (VornMesh* m = body->meshes; m; m = m->next) m->Prepare(0);
  body->SetSpecialValue(VornInstance::kSpecial1, slot);
  ProbeSegment probes[13] = {};
  body->CreateCollisionProbes(probes, 13);
  c.graphics.bodyInstance = body;
  c.UpdateProbeCentre();
  c.SetProbes(nullptr);
  c.SyncGraphicsPose();
  return true;
}

}  // namespace ovalrun
