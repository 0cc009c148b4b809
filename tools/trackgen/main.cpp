// trackgen: writes the parametric oval sample track.
//   trackgen OUTDIR [--name NAME] [--length M] [--radius M] [--width M] [--banking DEG] [--wall-height M]
// Writes OUTDIR/NAME.scn and OUTDIR/NAME.MAS (meshes and textures); NAME is "Oval"
// unless given. --terrain-ini FILE also writes the season's terrain.ini there. The oval:
// two straights of --length along z joined by half circles of --radius, driven
// anticlockwise seen from above (left turns), the infield on the left. All
// geometry is static, in world coordinates with a zero stored placement.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/mas_writer.h"
#include "engine/mts_writer.h"
#include "platform/gfx/picture_writer.h"
#include "tools/trackgen/terrain_ini.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct V3 {
  double x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, double k) { return {a.x * k, a.y * k, a.z * k}; }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

struct Params {
  double length = 400, radius = 120, width = 16, banking_deg = 12, wall_height = 1.2;
};

// One point of the centre line: position (y = 0), travel direction, the
// direction towards the infield, and how much of the turn's banking applies.
struct Station {
  V3 p, t, left;
  double bank;  // 0 on the straights, 1 in the turns
};

struct Oval {
  Params prm;
  double Lap() const { return 2 * prm.length + 2 * kPi * prm.radius; }
  // Distance 0 is the middle of the front straight (x = +R), driving towards +z.
  Station At(double s) const {
    const double L = prm.length, R = prm.radius, arc = kPi * R;
    s = std::fmod(std::fmod(s, Lap()) + Lap(), Lap());
    const double half = L / 2;
    auto blend = [&](double into_turn) {
      // Banking ramps in over the first and last fifth of each turn.
      const double ramp = arc * 0.2;
      const double a = std::min(into_turn, arc - into_turn);
      return std::clamp(a / ramp, 0.0, 1.0);
    };
    if (s < half) return {{R, 0, s}, {0, 0, 1}, {-1, 0, 0}, 0};
    s -= half;
    if (s < arc) {  // turn 1-2 around (0, 0, L/2)
      const double a = s / R;
      const V3 c{0, 0, half};
      const V3 out{std::cos(a), 0, std::sin(a)};
      return {c + out * R, {-std::sin(a), 0, std::cos(a)}, out * -1.0, blend(s)};
    }
    s -= arc;
    if (s < L) return {{-R, 0, half - s}, {0, 0, -1}, {1, 0, 0}, 0};
    s -= L;
    if (s < arc) {  // turn 3-4 around (0, 0, -L/2)
      const double a = kPi + s / R;
      const V3 c{0, 0, -half};
      const V3 out{std::cos(a), 0, std::sin(a)};
      return {c + out * R, {-std::sin(a), 0, std::cos(a)}, out * -1.0, blend(s)};
    }
    s -= arc;
    return {{R, 0, -half + s}, {0, 0, 1}, {-1, 0, 0}, 0};
  }
  // A point across the track: u from 0 (inner edge) to 1 (outer edge). The
  // banking raises the surface towards the outside.
  V3 Across(const Station& st, double u) const {
    const double lateral = (0.5 - u) * prm.width;  // positive towards the infield
    const double rise = st.bank * std::tan(prm.banking_deg * kPi / 180) * u * prm.width;
    return st.p + st.left * lateral + V3{0, rise, 0};
  }
};

MtsVertex Vert(V3 p, V3 n, float u, float v) {
  MtsVertex out;
  out.pos[0] = static_cast<float>(p.x);
  out.pos[1] = static_cast<float>(p.y);
  out.pos[2] = static_cast<float>(p.z);
  out.normal[0] = static_cast<float>(n.x);
  out.normal[1] = static_cast<float>(n.y);
  out.normal[2] = static_cast<float>(n.z);
  out.uv[0] = u;
  out.uv[1] = v;
  return out;
}

MtsMaterialDesc Material(const std::string& name, const std::string& texture) {
  MtsMaterialDesc m;
  m.name = name;
  if (!texture.empty()) {
    MtsStageDesc st;
    st.texture = texture;
    m.stages.push_back(st);
  }
  return m;
}

// Adds the triangle (a, b, c) to surface 0 with its normal facing `facing`.
void AddTri(MtsMeshDesc& mesh, uint16_t a, uint16_t b, uint16_t c, V3 facing) {
  const auto& vs = mesh.surfaces[0].vertices;
  const V3 pa{vs[a].pos[0], vs[a].pos[1], vs[a].pos[2]}, pb{vs[b].pos[0], vs[b].pos[1], vs[b].pos[2]},
      pc{vs[c].pos[0], vs[c].pos[1], vs[c].pos[2]};
  if (Dot(Cross(pc - pa, pb - pa), facing) < 0) std::swap(b, c);  // the writer's plane: (c - a) x (b - a)
  mesh.surfaces[0].indices.insert(mesh.surfaces[0].indices.end(), {a, b, c});
  mesh.AddTriangle(0, a, b, c);
}

MtsMeshDesc OneSurface(const std::string& material, const std::string& texture) {
  MtsMeshDesc mesh;
  mesh.materials.push_back(Material(material, texture));
  mesh.surfaces.emplace_back();
  return mesh;
}

std::vector<double> Samples(const Oval& o) {
  const int n = static_cast<int>(std::ceil(o.Lap() / 5.0));
  std::vector<double> s;
  for (int i = 0; i < n; ++i) s.push_back(o.Lap() * i / n);
  return s;
}

MtsMeshDesc Road(const Oval& o) {
  MtsMeshDesc mesh = OneSurface("ROAD", "ROAD.BMP");
  const auto s = Samples(o);
  auto& vs = mesh.surfaces[0].vertices;
  for (size_t i = 0; i < s.size(); ++i) {
    const Station st = o.At(s[i]);
    vs.push_back(Vert(o.Across(st, 0), {0, 1, 0}, 0, static_cast<float>(s[i] / 10)));
    vs.push_back(Vert(o.Across(st, 1), {0, 1, 0}, 1, static_cast<float>(s[i] / 10)));
  }
  const uint16_t n = static_cast<uint16_t>(s.size());
  for (uint16_t i = 0; i < n; ++i) {
    const uint16_t j = static_cast<uint16_t>((i + 1) % n);
    AddTri(mesh, static_cast<uint16_t>(2 * i), static_cast<uint16_t>(2 * i + 1), static_cast<uint16_t>(2 * j), {0, 1, 0});
    AddTri(mesh, static_cast<uint16_t>(2 * i + 1), static_cast<uint16_t>(2 * j + 1), static_cast<uint16_t>(2 * j), {0, 1, 0});
  }
  return mesh;
}

MtsMeshDesc Infield(const Oval& o) {
  MtsMeshDesc mesh = OneSurface("GRASS", "GRASS.BMP");
  const auto s = Samples(o);
  auto& vs = mesh.surfaces[0].vertices;
  vs.push_back(Vert({0, 0, 0}, {0, 1, 0}, 0, 0));
  for (double d : s) {
    const V3 p = o.Across(o.At(d), 0);
    vs.push_back(Vert(p, {0, 1, 0}, static_cast<float>(p.x / 10), static_cast<float>(p.z / 10)));
  }
  const uint16_t n = static_cast<uint16_t>(s.size());
  for (uint16_t i = 0; i < n; ++i)
    AddTri(mesh, 0, static_cast<uint16_t>(1 + i), static_cast<uint16_t>(1 + (i + 1) % n), {0, 1, 0});
  return mesh;
}

// A wall along an edge of the track (u 0 inner, 1 outer), facing the track.
MtsMeshDesc Wall(const Oval& o, double u) {
  MtsMeshDesc mesh = OneSurface("WALL", "WALL.BMP");
  const auto s = Samples(o);
  auto& vs = mesh.surfaces[0].vertices;
  for (double d : s) {
    const Station st = o.At(d);
    const V3 base = o.Across(st, u);
    const V3 facing = st.left * (u > 0.5 ? 1.0 : -1.0);
    vs.push_back(Vert(base, facing, static_cast<float>(d / 4), 0));
    vs.push_back(Vert(base + V3{0, o.prm.wall_height, 0}, facing, static_cast<float>(d / 4), 1));
  }
  const uint16_t n = static_cast<uint16_t>(s.size());
  for (uint16_t i = 0; i < n; ++i) {
    const uint16_t j = static_cast<uint16_t>((i + 1) % n);
    const Station st = o.At(s[i]);
    const V3 facing = st.left * (u > 0.5 ? 1.0 : -1.0);
    AddTri(mesh, static_cast<uint16_t>(2 * i), static_cast<uint16_t>(2 * j), static_cast<uint16_t>(2 * i + 1), facing);
    AddTri(mesh, static_cast<uint16_t>(2 * i + 1), static_cast<uint16_t>(2 * j), static_cast<uint16_t>(2 * j + 1), facing);
  }
  return mesh;
}

// A vertical trigger quad across the track at distance s, from u0 to u1, whose
// plane faces the traffic it catches: -t for cars driving forward, +t for the
// wrong way. Forward probes from a car's centre then cross it front to back.
MtsMeshDesc Trigger(const Oval& o, double s, double u0, double u1, bool wrong_way) {
  MtsMeshDesc mesh = OneSurface("TRIGGER", "");
  const Station st = o.At(s);
  const V3 facing = st.t * (wrong_way ? 1.0 : -1.0);
  auto& vs = mesh.surfaces[0].vertices;
  const V3 a = o.Across(st, u0), b = o.Across(st, u1);
  vs.push_back(Vert(a + V3{0, -1, 0}, facing, 0, 0));
  vs.push_back(Vert(b + V3{0, -1, 0}, facing, 1, 0));
  vs.push_back(Vert(b + V3{0, 3, 0}, facing, 1, 1));
  vs.push_back(Vert(a + V3{0, 3, 0}, facing, 0, 1));
  AddTri(mesh, 0, 1, 2, facing);
  AddTri(mesh, 0, 2, 3, facing);
  return mesh;
}

std::vector<uint8_t> Texture(uint32_t a, uint32_t b) {
  gfx::Image img;
  img.width = img.height = 64;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) img.argb.push_back(((x / 8 + y / 8) & 1) ? a : b);
  return gfx::WriteBmp(img, 24);
}

bool Save(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

int Usage() {
  std::fprintf(stderr,
               "usage: trackgen OUTDIR [--name NAME] [--length M] [--radius M] [--width M] [--banking DEG]"
               " [--wall-height M] [--terrain-ini FILE]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string out = argv[1];
  Params prm;
  std::string name = "Oval";
  std::string terrain_ini;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    const double v = std::strtod(argv[i + 1], nullptr);
    if (a == "--name") {
      name = argv[i + 1];
      // The name becomes two file names inside OUTDIR.
      if (name.empty() || name.find_first_of("/\\") != std::string::npos || name == "." || name == "..") return Usage();
      continue;
    }
    if (a == "--terrain-ini") {
      terrain_ini = argv[i + 1];
      continue;
    }
    if (a == "--length") prm.length = v;
    else if (a == "--radius") prm.radius = v;
    else if (a == "--width") prm.width = v;
    else if (a == "--banking") prm.banking_deg = v;
    else if (a == "--wall-height") prm.wall_height = v;
    else return Usage();
  }
  if (prm.length <= 0 || prm.radius <= prm.width || prm.width <= 2 || prm.wall_height <= 0 || prm.banking_deg < 0 ||
      prm.banking_deg >= 45)
    return Usage();
  const Oval oval{prm};
  const double lap = oval.Lap();
  struct Part {
    const char* instance;
    MtsMeshDesc mesh;
    std::string keys;
  };
  std::vector<Part> parts = {
      {"ROAD", Road(oval), "HATTARGET=TRUE\n"},
      {"INFIELD", Infield(oval), "HATTARGET=TRUE\n"},
      {"OUTERWALL", Wall(oval, 1.0), "COLLTARGET=TRUE\n"},
      {"INNERWALL", Wall(oval, 0.0), "COLLTARGET=TRUE\n"},
      {"XFINISH", Trigger(oval, 0, 0, 1, false), "COLLTARGET=TRUE\nRENDER=FALSE\nSPECIAL1=(0)\nRESPONSE=VEHICLE,TIMING\n"},
      {"XSECTOR1", Trigger(oval, lap / 3, 0, 1, false), "COLLTARGET=TRUE\nRENDER=FALSE\nSPECIAL1=(1)\nRESPONSE=VEHICLE,TIMING\n"},
      {"XSECTOR2", Trigger(oval, 2 * lap / 3, 0, 1, false), "COLLTARGET=TRUE\nRENDER=FALSE\nSPECIAL1=(2)\nRESPONSE=VEHICLE,TIMING\n"},
      {"XPITIN", Trigger(oval, -prm.length / 4, 0, 0.25, false), "COLLTARGET=TRUE\nRENDER=FALSE\nSPECIAL1=(-11)\nRESPONSE=VEHICLE,PITSTOP\n"},
      {"XPITOUT", Trigger(oval, prm.length / 4, 0, 0.25, false), "COLLTARGET=TRUE\nRENDER=FALSE\nSPECIAL1=(-25)\nRESPONSE=VEHICLE,PITSTOP\n"},
      {"XPITBAD", Trigger(oval, prm.length / 4 + 2, 0, 0.25, true), "COLLTARGET=TRUE\nRENDER=FALSE\nSPECIAL1=(-69)\nRESPONSE=VEHICLE,PITSTOP\n"},
  };
  std::vector<MasWriteEntry> entries;
  std::string scene =
      "// Generated oval track\n"
      "MASFILE=" + name + ".MAS\n"
      "AMBIENTCOLOR=(96,96,96)\n"
      "VIEW=MAINVIEW\n{\nSIZE=(1.0,1.0)\nCENTER=(0.5,0.5)\nCLIPPLANES=(1.0,2000.0)\nFOV=(80.0,60.0)\n}\n"
      "VIEW=REARVIEW\n{\nSIZE=(0.5,0.2)\nCENTER=(0.5,0.1)\nCLIPPLANES=(1.0,500.0)\n}\n"
      "LIGHT=SUN\n{\nTYPE=DIRECTIONAL\nDIR=(0.3,-1.0,0.2)\nCOLOR=(255,250,235)\nINTENSITY=(1.0)\n}\n";
  for (Part& p : parts) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!BuildMts(p.mesh, bytes, &error)) {
      std::fprintf(stderr, "trackgen: %s: %s\n", p.instance, error.c_str());
      return 1;
    }
    const std::string file = std::string(p.instance) + ".MTS";
    entries.push_back({file, bytes, true});
    // MESHFILE first: the mesh keys act on the mesh it loads.
    scene += std::string("INSTANCE=") + p.instance + "\n{\nMESHFILE=" + file + "\n" + p.keys + "}\n";
  }
  entries.push_back({"ROAD.BMP", Texture(0xFF505050, 0xFF585858), true});
  entries.push_back({"GRASS.BMP", Texture(0xFF2E7D32, 0xFF388E3C), true});
  entries.push_back({"WALL.BMP", Texture(0xFFF0F0F0, 0xFFD32F2F), true});
  std::vector<uint8_t> mas;
  std::string error;
  if (!BuildMasArchive(entries, 0, mas, &error)) {
    std::fprintf(stderr, "trackgen: %s\n", error.c_str());
    return 1;
  }
  if (!Save(out + "/" + name + ".MAS", mas) ||
      !Save(out + "/" + name + ".scn", std::vector<uint8_t>(scene.begin(), scene.end()))) {
    std::fprintf(stderr, "trackgen: cannot write into %s\n", out.c_str());
    return 1;
  }
  if (!terrain_ini.empty() && !trackgen::WriteTerrainIni(terrain_ini)) return 1;
  return 0;
}
