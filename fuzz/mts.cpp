// MTS mesh files come from data folders and archives: any bytes either load or
// fail with -1, and a loaded mesh can be prepared, given device buffers on the
// headless device, queried and hit by a probe.
#include <cstddef>
#include <cstdint>

#include "engine/engine.h"
#include "engine/instance.h"
#include "engine/mesh.h"
#include "engine/scene.h"
#include "engine/view.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool device = [] {
    VornEngine* engine = nullptr;
    return VornEngine::Create(&engine, nullptr, 0, 0, 0) == 0 &&
           VornEngine::SetDisplayMode(0, 640, 480, 8, 0x1, 0) == 0;
  }();
  VornScene scene;
  VornEngine::LinkScene(&scene);
  auto* instance = new VornInstance();
  scene.AppendLoose(instance);
  VornMesh* mesh = nullptr;
  if (instance->ReadMts(data, size, &mesh) == 0) {
    mesh->instance = instance;
    mesh->Prepare(0);
    VornVec3 a, b, c;
    for (int t = 0; t < mesh->GetTriangleCount(); ++t) mesh->GetTriangle(t, &a, &b, &c);
    VornVertexRef v;
    mesh->LocateVertex(mesh->GetVertexCount() - 1, &v, nullptr);
    if (device && mesh->BuildDeviceBuffers() == 0) mesh->FreeDeviceBuffers();
    scene.ReleaseDeviceResources();  // the device's pooled buffers go with the last user
    VornView view;
    mesh->TestVisibility(&view, mesh->centre, false);
    mesh->TestBox(&view, mesh->corners);
    // A probe through the mesh's box, against its triangles.
    instance->meshes = mesh;
    mesh->flags |= VornMesh::kCollTarget;
    auto* prober = new VornInstance();
    scene.AppendLoose(prober);
    const ProbeSegment probe{{mesh->corners[0].x, mesh->corners[0].y, mesh->corners[0].z},
                             {mesh->corners[6].x, mesh->corners[6].y, mesh->corners[6].z},
                             {0, 0}};
    prober->CreateCollisionProbes(&probe, 1);
    prober->CollideWith(instance, 1);
  }
  return 0;
}
