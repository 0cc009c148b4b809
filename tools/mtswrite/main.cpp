// mtswrite: writes MTS mesh files.
//   mtswrite box OUT.MTS [--version 410|420] [--size X Y Z] [--at X Y Z]
//            [--material NAME] [--texture FILE] [--bones]
// A box of the given size (default 1 1 1) centred on --at, in world coordinates
// with a zero stored placement, one material, collision triangles with outward
// planes. --bones writes 64-byte vertices with one identity bone.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/mts_writer.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: mtswrite box OUT.MTS [--version 410|420] [--size X Y Z] [--at X Y Z] [--material NAME]"
               " [--texture FILE] [--bones]\n");
  return 2;
}

MtsMeshDesc Box(const float size[3], const float at[3], const std::string& material, const std::string& texture) {
  MtsMeshDesc mesh;
  MtsMaterialDesc m;
  m.name = material;
  if (!texture.empty()) {
    MtsStageDesc s;
    s.texture = texture;
    m.stages.push_back(s);
  }
  mesh.materials.push_back(m);
  mesh.surfaces.push_back(MtsBoxSurface(size, at, 0));
  mesh.AddAllTriangles();
  return mesh;
}

bool Floats(int argc, char** argv, int& i, float out[3]) {
  if (i + 3 >= argc) return false;
  for (int k = 0; k < 3; ++k) out[k] = std::strtof(argv[++i], nullptr);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || std::string(argv[1]) != "box") return Usage();
  float size[3] = {1, 1, 1}, at[3] = {0, 0, 0};
  int version = 420;
  bool bones = false;
  std::string material = "BOX", texture;
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--version" && i + 1 < argc) version = std::atoi(argv[++i]);
    else if (a == "--size" && Floats(argc, argv, i, size)) continue;
    else if (a == "--at" && Floats(argc, argv, i, at)) continue;
    else if (a == "--material" && i + 1 < argc) material = argv[++i];
    else if (a == "--texture" && i + 1 < argc) texture = argv[++i];
    else if (a == "--bones") bones = true;
    else return Usage();
  }
  MtsMeshDesc mesh = Box(size, at, material, texture);
  mesh.version = version;
  if (bones) mesh.bones.push_back(MtsBoneDesc{-1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, "ROOT"});
  std::vector<uint8_t> bytes;
  std::string error;
  if (!BuildMts(mesh, bytes, &error)) {
    std::fprintf(stderr, "mtswrite: %s\n", error.c_str());
    return 1;
  }
  FILE* f = std::fopen(argv[2], "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    std::fprintf(stderr, "mtswrite: cannot write %s\n", argv[2]);
    if (f) std::fclose(f);
    return 1;
  }
  return std::fclose(f) == 0 ? 0 : 1;
}
