// Damage-file limits and the deformation history: the input up to its first zero
// byte is the damage file of a small car (a cube body and a pivot-relative wing), the
// rest a sequence of impacts, repairs and deformation times with any floats.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/instance.h"
#include "fuzz/scratch_file.h"
#include "presentation/deform.h"
#include "presentation/vehgfx.h"

namespace {

// Caps the work one input can ask for, whatever its length.
constexpr int kMaxOps = 256;

// Bit k of a corner's index picks its sign on axis k: corner 5 (binary 101) is (+size, -size,
// +size). The edge is therefore twice size, and the 36 indices make two triangles for each of the
// six faces.
VornMesh* Box(float size) {
  std::vector<LooseVertex> v;
  for (int i = 0; i < 8; ++i) {
    LooseVertex x;
    for (int k = 0; k < 3; ++k) x.pos[k] = (i >> k & 1) ? size : -size;
    v.push_back(x);
  }
  return NewLooseMesh(v, {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1, 2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4,
                          1, 5, 7, 1, 7, 3});
}

// Copies the bytes because p may be unaligned. The bits are not filtered, so NaN and infinities
// reach the calls below.
float F(const uint8_t* p) {
  float f;
  std::memcpy(&f, p, 4);
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* end = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  // With no zero byte the whole input is the damage file, and the operation loop never starts.
  const size_t text = end ? static_cast<size_t>(end - data) : size;
  const std::string path = swfuzz::WriteScratchFile("damage_limits", data, text, "damage.ini");
  if (path.empty()) return 0;
  DeformationLimits limits;
  limits.Read(path.c_str());

  auto body = std::make_unique<VornInstance>();
  body->meshes = Box(1.0f);
  auto wing = std::make_unique<VornInstance>();
  wing->meshes = Box(0.3f);
  VehicleGraphics g;
  g.bodyInstance = body.get();
  g.partInstances[VehicleGraphics::kRearWingPart] = wing.get();
  VehiclePart& w = g.parts[VehicleGraphics::kRearWingPart];
  w.instance = wing.get();
  w.pivotRelative = w.initiallyVisible = true;
  w.restPosition[2] = 1.5f;
  g.bodyOffset[1] = 0.25f;
  // Comes after the instances, pivot flag and offsets are filled in, and before the first impact.
  g.BuildDeformParts(limits);

  size_t at = text + 1;
  for (int op = 0; op < kMaxOps && at < size; ++op) {
    const uint8_t code = data[at++] % 5;
    // An impact takes seven floats (28 bytes), codes 1 to 3 take one float, and a full reset takes
    // none.
    const size_t need = code == 0 ? 28 : code == 4 ? 0 : 4;
    // at is at most size here, so the subtraction cannot wrap; an operation cut short ends the
    // sequence.
    if (size - at < need) break;
    const uint8_t* p = data + at;
    at += need;
    switch (code) {
      case 0: {
        const float point[3] = {F(p + 4), F(p + 8), F(p + 12)}, vector[3] = {F(p + 16), F(p + 20), F(p + 24)};
        g.ApplyImpact(F(p), point, vector);
        break;
      }
      case 1:
        g.AddPartialRepair(F(p));
        break;
      case 2:
        g.AddFullRepair(F(p));
        break;
      case 3:
        g.SetDeformTime(F(p));
        break;
      default:
        g.RepairAll();
        break;
    }
  }
  g.SettleDeformation();
  g.ReleaseDeformParts();
  // The unique_ptrs own both instances. g, declared after them, is destroyed first, so its
  // borrowed pointers in bodyInstance and partInstances are cleared beforehand.
  g.bodyInstance = nullptr;
  for (VornInstance*& p : g.partInstances) p = nullptr;
  return 0;
}
