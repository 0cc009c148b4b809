// Camera files come with tracks players pass round: no file may crash the reader,
// run it past its lines, or give a camera a position, angle or field of view that
// is not a number (a view, a projection or the listener would take it).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/scratch_file.h"
#include "presentation/camera_manager.h"

namespace {

void CheckFinite(const float* v, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = swfuzz::WriteScratchFile("camera_file", data, size, "Cams.cam");
  if (path.empty()) return 0;
  CameraManager manager;
  manager.ReadCameraFile(path.c_str());
  const float car_pos[3] = {120.0f, 0.5f, 30.0f}, car_ori[3] = {0.02f, 0.4f, -0.1f}, car_vel[3] = {5.0f, 0.0f, 40.0f};
  for (int32_t i = 0; i < manager.Count(); ++i) {
    Camera* c = manager.At(i);
    for (int32_t type = -1; type <= 2; ++type) {
      c->SetType(type);
      c->ResetTracking();
      for (int frame = 0; frame < 3; ++frame) c->Track(car_pos, car_ori, car_vel, 0.02f, 0.02f);
      float pos[3], ori[3], fov[2];
      c->GetPosition(pos, ori);
      c->GetFieldOfView(&fov[0], &fov[1]);
      CheckFinite(pos, 3);
      CheckFinite(ori, 3);
      CheckFinite(fov, 2);
    }
    if (const CameraSpline* s = c->GetSpline()) {
      const float length = s->Length();
      for (float at : {-1.0f, 0.0f, length * 0.3f, length * 0.5f, length, length + 1.0f}) {
        float pos[3], ori[3];
        if (!s->Evaluate(at, pos, ori)) continue;
        CheckFinite(pos, 3);
        CheckFinite(ori, 3);
      }
    }
  }
  return 0;
}
