/*
 * Gathers instances and lights from a scene into groups and decides whether a view can see a group
 * as a whole. Names are stored first and resolved later against the scene, which moves the
 * instances and lights found out of the scene's own lists. BuildBounds then fits an oriented box
 * and a sphere to the members' vertices. The culling tests and Holds read those bounds without
 * refreshing them, so it must run after the members are resolved and again if their geometry
 * moves.
 */
#include "engine/group.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "common/owned_string.h"
#include "engine/chain.h"
#include "engine/instance.h"
#include "engine/light.h"
#include "engine/mesh.h"
#include "engine/scene.h"
#include "engine/shadow.h"
#include "engine/view.h"

namespace {

// Searches depth first: an instance is compared before its children, and its children before its
// next sibling, so the first match in that order wins.
VornInstance* FindIn(VornInstance* first, const std::string& name) {
  for (VornInstance* i = first; i; i = i->next_sibling) {
    if (name == i->name) return i;
    if (VornInstance* c = FindIn(i->first_child, name)) return c;
  }
  return nullptr;
}

VornVec3 Cross(const VornVec3& a, const VornVec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

}  // namespace

VornGroup::~VornGroup() {
  // Lights moved in by ResolveLights have left the scene's lists, so the group frees them. Member
  // instances are not deleted here.
  for (VornLight* l : lights) delete l;
}

void VornGroup::SetName(const char* n, uint32_t type_flags) {
  // A null name is stored as an empty one. The type flags are added to those already set, never
  // replacing them.
  CopyBounded(name, n ? n : "", sizeof(name) - 1);
  EngineUpper(name);
  flags |= type_flags;
}

// Names are put in upper case on entry because the later lookups compare them as stored. The
// object pointer stays null until a resolve step finds a match.
void VornGroup::AddInstanceName(const char* n) { instance_names.push_back({UpperCopy(n), nullptr}); }
void VornGroup::AddLightName(const char* n) { light_names.push_back({UpperCopy(n), nullptr}); }
void VornGroup::AddLink(const char* n) { links.push_back({UpperCopy(n), nullptr}); }
void VornGroup::AddAdjacent(const char* n) { adjacent.push_back({UpperCopy(n), nullptr}); }

// Takes each named instance, with its children, out of the scene or its parent and makes it a
// top-level member. The optional index replaces the tree search, but its candidates may already
// have been taken, hence the check on their topmost ancestor.
void VornGroup::ResolveInstances(const NameIndex* index) {
  if (!scene) return;
  // Still reached from the loose list: an earlier name may have taken it (or
  // an ancestor) into a group.
  auto loose = [this](VornInstance* i) {
    while (i->parent) i = i->parent;
    return i->loose_in == scene;
  };
  for (GroupNameEntry& e : instance_names) {
    std::string n = e.name;
    // Only the first 31 characters count, so a 40-character entry is looked up by its first 31.
    if (n.size() > 31) n.resize(31);
    VornInstance* i = nullptr;
    if (!index) {
      i = FindIn(scene->loose_head, n);
    } else if (auto it = index->find(n); it != index->end()) {
      for (VornInstance* c : it->second)
        if (loose(c)) {
          i = c;
          break;
        }
    }
    // A name without a match leaves its entry's object null and does not stop the others.
    if (!i) continue;
    // Out of the loose list, or out of its parent's children; it keeps its own children.
    if (i->parent) {
      VornInstance* p = i->parent;
      // The instance must leave its old chain before joining the members, because both chains use
      // the same sibling links.
      UnlinkFromChain(p->first_child, i, &VornInstance::next_sibling, &VornInstance::prev_sibling);
      i->parent = nullptr;
      // Its shadow leaves the parent's chain too (the parent may go first).
      if (i->shadow && i->shadow->parent) i->shadow->parent->Detach(i->shadow);
      // The cached transform was worked out under the parent it has just lost.
      i->Invalidate();
    } else {
      scene->UnlinkLoose(i);
    }
    e.object = i;
    AppendToChain(members, members_tail, i, &VornInstance::next_sibling, &VornInstance::prev_sibling);
    i->group = this;
  }
}

void VornGroup::ResolveLights() {
  if (!scene) return;
  for (GroupNameEntry& e : light_names) {
    VornLight* l = scene->FindLight(e.name.c_str());
    if (!l) continue;
    // Removed from all of the scene's light lists, so that the group becomes its only holder and
    // the destructor can free it.
    for (auto& list : scene->lights) list.erase(std::remove(list.begin(), list.end(), l), list.end());
    e.object = l;
    lights.push_back(l);
  }
}

void VornGroup::ResolveLinks() {
  // A name that matches no group leaves a null object, which the view's walk over the links skips.
  for (GroupNameEntry& e : links) e.object = scene ? scene->FindGroup(e.name.c_str()) : nullptr;
}

void VornGroup::ResolveAdjacent() {
  for (GroupNameEntry& e : adjacent) e.object = scene ? scene->FindGroup(e.name.c_str()) : nullptr;
}

// Uses the principal axes of the vertex cloud as box directions, so a long group lying diagonally
// gets a narrow box instead of a large axis-aligned one.
void VornGroup::BuildBounds() {
  std::vector<VornVec3> points;
  std::function<void(VornInstance*)> gather = [&](VornInstance* i) {
    const bool moving = (i->flags & VornInstance::kMovable) != 0;
    // The world matrix must be current before it is applied below. Vertices of instances that are
    // not movable are used as stored.
    if (moving) i->UpdateTransform(nullptr, nullptr);
    for (VornMesh* m = i->meshes; m; m = m->next)
      for (size_t s = 0; s < m->surfaces.size(); ++s)
        for (int v = 0; v < m->surfaces[s].vertex_count; ++v) {
          VornVec3 p = m->Vertex(static_cast<int>(s), v).Position();
          if (moving) Transform().TransformPoint(p, p, i->world);
          points.push_back(p);
        }
    for (VornInstance* c = i->first_child; c; c = c->next_sibling) gather(c);
  };
  for (VornInstance* i = members; i; i = i->next_sibling) gather(i);
  const double n = static_cast<double>(points.size());
  double sum[3] = {}, sq[3][3] = {};
  for (const VornVec3& p : points) {
    const double c[3] = {p.x, p.y, p.z};
    for (int a = 0; a < 3; ++a) {
      sum[a] += c[a];
      for (int b = 0; b < 3; ++b) sq[a][b] += c[a] * c[b];
    }
  }
  double cov[3][3] = {};
  // Covariance is the mean of the products minus the product of the means. For x values 1 and 3
  // that is 10/2 - 2*2 = 1. Without points the matrix stays zero, which avoids dividing by zero.
  if (n > 0)
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) cov[a][b] = sq[a][b] / n - (sum[a] / n) * (sum[b] / n);
  double values[3], axes[3][3];
  JacobiEigen3(cov, values, axes);
  double mn[3] = {999999995904.0, 999999995904.0, 999999995904.0};
  double mx[3] = {-999999995904.0, -999999995904.0, -999999995904.0};
  for (const VornVec3& p : points)
    for (int k = 0; k < 3; ++k) {
      // Each column of axes is one direction, so this is the point's coordinate along axis k.
      const double q = p.x * axes[0][k] + p.y * axes[1][k] + p.z * axes[2][k];
      mn[k] = std::min(mn[k], q);
      mx[k] = std::max(mx[k], q);
    }
  // Without points the extremes would keep their huge starting values; the box shrinks to the
  // origin instead.
  if (points.empty())
    for (int k = 0; k < 3; ++k) mn[k] = mx[k] = 0;
  // Turns box coordinates back into world ones. It undoes the projection above because the axes
  // are perpendicular and of unit length.
  auto world = [&axes](double a, double b, double c) {
    return VornVec3{static_cast<float>(axes[0][0] * a + axes[0][1] * b + axes[0][2] * c),
                    static_cast<float>(axes[1][0] * a + axes[1][1] * b + axes[1][2] * c),
                    static_cast<float>(axes[2][0] * a + axes[2][1] * b + axes[2][2] * c)};
  };
  // Corner order: 0-3 around the bottom (axis 1 at its minimum), 4-7 above them.
  const double k0[8] = {mx[0], mx[0], mn[0], mn[0], mx[0], mx[0], mn[0], mn[0]};
  const double k1[8] = {mn[1], mn[1], mn[1], mn[1], mx[1], mx[1], mx[1], mx[1]};
  const double k2[8] = {mn[2], mx[2], mx[2], mn[2], mn[2], mx[2], mx[2], mn[2]};
  for (int c = 0; c < 8; ++c) corners[c] = world(k0[c], k1[c], k2[c]);
  centre = world((mn[0] + mx[0]) / 2, (mn[1] + mx[1]) / 2, (mn[2] + mx[2]) / 2);
  // The radius reaches the farthest vertex from the box centre, not the corners, so the sphere can
  // be smaller than one around the box.
  double r2 = 0;
  for (const VornVec3& p : points) {
    const double dx = p.x - centre.x, dy = p.y - centre.y, dz = p.z - centre.z;
    r2 = std::max(r2, dx * dx + dy * dy + dz * dz);
  }
  radius = static_cast<float>(std::sqrt(r2));
  // Face planes through corner triples, normals facing into the box.
  static const int kFaces[6][3] = {{0, 1, 5}, {1, 2, 6}, {2, 3, 7}, {3, 0, 4}, {7, 4, 5}, {2, 1, 0}};
  for (int f = 0; f < 6; ++f) {
    const VornVec3 a = corners[kFaces[f][0]], b = corners[kFaces[f][1]], c = corners[kFaces[f][2]];
    VornVec3 nrm = Cross({b.x - a.x, b.y - a.y, b.z - a.z}, {c.x - b.x, c.y - b.y, c.z - b.z});
    const float len = std::sqrt(nrm.x * nrm.x + nrm.y * nrm.y + nrm.z * nrm.z);
    // A box flat along an axis has faces with no area; the test avoids dividing by zero for them.
    if (len > 0) nrm = {nrm.x / len, nrm.y / len, nrm.z / len};
    // Orient the normal into the box whatever handedness the axes have.
    const float side = nrm.x * (centre.x - a.x) + nrm.y * (centre.y - a.y) + nrm.z * (centre.z - a.z);
    if (side < 0) nrm = {-nrm.x, -nrm.y, -nrm.z};
    // The last term makes the plane zero at its own corner and positive inside. A normal of (0, 1,
    // 0) through y = 2 stores -2, so a point at y = 5 gives 3.
    faces[f] = {nrm.x, nrm.y, nrm.z, -(nrm.x * a.x + nrm.y * a.y + nrm.z * a.z)};
  }
}

bool VornGroup::Holds(const VornVec3& p) const {
  // A point exactly on a face counts as held.
  for (const VornVec4& f : faces)
    if (f.x * p.x + f.y * p.y + f.z * p.z + f.w < 0) return false;
  return true;
}

int VornGroup::CullSphere(const VornView* view) {
  // The low four bits hold the latest culling result, for one view at a time, so each test clears
  // them first.
  flags &= ~0xFu;
  if ((flags & (kNeverVisible | kStorage)) || !view) {
    flags |= kOutside;
    return 0;
  }
  const float dx = centre.x - view->position.x, dy = centre.y - view->position.y, dz = centre.z - view->position.z;
  // Compares the sphere's nearest point with the far distance: a centre 120 away with radius 15 is
  // beyond a far clip of 100, since 105 is left.
  if (std::sqrt(dx * dx + dy * dy + dz * dz) - radius > view->far_clip) {
    flags |= kBeyondFar;
    return 0;
  }
  for (const VornPlane& p : view->planes) {
    const float s = -(p.normal.x * centre.x + p.normal.y * centre.y + p.normal.z * centre.z) - p.distance;
    // s grows towards the outside of the plane. For radius 5, -8 passes on to the next plane, -3
    // gives kPartly and 7 gives kOutside. The first plane not fully cleared decides, so a partly
    // visible result may still be hidden by a later plane.
    if (s > -radius) {
      flags |= s > radius ? kOutside : kPartly;
      return 0;
    }
  }
  flags |= kInside;
  return 0;
}

// Does not repeat the never-visible, storage or far-distance checks, so it is meant to follow
// CullSphere. With no view it leaves no result bit set.
int VornGroup::CullBox(const VornView* view) {
  flags &= ~0xFu;
  if (!view) return 0;
  for (const VornPlane& p : view->planes) {
    int out = 0;
    for (const VornVec3& c : corners)
      if (-(p.normal.x * c.x + p.normal.y * c.y + p.normal.z * c.z) > p.distance) ++out;
    if (out) {
      // Three corners out give kPartly and all eight give kOutside. Later planes are not
      // consulted, which errs towards drawing.
      flags |= out == 8 ? kOutside : kPartly;
      return 0;
    }
  }
  flags |= kInside;
  return 0;
}
