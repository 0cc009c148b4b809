// trackgen: writes the parametric oval sample track (geometry in oval.h).
//   trackgen OUTDIR [--name NAME] [--length M] [--radius M] [--width M] [--banking DEG] [--wall-height M] [--spacing M]
//            [--segment-quads N]
// Writes OUTDIR/NAME.scn, OUTDIR/NAME.MAS (meshes and textures, and TRACKMAP.MTS,
// the infield and whole road for the track page's map), the waypoint
// file OUTDIR/NAME.AIW, the cameras OUTDIR/NAME.CAM, the pre-race presentation
// OUTDIR/NAME.cin, and the track keys into
// OUTDIR/NAME.gdb (kept beside the event texts already there). NAME is "Oval"
// unless given. --terrain-ini FILE also writes the season's terrain.ini there. The track's geometry is static, in world
// coordinates with a zero stored placement; race control's lights are placed by
// their instance (POS), since it reads where a light stands from it. The road,
// pit road and walls come in instances of at most --segment-quads quads (32;
// 0 keeps one instance each).
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "ai/aiw_writer.h"
#include "engine/mas_writer.h"
#include "engine/mts_writer.h"
#include "platform/gfx/picture_writer.h"
#include "tools/trackgen/cameras.h"
#include "tools/trackgen/cinematic.h"
#include "tools/trackgen/oval.h"
#include "tools/trackgen/terrain_ini.h"

namespace {

using oval::Oval;
using oval::Params;
using oval::Station;
using oval::V3;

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

// Adds the triangle (a, b, c) to surface `surface` with its normal facing `facing`.
void AddTri(MtsMeshDesc& mesh, uint32_t surface, uint16_t a, uint16_t b, uint16_t c, V3 facing) {
  const auto& vs = mesh.surfaces[surface].vertices;
  const V3 pa{vs[a].pos[0], vs[a].pos[1], vs[a].pos[2]}, pb{vs[b].pos[0], vs[b].pos[1], vs[b].pos[2]},
      pc{vs[c].pos[0], vs[c].pos[1], vs[c].pos[2]};
  const V3 n = oval::Cross(pc - pa, pb - pa);
  if (oval::Dot(n, n) < 1e-12) return;  // no area (where the pit road closes)
  if (oval::Dot(n, facing) < 0) std::swap(b, c);  // the writer's plane: (c - a) x (b - a)
  mesh.surfaces[surface].indices.insert(mesh.surfaces[surface].indices.end(), {a, b, c});
  mesh.AddTriangle(surface, a, b, c);
}
void AddTri(MtsMeshDesc& mesh, uint16_t a, uint16_t b, uint16_t c, V3 facing) { AddTri(mesh, 0, a, b, c, facing); }

MtsMeshDesc OneSurface(const std::string& material, const std::string& texture) {
  MtsMeshDesc mesh;
  mesh.materials.push_back(Material(material, texture));
  mesh.surfaces.emplace_back();
  return mesh;
}

// Cross-sections every 1.25 m: where the banking ramps in, the surface between two
// sections twists, and short sections keep the flat triangles within a few
// millimetres of it.
std::vector<double> Samples(const Oval& o) {
  // Meshes index their vertices in 16 bits: at most 32,767 sections.
  const int n = static_cast<int>(std::min(std::ceil(o.Lap() / o.prm.spacing), 32767.0));
  std::vector<double> s;
  for (int i = 0; i < n; ++i) s.push_back(o.Lap() * i / n);
  return s;
}

// One cross-section of a strip: its two vertices (the road's inner and outer
// edge, or a wall's foot and top) and the side the strip faces there.
struct Section {
  MtsVertex a, b;
  V3 facing;
};

// A strip of quads between consecutive sections; `closed` joins the last to the
// first. Ground splits each quad along the same diagonal as a wall, with its
// corners in the order the height tree has always been given them.
MtsMeshDesc Strip(const std::string& material, const std::string& texture, const std::vector<Section>& sections,
                  bool closed, bool wall) {
  MtsMeshDesc mesh = OneSurface(material, texture);
  auto& vs = mesh.surfaces[0].vertices;
  for (const Section& c : sections) {
    vs.push_back(c.a);
    vs.push_back(c.b);
  }
  const size_t n = sections.size();
  const size_t quads = closed ? n : (n > 0 ? n - 1 : 0);
  for (size_t q = 0; q < quads; ++q) {
    const uint16_t i = static_cast<uint16_t>(q), j = static_cast<uint16_t>((q + 1) % n);
    const uint16_t ai = static_cast<uint16_t>(2 * i), bi = static_cast<uint16_t>(2 * i + 1),
                   aj = static_cast<uint16_t>(2 * j), bj = static_cast<uint16_t>(2 * j + 1);
    const V3 facing = sections[q].facing;
    if (wall) {
      AddTri(mesh, ai, aj, bi, facing);
      AddTri(mesh, bi, aj, bj, facing);
    } else {
      AddTri(mesh, ai, bi, aj, facing);
      AddTri(mesh, bi, bj, aj, facing);
    }
  }
  return mesh;
}

// The u of the infield's edge at lap distance d: the track's inner edge, moved
// out by the pit road on the front straight.
double InfieldEdge(const Oval& o, double d) { return -o.PitRoadOffset(o.FrontZ(d)) / o.prm.width; }

// Each strip along the lap is built from station indices into Samples(); index
// n stands for station 0 again at the end of the lap (same position, bit for
// bit, so the seam's vertices match), with the lap's full distance for textures.
struct Stations {
  const Oval& o;
  const std::vector<double>& s;
  V3 At(size_t i, double u) const { return o.Across(o.At(s[i % s.size()]), u); }
  double Distance(size_t i) const { return i < s.size() ? s[i] : o.Lap(); }
};

Section RoadSection(const Stations& st, size_t i) {
  const float v = static_cast<float>(st.Distance(i) / 10);
  return {Vert(st.At(i, 0), {0, 1, 0}, 0, v), Vert(st.At(i, 1), {0, 1, 0}, 1, v), {0, 1, 0}};
}

Section PitSection(const Stations& st, size_t i) {
  const float v = static_cast<float>(st.Distance(i) / 10);
  const double d = st.s[i % st.s.size()];
  return {Vert(st.At(i, 0), {0, 1, 0}, 0, v), Vert(st.At(i, InfieldEdge(st.o, d)), {0, 1, 0}, 1, v), {0, 1, 0}};
}

// A wall along an edge of the track (u 0 inner, 1 outer), facing the track. The
// inner wall stands on the infield's edge, beyond the pit road where there is one.
Section WallSection(const Stations& st, size_t i, double u) {
  const double d = st.s[i % st.s.size()];
  const Station at = st.o.At(d);
  const V3 base = st.o.Across(at, u > 0.5 ? u : InfieldEdge(st.o, d));
  const V3 facing = at.left * (u > 0.5 ? 1.0 : -1.0);
  const float tu = static_cast<float>(st.Distance(i) / 4);
  return {Vert(base, facing, tu, 0), Vert(base + V3{0, st.o.prm.wall_height, 0}, facing, tu, 1), facing};
}

// The infield in rings from its edge in to the line between the bends' centres, at
// most kInfieldRing metres apart: a fan of slivers from one point would give the
// ground long triangles that each meet hundreds of others. Each surface holds at
// most 65,535 vertices (the mesh indexes them in 16 bits).
constexpr double kInfieldRing = 40;

MtsMeshDesc Infield(const Oval& o) {
  MtsMeshDesc mesh = OneSurface(trackgen::MaterialName(trackgen::Ground::kGrass), "GRASS.BMP");
  mesh.surfaces.clear();
  const auto s = Samples(o);
  const size_t n = s.size();
  std::vector<V3> edge(n), core(n);
  double widest = 0;
  for (size_t i = 0; i < n; ++i) {
    edge[i] = o.Across(o.At(s[i]), InfieldEdge(o, s[i]));
    core[i] = {0, edge[i].y, std::clamp(edge[i].z, -o.Half(), o.Half())};
    widest = std::max(widest, std::hypot(edge[i].x - core[i].x, edge[i].z - core[i].z));
  }
  const int rings = std::max(1, static_cast<int>(std::ceil(widest / kInfieldRing)));
  auto at = [&](size_t i, int k) {
    i %= n;
    return edge[i] + (core[i] - edge[i]) * (static_cast<double>(k) / rings);
  };
  const size_t per = 65535 / static_cast<size_t>(rings + 1) - 1;  // quads along one surface
  for (size_t first = 0; first < n; first += per) {
    const size_t last = std::min(first + per, n);
    const uint32_t sf = static_cast<uint32_t>(mesh.surfaces.size());
    mesh.surfaces.emplace_back();
    auto& vs = mesh.surfaces[sf].vertices;
    for (size_t i = first; i <= last; ++i)
      for (int k = 0; k <= rings; ++k) {
        const V3 p = at(i, k);
        vs.push_back(Vert(p, {0, 1, 0}, static_cast<float>(p.x / 10), static_cast<float>(p.z / 10)));
      }
    auto v = [&](size_t i, int k) { return static_cast<uint16_t>((i - first) * static_cast<size_t>(rings + 1) + k); };
    for (size_t q = first; q < last; ++q)
      for (int k = 0; k < rings; ++k) {
        AddTri(mesh, sf, v(q, k), v(q, k + 1), v(q + 1, k), {0, 1, 0});
        AddTri(mesh, sf, v(q, k + 1), v(q + 1, k + 1), v(q + 1, k), {0, 1, 0});
      }
  }
  return mesh;
}

// The stations of the pit road, in driving order across the line: wherever it is
// open, and one beyond at each end where it closes.
std::vector<size_t> PitStations(const Oval& o, const std::vector<double>& s) {
  std::vector<size_t> d;
  const size_t n = s.size();
  for (size_t i = 0; i < n; ++i)
    if (InfieldEdge(o, s[i]) < 0 || InfieldEdge(o, s[(i + 1) % n]) < 0 || InfieldEdge(o, s[(i + n - 1) % n]) < 0)
      d.push_back(i);
  // The samples run across the line: start after the largest gap.
  size_t first = 0;
  for (size_t i = 1; i < d.size(); ++i)
    if (s[d[i]] - s[d[i - 1]] > 10) first = i;
  std::rotate(d.begin(), d.begin() + static_cast<long>(first), d.end());
  return d;
}

// One instance of the track's geometry: its name, mesh and scene keys.
struct Piece {
  std::string instance;
  MtsMeshDesc mesh;
  std::string keys;
};

std::string SegmentName(const char* base, size_t block) {
  char b[48];
  std::snprintf(b, sizeof b, "%s_%03zu", base, block);
  return b;
}

// The road, the pit road and both walls. With `quads` 0 each is one instance
// ("ROAD", "PITROAD", "OUTERWALL", "INNERWALL"). Otherwise each is cut at the
// stations whose index is a multiple of `quads` into instances of at most that
// many quads, named by that block ("ROAD_000", "OUTERWALL_000", ... and the pit
// road's blocks): the hit test and the search grid work per instance, and one
// long mesh makes every car meet every triangle of a wall.
std::vector<Piece> Strips(const Oval& o, size_t quads, Piece infield) {
  // The ground receives the cars' shadows; walls and trigger quads do not.
  static const std::string kGround = "COLLTARGET=TRUE\nHATTARGET=TRUE\nSHADOWRECEIVER=TRUE\n", kWall = "COLLTARGET=TRUE\n";
  const auto s = Samples(o);
  const Stations st{o, s};
  const size_t n = s.size();
  const std::string asphalt = trackgen::MaterialName(trackgen::Ground::kAsphalt),
                    pitroad = trackgen::MaterialName(trackgen::Ground::kPitRoad),
                    wall = trackgen::MaterialName(trackgen::Ground::kWall);
  struct Loop {
    const char* name;
    std::string material, texture;
    std::function<Section(size_t)> section;
    bool wall;
  };
  const Loop loops[] = {
      {"ROAD", asphalt, "ROAD.BMP", [&](size_t i) { return RoadSection(st, i); }, false},
      {"OUTERWALL", wall, "WALL.BMP", [&](size_t i) { return WallSection(st, i, 1.0); }, true},
      {"INNERWALL", wall, "WALL.BMP", [&](size_t i) { return WallSection(st, i, 0.0); }, true},
  };
  std::vector<Piece> out;
  const std::vector<size_t> pit = PitStations(o, s);
  auto add_pit = [&]() {
    out.push_back(std::move(infield));
    if (quads == 0) {
      std::vector<Section> c;
      for (size_t i : pit) c.push_back(PitSection(st, i));
      out.push_back({"PITROAD", Strip(pitroad, "PITROAD.BMP", c, false, false), kGround});
      return;
    }
    // Cut where the station's index is a multiple of `quads`, as the road is.
    std::vector<Section> c;
    size_t block = pit.empty() ? 0 : pit[0] / quads;
    for (size_t k = 0; k < pit.size(); ++k) {
      const size_t i = pit[k];
      c.push_back(PitSection(st, i));
      const bool cut = k + 1 < pit.size() && i % quads == 0 && c.size() > 1;
      if ((cut || k + 1 == pit.size()) && c.size() > 1) {
        out.push_back({SegmentName("PITROAD", block), Strip(pitroad, "PITROAD.BMP", c, false, false), kGround});
        c.assign(1, PitSection(st, i));
        block = i / quads;
      }
    }
  };
  for (const Loop& l : loops) {
    const std::string& keys = l.wall ? kWall : kGround;
    if (quads == 0 || n == 0) {
      std::vector<Section> c;
      for (size_t i = 0; i < n; ++i) c.push_back(l.section(i));
      out.push_back({l.name, Strip(l.material, l.texture, c, true, l.wall), keys});
    } else {
      for (size_t first = 0; first < n; first += quads) {
        std::vector<Section> c;
        for (size_t i = first; i <= std::min(first + quads, n); ++i) c.push_back(l.section(i));
        out.push_back({SegmentName(l.name, first / quads), Strip(l.material, l.texture, c, false, l.wall), keys});
      }
    }
    if (l.name == std::string("ROAD")) add_pit();
  }
  return out;
}

// The surfaces of `from` added to `into` with their materials, triangles and planes.
void Append(MtsMeshDesc& into, const MtsMeshDesc& from) {
  const auto materials = static_cast<uint32_t>(into.materials.size());
  const auto surfaces = static_cast<uint32_t>(into.surfaces.size());
  const auto planes = static_cast<uint32_t>(into.planes.size());
  into.materials.insert(into.materials.end(), from.materials.begin(), from.materials.end());
  for (MtsSurfaceDesc sf : from.surfaces) {
    sf.material += materials;
    into.surfaces.push_back(std::move(sf));
  }
  for (MtsTriangleDesc t : from.triangles) {
    t.surface += surfaces;
    t.plane += planes;
    into.triangles.push_back(t);
  }
  into.planes.insert(into.planes.end(), from.planes.begin(), from.planes.end());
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

// Lights: race control shows their state by the frame of their material (0..4),
// set from the program, never advanced by the engine (advance mode 0).
constexpr int kLightFrames = 5;

MtsMaterialDesc AnimatedMaterial(const std::string& name) {
  MtsMaterialDesc m;
  m.name = name;
  MtsStageDesc st;
  st.texture = name + ".BMP";
  st.frame_count = kLightFrames;
  for (int i = 0; i < kLightFrames; ++i) st.frame_list.push_back(static_cast<uint32_t>(i));
  st.advance_mode = 0;
  m.stages.push_back(st);
  return m;
}

// A vertical panel of w x h metres around the instance's own position (the mesh is
// local to it), facing `facing` (horizontal).
MtsMeshDesc Panel(const std::string& material, V3 facing, double w, double h) {
  MtsMeshDesc mesh;
  mesh.materials.push_back(AnimatedMaterial(material));
  mesh.surfaces.emplace_back();
  const V3 side = oval::Unit(oval::Cross(V3{0, 1, 0}, facing)) * (w / 2);
  const V3 up{0, h / 2, 0};
  auto& vs = mesh.surfaces[0].vertices;
  vs.push_back(Vert(side * -1.0 - up, facing, 0, 0));
  vs.push_back(Vert(side - up, facing, 1, 0));
  vs.push_back(Vert(side + up, facing, 1, 1));
  vs.push_back(Vert(side * -1.0 + up, facing, 0, 1));
  AddTri(mesh, 0, 1, 2, facing);
  AddTri(mesh, 0, 2, 3, facing);
  return mesh;
}

// The frames of one light's material, off first.
struct LightKind {
  const char* light;
  const char* glow;
  uint32_t frames[kLightFrames];
};
// Start: off, then the countdown from red to green. Pits: off, open (green),
// closed (red), amber, the flashing blue of a car near the exit light. Caution:
// off, yellow under caution, off, green, off.
constexpr LightKind kStartKind{"STLITE", "STGLOW", {0xFF202020, 0xFFD32F2F, 0xFFE65100, 0xFFFFA000, 0xFF2E7D32}};
constexpr LightKind kPitKind{"PTLIT", "PTGLOW", {0xFF202020, 0xFF2E7D32, 0xFFD32F2F, 0xFFFFA000, 0xFF1565C0}};
constexpr LightKind kCautionKind{"CAUTIONLIGHT", "CAUTIONGLOW",
                                 {0xFF202020, 0xFFFDD835, 0xFF202020, 0xFF2E7D32, 0xFF202020}};

// Frame i of a light's or its glow's texture ("%s%.2d.BMP"); the glow is paler.
std::vector<uint8_t> LightTexture(uint32_t argb, bool glow) {
  uint32_t c = argb;
  if (glow) {
    c = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
      const uint32_t v = (argb >> shift) & 0xFF;
      c |= ((v + 0xFF) / 2) << shift;
    }
  }
  return Texture(c, c);
}

bool Save(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// Replaces the track keys in OUTDIR/NAME.gdb (or writes the file) and keeps every other line.
bool WriteEventKeys(const std::string& path, const std::string& name, const Oval& o) {
  std::vector<std::string> lines;
  if (FILE* f = std::fopen(path.c_str(), "r")) {
    char b[1024];
    while (std::fgets(b, sizeof b, f)) {
      std::string l(b);
      while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
      lines.push_back(l);
    }
    std::fclose(f);
  }
  const auto keys = oval::EventKeys(o);
  auto ours = [&](const std::string& l) {
    const size_t eq = l.find('=');
    if (eq == std::string::npos) return false;
    std::string k = l.substr(0, eq);
    k.erase(0, k.find_first_not_of(" \t"));
    k.erase(k.find_last_not_of(" \t") + 1);
    for (const auto& kv : keys)
      if (kv.first == k) return true;
    return false;
  };
  std::vector<std::string> kept;
  for (const auto& l : lines)
    if (!ours(l)) kept.push_back(l);
  size_t close = kept.size();
  for (size_t i = kept.size(); i-- > 0;)
    if (kept[i].find('}') != std::string::npos) {
      close = i;
      break;
    }
  if (close == kept.size()) {  // no entry yet
    kept.push_back(name);
    kept.push_back("{");
    kept.push_back("}");
    close = kept.size() - 1;
  }
  std::vector<std::string> add;
  for (const auto& kv : keys) add.push_back("  " + kv.first + " = " + kv.second);
  kept.insert(kept.begin() + static_cast<long>(close), add.begin(), add.end());
  std::string text;
  for (const auto& l : kept) text += l + "\n";
  return Save(path, std::vector<uint8_t>(text.begin(), text.end()));
}

int Usage() {
  std::fprintf(stderr,
               "usage: trackgen OUTDIR [--name NAME] [--length M] [--radius M] [--width M] [--banking DEG]"
               " [--wall-height M] [--spacing M] [--segment-quads N] [--terrain-ini FILE] [--cmaps FILE]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string out = argv[1];
  Params prm;
  std::string name = "Oval";
  std::string terrain_ini, cmaps;
  size_t segment_quads = 32;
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
    if (a == "--cmaps") {
      cmaps = argv[i + 1];
      continue;
    }
    if (a == "--length") prm.length = v;
    else if (a == "--radius") prm.radius = v;
    else if (a == "--width") prm.width = v;
    else if (a == "--banking") prm.banking_deg = v;
    else if (a == "--wall-height") prm.wall_height = v;
    else if (a == "--spacing" && v >= 0.01) prm.spacing = v;
    else if (a == "--segment-quads" && v >= 0 && v <= 65536 && v == std::floor(v)) segment_quads = static_cast<size_t>(v);
    else return Usage();
  }
  if (prm.length <= 0 || prm.radius <= prm.width + oval::PitLayout::kRoadWidth || prm.width <= 2 ||
      prm.wall_height <= 0 || prm.banking_deg < 0 || prm.banking_deg >= 45)
    return Usage();
  const Oval oval{prm};
  if (!oval.PitRoadFits()) {
    std::fprintf(stderr, "trackgen: a front straight of %.1f m is too short for the pit road (entry, %d stalls, exit)\n",
                 prm.length, oval::PitLayout::kStalls);
    return 2;
  }
  const double lap = oval.Lap();
  const oval::PitLayout pits = oval.Pits();
  // Pit triggers span the pit road only, from just beyond the track's inner edge.
  const double road_u = -(oval::PitLayout::kRoadWidth + 0.5) / prm.width, edge_u = -0.3 / prm.width;
  // The infield is ground only: the cars' probes meet the road and the walls.
  std::vector<Piece> parts = Strips(oval, segment_quads, {"INFIELD", Infield(oval), "HATTARGET=TRUE\nSHADOWRECEIVER=TRUE\n"});
  const std::vector<Piece> triggers = {
      {"XFINISH", Trigger(oval, 0, road_u, 1, false), "COLLTARGET=TRUE\nRENDER=FALSE\nSPECIAL1=(0)\nRESPONSE=VEHICLE,TIMING\n"},
      {"XSECTOR1", Trigger(oval, lap / 3, 0, 1, false), "COLLTARGET=TRUE\nRENDER=FALSE\nSPECIAL1=(1)\nRESPONSE=VEHICLE,TIMING\n"},
      {"XSECTOR2", Trigger(oval, 2 * lap / 3, 0, 1, false), "COLLTARGET=TRUE\nRENDER=FALSE\nSPECIAL1=(2)\nRESPONSE=VEHICLE,TIMING\n"},
      {"XPITIN", Trigger(oval, pits.pitIn, road_u, edge_u, false), "COLLTARGET=TRUE\nRENDER=FALSE\nSPECIAL1=(-11)\nRESPONSE=VEHICLE,PITSTOP\n"},
      {"XPITOUT", Trigger(oval, pits.pitOut, road_u, edge_u, false), "COLLTARGET=TRUE\nRENDER=FALSE\nSPECIAL1=(-25)\nRESPONSE=VEHICLE,PITSTOP\n"},
      {"XPITBAD", Trigger(oval, pits.pitBad, road_u, edge_u, true), "COLLTARGET=TRUE\nRENDER=FALSE\nSPECIAL1=(-69)\nRESPONSE=VEHICLE,PITSTOP\n"},
  };
  parts.insert(parts.end(), triggers.begin(), triggers.end());
  // Track-side sound emitters by the main straight, just beyond the outer edge:
  // crowd fans, air horns, an effect zone and the announcer (SPECIAL2 in parentheses).
  const int emitter_kinds[] = {1, 2, 5, 6};
  for (int k = 0; k < 4; ++k) {
    const std::string kind = std::to_string(emitter_kinds[k]);
    parts.push_back({"XSOUND" + kind, Trigger(oval, 10.0 + 15.0 * k, 1.1, 1.2, false),
                     "RENDER=FALSE\nSPECIAL2=(" + kind + ")\n"});
  }
  // Lights beside the track: the start light over the outer edge at the line, the pit
  // lights (01 at the pit exit, 02 at the entry) on the infield side of the pit road,
  // one caution light on the outer wall in turns 1-2. Each is a light and its glow,
  // a little nearer the traffic, placed by the scene file's POS.
  struct Light {
    std::string light, glow;
    const LightKind* kind;
    V3 at;
    V3 facing;
  };
  const double side = -(prm.width / 2 + oval::PitLayout::kRoadWidth + 1.0);
  const double caution_s = oval.Half() + oval.Arc() / 2;
  const std::vector<Light> lights = {
      {"STLITE", "STGLOW", &kStartKind, oval.Across(oval.At(0), 1.0) + V3{1.0, 5.0, 0}, V3{0, 0, -1}},
      {"PTLIT01", "PTGLOW01", &kPitKind, oval.Point(pits.pitOut, side) + V3{0, 2.0, 0}, V3{0, 0, -1}},
      {"PTLIT02", "PTGLOW02", &kPitKind, oval.Point(pits.pitIn, side) + V3{0, 2.0, 0}, V3{0, 0, -1}},
      {"Caution_Light01", "Caution_Glow01", &kCautionKind,
       oval.Across(oval.At(caution_s), 1.0) + oval.At(caution_s).left * -1.0 + V3{0, 4.0, 0}, oval.At(caution_s).t * -1.0},
  };
  std::vector<MasWriteEntry> entries;
  std::string scene =
      "// Generated oval track\n"
      "MASFILE=" + name + ".MAS\n"
      "AMBIENTCOLOR=(96,96,96)\n"
      "VIEW=MAINVIEW\n{\nSIZE=(1.0,1.0)\nCENTER=(0.5,0.5)\nCLIPPLANES=(1.0,2000.0)\nFOV=(80.0,60.0)\n}\n"
      "VIEW=REARVIEW\n{\nSIZE=(0.5,0.2)\nCENTER=(0.5,0.1)\nCLIPPLANES=(1.0,500.0)\n}\n"
      "LIGHT=SUN\n{\nTYPE=DIRECTIONAL\nDIR=(0.3,-1.0,0.2)\nCOLOR=(255,250,235)\nINTENSITY=(1.0)\n}\n";
  for (const Piece& p : parts) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!BuildMts(p.mesh, bytes, &error)) {
      std::fprintf(stderr, "trackgen: %s: %s\n", p.instance.c_str(), error.c_str());
      return 1;
    }
    const std::string file = p.instance + ".MTS";
    entries.push_back({file, bytes, true});
    // MESHFILE first: the mesh keys act on the mesh it loads.
    scene += "INSTANCE=" + p.instance + "\n{\nMESHFILE=" + file + "\n" + p.keys + "}\n";
  }
  for (const Light& l : lights) {
    for (const bool glow : {false, true}) {
      const std::string instance = glow ? l.glow : l.light;
      const V3 at = l.at + l.facing * (glow ? 0.1 : 0.0);
      MtsMeshDesc mesh = Panel(glow ? l.kind->glow : l.kind->light, l.facing, glow ? 1.6 : 1.2, glow ? 1.0 : 0.6);
      std::vector<uint8_t> bytes;
      std::string error;
      if (!BuildMts(mesh, bytes, &error)) {
        std::fprintf(stderr, "trackgen: %s: %s\n", instance.c_str(), error.c_str());
        return 1;
      }
      std::string file = instance + ".MTS";
      for (char& ch : file) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      entries.push_back({file, bytes, true});
      char pos[96];
      std::snprintf(pos, sizeof pos, "POS=(%.3f,%.3f,%.3f)\n", at.x, at.y, at.z);
      scene += "INSTANCE=" + instance + "\n{\nMESHFILE=" + file + "\n" + pos + "}\n";
    }
  }
  // The track page's map: the infield and the whole road as one mesh (the map turns
  // as one instance), in the archive only.
  for (const Piece& p : Strips(oval, 0, {"INFIELD", MtsMeshDesc{}, ""}))
    if (p.instance == "ROAD") {
      MtsMeshDesc map = Infield(oval);
      Append(map, p.mesh);
      std::vector<uint8_t> bytes;
      std::string error;
      if (!BuildMts(map, bytes, &error)) {
        std::fprintf(stderr, "trackgen: TRACKMAP: %s\n", error.c_str());
        return 1;
      }
      entries.push_back({"TRACKMAP.MTS", bytes, true});
    }
  // Each kind's frames once (the pit lights share theirs).
  for (const LightKind* k : {&kStartKind, &kPitKind, &kCautionKind})
    for (const bool glow : {false, true})
      for (int i = 0; i < kLightFrames; ++i) {
        char name[48];
        std::snprintf(name, sizeof name, "%s%.2d.BMP", glow ? k->glow : k->light, i);
        entries.push_back({name, LightTexture(k->frames[i], glow), true});
      }
  entries.push_back({"ROAD.BMP", Texture(0xFF505050, 0xFF585858), true});
  entries.push_back({"GRASS.BMP", Texture(0xFF2E7D32, 0xFF388E3C), true});
  entries.push_back({"PITROAD.BMP", Texture(0xFF606060, 0xFF6A6A6A), true});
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
  const std::string aiw = WriteAiw(oval::Waypoints(oval));
  const std::string cameras = oval::CameraFile(oval);
  const std::string cinematic = oval::CinematicFile();
  if (!Save(out + "/" + name + ".AIW", std::vector<uint8_t>(aiw.begin(), aiw.end())) ||
      !Save(out + "/" + name + ".CAM", std::vector<uint8_t>(cameras.begin(), cameras.end())) ||
      !Save(out + "/" + name + ".cin", std::vector<uint8_t>(cinematic.begin(), cinematic.end())) ||
      !WriteEventKeys(out + "/" + name + ".gdb", name, oval)) {
    std::fprintf(stderr, "trackgen: cannot write into %s\n", out.c_str());
    return 1;
  }
  if (!terrain_ini.empty() && !trackgen::WriteTerrainIni(terrain_ini)) return 1;
  if (!cmaps.empty()) {
    // The reactions' textures: one small two-tone picture each.
    std::vector<MasWriteEntry> maps;
    uint32_t tone = 0xFF404040;
    for (const char* t : trackgen::kReactionTextures) {
      maps.push_back({t, Texture(tone, tone + 0x00202020), true});
      tone += 0x00101010;
    }
    std::vector<uint8_t> bytes;
    if (!BuildMasArchive(maps, 0, bytes, &error) || !Save(cmaps, bytes)) {
      std::fprintf(stderr, "trackgen: cannot write %s %s\n", cmaps.c_str(), error.c_str());
      return 1;
    }
  }
  return 0;
}
