// sceneshot: renders a scene on the headless device and writes the back buffer
// as a PNG picture.
//   sceneshot SCENE OUT.png [--size WxH] [--view NAME] [--pos X Y Z] [--angles P Y R] [--frames N]
// SCENE is read from its own folder (the folder is the working folder while it
// loads). The view (MAINVIEW by default) is made active; --pos places its
// camera, --angles turns it (radians). Frames are 50 ms apart on a clock of the
// tool's own, so what refreshes on a period (shadow receivers) is the same every
// run. Exit 0, or 1 with a message.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/device.h"
#include "engine/scene.h"
#include "engine/view.h"
#include "platform/clock.h"
#include "platform/gfx/gfx.h"
#include "platform/gfx/picture.h"
#include "platform/gfx/picture_writer.h"

namespace {

int Fail(const std::string& what) {
  std::fprintf(stderr, "sceneshot: %s\n", what.c_str());
  return 1;
}

bool Floats(int argc, char** argv, int& i, float* out, int n) {
  if (i + n >= argc) return false;
  for (int k = 0; k < n; ++k) {
    char* end = nullptr;
    out[k] = std::strtof(argv[++i], &end);
    if (!end || *end) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Fail("usage: sceneshot SCENE OUT.png [--size WxH] [--view NAME] [--pos X Y Z] [--angles P Y R] [--frames N]");
  std::string scene_path = argv[1], out_path = argv[2], view_name = "MAINVIEW";
  int width = 800, height = 600, frames = 1;
  float pos[3], angles[3];
  bool has_pos = false, has_angles = false;
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--size" && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2 || width < 1 || height < 1 || width > 8192 ||
          height > 8192)
        return Fail("bad --size");
    } else if (a == "--view" && i + 1 < argc) {
      view_name = argv[++i];
    } else if (a == "--pos") {
      if (!(has_pos = Floats(argc, argv, i, pos, 3))) return Fail("bad --pos");
    } else if (a == "--angles") {
      if (!(has_angles = Floats(argc, argv, i, angles, 3))) return Fail("bad --angles");
    } else if (a == "--frames" && i + 1 < argc) {
      frames = std::atoi(argv[++i]);
      if (frames < 1 || frames > 1000) return Fail("bad --frames");
    } else {
      return Fail("unknown argument " + a);
    }
  }
  if (out_path.front() != '/') {
    char cwd[4096];
    if (!getcwd(cwd, sizeof(cwd))) return Fail("no working folder");
    out_path = std::string(cwd) + "/" + out_path;
  }
  const size_t slash = scene_path.find_last_of('/');
  if (slash != std::string::npos) {
    if (chdir(scene_path.substr(0, slash + 1).c_str()) != 0) return Fail("cannot enter " + scene_path.substr(0, slash + 1));
    scene_path = scene_path.substr(slash + 1);
  }
  plat::ManualClock clock(1'000'000);
  plat::SetClock(&clock);
  struct ClockGuard {
    ~ClockGuard() { plat::SetClock(nullptr); }
  } clock_guard;
  VornEngine* engine = nullptr;
  if (VornEngine::Create(&engine, nullptr, 0, 0, 0) != 0) return Fail("engine: " + std::string(VornEngine::LastErrorText()));
  if (VornEngine::SetDisplayMode(0, width, height, 8, 0x1, 0) != 0)
    return Fail("display mode: " + std::string(VornEngine::LastErrorText()));
  VornScene* scene = nullptr;
  if (VornEngine::LoadScene(&scene, scene_path.c_str(), 0) != 0 || !scene)
    return Fail("scene: " + std::string(VornEngine::LastErrorText()));
  VornView* view = scene->FindView(view_name.c_str());
  if (!view) return Fail("no view " + view_name);
  if (has_angles) view->SetOrientation(angles[0], angles[1], angles[2]);
  if (has_pos) view->SetPosition(-pos[0], -pos[1], -pos[2]);
  view->SetActive(true);
  for (int f = 0; f < frames; ++f) {
    if (f) clock.Advance(50'000);
    VornEngine::RenderAllScenes();
  }
  gfx::Device* device = gVornDevice.Device();
  gfx::Surface* back = device ? device->GetBackBuffer() : nullptr;
  if (!back) return Fail("no back buffer");
  gfx::Image img;
  img.width = back->width();
  img.height = back->height();
  img.argb.resize(static_cast<size_t>(img.width) * static_cast<size_t>(img.height));
  const size_t bytes = static_cast<size_t>(gfx::FormatBits(back->format())) / 8;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x)
      img.argb[static_cast<size_t>(y) * static_cast<size_t>(img.width) + static_cast<size_t>(x)] =
          gfx::ReadPixel(back->format(), back->bits() + static_cast<size_t>(y) * back->pitch() + static_cast<size_t>(x) * bytes);
  std::vector<uint8_t> png;
  if (!gfx::WritePng(img, png)) return Fail("cannot encode the picture");
  FILE* f = std::fopen(out_path.c_str(), "wb");
  if (!f) return Fail("cannot write " + out_path);
  const bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
  if (std::fclose(f) != 0 || !ok) return Fail("cannot write " + out_path);
  VornEngine::FreeScene(scene);
  VornEngine::Destroy(&engine);
  return 0;
}
