// MTS mesh files come from data folders and archives: any bytes either load or
// fail with -1, and a loaded mesh can be prepared and queried.
#include <cstddef>
#include <cstdint>

#include "engine/engine.h"
#include "engine/instance.h"
#include "engine/mesh.h"
#include "engine/scene.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
    delete mesh;
  }
  return 0;
}
