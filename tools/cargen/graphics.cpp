/*
 * Builds a car out of coloured boxes and writes everything needed to draw it. WriteCarGraphics
 * first fills one list of pieces, each a few boxes with an instance name, then walks it twice:
 * once to turn each piece into a mesh for the archive, once to write the scene template that names
 * those meshes. Both passes depend on the order of the list and on the same prefix and name rules.
 * Archive and template are built in memory, and files are saved only at the end, so a mesh or
 * archive that fails to build leaves the disk untouched.
 */
#include "tools/cargen/graphics.h"

#include <cstdio>
#include <string>
#include <vector>

#include "engine/mas_writer.h"
#include "engine/mts_writer.h"
#include "platform/gfx/picture_writer.h"

namespace {

// The materials every car's meshes share; the first five are the generic ones the
// paint renames per car.
const char* const kMaterials[] = {"wccarbody", "wcrims", "wccardriver", "wc_driver_arm", "wcdriverhelm",
                                  "DISCGLOW",  "TREAD",  "RAINLIGHT",   "BRAKELIGHT",    "BACKFIRE"};
// Indexes kMaterials, so the two lists must keep the same order and length.
enum Material : uint32_t { kBody, kRims, kDriver, kArm, kHelmet, kDiscGlow, kTread, kRainLight, kBrakeLight, kBackfire };
constexpr uint32_t kMaterialCount = sizeof kMaterials / sizeof kMaterials[0];
constexpr double kTyreWidth_m = 0.25;

// Full edge lengths and the centre, in metres: a tyre of height 2r centred at y = r just touches
// the road.
struct Box {
  float size[3], at[3];
  uint32_t material;
};

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Used for the texture name inside a mesh and for the picture's name in the archive, which keeps
// the two in step.
std::string TextureOf(uint32_t material) { return Upper(kMaterials[material]) + ".BMP"; }

// One mesh of boxes in the car's frame (x left, y up, z rearward; the stored placement
// zero), with collision triangles so that other cars' probes meet it.
bool Mesh(const std::vector<Box>& boxes, std::vector<uint8_t>& out, std::string& error) {
  MtsMeshDesc mesh;
  // Maps a material to its slot in this mesh; kMaterialCount means not used yet. Slots go by first
  // use: in COCKPITHIGH the driver gets 0, the first arm 1, and the second arm reuses 1.
  std::vector<uint32_t> index(kMaterialCount, kMaterialCount);
  for (const Box& b : boxes) {
    if (index[b.material] == kMaterialCount) {
      index[b.material] = static_cast<uint32_t>(mesh.materials.size());
      MtsMaterialDesc m;
      m.name = kMaterials[b.material];
      MtsStageDesc s;
      s.texture = TextureOf(b.material);
      m.stages.push_back(s);
      mesh.materials.push_back(m);
    }
    mesh.surfaces.push_back(MtsBoxSurface(b.size, b.at, index[b.material]));
  }
  mesh.AddAllTriangles();
  return BuildMts(mesh, out, &error);
}

gfx::Image Solid(uint32_t argb, int side) {
  gfx::Image img;
  img.width = img.height = side;
  img.argb.assign(static_cast<size_t>(side) * side, argb);
  return img;
}

// Does not create folders, so the path's folder must already exist. The result of fclose counts
// too, since buffered bytes may only fail to reach the disk there.
bool Save(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  const bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (f && std::fclose(f) != 0) return false;
  if (!ok) std::fprintf(stderr, "cargen: cannot write %s\n", path.c_str());
  return ok;
}

// Sides of 16, 8, 4, 2 and 1 make the five levels; another size needs another count.
bool SaveDds(const std::string& path, uint32_t argb) {
  std::vector<uint8_t> bytes;
  return gfx::WriteDds(gfx::MipChain(Solid(argb, 16), 5), gfx::Format::X8R8G8B8, bytes) && Save(path, bytes);
}

}  // namespace

bool WriteCarGraphics(const std::string& dir, const CarLook& car) {
  const float hx = static_cast<float>(car.track_m / 2), hz = static_cast<float>(car.wheelbase_m / 2);
  const float r = static_cast<float>(car.tyre_radius_m), w = static_cast<float>(kTyreWidth_m);
  const std::string prefix = Upper(car.stem) + "_";
  struct Piece {
    std::string instance;   // "" for a body or cockpit variant of the instance before
    std::string condition;  // the template tag the line sits behind
    std::string keys;       // more keys of the instance
    std::vector<Box> boxes;
  };
  // The shell spans y from 0.73 - 0.55 = 0.18 to 1.28. The feeler heights in main.cpp assume that
  // 0.18 m floor, so change both together.
  const Box body = {{1.9f, 1.1f, 4.9f}, {0, 0.73f, 0}, kBody};
  std::vector<Piece> pieces;
  // The body's detail variants: the same shell, more of it from the higher ones.
  const char* const details[4] = {"LOW", "MED", "HIGH", "MAX"};
  // These four must stay first in the list: the template code takes pieces 0 to 3 as the body and
  // starts the other instances at 4.
  for (int d = 0; d < 4; ++d) {
    std::vector<Box> boxes = {body};
    if (d >= 1) boxes.push_back({{1.4f, 0.35f, 1.8f}, {0, 1.45f, 0.3f}, kBody});  // the roof
    if (d >= 3) boxes.push_back({{1.2f, 0.04f, 0.8f}, {0, 1.29f, -1.8f}, kBody});  // the bonnet's bulge
    pieces.push_back({std::string("BODY") + details[d], details[d], "", boxes});
  }
  const char* const corners[4] = {"LF", "RF", "LR", "RR"};
  for (int c = 0; c < 4; ++c) {
    // Even corners are left (positive x), the first two are front (negative z): with a 1.60 m
    // track and 2.75 m wheelbase, RF lies at x = -0.8, z = -1.375.
    const float x = (c % 2 == 0) ? hx : -hx, z = c < 2 ? -hz : hz;
    // The 0.06 m disc then starts 0.13 m inboard of the wheel's centre, just where the rim box,
    // 0.26 m wide, ends.
    const float inboard = x > 0 ? x - 0.16f : x + 0.16f;
    // The rim is 1 cm wider than the tyre, so it shows 5 mm proud on both sides instead of sharing
    // the tyre's faces.
    pieces.push_back({std::string(corners[c]) + "TIRE", "", "",
                      {{{w, 2 * r, 2 * r}, {x, r, z}, kTread}, {{w + 0.01f, 1.2f * r, 1.2f * r}, {x, r, z}, kRims}}});
    pieces.push_back({std::string(corners[c]) + "SPINDLE", "", "", {{{0.06f, 0.34f, 0.34f}, {inboard, r, z}, kDiscGlow}}});
  }
  pieces.push_back({"FWING", "", "", {{{1.7f, 0.06f, 0.25f}, {0, 0.22f, -2.5f}, kBody}}});
  pieces.push_back({"RWING", "", "", {{{1.6f, 0.2f, 0.06f}, {0, 1.35f, 2.4f}, kBody}}});
  pieces.push_back({"DEBRIS0", "", "", {{{1.2f, 0.04f, 0.8f}, {0, 1.3f, -1.8f}, kBody}}});
  // A spare bumper, hidden until a repair shows it.
  pieces.push_back({"DEBRIS1", "", "RENDER=FALSE\n", {{{1.6f, 0.2f, 0.08f}, {0, 0.3f, 2.48f}, kBody}}});
  // The high cockpit must directly follow the low one, because the template loop reads it as the
  // next piece.
  pieces.push_back({"COCKPITLOW", "DASHLOW", "", {{{0.5f, 0.6f, 0.5f}, {0.35f, 0.8f, 0.2f}, kDriver}}});
  pieces.push_back({"COCKPITHIGH", "DASHHIGH", "",
                    {{{0.5f, 0.6f, 0.5f}, {0.35f, 0.8f, 0.2f}, kDriver},
                     {{0.12f, 0.12f, 0.45f}, {0.55f, 0.95f, -0.15f}, kArm},
                     {{0.12f, 0.12f, 0.45f}, {0.15f, 0.95f, -0.15f}, kArm}}});
  // The four links form a single mesh, as the car has one SUSPENSION instance.
  std::vector<Box> links;
  for (int c = 0; c < 4; ++c) {
    const float x = (c % 2 == 0) ? hx - 0.35f : -hx + 0.35f, z = c < 2 ? -hz : hz;
    links.push_back({{0.4f, 0.05f, 0.1f}, {x, r, z}, kRims});
  }
  pieces.push_back({"SUSPENSION", "", "", links});
  pieces.push_back({"HELMET", "", "", {{{0.25f, 0.25f, 0.28f}, {0.35f, 1.2f, 0.1f}, kHelmet}}});
  pieces.push_back({"WHEEL", "", "", {{{0.36f, 0.36f, 0.04f}, {0.35f, 0.95f, -0.4f}, kArm}}});
  pieces.push_back({"RAINLIGHT", "", "", {{{0.2f, 0.1f, 0.03f}, {0, 0.6f, 2.47f}, kRainLight}}});
  pieces.push_back({"BRAKELIGHT", "", "", {{{1.4f, 0.1f, 0.03f}, {0, 0.8f, 2.47f}, kBrakeLight}}});
  pieces.push_back({"BACKFIRE", "", "", {{{0.15f, 0.15f, 0.3f}, {-0.5f, 0.25f, 2.6f}, kBackfire}}});

  std::vector<MasWriteEntry> entries;
  std::string error;
  for (const Piece& p : pieces) {
    std::vector<uint8_t> bytes;
    if (!Mesh(p.boxes, bytes, error)) {
      std::fprintf(stderr, "cargen: %s: %s\n", p.instance.c_str(), error.c_str());
      return false;
    }
    entries.push_back({prefix + p.instance + ".MTS", bytes, true});
  }
  // The body's picture takes the car's paint, the rest a neutral grey.
  for (uint32_t m = 0; m < kMaterialCount; ++m)
    entries.push_back({TextureOf(m), gfx::WriteBmp(Solid(m == kBody ? car.colour : 0xFF808080u, 8), 24), true});
  std::vector<uint8_t> mas;
  if (!BuildMasArchive(entries, 0, mas, &error)) {
    std::fprintf(stderr, "cargen: %s\n", error.c_str());
    return false;
  }

  // Must spell the file name as the archive entry does. For the stem Stellwyn07, BODYLOW gives
  // <LOW>MESHFILE=STELLWYN07_BODYLOW.MTS; a piece without a condition gets no tag.
  auto mesh = [&prefix](const Piece& p) {
    return (p.condition.empty() ? "" : "<" + p.condition + ">") + "MESHFILE=" + prefix + p.instance + ".MTS\n";
  };
  std::string t = std::string("// Scene template of the sample car ") + car.stem +
                  ": its instances, the meshes from the archive beside it.\n";
  t += std::string("MASFILE=<TEAMDIR>") + Upper(car.stem) + ".MAS\n";
  t += "INSTANCE=SLOT<ID>\n{\n";
  t += "  // The body's detail variants.\n";
  for (int d = 0; d < 4; ++d) t += "  " + mesh(pieces[static_cast<size_t>(d)]);
  // The front end's turning show car takes the finest.
  t += "  <SPIN>MESHFILE=" + prefix + "BODYMAX.MTS\n";
  t += "  MOVEABLE=TRUE\n  ACTOR=VEHICLE\n";
  for (size_t i = 4; i < pieces.size(); ++i) {
    const Piece& p = pieces[i];
    // True only when the condition begins with DASH. Both cockpit pieces share one COCKPIT
    // instance holding two tagged mesh lines.
    const bool cockpit = p.condition.rfind("DASH", 0) == 0;
    if (cockpit && p.condition == "DASHHIGH") continue;  // written with the low one
    t += "\n  INSTANCE=" + (cockpit ? std::string("COCKPIT") : p.instance) + "\n  {\n";
    t += "    " + mesh(p);
    if (cockpit) t += "    " + mesh(pieces[i + 1]);
    // The keys bring their own line end; only the first line gets the indent.
    if (!p.keys.empty()) t += "    " + p.keys;
    t += "  }\n";
  }
  t += "}\n";

  const std::string stem = dir + car.stem;
  // The chain stops at the first file that fails, leaving those before it on disk. The ALT_BLUE
  // folder must exist by now; main makes it before calling.
  return Save(stem + ".MAS", mas) && Save(stem + ".GEN", std::vector<uint8_t>(t.begin(), t.end())) &&
         // The schemes the list counts: the one named after the folder, one in a sub-folder.
         SaveDds(dir + car.folder + ".dds", car.colour) && SaveDds(dir + "ALT_BLUE/ALT_BLUE.dds", 0xFF1E50C8u) &&
         // The default scheme and its companions, the other schemes' fall-backs.
         SaveDds(stem + ".dds", car.colour) && Save(stem + "rims.bmp", gfx::WriteBmp(Solid(0xFFB0B0B0u, 8), 24)) &&
         Save(stem + "driver.bmp", gfx::WriteBmp(Solid(0xFFE0E0E0u, 8), 24)) &&
         Save(stem + "_driver_arm.bmp", gfx::WriteBmp(Solid(0xFFD0B090u, 8), 24)) &&
         Save(stem + "driverhelm.bmp", gfx::WriteBmp(Solid(0xFFF0D020u, 8), 24));
}
