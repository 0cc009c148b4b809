// Skin files come from the player's folders, from templates and from the skins
// replays carry: any bytes as a .skn end without a crash, a hang or a list past
// its bound, and whatever was read writes back and reads again.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "career/skin_file.h"
#include "fuzz/scratch_file.h"

namespace {

// Catalogue decals for two models, as CreateACar.ini would give them.
std::vector<std::unique_ptr<SkinItem>>& Catalogue() {
  static std::vector<std::unique_ptr<SkinItem>> list = [] {
    std::vector<std::unique_ptr<SkinItem>> l;
    for (const char* model : {"COUPE", "Sedan"}) {
      auto d = std::make_unique<SkinItem>();
      d->Name.Assign("Flame");
      d->Type = SkinItem::kDecal;
      d->File.Assign("flame.tga");
      d->Model.Assign(model);
      d->Order = kLayerDecalOrder;
      l.push_back(std::move(d));
    }
    return l;
  }();
  return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = swfuzz::WriteScratchFile("skin_file", data, size, "in.skn");
  if (path.empty()) return 0;
  const std::string out = path.substr(0, path.size() - 6) + "out.skn";
  std::unique_ptr<Skin> skin = ReadSkinFile(path.c_str(), Catalogue());
  if (!skin) return 0;
  if (skin->layers.size() > kMaxSkinLayers || skin->decals.size() > kMaxSkinDecals ||
      skin->words.size() > kMaxSkinWords || skin->masFiles.size() > kMaxSkinArchives)
    __builtin_trap();
  if (WriteSkinFile(*skin, out.c_str())) {
    std::unique_ptr<Skin> again = ReadSkinFile(out.c_str(), Catalogue());
    // What was written reads back as the same lists.
    if (!again || again->layers.size() != skin->layers.size() || again->words.size() != skin->words.size())
      __builtin_trap();
  }
  return 0;
}
