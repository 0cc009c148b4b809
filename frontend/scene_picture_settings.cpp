#include "frontend/scene_picture_settings.h"

#include <cmath>
#include <cstring>

#include "common/config_line.h"
#include "common/data_file.h"
#include "presentation/camera.h"

ScenePictureSettings::ScenePictureSettings() = default;
ScenePictureSettings::~ScenePictureSettings() = default;

namespace {

bool AllFinite(const float* v, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

// KEY=(a,b,c): stored only when all three read as finite numbers.
bool ReadThree(ConfigLine& cl, const char* key, float (&dest)[3]) {
  float v[3] = {dest[0], dest[1], dest[2]};
  if (!cl.ReadFloats(key, &v[0], &v[1], &v[2])) return false;
  if (AllFinite(v, 3)) std::memcpy(dest, v, sizeof v);
  return true;
}

bool ReadOne(ConfigLine& cl, const char* key, float& dest) {
  float v = dest;
  if (!cl.ReadFloats(key, &v)) return false;
  if (std::isfinite(v)) dest = v;
  return true;
}

// One line into cl.line; false at the end. A line that does not fit is read to
// its end and skipped, so its tail never reads as a line of its own.
bool NextLine(DataFile& file, ConfigLine& cl) {
  for (;;) {
    if (!file.ReadLine(cl.line, static_cast<int32_t>(ConfigLine::kLineChars))) return false;
    const size_t n = std::strlen(cl.line);
    if (n == 0 || cl.line[n - 1] == '\n' || n < ConfigLine::kLineChars - 1) return true;
    // Full without its line break: the file ends here, or the line is too long
    // and the rest of it is dropped (the reader's line cap bounds this).
    char rest[ConfigLine::kLineChars];
    if (!file.ReadLine(rest, static_cast<int32_t>(sizeof rest))) return true;
    size_t m = std::strlen(rest);
    while (!(m > 0 && rest[m - 1] == '\n')) {
      if (!file.ReadLine(rest, static_cast<int32_t>(sizeof rest))) return false;
      m = std::strlen(rest);
    }
  }
}

}  // namespace

bool ReadScenePictureSettings(const char* path, ScenePictureSettings& s) {
  DataFile file;
  if (!path || !file.OpenRead(path, true)) return false;
  ConfigLine cl;
  while (NextLine(file, cl)) {
    const int kind = cl.Normalize();
    if (kind == ConfigLine::kEmpty || kind == ConfigLine::kCommentOnly) continue;
    if (!std::strchr(cl.line, '=')) continue;  // nothing to scan
    cl.IndexKeys();
    int32_t allow = 0;
    char name[ConfigLine::kLineChars] = {};
    if (ReadThree(cl, "Instance Position", s.instancePosition)) continue;
    if (ReadThree(cl, "Instance Orientation", s.instanceOrientation)) continue;
    if (ReadOne(cl, "Instance Velocity", s.instanceVelocity)) continue;
    if (ReadOne(cl, "Instance Distance", s.instanceDistance)) continue;
    if (ReadThree(cl, "View Position", s.viewPosition)) continue;
    if (ReadThree(cl, "View Orientation", s.viewOrientation)) continue;
    if (cl.ReadInts("Allow Interaction", &allow)) {
      s.allowInteraction = allow != 0;
      continue;
    }
    if (ReadOne(cl, "Horizontal FOV", s.horizontalFov)) continue;
    if (ReadOne(cl, "Vertical FOV", s.verticalFov)) continue;
    if (ReadOne(cl, "Fade In Time", s.fadeInTime)) continue;
    if (cl.ReadString("tvkCam", name)) {
      // The camera's own reader takes the block's lines up to its "}".
      auto camera = std::make_unique<Camera>();
      camera->Read(file, cl, name);
      s.camera = std::move(camera);
    }
  }
  file.Close();
  return true;
}
