/*
 * Turns impacts and repairs into moved mesh vertices, and reads the text limits that bound the
 * movement. Build must run first: it records each vertex's rest state, its limit, the triangles
 * that shape its normal and the force fields it could reach. AddEvent then keeps a time-sorted
 * history and applies new events to the working positions, while a late event that others have
 * already followed only marks the part for a rebuild. Settle replays that history from rest up to
 * the current time. Finish is the one step that copies working positions, normals and colours into
 * the meshes.
 */
#include "presentation/deform.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/byte_order.h"
#include "common/config_line.h"
#include "common/data_file.h"
#include "common/trace.h"

namespace {

// Caps the work on a huge file: lines past it are ignored and not counted as refused.
constexpr int32_t kMaxLines = 200000;
// Just under the largest finite float. Also the weight DropIndex gives to events worth keeping.
constexpr float kVeryLarge = 3.4e38f;

// Sort key of a rest z: a NaN from a damaged mesh file sorts last rather than
// breaking the order the searches rely on.
float ZKey(float z) { return std::isnan(z) ? kVeryLarge : z; }

float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

float DistSq(const float a[3], const float b[3]) {
  const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return Dot(d, d);
}

bool AllFinite(const float* v, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

// One key line of the damage file; false when the line is no such key line.
struct LimitsParser {
  DeformationLimits& out;
  const char* name;
  // Carried from line to line: a RestrictionLimit applies to the spheres after it, so the order of
  // lines matters. Spheres before the first one get 1.
  float currentLimitSq = 1.0f;

  void Refuse(int32_t line, const char* why) {
    ++out.refusedLines;
    SW_TRACE(1, "%s line %d: %s", name, static_cast<int>(line), why);
  }

  void Line(ConfigLine& cl, int32_t line) {
    if (cl.Normalize() != ConfigLine::kContent) return;
    float v[4] = {};
    if (cl.ReadFloats("DefaultLimit", &v[0])) {
      if (!std::isfinite(v[0])) return Refuse(line, "DefaultLimit not finite, refused");
      // Limits and radii are kept squared so that later tests need no square root. The sign is
      // lost: -0.5 and 0.5 both give 0.25.
      out.defaultLimitSq = v[0] * v[0];
    } else if (cl.ReadFloats("RestrictionLimit", &v[0])) {
      if (!std::isfinite(v[0])) return Refuse(line, "RestrictionLimit not finite, refused");
      currentLimitSq = v[0] * v[0];
    } else if (cl.ReadFloats("RestrictionSphere", &v[0], &v[1], &v[2], &v[3])) {
      if (!AllFinite(v, 4)) return Refuse(line, "RestrictionSphere not finite, refused");
      if (static_cast<int32_t>(out.restrictions.size()) >= DeformationLimits::kMaxSpheres)
        return Refuse(line, "more than 256 RestrictionSphere lines, refused");
      DeformationLimits::Restriction r;
      for (int i = 0; i < 3; ++i) r.centre[i] = v[i];
      r.radiusSq = v[3] * v[3];
      r.limitSq = currentLimitSq;
      out.restrictions.push_back(r);
    } else if (cl.ReadFloats("ForceFieldSphere", &v[0], &v[1], &v[2], &v[3])) {
      if (!AllFinite(v, 4)) return Refuse(line, "ForceFieldSphere not finite, refused");
      if (static_cast<int32_t>(out.forceFields.size()) >= DeformationLimits::kMaxSpheres)
        return Refuse(line, "more than 256 ForceFieldSphere lines, refused");
      DeformationLimits::ForceField f;
      for (int i = 0; i < 3; ++i) f.centre[i] = v[i];
      f.radiusSq = v[3] * v[3];
      out.forceFields.push_back(f);
    }
  }
};

// Both readers start here, so reading again replaces the earlier limits instead of adding to them,
// and a file that fails to open leaves the defaults.
void ResetLimits(DeformationLimits& l) {
  l.defaultLimitSq = 1.0f;
  l.restrictions.clear();
  l.forceFields.clear();
  l.refusedLines = 0;
}

}  // namespace

bool DeformationLimits::Read(const char* path) {
  ResetLimits(*this);
  DataFile file;
  if (!path || !path[0] || !file.OpenRead(path, false)) return false;
  LimitsParser parser{*this, path};
  ConfigLine cl;
  // One pass: the sphere lists grow as the lines come, so the file is read once.
  int32_t line = 0;
  bool skipping = false;  // inside a line too long for the reader
  while (line < kMaxLines && file.ReadLine(cl.line, static_cast<int32_t>(ConfigLine::kLineChars))) {
    const size_t n = std::strlen(cl.line);
    const bool whole = n > 0 && cl.line[n - 1] == '\n';
    // A piece without a newline that leaves room in the buffer can only be the file's end. One
    // that fills the buffer is the head of a longer line.
    const bool last = !whole && n + 1 < ConfigLine::kLineChars;  // the file's last line, unterminated
    // The remaining pieces of a long line are dropped without raising the line number, so traced
    // numbers still match the file and the line is refused once.
    if (skipping) {
      skipping = !whole && !last;
      continue;
    }
    ++line;
    if (!whole && !last) {
      parser.Refuse(line, "line too long, refused");
      skipping = true;
      continue;
    }
    parser.Line(cl, line);
  }
  return true;
}

// The text needs no terminating zero, as only `size` bounds it. Lines reach the parser without
// their newline, unlike those from Read.
void DeformationLimits::ReadText(const char* text, size_t size, const char* name) {
  ResetLimits(*this);
  LimitsParser parser{*this, name};
  ConfigLine cl;
  int32_t line = 0;
  size_t at = 0;
  while (at < size && line < kMaxLines) {
    size_t end = at;
    while (end < size && text[end] != '\n') ++end;
    ++line;
    const size_t len = end - at;
    // The longest line accepted is kLineChars - 2 characters, the same as in Read, where the
    // newline takes a place too.
    if (len + 1 >= ConfigLine::kLineChars) {
      parser.Refuse(line, "line too long, refused");
    } else {
      std::memcpy(cl.line, text + at, len);
      cl.line[len] = 0;
      parser.Line(cl, line);
    }
    at = end + 1;
  }
}

// The tightest limit wins and a sphere can only lower it. With a default of 1, a point inside
// spheres of 0.25 and 0.09 gets 0.09, while a sphere of 4 changes nothing. A point exactly on a
// sphere's surface counts as outside.
float DeformationLimits::LimitSqAt(const float p[3], const float shift[3]) const {
  float limit = defaultLimitSq;
  for (const Restriction& r : restrictions) {
    const float c[3] = {r.centre[0] - shift[0], r.centre[1] - shift[1], r.centre[2] - shift[2]};
    if (DistSq(p, c) < r.radiusSq && r.limitSq < limit) limit = r.limitSq;
  }
  return limit;
}

// Exact comparison, meant for repeated copies of one event. The magnitude is not compared, so an
// event differing only there counts as already held.
bool DeformEvent::SameAs(const DeformEvent& o) const {
  return kind == o.kind && time == o.time && point[0] == o.point[0] && point[1] == o.point[1] &&
         point[2] == o.point[2] && vector[0] == o.vector[0] && vector[1] == o.vector[1] && vector[2] == o.vector[2];
}

// ---- Building ----

namespace {

// Cross product of (a - b) and (c - b), so the corner order sets the side: (1,0,0), (0,0,0),
// (0,1,0) gives (0,0,1). A triangle without area returns the zero vector rather than dividing by
// 0.
VornVec3 TriangleNormal(const VornVec3& a, const VornVec3& b, const VornVec3& c) {
  const float u[3] = {a.x - b.x, a.y - b.y, a.z - b.z};
  const float v[3] = {c.x - b.x, c.y - b.y, c.z - b.z};
  VornVec3 n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  if (len > 0.0f && std::isfinite(len)) n = VornVec3{n.x / len, n.y / len, n.z / len};
  return n;
}

void ToArray(const VornVec3& v, float out[3]) { out[0] = v.x, out[1] = v.y, out[2] = v.z; }

}  // namespace

// Keeps the mesh pointers and vertex references, so the meshes must outlive the part or be
// replaced by another Build. The two counters, rebuilds and changeMarks, run on.
void DeformablePart::Build(VornMesh* first, const DeformationLimits& limits, const float piece_shift[3]) {
  for (int i = 0; i < 3; ++i) shift[i] = piece_shift[i];
  meshes.clear();
  fields.clear();
  eventCount = 0;
  currentTime = 0.0f;
  rebuildPending = false;
  for (VornMesh* m = first; m; m = m->next) {
    Mesh mesh;
    mesh.mesh = m;
    const int n = m->GetVertexCount();
    mesh.records.reserve(static_cast<size_t>(n > 0 ? n : 0));
    for (int i = 0; i < n; ++i) {
      Vertex r;
      // The first vertex that cannot be located ends this mesh's records; those after it never
      // deform.
      if (m->LocateVertex(i, &r.vertex, nullptr) != 0 || !r.vertex.valid()) break;
      ToArray(r.vertex.Position(), r.rest);
      ToArray(r.vertex.Normal(), r.restNormal);
      r.restColour = r.vertex.Colour();
      for (int k = 0; k < 3; ++k) r.pos[k] = r.rest[k];
      r.limitSq = limits.LimitSqAt(r.rest, shift);
      r.index = i;
      mesh.records.push_back(r);
    }
    // The window search below needs this order. Being stable, it keeps vertices of equal z in mesh
    // order, so the records come out the same each time.
    std::stable_sort(mesh.records.begin(), mesh.records.end(),
                     [](const Vertex& a, const Vertex& b) { return ZKey(a.rest[2]) < ZKey(b.rest[2]); });
    // Adjacent triangles, found once through the z order.
    const int triangles = m->GetTriangleCount();
    for (int t = 0; t < triangles; ++t) {
      VornVec3 c[3];
      m->GetTriangle(t, &c[0], &c[1], &c[2]);
      float corner[3][3];
      for (int k = 0; k < 3; ++k) ToArray(c[k], corner[k]);
      float nrm[3];
      ToArray(TriangleNormal(c[0], c[1], c[2]), nrm);
      // Only vertices within the weld distance in z can match a corner: a triangle from z 1.0 to
      // 1.2 searches 0.995 to 1.205.
      const float lo = std::min({c[0].z, c[1].z, c[2].z}) - kWeldDistance_m;
      const float hi = std::max({c[0].z, c[1].z, c[2].z}) + kWeldDistance_m;
      auto first = std::lower_bound(mesh.records.begin(), mesh.records.end(), lo,
                                    [](const Vertex& v, float z) { return ZKey(v.rest[2]) < z; });
      for (auto it = first; it != mesh.records.end() && ZKey(it->rest[2]) <= hi; ++it) {
        Vertex& r = *it;
        bool near = false;
        // Matched by position, not by index, so vertices doubled along a seam collect the
        // triangles of both sides and get a common normal.
        for (int k = 0; k < 3 && !near; ++k) near = DistSq(r.rest, corner[k]) < kWeldDistanceSq;
        // Only triangles facing away from the frame's origin count, which keeps inner faces from
        // cancelling the outer ones. Triangles without area fail the same test, and those past
        // kMaxAdjacent are ignored.
        if (!near || !(Dot(nrm, r.rest) > 0.0f) || r.adjacentCount >= kMaxAdjacent) continue;
        bool same = false;
        for (int a = 0; a < r.adjacentCount && !same; ++a) {
          VornVec3 o[3];
          m->GetTriangle(r.adjacent[a], &o[0], &o[1], &o[2]);
          float on[3];
          ToArray(TriangleNormal(o[0], o[1], o[2]), on);
          // An identical normal is taken once, so a flat face split into two triangles does not
          // weigh double in the vertex normal.
          same = on[0] == nrm[0] && on[1] == nrm[1] && on[2] == nrm[2];
        }
        if (!same) r.adjacent[r.adjacentCount++] = t;
      }
    }
    meshes.push_back(std::move(mesh));
  }
  for (const DeformationLimits::ForceField& f : limits.forceFields) {
    Field field;
    for (int i = 0; i < 3; ++i) field.centre[i] = f.centre[i] - shift[i];
    field.radiusSq = f.radiusSq;
    const float radius = std::sqrt(f.radiusSq);
    for (size_t mi = 0; mi < meshes.size(); ++mi)
      for (size_t ri = 0; ri < meshes[mi].records.size(); ++ri) {
        const Vertex& r = meshes[mi].records[ri];
        // Impact never leaves a vertex farther from rest than its limit, so only those within
        // radius plus limit can enter the field. With radius 0.3 and limit 0.2, that is 0.5 from
        // the centre.
        const float reach = radius + std::sqrt(r.limitSq);
        if (DistSq(r.rest, field.centre) < reach * reach)
          field.vertices.push_back(Field::Ref{static_cast<int32_t>(mi), static_cast<int32_t>(ri)});
      }
    fields.push_back(std::move(field));
  }
}

// ---- The history ----

int32_t DeformablePart::DropIndex() const {
  // Picks the event whose loss matters least. Impacts weigh their magnitude, repairs that change
  // nothing weigh -1 and other repairs are kept if possible. Given impacts of 0.3 and 0.1 and then
  // a partial repair, the 0.1 impact goes.
  int32_t best = 0;
  float best_w = 0.0f;
  for (int32_t i = 0; i < eventCount; ++i) {
    const DeformEvent& e = events[i];
    float w = kVeryLarge;
    if (e.kind == DeformEvent::kImpact) {
      w = e.magnitude;
    } else if (e.kind == DeformEvent::kPartialRepair) {
      // With no impact since the previous repair, a partial repair has nothing left to pull back.
      if (i > 0 && events[i - 1].kind != DeformEvent::kImpact) w = -1.0f;
    } else if (i == 0 || events[i - 1].kind == DeformEvent::kFullRepair) {
      w = -1.0f;
    }
    // The strict comparison lets the oldest of equal weights go.
    if (i == 0 || w < best_w) best = i, best_w = w;
  }
  return best;
}

// The history stays sorted by time, which ApplyFrom and the searches rely on. False covers both an
// event on time and one already held.
bool DeformablePart::AddEvent(const DeformEvent& e) {
  for (int32_t i = 0; i < eventCount; ++i)
    if (events[i].SameAs(e)) {
      // Already held: a late copy must not wind the part back.
      if (e.time >= currentTime) AdvanceTo(e.time);
      return false;
    }
  // Room is made before the slot is searched, since the removal shifts indices. The dropped
  // event's effect stays in the positions until the next rebuild.
  if (eventCount >= kMaxEvents) {
    const int32_t drop = DropIndex();
    for (int32_t i = drop; i + 1 < eventCount; ++i) events[i] = events[i + 1];
    --eventCount;
  }
  // Lands after events of the same time, so equal stamps keep their order of arrival.
  int32_t at = 0;
  while (at < eventCount && events[at].time <= e.time) ++at;
  for (int32_t i = eventCount; i > at; --i) events[i] = events[i - 1];
  events[at] = e;
  ++eventCount;
  if (e.time >= currentTime) {
    // The positions are stale until Settle, so applying the event to them would be wasted.
    if (rebuildPending) {
      currentTime = e.time;  // the pending rebuild applies it
      return false;
    }
    // Held events between the current time and the new one come first.
    int32_t from = 0;
    while (from < eventCount && events[from].time <= currentTime && from != at) ++from;
    currentTime = e.time;
    if (ApplyFrom(from, e.time)) Finish();
    return false;
  }
  // Late. With nothing applied after it, it simply lands last.
  bool held_after = false;
  // Events do not commute: a repair or a clamp depends on what came before. Held events still in
  // the future do not matter here.
  for (int32_t i = at + 1; i < eventCount; ++i)
    if (events[i].time <= currentTime) held_after = true;
  if (held_after) {
    rebuildPending = true;  // rebuilt once at the next use, the current time kept
    return true;
  }
  // Nothing held lies between this time and the old current time, so the clock can step back
  // without undoing anything. At time 8 with events at 3 and 10, a late one at 6 goes on top and
  // 10 is still to come.
  currentTime = e.time;
  if (rebuildPending) return true;
  Apply(events[at]);
  Finish();
  return true;
}

void DeformablePart::AdvanceTo(float t) {
  if (rebuildPending) {
    // Set before Settle, which replays up to currentTime, so one rebuild serves both the late
    // event and the move.
    currentTime = t;
    Settle();
    return;
  }
  if (t < currentTime) {
    // An applied event cannot be undone, so rewinding past one means a replay from rest. Otherwise
    // only the clock moves.
    bool between = false;
    for (int32_t i = 0; i < eventCount; ++i)
      if (events[i].time > t && events[i].time <= currentTime) between = true;
    currentTime = t;
    if (between) {
      rebuildPending = true;
      Settle();
    }
    return;
  }
  int32_t from = 0;
  while (from < eventCount && events[from].time <= currentTime) ++from;
  currentTime = t;
  // Without a newly reached event the meshes are left untouched, so a plain step in time costs no
  // upload.
  if (ApplyFrom(from, t)) Finish();
}

void DeformablePart::Settle() {
  if (!rebuildPending) return;
  rebuildPending = false;
  ++rebuilds;
  ToRest();
  ApplyFrom(0, currentTime);
  Finish();  // back at rest counts as applied: colours and normals return
}

void DeformablePart::RepairAll() {
  rebuildPending = false;
  eventCount = 0;
  currentTime = 0.0f;
  ToRest();
  Finish();
}

// Changes the working positions only; the meshes follow at the next Finish.
void DeformablePart::ToRest() {
  for (Mesh& m : meshes)
    for (Vertex& r : m.records)
      for (int k = 0; k < 3; ++k) r.pos[k] = r.rest[k];
}

bool DeformablePart::ApplyFrom(int32_t from, float t) {
  bool any = false;
  // Stops at the first event after t, which is enough because the history is sorted.
  for (int32_t i = from; i < eventCount && events[i].time <= t; ++i) {
    Apply(events[i]);
    any = true;
  }
  return any;
}

void DeformablePart::Apply(const DeformEvent& e) {
  switch (e.kind) {
    case DeformEvent::kImpact:
      Impact(e);
      // Must follow Impact, whose clamp guarantees that the field's vertex list is complete.
      PushOutOfFields();
      break;
    case DeformEvent::kPartialRepair:
      PartialRepair();
      break;
    default:
      ToRest();
      break;
  }
}

// `e.point` must already be in the piece's frame. The push fades linearly from the point to R:
// magnitude 0.08 gives R = 0.2, so a vertex 0.05 away moves by 0.75 of the vector.
void DeformablePart::Impact(const DeformEvent& e) {
  const float R = e.magnitude + kReach_m;
  if (!(R > 0.0f)) return;
  const float R2 = R * R;
  for (Mesh& m : meshes) {
    for (Vertex& r : m.records) {
      // Measured from where the vertex is now, so earlier dents change what a later impact
      // reaches.
      const float d2 = DistSq(r.pos, e.point);
      if (!(d2 < R2)) continue;
      const float f = 1.0f - std::sqrt(d2) / R;
      float disp[3];
      for (int k = 0; k < 3; ++k) {
        r.pos[k] += f * e.vector[k];
        disp[k] = r.pos[k] - r.rest[k];
      }
      const float len2 = Dot(disp, disp);
      // Limits the total distance from rest over all impacts, not this push alone, and keeps its
      // direction. Moved 0.3 with a squared limit of 0.04, the vertex ends 0.2 from rest.
      if (len2 > r.limitSq) {
        const float s = std::sqrt(r.limitSq) / std::sqrt(len2);
        for (int k = 0; k < 3; ++k) r.pos[k] = r.rest[k] + disp[k] * s;
      }
    }
  }
}

void DeformablePart::PushOutOfFields() {
  for (const Field& f : fields) {
    for (const Field::Ref& ref : f.vertices) {
      Vertex& r = meshes[static_cast<size_t>(ref.mesh)].records[static_cast<size_t>(ref.record)];
      const float d[3] = {r.pos[0] - r.rest[0], r.pos[1] - r.rest[1], r.pos[2] - r.rest[2]};
      const float a = Dot(d, d);
      // An unmoved vertex needs no correction, and `a` is the divisor below.
      if (!(a > 0.0f)) continue;
      const float rc[3] = {r.rest[0] - f.centre[0], r.rest[1] - f.centre[1], r.rest[2] - f.centre[2]};
      const float rest_d2 = Dot(rc, rc);
      // A vertex that starts inside may not go deeper than it started.
      const float radius_sq = rest_d2 < f.radiusSq ? rest_d2 : f.radiusSq;
      if (!(DistSq(r.pos, f.centre) < radius_sq)) continue;
      // rest + s d on the sphere, the root nearer to rest.
      const float b = 2.0f * Dot(d, rc);
      const float c = rest_d2 - radius_sq;
      const float disc = b * b - 4.0f * a * c;
      // Example: rest 0.5 from the centre, radius 0.3, moved 0.4 straight inward. Then a = 0.16, b
      // = -0.4, c = 0.16 and s = 0.5, which puts the vertex 0.3 from the centre, on the surface.
      // For one that starts inside, c is 0 and s becomes 0, so it returns to rest.
      float s = (-b - std::sqrt(disc > 0.0f ? disc : 0.0f)) / (2.0f * a);
      if (!(s > 0.0f)) s = 0.0f;
      if (s > 1.0f) s = 1.0f;
      for (int k = 0; k < 3; ++k) r.pos[k] = r.rest[k] + s * d[k];
    }
  }
}

void DeformablePart::PartialRepair() {
  constexpr float kLimitSq = kPartialRepair_m * kPartialRepair_m;
  for (Mesh& m : meshes)
    for (Vertex& r : m.records) {
      const float d[3] = {r.pos[0] - r.rest[0], r.pos[1] - r.rest[1], r.pos[2] - r.rest[2]};
      const float len2 = Dot(d, d);
      // Shallow dents stay as they are and deeper ones shrink to 0.075: a shift of 0.3 is scaled
      // by 0.25, one of 0.05 is kept.
      if (!(len2 > kLimitSq)) continue;
      const float s = kPartialRepair_m / std::sqrt(len2);
      for (int k = 0; k < 3; ++k) r.pos[k] = r.rest[k] + d[k] * s;
    }
}

void DeformablePart::Finish() {
  ++changeMarks;
  for (Mesh& m : meshes) {
    // All positions go in before any normal, since the triangles are read back from the mesh and
    // would otherwise mix old and new corners.
    for (Vertex& r : m.records) r.vertex.SetPosition(VornVec3{r.pos[0], r.pos[1], r.pos[2]});
    for (Vertex& r : m.records) {
      // Exact equality works because ToRest copies the rest values. A vertex beside a dent that
      // did not move itself keeps its rest normal and colour.
      const bool at_rest = r.pos[0] == r.rest[0] && r.pos[1] == r.rest[1] && r.pos[2] == r.rest[2];
      if (at_rest) {
        r.vertex.SetNormal(VornVec3{r.restNormal[0], r.restNormal[1], r.restNormal[2]});
        r.vertex.SetColour(r.restColour);
        continue;
      }
      float sum[3] = {};
      for (int32_t a = 0; a < r.adjacentCount; ++a) {
        VornVec3 c[3];
        m.mesh->GetTriangle(r.adjacent[a], &c[0], &c[1], &c[2]);
        const VornVec3 n = TriangleNormal(c[0], c[1], c[2]);
        // Unit normals are summed, so each triangle counts equally whatever its area.
        sum[0] += n.x, sum[1] += n.y, sum[2] += n.z;
      }
      const float len = std::sqrt(Dot(sum, sum));
      // No triangle, or normals that cancel: the rest normal rather than NaN.
      if (len > 0.0f && std::isfinite(len))
        r.vertex.SetNormal(VornVec3{sum[0] / len, sum[1] / len, sum[2] / len});
      else
        r.vertex.SetNormal(VornVec3{r.restNormal[0], r.restNormal[1], r.restNormal[2]});
      r.vertex.SetColour(kDentColour);
    }
    if (m.mesh) m.mesh->MarkVerticesChanged();
  }
}

bool DecodeDentPayload(const uint8_t* payload, int32_t length, DentMessage* out) {
  // The ten bytes are six signed bytes and a four-byte float. On false, `out` is untouched.
  if (!payload || length < 10 || !out) return false;
  const auto frac = [&](int i) { return static_cast<float>(static_cast<int8_t>(payload[i])) / 127.0f; };
  out->time = ReadF32(payload + 6);
  // Each axis has its own range: byte 127 gives 2.0 here, 1.5 on the next axis and 3.5 on the
  // last. Byte -128 falls slightly beyond the negative end. The vector stays within about -1 to 1.
  out->point[0] = 2.0f * frac(0);
  out->point[1] = 1.5f * frac(1);
  out->point[2] = 3.5f * frac(2);
  for (int i = 0; i < 3; ++i) out->vector[i] = frac(3 + i);
  return true;
}

// The caller owns the returned mesh.
VornMesh* NewLooseMesh(const std::vector<LooseVertex>& vertices, const std::vector<uint16_t>& triangles) {
  auto* m = new VornMesh();
  VornSurface s;
  // Triangle indices are 16-bit, so vertices past this count are left out.
  const size_t n = std::min<size_t>(vertices.size(), 65535);
  s.vertex_count = static_cast<int>(n);
  // Storage is sized and handed to the mesh before the loop writes through references into it.
  s.vertices.assign(n * mts::kVertexBytes48, 0);
  m->surfaces.push_back(std::move(s));
  for (size_t i = 0; i < n; ++i) {
    VornVertexRef v = m->Vertex(0, static_cast<int>(i));
    const LooseVertex& l = vertices[i];
    v.SetPosition(VornVec3{l.pos[0], l.pos[1], l.pos[2]});
    v.SetNormal(VornVec3{l.normal[0], l.normal[1], l.normal[2]});
    v.SetColour(l.colour);
  }
  // One or two leftover indices at the end form no triangle and are ignored.
  for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
    if (triangles[t] >= n || triangles[t + 1] >= n || triangles[t + 2] >= n) continue;
    VornTriangle tri;
    for (int k = 0; k < 3; ++k) tri.v[k] = triangles[t + static_cast<size_t>(k)];
    tri.surface = 0;
    m->triangles.push_back(tri);
  }
  return m;
}
