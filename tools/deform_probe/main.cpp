// deform_probe: one deformable part built from a mesh and limits given on text lines,
// fed events, its vertices printed for outside checks. Lines (numbers blank-separated):
//   default <limit m>                       restrict <limit m> <x y z r>
//   field <x y z r>                         vertex <x y z> <nx ny nz> <colour>
//   triangle <a b c>                        build
//   impact <t> <px py pz> <vx vy vz>        partial <t>    full <t>    time <t>
//   dump   ->  one line per vertex in input order: x y z nx ny nz colour, then "end"
//   decode <20 hex digits>  ->  a dent payload as read: time, point x3, vector x3
// Events go through the part's history as the car's graphics add them.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "presentation/deform.h"
#include "tools/probe_text.h"

namespace {

struct Probe {
  DeformationLimits limits;
  std::vector<LooseVertex> vertices;
  std::vector<uint16_t> triangles;
  std::unique_ptr<VornMesh> mesh;
  DeformablePart part;

  bool Line(const char* word, const char* rest) {
    double f[10] = {};
    auto fl = [&](int i) { return static_cast<float>(f[i]); };
    if (!std::strcmp(word, "default")) {
      if (!probe_text::ReadNumbers(rest, f, 1)) return false;
      limits.defaultLimitSq = fl(0) * fl(0);
    } else if (!std::strcmp(word, "restrict")) {
      if (!probe_text::ReadNumbers(rest, f, 5)) return false;
      DeformationLimits::Restriction r;
      r.limitSq = fl(0) * fl(0);
      for (int i = 0; i < 3; ++i) r.centre[i] = fl(1 + i);
      r.radiusSq = fl(4) * fl(4);
      limits.restrictions.push_back(r);
    } else if (!std::strcmp(word, "field")) {
      if (!probe_text::ReadNumbers(rest, f, 4)) return false;
      DeformationLimits::ForceField ff;
      for (int i = 0; i < 3; ++i) ff.centre[i] = fl(i);
      ff.radiusSq = fl(3) * fl(3);
      limits.forceFields.push_back(ff);
    } else if (!std::strcmp(word, "vertex")) {
      if (!probe_text::ReadNumbers(rest, f, 7)) return false;
      LooseVertex v;
      for (int i = 0; i < 3; ++i) v.pos[i] = fl(i), v.normal[i] = fl(3 + i);
      v.colour = static_cast<uint32_t>(f[6]);
      vertices.push_back(v);
    } else if (!std::strcmp(word, "triangle")) {
      if (!probe_text::ReadNumbers(rest, f, 3)) return false;
      for (int i = 0; i < 3; ++i) triangles.push_back(static_cast<uint16_t>(f[i]));
    } else if (!std::strcmp(word, "build")) {
      mesh.reset(NewLooseMesh(vertices, triangles));
      const float none[3] = {};
      part.Build(mesh.get(), limits, none);
    } else if (!std::strcmp(word, "impact")) {
      if (!probe_text::ReadNumbers(rest, f, 7)) return false;
      DeformEvent e;
      e.time = fl(0);
      for (int i = 0; i < 3; ++i) e.point[i] = fl(1 + i), e.vector[i] = fl(4 + i);
      e.magnitude = std::sqrt(e.vector[0] * e.vector[0] + e.vector[1] * e.vector[1] + e.vector[2] * e.vector[2]);
      part.AddEvent(e);
    } else if (!std::strcmp(word, "partial") || !std::strcmp(word, "full")) {
      if (!probe_text::ReadNumbers(rest, f, 1)) return false;
      DeformEvent e;
      e.kind = word[0] == 'p' ? DeformEvent::kPartialRepair : DeformEvent::kFullRepair;
      e.time = fl(0);
      part.AddEvent(e);
    } else if (!std::strcmp(word, "time")) {
      if (!probe_text::ReadNumbers(rest, f, 1)) return false;
      part.AdvanceTo(fl(0));
    } else if (!std::strcmp(word, "decode")) {
      // decode <20 hex digits>: a dent event's payload as the handler reads it.
      uint8_t payload[10] = {};
      unsigned byte = 0;
      int used = 0;
      for (uint8_t& b : payload) {
        if (std::sscanf(rest, " %2x%n", &byte, &used) != 1) return false;
        b = static_cast<uint8_t>(byte);
        rest += used;
      }
      DentMessage d;
      if (!DecodeDentPayload(payload, 10, &d)) return false;
      std::printf("%.9g %.9g %.9g %.9g %.9g %.9g %.9g\n", d.time, d.point[0], d.point[1], d.point[2], d.vector[0],
                  d.vector[1], d.vector[2]);
    } else if (!std::strcmp(word, "dump")) {
      part.Settle();
      if (!mesh) return false;
      for (int i = 0; i < mesh->GetVertexCount(); ++i) {
        VornVertexRef v;
        if (mesh->LocateVertex(i, &v, nullptr) != 0) return false;
        const VornVec3 p = v.Position(), n = v.Normal();
        std::printf("%.9g %.9g %.9g %.9g %.9g %.9g %u\n", p.x, p.y, p.z, n.x, n.y, n.z, v.Colour());
      }
      std::printf("end rebuilds %d\n", static_cast<int>(part.rebuilds));
    } else {
      return false;
    }
    return true;
  }
};

}  // namespace

int main() {
  Probe probe;
  return probe_text::ForEachWordLine([&](const char* word, const char* rest) { return probe.Line(word, rest); });
}
