// The car's parts as set up: found below the body, their rest poses captured, the
// wheels centred on their hubs, the bounds, the suspension morph and the anchors.
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "common/ascii.h"
#include "common/rotation.h"
#include "engine/instance.h"
#include "engine/material.h"
#include "engine/mesh.h"
#include "engine/scene.h"
#include "presentation/util.h"
#include "presentation/vehgfx.h"
#include "race/collision_body.h"
#include "race/collision_world.h"
#include "race/step_probe.h"
#include "shell/vehicle_list.h"

// Finds the car's parts by name below the body and records the rest state that morphing and
// restoring rely on. CollectParts does this once the body is known: wheels are centred before they
// are captured, and the suspension morph is then built from those hub positions. Detaching takes
// an instance off the body and moves it far down; restoring attaches it again and puts it back in
// its captured pose. Both sides share partDetached, which turns a repeated request into a no-op
// for the part. The names below must keep the order of the named indices, since code steps through
// kHelmet + k and kLeftArm + a.
const char* const VehicleGraphics::kNamedInstances[kNamedCount] = {
    "COCKPIT",   "SUSPENSION", "HELMET",    "HELMET2", "HELMET3",  "BODY",     "LEFT_ARM", "RIGHT_ARM", "RIGHT_ARM_MORPH",
    "WHEEL",     "RAINLIGHT",  "BRAKELIGHT", "BACKFIRE", "FLAPSMID", "FLAPSUP", "CPITFMID", "CPITFUP"};

namespace {

// The position in these two lists is the wheel index used by partInstances, parts, spindles and
// wheels alike.
const char* const kTyreNames[4] = {"LFTIRE", "RFTIRE", "LRTIRE", "RRTIRE"};
const char* const kSpindleNames[4] = {"LFSPINDLE", "RFSPINDLE", "LRSPINDLE", "RRSPINDLE"};
constexpr float kMarkHalfWidthShare = 0.3675f;

// v' = M v and v' = M^T v for m[3*row + column].
void Turn(const float m[9], const float v[3], float out[3]) {
  for (int r = 0; r < 3; ++r) out[r] = m[3 * r] * v[0] + m[3 * r + 1] * v[1] + m[3 * r + 2] * v[2];
}
// For a rotation the transpose is the inverse, so this undoes Turn with the same matrix.
void TurnBack(const float m[9], const float v[3], float out[3]) {
  for (int c = 0; c < 3; ++c) out[c] = m[c] * v[0] + m[3 + c] * v[1] + m[6 + c] * v[2];
}

void InstanceMatrix(const VornInstance* in, float m[9]) {
  const float a[3] = {in->angles.x, in->angles.y, in->angles.z};
  EulerToMatrix(a, m);
}

// One triangle with the material is enough; triangles without a material are passed over.
bool CarriesDiscGlow(const VornMesh* mesh) {
  const int n = mesh->GetTriangleCount();
  for (int t = 0; t < n; ++t) {
    const VornMaterial* m = mesh->GetTriangleMaterial(t);
    if (m && AsciiEqualNoCase(m->name, "DISCGLOW")) return true;
  }
  return false;
}

// Meshes from the last to the first.
template <typename F>
void ForMeshesBackwards(const VornInstance* in, F&& f) {
  if (!in) return;
  VornMesh* last = in->meshes;
  while (last && last->next) last = last->next;
  for (VornMesh* m = last; m; m = m->prev) f(m);
}

void Grow(float lo[3], float hi[3], const VornInstance* in) {
  VornVec3 l{lo[0], lo[1], lo[2]}, h{hi[0], hi[1], hi[2]};
  GrowBoundsByInstance(in, &l, &h);
  lo[0] = l.x, lo[1] = l.y, lo[2] = l.z;
  hi[0] = h.x, hi[1] = h.y, hi[2] = h.z;
}

}  // namespace

// A null instance leaves the part in its default state. The pivot is moved before the pose is
// read, so the rest values belong to the instance with its new pivot. The whole part is reset
// first, yet a caller may pass the part's own instance, because the pointer arrives by value.
void VehiclePart::Capture(VornInstance* in, bool pivot_relative, bool move_pivot, int32_t pivot_kind) {
  *this = VehiclePart{};
  if (!in) return;
  pivotRelative = pivot_relative;
  if (move_pivot) SetObjectPivot(in, static_cast<CollisionBodyKind>(pivot_kind));
  instance = in;
  in->GetPosition(&restPosition[0], &restPosition[1], &restPosition[2]);
  restAngles[0] = in->angles.x, restAngles[1] = in->angles.y, restAngles[2] = in->angles.z;
  // A scene file can only clear the render switch, so a panel it hides counts as
  // not initially visible.
  int main = 0, render = 0;
  in->GetVisibility(&main, &render);
  initiallyVisible = main != 0 && render != 0;
  EulerToMatrix(restAngles, restMatrix);
}

VehicleGraphics::Instance& VehicleGraphics::Instance::operator=(const Instance& o) {
  if (this == &o) return *this;
  present = o.present;
  for (int i = 0; i < 3; ++i) offset[i] = o.offset[i];
  owned = o.owned;
  vertexCount = o.vertexCount;
  // vertices may point into the other object's own buffer. Copying that pointer would leave it
  // dangling once the other is cleared or destroyed, so it is redirected to this object's copy; a
  // pointer to outside storage is kept as it is.
  const bool own = o.vertices && !o.owned.empty() && o.vertices == reinterpret_cast<const float(*)[3]>(o.owned.data());
  vertices = own ? reinterpret_cast<const float(*)[3]>(owned.data()) : o.vertices;
  return *this;
}

void VehicleGraphics::Instance::Clear() {
  present = false;
  for (float& c : offset) c = 0.0f;
  vertices = nullptr;
  vertexCount = 0;
  // Swapping with an empty vector gives the memory back, which clear() would not promise.
  std::vector<float>().swap(owned);
}

// Copies the instance's vertices, turned by m, or unturned when m is null. The position at is only
// stored as the offset and not added to the vertices.
void VehicleGraphics::Instance::Take(const VornInstance* in, const float m[9], const float at[3]) {
  Clear();
  if (!in) return;
  present = true;
  for (int i = 0; i < 3; ++i) offset[i] = at[i];
  const std::vector<VornVec3> points = GetInstanceVertices(in);
  owned.reserve(3 * points.size());
  for (const VornVec3& p : points) {
    const float v[3] = {p.x, p.y, p.z};
    float t[3] = {v[0], v[1], v[2]};
    if (m) Turn(m, v, t);
    owned.insert(owned.end(), t, t + 3);
  }
  vertexCount = static_cast<int32_t>(points.size());
  // Taken after the last insert, since a growing vector could move its data. Each vertex is three
  // consecutive floats, which is what the cast relies on.
  vertices = owned.empty() ? nullptr : reinterpret_cast<const float(*)[3]>(owned.data());
}

// Moves the origin of tyre and spindle to the middle of the tyre's bounds, so that both turn about
// the hub. For an unrotated tyre at x 0.7 whose bounds run from 0 to 0.2 in x, the hub lies at x
// 0.8.
void VehicleGraphics::CenterWheelMeshes(int32_t w) {
  VornInstance* tyre = partInstances[w];
  if (!tyre) return;
  VornVec3 lo, hi;
  GetInstanceBounds(tyre, &lo, &hi);
  if (lo.x > hi.x) return;  // no vertex
  const float local[3] = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
  float m[9], turned[3], hub[3];
  InstanceMatrix(tyre, m);
  Turn(m, local, turned);
  const float at[3] = {tyre->position.x, tyre->position.y, tyre->position.z};
  for (int i = 0; i < 3; ++i) hub[i] = at[i] + turned[i];
  // Tyre and spindle end at the hub with their vertices where they were.
  VornInstance* both[2] = {tyre, spindles[w].instance != tyre ? spindles[w].instance : nullptr};
  for (VornInstance* in : both) {
    if (!in) continue;
    float mi[9], d[3], shift[3];
    InstanceMatrix(in, mi);
    const float p[3] = {in->position.x, in->position.y, in->position.z};
    for (int i = 0; i < 3; ++i) d[i] = hub[i] - p[i];
    // The way to the hub is known in the body's axes, but vertices are stored in the instance's
    // own, so it is turned back first.
    TurnBack(mi, d, shift);
    ShiftInstanceVertices(in, shift);
    in->SetPosition(hub[0], hub[1], hub[2]);
  }
}

// Needs bodyInstance and the body's bounds set beforehand, and a valid scene. The order of the
// steps matters, as later ones read the instances and rest poses of earlier ones.
void VehicleGraphics::CollectParts(VornScene* scene, int32_t vehicle_index) {
  VornInstance* body = bodyInstance;
  // 4. Wheels: centred on their hubs, then captured; the disc-glow meshes.
  for (int32_t w = 0; w < kWheelParts; ++w) {
    partInstances[w] = scene->FindInstance(kTyreNames[w], body);
    spindles[w] = VehiclePart{};
    // Stored before the capture because CenterWheelMeshes already reads it to move the spindle
    // along with the tyre.
    spindles[w].instance = scene->FindInstance(kSpindleNames[w], body);
    CenterWheelMeshes(w);
    parts[w].Capture(partInstances[w], true, false, static_cast<int32_t>(CollisionBodyKind::Wheel));
    // Without a spindle the tyre's part is copied, so both hold the same instance. Other methods
    // compare the two pointers to avoid handling the tyre twice.
    if (spindles[w].instance)
      spindles[w].Capture(spindles[w].instance, true, false, static_cast<int32_t>(CollisionBodyKind::Part));
    else
      spindles[w] = parts[w];
    int32_t found = 0;
    auto take = [&](VornMesh* m) {
      // At most two glow meshes are kept per wheel, and the spindle's are taken before the tyre's.
      if (found < 2 && CarriesDiscGlow(m)) discGlowMeshes[w][found++] = m;
    };
    if (spindles[w].instance != partInstances[w]) ForMeshesBackwards(spindles[w].instance, take);
    ForMeshesBackwards(partInstances[w], take);
  }
  // 5. Wings and panels about their own pivots; the other named instances.
  partInstances[kFrontWingPart] = scene->FindInstance("FWING", body);
  partInstances[kRearWingPart] = scene->FindInstance("RWING", body);
  for (int32_t n = 0; n < kBodyParts; ++n) {
    char panel[16];
    std::snprintf(panel, sizeof panel, "DEBRIS%d", static_cast<int>(n));
    partInstances[kFirstBodyPart + n] = scene->FindInstance(panel, body);
  }
  for (int32_t n = kFrontWingPart; n < kParts; ++n) {
    const auto kind = n < kFirstBodyPart ? CollisionBodyKind::Wing : CollisionBodyKind::Part;
    parts[n].Capture(partInstances[n], true, true, static_cast<int32_t>(kind));
  }
  for (int32_t n = 0; n < kParts; ++n) partFitted[n] = partInstances[n] != nullptr;
  for (int32_t k = 0; k < kNamedCount; ++k) named[k] = scene->FindInstance(kNamedInstances[k], body);
  for (int32_t h = 0; h < 3; ++h)
    helmetRestX[h] = named[kHelmet + h] ? named[kHelmet + h]->position.x : 0.0f;
  // 6. Suspension morph; 7. the deformable parts.
  BuildSuspensionMorph();
  ReadDeformationLimits(vehicle_index);
  // 8. Bounds.
  for (int i = 0; i < 3; ++i) fullBoundsMin[i] = bodyBoundsMin[i], fullBoundsMax[i] = bodyBoundsMax[i];
  for (int32_t w = 0; w < kWheelParts; ++w) {
    Grow(fullBoundsMin, fullBoundsMax, partInstances[w]);
    if (spindles[w].instance != partInstances[w]) Grow(fullBoundsMin, fullBoundsMax, spindles[w].instance);
  }
  Grow(fullBoundsMin, fullBoundsMax, partInstances[kFrontWingPart]);
  Grow(fullBoundsMin, fullBoundsMax, partInstances[kRearWingPart]);
  for (int i = 0; i < 3; ++i) panelBoundsMin[i] = fullBoundsMin[i], panelBoundsMax[i] = fullBoundsMax[i];
  // Panels hidden at set-up do not widen the box.
  for (int32_t n = kFirstBodyPart; n < kParts; ++n)
    if (parts[n].initiallyVisible) Grow(panelBoundsMin, panelBoundsMax, partInstances[n]);
  // Panels may widen the box in every direction but downwards: one reaching y -0.4 under a full
  // minimum of -0.3 leaves -0.3.
  panelBoundsMin[1] = fullBoundsMin[1];
  // 9. Arms: up to two meshes each; the morph target goes to the right arm's first.
  // (Their steering animations come with the animation files' issue: none loads.)
  for (int32_t a = 0; a < 2; ++a) {
    const VornInstance* arm = named[kLeftArm + a];
    VornMesh* m = arm ? arm->meshes : nullptr;
    // Slots beyond the arm's last mesh become null, which UpdateArms tests before writing a time.
    for (int32_t k = 0; k < 2; ++k, m = m ? m->next : nullptr) armMeshes[a][k] = m;
  }
  if (armMeshes[1][0] && named[kRightArmMorph] && named[kRightArmMorph]->meshes)
    armMeshes[1][0]->SetMorphTarget(named[kRightArmMorph]->meshes);
  // 10. Camera anchors.
  if (const VehicleEntry* entry = gVehicleList.At(vehicle_index)) {
    for (int i = 0; i < 3; ++i) {
      cameraTarget[i] = entry->cameraTarget[i], eyePoint[i] = entry->eyePoint[i];
      mirrorPos[i] = entry->mirrorPos[i], mirrorNormal[i] = entry->mirrorNormal[i];
      steeringWheelAxis[i] = entry->steeringWheelAxis[i], flowCenter[i] = entry->flowCenter[i];
      headOffset[i] = headAngles[i] = flowPoint[i] = 0.0f;
    }
  }
  // 11. Tyres: rest offset, bounds and mark width; material frames back to 0.
  for (int32_t w = 0; w < kWheelParts; ++w) {
    VornInstance* tyre = partInstances[w];
    if (!tyre) continue;
    for (int i = 0; i < 3; ++i) wheelRestOffset[w][i] = parts[w].restPosition[i];
    VornVec3 lo, hi;
    GetInstanceBounds(tyre, &lo, &hi);
    // Inverted bounds mean a tyre without vertices; it keeps the default mark width.
    if (lo.x <= hi.x) {
      WheelEffectState& e = wheels[w].effects;
      e.boundsMin[0] = lo.x, e.boundsMin[1] = lo.y, e.boundsMin[2] = lo.z;
      e.boundsMax[0] = hi.x, e.boundsMax[1] = hi.y, e.boundsMax[2] = hi.z;
      // A tyre 0.4 m wide gives a half width of 0.147 m.
      e.markHalfWidth_m = kMarkHalfWidthShare * (hi.x - lo.x);
    }
    tyre->SetMaterialFrame(0, nullptr, 0);
  }
}

// Ties each vertex of the suspension mesh to its nearest wheel and stores what MorphSuspension
// needs to bend it. If several meshes have a near distance of 0, the last one is used.
void VehicleGraphics::BuildSuspensionMorph() {
  suspensionMesh = nullptr;
  morphVertices.clear();
  const VornInstance* susp = named[kSuspension];
  if (!susp) return;
  for (VornMesh* m = susp->meshes; m; m = m->next)
    if (m->lod_near == 0.0f) suspensionMesh = m;
  if (!suspensionMesh) return;
  const int n = suspensionMesh->GetVertexCount();
  morphVertices.reserve(static_cast<size_t>(n > 0 ? n : 0));
  for (int i = 0; i < n; ++i) {
    VornVertexRef v;
    int surface = 0;
    // Stops at the first vertex that cannot be located; those recorded so far stay in use.
    if (suspensionMesh->LocateVertex(i, &v, &surface) != 0 || !v.valid()) break;
    const VornVec3 p = v.Position();
    int32_t best = -1;
    float best_d = FLT_MAX;
    for (int32_t w = 0; w < kWheelParts; ++w) {
      if (!partInstances[w]) continue;
      const float* r = parts[w].restPosition;
      const float d = (p.x - r[0]) * (p.x - r[0]) + (p.y - r[1]) * (p.y - r[1]) + (p.z - r[2]) * (p.z - r[2]);
      // Strictly less, so at equal distance the lower wheel index wins.
      if (d < best_d) best = w, best_d = d;
    }
    if (best < 0) break;  // no tyre to follow
    MorphVertex mv;
    mv.vertex = i;
    mv.wheel = best;
    mv.rest[0] = p.x, mv.rest[1] = p.y, mv.rest[2] = p.z;
    const float* r = parts[best].restPosition;
    const float d[3] = {p.x - r[0], p.y - r[1], p.z - r[2]};
    Turn(parts[best].restMatrix, d, mv.offset);
    // The weight grows with the distance from the car's middle. For a hub at x 0.79 the divisor is
    // 0.6: a vertex at 0.1 gets 0, at 0.4 gets 0.5 and at 0.7 gets 1. It is not clamped, so values
    // outside 0..1 can occur; a hub at 0.19 or nearer gives 0.
    const float divisor = std::fabs(r[0]) - 0.19f;
    mv.weight = divisor > 0.0f ? (std::fabs(p.x) - 0.1f) / divisor : 0.0f;
    morphVertices.push_back(mv);
  }
  // A null mesh makes MorphWanted refuse, so nothing is bent.
  if (morphVertices.empty()) suspensionMesh = nullptr;
}

void VehicleGraphics::DetachPartNumber(int32_t part) {
  if (part < 0 || part >= kParts || partDetached[part]) return;
  partDetached[part] = true;
  VornInstance* in = partInstances[part];
  // Only a child of the body is taken off; the flag above is set even when the car has no such
  // instance.
  if (in && bodyInstance && in->parent == bodyInstance) {
    bodyInstance->Detach(in);
    in->SetVisibility(1, 1, 1, 0);
    // Out of sight until the collision world places the loose piece.
    in->Translate(0.0f, -FLT_MAX, 0.0f);
  }
  SetViewMode(viewMode, true);
}

void VehicleGraphics::RestorePart(int32_t part) {
  if (part < 0 || part >= kParts || !partDetached[part]) return;
  race::NoteStep("VehicleGraphics::RestorePart", part);
  partDetached[part] = false;
  VornInstance* in = partInstances[part];
  if (in && bodyInstance && in->parent != bodyInstance) {
    bodyInstance->AttachTo(in, false);
    const VehiclePart& rest = parts[part];
    // Set after attaching, because the rest pose was captured while the part hung below the body.
    // Being absolute, it also undoes the huge downward move made on detaching.
    in->SetPositionOrientation(rest.restPosition[0], rest.restPosition[1], rest.restPosition[2], rest.restAngles[0],
                               rest.restAngles[1], rest.restAngles[2]);
  }
  SetViewMode(viewMode, true);
  gCollisionWorld.RemovePartBody(in);
}

// The spindle is taken off and hidden, while the tyre goes through DetachPartNumber and stays
// visible as the loose piece. A spindle that is the tyre itself is treated as none, so it is not
// hidden.
void VehicleGraphics::DetachWheel(int32_t wheel) {
  if (wheel < 0 || wheel >= kWheelParts) return;
  wheels[wheel].spinModel = 0;
  VornInstance* spindle = spindles[wheel].instance != partInstances[wheel] ? spindles[wheel].instance : nullptr;
  if (spindle && bodyInstance && spindle->parent == bodyInstance) {
    bodyInstance->Detach(spindle);
    spindle->Translate(0.0f, -FLT_MAX, 0.0f);
  }
  if (spindle) spindle->SetVisibility(0, 0, 1, 0);
  DetachPartNumber(wheel);
}

// Brings the spindle back first, then the tyre through RestorePart. spinModel, zeroed by
// DetachWheel, is not set here.
void VehicleGraphics::RestoreWheel(int32_t wheel) {
  if (wheel < 0 || wheel >= kWheelParts) return;
  VornInstance* spindle = spindles[wheel].instance != partInstances[wheel] ? spindles[wheel].instance : nullptr;
  if (spindle && bodyInstance && spindle->parent != bodyInstance) {
    bodyInstance->AttachTo(spindle, false);
    const VehiclePart& rest = spindles[wheel];
    spindle->SetPositionOrientation(rest.restPosition[0], rest.restPosition[1], rest.restPosition[2],
                                    rest.restAngles[0], rest.restAngles[1], rest.restAngles[2]);
  }
  if (spindle) spindle->SetVisibility(1, 1, 1, 0);
  RestorePart(wheel);
}

void VehicleGraphics::DetachPart(int32_t body_part) {
  if (body_part >= 0 && body_part < kBodyParts) DetachPartNumber(kFirstBodyPart + body_part);
}

// Wheels have to go through their own pair of methods, or the spindle would be left behind. Asking
// for the state a part already has does nothing.
void VehicleGraphics::SetPartState(int32_t part, bool detached) {
  if (part < 0 || part >= kParts || partDetached[part] == detached) return;
  if (part < kWheelParts) {
    detached ? DetachWheel(part) : RestoreWheel(part);
  } else {
    detached ? DetachPartNumber(part) : RestorePart(part);
  }
}

bool VehicleGraphics::IsPartDetached(int32_t part) const {
  if (part < 0 || part >= kParts) return false;
  if (part < kWheelParts) return partDetached[part];
  // A wing or panel the car does not have reports false even if its flag is set; for wheels the
  // flag alone decides.
  return partInstances[part] && partDetached[part];
}

void VehicleGraphics::RestoreAllParts() {
  for (int32_t n = 0; n < kParts; ++n) SetPartState(n, false);
}

void VehicleGraphics::SavePartStates() {
  for (int32_t n = 0; n < kParts; ++n) savedPartStates[n] = IsPartDetached(n) ? 1 : 0;
}

// Goes back to the states of the last SavePartStates; only parts whose flag differs are touched.
void VehicleGraphics::RestorePartStates() {
  for (int32_t n = 0; n < kParts; ++n) SetPartState(n, savedPartStates[n] != 0);
}

// Looks among the body panels only, ignoring case; -1 stands for no watched part, also when the
// name is empty or unknown.
void VehicleGraphics::WatchPart(const char* name) {
  watchedPart = -1;
  if (!name || !name[0]) return;
  for (int32_t n = kFirstBodyPart; n < kParts; ++n)
    if (partInstances[n] && AsciiEqualNoCase(partInstances[n]->name, name)) {
      watchedPart = n;
      return;
    }
}

void VehicleGraphics::SelectDamageVariants(const char* intact, const char* damaged) {
  // Cleared first, so a missing scene or an empty name leaves no variant from an earlier call.
  intactVariant = damagedVariant = nullptr;
  VornScene* scene = bodyInstance ? bodyInstance->scene : nullptr;
  if (!scene) return;
  if (intact && intact[0]) intactVariant = scene->FindInstance(intact, bodyInstance);
  if (damaged && damaged[0]) damagedVariant = scene->FindInstance(damaged, bodyInstance);
}
