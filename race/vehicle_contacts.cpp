// Car contacts: walls, fixed objects and signs through the probes, other cars through
// their body instances, loose objects through the car's box; impulses, pushes, sounds,
// sparks, wall-scrape events, race-rules judgement and the AI's reaction.
#include "race/vehicle_contacts.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ai/ai_db.h"
#include "ai/waypoint.h"
#include "audio/commentary.h"
#include "common/byte_order.h"
#include "common/random.h"
#include "engine/actor.h"
#include "engine/instance.h"
#include "engine/material.h"
#include "engine/mesh.h"
#include "engine/vidman.h"
#include "net/NetComm.h"
#include "presentation/specialfx.h"
#include "race/collision_world.h"
#include "race/dynman.h"
#include "race/event_message.h"
#include "race/event_queue.h"
#include "race/field_vec.h"
#include "race/loose_object.h"
#include "race/searchgrid.h"
#include "race/state_interpolator.h"
#include "race/step_probe.h"
#include "race/vehicle_dynamics.h"
#include "race/vehicle_snapshot.h"
#include "shell/plrfile.h"
#include "vehicle/hdvehicle.h"

namespace contacts {
// Shared by all cars; functions below note calls into other subsystems here just before making
// them.
CallLog gCalls;

// The total goes on counting once the storage is full, but later calls are not kept. Only the
// name's pointer is stored, so it must outlive the log, as string literals do. Null vectors are
// recorded as zeros.
void CallLog::Note(const char* name, int32_t slot, int32_t a, float x, float y, const float* v, const float* w) {
  ++total;
  if (kept_ >= kKept) return;
  Call& c = calls_[kept_++];
  c.name = name, c.slot = slot, c.a = a, c.x = x, c.y = y;
  for (int i = 0; i < 3; ++i) c.v[i] = v ? v[i] : 0.0f, c.w[i] = w ? w[i] : 0.0f;
}

// Looks at the kept calls only, so it can be lower than the true number once the log has filled. A
// slot of -2 matches every slot.
int32_t CallLog::Count(const char* name, int32_t slot) const {
  int32_t n = 0;
  for (int32_t i = 0; i < kept_; ++i)
    if (std::strcmp(calls_[i].name, name) == 0 && (slot == -2 || calls_[i].slot == slot)) ++n;
  return n;
}

namespace {
// One pool serves every car, so a car's records last only until the next car empties it. The mesh
// array runs parallel to it by index.
ContactRecord gPool[kPoolSize + 1];  // the last one is the scratch record
const VornMesh* gPoolMesh[kPoolSize + 1] = {};
int32_t gPoolCount = 0;
}  // namespace

void EmptyPool() { gPoolCount = 0; }
int32_t PoolCount() { return gPoolCount; }
// An index out of range yields the scratch record instead of reading past the array.
ContactRecord& PoolRecord(int32_t i) { return gPool[i >= 0 && i < kPoolSize ? i : kPoolSize]; }
const VornMesh* PoolMesh(int32_t i) { return gPoolMesh[i >= 0 && i < kPoolSize ? i : kPoolSize]; }
// Only the most recently taken record can be returned, since the pool is a plain stack. The
// scratch record was never counted and is ignored here.
void GiveBack(const ContactRecord* record) {
  if (gPoolCount > 0 && record == &gPool[gPoolCount - 1]) --gPoolCount;
}
// When the pool is full the caller still gets a valid record, the scratch one, so it need not test
// for null. PoolCount leaves it out, so such a contact gets no response. The record is wiped
// because slots are reused at each step.
ContactRecord* TakeRecord(const VornMesh* mesh) {
  const int32_t i = gPoolCount < kPoolSize ? gPoolCount++ : kPoolSize;
  gPool[i] = ContactRecord{};
  gPoolMesh[i] = mesh;
  return &gPool[i];
}

// Finds the centre of a w by h mark on the wall, shifted so that it stays within the struck
// triangle's extent sideways and below its highest corner. The lower edge is not limited.
FieldVec WallScrapeCentre(const FieldVec corners[3], const FieldVec& point, const FieldVec& normal, float w, float h) {
  // Lifts the centre 0.05 off the surface along the normal.
  FieldVec P = point + 0.05f * normal;
  const FieldVec up{0.0f, 1.0f, 0.0f}, side{1.0f, 0.0f, 0.0f};
  // On a nearly level face, up and the normal are almost parallel and their cross product
  // vanishes, so the x axis is used instead. On an upright wall t1 runs level and t2 points up.
  FieldVec t1 = Cross(std::fabs(normal[1]) > 0.99f ? side : up, normal);
  Normalise(t1);
  FieldVec t2 = Cross(normal, t1);
  Normalise(t2);
  float amin = 0.0f, amax = 0.0f, bmax = 0.0f;
  for (int k = 0; k < 3; ++k) {
    const float a = Dot(corners[k], t1), b = Dot(corners[k], t2);
    if (k == 0 || a < amin) amin = a;
    if (k == 0 || a > amax) amax = a;
    if (k == 0 || b > bmax) bmax = b;
  }
  const float cA = Dot(P, t1), cB = Dot(P, t2);
  // How far the mark's upper edge passes the highest corner. With h = 1, the centre at 2.8 and the
  // corner at 3, it is 0.3, and the centre moves down by that much.
  const float e = h / 2.0f - (bmax - cB);
  if (e > 0.0f) P -= e * t2;
  // Overhang past the low and high ends along t1. With w = 2, the low end at 0 and the centre at
  // 0.4, lo is 0.6 and the centre moves to 1.0. If the triangle is narrower than the mark, neither
  // shift could fit it, so the mark is centred instead.
  const float lo = (amin - cA) + w / 2.0f, hi = w / 2.0f - (amax - cA);
  const bool narrow = amax - amin < w;
  float shift = 0.0f;
  if (lo > 0.0f) shift = narrow ? (amin + amax) / 2.0f - cA : lo;
  else if (hi > 0.0f) shift = narrow ? (amin + amax) / 2.0f - cA : -hi;
  return P + shift * t1;
}

// Maps -1..1 to -127..127, so -128 never appears; 0.5 becomes 64. NaN must be caught before the
// cast, as converting it to an integer is undefined.
int8_t NormalByte(float c) {
  float v = c * 127.0f;
  if (!(v == v)) return 0;
  v = v > 127.0f ? 127.0f : v < -127.0f ? -127.0f : v;
  return static_cast<int8_t>(std::nearbyint(v));
}

// Zero at the threshold T, full at three times T. With T = 1000, an impulse of 2000 gives 0.5 and
// so 127, and 3000 or more gives 255. The divisor is at least 1, which avoids dividing by a zero
// threshold.
uint8_t ScrapeIntensityByte(float J, float T) {
  const float d = 2.0f * T > 1.0f ? 2.0f * T : 1.0f;
  float x = (J - T) / d;
  if (!(x == x) || x < 0.0f) x = 0.0f;
  if (x > 1.0f) x = 1.0f;
  return static_cast<uint8_t>(x * 255.0f);
}
}  // namespace contacts

ContactRecord* TakeContactRecord() { return contacts::TakeRecord(nullptr); }

namespace {
constexpr int32_t kWallSkidReaction = 17;

VehicleSlot* SlotOf(int32_t id) { return id >= 0 && id < DynMan::kSlotCount ? &gDynMan.slots[id] : nullptr; }

bool IsLocalPlayersCar(const VehicleDynamics* d) {
  const VehicleSlot* p = gDynMan.PlayerEntry();
  return p && &p->dynamics == d;
}

// The active car whose body instance this is, in the active list's order, then the extra car.
VehicleDynamics* CarOfInstance(const VornInstance* instance) {
  if (!instance) return nullptr;
  const int32_t n = gDynMan.ActiveCountBounded();
  for (int32_t i = 0; i < n; ++i) {
    VehicleSlot* s = gDynMan.activeList[i];
    if (s && s->dynamics.graphics.bodyInstance == instance) return &s->dynamics;
  }
  if (VehicleSlot* s = gDynMan.extraList[0]; s && s->dynamics.graphics.bodyInstance == instance) return &s->dynamics;
  return nullptr;
}

// The remote state the network keeps for a car's slot (its newer snapshot), or none.
EventMessage* RemoteSnapshot(int32_t slot) {
  const VehicleStateInterpolator* i = gNetComm.GetRemoteVehicleState(slot);
  if (!i) return nullptr;
  // The interpolator itself is not const: the contacts move its newer state.
  EventMessage* m = &const_cast<VehicleStateInterpolator*>(i)->newer;
  // Callers write at full-form offsets, so an empty or shorter message is turned away here.
  if (m->Length() != snapshot::kFullBytes || m->Subtype() != snapshot::kFullSubtype) return nullptr;
  return m;
}

// The rigid body of a loose body (null for other kinds).
const PModelBody* RigidOf(const CollisionBody* body) {
  const LooseObject* o = body ? body->Loose() : nullptr;
  return o ? &o->body : nullptr;
}

// Impulse vector j n - f j slip into the record's magnitude and direction.
void SetImpulse(ContactRecord& c, float j, const FieldVec& slip, float friction) {
  const FieldVec v = j * c.normal - friction * j * slip;
  const float l = Length(v);
  if (l > 0.0f && std::isfinite(l)) {
    c.impulse = l;
    c.impulseDir = v / l;
  } else {
    c.impulse = 0.0f;
    c.impulseDir = FieldVec{};
  }
}

// j = -vn / k, none when k is not positive and finite (broken car data).
float ImpulseOf(float vn, float k) {
  if (!(k > 0.0f) || !std::isfinite(k)) return 0.0f;
  const float j = -vn / k;
  return std::isfinite(j) ? j : 0.0f;
}

// The trace size of the surface's wall-skid reaction (0, 0 without one).
void TraceSize(const TerrainSurface* s, float* w, float* h) {
  *w = *h = 0.0f;
  if (!s) return;
  for (int32_t i = 0; i < s->reactionCount && i < TerrainSurface::kMaxReactions; ++i) {
    const int32_t r = s->reactions[i];
    // Surface data may name a reaction that was not loaded; such an index is skipped.
    if (r < 0 || r >= static_cast<int32_t>(gSpecialFX.reactions.size())) continue;
    const Reaction& re = gSpecialFX.reactions[static_cast<size_t>(r)];
    if (re.type != kWallSkidReaction) continue;
    *w = re.scale[0], *h = re.scale[1];
    return;
  }
}

// Sends a wall mark as an event. The payload holds the packed position in bytes 0 to 7, the normal
// in 8 to 10 and the intensity in 11; the rest of the 28 bytes stays zero.
void PostWallScrape(const VehicleDynamics& car, const ContactRecord& c, const VornMesh* mesh, float J) {
  FieldVec corners[3];
  for (int k = 0; k < 3; ++k) {
    if (mesh && c.hitTriangle) {
      // Vertex positions are used without a transform, so the wall's mesh has to be stored in
      // world coordinates like the contact point.
      const VornVec3 p = mesh->Vertex(c.hitTriangle->surface, c.hitTriangle->v[k]).Position();
      corners[k] = {p.x, p.y, p.z};
    } else {
      // Without a triangle all three corners fall on the contact point, which leaves the mark
      // centred there sideways.
      corners[k] = c.point;
    }
  }
  float w = 0.0f, h = 0.0f;
  TraceSize(c.wallSurface, &w, &h);
  const FieldVec P = contacts::WallScrapeCentre(corners, c.point, c.normal, w, h);
  EventMessage* m = gOutgoingQueue.Post();
  if (!m->EncodeHeader(event::kVehicleEvent, 13, 28, car.slotId, EventMessage::FloatBits(static_cast<float>(gVidMan.raceClock)),
                       event::kOrdinary))
    return;
  std::memset(m->payload, 0, 28);
  uint32_t wp = 0, wq = 0;
  snapshot::EncodePosition(P.data(), &wp, &wq);
  WriteU32(m->payload, wp);
  WriteU32(m->payload + 4, wq);
  for (int i = 0; i < 3; ++i) m->payload[8 + i] = static_cast<uint8_t>(contacts::NormalByte(c.normal[i]));
  m->payload[11] = contacts::ScrapeIntensityByte(J, car.damageParts.wallSkidThresh);
}

// Sound number plus 0..3 by the impulse's size, plus one at random; x the intensity.
int32_t SizedSound(int32_t base, float x) {
  // An intensity of 0.5 rounds to step 2, so the sound is base + 2 or base + 3. Loud hits stop at
  // step 3, which makes base + 4 the highest number.
  float r = std::nearbyint(3.0f * x);
  if (!(r == r) || r < 0.0f) r = 0.0f;
  if (r > 3.0f) r = 3.0f;
  return base + static_cast<int32_t>(r) + (Random::NextSigned() > 0.0f ? 1 : 0);
}
}  // namespace

// Radius around the car's position for finding nearby bodies: the distance to the probe centre
// plus 3.2, but never less than the probe half size.
float VehicleDynamics::BodySearchRadius() const {
  const float r = Length(ToLocal(orientation, FieldVec::Of(probeCentreWorld) - FieldVec::Of(position))) + 3.2f;
  return probeHalfSize > r ? probeHalfSize : r;
}

// Gives the speed of a point of the car along n, the speed gained there per unit of impulse along
// n, and the sideways velocity. Velocity, spin and inertia are kept in car axes, so the point and
// normal are turned into them first. For two bodies, callers subtract the other's vn and slip and
// add its k. A hit straight through the centre of a 1000 mass gives k = 0.001.
void VehicleDynamics::ContactPointResponse(const FieldVec& point, const FieldVec& n, float* vn, float* k,
                                           FieldVec* slip) const {
  const float* R = orientation;
  const FieldVec r = ToLocal(R, point - FieldVec::Of(position));
  const FieldVec nl = ToLocal(R, n);
  const FieldVec u = FieldVec::Of(localVelocity) + Cross(FieldVec::Of(angularVelocity), r);
  const float v = Dot(u, nl);
  const FieldVec c = Cross(Scale(FieldVec::Of(inverseInertia), Cross(r, nl)), r);
  *vn = v;
  *k = inverseMass + Dot(nl, c);
  *slip = ToWorld(R, u - v * nl);
}

// Changes linear and angular velocity by the record's impulse. Its sign decides the direction, so
// the same record with a negated impulse serves the other body.
void VehicleDynamics::ApplyContactImpulse(const ContactRecord& c, bool with_damage) {
  const float* R = orientation;
  const FieldVec r = ToLocal(R, c.point - FieldVec::Of(position));
  const FieldVec J = c.impulse * ToLocal(R, c.impulseDir);
  (FieldVec::Of(localVelocity) + J * inverseMass).Store(localVelocity);
  // The world velocity is derived again from the local one so that the two stay in agreement.
  ToWorld(R, FieldVec::Of(localVelocity)).Store(velocity);
  (FieldVec::Of(angularVelocity) + Scale(FieldVec::Of(inverseInertia), Cross(r, J))).Store(angularVelocity);
  // In mode 0 the same hit is also handed to gHDVehicle, as a world-space force of 40 times the
  // impulse; an impulse of 100 becomes 4000.
  if (controlMode == 0) {
    const FieldVec force = 40.0f * c.impulse * c.impulseDir;
    contacts::gCalls.Note("HDVehicle::AddForceAtPoint", -1, 0, 0.0f, 0.0f, c.point.data(), force.data());
    gHDVehicle.AddForceAtPoint(Double3(c.point.data()).v, Double3(force.data()).v);
  }
  if (controlMode == 2) {
    // A remote car is predicted from its stored snapshot, so the hit has to be written there or
    // the next prediction would ignore it. Only the linear velocity changes; spin and
    // accelerations are encoded back as decoded. Remote cars return before the damage step.
    if (EventMessage* m = RemoteSnapshot(slotId)) {
      float v[3], w[3], ax = 0.0f, az = 0.0f;
      VehicleSnapshot::DecodeMotion(m->payload + 16, v, w, &ax, &az);
      (FieldVec::Of(v) + c.impulse * inverseMass * c.impulseDir).Store(v);
      VehicleSnapshot::EncodeMotion(v, w, ax, az, m->payload + 16);
    }
    return;
  }
  // Kind 6 is a contact with another car; walls and objects cause no reaction from the driver
  // here.
  if (controlMode == 1 && c.otherKind == 6) {
    contacts::gCalls.Note("AIDriver::ReactToContact", slotId, 0, 0.0f, 0.0f, r.data());
    const FieldVec direction = ToLocal(R, c.impulseDir);
    if (VehicleSlot* s = SlotOf(slotId)) s->driver.ReactToContact(direction.data());
  }
  if (with_damage) ApplyContactDamage(r, J, c);
}

// Moves the car by depth along the normal. A negative depth moves it the other way, which is how
// the second body of a pair is pushed.
void VehicleDynamics::ApplyContactPush(const ContactRecord& c) {
  const FieldVec offset = c.depth * c.normal;
  // One non-finite offset would spoil the position for good, so it is dropped before anything is
  // touched.
  if (!offset.IsFinite()) return;
  (FieldVec::Of(position) + offset).Store(position);
  SyncGraphicsPose();
  // The position is held in more than one place. In mode 0 gHDVehicle is moved by the same offset,
  // and in mode 2 the stored snapshot is, so that neither carries on from the place before the
  // push.
  if (controlMode == 0) {
    contacts::gCalls.Note("HDVehicle::Translate", -1, 0, 0.0f, 0.0f, offset.data());
    gHDVehicle.Translate(Double3(offset.data()).v);
  }
  if (controlMode == 2) {
    if (EventMessage* m = RemoteSnapshot(slotId)) {
      for (int i = 0; i < 3; ++i) {
        float p = 0.0f;
        m->ReadF32(28 + 4 * i, &p);
        WriteF32(m->payload + 28 + 4 * i, p + offset[i]);
      }
    }
  }
}

// Decides whether this step needs the costly probe test. Mode 0 always gets it; other cars do only
// when they have moved and are tilted or near or past the edge of the drivable width.
bool VehicleDynamics::NeedsWallTest() {
  if (controlMode == 0) return true;
  const FieldVec d = FieldVec::Of(position) - FieldVec::Of(lastWallTestPosition);
  // 0.0009 is 0.03 squared. The reference position is only renewed after a larger move, so slow
  // creeping adds up and is not missed.
  if (Dot(d, d) < 0.0009f) return false;
  for (int i = 0; i < 3; ++i) lastWallTestPosition[i] = position[i];
  // The vertical part of the car's up axis: 1 when level, 0.95 at about 18 degrees of tilt. Beyond
  // 45 degrees the test always runs; between the two, it runs at once only if a wheel has negative
  // compression.
  const float up = orientation[4];
  if (up < 0.95f) {
    if (up < static_cast<float>(1.0 / std::sqrt(2.0))) return true;
    for (const AIWheel& w : wheels)
      if (w.compression < 0.0f) return true;
  }
  const Waypoint* wp = NearestWaypoint();
  if (!wp) return true;  // no track to measure against: test once moved
  const Waypoint* near[3] = {wp, wp->prev, wp->next};
  const FieldVec rel = FieldVec::Of(position) - FieldVec::Of(wp->pos);
  const FieldVec perp = FieldVec::Of(wp->perp);
  const float lat = Dot(rel, perp);
  const float W = probeHalfSize;
  // The probe ends' and the probe centre's lateral places, lowest and highest.
  float lmin = 0.0f, lmax = 0.0f;
  // Runs one step past the probe ends so that the last round takes the probe centre.
  for (int n = 0; n <= contacts::kProbes; ++n) {
    const FieldVec e = ToWorld(orientation, FieldVec::Of(n < contacts::kProbes ? probeEnds[n] : probeCentreLocal));
    const float l = lat + Dot(e, perp);
    if (n == 0 || l < lmin) lmin = l;
    if (n == 0 || l > lmax) lmax = l;
  }
  if (lat < W) {
    float L = wp->drivableWidth[0];
    // The narrowest of the three waypoints counts, so a track that tightens just ahead or behind
    // is noticed in time.
    for (const Waypoint* q : near)
      if (q && q->drivableWidth[0] < L) L = q->drivableWidth[0];
    // A cheap circle check first, then the real probe ends. With a limit of 6, W of 2.5 and the
    // car at -4, the circle reaches -6.5: past the limit but not past -7.75, so the test runs only
    // if a probe end lies beyond -5.9.
    if (lat - W < -L) {
      if (lat - W < -L - 1.75f) return true;
      if (lmin < -L + 0.1f) return true;
    }
  }
  if (lat > -W) {
    float Rw = wp->drivableWidth[1];
    for (const Waypoint* q : near)
      if (q && q->drivableWidth[1] < Rw) Rw = q->drivableWidth[1];
    if (lat + W > Rw) {
      if (lat + W > Rw + 1.75f) return true;
      if (lmax > Rw - 0.1f) return true;
    }
  }
  for (const Waypoint* q : {wp->prev, wp->next}) {
    if (!q) continue;
    const FieldVec e = FieldVec::Of(q->pos) - FieldVec::Of(wp->pos);
    // True when the car lies beyond a neighbour of its nearest waypoint, measured along the line
    // to it. The widths above then do not describe the car's surroundings, so the test runs.
    if (Dot(rel, e) > Dot(e, e)) return true;
  }
  return false;
}

// Turns the hits waiting in the body instance into pool records and works out each impulse.
// Nothing is applied yet: all impulses are found from the velocities before any response.
void VehicleDynamics::CollectProbeContacts() {
  VornInstance* body = graphics.bodyInstance;
  if (!body || !body->Probes()) return;
  for (int32_t i = 0; i < contacts::kProbes; ++i) {
    ProbeHit hit;
    if (!body->GetProbeHit(i, &hit)) continue;
    if (ContactRecord* c = TakeProbeContact(i, hit)) ProbeContactImpulse(*c, IdentifyProbeContact(*c, hit));
    // Also runs for a hit that was rejected, so that it cannot come back at the next step.
    body->ResetProbeHits(i);
  }
}

FieldVec VehicleDynamics::ProbeEndInWorld(int32_t probe) const {
  return ToWorld(orientation, FieldVec::Of(probeEnds[probe])) + FieldVec::Of(position);
}

// Builds a record from one hit, or returns null when the hit does not count. Depth and normal are
// provisional, as a contact with another car replaces both.
ContactRecord* VehicleDynamics::TakeProbeContact(int32_t i, const ProbeHit& hit) {
  if (i < 0 || i >= contacts::kProbes) return nullptr;
  // Probes 10 and 11 depend on graphics part 5 when wingProbe is set; once that part is missing or
  // detached they can touch nothing.
  if ((i == 10 || i == 11) && wingProbe && (!graphics.PartInstance(5) || !graphics.PartAttached(5))) return nullptr;
  const float* R = orientation;
  ContactRecord* c = contacts::TakeRecord(hit.mesh);
  c->probe = i;
  c->hitTriangle = hit.triangle;
  const FieldVec H{hit.point.x, hit.point.y, hit.point.z};
  const FieldVec E = ProbeEndInWorld(i);
  FieldVec n{hit.normal.x, hit.normal.y, hit.normal.z};
  c->hitPoint = H;
  // Halfway between the surface and the probe's end, which lies past it.
  c->point = (H + E) / 2.0f;
  VornInstance* target = hit.target;
  if (target && !(target->flags & VornInstance::kMovable)) {
    FieldVec nl = ToLocal(R, n);
    if (i < 8) {
      // For probes 0 to 7, a wall that is almost upright in car axes has its small vertical part
      // cut to a sixteenth, so 0.08 becomes 0.005. Otherwise a slight lean would push the car up
      // or down as well as away.
      if (std::fabs(nl[1]) < 0.1f) {
        nl[1] *= 0.0625f;
        Normalise(nl);
        n = ToWorld(R, nl);
      }
    } else if (i < 12 && std::fabs(nl[0]) > 0.7f && std::fabs(n[1]) < 0.8f) {
      contacts::GiveBack(c);
      return nullptr;
    }
  }
  // How far the probe's end has gone past the surface along the normal: with normal +x, the hit at
  // 2.0 and the end at 1.8, the depth is 0.2.
  c->depth = Dot(H - E, n);
  c->normal = n;
  return c;
}

// Sets the kind of the thing touched: 6 for another car, 2 for a sign, 9 for the rest, which is
// treated as wall. A hit on the car's own instance also returns a car, so callers must check the
// kind as well as the pointer.
VehicleDynamics* VehicleDynamics::IdentifyProbeContact(ContactRecord& c, const ProbeHit& hit) {
  VehicleDynamics* other = CarOfInstance(hit.target);
  CollisionBody* sign = nullptr;
  if (other && other != this) {
    if (IsLocalPlayersCar(this) || IsLocalPlayersCar(other)) {
      if (VehicleSlot* p = const_cast<VehicleSlot*>(gDynMan.PlayerEntry())) {
        // The judged car is whichever of the two is not the local player's.
        const int32_t judged = IsLocalPlayersCar(this) ? other->slotId : slotId;
        contacts::gCalls.Note("ScoringRecord::JudgeContact", -1, judged, lastStepTime);
        p->scoring.JudgeContact(judged, lastStepTime);
      }
    }
    // Pushed apart along the line between the cars as well as the hit's normal.
    FieldVec n = c.normal;
    const FieldVec d = FieldVec::Of(position) - FieldVec::Of(other->position);
    const float l = Length(d);
    if (l > 0.0f) {
      // The line between the cars weighs six times as much as the surface normal, so oddly facing
      // body triangles hardly turn the push.
      n += 6.0f * d / l;
      Normalise(n);
    }
    c.otherKind = 6;
    c.otherBody = gCollisionWorld.CarBody(other->slotId);
    // Depth is measured along the normal, so changing the normal means measuring it again.
    c.depth = Dot(c.hitPoint - ProbeEndInWorld(c.probe), n);
    c.normal = n;
    return other;
  }
  if ((sign = gCollisionWorld.FindSignBody(hit.target)) != nullptr) {
    c.otherKind = 2;
    c.otherBody = sign;
  } else {
    c.otherKind = 9;
    c.wallSurface = SurfaceOfMaterial(hit.material);
  }
  return other;
}

// Solves one contact and stores the impulse in the record without moving anything. For a car or a
// sign with a rigid body, the velocities are relative and both bodies' responses to an impulse are
// added.
void VehicleDynamics::ProbeContactImpulse(ContactRecord& c, const VehicleDynamics* other) {
  const float* R = orientation;
  float vn = 0.0f, kk = 0.0f;
  FieldVec slip;
  ContactPointResponse(c.point, c.normal, &vn, &kk, &slip);
  if (c.otherKind == 6 && other) {
    float ovn = 0.0f, ok = 0.0f;
    FieldVec oslip;
    other->ContactPointResponse(c.point, c.normal, &ovn, &ok, &oslip);
    vn -= ovn, kk += ok;
    slip -= oslip;
  } else if (c.otherKind == 2) {
    if (const PModelBody* rb = RigidOf(c.otherBody)) {
      double ovn = 0.0, ok = 0.0;
      Vec3 t;
      rb->NormalVelocityAndMass(ToVec(c.point), ToVec(c.normal), &ovn, &ok, &t);
      vn -= static_cast<float>(ovn), kk += static_cast<float>(ok);
      slip -= ToFloats(t);
    }
  }
  float cc = 0.0f;
  // Bodies that are already parting get no impulse, but the record stays, so its depth still
  // separates them.
  if (vn >= 0.0f) vn = 0.0f;
  else cc = -1.0f / vn;
  const float j = ImpulseOf(vn, kk);
  const float slip_len = Length(slip);
  // Spark light, from the slip before its limit.
  const TerrainSurface* surface = c.otherKind == 9 ? c.wallSurface : nullptr;
  if (c.otherKind == 6 || (surface && surface->scraping)) {
    // An impulse of 1024 with a slip of 32 gives 0.5 + 0.25 - 0.1 = 0.65 and a pitch of 1.0. Only
    // the strongest contact of the step is kept.
    float s = j / 2048.0f + slip_len / 128.0f - 0.1f;
    if (s > 0.0f) {
      if (s > 1.0f) s = 1.0f;
      if (s > sparkIntensity) {
        sparkIntensity = s;
        ToLocal(R, c.point - FieldVec::Of(position)).Store(sparkPoint);
        sparkPitch = slip_len / 256.0f + 0.875f;
      }
    }
  }
  // Friction grows with the ratio of sliding to closing speed, up to 1. A slip of 4 at a closing
  // speed of 10 is shortened to 0.4, and a friction of 0.25 then makes the sideways part a tenth
  // of j.
  float s = (slip_len < 8.0f ? slip_len : 8.0f) * cc;
  if (s > 1.0f) s = 1.0f;
  // With no slip the comparison fails, which also keeps the division from being by zero.
  if (s < slip_len) slip *= s / slip_len;
  SetImpulse(c, j, slip, 0.25f);
  if (c.otherKind == 6 && other) {
    contacts::gCalls.Note("Commentary::OnVehicleContact", slotId, other->slotId, c.impulse);
    gCommentary.OnVehicleContact(slotId, other->slotId, c.impulse);
  }
}

// Tests the object's vertices against the car's box and makes a single record from the one nearest
// the car's position. An object whose vertices all lie outside the box makes no contact, even if a
// face or edge crosses it.
void VehicleDynamics::ContactLooseObject(CollisionBody* b, VornInstance* instance, const PModelBody* rigid) {
  if (!b || !instance || !rigid) return;
  const float* R = orientation;
  const VehicleGraphics& g = graphics;
  const FieldVec lo = FieldVec::Of(g.bodyMin) + FieldVec::Of(g.bodyOffset);
  const FieldVec hi = FieldVec::Of(g.bodyMax) + FieldVec::Of(g.bodyOffset);
  const FieldVec c = ToLocal(R, FieldVec::Of(b->centre) - FieldVec::Of(position));
  // Quick rejection by the object's sphere before its vertices are visited. Written as a negation
  // so that NaN is rejected too.
  for (int i = 0; i < 3; ++i)
    if (!(c[i] >= lo[i] - b->radius && c[i] <= hi[i] + b->radius)) return;
  VornMesh* mesh = instance->meshes;
  if (!mesh) return;
  float M[9];
  ToFloats(rigid->orientation, M);
  const FieldVec P = ToFloats(rigid->position);
  bool found = false;
  FieldVec v;
  float best = 0.0f;
  const int n = mesh->GetVertexCount();
  for (int k = 0; k < n; ++k) {
    VornVertexRef ref;
    if (mesh->LocateVertex(k, &ref, nullptr) != 0) break;
    const VornVec3 p = ref.Position();
    FieldVec w = ToWorld(M, {p.x, p.y, p.z});
    // Vertices are placed relative to the car's position, then turned into its axes, where the box
    // is aligned with them.
    w += P - FieldVec::Of(position);
    const FieldVec q = ToLocal(R, w);
    if (!(q[0] > lo[0] && q[0] < hi[0] && q[1] > lo[1] && q[1] < hi[1] && q[2] > lo[2] && q[2] < hi[2])) continue;
    const float l = Dot(q, q);
    if (!found || l < best) found = true, best = l, v = q;
  }
  if (!found) return;
  ContactRecord* rec = TakeContactRecord();
  rec->probe = -1;
  rec->otherBody = b;
  rec->otherKind = static_cast<int32_t>(b->kind);
  const float Lv = Length(v);
  FieldVec q;
  if (Lv > 0.0f) {
    const float a = bodyRadius - Lv > 0.0f ? bodyRadius - Lv : 0.0f;
    q = a * -v / Lv;
  }
  const float dx = v[0] >= 0.0f ? hi[0] - v[0] : v[0] - lo[0];
  const float dz = v[2] >= 0.0f ? hi[2] - v[2] : v[2] - lo[2];
  FieldVec f;
  if (dz <= dx) f[2] = v[2] >= 0.0f ? -dz : dz;
  else f[0] = v[0] >= 0.0f ? -dx : dx;
  // The push joins a pull towards the car's centre with the shortest level way out of the box,
  // scaled to a tenth. For a vertex at (0.8, 0, 0), a box side at 1.0 and a body radius of 2,
  // these are -1.2 and -0.2, giving a depth of 0.14. Both point inwards because it is the car that
  // moves away from the object.
  const FieldVec p = 0.1f * (q + f);
  const float pl = Length(p);
  rec->depth = pl;
  // When the two parts cancel out there is no direction left, so straight up stands in.
  rec->normal = pl > 0.0f ? ToWorld(R, p / pl) : FieldVec{0.0f, 1.0f, 0.0f};
  rec->hitPoint = rec->point = FieldVec::Of(position) + ToWorld(R, v - p);
  float vn = 0.0f, k = 0.0f;
  FieldVec slip;
  ContactPointResponse(rec->point, rec->normal, &vn, &k, &slip);
  double ovn = 0.0, ok = 0.0;
  Vec3 t;
  rigid->NormalVelocityAndMass(ToVec(rec->point), ToVec(rec->normal), &ovn, &ok, &t);
  vn -= static_cast<float>(ovn), k += static_cast<float>(ok);
  slip -= ToFloats(t);
  if (vn > 0.0f) vn = 0.0f;
  const float j = ImpulseOf(vn, k);
  const float sl = Length(slip);
  // Limits the slip to length 1, so friction here is at most a fifth of j.
  if (sl > 1.0f) slip = slip / sl;
  SetImpulse(*rec, j, slip, 0.2f);
}

// One contact step for a car in mode 0 or 1: collect, scale, respond, push. Cars in other modes
// only have their contact outputs reset and are moved when another car's contact reaches them.
// Impulses come before pushes because the contact points were measured at the unmoved positions.
void VehicleDynamics::ResolveVehicleContacts() {
  race::NoteStep("VehicleDynamics::ResolveVehicleContacts", slotId);
  sparkIntensity = 0.0f;
  sparkPitch = 1.0f;
  sparkPoint[0] = sparkPoint[1] = sparkPoint[2] = 0.0f;
  touchedZeroGripWall = false;
  zeroGripWallImpulse = 0.0f;
  if (controlMode != 0 && controlMode != 1) return;
  // Has to run before the responses: it clears the last step's particles, and would otherwise wipe
  // out the sparks added below.
  PassOnWheelEmitters();
  const int32_t count = CollectContacts();
  if (count == 0) return;
  NormaliseContacts(count);
  RespondToContacts(count);
  PushOutOfContacts(count);
}

void VehicleDynamics::PassOnWheelEmitters() {
  VehicleGraphics& g = graphics;
  if (g.emitterFlag) {
    g.emitterFlag = false;
    for (VehicleGraphics::Emitter& e : g.emitters) e.particles = 0;
  }
  for (int j = 0; j < 4; ++j) {
    // Wheel bursts waiting here are copied to emitters 13 to 16, then cleared, so each burst is
    // passed on once.
    VehicleGraphics::Emitter& p = pendingWheelEmitters[j];
    if (p.particles == 0) continue;
    VehicleGraphics::Emitter& e = g.emitters[13 + j];
    e.particles = p.particles;
    e.intensity = p.intensity;
    for (int i = 0; i < 3; ++i) e.velocity[i] = p.velocity[i];
    g.emitterFlag = true;
    p.particles = 0;
  }
}

// Emptying the pool first discards the previous car's records. Body contacts are looked for around
// active cars only, while the probes are set and the search for walls made only when NeedsWallTest
// asks for it.
int32_t VehicleDynamics::CollectContacts() {
  VehicleGraphics& g = graphics;
  contacts::EmptyPool();
  const VehicleSlot* slot = SlotOf(slotId);
  if (slot && slot->HasFlag(VehicleSlot::kActive)) gSearchGrid.VisitBodies(this, position, BodySearchRadius());
  if (NeedsWallTest()) {
    const float r = SetProbes(nullptr);
    if (g.bodyInstance) gSearchGrid.VisitTargets(g.bodyInstance, position, r);
  }
  UpdateProbeCentre();
  CollectProbeContacts();
  return contacts::PoolCount();
}

// Several contacts at once share the largest impulse and depth among them.
void VehicleDynamics::NormaliseContacts(int32_t count) {
  count = std::min(count, contacts::PoolCount());
  if (count > 1) {
    float jmax = 0.0f, jsum = 0.0f, dmax = 0.0f, dsum = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
      const ContactRecord& c = contacts::PoolRecord(i);
      if (i == 0 || c.impulse > jmax) jmax = c.impulse;
      if (i == 0 || c.depth > dmax) dmax = c.depth;
      jsum += c.impulse, dsum += c.depth;
    }
    // Scaling by largest over sum makes the total equal the largest. Impulses of 300 and 100 are
    // multiplied by 0.75 and become 225 and 75, so a car touching a wall with several probes is
    // not thrown back several times over.
    const float jf = jsum > 0.0f ? jmax / jsum : 1.0f, df = dsum > 0.0f ? dmax / dsum : 1.0f;
    for (int32_t i = 0; i < count; ++i) {
      ContactRecord& c = contacts::PoolRecord(i);
      c.impulse *= jf;
      c.depth *= df;
    }
  }
}

void VehicleDynamics::RespondToContacts(int32_t count) {
  count = std::min(count, contacts::PoolCount());
  VehicleGraphics& g = graphics;
  const float* R = orientation;
  for (int32_t i = 0; i < count; ++i) {
    ContactRecord& c = contacts::PoolRecord(i);
    ApplyContactImpulse(c, true);
    const float J = std::fabs(c.impulse);
    // This car has had its share; with the sign turned, the same record gives the other body the
    // equal and opposite impulse. J was taken before as a plain size for sounds and marks.
    c.impulse = -c.impulse;
    int32_t sound = -1;
    float intensity = 0.0f;
    bool sparks = false;
    CollisionBody* other = c.OtherBody();
    if (c.otherKind >= 0 && c.otherKind <= 5) {
      if (other) other->ApplyContactImpulse(c, lastStepTime);
      sound = 38;
      // Light objects are heard from an impulse of about 6, with 55 giving half volume. Cars and
      // walls need over 1000, and 8500 gives half.
      intensity = (J - 5.0f) * 0.01f;
    } else if (c.otherKind == 6) {
      if (other) other->ApplyContactImpulse(c, lastStepTime);
      intensity = (J - 1000.0f) / 15000.0f;
      sound = SizedSound(33, intensity);
      sparks = gPlayerFile.vehicleSparks.value != 0;
    } else if (c.otherKind == 9) {
      const TerrainSurface* s = c.wallSurface;
      // A surface's own sound number may be -1, which means silence and must not go through
      // SizedSound.
      sound = s ? s->sounds[2] : 28;
      if (s && s->dryGrip == 0.0f) {
        // Adds up over all such walls touched in this step; both fields are cleared at the start
        // of the next.
        touchedZeroGripWall = true;
        zeroGripWallImpulse += J;
      }
      intensity = (J - 1000.0f) / 15000.0f;
      if (sound != -1) sound = SizedSound(sound, intensity);
      sparks = s && s->sparks && c.probe >= 0;
      // Marks come from probes 0 to 3 only, and only above the car's own threshold.
      if (s && s->wallSkids && c.probe >= 0 && c.probe <= 3 && J > damageParts.wallSkidThresh)
        PostWallScrape(*this, c, contacts::PoolMesh(i), J);
    }
    const FieldVec v = FieldVec::Of(velocity);
    // Sparks need a speed above 7, as 49 is its square. Contacts without a probe have index -1 and
    // no emitter.
    if (sparks && Dot(v, v) > 49.0f && c.probe >= 0 && c.probe < VehicleGraphics::kEmitters) {
      VehicleGraphics::Emitter& e = g.emitters[c.probe];
      e.particles = 8;
      e.intensity = 8;
      (0.5f * v + 0.5f * c.normal).Store(e.velocity);
      e.velocity[1] += 2.0f;
      g.emitterFlag = true;
    }
    if (sound != -1 && intensity > 0.01f) {
      if (intensity > 1.0f) intensity = 1.0f;
      // A contact does not restart a sound that already plays at least as loud.
      if (soundSet.SlotVolume(sound) < intensity) {
        soundSet.TriggerSoundAt(sound, 2, intensity, 1.0f, ToLocal(R, c.point - FieldVec::Of(position)).data());
      }
    }
  }
}

// Separates the bodies by their depth. Walls do not move, so the car takes all of it; otherwise
// the lighter body moves further.
void VehicleDynamics::PushOutOfContacts(int32_t count) {
  count = std::min(count, contacts::PoolCount());
  for (int32_t i = 0; i < count; ++i) {
    ContactRecord& c = contacts::PoolRecord(i);
    const bool wall = c.otherKind == 9 || c.otherKind == 10;
    CollisionBody* other = wall ? nullptr : c.OtherBody();
    float share = 0.0f;
    if (!wall) {
      float mo = 0.0f;
      if (const VehicleDynamics* car = other ? other->Vehicle() : nullptr) mo = car->mass;
      else if (const PModelBody* rb = RigidOf(other)) mo = static_cast<float>(rb->mass);
      const float sum = mo + mass;
      // The other body's part. With depth 0.3, this car at 1000 and the other at 500, share is
      // 0.2: this car moves 0.1 and the other 0.2 the opposite way.
      if (sum > 0.0f && std::isfinite(sum)) share = c.depth * mass / sum;
      c.depth -= share;
    }
    ApplyContactPush(c);
    if (!wall && other) {
      // The negative depth sends the other body against the normal; the record's depth no longer
      // describes the overlap after this.
      c.depth = -share;
      other->ApplyContactPush(c);
    }
  }

  const Waypoint* wp = nearestWaypoint ? nearestWaypoint : NearestWaypoint();
  if (!wp) return;
  FieldVec d = FieldVec::Of(wp->pos) - FieldVec::Of(position);
  Normalise(d);
  for (int32_t i = 0; i < count; ++i) {
    const ContactRecord& c = contacts::PoolRecord(i);
    // The wall's normal points well away from the nearest waypoint, by more than 135 degrees, so
    // the wall stands between the car and the track. The flag is only set here, never cleared.
    if (c.otherKind == 9 && Dot(d, c.normal) < -0.707f) behindWall = true;
  }
}

